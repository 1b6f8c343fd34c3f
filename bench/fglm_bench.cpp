// FGLM modulo a prime on the DRL bases modulo 1073741789 of katsura-8 to 11,
// cyclic-7, eco-11 and noon-7 (D = 256 to 2173).  The bases come from the F4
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
// biv/<system>/<build>/<lanes>/<mode>: fglm_zp32_run_new + the bivariate
//   pass of the last variable t with every other variable + free, mode 0
//   (cost model), 1 (along) or 2 (across); the minimal polynomial comes
//   first, outside the timing; counters: the variables run across and the
//   shares of the operator columns, products, elimination and level starts
//   in the pass's time.
// charpoly/<system>/<build>/<lanes>: fglm_zp32_run_new + the minimal and
//   characteristic polynomials of t + free (chains filled by the chain
//   echelon; the minimal polynomial timed too); counters: chains started and
//   the characteristic polynomial's share.
// table_biv/<system>: the table route of the same pass: table_zp32_init +
//   _fill + _full, krylov_zp32_first_variable and krylov_zp32_biv_lex for
//   every other variable.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "computation.h"
#include "groebner/gb_f4c.h"
#include "groebner/simd_level_impl.h"
#include "quotient/chiech.h"
#include "quotient/fglm.h"
#include "quotient/krylov.h"
#include "quotient/quotient.h"
#include "quotient/table.h"
#include "quotient_basis.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"
#include "types/polys_text.h"
#include "types/primes.h"

namespace {

constexpr uint32_t P = kBasisPrime;

const char *const SYSTEMS[] = {"katsura8", "katsura9", "katsura10", "katsura11", "cyclic7", "eco11", "noon7"};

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

struct PassBuild {
  decltype(&fglm_zp32_run_new) make;
  decltype(&fglm_zp32_run_free) release;
  decltype(&fglm_zp32_minpoly) minpoly;
  decltype(&fglm_zp32_bivariate) bivariate;
  decltype(&fglm_zp32_biv_clear) clear;
  decltype(&fglm_zp32_charpoly) charpoly;
};

// The entries of a build, or null with the benchmark skipped when the
// processor lacks it; the generic entries run under SARN_SIMD "none".
const PassBuild *pass_build(benchmark::State &state, int level) {
  static const PassBuild builds[3] = {
      {fglm_zp32_run_new, fglm_zp32_run_free, fglm_zp32_minpoly, fglm_zp32_bivariate, fglm_zp32_biv_clear,
       fglm_zp32_charpoly},
      {fglm_zp32_run_new_avx2, fglm_zp32_run_free_avx2, fglm_zp32_minpoly_avx2, fglm_zp32_bivariate_avx2,
       fglm_zp32_biv_clear_avx2, fglm_zp32_charpoly_avx2},
      {fglm_zp32_run_new_avx512, fglm_zp32_run_free_avx512, fglm_zp32_minpoly_avx512, fglm_zp32_bivariate_avx512,
       fglm_zp32_biv_clear_avx512, fglm_zp32_charpoly_avx512}};
  int detected = 0, avx2 = 0;
  sarn_simd_detect(&detected, &avx2);
  if ((level == 256 && !avx2) || (level == 512 && detected < 512)) {
    state.SkipWithError("build not supported by the processor");
    return nullptr;
  }
  if (level == 0) setenv("SARN_SIMD", "none", 1);
  fglm_zp32_run_free(nullptr);
  unsetenv("SARN_SIMD");
  return builds + (level == 512 ? 2 : level == 256 ? 1 : 0);
}

void biv(benchmark::State &state, const char *name) {
  const int level = (int)state.range(0), lanes = (int)state.range(1), mode = (int)state.range(2);
  const PassBuild *b = pass_build(state, level);
  if (!b) return;
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  setenv("F4C_FGLM_LANES", lanes == 8 ? "8" : "4", 1);
  setenv("F4C_FGLM_MODE", mode == 1 ? "along" : mode == 2 ? "across" : "cost", 1);
  fglm_sym *sym = s.sym();
  const int t = s.basis.nvars - 1;
  std::vector<int32_t> ws;
  for (int w = 0; w < t; w++) ws.push_back(w);
  std::vector<fglm_zp32_biv> out(ws.size());
  double op = 0, prod = 0, elim = 0, starts = 0, total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    mark_heap(s.c.h);
    fglm_zp32_run *run = b->make(sym, P, s.basis.coeffs.data);
    b->minpoly(run, t);
    const double o0 = run->seconds[FGLM_T_OPERATOR], p0 = run->seconds[FGLM_T_PRODUCTS],
                 e0 = run->seconds[FGLM_T_ELIMINATION];
    state.ResumeTiming();
    b->bivariate(run, t, (int32_t)ws.size(), ws.data(), out.data());
    state.PauseTiming();
    state.counters["across"] = (double)run->counters[FGLM_N_ACROSS];
    op += run->seconds[FGLM_T_OPERATOR] - o0;
    prod += run->seconds[FGLM_T_PRODUCTS] - p0;
    elim += run->seconds[FGLM_T_ELIMINATION] - e0;
    starts += run->seconds[FGLM_T_LEVEL_STARTS];
    total += run->seconds[FGLM_T_BIVARIATE];
    for (auto &x : out) b->clear(&x);
    b->release(run);
    restore_heap(s.c.h);
    unmark_heap(s.c.h);
    state.ResumeTiming();
  }
  unsetenv("F4C_FGLM_LANES");
  unsetenv("F4C_FGLM_MODE");
  state.counters["op_share"] = op / total;
  state.counters["prod_share"] = prod / total;
  state.counters["elim_share"] = elim / total;
  state.counters["starts_share"] = starts / total;
  fglm_sym_free(sym);
  s.end(state);
}

void charpoly(benchmark::State &state, const char *name) {
  const int level = (int)state.range(0), lanes = (int)state.range(1);
  const PassBuild *b = pass_build(state, level);
  if (!b) return;
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  setenv("F4C_FGLM_LANES", lanes == 8 ? "8" : "4", 1);
  fglm_sym *sym = s.sym();
  const int t = s.basis.nvars - 1;
  double cp = 0, total = 0;
  for (auto _ : state) {
    mark_heap(s.c.h);
    const double t0 = sarn_clock();
    fglm_zp32_run *run = b->make(sym, P, s.basis.coeffs.data);
    if (b->charpoly(run, t) != 0) state.SkipWithError("charpoly failed");
    total += sarn_clock() - t0;
    cp += run->seconds[FGLM_T_CHARPOLY];
    state.counters["chains"] = (double)run->counters[FGLM_N_CHAINS];
    state.counters["mp_degree"] = run->mp_degree;
    b->release(run);
    restore_heap(s.c.h);
    unmark_heap(s.c.h);
  }
  unsetenv("F4C_FGLM_LANES");
  state.counters["cp_share"] = cp / total;
  fglm_sym_free(sym);
  s.end(state);
}

void table_biv(benchmark::State &state, const char *name) {
  Setup s(state, name);
  if (!s.ok) return s.end(state);
  const int t = s.basis.nvars - 1;
  for (auto _ : state) {
    mark_heap(s.c.h);
    table_zp32 tab;
    table_zp32_init(&tab, &s.q);
    table_zp32_fill(&tab, &s.basis);
    table_zp32_full(&tab);
    krylov_zp32 k;
    krylov_zp32_first_variable(&k, &tab, t);
    for (int w = 0; w < t; w++) {
      bivlex_zp32 out;
      krylov_zp32_biv_lex(&out, &tab, &k, w);
      bivlex_zp32_clear(&out);
    }
    krylov_zp32_clear(&k);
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
    benchmark::RegisterBenchmark(("biv/" + n).c_str(), [name](benchmark::State &s) { biv(s, name); })
        ->ArgsProduct({{0, 256, 512}, {4, 8}, {0, 1, 2}})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("charpoly/" + n).c_str(), [name](benchmark::State &s) { charpoly(s, name); })
        ->ArgsProduct({{0, 256, 512}, {4, 8}})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("table_biv/" + n).c_str(), [name](benchmark::State &s) {
      table_biv(s, name);
    })->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
BENCHMARK_MAIN();
