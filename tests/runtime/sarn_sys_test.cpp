// System blocks, regions, unwinding and the heap entry points.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "runtime/sarn_sys.h"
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

}  // namespace
