// The reduced DRL basis of a benchmark system modulo a prime, on the current
// heap level: read from the build directory's cache (table_bench_<system>.txt,
// token format), else computed once by the F4 system object and written there.
// The benchmarks of the quotient layer share these files.
#ifndef SARN_BENCH_BASIS_CACHE_H
#define SARN_BENCH_BASIS_CACHE_H

#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "groebner/gb_f4c.h"
#include "runtime/sarn_error.h"
#include "types/polys_text.h"

inline bool basis_of(benchmark::State &state, const char *name, uint32_t prime, polys_zp32 *out) {
  const std::string cache = std::string(SARN_BENCH_CACHE_DIR) + "/table_bench_" + name + ".txt";
  if (FILE *in = fopen(cache.c_str(), "r")) {
    int read_prime = 0;
    const int ok = polys_zp32_read(out, in, &read_prime);
    fclose(in);
    if (ok && (uint32_t)read_prime == prime) return true;
  }
  gb_f4c_zp32 obj{};
  const std::string path = std::string(SARN_DATA_DIR) + "/" + name + ".kf";
  if (gb_f4c_zp32_init_file(&obj, path.c_str(), 0, nullptr) != 1 || gb_f4c_zp32_modp(out, &obj, prime) != 1) {
    state.SkipWithError(sarn_last_error_msg());
    gb_f4c_zp32_clear(&obj);
    return false;
  }
  gb_f4c_zp32_clear(&obj);
  if (FILE *f = fopen(cache.c_str(), "w")) {
    fprintf(f, "# the reduced DRL basis of %s modulo %u\n", name, prime);
    polys_zp32_write(f, out);
    fclose(f);
  }
  return true;
}

#endif
