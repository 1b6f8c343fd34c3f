// One prime's RUR (1073741789) by the FGLM engine against the table engine on
// the DRL bases of katsura-8 to 10, cyclic-7, eco-10/11 and noon-6/7 (bases
// from the F4 object, cached by bench/quotient_basis.h).  bench/singular_fglm.sh
// times the peer, Singular's fglm from dp to lp modulo the same prime.
//
// modp/<engine>/<mult>/<system>: rur_zp32_modp_on with engine 0 (table and
//   Krylov) or 1 (FGLM), multiplicities off (0) or on (1); the separating
//   element is the last variable when it separates, else the one (variable or
//   form, adjoined outside the timing) the "sparse" search finds.  The FGLM
//   set-up is built once before the timing (sym_ms: its cost).  Counters: D,
//   deg_f, and for the FGLM engine the last candidate's shares in ms (wall,
//   minpoly, bivlex, charpoly).
#include <benchmark/benchmark.h>

#include <string>

#include "computation.h"
#include "quotient_basis.h"
#include "rur/rur_modp.h"
#include "rur/rur_search.h"
#include "rur/rur_zp_log.h"
#include "types/polys_text.h"
#include "types/primes.h"

namespace {

constexpr uint32_t P = kBasisPrime;

const char *const SYSTEMS[] = {"katsura8", "katsura9", "katsura10", "cyclic7", "eco10", "eco11", "noon6", "noon7"};

void modp(benchmark::State &state, const char *name, int engine, int mult) {
  Computation c;
  polys_zp32 basis;
  if (!basis_of(state, name, &basis)) return c.end(state);
  zp32_set_modulus(P);
  rur_zp_set_engine(RUR_ENGINE_TABLE);
  rur_zp_set_multiplicities(mult);
  polys_zp32 sys = basis;
  int var = basis.nvars - 1;
  rurparam_zp32 probe;
  if (rur_zp32_modp(&probe, &basis, var) != RUR_CAND_KEPT) {
    rur_zp32 r;
    if (rur_zp32_search(&r, &basis, rur_sep_strategy_of_name("sparse")) != 1) {
      state.SkipWithError("no separating form");
      return c.end(state);
    }
    if (r.sep_var < 0) {
      polys_zp32_adjoin_form(&sys, &basis, r.form.data);
      var = 0;
    } else {
      var = r.sep_var;
    }
  }
  vec_intgr lead;
  vec_intgr_init(&lead);
  polys_zp32_leading(&lead, &sys);
  quotient q;
  quotient_build(&q, sys.nvars, &lead, sys.npolys);
  rur_zp_set_engine(engine);
  double sym = 0;
  if (engine == RUR_ENGINE_FGLM) {
    rur_zp32_fglm_times_reset();
    if (rur_zp32_fglm_prepare(&q, &sys) != 0) {
      state.SkipWithError("no FGLM set-up");
      quotient_clear(&q);
      return c.end(state);
    }
    rur_zp32_fglm_times(&sym, nullptr, nullptr, nullptr);
  }
  int status = 0, deg = 0;
  for (auto _ : state) {
    mark_heap(c.h);
    table_zp32 t;
    table_zp32_init(&t, &q);
    rurparam_zp32 param;
    status = rur_zp32_modp_on(&param, &sys, &t, var, -1, 1);
    deg = param.polys.dim > 0 ? param.polys.data[0].dim - 1 : -1;
    restore_heap(c.h);
    unmark_heap(c.h);
  }
  if (engine == RUR_ENGINE_FGLM) {
    double lw, ls, lm, lb, lc;
    rur_zp32_fglm_last_times(&lw, &ls, &lm, &lb, &lc);
    state.counters["sym_ms"] = 1000.0 * sym;
    state.counters["wall"] = 1000.0 * lw;
    state.counters["minpoly"] = 1000.0 * lm;
    state.counters["bivlex"] = 1000.0 * lb;
    state.counters["charpoly"] = 1000.0 * lc;
  }
  state.counters["D"] = q.dim;
  quotient_clear(&q);
  rur_zp_set_engine(RUR_ENGINE_TABLE);
  rur_zp_set_multiplicities(0);
  state.counters["deg_f"] = deg;
  state.counters["status"] = status;
  c.end(state);
}

const int registered = [] {
  for (const char *name : SYSTEMS)
    for (int mult : {0, 1})
      for (int engine : {RUR_ENGINE_TABLE, RUR_ENGINE_FGLM})
        benchmark::RegisterBenchmark(
            ("modp/" + std::to_string(engine) + "/" + std::to_string(mult) + "/" + name).c_str(),
            [name, engine, mult](benchmark::State &s) { modp(s, name, engine, mult); })
            ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
