// The signs of m random polynomials (m = 10 and 100, degrees 50 to 500, 32
// bits, a third multiplied by a factor of f so that exact zeros occur) at
// the real roots of f = g (t^2 - 2)(t - 3) with g of the isolation
// benchmarks' families (bench/dsc_families.h: Chebyshev, Mignotte-like,
// random) at degrees 100 to 1000, on 1 and 8 threads.  The roots come from
// the real solutions at 53 bits outside the timing; the counters are the
// passes, gcds and root refinements per run.  The peer (a timing reference
// only, it proves no zero) is bench/rur_signs.gp: PARI/GP's polrootsreal of
// f at a precision that separates the signs, then subst of every polynomial
// at every root.
#include <benchmark/benchmark.h>

#include <vector>

#include "computation.h"
#include "dsc_families.h"
#include "runtime/sarn_pool.h"
#include "rur/rur_real.h"
#include "rur/rur_signs.h"
#include "rur/rur_signs_impl.h"
#include "types/dyad.h"

namespace {

void mul_by(dup_bz *p, std::vector<long> c) {
  dup_bz q, r;
  vec_bz_init(&q);
  vec_bz_init(&r);
  vec_bz_resize(&q, (int)c.size(), 0);
  for (size_t i = 0; i < c.size(); i++) mpz_set_si(&q.data[i], c[i]);
  dup_bz_mul_school(&r, p, &q);
  vec_bz_set(p, &r);
}

void BM_rur_signs(benchmark::State &state) {
  int fam = (int)state.range(0), d = (int)state.range(1), m = (int)state.range(2), threads = (int)state.range(3);
  Computation c;
  sarn_threads_set_nb((unsigned)threads);
  DscFamily families[] = {DSC_CHEBYSHEV, DSC_MIGNOTTE, DSC_RANDOM};
  dup_bz f;
  dsc_family_make(&f, families[fam], d, fam == 2 ? 64 : fam == 1 ? 100 : 0);
  mul_by(&f, {-2, 0, 1});
  mul_by(&f, {-3, 1});
  bup_bz ps;
  bup_bz_init(&ps);
  bup_bz_resize(&ps, m, 0);
  for (int k = 0; k < m; k++) {
    int dk = 50 + (k * 450) / (m > 1 ? m - 1 : 1);
    dsc_family_make(&ps.data[k], DSC_RANDOM, dk, 32);
    if (k % 3 == 0) mul_by(&ps.data[k], k % 2 ? std::vector<long>{-3, 1} : std::vector<long>{-2, 0, 1});
  }
  dup_bz one;
  vec_bz_init(&one);
  vec_bz_resize(&one, 1, 0);
  mpz_set_ui(&one.data[0], 1);
  bup_bz none;
  bup_bz_init(&none);
  rur_real sol;
  rur_real_init(&sol);
  if (rur_real_solve(&sol, &f, &one, &none, nullptr, 53, nullptr, threads) != 1) {
    state.SkipWithError("rur_real_solve failed");
    c.end(state);
    return;
  }
  int n = sol.nsols;
  std::vector<dsc_root> roots(n);
  for (int i = 0; i < n; i++) {
    dyad_init(&roots[i].lo);
    dyad_init(&roots[i].hi);
    dyad_set_mpfr(&roots[i].lo, &sol.roots.data[i].left);
    dyad_set_mpfr(&roots[i].hi, &sol.roots.data[i].right);
    roots[i].exact = dyad_cmp(&roots[i].lo, &roots[i].hi) == 0;
  }
  rur_signs_counts(nullptr, nullptr, nullptr);
  int zeros = 0;
  for (auto _ : state) {
    rur_real r;
    rur_real_init(&r);
    if (rur_signs_at(&r, roots.data(), n, &f, &ps, nullptr, 0, threads, nullptr, 0) != 1)
      state.SkipWithError("rur_signs_at failed");
    zeros = 0;
    for (int i = 0; i < r.coordinates.dim; i++) zeros += mpfr_zero_p(&r.coordinates.data[i].left) != 0;
    rur_real_clear(&r);
  }
  long passes, gcds, refs;
  rur_signs_counts(&passes, &gcds, &refs);
  double runs = (double)state.iterations();
  state.counters["roots"] = n;
  state.counters["zeros"] = zeros;
  state.counters["passes"] = passes / runs;
  state.counters["gcds"] = gcds / runs;
  state.counters["refinements"] = refs / runs;
  sarn_threads_set_nb(1);
  c.end(state);
}

void args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"fam", "d", "m", "threads"});
  for (int fam : {0, 1, 2})
    for (int d : {100, 1000})
      for (int m : {10, 100})
        for (int t : {1, 8}) {
          if (fam == 0 && d > 300) continue;  // T_d's coefficients cancel about 1.8 d bits near a root
          b->Args({fam, d, m, t});
        }
}

}  // namespace

BENCHMARK(BM_rur_signs)->Apply(args)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
