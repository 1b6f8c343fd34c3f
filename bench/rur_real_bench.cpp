// The real solutions of synthetic components at 53 and 128 bits, on 1 and 8
// threads, with the calling thread's three timers (squarefree part,
// isolation, coordinates, in milliseconds per run) as counters.  A component
// of degree d: the eliminant f of the isolation benchmarks' families
// (bench/dsc_families.h: random coefficients of 64 bits, few real roots, at
// degrees 256, 1024 and 2048; Chebyshev T_256, 256 real roots), the
// denominator f', and three coordinates:
// the root t itself and N_1(t) / f'(t), N_2(t) / f'(t) with N_1, N_2 the
// random polynomials of degree d - 1 and 32 and 128 bits of the same family.
// The peer, PARI/GP's polrootsreal of f at the same precision, then the
// values N_j(r) / f'(r) by subst at its roots (uncertified), is
// bench/polrootsreal.gp.
#include <benchmark/benchmark.h>

#include "computation.h"
#include "dsc_families.h"
#include "runtime/sarn_pool.h"
#include "rur/rur_real.h"

namespace {

void BM_rur_real(benchmark::State &state) {
  int fam = (int)state.range(0), d = (int)state.range(1), bits = (int)state.range(2), threads = (int)state.range(3);
  Computation c;
  sarn_threads_set_nb((unsigned)threads);
  dup_bz f, df, n1, n2;
  dsc_family_make(&f, fam ? DSC_CHEBYSHEV : DSC_RANDOM, d, 64);
  vec_bz_init(&df);
  dup_bz_derivative(&df, &f);
  dsc_family_make(&n1, DSC_RANDOM, d - 1, 32);
  dsc_family_make(&n2, DSC_RANDOM, d - 1, 128);
  bup_bz nums;
  bup_bz_init(&nums);
  bup_bz_resize(&nums, 3, 0);
  vec_bz_set(&nums.data[1], &n1);
  vec_bz_set(&nums.data[2], &n2);
  dsc_options o;
  dsc_options_default(&o);
  o.squarefree = 1;  // as the host's real solve passes a representation
  double sq = 0, is = 0, co = 0;
  int nsols = -1;
  rur_real_times_reset();
  for (auto _ : state) {
    rur_real r;
    rur_real_init(&r);
    int res = rur_real_solve(&r, &f, &df, &nums, nullptr, bits, &o, threads);
    if (res != 1) state.SkipWithError("rur_real_solve failed");
    nsols = r.nsols;
    rur_real_clear(&r);
  }
  rur_real_times(&sq, &is, &co);
  double runs = (double)state.iterations();
  state.counters["roots"] = nsols;
  state.counters["sqfree_ms"] = 1000 * sq / runs;
  state.counters["isol_ms"] = 1000 * is / runs;
  state.counters["coord_ms"] = 1000 * co / runs;
  sarn_threads_set_nb(1);
  c.end(state);
}

void args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"cheb", "d", "bits", "threads"});
  for (int d : {256, 1024, 2048})
    for (int bits : {53, 128})
      for (int t : {1, 8}) b->Args({0, d, bits, t});
  // T_d's coefficients have about 1.8 d bits, so every value near a root
  // cancels that many: degree 256 only.
  for (int bits : {53, 128})
    for (int t : {1, 8}) b->Args({1, 256, bits, t});
}

}  // namespace

BENCHMARK(BM_rur_real)->Apply(args)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
