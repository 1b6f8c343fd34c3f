#!/usr/bin/env bash
# Builds the shared library and the example programs in Release, reports what
# the library exports, and runs the examples: the reduced Groebner basis of
# katsura-4 modulo 32003, and the real roots of the Mignotte-like polynomial
# x^100 - 2(16x - 1)^2 (two of them very close to 1/16), and the real
# solutions of katsura-4 over the rationals, each as a box of exact ends.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
sarn_install_deps
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DSARN_TESTS=OFF -DSARN_BENCH=OFF >/dev/null
cmake --build build-release -j "$(sarn_jobs)" --target torvel-sarn gb_modp real_roots solve_real
lib="$(pwd)/build-release/core/libtorvel-sarn.so"
echo "library: $lib"
echo "exported symbols: $(nm -D --defined-only "$lib" | grep -c -v -E ' _(init|fini)$')"
echo "example: build-release/examples/gb_modp examples/katsura4.kf"
build-release/examples/gb_modp examples/katsura4.kf
echo "example: build-release/examples/real_roots examples/data/mignotte100.txt"
build-release/examples/real_roots examples/data/mignotte100.txt
echo "example: build-release/examples/solve_real examples/katsura4.kf"
build-release/examples/solve_real examples/katsura4.kf
