// The interval-coefficient isolation engine read from the integers
// (dsc_bfi_isolate_01_par_from_z) beside the exact engine (dsc_bz_isolate_01)
// on the roots in (0, 1) of two families: the Mignotte-like x^d - 2(2^32 x -
// 1)^2 (two roots very close to 2^-32) and random coefficients of 1000 bits
// (the sequence of dsc_families.h).  Arguments: degree, engine (0 exact, 1
// interval), and for the interval engine the maximal precision M: 0
// for 2 tau + 2 d, 1 for the bitstream precision the hybrid cascade gives
// it, max(4096, d (tau + 2 + b) + 64) with b the bit length of d (tau: the
// largest coefficient size), and 1 to start the cells at truncation order 4
// (trunc_mode 1, as the cascade prepares the cells it hands over; the
// default mode seeds order 0 and makes no truncated frame).  Counters: roots
// isolated or exact, cells handed over undecided, cells processed, precision
// raises, truncated frames built and truncated counts, and the largest cell
// precision reached.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <algorithm>

#include "computation.h"
#include "dsc_families.h"
#include "poly/dup_bz.h"
#include "realroots/dsc_bfi_engine.h"
#include "realroots/dsc_bz_engine.h"

namespace {

// The Mignotte-like family here: x^d - 2(2^32 x - 1)^2; random coefficients
// of 1000 bits.
constexpr unsigned long param(DscFamily f) { return f == DSC_MIGNOTTE ? 1ul << 32 : f == DSC_RANDOM ? 1000 : 0; }

template <DscFamily F>
void BM_engine(benchmark::State &st) {
  int d = (int)st.range(0), interval = (int)st.range(1), cascade = (int)st.range(2), trunc = (int)st.range(3);
  Computation c;
  vec_bz p;
  dsc_family_make(&p, F, d, param(F));
  long tau = dup_bz_max_bits(&p), M = 2 * tau + 2 * d;
  if (cascade) {
    long b = 0;
    while ((d >> b) != 0) b++;
    M = std::max(4096L, d * (tau + 2 + b) + 64);
  }
  dsc_options o;
  dsc_options_default(&o);
  if (trunc) o.trunc_mode = 1;
  long roots = 0, undecided = 0, cells = 0, raises = 0, built = 0, tcounts = 0, prec = 0;
  for (auto _ : st) {
    dsc_result r;
    dsc_result_init(&r);
    if (interval)
      dsc_bfi_isolate_01_par_from_z(&r, &p, (int)M, &o, 1, nullptr);
    else
      dsc_bz_isolate_01(&r, &p, &o);
    roots = (r.isolated.top - r.isolated.bottom) + (r.exact.top - r.exact.bottom);
    undecided = r.undecided.top - r.undecided.bottom;
    cells = r.nodes_done;
    raises = r.raises;
    built = r.trunc_built;
    tcounts = r.trunc_counts;
    prec = r.max_prec;
    dsc_result_clear(&r);
  }
  st.counters["roots"] = (double)roots;
  st.counters["undecided"] = (double)undecided;
  st.counters["cells"] = (double)cells;
  st.counters["raises"] = (double)raises;
  st.counters["trunc_built"] = (double)built;
  st.counters["trunc_counts"] = (double)tcounts;
  st.counters["max_prec"] = (double)prec;
  vec_bz_clear(&p);
  c.end(st);
}

void sizes(benchmark::internal::Benchmark *b) {
  for (int d : {100, 300, 1000}) {
    b->Args({d, 0, 0, 0});
    b->Args({d, 1, 0, 0});
    b->Args({d, 1, 1, 0});
    b->Args({d, 1, 1, 1});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_engine, DSC_MIGNOTTE)->Apply(sizes);
BENCHMARK_TEMPLATE(BM_engine, DSC_RANDOM)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
