// Allocate-and-discard patterns of small blocks (16 to 256 bytes, the sizes
// GMP asks for): the paged heap under a mark with restore_heap, against
// malloc/free of the same pattern.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <random>
#include <vector>

#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"

namespace {

std::vector<uint32_t> sizes(size_t n) {
  std::mt19937 rng(7);
  std::vector<uint32_t> s(n);
  for (auto &x : s) x = 16 + 8 * (rng() % 31);  // 16 .. 256
  return s;
}

// A burst of n allocations, each written to, then everything discarded.
// Argument 1 is the page cache in MiB (VEMOGC_KEEP_MB): with 0, the pages a
// burst grows are returned to the system at every restore.
void BM_heap_burst(benchmark::State &st) {
  static vemo_heap heap;
  if (!heap.first) init_vemo_heap(&heap);
  heap.keep_bytes = (uint64_t)st.range(1) << 20;
  std::vector<uint32_t> s = sizes(st.range(0));
  for (auto _ : st) {
    mark_heap(&heap);
    for (uint32_t n : s) {
      void *p = vemo_alloc(n, &heap);
      *(volatile char *)p = 1;
    }
    restore_heap(&heap);
    unmark_heap(&heap);
  }
  st.SetItemsProcessed(st.iterations() * s.size());
}

void BM_malloc_burst(benchmark::State &st) {
  std::vector<uint32_t> s = sizes(st.range(0));
  std::vector<void *> ptrs(s.size());
  for (auto _ : st) {
    for (size_t i = 0; i < s.size(); i++) {
      ptrs[i] = malloc(s[i]);
      *(volatile char *)ptrs[i] = 1;
    }
    for (void *p : ptrs) free(p);
  }
  st.SetItemsProcessed(st.iterations() * s.size());
}

// Temporaries freed as soon as they are used (GMP's pattern inside one
// operation): the heap rolls back its newest block.
void BM_heap_alloc_free(benchmark::State &st) {
  static vemo_heap heap;
  if (!heap.first) init_vemo_heap(&heap);
  std::vector<uint32_t> s = sizes(st.range(0));
  mark_heap(&heap);
  for (auto _ : st) {
    for (uint32_t n : s) {
      void *p = vemo_alloc(n, &heap);
      *(volatile char *)p = 1;
      vemo_free(p, &heap);
    }
  }
  restore_heap(&heap);
  unmark_heap(&heap);
  st.SetItemsProcessed(st.iterations() * s.size());
}

void BM_malloc_alloc_free(benchmark::State &st) {
  std::vector<uint32_t> s = sizes(st.range(0));
  for (auto _ : st) {
    for (uint32_t n : s) {
      void *p = malloc(n);
      *(volatile char *)p = 1;
      free(p);
    }
  }
  st.SetItemsProcessed(st.iterations() * s.size());
}

BENCHMARK(BM_heap_burst)->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})->Args({100000, 64});
BENCHMARK(BM_malloc_burst)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_heap_alloc_free)->Arg(1000);
BENCHMARK(BM_malloc_alloc_free)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
