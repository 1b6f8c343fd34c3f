#!/usr/bin/env bash
# Builds the shared library in Release and reports what it exports.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
sarn_install_deps
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DSARN_TESTS=OFF -DSARN_BENCH=OFF >/dev/null
cmake --build build-release -j "$(sarn_jobs)" --target torvel-sarn
lib="$(pwd)/build-release/core/libtorvel-sarn.so"
echo "library: $lib"
echo "exported symbols: $(nm -D --defined-only "$lib" | grep -c -v -E ' _(init|fini)$')"
