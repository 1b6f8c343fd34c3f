#!/usr/bin/env bash
# The installed tree, checked as a user gets it: installed into a fresh
# directory, copied elsewhere (the tree must not depend on its prefix), and
# checked there in a clean environment (env -i: LD_LIBRARY_PATH would beat
# the RUNPATH of the files and hide a missing entry).
#
#   package_test.sh CMAKE CC BUILD_DIR SOURCE_DIR CHECKER WORK_DIR CORE SYSTEM_GMP SYSTEM_LIB...
#
# CORE is the built core library, SYSTEM_GMP and the SYSTEM_LIBs the files
# of GMP, MPFR, MPFI and FLINT the build linked.
# CHECKER is package_test.c built against the C library only.  The checks:
#   - installing a second time into the same prefix gives the same tree, and
#     leaves the built core and the system's libraries as they were;
#   - every file of lib/: no needed GMP, MPFR, MPFI or FLINT under its system
#     name, RUNPATH exactly $ORIGIN and no RPATH, every needed library other
#     than the C and C++ runtime is in lib/; the renamed copies and the core
#     have their file name as SONAME; the core needs the four renamed ones;
#   - the checker opens the copied core, computes with it, and finds the
#     tree's libraries mapped from the copy and no system copy of them; and
#     it does see the system's GMP (SYSTEM_GMP) when that is preloaded;
#   - every example program, compiled against the copy with pkg-config alone,
#     maps the tree's libraries only and prints the committed text;
#   - tests/c_api.c compiles against the copied headers;
#   - the Maple plug-in torvel_mpl.so needs the core, the renamed GMP, MPFR
#     and MPFI and libmaplec.so (which Maple supplies: the stand-in is not
#     installed), not FLINT; with SARN_PACKAGE_MAPLEC naming the stand-in of
#     maplec in the build tree, the checker plays Maple: it loads that
#     stand-in, then the copied plug-in, computes through its handles and
#     finds no system GMP, MPFR or MPFI mapped.
set -uo pipefail
cmake_cmd="$1" cc="$2" build="$3" src="$4" checker="$5" work="$6" core="$7" system_gmp="$8"
shift 7
untouched=("$core")
for f in "$@"; do untouched+=("$(realpath "$f")"); done

status=0
fail() {
  echo "FAIL: $*"
  status=1
}
clean() { env -i PATH=/usr/bin:/bin "$@"; }

rm -rf "$work"
mkdir -p "$work"

# ---- Install, copy, install again ----
sums_before=$(sha256sum "${untouched[@]}")
t0=$(date +%s%N)
if ! "$cmake_cmd" --install "$build" --prefix "$work/install" >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi
t1=$(date +%s%N)
echo "install: $(((t1 - t0) / 1000000)) ms"
mkdir -p "$work/moved"
cp -a "$work/install" "$work/moved/tree"
tree="$work/moved/tree"
lib="$tree/lib"
lib_real=$(realpath "$lib")
"$cmake_cmd" --install "$build" --prefix "$work/install" >"$work/install2.log" 2>&1 || fail "second cmake --install"
diff -r --no-dereference "$work/install" "$tree" || fail "a second install into the same prefix changed the tree"
[ "$(sha256sum "${untouched[@]}")" = "$sums_before" ] || fail "installing changed the built core or a system library"
# Nothing may lead back to the prefix it was installed into.
grep -rl -F "$work/install" "$tree" && fail "files of the copy name the install prefix"
rm -rf "$work/install"
echo "the tree (bytes, path):"
(cd "$tree" && find . -type f -printf '%12s %P\n' | sort -k2)

# ---- lib/: needed names, RUNPATH, SONAME ----
system_names='^(libgmp\.so\.|libmpfr\.so\.|libmpfi\.so\.|libflint\.so\.)'
runtime_names='^(libc\.so|libm\.so|libmvec\.so|libstdc\+\+\.so|libgcc_s\.so|libpthread\.so|libdl\.so|librt\.so|ld-linux)'
dyn() { # dyn FILE TAG: the values of one dynamic tag, one a line
  clean readelf -d "$1" | sed -n "s/.*($2) *[^[]*\[\(.*\)\]\$/\1/p"
}
for name in libtorvel-sarn.so libtorvel-gmp.so libtorvel-mpfr.so libtorvel-mpfi.so libtorvel-flint.so torvel_mpl.so; do
  [ -f "$lib/$name" ] || fail "lib/$name missing"
done
# Maple supplies libmaplec.so: the plug-in needs it by name, nothing ships it.
[ -e "$lib/libmaplec.so" ] && fail "lib/libmaplec.so: the stand-in of maplec was installed"
provided_names='^libmaplec\.so$'
nfiles=0
for f in "$lib"/*; do
  [ -f "$f" ] || continue
  nfiles=$((nfiles + 1))
  name=$(basename "$f")
  needed=$(dyn "$f" NEEDED)
  while read -r n; do
    [ -z "$n" ] && continue
    if [[ "$n" =~ $system_names ]]; then
      fail "$name needs $n"
    elif [ "$name" = torvel_mpl.so ] && [[ "$n" =~ $provided_names ]]; then
      continue
    elif ! [[ "$n" =~ $runtime_names ]] && [ ! -f "$lib/$n" ]; then
      fail "$name needs $n, which is not in lib/"
    fi
  done <<<"$needed"
  runpath=$(dyn "$f" RUNPATH)
  [ "$runpath" = '$ORIGIN' ] || fail "$name: RUNPATH '$runpath', not \$ORIGIN"
  [ -z "$(dyn "$f" RPATH)" ] || fail "$name has an RPATH"
  if [[ "$name" == libtorvel-* ]]; then
    soname=$(dyn "$f" SONAME)
    [ "$soname" = "$name" ] || fail "$name: SONAME '$soname'"
  fi
  if [ "$name" = libtorvel-sarn.so ]; then
    for n in libtorvel-gmp.so libtorvel-mpfr.so libtorvel-mpfi.so libtorvel-flint.so; do
      grep -qx "$n" <<<"$needed" || fail "libtorvel-sarn.so does not need $n"
    done
  fi
  if [ "$name" = torvel_mpl.so ]; then
    for n in libtorvel-sarn.so libtorvel-gmp.so libtorvel-mpfr.so libtorvel-mpfi.so libmaplec.so; do
      grep -qx "$n" <<<"$needed" || fail "torvel_mpl.so does not need $n"
    done
    grep -qx libtorvel-flint.so <<<"$needed" && fail "torvel_mpl.so needs libtorvel-flint.so"
  fi
done
echo "lib/: $nfiles files checked"

# ---- The checker: the copied core opened by a program on the C library ----
checker_needed=$(dyn "$checker" NEEDED | tr '\n' ' ')
[ "$checker_needed" = "libc.so.6 " ] || fail "the checker needs more than the C library: $checker_needed"
# The text front end must work once the export lists name it.
mode=""
grep -qx vemo_isolate_string "$src"/tests/exports/*.txt && mode=text
clean "$checker" "$lib" $mode || fail "the checker (above)"
# A system GMP in the process is seen.
if clean LD_PRELOAD="$(realpath "$system_gmp")" "$checker" "$lib" $mode >"$work/preloaded.log" 2>&1 ||
  ! grep -q "FAIL: a library of the tree mapped from the system: .*libgmp" "$work/preloaded.log"; then
  cat "$work/preloaded.log"
  fail "the checker did not see the preloaded system GMP"
fi

# ---- The fake Maple: the stand-in of maplec, then the copied plug-in ----
if [ -n "${SARN_PACKAGE_MAPLEC:-}" ]; then
  clean "$checker" "$lib" maple "$SARN_PACKAGE_MAPLEC" || fail "the checker playing Maple (above)"
fi

# ---- The examples, compiled against the copy with pkg-config alone ----
pc() { clean PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config "$@"; }
flags=$(pc --cflags --libs torvel-sarn) || fail "pkg-config torvel-sarn"
echo "pkg-config --cflags --libs torvel-sarn: $flags"
mkdir -p "$work/examples"
# run_example NAME EXPECTED ARGS...: the program's standard output against
# the committed text.
run_example() {
  local name="$1" expected="$2"
  shift 2
  if ! clean "$work/examples/$name" "$@" >"$work/examples/out" 2>"$work/examples/err"; then
    cat "$work/examples/err"
    fail "$name $* failed"
  elif ! cmp -s "$work/examples/out" "$expected"; then
    diff "$expected" "$work/examples/out" | head -20
    fail "$name $*: not the text of $expected"
  fi
}
for c in "$src"/examples/*.c; do
  name=$(basename "$c" .c)
  # shellcheck disable=SC2086
  if ! clean "$cc" -std=c11 -Wall -Wextra -Werror -pedantic "$c" -o "$work/examples/$name" $flags; then
    fail "$name does not compile against the tree"
    continue
  fi
  # The tree's copies only: a program linked as the .pc says binds its own
  # GMP calls to the tree's GMP.
  # Every object it maps is the C or C++ runtime or comes from the copy.
  while read -r n arrow path _; do
    [ "$arrow" = "=>" ] || continue
    [[ "$n" =~ $runtime_names ]] && continue
    [ "$(dirname "$(realpath -q "$path")")" = "$lib_real" ] || fail "$name maps $n from $path"
  done < <(clean LD_TRACE_LOADED_OBJECTS=1 "$work/examples/$name")
  case "$name" in
    gb_modp)
      run_example gb_modp "$src/examples/gb_modp.expected" "$src/examples/katsura4.kf"
      ;;
    real_roots)
      for t in "$src"/examples/data/*.txt; do
        run_example real_roots "${t%.txt}.expected" "$t" 1
      done
      ;;
    certify)
      run_example certify "$src/examples/certify.expected" "$src/examples/circle.kf" 0.7 0.7
      ;;
    curve)
      run_example curve "$src/examples/curve.expected" "$src/examples/curve.kf" -1 2 6 --track
      ;;
    eliminate)
      run_example eliminate "$src/examples/eliminate.expected" "$src/examples/eliminate.kf" 1
      ;;
    rur_modp)
      run_example rur_modp "$src/examples/rur_modp.expected" "$src/examples/katsura4.kf" 32003 variables
      ;;
    solve_real)
      run_example solve_real "$src/examples/solve_real.expected" "$src/examples/katsura4.kf" 1
      for k in "$src"/examples/data/*.kf; do
        run_example solve_real "${k%.kf}.expected" "$k" 2
      done
      ;;
    *)
      fail "no expected output for the example $name: add it to this script"
      ;;
  esac
done

# ---- The public headers as a C host includes them ----
mkdir -p "$work/c_api"
cp "$src/tests/c_api.c" "$work/c_api/"
# shellcheck disable=SC2046
clean "$cc" -std=c11 -Wall -Wextra -Werror -pedantic -c "$work/c_api/c_api.c" -o "$work/c_api/c_api.o" \
  $(pc --cflags torvel-sarn) || fail "tests/c_api.c does not compile against include/torvel/"

[ "$status" -eq 0 ] && echo "all package checks hold"
exit "$status"
