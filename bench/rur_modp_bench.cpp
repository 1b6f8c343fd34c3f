// The RUR modulo 1073741789 on the DRL bases of katsura-8 to 10 and
// cyclic-6/7, and the bivariate RUR by shears.  bench/singular_fglm.sh times
// the peer, Singular's fglm from dp to lp modulo the same prime, on the same
// systems.
//
// modp_on/<engine>/<system>: rur_zp32_modp_on of one prime (table init
//   included) with engine 0 (table and Krylov) or 2 (Wiedemann); katsura by
//   its last variable, cyclic by the form the "sparse" search finds (found
//   once, adjoined outside the timing); counters D, deg_f and the seven step
//   shares of the last run (sym, minpoly, bivlex, coord, charpoly, products,
//   elim, in ms) with that run's wall time (wall, ms).
// replay/<system>: the basis at the same prime by gb_f4c_zp32_apply, the
//   trace learnt once at the prime below (outside the timing).
// search/<plan>/<threads>/<system>: rur_zp32_search alone; counters D and
//   sep_var.
// biv_solve/<degree>: rur_biv_zp32_solve on a dense random pair of that total
//   degree; biv_rgcd/<degree>: bup_zp32_regular_gcd alone on the same pair.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "computation.h"
#include "quotient_basis.h"
#include "groebner/gb_f4c.h"
#include "poly/bup_rgcd.h"
#include "poly/bup_zp.h"
#include "quotient/rur_steps_impl.h"
#include "runtime/sarn_error.h"
#include "rur/rur_biv.h"
#include "rur/rur_modp.h"
#include "rur/rur_search.h"
#include "rur/rur_zp_log.h"
#include "types/polys_text.h"
#include "types/primes.h"

namespace {

constexpr uint32_t P = kBasisPrime;

const char *const SYSTEMS[] = {"katsura8", "katsura9", "katsura10", "cyclic6", "cyclic7"};

const char *const STEP_NAMES[] = {"sym", "minpoly", "bivlex", "coord", "charpoly", "products", "elim"};

void modp_on(benchmark::State &state, const char *name, int engine) {
  Computation c;
  polys_zp32 basis;
  if (!basis_of(state, name, &basis)) return c.end(state);
  zp32_set_modulus(P);
  rur_zp_set_engine(engine);
  // katsura: the last variable; cyclic: the form of the sparse search.
  polys_zp32 sys = basis;
  int var = basis.nvars - 1;
  if (name[0] == 'c') {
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
  rur_steps_enable(1);
  int status = 0, deg = 0;
  for (auto _ : state) {
    mark_heap(c.h);
    rur_zp32_search_times_reset();
    table_zp32 t;
    table_zp32_init(&t, &q);
    rurparam_zp32 param;
    status = rur_zp32_modp_on(&param, &sys, &t, var, -1, 1);
    deg = param.polys.dim > 0 ? param.polys.data[0].dim - 1 : -1;
    restore_heap(c.h);
    unmark_heap(c.h);
  }
  rur_zp_times times;
  rur_zp_search_times(&times);
  for (int i = 0; i < 7; i++) state.counters[STEP_NAMES[i]] = 1000.0 * times.last[i];
  state.counters["wall"] = 1000.0 * times.last_wall;
  rur_steps_enable(0);
  rur_zp_set_engine(0);
  state.counters["D"] = q.dim;
  state.counters["deg_f"] = deg;
  state.counters["status"] = status;
  c.end(state);
}

void replay(benchmark::State &state, const char *name) {
  Computation c;
  gb_f4c_zp32 obj{};
  const std::string path = std::string(SARN_DATA_DIR) + "/" + name + ".kf";
  polys_zp32 learnt;
  if (gb_f4c_zp32_init_file(&obj, path.c_str(), 0, nullptr) != 1 ||
      gb_f4c_zp32_learn_at(&obj, &learnt, (uint32_t)sarn_prime_below(P)) != 1) {
    state.SkipWithError(sarn_last_error_msg());
    gb_f4c_zp32_clear(&obj);
    return c.end(state);
  }
  std::vector<uint32_t> image((size_t)obj.basis_image_size);
  for (auto _ : state)
    if (gb_f4c_zp32_apply(&obj, P, image.data()) != F4_STATUS_NONE) state.SkipWithError("replay refused");
  gb_f4c_zp32_clear(&obj);
  c.end(state);
}

void search(benchmark::State &state, const char *name, const char *plan, int threads) {
  Computation c;
  polys_zp32 basis;
  if (!basis_of(state, name, &basis)) return c.end(state);
  zp32_set_modulus(P);
  rur_zp_set_search_threads(threads);
  int sep = 0, D = 0;
  for (auto _ : state) {
    mark_heap(c.h);
    rur_zp32 r;
    if (rur_zp32_search(&r, &basis, rur_sep_strategy_of_name(plan)) != 1) state.SkipWithError("no element");
    sep = r.sep_var;
    D = r.D;
    restore_heap(c.h);
    unmark_heap(c.h);
  }
  rur_zp_set_search_threads(1);
  state.counters["D"] = D;
  state.counters["sep_var"] = sep;
  c.end(state);
}

// A dense random pair of total degree d.
void random_pair(bup_zp32 *A, bup_zp32 *B, int d) {
  std::mt19937_64 rng(d);
  bup_zp32_init(A);
  bup_zp32_init(B);
  for (int j = 0; j <= d; j++)
    for (int i = 0; i + j <= d; i++) {
      bup_zp32_set_coeff_xy(A, i, j, (uint32_t)(rng() % P));
      bup_zp32_set_coeff_xy(B, i, j, (uint32_t)(rng() % P));
    }
  bup_zp32_normalize(A);
  bup_zp32_normalize(B);
}

void biv_solve(benchmark::State &state, int d) {
  Computation c;
  zp32_set_modulus(P);
  bup_zp32 A, B;
  random_pair(&A, &B, d);
  uint32_t a = 0;
  int deg = 0;
  for (auto _ : state) {
    mark_heap(c.h);
    dup_zp32 f, gx, gy;
    vec_zp32_init(&f);
    vec_zp32_init(&gx);
    vec_zp32_init(&gy);
    if (rur_biv_zp32_solve(&f, &gx, &gy, &a, &A, &B, 0) != 1) state.SkipWithError(sarn_last_error_msg());
    deg = f.dim - 1;
    restore_heap(c.h);
    unmark_heap(c.h);
  }
  state.counters["deg_f"] = deg;
  state.counters["shear"] = a;
  c.end(state);
}

void biv_rgcd(benchmark::State &state, int d) {
  Computation c;
  zp32_set_modulus(P);
  bup_zp32 A, B;
  random_pair(&A, &B, d);
  for (auto _ : state) {
    mark_heap(c.h);
    dup_zp32 f;
    vec_zp32_init(&f);
    bup_zp32 strata;
    bup_zp32_init(&strata);
    bivlex_zp32 biv;
    bup_zp32_regular_gcd(nullptr, &f, &strata, &biv, &A, &B, 0, nullptr, nullptr, 0, nullptr);
    restore_heap(c.h);
    unmark_heap(c.h);
  }
  c.end(state);
}

const int registered = [] {
  for (const char *name : SYSTEMS)
    for (int engine : {0, 2})
      benchmark::RegisterBenchmark(("modp_on/" + std::to_string(engine) + "/" + name).c_str(),
                                   [name, engine](benchmark::State &s) { modp_on(s, name, engine); })
          ->Unit(benchmark::kMillisecond);
  for (const char *name : SYSTEMS)
    benchmark::RegisterBenchmark((std::string("replay/") + name).c_str(), [name](benchmark::State &s) {
      replay(s, name);
    })->Unit(benchmark::kMillisecond);
  for (const char *name : SYSTEMS)
    for (const char *plan : {"sparse", "adaptive"})
      for (int threads : {1, 8})
        benchmark::RegisterBenchmark(
            ("search/" + std::string(plan) + "/" + std::to_string(threads) + "/" + name).c_str(),
            [name, plan, threads](benchmark::State &s) { search(s, name, plan, threads); })
            ->Unit(benchmark::kMillisecond);
  for (int d : {20, 40, 80}) {
    benchmark::RegisterBenchmark(("biv_solve/" + std::to_string(d)).c_str(), [d](benchmark::State &s) {
      biv_solve(s, d);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("biv_rgcd/" + std::to_string(d)).c_str(), [d](benchmark::State &s) {
      biv_rgcd(s, d);
    })->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
BENCHMARK_MAIN();
