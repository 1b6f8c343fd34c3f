// Elimination over the rationals (dv_qq_eliminate) on katsura-6 and -7 with
// all but the last two variables eliminated, and cyclic-6 with its first four
// eliminated, with the kept parts inter-reduced (reduce 1) or cut to minimal
// subsets (reduce 0), on 1 and 8 threads.  One iteration is one whole run.
// bench/singular_eliminate.sh times the peers on the same cases: Singular's
// eliminate over Q and its modStd under the block order (dp(k),dp(n-k)).
//
// Counters, from dv_qq_last_times (seconds unless said): learn (the learnt
// trace under the block order), kept (the kept parts, second traces
// included), apply (the batches of replays on the pool), trace2 (second-trace
// replays summed over the threads), lift (remaindering and reconstruction),
// primes (replayed), nprimes (the result's count: combined + 1), lifted_polys,
// lifted_terms, max_bits and total_bits (the result's coefficients).
#include <benchmark/benchmark.h>

#include <setjmp.h>

#include <string>

#include "computation.h"
#include "runtime/sarn_error.h"
#include "rur/dv_qq.h"
#include "types/polys_text.h"

namespace {

// dv_qq_eliminate under a frame of its own; 0 or the caught code.
int eliminate(dv_qq *out, dv_work **w, const polys_bz *sys, int k, int threads) {
  static sarn_error_frame f;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    dv_qq_eliminate(out, w, sys, k, threads);
    sarn_error_clear(&f);
    return 0;
  }
  return f.code;
}

void run(benchmark::State &state, const char *file, int k) {
  const int reduce = (int)state.range(0), threads = (int)state.range(1);
  Computation c;
  polys_bz sys;
  polys_names names;
  int ch = -1;
  char msg[256];
  if (!polys_bz_read_kf(&sys, &names, &ch, (std::string(SARN_DATA_DIR) + "/" + file).c_str(), msg, sizeof msg)) {
    state.SkipWithError(msg);
    return c.end(state);
  }
  dv_qq_set_reduce(reduce);
  double learn = 0, kept = 0, apply = 0, trace2 = 0, lift = 0;
  dv_times last = {};
  int nprimes = 0;
  for (auto _ : state) {
    mark_heap(c.h);
    dv_qq out;
    dv_work *w = nullptr;
    const int code = eliminate(&out, &w, &sys, k, threads);
    if (code) state.SkipWithError(sarn_last_error_msg());
    nprimes = out.nprimes;
    dv_work_clear(&w);
    if (!code) dv_qq_clear(&out);
    restore_heap(c.h);
    unmark_heap(c.h);
    dv_qq_last_times(&last);
    learn += last.learn;
    kept += last.kept;
    apply += last.apply;
    trace2 += last.trace2;
    lift += last.lift;
  }
  const double n = (double)state.iterations();
  state.counters["learn"] = learn / n;
  state.counters["kept"] = kept / n;
  state.counters["apply"] = apply / n;
  state.counters["trace2"] = trace2 / n;
  state.counters["lift"] = lift / n;
  state.counters["primes"] = last.primes;
  state.counters["nprimes"] = nprimes;
  state.counters["lifted_polys"] = last.lifted_polys;
  state.counters["lifted_terms"] = last.lifted_terms;
  state.counters["max_bits"] = last.max_bits;
  state.counters["total_bits"] = last.total_bits;
  dv_qq_set_reduce(1);
  c.end(state);
}

void args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"reduce", "threads"});
  for (int reduce : {1, 0})
    for (int threads : {1, 8}) b->Args({reduce, threads});
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

}  // namespace

BENCHMARK_CAPTURE(run, katsura6_elim5, "katsura6.kf", 5)->Apply(args);
BENCHMARK_CAPTURE(run, katsura7_elim6, "katsura7.kf", 6)->Apply(args);
BENCHMARK_CAPTURE(run, cyclic6_elim4, "cyclic6.kf", 4)->Apply(args);

BENCHMARK_MAIN();
