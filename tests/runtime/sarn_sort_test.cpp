// The stable index sort, the clock and the peak working set.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "runtime/sarn_sort.h"
#include "runtime/sarn_sort_impl.h"
#include "test_support.h"

namespace {

// Orders indices by keys[index]; counts the comparisons.
struct ByKey {
  const std::vector<int> *keys;
  long calls = 0;
};

int cmp_by_key(void *ctx, uint32_t a, uint32_t b) {
  ByKey *k = (ByKey *)ctx;
  k->calls++;
  int x = (*k->keys)[a], y = (*k->keys)[b];
  return x < y ? -1 : x > y;
}

int cmp_equal(void *ctx, uint32_t, uint32_t) {
  ++*(long *)ctx;
  return 0;
}

int cmp_never(void *ctx, uint32_t, uint32_t) {
  ++*(long *)ctx;
  return 0;
}

class Sort : public ::testing::Test {
 protected:
  vemo_heap *h;
  void SetUp() override {
    ensure_thread_heaps();
    h = sarn_ts.vemo_default_heap;
  }
};

// Against std::stable_sort: sizes around the run length and the merge widths,
// keys from a few distinct values up to nearly all distinct, and inputs that
// are shuffled, sorted and reversed.  The C entry point and the template with
// an inlined comparator sort alike, with the same comparisons.
TEST_F(Sort, MatchesStdStableSort) {
  std::mt19937 rng(12345);
  const size_t sizes[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 127, 129, 1000, 4097, 50000};
  const int ranges[] = {1, 2, 5, 100, 1 << 30};
  for (size_t n : sizes) {
    for (int range : ranges) {
      for (int order = 0; order < 3; order++) {
        std::vector<int> keys(n);
        for (auto &k : keys) k = (int)(rng() % (unsigned)range);
        if (order == 1) std::sort(keys.begin(), keys.end());
        if (order == 2) std::sort(keys.rbegin(), keys.rend());
        // The array holds indices in a random order, so that stability is seen
        // in the order of equal keys.
        std::vector<uint32_t> a(n);
        std::iota(a.begin(), a.end(), 0u);
        std::shuffle(a.begin(), a.end(), rng);
        std::vector<uint32_t> expect = a;
        std::stable_sort(expect.begin(), expect.end(), [&](uint32_t x, uint32_t y) { return keys[x] < keys[y]; });
        std::vector<uint32_t> b = a;
        ByKey ctx{&keys};
        vemo_page *page = h->current;
        char *cur = page->cur;
        sarn_msort_u32(a.data(), n, cmp_by_key, &ctx);
        ASSERT_EQ(a, expect) << "n " << n << " range " << range << " order " << order;
        long inline_calls = 0;
        sarn::msort_u32(b.data(), n, [&](uint32_t x, uint32_t y) {
          inline_calls++;
          return keys[x] < keys[y] ? -1 : keys[x] > keys[y];
        });
        ASSERT_EQ(b, expect) << "template: n " << n << " range " << range << " order " << order;
        EXPECT_EQ(inline_calls, ctx.calls) << n;
        // The scratch array is given back (from a page of its own when large).
        EXPECT_EQ(h->current->cur, h->current == page ? cur : h->current->start) << n;
        // O(n log n) comparisons: at most 28 per entry in the insertion runs,
        // then at most n per merge pass.
        long passes = 0;
        for (size_t w = 8; w < n; w *= 2) passes++;
        EXPECT_LE(ctx.calls, (long)n * (28 / 8 + 1) + (long)n * passes) << n;
      }
    }
  }
}

TEST_F(Sort, ShortInputsUseNoScratchArray) {
  struct Case {
    size_t n;
    bool scratch;
  } cases[] = {{0, false}, {1, false}, {8, false}, {9, true}, {16, true}};
  for (const Case &c : cases) {
    std::vector<uint32_t> a(c.n);
    for (size_t i = 0; i < c.n; i++) a[i] = (uint32_t)(c.n - i);
    std::vector<uint32_t> before = a;
    long calls = 0;
    int allocs = h->nb_alloc;
    sarn_msort_u32(a.data(), c.n, cmp_equal, &calls);
    EXPECT_EQ(a, before) << "all equal: nothing moves, n " << c.n;
    EXPECT_EQ(h->nb_alloc != allocs, c.scratch) << c.n;
    if (c.n < 2) EXPECT_EQ(calls, 0);
  }
}

TEST_F(Sort, ComparatorReceivesTheContext) {
  // Descending by the value itself, with the context holding the direction.
  struct Dir {
    int sign;
  } down{-1};
  auto cmp = [](void *ctx, uint32_t a, uint32_t b) -> int {
    int s = ((Dir *)ctx)->sign;
    return a < b ? -s : (a > b ? s : 0);
  };
  std::vector<uint32_t> a = {5, 1, 9, 3, 3, 0, 12, 7, 4, 4, 11, 2, 8};
  sarn_msort_u32(a.data(), a.size(), cmp, &down);
  EXPECT_EQ(a, (std::vector<uint32_t>{12, 11, 9, 8, 7, 5, 4, 4, 3, 3, 2, 1, 0}));
}

TEST_F(Sort, TooManyItemsRaiseBeforeTouchingTheArray) {
  uint32_t a[16] = {3, 2, 1};
  long calls = 0;
  EXPECT_EQ(catch_code([&] { sarn_msort_u32(a, (size_t)1 << 30, cmp_never, &calls); }), -6);
  EXPECT_STREQ(sarn_last_error_msg(), "sort of 1073741824 items");
  EXPECT_EQ(catch_code([&] {
              sarn::msort_u32(a, ((size_t)1 << 30) + 5, [&](uint32_t, uint32_t) { return (int)++calls; });
            }),
            -6);
  EXPECT_STREQ(sarn_last_error_msg(), "sort of 1073741829 items");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(a[0], 3u);
}

TEST(Clock, MonotonicSeconds) {
  using namespace std::chrono;
  double prev = sarn_clock();
  for (int i = 0; i < 1000; i++) {
    double t = sarn_clock();
    ASSERT_GE(t, prev);
    prev = t;
  }
  // The same clock as steady_clock (CLOCK_MONOTONIC), in seconds.
  double before = duration<double>(steady_clock::now().time_since_epoch()).count();
  double t = sarn_clock();
  double after = duration<double>(steady_clock::now().time_since_epoch()).count();
  EXPECT_GE(t, before - 1e-6);
  EXPECT_LE(t, after + 1e-6);
}

uint64_t vm_hwm_bytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

TEST(PeakRss, FollowsTheProcessHighWaterMark) {
  uint64_t before = sarn_peak_rss_bytes();
  EXPECT_GT(before, 0u);
  // Touch 64 MiB beyond the current peak.
  size_t n = (size_t)(before + (64 << 20));
  char *p = (char *)malloc(n);
  ASSERT_NE(p, nullptr);
  for (size_t i = 0; i < n; i += 4096) p[i] = (char)i;
  uint64_t after = sarn_peak_rss_bytes();
  uint64_t hwm = vm_hwm_bytes();
  free(p);
  EXPECT_GE(after, before + (60u << 20));
  // The kernel's high-water mark, read another way.
  EXPECT_NEAR((double)after, (double)hwm, 4.0 * 1048576);
}

}  // namespace
