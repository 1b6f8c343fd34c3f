#!/usr/bin/env bash
# The test command.
#
#   bash tools/test.sh                    the whole suite (what CI runs)
#   bash tools/test.sh quick [label...]   the normal build's tests of those
#                                         labels only (all when none given)
#
# The whole suite builds and runs every test once in an optimised build (the
# tests that reach the row reduction through the entry SARN_SIMD chooses again
# under SARN_SIMD=none and avx2), once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then the tests that run threads under
# ThreadSanitizer (the list below); then fuzzes the three text readers with
# libFuzzer (clang) for about a minute each.  It ends with the wall and CPU
# time of every stage.
#
# Quick mode configures the normal build (build-test) when needed, builds only
# the test programs of the given labels and runs them.  Labels: the layers
# runtime, types, poly, realroots, groebner, quotient, rur, bivariate, and examples, api,
# corpus, simd, package (tests/CMakeLists.txt), maple (tests/maple/).
#
# Where the time goes, and the choices made for it.  Measured per stage on
# the 8-core machine, shared with other builds, before these choices
# (CPU seconds, user + system): normal build 1590 (its test programs 1130,
# the library 160, the benchmarks 130), its run 100, the SARN_SIMD re-runs 30,
# the AddressSanitizer build 3390 (its test programs 2870, the library 380),
# its run 510, the ThreadSanitizer build 460, its run 210, the fuzz build 210
# (the whole library under clang) and the fuzz runs 120 s of wall time one
# after the other.  Compiling the test programs' many typed cases at -O2 with
# full debug information, above all under instrumentation, was most of it.
# So:
# - every build here uses -g1 (line tables: sanitizer reports and backtraces
#   keep their file and line) instead of the full debug information of
#   RelWithDebInfo; the generated code is the same;
# - the test programs share a precompiled header of the third-party headers
#   (SARN_TEST_PCH, tests/CMakeLists.txt);
# - in the two sanitizer builds the test programs' own sources are compiled
#   at -O0 (SARN_TEST_OPT): the library, the code under test, keeps -O2 and
#   the instrumentation, and so do the interval tests;
# - the SARN_SIMD re-runs take the tests labelled simd only, and the two fuzz
#   targets run at the same time; the fuzz build compiles only the runtime and
#   the core types, all the text readers stand on (tests/fuzz/CMakeLists.txt).
# With them (same machine, CPU seconds user + system): normal build 960, its
# run 80, the SARN_SIMD re-runs 20, the AddressSanitizer build 960, its run
# 400, the ThreadSanitizer build 230, its run 210, the fuzz build 40 and the
# fuzz runs 60 s of wall time together: 12.3 minutes of wall time on 8 cores
# (3000 CPU seconds), 19.5 minutes on 2 (taskset -c 0,1; 2100 CPU seconds),
# where the whole command took 15 minutes on 8 idle cores before (4400 CPU
# seconds).  The stage times printed at the end show where the time goes now.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
sarn_install_deps
jobs="$(sarn_jobs)"

flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
       "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
       "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
       -DSARN_TEST_PCH=ON)
sanitizer_flags=(-DSARN_BENCH=OFF -DSARN_TEST_OPT=-O0)

# ---- Stage timing: wall, and user and system CPU of the stage's processes ----
stage_log="$(mktemp)"
times_out="$(mktemp)"
trap 'rm -f "$stage_log" "$stage_log.c0" "$stage_log.c1" "$times_out"' EXIT
cpu_now() { # user and system seconds of the finished child processes so far
  times >"$times_out" # in this shell: a subshell would not see its parent's children
  awk 'NR == 2 { n = split($0, f, /[ \t]+/); for (i = 1; i <= n; i++) { split(f[i], a, /[ms]/); s[i] = a[1] * 60 + a[2] }
                 printf "%.2f %.2f\n", s[1], s[2] }' "$times_out"
}
stage() { # stage <title> <command...>
  local title="$1" w0 w1
  shift
  echo "==== $title"
  w0="$(date +%s.%N)"
  cpu_now >"$stage_log.c0"
  "$@"
  w1="$(date +%s.%N)"
  cpu_now >"$stage_log.c1"
  echo "$title|$w0 $w1 $(cat "$stage_log.c0") $(cat "$stage_log.c1")" >>"$stage_log"
}
stage_report() {
  echo "==== Stage times (seconds)"
  awk -F '|' '{ split($2, v, " "); w = v[2] - v[1]; u = v[5] - v[3]; s = v[6] - v[4]
                printf "%-34s %8.1f wall %8.1f user %7.1f sys\n", $1, w, u, s
                W += w; U += u; S += s }
              END { printf "%-34s %8.1f wall %8.1f user %7.1f sys\n", "total", W, U, S }' "$stage_log"
}

# ---- Quick mode ----
if [ "${1:-}" = "quick" ]; then
  shift
  cmake -S . -B build-test "${flags[@]}" >/dev/null
  regex=""
  [ $# -gt 0 ] && regex="^($(IFS='|'; echo "$*"))\$"
  # The test names are the target names.
  mapfile -t targets < <(ctest --test-dir build-test -N ${regex:+-L "$regex"} | sed -n 's/^ *Test *#[0-9]*: //p')
  if [ "${#targets[@]}" -eq 0 ]; then
    echo "no test has the label(s): $*" >&2
    exit 1
  fi
  stage "build: ${#targets[@]} test programs" cmake --build build-test -j "$jobs" --target "${targets[@]}"
  stage "run: labels ${*:-all}" ctest --test-dir build-test -j "$jobs" --output-on-failure ${regex:+-L "$regex"}
  stage_report
  exit 0
fi

# ---- Normal build: everything (library, tests, benchmarks, examples) ----
build_normal() {
  cmake -S . -B build-test "${flags[@]}" -DSARN_TEST_OPT= >/dev/null
  cmake --build build-test -j "$jobs"
}
stage "build: normal" build_normal
stage "run: normal" ctest --test-dir build-test -j "$jobs" --output-on-failure
# The tests that reach the row reduction through the entry SARN_SIMD chooses
# (label simd), again under the generic and the AVX2 build; the run above used
# the best build the processor has.  The row-reduction tests themselves
# (la_reduce_test, la_batch_test) call every build the processor has
# directly, so they did so above.
for simd in none avx2; do
  stage "run: SARN_SIMD=$simd (label simd)" \
    env SARN_SIMD=$simd ctest --test-dir build-test -j "$jobs" --output-on-failure -L simd
done

# ---- AddressSanitizer and UndefinedBehaviorSanitizer: every test ----
build_asan() {
  cmake -S . -B build-asan "${flags[@]}" -DSARN_SANITIZE=address,undefined "${sanitizer_flags[@]}" >/dev/null
  cmake --build build-asan -j "$jobs"
}
stage "build: asan+ubsan" build_asan
stage "run: asan+ubsan" env ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan -j "$jobs" --output-on-failure

# ---- ThreadSanitizer: the tests of code that runs threads ----
# The thread pool, the initialisation, the machine queries, the parallel map,
# the allocation routing, the system blocks, the collector, the processor
# level and the row reduction on threads, the racing first calls of the
# quotient's lane-kernel units, the system object's images on
# threads, the Kronecker products with the shared Taylor-shift measurements,
# the isolation records' live view, the work-stealing Descartes isolation
# (exact, double-interval and MPFI interval engines, and the cascade over
# them), the signs at dyadic points with their shared interval images, the
# parallel refinement, the quotient's lane kernels under racing first calls,
# one symbolic FGLM set-up read by eight threads at once,
# the parallel remaindering, lift, real solutions, signs and evaluations over the rationals,
# the RUR modulo a prime's step totals and its search on the pool,
# the elimination over the rationals replaying its primes on the pool,
# the parallel curve slices and arc tracking, the bivariate decomposition's images,
# host threads calling the host interface at once, and
# the Maple plug-in's bridges under the library's parallel runs.
pool_tests="sarn_pool_test sarn_init_test sarn_machine_test sarn_dispatch_test sarn_memory_test sarn_sys_test vemo_gc_test f4_la_test lanes_test fglm_test gb_f4c_test kron_test dsc_test dsc_par_test dsc_fi64_engine_test dsc_bfi_engine_test dsc_hyb_test dsc_poly_test dsc_refine_test crt_test mm_lift_test rur_real_test rur_signs_test rur_eval_test rur_zp_log_test rur_search_test rur_fglm_test dv_qq_test rur_drv_test tci_test trk_test biv_dec_test biv_rur_test vemo_threads_test vemo_uni_test vemo_real_test vemo_tci_test vemo_dv_test vemo_biv_test mpl_driver_test mpl_whitebox_test mpl_wrap_test"
pool_tests="$pool_tests mpl_elim_biv_test"
pool_tests="$pool_tests rur_f4c_test"
pool_tests="$pool_tests vemo_modp_test"
pool_tests="$pool_tests dsc_approx_test"
pool_tests="$pool_tests vemo_rur_qq_test mpl_rur_test"
build_tsan() {
  cmake -S . -B build-tsan "${flags[@]}" -DSARN_SANITIZE=thread "${sanitizer_flags[@]}" >/dev/null
  # shellcheck disable=SC2086
  cmake --build build-tsan -j "$jobs" --target $pool_tests
}
stage "build: tsan" build_tsan
stage "run: tsan" ctest --test-dir build-tsan -j "$jobs" --output-on-failure -R "^(${pool_tests// /|})\$"

# ---- Fuzz stage: the text readers under libFuzzer (clang, ASan + UBSan) ----
# Each target runs about a minute, one worker, on a copy of its seed corpus in
# build-fuzz (the source tree is never written); the targets run at the
# same time.  A crash, leak, timeout or sanitizer report fails the run; the
# input is kept in build-fuzz/fuzz/<target>/artifacts.
fuzz_targets="polys_token polys_kf vemo_text rur_qq"
build_fuzz() {
  cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" -DSARN_FUZZ=ON >/dev/null
  cmake --build build-fuzz -j "$jobs" --target ${fuzz_targets// /_fuzz }_fuzz
}
fuzz_one() {
  local target="$1" run="build-fuzz/fuzz/$1"
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/artifacts"
  cp tests/fuzz/corpus/$target/* "$run/corpus/"
  # The whole inputs of the format in the test corpus seed it too; the
  # polynomial texts of the isolation front end are at most 2 KB.
  local max_len=4096
  if [ "$target" = vemo_text ]; then
    max_len=2048
    cp examples/data/*.txt "$run/corpus/"
  elif [ -d "tests/data/${target#polys_}" ]; then
    find "tests/data/${target#polys_}" -type f ! -name '*.out' -exec cp {} "$run/corpus/" \;
  fi
  UBSAN_OPTIONS=print_stacktrace=1 "build-fuzz/tests/fuzz/${target}_fuzz" "$run/corpus" \
    -dict="tests/fuzz/$target.dict" -max_total_time=60 -timeout=10 -max_len="$max_len" \
    -artifact_prefix="$run/artifacts/" -print_final_stats=1 >"$run/log" 2>&1
}
run_fuzz() {
  local target pids=() failed=0 i=0
  for target in $fuzz_targets; do
    fuzz_one "$target" &
    pids+=($!)
  done
  for target in $fuzz_targets; do
    local run="build-fuzz/fuzz/$target"
    if wait "${pids[$i]}"; then
      echo "fuzz target $target: $(grep -E '^Done [0-9]+ runs' "$run/log"), no failure"
    else
      tail -n 60 "$run/log"
      echo "fuzz target $target failed; its input is in $run/artifacts" >&2
      failed=1
    fi
    i=$((i + 1))
  done
  return "$failed"
}
stage "build: fuzz (clang)" build_fuzz
stage "run: fuzz" run_fuzz
# ---- End of the fuzz stage ----

stage_report
