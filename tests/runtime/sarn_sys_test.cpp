// System blocks, regions, unwinding and the heap entry points.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "runtime/sarn_sys.h"
#include "runtime/tuning.h"
#include "test_support.h"

namespace {

// The header of a system block (here it hides the heap block's hdr of
// test_support.h).
sarn_sys_block *hdr(void *p) { return (sarn_sys_block *)((char *)p - SARN_SYS_HEADER); }

TEST(SysBlocks, AlignmentHeaderAndZeroFill) {
  void *a = sarn_sys_alloc(0);
  void *b = sarn_sys_aligned(100);
  int *c = (int *)sarn_sys_calloc(10, sizeof(int));
  for (void *p : {a, b, (void *)c}) EXPECT_EQ((uintptr_t)p % 64, 0u);
  EXPECT_EQ(hdr(a)->size, 0u);
  EXPECT_EQ(hdr(b)->kind, 1);
  EXPECT_EQ(hdr(c)->kind, 0);
  EXPECT_EQ(hdr(c)->size, 40u);
  for (int i = 0; i < 10; i++) EXPECT_EQ(c[i], 0);
  // Outside any region nothing is registered.
  EXPECT_EQ(hdr(a)->owner, nullptr);
  c = (int *)sarn_sys_realloc(c, 4000);
  EXPECT_EQ((uintptr_t)c % 64, 0u);
  EXPECT_EQ(hdr(c)->size, 4000u);
  EXPECT_EQ(c[9], 0);
  sarn_sys_free(a);
  sarn_sys_free(b);
  sarn_sys_free(c);
  sarn_sys_free(nullptr);
}

TEST(SysBlocks, CallocOverflowRaisesWithBothNumbers) {
  EXPECT_EQ(catch_code([] { sarn_sys_calloc((size_t)1 << 33, (size_t)1 << 31); }), -6);
  EXPECT_STREQ(sarn_last_error_msg(), "a system block of 8589934592 x 2147483648 bytes");
  EXPECT_EQ(catch_code([] { sarn_sys_alloc(SIZE_MAX - 10); }), -6);
  EXPECT_EQ(std::string(sarn_last_error_msg()), "a system block of " + std::to_string(SIZE_MAX - 10) + " bytes");
}

TEST(SysBlocks, UnwindReleasesExactlyTheBlocksAfterTheMark) {
  sarn_sys_region_begin();
  void *before = sarn_sys_alloc(10);
  int mark = sarn_sys_mark();
  void *x = sarn_sys_alloc(20);
  void *y = sarn_sys_aligned(30);
  EXPECT_EQ(hdr(x)->seq, mark + 1);
  EXPECT_EQ(hdr(y)->seq, mark + 2);
  EXPECT_EQ(registered(), (std::vector<void *>{y, x, before}));
  sarn_sys_unwind(mark, 1);
  EXPECT_EQ(registered(), (std::vector<void *>{before}));
  EXPECT_EQ(sarn_sys_region_depth(), 1);
  sarn_sys_region_end();
  EXPECT_TRUE(registered().empty());
  EXPECT_EQ(hdr(before)->owner, nullptr);
  sarn_sys_free(before);
}

// The sequence counter runs on past 2^31 and 2^32 registrations: an unwind
// still releases exactly the blocks registered after its mark.  The counter
// is moved forward by hand (that many registrations would take minutes).
TEST(SysBlocks, UnwindAcrossTheWrapOfTheSequenceCounter) {
  struct { const char *name; unsigned start; } table[] = {
      {"past 2^31", 0x7ffffffeu}, {"past 2^32", 0xfffffffeu}, {"at 2^32", 0xffffffffu}};
  for (auto &c : table) {
    SCOPED_TRACE(c.name);
    sarn_sys_region_begin();
    void *before = sarn_sys_alloc(10);  // makes the registry
    sarn_ts.sys_reg->counter = (int)c.start;
    void *older = sarn_sys_alloc(10);
    int mark = sarn_sys_mark();
    EXPECT_EQ((unsigned)mark, c.start + 1);
    void *x = sarn_sys_alloc(20);
    void *y = sarn_sys_alloc(30);
    void *z = sarn_sys_alloc(40);
    EXPECT_EQ((unsigned)hdr(z)->seq, c.start + 4);
    EXPECT_EQ(registered(), (std::vector<void *>{z, y, x, older, before}));
    sarn_sys_unwind(mark, 1);
    EXPECT_EQ(registered(), (std::vector<void *>{older, before}));
    sarn_sys_region_end();
    sarn_sys_free(older);
    sarn_sys_free(before);
  }
}

TEST(SysBlocks, RaiseInsideARegionFreesTheBlocksMadeSinceTheFrame) {
  static void *kept;
  static void *lost;
  sarn_sys_region_begin();
  kept = sarn_sys_alloc(64);
  int code = catch_code([] {
    sarn_sys_region_begin();
    lost = sarn_sys_alloc(128);
    lost = sarn_sys_realloc(lost, 100000);  // stays registered under its number
    sarn_raise(-2, "x");
  });
  EXPECT_EQ(code, -2);
  EXPECT_EQ(sarn_sys_region_depth(), 1);  // restored to the depth at install
  EXPECT_EQ(registered(), (std::vector<void *>{kept}));
  sarn_sys_region_end();
  // After the outermost region the block belongs to its caller: a raise no
  // longer touches it.
  code = catch_code([] { sarn_raise(-1, "y"); });
  EXPECT_EQ(code, -1);
  memset(kept, 1, 64);
  sarn_sys_free(kept);
}

TEST(SysBlocks, BlocksMadeAfterTheOutermostRegionEndedSurviveARaise) {
  static void *p;
  sarn_error_frame f;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    sarn_sys_region_begin();
    p = sarn_sys_alloc(32);
    sarn_sys_region_end();
    sarn_raise(-1, "after");
  }
  EXPECT_EQ(hdr(p)->owner, nullptr);
  memset(p, 7, 32);
  sarn_sys_free(p);
}

TEST(SysBlocks, RegisteredBlockCanBeFreedByAnotherThread) {
  sarn_sys_region_begin();
  void *a = sarn_sys_alloc(10);
  void *b = sarn_sys_alloc(10);
  void *c = sarn_sys_alloc(10);
  std::thread([&] { sarn_sys_free(b); }).join();
  EXPECT_EQ(registered(), (std::vector<void *>{c, a}));
  c = sarn_sys_realloc(c, 5000);
  EXPECT_EQ(registered(), (std::vector<void *>{c, a}));
  sarn_sys_free(a);
  sarn_sys_free(c);
  EXPECT_TRUE(registered().empty());
  sarn_sys_region_end();
}

// A thread that ends with an empty list of blocks hands its registry to the
// next thread that registers one, with the sequence counter back at 0; a
// thread that ends with blocks still registered keeps its registry for them
// (a block's owner pointer must stay valid).
TEST(SysBlocksThreads, RegistryOfAnEndedThreadIsReusedOnlyWhenEmpty) {
  struct seen {
    sarn_sys_registry *reg;
    int mark_before, seq_first;
  };
  auto run = [](bool leave_one, void **left) {
    seen s{};
    std::thread([&] {
      s.mark_before = sarn_sys_mark();
      sarn_sys_region_begin();
      void *p = sarn_sys_alloc(16);
      s.reg = hdr(p)->owner;
      s.seq_first = hdr(p)->seq;
      void *q = sarn_sys_alloc(16);
      sarn_sys_free(q);
      if (leave_one)
        *left = p;  // the thread ends inside its region, p still registered
      else {
        sarn_sys_free(p);
        sarn_sys_region_end();
      }
    }).join();
    return s;
  };
  seen a = run(false, nullptr);
  seen b = run(false, nullptr);
  EXPECT_EQ(b.reg, a.reg);
  EXPECT_EQ(b.mark_before, 0);
  EXPECT_EQ(b.seq_first, 1);
  void *left = nullptr;
  seen c = run(true, &left);
  seen d = run(false, nullptr);
  EXPECT_NE(d.reg, c.reg);
  EXPECT_EQ(hdr(left)->owner, c.reg);
  sarn_sys_free(left);  // through the ended thread's registry, still valid
  EXPECT_EQ(d.seq_first, 1);
}

// ---- large blocks (anonymous mappings, kept for reuse when freed)

// Data sizes around and above the size from which a block is a mapping (the
// 64-byte header counts): the largest block of the C library's allocator,
// the smallest mapping (whole pages, nothing behind the data), one byte
// more, and a few larger ones.
const size_t kMapData = sarn::SYS_MAP_MIN - SARN_SYS_HEADER;
const size_t kSizes[] = {kMapData - 1, kMapData, kMapData + 1, 3 * kMapData + 17, ((size_t)1 << 20) - 8,
                         ((size_t)3 << 20) + 100};

unsigned char pattern(size_t i, int seed) { return (unsigned char)(i * 131 + 7 * seed + 1); }

void fill(void *p, size_t n, int seed) {
  for (size_t i = 0; i < n; i++) ((unsigned char *)p)[i] = pattern(i, seed);
}

// The first offset below n whose byte is not the pattern's, or n.
size_t first_off_pattern(const void *p, size_t n, int seed) {
  for (size_t i = 0; i < n; i++)
    if (((const unsigned char *)p)[i] != pattern(i, seed)) return i;
  return n;
}

size_t first_nonzero(const void *p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (((const unsigned char *)p)[i] != 0) return i;
  return n;
}

TEST(SysLargeBlocks, ZeroFilledAlignedAndRecordedAroundTheThreshold) {
  for (size_t n : kSizes) {
    SCOPED_TRACE(n);
    void *c = sarn_sys_calloc(n / 4, 4);
    void *d = sarn_sys_calloc(1, n);
    void *a = sarn_sys_aligned(n);
    void *m = sarn_sys_alloc(n);
    for (void *p : {c, d, a, m}) {
      EXPECT_EQ((uintptr_t)p % 64, 0u);
      EXPECT_EQ(hdr(p)->owner, nullptr);
    }
    EXPECT_EQ(hdr(c)->size, n / 4 * 4);
    EXPECT_EQ(hdr(d)->size, n);
    EXPECT_EQ(hdr(a)->kind, 1);
    EXPECT_EQ(hdr(m)->kind, 0);
    EXPECT_EQ(hdr(c)->kind, 0);
    EXPECT_EQ(first_nonzero(c, n / 4 * 4), n / 4 * 4);
    EXPECT_EQ(first_nonzero(d, n), n);
    // Every byte asked for is there (the sanitizer build checks the bounds).
    for (void *p : {d, a, m}) fill(p, n, 1);
    for (void *p : {d, a, m}) EXPECT_EQ(first_off_pattern(p, n, 1), n);
    for (void *p : {c, d, a, m}) sarn_sys_free(p);
  }
}

// Freed large blocks are made again zero-filled, however much of them was
// written: all of it, one page in three, or only the last byte.  More blocks
// than the cache keeps are freed, and sizes mix, so that kept mappings are
// reused for other sizes and some are given back.
TEST(SysLargeBlocks, BlocksMadeAfterFreeingWrittenOnesAreZeroFilled) {
  const int kBlocks = sarn::SYS_CACHE_BLOCKS + 8;
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    std::vector<void *> v(kBlocks);
    for (int i = 0; i < kBlocks; i++) {
      const size_t n = kSizes[i % std::size(kSizes)];
      v[i] = sarn_sys_calloc(n, 1);
      ASSERT_EQ(first_nonzero(v[i], n), n) << i;
      unsigned char *p = (unsigned char *)v[i];
      if (round == 0) {
        memset(p, 0xA5, n);
      } else if (round == 1) {
        for (size_t at = 0; at < n; at += 3 * page) p[at] = 0x5A;
      } else {
        p[n - 1] = 1;
      }
    }
    for (void *p : v) sarn_sys_free(p);
  }
  std::vector<void *> v(kBlocks);
  for (int i = 0; i < kBlocks; i++) {
    const size_t n = kSizes[(i + 3) % std::size(kSizes)];
    v[i] = sarn_sys_calloc(1, n);
    EXPECT_EQ(first_nonzero(v[i], n), n) << i;
  }
  for (void *p : v) sarn_sys_free(p);
}

// Every pair of sizes, each way across the threshold: the bytes both sizes
// have are kept, and a registered block keeps its number and its place.
TEST(SysLargeBlocks, ReallocAcrossTheThresholdKeepsBytesAndRegistration) {
  for (size_t from : kSizes)
    for (size_t to : kSizes) {
      if (from == to) continue;
      SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
      sarn_sys_region_begin();
      void *older = sarn_sys_alloc(16);
      void *p = sarn_sys_calloc(from, 1);
      void *newer = sarn_sys_alloc(16);
      const int seq = hdr(p)->seq;
      fill(p, from, 2);
      p = sarn_sys_realloc(p, to);
      EXPECT_EQ((uintptr_t)p % 64, 0u);
      EXPECT_EQ(hdr(p)->size, to);
      EXPECT_EQ(hdr(p)->kind, 0);
      EXPECT_EQ(hdr(p)->seq, seq);
      EXPECT_EQ(registered(), (std::vector<void *>{newer, p, older}));
      const size_t keep = from < to ? from : to;
      EXPECT_EQ(first_off_pattern(p, keep, 2), keep);
      memset(p, 3, to);
      sarn_sys_free(p);
      sarn_sys_free(newer);
      sarn_sys_free(older);
      EXPECT_TRUE(registered().empty());
      sarn_sys_region_end();
    }
}

TEST(SysLargeBlocks, RaiseFreesTheLargeBlocksRegisteredSinceTheFrame) {
  static void *kept;
  static std::vector<void *> lost;
  sarn_sys_region_begin();
  kept = sarn_sys_calloc(1, kMapData);
  lost.clear();
  int code = catch_code([] {
    sarn_sys_region_begin();
    for (size_t n : kSizes) {
      void *p = sarn_sys_calloc(1, n);
      memset(p, 0xEE, n);
      lost.push_back(p);
    }
    lost[1] = sarn_sys_realloc(lost[1], (size_t)2 << 20);  // grown, still registered
    lost[4] = sarn_sys_realloc(lost[4], 100);              // shrunk below the threshold
    lost.push_back(sarn_sys_aligned((size_t)1 << 20));
    sarn_raise(-2, "large");
  });
  EXPECT_EQ(code, -2);
  EXPECT_EQ(sarn_sys_region_depth(), 1);
  EXPECT_EQ(registered(), (std::vector<void *>{kept}));
  // What the raise freed is made again zero-filled.
  for (size_t n : kSizes) {
    void *p = sarn_sys_calloc(n, 1);
    EXPECT_EQ(first_nonzero(p, n), n) << n;
    sarn_sys_free(p);
  }
  sarn_sys_free(kept);
  sarn_sys_region_end();
}

TEST(SysLargeBlocks, LargeBlocksAreHandedOverAtTheEndOfTheOutermostRegion) {
  static void *z;
  static void *a;
  sarn_error_frame f;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    sarn_sys_region_begin();
    sarn_sys_region_begin();
    z = sarn_sys_calloc(1, (size_t)1 << 20);
    a = sarn_sys_aligned(kMapData + 1);
    sarn_sys_region_end();
    EXPECT_EQ(registered(), (std::vector<void *>{a, z}));  // an inner end hands nothing over
    sarn_sys_region_end();
    EXPECT_TRUE(registered().empty());
    fill(z, (size_t)1 << 20, 4);
    fill(a, kMapData + 1, 5);
    sarn_raise(-1, "after");
  }
  EXPECT_EQ(hdr(z)->owner, nullptr);
  EXPECT_EQ(first_off_pattern(z, (size_t)1 << 20, 4), (size_t)1 << 20);
  EXPECT_EQ(first_off_pattern(a, kMapData + 1, 5), kMapData + 1);
  // The caller may resize and free them from any thread.
  std::thread([] {
    z = sarn_sys_realloc(z, (size_t)3 << 20);
    sarn_sys_free(a);
  }).join();
  EXPECT_EQ(first_off_pattern(z, (size_t)1 << 20, 4), (size_t)1 << 20);
  sarn_sys_free(z);
}

TEST(HeapEntry, ZeroAndLimitSizes) {
  ensure_thread_heaps();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  mark_heap(h);
  void *p = sarn_heap_alloc(0);
  EXPECT_EQ(((uint32_t *)p)[-1], 1u);
  p = sarn_heap_realloc(p, 0);
  EXPECT_EQ(((uint32_t *)p)[-1], 1u);
  p = sarn_heap_realloc(p, 5000);
  EXPECT_EQ(((uint32_t *)p)[-1], 5000u);
  EXPECT_EQ(catch_code([] { sarn_heap_alloc(4294967232u); }), -6);
  EXPECT_STREQ(sarn_last_error_msg(), "a block of 4294967232 bytes in the heap");
  EXPECT_EQ(catch_code([&] { sarn_heap_realloc(p, (size_t)1 << 40); }), -6);
  EXPECT_STREQ(sarn_last_error_msg(), "a block of 1099511627776 bytes in the heap");
  restore_heap(h);
  unmark_heap(h);
}

TEST(HeapEntry, ResetFreesAndReinitialisesBothHeaps) {
  ensure_thread_heaps();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  for (int i = 0; i < 100; i++) vemo_alloc(100000, h);
  EXPECT_GT(h->bytes, 1000000u);
  reset_vemo_gc();
  EXPECT_EQ(h->bytes, 100000u);
  EXPECT_EQ(sarn_ts.vemo_temp_heap->bytes, 100000u);
  EXPECT_EQ(h->nb_marks, 0);
  EXPECT_EQ(h->first->num, 2u);
}

}  // namespace

namespace {

// One thread makes blocks inside a region and ends the region (detaching
// them) while another thread frees or grows them: the registry's lock and a
// second look at the owner keep both sides consistent.
TEST(SysBlocksThreads, FreeFromAnotherThreadRacesWithRegionEnd) {
  std::atomic<void *> handed{nullptr};
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done.load() || handed.load()) {
      void *p = handed.exchange(nullptr);
      if (!p) continue;
      if (((uintptr_t)p >> 6) & 1) p = sarn_sys_realloc(p, 300);
      sarn_sys_free(p);
    }
  });
  for (int i = 0; i < 20000; i++) {
    sarn_sys_region_begin();
    void *p = sarn_sys_alloc(64 + (i % 7) * 8);
    void *q = sarn_sys_alloc(16);  // a neighbour in the list
    while (handed.load()) {
    }
    handed.store(p);
    sarn_sys_region_end();
    sarn_sys_free(q);
  }
  done.store(true);
  other.join();
  EXPECT_TRUE(registered().empty());
}

// The same race with large blocks, grown on the other side.
TEST(SysBlocksThreads, LargeBlockFreedFromAnotherThreadRacesWithRegionEnd) {
  const size_t large = sarn::SYS_MAP_MIN;
  std::atomic<void *> handed{nullptr};
  std::atomic<bool> done{false};
  std::thread other([&] {
    while (!done.load() || handed.load()) {
      void *p = handed.exchange(nullptr);
      if (!p) continue;
      if (((uintptr_t)p >> 12) & 1) p = sarn_sys_realloc(p, 3 * large);
      sarn_sys_free(p);
    }
  });
  for (int i = 0; i < 2000; i++) {
    sarn_sys_region_begin();
    void *p = i % 2 ? sarn_sys_calloc(1, large + (i % 5) * 4096) : sarn_sys_alloc(large);
    void *q = sarn_sys_calloc(1, large);  // a neighbour in the list
    while (handed.load()) {
    }
    handed.store(p);
    sarn_sys_region_end();
    sarn_sys_free(q);
  }
  done.store(true);
  other.join();
  EXPECT_TRUE(registered().empty());
}

}  // namespace
