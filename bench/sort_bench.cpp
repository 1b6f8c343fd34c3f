// Sorting 32-bit indices by a key array (how monomials are ordered):
// sarn_msort_u32 against std::stable_sort on the same input, with few and
// with many distinct keys; std::stable_sort both with an inlined comparator
// and with the comparator behind a function pointer, as the C entry point's
// is; and the same merge sort instantiated with an inlinable comparator, as
// the library's own callers use it.  Then the library's own use: exponent rows in degree reverse
// lexicographic order (mons_sort_drl).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "runtime/sarn_sort.h"
#include "runtime/sarn_sort_impl.h"
#include "runtime/sarn_state_impl.h"
#include "types/polys.h"
#include "types/vec.h"

namespace {

struct Input {
  std::vector<uint64_t> keys;
  std::vector<uint32_t> order;
};

Input make(size_t n, uint64_t distinct) {
  std::mt19937_64 rng(11);
  Input in;
  in.keys.resize(n);
  for (auto &k : in.keys) k = rng() % distinct;
  in.order.resize(n);
  std::iota(in.order.begin(), in.order.end(), 0u);
  std::shuffle(in.order.begin(), in.order.end(), rng);
  return in;
}

int by_key(void *ctx, uint32_t a, uint32_t b) {
  const uint64_t *k = (const uint64_t *)ctx;
  return k[a] < k[b] ? -1 : (k[a] > k[b]);
}

void BM_msort_u32(benchmark::State &st) {
  if (!sarn_ts.vemo_default_heap->first) set_vemo_gc();
  Input in = make(st.range(0), (uint64_t)st.range(1));
  std::vector<uint32_t> a;
  for (auto _ : st) {
    a = in.order;
    sarn_msort_u32(a.data(), a.size(), by_key, in.keys.data());
    benchmark::DoNotOptimize(a.data());
  }
  st.SetItemsProcessed(st.iterations() * in.order.size());
}

void BM_msort_u32_inline(benchmark::State &st) {
  if (!sarn_ts.vemo_default_heap->first) set_vemo_gc();
  Input in = make(st.range(0), (uint64_t)st.range(1));
  std::vector<uint32_t> a;
  const uint64_t *k = in.keys.data();
  for (auto _ : st) {
    a = in.order;
    sarn::msort_u32(a.data(), a.size(), [k](uint32_t x, uint32_t y) { return k[x] < k[y] ? -1 : (k[x] > k[y]); });
    benchmark::DoNotOptimize(a.data());
  }
  st.SetItemsProcessed(st.iterations() * in.order.size());
}

void BM_std_stable_sort(benchmark::State &st) {
  Input in = make(st.range(0), (uint64_t)st.range(1));
  std::vector<uint32_t> a;
  const uint64_t *k = in.keys.data();
  for (auto _ : st) {
    a = in.order;
    std::stable_sort(a.begin(), a.end(), [k](uint32_t x, uint32_t y) { return k[x] < k[y]; });
    benchmark::DoNotOptimize(a.data());
  }
  st.SetItemsProcessed(st.iterations() * in.order.size());
}

// The same comparator through a function pointer, as sarn_msort_u32 calls it.
void BM_std_stable_sort_fnptr(benchmark::State &st) {
  Input in = make(st.range(0), (uint64_t)st.range(1));
  std::vector<uint32_t> a;
  sarn_msort_cmp volatile cmp = by_key;
  sarn_msort_cmp c = cmp;
  void *k = in.keys.data();
  for (auto _ : st) {
    a = in.order;
    std::stable_sort(a.begin(), a.end(), [c, k](uint32_t x, uint32_t y) { return c(k, x, y) < 0; });
    benchmark::DoNotOptimize(a.data());
  }
  st.SetItemsProcessed(st.iterations() * in.order.size());
}

// Arguments: rows, variables.  Random rows of small exponents (many equal
// degrees), their indices shuffled.
void BM_mons_sort_drl(benchmark::State &st) {
  if (!sarn_ts.vemo_default_heap->first) set_vemo_gc();
  const int rows = (int)st.range(0), n = (int)st.range(1);
  std::mt19937 rng(3);
  vec_intgr r;
  vec_intgr_init(&r);
  vec_intgr_resize(&r, rows * n, 0);
  for (int i = 0; i < rows * n; i++) r.data[i] = (int)(rng() % 6);
  std::vector<uint32_t> order(rows), a;
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), rng);
  for (auto _ : st) {
    a = order;
    mons_sort_drl(&r, n, a.data(), a.size());
    benchmark::DoNotOptimize(a.data());
  }
  vec_intgr_clear(&r);
  st.SetItemsProcessed(st.iterations() * rows);
}

}  // namespace

BENCHMARK(BM_mons_sort_drl)->ArgsProduct({{1000, 100000}, {4, 12}});
BENCHMARK(BM_std_stable_sort_fnptr)->ArgsProduct({{100, 10000, 1000000}, {16, 1 << 30}});
BENCHMARK(BM_msort_u32)->ArgsProduct({{100, 10000, 1000000}, {16, 1 << 30}});
BENCHMARK(BM_msort_u32_inline)->ArgsProduct({{100, 10000, 1000000}, {16, 1 << 30}});
BENCHMARK(BM_std_stable_sort)->ArgsProduct({{100, 10000, 1000000}, {16, 1 << 30}});
BENCHMARK_MAIN();
