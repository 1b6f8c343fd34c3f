// Isolation of all real roots of an integer polynomial (dsc_bz_isolate) on
// one thread and on every hardware thread, for four families: Chebyshev
// polynomials T_d, Wilkinson's product of (x - i) for i = 1 .. d, the
// Mignotte-like x^d - 2(12x - 1)^2 (two roots very close to 1/12) and random
// 64-bit coefficients (c_i the i-th value of a linear congruential sequence,
// reproducible in other systems: bench/dsc_isolate_pari.sh gives the same
// polynomials to PARI/GP's polrootsreal).  Arguments: degree (100 to 2000;
// the Mignotte-like family to 500), threads (0: every hardware thread).
// Counters: roots found, cells processed, cells stolen per run, Newton
// jumps, and the seconds spent in counts, changes of frame, Newton attempts
// and midpoints (summed over the workers).  The Taylor shifts are calibrated
// (kron_forget) before the timing, as a computation does.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <thread>

#include "computation.h"
#include "dsc_families.h"
#include "poly/kron.h"
#include "realroots/dsc_bz_engine.h"
#include "realroots/dsc_bz_engine_impl.h"
#include "runtime/sarn_pool.h"

namespace {

// The Mignotte-like family here: x^d - 2(12x - 1)^2.
constexpr unsigned long param(DscFamily f) { return f == DSC_MIGNOTTE ? 12 : f == DSC_RANDOM ? 64 : 0; }

template <DscFamily F>
void BM_isolate(benchmark::State &st) {
  int d = (int)st.range(0), threads = (int)st.range(1);
  if (threads == 0) threads = (int)std::thread::hardware_concurrency();
  sarn_init_once();
  sarn_threads_set_nb((unsigned)threads);
  Computation c;
  vec_bz p;
  dsc_family_make(&p, F, d, param(F));
  dsc_options o;
  dsc_options_default(&o);
  o.threads = threads;
  kron_forget();
  long steals = dsc_bz_steal_total(), runs = 0, roots = 0, nodes = 0, jumps = 0;
  double t_count = 0, t_frame = 0, t_newton = 0, t_mid = 0;
  for (auto _ : st) {
    dsc_result r;
    dsc_result_init(&r);
    dsc_bz_isolate(&r, &p, &o);
    roots = (r.isolated.top - r.isolated.bottom) + (r.exact.top - r.exact.bottom);
    nodes = r.nodes_done;
    jumps = r.newton_jumps;
    t_count = r.t_count;
    t_frame = r.t_frame;
    t_newton = r.t_newton;
    t_mid = r.t_mid;
    dsc_result_clear(&r);
    runs++;
  }
  st.counters["roots"] = (double)roots;
  st.counters["cells"] = (double)nodes;
  st.counters["jumps"] = (double)jumps;
  st.counters["steals"] = runs ? (double)(dsc_bz_steal_total() - steals) / (double)runs : 0;
  st.counters["threads"] = threads;
  // Seconds of the last run in counts, changes of frame, Newton attempts and
  // midpoint signs, summed over the workers.
  st.counters["t_count"] = t_count;
  st.counters["t_frame"] = t_frame;
  st.counters["t_newton"] = t_newton;
  st.counters["t_mid"] = t_mid;
  vec_bz_clear(&p);
  c.end(st);
}

void degrees(benchmark::internal::Benchmark *b, std::initializer_list<int> ds) {
  for (int d : ds)
    for (int t : {1, 0}) b->Args({d, t});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
void large(benchmark::internal::Benchmark *b) { degrees(b, {100, 500, 1000, 2000}); }
// The two close roots of the Mignotte-like family lie some 900 bits apart at
// degree 500 already: the frames near them carry coefficients of d times
// that many bits.
void mignotte_degrees(benchmark::internal::Benchmark *b) { degrees(b, {100, 200, 500}); }

BENCHMARK_TEMPLATE(BM_isolate, DSC_CHEBYSHEV)->Apply(large);
BENCHMARK_TEMPLATE(BM_isolate, DSC_WILKINSON)->Apply(large);
BENCHMARK_TEMPLATE(BM_isolate, DSC_MIGNOTTE)->Apply(mignotte_degrees);
BENCHMARK_TEMPLATE(BM_isolate, DSC_RANDOM)->Apply(large);

}  // namespace

BENCHMARK_MAIN();
