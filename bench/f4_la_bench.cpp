// The column-stream builder in each processor build (the builds the
// processor lacks are skipped), on rows of 10^4 columns: long runs, short
// runs and scattered columns, with the shortest runs of the learning matrices
// (16) and of the single-row reducer rows (4).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "groebner/f4_la.h"
#include "groebner/la/la_build.h"
#include "groebner/simd_level.h"

namespace {

typedef uint32_t (*stream_fn)(uint32_t *, const uint32_t *, uint32_t, uint32_t, uint64_t *, uint64_t *);

// Stretches of consecutive columns of mean length `stretch`, separated by gaps.
std::vector<uint32_t> make_row(int stretch) {
  std::mt19937 rng(stretch);
  std::vector<uint32_t> cols;
  uint32_t c = 0;
  while (cols.size() < 10000) {
    uint32_t len = 1 + rng() % (2 * stretch);
    for (uint32_t k = 0; k < len && cols.size() < 10000; k++) cols.push_back(c++);
    c += 1 + rng() % 8;
  }
  return cols;
}

void run(benchmark::State &st, stream_fn fn, int level) {
  int detected, avx2;
  sarn_simd_detect(&detected, &avx2);
  if (detected < level) {
    st.SkipWithError("the processor lacks this build");
    return;
  }
  std::vector<uint32_t> cols = make_row((int)st.range(0));
  std::vector<uint32_t> out(2 * cols.size() + 2);
  uint64_t runs = 0, lits = 0;
  for (auto _ : st) {
    uint32_t len = fn(out.data(), cols.data(), (uint32_t)cols.size(), (uint32_t)st.range(1), &runs, &lits);
    benchmark::DoNotOptimize(len);
  }
  st.SetItemsProcessed(st.iterations() * cols.size());
  st.counters["in_runs"] = (double)runs / (double)(runs + lits);
}

void BM_stream_generic(benchmark::State &st) { run(st, la_generic::stream_build, 0); }
void BM_stream_avx2(benchmark::State &st) { run(st, stream_build_zp32_avx2, 256); }
void BM_stream_avx512(benchmark::State &st) { run(st, stream_build_zp32_avx512, 512); }
void BM_stream_dispatch(benchmark::State &st) { run(st, stream_build_zp32, 0); }

void shapes(benchmark::internal::Benchmark *b) {
  for (int stretch : {2, 8, 64})
    for (int runmin : {4, 16}) b->Args({stretch, runmin});
}

}  // namespace

BENCHMARK(BM_stream_generic)->Apply(shapes);
BENCHMARK(BM_stream_avx2)->Apply(shapes);
BENCHMARK(BM_stream_avx512)->Apply(shapes);
BENCHMARK(BM_stream_dispatch)->Apply(shapes);

BENCHMARK_MAIN();
