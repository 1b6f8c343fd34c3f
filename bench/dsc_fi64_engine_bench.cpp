// The double-interval isolation engine alone, as the cascade runs it first:
// one worker built from the integer polynomial (dsc_fi64_worker_init_z at
// precision 53) on the positive half-line scaled into (0, 1) by its root
// bound, for Chebyshev polynomials T_d, random 64-bit coefficients (the
// sequence of dsc_families.h) and the Mignotte-like x^d - 2(16x - 1)^2.
// Argument: the degree.  Counters: cells processed, cells isolated, exact
// roots, cells handed over, and `decided`, the share of processed cells the
// engine settled itself (dropped, isolated, split or jumped from) rather than
// handing them over or examining them again.
#include <benchmark/benchmark.h>

#include <initializer_list>

#include "computation.h"
#include "dsc_families.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_fi64_engine.h"

namespace {

// The Mignotte-like family here: x^d - 2(16x - 1)^2; random coefficients of
// 64 bits.
constexpr unsigned long param(DscFamily f) { return f == DSC_MIGNOTTE ? 16 : f == DSC_RANDOM ? 64 : 0; }

template <DscFamily F>
void BM_fi64_engine(benchmark::State &st) {
  int d = (int)st.range(0);
  Computation c;
  vec_bz p;
  dsc_family_make(&p, F, d, param(F));
  dsc_bz_scale_2exp(&p, dsc_bz_root_bound_pos(&p));
  long nodes = 0, isolated = 0, exact = 0, handed = 0, retried = 0;
  for (auto _ : st) {
    dsc_result r;
    dsc_result_init(&r);
    dsc_fi64_worker w;
    dsc_fi64_worker_init_z(&w, &p, 53, nullptr, &r);
    dsc_fi64_worker_seed_root(&w);
    dsc_fi64_worker_run(&w);
    dsc_fi64_worker_clear(&w);
    nodes = r.nodes_done;
    isolated = r.isolated.top - r.isolated.bottom;
    exact = r.exact.top - r.exact.bottom;
    handed = r.undecided.top - r.undecided.bottom;
    retried = (long)r.raises + r.trunc_to_full + r.newton_to_full;
    dsc_result_clear(&r);
  }
  st.counters["cells"] = (double)nodes;
  st.counters["isolated"] = (double)isolated;
  st.counters["exact"] = (double)exact;
  st.counters["handed_over"] = (double)handed;
  st.counters["decided"] = nodes ? (double)(nodes - handed - retried) / (double)nodes : 0;
  vec_bz_clear(&p);
  c.end(st);
}

void degrees(benchmark::internal::Benchmark *b) {
  for (int d : {100, 500, 1000, 2000}) b->Arg(d);
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_TEMPLATE(BM_fi64_engine, DSC_CHEBYSHEV)->Apply(degrees);
BENCHMARK_TEMPLATE(BM_fi64_engine, DSC_RANDOM)->Apply(degrees);
BENCHMARK_TEMPLATE(BM_fi64_engine, DSC_MIGNOTTE)->Apply(degrees);

}  // namespace

BENCHMARK_MAIN();
