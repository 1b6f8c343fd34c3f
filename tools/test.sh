#!/usr/bin/env bash
# Builds and runs the whole test suite: once in an optimised build with
# assertions, once under AddressSanitizer and UndefinedBehaviorSanitizer;
# then the tests of the thread pool, the initialisation and the allocation
# routing under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
sarn_install_deps
jobs="$(sarn_jobs)"

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-test -j "$jobs"
ctest --test-dir build-test -j "$jobs" --output-on-failure

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSARN_SANITIZE=address,undefined -DSARN_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan -j "$jobs" --output-on-failure

pool_tests="sarn_pool_test sarn_init_test sarn_memory_test"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSARN_SANITIZE=thread -DSARN_BENCH=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build build-tsan -j "$jobs" --target $pool_tests
ctest --test-dir build-tsan -j "$jobs" --output-on-failure -R "^(${pool_tests// /|})\$"
