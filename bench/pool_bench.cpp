// The cost of the pool: an empty run (fork and join of every participant)
// and sarn_threads_for over a million tiny items against a plain loop.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"

namespace {

void empty_job(int, void *) {}

// Argument: participants, the caller included.  The workers exist after the
// first iteration; each run publishes a job, wakes them (they are spinning
// between back-to-back runs) and waits for all of them.
void BM_pool_empty_run(benchmark::State &st) {
  sarn_init_once();
  int n = (int)st.range(0);
  sarn_threads_run(n, empty_job, nullptr);
  for (auto _ : st) sarn_threads_run(n, empty_job, nullptr);
  sarn_threads_release_heaps();
}

// The same with the worker heaps released after each run, as a driver does.
void BM_pool_empty_run_release(benchmark::State &st) {
  sarn_init_once();
  int n = (int)st.range(0);
  for (auto _ : st) {
    sarn_threads_run(n, empty_job, nullptr);
    sarn_threads_release_heaps();
  }
}

// The same from inside a computation (the runs of a driver): the owner is
// already a user of GMP's routing, so a run does not count itself as one.
void BM_pool_empty_run_computing(benchmark::State &st) {
  sarn_init_once();
  int n = (int)st.range(0);
  memory_push();
  sarn_threads_run(n, empty_job, nullptr);
  for (auto _ : st) sarn_threads_run(n, empty_job, nullptr);
  memory_pop();
}

constexpr int ITEMS = 1000000;

struct arrays {
  std::vector<int> in, out;
  arrays() : in(ITEMS), out(ITEMS) {
    for (int i = 0; i < ITEMS; i++) in[i] = i;
  }
};

arrays &data() {
  static arrays a;
  return a;
}

// One tiny item: a multiply-add.
void tiny(int i, int, void *d) {
  arrays *a = (arrays *)d;
  a->out[i] = a->in[i] * 3 + 1;
}

// Argument: participants (1 is the serial path of sarn_threads_for).
void BM_threads_for_1M(benchmark::State &st) {
  sarn_init_once();
  arrays &a = data();
  int n = (int)st.range(0);
  for (auto _ : st) {
    sarn_threads_for(ITEMS, n, tiny, &a);
    benchmark::DoNotOptimize(a.out.data());
  }
  sarn_threads_release_heaps();
  st.SetItemsProcessed(st.iterations() * ITEMS);
}

// The plain loop the parallel one replaces.
void BM_plain_loop_1M(benchmark::State &st) {
  arrays &a = data();
  for (auto _ : st) {
    int *in = a.in.data(), *out = a.out.data();
    for (int i = 0; i < ITEMS; i++) out[i] = in[i] * 3 + 1;
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * ITEMS);
}

// The plain loop calling the same body through a pointer, as the pool does.
void BM_plain_loop_call_1M(benchmark::State &st) {
  arrays &a = data();
  sarn_for_fn volatile body = tiny;
  for (auto _ : st) {
    sarn_for_fn f = body;
    for (int i = 0; i < ITEMS; i++) f(i, 0, &a);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * ITEMS);
}

}  // namespace

BENCHMARK(BM_pool_empty_run)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_pool_empty_run_release)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_pool_empty_run_computing)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_threads_for_1M)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_loop_1M)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_plain_loop_call_1M)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
