#!/usr/bin/env bash
# Builds and runs the whole test suite: once in an optimised build with
# assertions (the Gröbner-basis tests once per processor build of the row
# reduction: SARN_SIMD=none, avx2 and the default), once under
# AddressSanitizer and UndefinedBehaviorSanitizer; then the tests of the
# thread pool, the initialisation, the machine queries, the parallel map, the
# allocation routing, the system blocks, the collector, the processor level and
# the Kronecker products with the shared Taylor-shift measurements and the
# isolation records' live view, the work-stealing Descartes isolation (exact,
# double-interval and MPFI interval engines, and the cascade over them), the
# signs at dyadic points with their shared interval images and the parallel
# refinement under ThreadSanitizer; then fuzzes the text readers for a
# bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
sarn_install_deps
jobs="$(sarn_jobs)"

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j "$jobs"
ctest --test-dir build-test -j "$jobs" --output-on-failure
# The Gröbner-basis tests again under the generic and the AVX2 build of the
# row reduction (the run above used the best build the processor has).
for simd in none avx2; do
  echo "Groebner tests with SARN_SIMD=$simd"
  SARN_SIMD=$simd ctest --test-dir build-test -j "$jobs" --output-on-failure -L groebner
done

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSARN_SANITIZE=address,undefined -DSARN_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan -j "$jobs" --output-on-failure

pool_tests="sarn_pool_test sarn_init_test sarn_machine_test sarn_dispatch_test sarn_memory_test sarn_sys_test vemo_gc_test f4_la_test gb_f4c_test kron_test dsc_test dsc_par_test dsc_fi64_engine_test dsc_bfi_engine_test dsc_hyb_test dsc_poly_test dsc_refine_test"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSARN_SANITIZE=thread -DSARN_BENCH=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build build-tsan -j "$jobs" --target $pool_tests
ctest --test-dir build-tsan -j "$jobs" --output-on-failure -R "^(${pool_tests// /|})\$"

# ---- Fuzz stage: the text readers under libFuzzer (clang, ASan + UBSan) ----
# Each target runs about a minute, one worker, on a copy of its seed corpus in
# build-fuzz (the source tree is never written).  A crash, leak, timeout or
# sanitizer report fails the run; the input is kept in build-fuzz/fuzz/<target>/artifacts.
cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSARN_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
for target in polys_token polys_kf; do
  run="build-fuzz/fuzz/$target"
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/artifacts"
  cp tests/fuzz/corpus/$target/* "$run/corpus/"
  # The whole inputs of the format in the test corpus seed it too.
  find "tests/data/${target#polys_}" -type f ! -name '*.out' -exec cp {} "$run/corpus/" \;
  if ! UBSAN_OPTIONS=print_stacktrace=1 "build-fuzz/tests/fuzz/${target}_fuzz" "$run/corpus" \
      -dict="tests/fuzz/$target.dict" -max_total_time=60 -timeout=10 -max_len=4096 \
      -artifact_prefix="$run/artifacts/" -print_final_stats=1 >"$run/log" 2>&1; then
    tail -n 60 "$run/log"
    echo "fuzz target $target failed; its input is in $run/artifacts" >&2
    exit 1
  fi
  echo "fuzz target $target: $(grep -E '^Done [0-9]+ runs' "$run/log"), no failure"
done
# ---- End of the fuzz stage ----
