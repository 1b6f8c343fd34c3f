// The chunked arena: heap and system-block chunks, reuse after a reset,
// oversized chunks, the retention limit and clearing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/sarn_arena.h"
#include "test_support.h"

namespace {

constexpr uint64_t MiB = 1048576;

std::vector<sarn_arena_chunk *> chunks(const sarn_arena &a) {
  std::vector<sarn_arena_chunk *> v;
  for (sarn_arena_chunk *c = a.first; c; c = c->next) v.push_back(c);
  return v;
}

class Arena : public ::testing::Test {
 protected:
  vemo_heap *h;
  void SetUp() override {
    ensure_thread_heaps();
    h = sarn_ts.vemo_default_heap;
    mark_heap(h);
  }
  void TearDown() override {
    restore_heap(h);
    unmark_heap(h);
  }
};

TEST_F(Arena, DefaultChunkAndSixtyFourByteSteps) {
  sarn_arena a;
  sarn_arena_init(&a, 0);
  EXPECT_EQ(a.chunk_size, 4194304u);
  EXPECT_EQ(a.first, nullptr);
  EXPECT_EQ(a.current, nullptr);
  char *p = (char *)sarn_arena_alloc(&a, 1);
  char *q = (char *)sarn_arena_alloc(&a, 0);
  char *r = (char *)sarn_arena_alloc(&a, 65);
  char *s = (char *)sarn_arena_alloc(&a, 64);
  EXPECT_EQ(q - p, 64);
  EXPECT_EQ(r - q, 64);
  EXPECT_EQ(s - r, 128);
  ASSERT_EQ(chunks(a).size(), 1u);
  EXPECT_EQ(a.first->size, 4194304u);
  EXPECT_EQ(a.first->used, 320u);
  EXPECT_EQ(a.first->data, p);
  EXPECT_EQ(a.first->from_sys, 0);
  // Heap chunks: the record and the data are blocks of the default heap.
  EXPECT_EQ(((uint32_t *)a.first)[-1], sizeof(sarn_arena_chunk));
  EXPECT_EQ(((uint32_t *)a.first->data)[-1], 4194304u);
  sarn_arena_clear(&a);
  EXPECT_EQ(a.first, nullptr);
  EXPECT_EQ(a.chunk_size, 4194304u);
}

TEST_F(Arena, LargeRequestGetsItsOwnChunkAndResetDropsIt) {
  sarn_arena a;
  sarn_arena_init(&a, 4 * MiB);
  char *first = (char *)sarn_arena_alloc(&a, 3 * MiB);
  char *second = (char *)sarn_arena_alloc(&a, 2 * MiB);  // does not fit the rest of the first chunk
  char *big = (char *)sarn_arena_alloc(&a, 10 * MiB);
  char *after = (char *)sarn_arena_alloc(&a, 100);  // the big chunk is exactly full
  std::vector<sarn_arena_chunk *> v = chunks(a);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0]->data, first);
  EXPECT_EQ(v[1]->data, second);
  EXPECT_EQ(v[2]->data, big);
  EXPECT_EQ(v[2]->size, 10 * MiB);
  EXPECT_EQ(v[2]->used, 10 * MiB);
  EXPECT_EQ(v[3]->data, after);
  EXPECT_EQ(v[3]->size, 4 * MiB);
  EXPECT_EQ(a.current, v[3]);
  memset(first, 1, 3 * MiB);
  memset(big, 2, 10 * MiB);

  sarn_arena_reset(&a);
  EXPECT_EQ(chunks(a), (std::vector<sarn_arena_chunk *>{v[0], v[1], v[3]}));
  EXPECT_EQ(a.current, a.first);
  for (auto *c : chunks(a)) EXPECT_EQ(c->used, 0u);
  // Reused in list order, each from the start of its data.
  EXPECT_EQ(sarn_arena_alloc(&a, 10), first);
  EXPECT_EQ(sarn_arena_alloc(&a, 4 * MiB - 64), first + 64);
  EXPECT_EQ(sarn_arena_alloc(&a, 1), second);
  EXPECT_EQ(a.current, v[1]);
  EXPECT_EQ(sarn_arena_alloc(&a, 4 * MiB - 64), second + 64);
  EXPECT_EQ(sarn_arena_alloc(&a, 64), after);
  EXPECT_EQ(a.current, v[3]);
  // Every chunk is full: a new standard chunk goes at the end.
  sarn_arena_alloc(&a, 4 * MiB - 64);
  sarn_arena_alloc(&a, 10);
  EXPECT_EQ(chunks(a).size(), 4u);
  EXPECT_EQ(a.current, chunks(a)[3]);
  EXPECT_EQ(a.current->size, 4 * MiB);
  sarn_arena_clear(&a);
  EXPECT_EQ(a.first, nullptr);
  EXPECT_EQ(a.current, nullptr);
}

TEST_F(Arena, SkippedChunksAreEmptiedWhenTheyBecomeCurrent) {
  sarn_arena a;
  sarn_arena_init(&a, 4096);
  for (int i = 0; i < 3; i++) sarn_arena_alloc(&a, 4096);
  sarn_arena_reset(&a);
  std::vector<sarn_arena_chunk *> v = chunks(a);
  ASSERT_EQ(v.size(), 3u);
  // A request larger than the chunks walks past all of them to a new one.
  char *big = (char *)sarn_arena_alloc(&a, 5000);
  EXPECT_EQ(chunks(a).size(), 4u);
  EXPECT_EQ(chunks(a)[3]->data, big);
  EXPECT_EQ(chunks(a)[3]->size, 5056u);
  EXPECT_EQ(a.current, chunks(a)[3]);
  sarn_arena_reset(&a);
  EXPECT_EQ(chunks(a), v);
  sarn_arena_clear(&a);
}

TEST_F(Arena, ManyBuffersNeverOverlap) {
  std::mt19937 rng(7);
  sarn_arena a;
  sarn_arena_init(&a, 8192);
  for (int round = 0; round < 4; round++) {
    std::vector<std::pair<unsigned char *, size_t>> bufs;
    for (int i = 0; i < 2000; i++) {
      size_t n = rng() % 3 ? rng() % 300 : rng() % 20000;
      unsigned char *p = (unsigned char *)sarn_arena_alloc(&a, n);
      ASSERT_EQ((uintptr_t)p % 8, 0u);
      memset(p, (int)(i & 0xff), n);
      bufs.push_back({p, n});
    }
    for (size_t i = 0; i < bufs.size(); i++)
      for (size_t j = 0; j < bufs[i].second; j++) ASSERT_EQ(bufs[i].first[j], i & 0xff) << i;
    sarn_arena_reset(&a);
    for (sarn_arena_chunk *c : chunks(a)) EXPECT_EQ(c->size, 8192u);
  }
  sarn_arena_clear(&a);
}

TEST_F(Arena, ClearGivesHeapChunksBack) {
  char *pos = h->current->cur;
  sarn_arena a;
  sarn_arena_init(&a, 1000);
  sarn_arena_alloc(&a, 100);
  sarn_arena_alloc(&a, 1000);
  EXPECT_GT(h->current->cur, pos);
  sarn_arena_clear(&a);
  EXPECT_EQ(h->current->cur, pos);
}

TEST_F(Arena, SystemBlockChunksWhileTheSystemMemoryDepthIsRaised) {
  sarn_arena a;
  sarn_arena_init(&a, 1 << 16);
  sarn_sys_region_begin();
  sarn_ts._sarn_sysmem_depth = 1;
  char *p = (char *)sarn_arena_alloc(&a, 10);
  sarn_arena_alloc(&a, 100000);
  sarn_ts._sarn_sysmem_depth = 0;
  sarn_arena_alloc(&a, 10);  // a heap chunk now
  std::vector<sarn_arena_chunk *> v = chunks(a);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(p, v[0]->data);
  EXPECT_EQ(v[1]->size, 100032u);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(v[i]->from_sys, 1);
    EXPECT_EQ((uintptr_t)v[i]->data % 64, 0u);
    EXPECT_EQ(((sarn_sys_block *)(v[i]->data - SARN_SYS_HEADER))->kind, 1);   // sarn_sys_aligned
    EXPECT_EQ(((sarn_sys_block *)((char *)v[i] - SARN_SYS_HEADER))->kind, 0);  // sarn_sys_alloc
  }
  EXPECT_EQ(v[2]->from_sys, 0);
  EXPECT_EQ(registered(), (std::vector<void *>{v[1]->data, v[1], v[0]->data, v[0]}));
  // The depth has dropped: system chunks are still returned as system blocks.
  sarn_arena_reset(&a);  // frees the oversized chunk
  EXPECT_EQ(registered(), (std::vector<void *>{v[0]->data, v[0]}));
  EXPECT_EQ(chunks(a), (std::vector<sarn_arena_chunk *>{v[0], v[2]}));
  sarn_arena_clear(&a);
  EXPECT_TRUE(registered().empty());
  sarn_sys_region_end();
}

TEST_F(Arena, ResetRetainsChunksUpTo256MiB) {
  // System-block chunks: the memory is reserved, never touched.
  sarn_ts._sarn_sysmem_depth = 1;
  sarn_arena a;
  sarn_arena_init(&a, 100 * MiB);
  for (int i = 0; i < 5; i++) sarn_arena_alloc(&a, 100 * MiB);
  std::vector<sarn_arena_chunk *> v = chunks(a);
  ASSERT_EQ(v.size(), 5u);
  sarn_arena_reset(&a);
  // 100 and 200 MiB retained are not above the limit; the third chunk crosses
  // it and stays; the chunks met after that go.
  EXPECT_EQ(chunks(a), (std::vector<sarn_arena_chunk *>{v[0], v[1], v[2]}));
  sarn_arena_clear(&a);
  sarn_ts._sarn_sysmem_depth = 0;
}

TEST_F(Arena, RequestsBeyondTheHeapLimitRaise) {
  sarn_arena a;
  sarn_arena_init(&a, 0);
  EXPECT_EQ(catch_code([&] { sarn_arena_alloc(&a, (size_t)1 << 33); }), -6);
  EXPECT_STREQ(sarn_last_error_msg(), "a block of 8589934592 bytes in the heap");
  EXPECT_EQ(catch_code([&] { sarn_arena_alloc(&a, SIZE_MAX); }), -6);
  sarn_ts._sarn_sysmem_depth = 1;
  EXPECT_EQ(catch_code([&] { sarn_arena_alloc(&a, SIZE_MAX - 100); }), -6);
  sarn_ts._sarn_sysmem_depth = 0;
  EXPECT_EQ(a.first, nullptr);
}

}  // namespace
