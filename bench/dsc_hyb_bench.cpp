// The hybrid isolation cascade (dsc_hyb_isolate, default options) on one
// thread and on every hardware thread, for the families of dsc_families.h:
// the Mignotte-like x^d - 2(a x - 1)^2 with a = 16 and a = 2^32 (the latter
// to degree 500), Chebyshev polynomials T_d, Wilkinson's product of (x - i)
// and random dense polynomials with 64- and 1000-bit coefficients, at
// degrees 100 to 2000; and, on Chebyshev and Wilkinson, the cascade followed
// by the refinement of every root to 10000 bits (dsc_refine_roots).
// Arguments: degree, threads (0: every hardware thread).  Each case runs
// once (--benchmark_repetitions=3 for a median of three).  Counters: roots,
// cells processed over all passes, cells given to the exact fallback,
// precision raises, the seconds the engines spent in changes of frame,
// counts, midpoint work and Newton-Descartes jumps (t_frame, t_count, t_mid,
// t_newton, summed over the workers), and `ok` (the cascade's result, times
// the refinement's); on the refinement runs also the refinement's statistics
// summed over the roots (iterations, fast steps, bisections, interval and
// exact signs).  With DSC_HYB_BENCH_VERBOSE=2 in the environment
// (sarn_alg_verbose 2) the cascade prints its report lines, the node counts
// after each pass.
//
// Peer: PARI/GP's polrootsreal on the same polynomials, isolation and
// approximation together (bench/dsc_isolate_pari.sh):
//   FAMILIES="mignotte:16 mignotte:4294967296 chebyshev wilkinson random:64
//   random:1000 legendre laguerre close" RUNS=3 bench/dsc_isolate_pari.sh
//   100 200 500 1000 2000
// and at 128, 1000 and 10000 bits: BITS=128 FAMILIES=... RUNS=3 ... (the
// peer of hyb_refine128, and so on).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <initializer_list>
#include <thread>

#include "computation.h"
#include "dsc_families.h"
#include "realroots/dsc_hyb.h"
#include "realroots/dsc_refine.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"

namespace {

int threads_of(benchmark::State &st) {
  int threads = (int)st.range(1);
  if (threads == 0) threads = (int)std::thread::hardware_concurrency();
  sarn_init_once();
  sarn_threads_set_nb((unsigned)threads);
  if (const char *v = getenv("DSC_HYB_BENCH_VERBOSE")) sarn_alg_verbose = atoi(v);
  return threads;
}

template <DscFamily F, unsigned long PARAM>
void BM_hyb(benchmark::State &st) {
  const int d = (int)st.range(0), threads = threads_of(st);
  Computation c;
  vec_bz p;
  dsc_family_make(&p, F, d, PARAM);
  dsc_options o;
  dsc_options_default(&o);
  o.threads = threads;
  long roots = 0, nodes = 0, fallback = 0, raises = 0;
  double t_frame = 0, t_count = 0, t_mid = 0, t_newton = 0;
  int ok = 1;
  for (auto _ : st) {
    dsc_result r;
    dsc_result_init(&r);
    ok &= dsc_hyb_isolate(&r, &p, nullptr, &o, 0);
    if (sarn_alg_verbose > 1) sarn_printf("\n");
    roots = (r.isolated.top - r.isolated.bottom) + (r.exact.top - r.exact.bottom);
    nodes = r.nodes_done;
    fallback = r.fallback_cells;
    raises = r.raises;
    t_frame = r.t_frame;
    t_count = r.t_count;
    t_mid = r.t_mid;
    t_newton = r.t_newton;
    dsc_result_clear(&r);
  }
  st.counters["roots"] = (double)roots;
  st.counters["cells"] = (double)nodes;
  st.counters["fallback"] = (double)fallback;
  st.counters["raises"] = (double)raises;
  // Seconds in the engines' changes of frame, counts, midpoint work and
  // Newton-Descartes jumps, summed over the passes and workers.
  st.counters["t_frame"] = t_frame;
  st.counters["t_count"] = t_count;
  st.counters["t_mid"] = t_mid;
  st.counters["t_newton"] = t_newton;
  st.counters["ok"] = ok;
  st.counters["threads"] = threads;
  vec_bz_clear(&p);
  c.end(st);
}

// The cascade, then every root refined to a width of 2^-BITS.
template <DscFamily F, unsigned long PARAM, int BITS>
void BM_hyb_refine(benchmark::State &st) {
  const int d = (int)st.range(0), threads = threads_of(st);
  Computation c;
  vec_bz p;
  dsc_family_make(&p, F, d, PARAM);
  dsc_options o;
  dsc_options_default(&o);
  o.threads = threads;
  long roots = 0;
  int ok = 1;
  dsc_refine_stats rs = {};
  for (auto _ : st) {
    mark_heap(c.h);
    dsc_result r;
    dsc_result_init(&r);
    ok &= dsc_hyb_isolate(&r, &p, nullptr, &o, 0);
    if (sarn_alg_verbose > 1) sarn_printf("\n");
    const int n = (r.isolated.top - r.isolated.bottom) + (r.exact.top - r.exact.bottom);
    dsc_root *out = (dsc_root *)vemo_alloc((uint32_t)((n + 1) * sizeof(dsc_root)), c.h);
    dsc_result_roots(out, &r);
    ok &= dsc_refine_roots(out, n, &p, BITS, threads, &rs);
    roots = n;
    restore_heap(c.h);
    unmark_heap(c.h);
  }
  st.counters["roots"] = (double)roots;
  st.counters["ok"] = ok;
  st.counters["threads"] = threads;
  st.counters["iter"] = rs.iterations;
  st.counters["fast"] = rs.fast_steps;
  st.counters["bisect"] = rs.bisections;
  st.counters["isigns"] = rs.interval_signs;
  st.counters["xsigns"] = rs.exact_signs;
  vec_bz_clear(&p);
  c.end(st);
}

void degrees(benchmark::internal::Benchmark *b, std::initializer_list<int> ds) {
  for (int d : ds)
    for (int t : {1, 0}) b->Args({d, t});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}
void all_degrees(benchmark::internal::Benchmark *b) { degrees(b, {100, 200, 500, 1000, 2000}); }
void to_500(benchmark::internal::Benchmark *b) { degrees(b, {100, 200, 500}); }

// Named as bench/dsc_isolate_pari.sh names the same polynomials: the
// isolation alone, then with the refinement to 128, 1000 and 10000 bits.
#define HYB_FAMILY(F, PARAM, NAME, DEGREES)                                                 \
  BENCHMARK(BM_hyb<F, PARAM>)->Name("hyb/" NAME)->Apply(DEGREES);                           \
  BENCHMARK(BM_hyb_refine<F, PARAM, 128>)->Name("hyb_refine128/" NAME)->Apply(DEGREES);     \
  BENCHMARK(BM_hyb_refine<F, PARAM, 1000>)->Name("hyb_refine1000/" NAME)->Apply(DEGREES);   \
  BENCHMARK(BM_hyb_refine<F, PARAM, 10000>)->Name("hyb_refine10000/" NAME)->Apply(DEGREES);

HYB_FAMILY(DSC_MIGNOTTE, 16, "MIGNOTTE_16", all_degrees)
HYB_FAMILY(DSC_MIGNOTTE, 1ul << 32, "MIGNOTTE_4294967296", to_500)
HYB_FAMILY(DSC_CHEBYSHEV, 0, "CHEBYSHEV", all_degrees)
HYB_FAMILY(DSC_WILKINSON, 0, "WILKINSON", all_degrees)
HYB_FAMILY(DSC_RANDOM, 64, "RANDOM_64", all_degrees)
HYB_FAMILY(DSC_RANDOM, 1000, "RANDOM_1000", all_degrees)
HYB_FAMILY(DSC_LEGENDRE, 0, "LEGENDRE", all_degrees)
HYB_FAMILY(DSC_LAGUERRE, 0, "LAGUERRE", all_degrees)
HYB_FAMILY(DSC_CLOSE, 0, "CLOSE", all_degrees)

}  // namespace

BENCHMARK_MAIN();
