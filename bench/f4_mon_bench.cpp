// Monomial tables: product insertion (one call per list, hashes added, rows
// summed into the next free row) against inserting the same products one by
// one with their rows hashed, for row lengths 8 to 40; and the sort into
// decreasing monomials (byte radix sort from 64 items) against the merge
// sort with the full comparison, from 32 to 10^6 items.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "groebner/f4_mon.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"

namespace {

void heaps() {
  if (!sarn_default_heap()->first) set_vemo_gc();
}

std::vector<f4_mon> random_row(std::mt19937 &rng, int n, int L, int max_e) {
  std::vector<f4_mon> r(L, 0);
  for (int v = 1; v <= n; v++) {
    r[v] = (f4_mon)(rng() % (max_e + 1));
    r[0] += r[v];
  }
  return r;
}

// A source table of 4000 monomials, 1000 of them listed, and 8 multipliers;
// about half of the products of a round are already in the destination.
struct Products {
  mht *src = nullptr, *dst = nullptr;
  std::vector<uint32_t> list, out;
  std::vector<std::vector<f4_mon>> mults;
  std::vector<uint32_t> mult_hashes;
  explicit Products(int n) {
    heaps();
    std::mt19937 rng(n);
    src = mht_new(n, 4096, nullptr, 0);
    while (src->count < 4000) mht_insert(src, random_row(rng, n, src->row_len, 4).data());
    for (int i = 0; i < 1000; i++) list.push_back(1 + rng() % (src->count - 1));
    for (int k = 0; k < 8; k++) {
      mults.push_back(random_row(rng, n, src->row_len, k % 2 ? 1 : 2));
      mult_hashes.push_back(src->hashes[mht_insert(src, mults.back().data())]);
    }
    dst = mht_new(n, 65536, src->mults, 0);
    out.resize(list.size());
  }
  ~Products() {
    mht_free(dst);
    mht_free(src);
  }
};

void BM_product_row(benchmark::State &st) {
  Products p((int)st.range(0));
  for (auto _ : st) {
    mht_clear(p.dst);
    for (size_t k = 0; k < p.mults.size(); k++)
      mht_insert_product_row(p.dst, p.src, p.mults[k].data(), p.mult_hashes[k], p.list.data(),
                             (uint32_t)p.list.size(), p.out.data());
    benchmark::DoNotOptimize(p.out.data());
  }
  st.SetItemsProcessed(st.iterations() * p.list.size() * p.mults.size());
  st.counters["row_len"] = p.src->row_len;
}

void BM_product_one_by_one(benchmark::State &st) {
  Products p((int)st.range(0));
  const int L = p.src->row_len;
  std::vector<f4_mon> row(L);
  for (auto _ : st) {
    mht_clear(p.dst);
    for (size_t k = 0; k < p.mults.size(); k++)
      for (size_t i = 0; i < p.list.size(); i++) {
        const f4_mon *s = p.src->rows + (uint64_t)p.list[i] * L;
        for (int j = 0; j < L; j++) row[j] = (f4_mon)(s[j] + p.mults[k][j]);
        p.out[i] = mht_insert(p.dst, row.data());
      }
    benchmark::DoNotOptimize(p.out.data());
  }
  st.SetItemsProcessed(st.iterations() * p.list.size() * p.mults.size());
  st.counters["row_len"] = L;
}

// Lists of distinct monomials of 10 variables (exponents up to 6), or a
// two-block order on 3 of them.
struct SortInput {
  mht *t = nullptr;
  std::vector<uint32_t> list;
  SortInput(size_t n, int block) {
    heaps();
    std::mt19937 rng(77);
    t = mht_new(10, (uint32_t)(n + 64), nullptr, 0);
    t->block = block;
    while (t->count - 1 < n) mht_insert(t, random_row(rng, 10, t->row_len, 6).data());
    list.resize(n);
    std::iota(list.begin(), list.end(), 1u);
    std::shuffle(list.begin(), list.end(), rng);
  }
  ~SortInput() { mht_free(t); }
};

void BM_sort_desc(benchmark::State &st) {
  SortInput in((size_t)st.range(0), (int)st.range(1));
  std::vector<uint32_t> a;
  for (auto _ : st) {
    a = in.list;
    f4_mon_sort_desc(a.data(), a.size(), in.t);
    benchmark::DoNotOptimize(a.data());
  }
  st.SetItemsProcessed(st.iterations() * in.list.size());
}

void BM_msort_full(benchmark::State &st) {
  SortInput in((size_t)st.range(0), (int)st.range(1));
  std::vector<uint32_t> a;
  for (auto _ : st) {
    a = in.list;
    sarn_msort_u32(a.data(), a.size(), mon_desc_full, in.t);
    benchmark::DoNotOptimize(a.data());
  }
  st.SetItemsProcessed(st.iterations() * in.list.size());
}

void sizes(benchmark::internal::Benchmark *b) {
  for (int block : {0, 3})
    for (long n : {32L, 63L, 64L, 128L, 256L, 1024L, 16384L, 262144L, 1000000L}) b->Args({n, block});
}

}  // namespace

BENCHMARK(BM_product_row)->Arg(7)->Arg(15)->Arg(23)->Arg(31)->Arg(39);
BENCHMARK(BM_product_one_by_one)->Arg(7)->Arg(15)->Arg(23)->Arg(31)->Arg(39);
BENCHMARK(BM_sort_desc)->Apply(sizes);
BENCHMARK(BM_msort_full)->Apply(sizes);

BENCHMARK_MAIN();
