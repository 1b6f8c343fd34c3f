// The reduced DRL basis of a benchmark system (bench/data/<name>.kf) modulo
// 1073741789, computed once by the F4 system object and cached in the build
// directory (basis_<name>.txt, token format), for the benchmarks of the
// quotient layer.  Needs SARN_DATA_DIR and SARN_BENCH_CACHE_DIR.
#ifndef SARN_BENCH_QUOTIENT_BASIS_H
#define SARN_BENCH_QUOTIENT_BASIS_H

#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "groebner/gb_f4c.h"
#include "runtime/sarn_error.h"
#include "types/polys_text.h"

constexpr uint32_t kBasisPrime = 1073741789u;

// The basis of a system modulo kBasisPrime on the current heap level: read
// from the cache, else computed and written there.  false (the benchmark
// skipped with the error) when the F4 object fails.
inline bool basis_of(benchmark::State &state, const char *name, polys_zp32 *out) {
  const std::string cache = std::string(SARN_BENCH_CACHE_DIR) + "/basis_" + name + ".txt";
  if (FILE *in = fopen(cache.c_str(), "r")) {
    int prime = 0;
    const int ok = polys_zp32_read(out, in, &prime);
    fclose(in);
    if (ok && (uint32_t)prime == kBasisPrime) return true;
  }
  gb_f4c_zp32 obj{};
  const std::string path = std::string(SARN_DATA_DIR) + "/" + name + ".kf";
  if (gb_f4c_zp32_init_file(&obj, path.c_str(), 0, nullptr) != 1 || gb_f4c_zp32_modp(out, &obj, kBasisPrime) != 1) {
    state.SkipWithError(sarn_last_error_msg());
    gb_f4c_zp32_clear(&obj);
    return false;
  }
  gb_f4c_zp32_clear(&obj);
  if (FILE *f = fopen(cache.c_str(), "w")) {
    fprintf(f, "# the reduced DRL basis of %s modulo %u\n", name, kBasisPrime);
    polys_zp32_write(f, out);
    fclose(f);
  }
  return true;
}

#endif
