// FGLM modulo a prime on the DRL bases modulo 1073741789 of katsura-9 to 11,
// cyclic-7, eco-11 and noon-7 (D = 512 to 2173).  The bases come from the F4
// system object once and are cached in the build directory
// (bench/quotient_basis.h).  bench/singular_fglm.sh times a
// peer (Singular's fglm from dp to lp) on the same systems.
//
// sym_new/<system>: one iteration is fglm_sym_new + fglm_sym_free; counters:
//   D, R (border columns), bytes (the set-up's estimate).
// minpoly/<system>/<build>/<lanes>: fglm_zp32_run_new + the last variable's
//   minimal polynomial + free, on the generic (0), AVX2 (256) or AVX-512
//   (512) build with 4 or 8 lanes; counters: degree and the shares of the
//   operator columns, the products and the elimination in the run's time.
// table_minpoly/<system>: the table route: table_zp32_init + _fill + _full,
//   the Krylov vectors 1, t, ..., t^D of the last variable by
//   table_zp32_mul_var, and their first dependency by the chain echelon
//   (chiech_zp32_chain); counter: degree.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "computation.h"
#include "quotient_basis.h"
#include "groebner/gb_f4c.h"
#include "groebner/simd_level_impl.h"
#include "quotient/chiech.h"
#include "quotient/fglm.h"
#include "quotient/quotient.h"
#include "quotient/table.h"
#include "runtime/sarn_error.h"
#include "types/polys_text.h"
#include "types/primes.h"

namespace {

constexpr uint32_t P = kBasisPrime;

const char *const SYSTEMS[] = {"katsura9", "katsura10", "katsura11", "cyclic7", "eco11", "noon7"};

// A system's basis, quotient and the set-up's inputs.
struct Setup {
  Computation c;
  polys_zp32 basis;
  vec_intgr lead;
  quotient q;
  std::vector<int32_t> nterms;
  bool ok = false;
  Setup(benchmark::State &state, const char *name) {
    if (!basis_of(state, name, &basis)) return;
    zp32_set_modulus(P);
    vec_intgr_init(&lead);
    polys_zp32_leading(&lead, &basis);
    if (quotient_build(&q, basis.nvars, &lead, basis.npolys) != QUOTIENT_BUILT) {
      state.SkipWithError("not zero-dimensional");
      return;
    }
    for (int r = 0; r < basis.npolys; r++) nterms.push_back(basis.offsets.data[r + 1] - basis.offsets.data[r]);
    ok = true;
    state.counters["D"] = q.dim;
  }
  fglm_sym *sym() {
    char msg[256];
    return fglm_sym_new(basis.nvars, basis.npolys, nterms.data(), basis.exps.data, q.normal.data, (uint32_t)q.dim, msg,
                        sizeof msg);
  }
  void end(benchmark::State &state) { c.end(state); }
};

void sym_new(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  for (auto _ : state) {
    fglm_sym *sym = s.sym();
    state.counters["R"] = sym->nrows;
    state.counters["bytes"] = (double)sym->bytes;
    fglm_sym_free(sym);
  }
  s.end(state);
}

struct RunBuild {
  decltype(&fglm_zp32_run_new) make;
  decltype(&fglm_zp32_run_free) release;
  decltype(&fglm_zp32_minpoly) minpoly;
};

void minpoly(benchmark::State &state, const char *name) {
  const int level = (int)state.range(0), lanes = (int)state.range(1);
  int detected = 0, avx2 = 0;
  sarn_simd_detect(&detected, &avx2);
  if ((level == 256 && !avx2) || (level == 512 && detected < 512)) {
    state.SkipWithError("build not supported by the processor");
    return;
  }
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  const RunBuild b = level == 512
                         ? RunBuild{fglm_zp32_run_new_avx512, fglm_zp32_run_free_avx512, fglm_zp32_minpoly_avx512}
                     : level == 256 ? RunBuild{fglm_zp32_run_new_avx2, fglm_zp32_run_free_avx2, fglm_zp32_minpoly_avx2}
                                    : RunBuild{fglm_zp32_run_new, fglm_zp32_run_free, fglm_zp32_minpoly};
  // The generic entries forward by the unit's level, read at its first call:
  // the first FGLM call of the process is a generic one, under "none".
  if (level == 0) setenv("SARN_SIMD", "none", 1);
  {
    // The first call fixes the unit's level; the chain echelon of the table
    // route reads SARN_SIMD for itself later.
    fglm_zp32_run_free(nullptr);
    unsetenv("SARN_SIMD");
  }
  setenv("F4C_FGLM_LANES", lanes == 8 ? "8" : "4", 1);
  fglm_sym *sym = s.sym();
  double op = 0, prod = 0, elim = 0, total = 0;
  for (auto _ : state) {
    mark_heap(s.c.h);
    fglm_zp32_run *run = b.make(sym, P, s.basis.coeffs.data);
    b.minpoly(run, s.basis.nvars - 1);
    state.counters["degree"] = run->mp_degree;
    op += run->seconds[FGLM_T_OPERATOR];
    prod += run->seconds[FGLM_T_PRODUCTS];
    elim += run->seconds[FGLM_T_ELIMINATION];
    total += run->seconds[FGLM_T_MINPOLY];
    b.release(run);
    restore_heap(s.c.h);
    unmark_heap(s.c.h);
  }
  unsetenv("F4C_FGLM_LANES");
  state.counters["op_share"] = op / total;
  state.counters["prod_share"] = prod / total;
  state.counters["elim_share"] = elim / total;
  fglm_sym_free(sym);
  s.end(state);
}

void table_minpoly(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  const uint32_t D = (uint32_t)s.q.dim;
  const int v = s.basis.nvars - 1;
  zp32_mod mod;
  zp32_mod_init(&mod, P);
  std::vector<uint32_t> vecs((size_t)(D + 1) * D);
  std::vector<const uint32_t *> ptr(D + 1);
  for (uint32_t i = 0; i <= D; i++) ptr[i] = vecs.data() + (size_t)i * D;
  for (auto _ : state) {
    mark_heap(s.c.h);
    table_zp32 t;
    table_zp32_init(&t, &s.q);
    table_zp32_fill(&t, &s.basis);
    table_zp32_full(&t);
    chiech_zp32 *e = chiech_zp32_new(D, &mod, 8);
    std::fill(vecs.begin(), vecs.begin() + D, 0);
    vecs[0] = 1;
    // The D + 1 vectors, then one chain: it stops at the first dependent one.
    for (uint32_t i = 1; i <= D; i++)
      table_zp32_mul_var(&t, vecs.data() + (size_t)(i - 1) * D, (int)D, v, vecs.data() + (size_t)i * D);
    uint32_t pos = 0;
    chiech_zp32_chain(e, ptr.data(), D + 1, &pos);
    state.counters["degree"] = pos;
    chiech_zp32_free(e);
    restore_heap(s.c.h);
    unmark_heap(s.c.h);
  }
  s.end(state);
}

const int registered = [] {
  for (const char *name : SYSTEMS) {
    std::string n = name;
    benchmark::RegisterBenchmark(("sym_new/" + n).c_str(), [name](benchmark::State &s) {
      sym_new(s, name);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("minpoly/" + n).c_str(), [name](benchmark::State &s) { minpoly(s, name); })
        ->ArgsProduct({{0, 256, 512}, {4, 8}})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("table_minpoly/" + n).c_str(), [name](benchmark::State &s) {
      table_minpoly(s, name);
    })->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
BENCHMARK_MAIN();
