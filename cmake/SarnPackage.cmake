# The installed tree (`cmake --install <build> --prefix <dir>`):
#
#   lib/                 the shipped libraries (sarn_ship), GMP, MPFR, MPFI and
#                        FLINT as libtorvel-gmp.so, libtorvel-mpfr.so,
#                        libtorvel-mpfi.so and libtorvel-flint.so, and the rest
#                        of their closure under their own names, every file
#                        with RUNPATH $ORIGIN (cmake/bundle_libs.cmake);
#   lib/pkgconfig/       torvel-sarn.pc, relative to its own place;
#   include/torvel/      the public headers with their subfolders.
#
# The tree is relocatable: nothing in it names the prefix.  The build tree and
# the system's files are never edited, only the installed copies.

# A shipped library: installed into lib/ and bundled with its dependencies.
# The names after PROVIDED are libraries the host supplies at run time; they
# stay needed by name and are not shipped.  The bundling runs after every
# install rule (sarn_install_package, last in the top CMakeLists.txt).
function(sarn_ship target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROVIDED")
  install(TARGETS ${target} LIBRARY DESTINATION lib)
  set_property(GLOBAL APPEND PROPERTY SARN_SHIPPED "$<TARGET_FILE:${target}>")
  set_property(GLOBAL APPEND PROPERTY SARN_PROVIDED ${arg_PROVIDED})
endfunction()

# The public headers: those tests/c_api.c includes, and what they include in
# turn (quoted includes, found under core/).  A public header that includes
# an internal header (`*_impl.h`) stops the configuration.
function(sarn_public_headers out)
  file(STRINGS ${CMAKE_SOURCE_DIR}/tests/c_api.c lines REGEX "^#include \"")
  set(todo "")
  foreach(line ${lines})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" h "${line}")
    list(APPEND todo ${h})
  endforeach()
  set(seen "")
  while(todo)
    list(POP_FRONT todo h)
    if(h IN_LIST seen)
      continue()
    endif()
    if(h MATCHES "_impl\\.h$")
      message(FATAL_ERROR "a public header includes the internal header ${h}")
    endif()
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/core/${h})
      message(FATAL_ERROR "public header ${h} not found under core/")
    endif()
    list(APPEND seen ${h})
    file(STRINGS ${CMAKE_SOURCE_DIR}/core/${h} inner REGEX "^#include \"")
    foreach(line ${inner})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" g "${line}")
      list(APPEND todo ${g})
    endforeach()
  endwhile()
  list(SORT seen)
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The install rules of the headers, the .pc file and the bundling step.  Call
# it once, after every sarn_ship: install rules run in declaration order.
function(sarn_install_package)
  sarn_public_headers(headers)
  foreach(h ${headers})
    get_filename_component(dir ${h} DIRECTORY)
    install(FILES ${CMAKE_SOURCE_DIR}/core/${h} DESTINATION include/torvel/${dir})
  endforeach()

  configure_file(${CMAKE_SOURCE_DIR}/cmake/torvel-sarn.pc.in ${CMAKE_BINARY_DIR}/torvel-sarn.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/torvel-sarn.pc DESTINATION lib/pkgconfig)

  # The four renamed libraries, by the file the build linked.
  set(renamed "")
  foreach(lib gmp mpfr mpfi flint)
    string(TOUPPER ${lib} LIB)
    list(APPEND renamed "${${LIB}_LIBRARY}=libtorvel-${lib}.so")
  endforeach()
  get_property(shipped GLOBAL PROPERTY SARN_SHIPPED)
  get_property(provided GLOBAL PROPERTY SARN_PROVIDED)
  find_program(SARN_PATCHELF patchelf)
  install(CODE "
    set(SARN_SHIPPED \"${shipped}\")
    set(SARN_PROVIDED \"${provided}\")
    set(SARN_RENAMED \"${renamed}\")
    set(SARN_PATCHELF \"${SARN_PATCHELF}\")")
  install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/bundle_libs.cmake)
endfunction()
