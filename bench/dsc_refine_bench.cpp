// Refinement of all real roots of the Chebyshev polynomial T_n
// (dsc_families.h; n = 500 and 2000) by dsc_refine_roots, from isolating
// intervals of width 3 * 2^-40 around the double approximations of
// cos((2k - 1) pi / 2n), to 128 and 10000 bits, on 1 thread and on the
// machine's threads.  The counter `ok` is dsc_refine_roots' result.  A peer
// for the whole task (isolation included): PARI/GP's
// polrootsreal(polchebyshev(n)) at realbitprecision 128 and 10000
// (bench/polrootsreal.gp).  Arguments: n, bits, threads (0: all).
#include <benchmark/benchmark.h>
#include <math.h>

#include <vector>

#include "computation.h"
#include "dsc_families.h"
#include "realroots/dsc_refine.h"
#include "runtime/sarn_pool.h"

namespace {

void intervals(std::vector<dsc_root> *roots, int n) {
  roots->resize(n);
  mpz_t z;
  mpz_init(z);
  for (int k = 1; k <= n; k++) {
    double c = cos((2.0 * k - 1.0) * M_PI / (2.0 * n));
    mpz_set_d(z, floor(ldexp(c, 40)) - 1.0);
    dsc_root *r = &(*roots)[k - 1];
    dyad_init(&r->lo);
    dyad_init(&r->hi);
    dyad_set_z_2exp(&r->lo, z, -40);
    mpz_add_ui(z, z, 3);
    dyad_set_z_2exp(&r->hi, z, -40);
    r->exact = 0;
  }
  mpz_clear(z);
}

void BM_dsc_refine_roots_chebyshev(benchmark::State &st) {
  Computation c;
  int n = (int)st.range(0), bits = (int)st.range(1), threads = (int)st.range(2);
  if (threads == 0) threads = SARN_NB_THREADS;
  dup_bz t;
  dsc_family_make(&t, DSC_CHEBYSHEV, n);
  int ok = 1;
  for (auto _ : st) {
    st.PauseTiming();
    mark_heap(c.h);
    std::vector<dsc_root> roots;
    intervals(&roots, n);
    st.ResumeTiming();
    ok &= dsc_refine_roots(roots.data(), n, &t, bits, threads, nullptr);
    st.PauseTiming();
    restore_heap(c.h);
    unmark_heap(c.h);
    st.ResumeTiming();
  }
  st.counters["ok"] = ok;
  st.counters["threads"] = threads;
  st.SetItemsProcessed(st.iterations() * (int64_t)n);
  vec_bz_clear(&t);
  c.end(st);
}

}  // namespace

BENCHMARK(BM_dsc_refine_roots_chebyshev)
    ->Args({500, 128, 1})
    ->Args({500, 128, 0})
    ->Args({500, 10000, 1})
    ->Args({500, 10000, 0})
    ->Args({2000, 128, 1})
    ->Args({2000, 128, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
