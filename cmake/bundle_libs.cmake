# Install step run after the install rules of the shipped libraries
# (sarn_install_package in cmake/SarnPackage.cmake sets its inputs):
#
#   SARN_SHIPPED   the build-tree files of the shipped libraries, already
#                  installed into lib/ under their own names;
#   SARN_PROVIDED  names of libraries the host supplies (not shipped);
#   SARN_RENAMED   FILE=NAME pairs: the library the build linked as FILE ships
#                  as lib/NAME, with SONAME NAME;
#   SARN_PATCHELF  the patchelf program.
#
# It copies the closure of the shipped libraries' dependencies, except the C
# and C++ runtime, into lib/: the real file behind each symlink, the renamed
# libraries under their new names, the others under their SONAME.  Then every
# file it installed (shipped libraries and copies) needs the new names
# instead of the old SONAMEs and gets RUNPATH $ORIGIN, each renamed copy the
# SONAME of its file name.  Only files under the install prefix are edited.
# Installing again over the same prefix copies from the same sources and
# gives the same tree.
# The install script sets no policies: no if(IN_LIST) here.
if(NOT SARN_PATCHELF)
  message(FATAL_ERROR "installing needs patchelf (tools/deps.sh installs it); reconfigure once it is there")
endif()
set(sarn_libdir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib")

# The SONAME of a library file, empty when it has none.
function(sarn_soname file out)
  execute_process(COMMAND "${SARN_PATCHELF}" --print-soname "${file}" OUTPUT_VARIABLE soname
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    set(soname "")
  endif()
  set(${out} "${soname}" PARENT_SCOPE)
endfunction()

# Old SONAME -> new name of the renamed libraries.
set(sarn_old_names "")
set(sarn_new_names "")
foreach(pair ${SARN_RENAMED})
  string(REGEX MATCH "^(.*)=([^=]+)$" _ "${pair}")
  set(new "${CMAKE_MATCH_2}")
  file(REAL_PATH "${CMAKE_MATCH_1}" real)
  sarn_soname("${real}" soname)
  if(NOT soname)
    message(FATAL_ERROR "${real} has no SONAME")
  endif()
  list(APPEND sarn_old_names "${soname}")
  list(APPEND sarn_new_names "${new}")
endforeach()

# Never shipped: the C and C++ runtime, the shipped libraries themselves (one
# may need another) and what the host provides.
set(sarn_exclude "^ld-linux" "^linux-vdso" "^libc\\.so" "^libm\\.so" "^libmvec\\.so" "^libpthread\\.so"
    "^libdl\\.so" "^librt\\.so" "^libstdc\\+\\+\\.so" "^libgcc_s\\.so")
set(sarn_shipped_names "")
foreach(f ${SARN_SHIPPED})
  get_filename_component(name "${f}" NAME)
  list(APPEND sarn_shipped_names "${name}")
endforeach()
foreach(name ${sarn_shipped_names} ${SARN_PROVIDED})
  string(REGEX REPLACE "([.+])" "\\\\\\1" quoted "${name}")
  list(APPEND sarn_exclude "^${quoted}$")
endforeach()

file(GET_RUNTIME_DEPENDENCIES
  LIBRARIES ${SARN_SHIPPED}
  RESOLVED_DEPENDENCIES_VAR sarn_deps
  UNRESOLVED_DEPENDENCIES_VAR sarn_missing
  CONFLICTING_DEPENDENCIES_PREFIX sarn_conflict
  PRE_EXCLUDE_REGEXES ${sarn_exclude})
if(sarn_missing)
  message(FATAL_ERROR "libraries needed by the shipped libraries not found: ${sarn_missing}")
endif()
# One name found in two directories (/lib and /usr/lib on a merged /usr) is
# one library when both paths lead to the same file.
foreach(name ${sarn_conflict_FILENAMES})
  set(reals "")
  foreach(path ${sarn_conflict_${name}})
    file(REAL_PATH "${path}" real)
    list(APPEND reals "${real}")
  endforeach()
  list(REMOVE_DUPLICATES reals)
  list(LENGTH reals n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "${name} is found as different files: ${sarn_conflict_${name}}")
  endif()
  list(APPEND sarn_deps "${reals}")
endforeach()

# The names every installed file needs instead of the old ones.
set(sarn_replace "")
foreach(old new IN ZIP_LISTS sarn_old_names sarn_new_names)
  list(APPEND sarn_replace --replace-needed "${old}" "${new}")
endforeach()

# patchelf 0.14 mixes up the dynamic strings when one call makes two kinds of
# edit (a new SONAME or RUNPATH got the string of a replaced needed name):
# one call per kind of edit.
function(sarn_patchelf_run)
  execute_process(COMMAND "${SARN_PATCHELF}" ${ARGN} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "patchelf ${ARGN} failed")
  endif()
endfunction()
# sarn_patchelf(FILE [SONAME]): the new names needed, RUNPATH $ORIGIN, and the
# SONAME when given.
function(sarn_patchelf file)
  if(ARGC GREATER 1)
    sarn_patchelf_run(--set-soname "${ARGV1}" "${file}")
  endif()
  sarn_patchelf_run(${sarn_replace} "${file}")
  sarn_patchelf_run(--set-rpath "$ORIGIN" "${file}")
endfunction()

set(sarn_copied "")
foreach(dep ${sarn_deps})
  file(REAL_PATH "${dep}" real)
  sarn_soname("${real}" soname)
  if(NOT soname)
    get_filename_component(soname "${dep}" NAME)
  endif()
  list(FIND sarn_old_names "${soname}" i)
  if(i GREATER_EQUAL 0)
    list(GET sarn_new_names ${i} name)
  else()
    set(name "${soname}")
  endif()
  list(FIND sarn_copied "${name}" seen)
  if(seen GREATER_EQUAL 0)
    continue()
  endif()
  list(APPEND sarn_copied "${name}")
  set(dst "${sarn_libdir}/${name}")
  message(STATUS "Bundling: ${dst} (from ${real})")
  file(COPY_FILE "${real}" "${dst}")
  file(CHMOD "${dst}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(i GREATER_EQUAL 0)
    sarn_patchelf("${dst}" "${name}")
  else()
    sarn_patchelf("${dst}")
  endif()
  # The manifest names files as CMake does: under the prefix, without DESTDIR.
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/lib/${name}")
endforeach()
foreach(name ${sarn_shipped_names})
  sarn_patchelf("${sarn_libdir}/${name}")
endforeach()
