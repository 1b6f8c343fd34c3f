// The paged heap: blocks, holes, marks, pages, polls, aborts and dumps.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "test_support.h"

namespace {

class Heap : public ::testing::Test {
 protected:
  OwnHeap own;
  vemo_heap *h = own.h;
  void TearDown() override {
    vemogc_interruptible = nullptr;
    vemogc_check_interrupt = default_vemogc_check_interrupt;
  }
};

TEST_F(Heap, FreshHeapLayout) {
  EXPECT_EQ(h->first, h->current);
  EXPECT_EQ(h->first->num, 2u);
  EXPECT_EQ(h->first->size, 100000u);
  EXPECT_EQ(h->bytes, 100000u);
  EXPECT_EQ(h->peak_bytes, 100000u);
  EXPECT_EQ(h->top, &h->mark_recs[0]);
  EXPECT_EQ(h->top->pos, h->first->start);
  EXPECT_EQ(h->mark_recs_used, 1);
  EXPECT_EQ(h->tab_cont_size, 1024u);
  EXPECT_EQ(h->poll_every, 100);
  EXPECT_EQ((uintptr_t)h % 128, 0u);
  EXPECT_EQ((uintptr_t)&_vemo_global_heaps[1] % 128, 0u);
}

TEST_F(Heap, BlocksCarryGuardAndLengthAndFootprint) {
  struct { uint32_t n; uint64_t footprint; } table[] = {{0, 8}, {1, 16}, {8, 16}, {9, 24}, {240, 248}, {241, 256}};
  for (auto &t : table) {
    char *before = h->current->cur;
    void *b = vemo_alloc(t.n, h);
    EXPECT_EQ(hdr(b), before);
    EXPECT_EQ((uint64_t)(h->current->cur - before), t.footprint) << t.n;
    EXPECT_EQ((uintptr_t)b % 8, 0u);
    EXPECT_EQ(len_of(b), t.n);
    EXPECT_EQ(guard_of(b), ~(h->current->num ^ t.n));
  }
  void *a = vemo_alloc(0, h), *b = vemo_alloc(0, h);
  EXPECT_NE(a, b);
}

TEST_F(Heap, FreeInReverseOrderReturnsTheBumpPointer) {
  char *start = h->current->cur;
  void *b[6];
  for (int i = 0; i < 6; i++) b[i] = vemo_alloc(100 + 50 * i, h);
  // Out of order first: these become holes of the current page ...
  vemo_free(b[2], h);
  vemo_free(b[4], h);
  EXPECT_EQ(h->nb_holes, 2);
  // ... and are absorbed when their upper neighbours go.
  vemo_free(b[5], h);
  vemo_free(b[3], h);
  vemo_free(b[1], h);
  vemo_free(b[0], h);
  EXPECT_EQ(h->current->cur, start);
  EXPECT_EQ(h->nb_holes, 0);
  EXPECT_EQ(h->holes_top, nullptr);
}

TEST_F(Heap, HolesServeOnlyRequestsAbove255) {
  void *a = vemo_alloc(1000, h);
  vemo_alloc(8, h);  // keeps a from being the newest block
  vemo_free(a, h);
  ASSERT_EQ(h->nb_holes, 1);
  void *small = vemo_alloc(255, h);
  EXPECT_NE(small, a);
  void *big = vemo_alloc(256, h);
  EXPECT_EQ(big, a);  // cut from the hole's start
  EXPECT_EQ(h->nb_holes, 1);
  EXPECT_EQ(h->holes_start[0], hdr(a) + 264);
  // The rest (1008 - 264 = 744 bytes) is large enough for a 700-byte block,
  // leaving at most 255 bytes: the whole hole goes.
  void *c = vemo_alloc(500, h);
  EXPECT_EQ(hdr(c), hdr(a) + 264);
  EXPECT_EQ(h->nb_holes, 0);
}

TEST_F(Heap, SmallBlocksOfOtherPagesAreForgottenLargerOnesBecomeHoles) {
  void *b240 = vemo_alloc(240, h);
  void *b241 = vemo_alloc(241, h);
  vemo_alloc(8, h);
  vemo_page *first = h->current;
  vemo_alloc(99700, h);  // forces a new page
  ASSERT_NE(h->current, first);
  vemo_free(b240, h);
  EXPECT_EQ(h->nb_holes, 0);
  vemo_free(b241, h);
  ASSERT_EQ(h->nb_holes, 1);
  EXPECT_EQ(h->holes_page[0], first);
  EXPECT_EQ(h->holes_start[0], hdr(b241));
}

TEST_F(Heap, The65thHoleReplacesSlot0) {
  void *b[70];
  for (int i = 0; i < 70; i++) {
    b[i] = vemo_alloc(300, h);
    vemo_alloc(8, h);  // separators, so no hole merges with another
  }
  for (int i = 0; i < 64; i++) vemo_free(b[i], h);
  EXPECT_EQ(h->nb_holes, 64);
  vemo_free(b[64], h);
  EXPECT_EQ(h->holes_start[0], hdr(b[64]));
  vemo_free(b[65], h);
  EXPECT_EQ(h->holes_start[1], hdr(b[65]));
  EXPECT_EQ(h->holes_next, 2);
  EXPECT_EQ(h->nb_holes, 64);
}

TEST_F(Heap, AdjacentHolesMergeButNotAcrossTheMark) {
  void *a = vemo_alloc(300, h);
  void *b = vemo_alloc(300, h);
  vemo_alloc(8, h);
  vemo_free(a, h);
  vemo_free(b, h);
  ASSERT_EQ(h->nb_holes, 1);
  EXPECT_EQ(h->holes_start[0], hdr(a));
  EXPECT_EQ(h->holes_end[0], hdr(b) + 312);

}

TEST_F(Heap, HoleEndingAtTheMarkPosDoesNotJoinANewHoleAboveIt) {
  vemo_alloc(8, h);
  void *low = vemo_alloc(300, h);
  void *high = vemo_alloc(300, h);
  vemo_alloc(8, h);
  vemo_free(low, h);  // hole [low, high)
  ASSERT_EQ(h->nb_holes, 1);
  // A mark standing exactly between the two blocks.
  vemo_mark *m = mark_heap(h);
  m->pos = hdr(high);
  vemo_free(high, h);
  ASSERT_EQ(h->nb_holes, 2);
  for (int i = 0; i < h->nb_holes; i++)
    EXPECT_FALSE(h->holes_start[i] < m->pos && h->holes_end[i] > m->pos);
}

TEST_F(Heap, MarksUpTo999AndRestoreUnmarkRoundTrip) {
  vemo_alloc(100, h);
  char *cur = h->current->cur;
  vemo_page *page = h->current;
  for (int i = 0; i < 999; i++) mark_heap(h);
  EXPECT_EQ(h->nb_marks, 999);
  EXPECT_EQ(h->mark_recs_used, 1000);
  for (int i = 0; i < 998; i++) unmark_heap(h);
  void *a = vemo_alloc(5000, h);
  void *b = vemo_alloc(300, h);
  vemo_alloc(8, h);
  vemo_free(b, h);
  set_object(h, &a, 5000, 0);
  for (int i = 0; i < 200; i++) vemo_alloc(1000, h);  // new pages
  restore_heap(h);
  restore_heap(h);  // twice is once
  unmark_heap(h);
  EXPECT_EQ(h->nb_marks, 0);
  EXPECT_EQ(h->current, page);
  EXPECT_EQ(h->current->cur, cur);
  EXPECT_EQ(h->nb_holes, 0);
  EXPECT_EQ(h->nb_objects, 0u);
  EXPECT_EQ(h->current->next_page, nullptr);
  // Mark records are reused, never taken again.
  mark_heap(h);
  EXPECT_EQ(h->mark_recs_used, 1000);
}

TEST(HeapDeathTest, TheThousandthMarkAborts) {
  EXPECT_DEATH(
      {
        OwnHeap o;
        for (int i = 0; i < 1000; i++) mark_heap(o.h);
      },
      "VEMOGC abort \\(3\\)!");
}

TEST(HeapDeathTest, UnmarkAtTheBaseAborts) {
  EXPECT_DEATH({ OwnHeap o; unmark_heap(o.h); }, "VEMOGC abort \\(5\\)!");
  EXPECT_DEATH({ OwnHeap o; remove_mark(o.h); }, "VEMOGC abort \\(5\\)!");
  EXPECT_DEATH(init_vemo_heap(nullptr), "VEMOGC abort \\(6\\)!");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(HeapDeathTest, RefusedPageAborts) {
  EXPECT_DEATH(new_vemo_page((uint64_t)1 << 62, 1, 1), "VEMOGC abort \\(1\\)!");
}
#endif

int abort_calls = 0;
void recording_abort() {
  abort_calls++;
  _exit(40 + vemogc_abort_msg);
}

TEST(HeapDeathTest, AbortHookReceivesTheCode) {
  EXPECT_EXIT(
      {
        vemogc_abort = recording_abort;
        OwnHeap o;
        for (int i = 0; i < 1000; i++) new_vemo_mark(o.h);
      },
      testing::ExitedWithCode(43), "");
}

TEST_F(Heap, BlockOfAnInnerLevelSurvivesUnmarkAndIsFreedOutside) {
  mark_heap(h);
  void *a = vemo_alloc(64, h);
  memset(a, 0x5a, 64);
  unmark_heap(h);
  EXPECT_EQ(((unsigned char *)a)[63], 0x5a);
  char *end = h->current->cur;
  EXPECT_EQ(hdr(a) + 72, end);
  vemo_free(a, h);
  EXPECT_EQ(h->current->cur, hdr(a));
}

TEST_F(Heap, ForeignBlocksAreIgnoredAndCopiedWhenGrown) {
  void *outer = vemo_alloc(300, h);
  memset(outer, 3, 300);
  mark_heap(h);
  char *cur = h->current->cur;
  // Below the mark, malloc'd, another heap's: all foreign here.
  vemo_free(outer, h);
  void *m = malloc(64);
  memset(m, 9, 64);
  vemo_free(m, h);
  vemo_free_sized(m, 64, h);
  OwnHeap other;
  void *o = vemo_alloc(500, other.h);
  vemo_free(o, h);
  EXPECT_EQ(h->nb_holes, 0);
  EXPECT_EQ(h->current->cur, cur);
  void *grown = vemo_realloc(m, 64, 128, h);
  EXPECT_NE(grown, m);
  EXPECT_EQ(((char *)grown)[63], 9);
  EXPECT_EQ(vemo_realloc(m, 64, 32, h), m);
  free(m);
  // A block of an outer level cannot be freed from the inner level; growing copies.
  void *g2 = vemo_resize(outer, 400, h);
  EXPECT_NE(g2, outer);
  EXPECT_EQ(((char *)g2)[299], 3);
  EXPECT_EQ(len_of(outer), 300u);
  restore_heap(h);
  unmark_heap(h);
  vemo_free(outer, h);  // fine at its own level
}

TEST_F(Heap, CorruptGuardMakesABlockForeign) {
  void *a = vemo_alloc(40, h);
  vemo_alloc(8, h);
  ((uint32_t *)a)[-2] ^= 1;
  vemo_free(a, h);
  EXPECT_EQ(h->nb_holes, 0);
}

TEST_F(Heap, FreeSizedNeedsTheRightLength) {
  void *a = vemo_alloc(40, h);
  char *start = hdr(a);
  vemo_free_sized(a, 41, h);
  EXPECT_NE(h->current->cur, start);
  vemo_free_sized(a, 40, h);
  EXPECT_EQ(h->current->cur, start);
}

TEST_F(Heap, ReallocInPlaceAndByCopy) {
  void *a = vemo_alloc(100, h);
  memset(a, 1, 100);
  void *b = vemo_realloc(a, 100, 5000, h);  // newest: grows in place
  EXPECT_EQ(b, a);
  EXPECT_EQ(len_of(b), 5000u);
  EXPECT_EQ(h->current->cur, hdr(a) + fp(5000));
  b = vemo_realloc(b, 5000, 10, h);  // shrinks in place
  EXPECT_EQ(b, a);
  EXPECT_EQ(h->current->cur, hdr(a) + 24);
  void *c = vemo_alloc(16, h);
  void *d = vemo_realloc(a, 10, 400, h);  // not newest: copy, old freed
  EXPECT_NE(d, a);
  EXPECT_EQ(((char *)d)[9], 1);
  EXPECT_EQ(h->nb_holes, 1);
  void *e = vemo_realloc(c, 16, 8, h);  // shrink of a non-newest block: header rewritten
  EXPECT_EQ(e, c);
  EXPECT_EQ(len_of(c), 8u);
  // Wrong old length: a growing realloc copies and leaves the old block allocated.
  void *f = vemo_alloc(64, h);
  memset(f, 7, 64);
  void *g = vemo_realloc(f, 32, 128, h);
  EXPECT_NE(g, f);
  EXPECT_EQ(len_of(f), 64u);
  EXPECT_EQ(((char *)g)[31], 7);
}

TEST_F(Heap, LargeRequestsGetLargePagesNumberedAlongTheList) {
  void *big = vemo_alloc(3000000, h);
  vemo_page *p = h->current;
  EXPECT_EQ(p->large, 1u);
  EXPECT_EQ(p->size, 3000000u + 16u);  // footprint + 8
  EXPECT_EQ(p->num, 3u);
  EXPECT_EQ(len_of(big), 3000000u);
  EXPECT_EQ(h->bytes, 100000u + 3000016u);
  EXPECT_EQ(h->peak_bytes, h->bytes);
  // The next page is a quarter of what the heap holds.
  // The large page is full: the next request makes a normal page of a
  // quarter of what the heap holds.
  vemo_alloc(10, h);
  EXPECT_NE(h->current, p);
  EXPECT_EQ(h->current->large, 0u);
  EXPECT_EQ(h->current->size, (100000u + 3000016u) / 4);
  EXPECT_EQ(h->current->num, 4u);
}

TEST_F(Heap, RestoreReleasesLaterPagesUnlessCached) {
  mark_heap(h);
  for (int i = 0; i < 50; i++) vemo_alloc(30000, h);  // normal pages
  vemo_alloc(2000000, h);                             // a large one
  restore_heap(h);
  EXPECT_EQ(h->current->next_page, nullptr);
  EXPECT_EQ(h->bytes, 100000u);
  EXPECT_GT(h->peak_bytes, 2000000u);
  EXPECT_EQ(vemo_heap_peak_reset(h), 100000u);

  h->keep_bytes = 1 << 20;
  for (int i = 0; i < 100; i++) vemo_alloc(30000, h);
  vemo_alloc(2000000, h);
  restore_heap(h);
  uint64_t kept = 0;
  for (vemo_page *p = h->current->next_page; p; p = p->next_page) {
    EXPECT_EQ(p->large, 0u);
    EXPECT_EQ(p->cur, p->start);
    kept += p->size;
  }
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, 1u << 20);
  // Kept pages are reused before new ones are made.
  uint64_t bytes = h->bytes;
  vemo_alloc(30000, h);
  vemo_alloc(90000, h);
  EXPECT_EQ(h->bytes, bytes);
  vemo_trim_heap(h);
  EXPECT_EQ(h->current->next_page, nullptr);
  EXPECT_EQ(h->keep_bytes, 1u << 20);
  unmark_heap(h);
}

TEST(HeapEnv, KeepMbIsReadOnceInMiB) {
  // Each child starts afresh, before anything has read the variable.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("VEMOGC_KEEP_MB", "1", 1);
        uint64_t v = vemogc_page_cache();
        setenv("VEMOGC_KEEP_MB", "5", 1);
        OwnHeap o;
        _exit(v == 1048576 && vemogc_page_cache() == 1048576 && o.h->keep_bytes == 1048576 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv("VEMOGC_KEEP_MB", "-1", 1);
        _exit(vemogc_page_cache() == (uint64_t)-1048576 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        unsetenv("VEMOGC_KEEP_MB");
        _exit(vemogc_page_cache() == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

int polls = 0;
void count_poll() { polls++; }
int allow = 1;
int allow_poll() { return allow; }

TEST_F(Heap, PollCadence) {
  vemogc_check_interrupt = count_poll;
  polls = 0;
  for (int i = 0; i < 101; i++) vemo_alloc(8, h);
  EXPECT_EQ(polls, 0);
  vemo_alloc(8, h);  // the 102nd counted allocation
  EXPECT_EQ(polls, 1);
  for (int i = 0; i < 102; i++) vemo_alloc(8, h);
  EXPECT_EQ(polls, 2);
  mark_heap(h);
  EXPECT_EQ(polls, 3);
  // Hole allocations neither count nor poll.
  void *a = vemo_alloc(1000, h);
  vemo_alloc(8, h);
  vemo_free(a, h);
  int counted = h->nb_alloc;
  EXPECT_EQ(vemo_alloc(500, h), a);
  EXPECT_EQ(h->nb_alloc, counted);
  // A request that needs a new page polls at once.
  h->nb_alloc = 0;
  vemo_alloc(200000, h);
  EXPECT_EQ(polls, 4);
  // The interruptible test can veto, and a collecting heap never polls.
  vemogc_interruptible = allow_poll;
  allow = 0;
  mark_heap(h);
  EXPECT_EQ(polls, 4);
  allow = 1;
  h->collecting = 1;
  mark_heap(h);
  for (int i = 0; i < 300; i++) vemo_alloc(8, h);
  EXPECT_EQ(polls, 4);
  h->collecting = 0;
  mark_heap(h);
  EXPECT_EQ(polls, 5);
}

TEST_F(Heap, PollInterruptSkipsACollectingDefaultHeap) {
  ensure_thread_heaps();
  vemogc_check_interrupt = count_poll;
  polls = 0;
  vemo_poll_interrupt();
  EXPECT_EQ(polls, 1);
  sarn_ts.vemo_default_heap->collecting = 1;
  vemo_poll_interrupt();
  sarn_ts.vemo_default_heap->collecting = 0;
  EXPECT_EQ(polls, 1);
}

TEST_F(Heap, TracesAndDumps) {
  vemogc_verb = 1;
  testing::internal::CaptureStderr();
  vemo_alloc(150000, h);
  mark_heap(h);
  vemo_alloc(150000, h);
  restore_heap(h);
  std::string err = testing::internal::GetCapturedStderr();
  vemogc_verb = 0;
  EXPECT_NE(err.find("**************Increase Heap (150016,"), std::string::npos) << err;
  EXPECT_NE(err.find(",3 for 150008) ******************\n"), std::string::npos) << err;
  EXPECT_NE(err.find("\n ************* VEMO frees a page ! "), std::string::npos) << err;
  EXPECT_NE(err.find(" 4 ************\n"), std::string::npos) << err;

  testing::internal::CaptureStdout();
  infos_heap(h);
  std::string out = testing::internal::GetCapturedStdout();
  char expect[256];
  snprintf(expect, sizeof expect, "-------- heap infos ----------\nCURRENT PAGE : Page : %p Current : %p\nMARK : %p\n",
           (void *)h->current->start, (void *)h->current->cur, (void *)h->top->pos);
  EXPECT_EQ(out.rfind(expect, 0), 0u) << out;
  EXPECT_NE(out.find("--------------- 1 marks, 250016 bytes -------------\n"), std::string::npos) << out;
  unmark_heap(h);
}

TEST_F(Heap, LowLevelPagesAndMarks) {
  vemo_page *p = new_vemo_page(64, 7, 0);
  EXPECT_EQ(p->num, 8u);
  EXPECT_EQ(p->cur, p->start);
  void *a = alloc_page(p, 40);  // footprint 48 < 64
  EXPECT_EQ((char *)a, p->start + 8);
  EXPECT_EQ(alloc_page(p, 8), nullptr);  // 16 is not < 16
  EXPECT_EQ(alloc_page(p, 0), (void *)(p->start + 56));
  free(p);

  vemo_mark *m = new_vemo_mark_p(h->current, h);
  EXPECT_EQ(m, &h->mark_recs[1]);
  EXPECT_EQ(m->pos, h->current->cur);
  vemo_mark *n = advance_vemo_mark(m, h->current, h);
  EXPECT_EQ(m->newer, n);
  EXPECT_EQ(n->older, m);
  EXPECT_EQ(advance_vemo_mark(m, h->current, h), n);  // reused
  EXPECT_EQ(back_vemo_mark(n), m);
  EXPECT_EQ(h->nb_marks, 0);
  while (get_new_mark_ptr(h)) {
  }
  EXPECT_EQ(h->mark_recs_used, 1000);
  free_all_marks(h);
  EXPECT_EQ(h->top, nullptr);
  EXPECT_EQ(h->mark_recs_used, 0);
}

TEST_F(Heap, FreeAllPagesAndInternalFree) {
  for (int i = 0; i < 10; i++) vemo_alloc(90000, h);
  vemo_page *second = h->first->next_page;
  uint64_t first_size = h->first->size;
  h->first->next_page = nullptr;
  vemo_page *save = h->current;
  _internal_free_pages(h, second);
  EXPECT_EQ(h->bytes, first_size);
  h->current = h->first;
  (void)save;
  free_all_pages(h);
  EXPECT_EQ(h->first, nullptr);
  EXPECT_EQ(h->bytes, 0u);
  free_all_pages(nullptr);
  free_heap(h);
  EXPECT_EQ(h->top, nullptr);
  EXPECT_EQ(h->mark_recs_used, 0);
  init_vemo_heap(h);  // a freed record can be initialised again
  EXPECT_EQ(h->bytes, 100000u);
}

TEST(HeapGlobal, BytesSumTheGlobalHeaps) {
  ensure_thread_heaps();
  uint64_t sum = 0;
  for (int i = 0; i < VEMO_NB_GLOBAL_HEAPS; i++) sum += _vemo_global_heaps[i].bytes;
  EXPECT_EQ(vemogc_bytes(), sum);
  EXPECT_GE(sum, 200000u);
}

// Random allocation, freeing and resizing against a model: every live block
// keeps its contents, no two live blocks overlap, and the page bookkeeping
// stays consistent.
TEST_F(Heap, RandomWorkloadKeepsEveryLiveBlockIntact) {
  std::mt19937 rng(12345);
  struct Live { uint32_t len; unsigned char tag; };
  std::map<char *, Live> live;
  auto fill = [](char *p, uint32_t n, unsigned char t) { memset(p, t, n); };
  auto check = [&](char *p, const Live &l) {
    for (uint32_t i = 0; i < l.len; i++)
      if ((unsigned char)p[i] != l.tag) return false;
    return true;
  };
  mark_heap(h);
  for (int step = 0; step < 20000; step++) {
    int op = rng() % 10;
    if (op < 5 || live.empty()) {
      uint32_t n = (rng() % 4 == 0) ? rng() % 5000 : rng() % 300;
      char *p = (char *)vemo_alloc(n, h);
      ASSERT_EQ(live.count(p), 0u);
      unsigned char t = rng() & 0xff;
      fill(p, n, t);
      live[p] = {n, t};
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      char *p = it->first;
      Live l = it->second;
      ASSERT_TRUE(check(p, l)) << "step " << step;
      if (op < 8) {
        vemo_free(p, h);
        live.erase(it);
      } else {
        uint32_t n = rng() % 3000;
        char *q = (char *)vemo_realloc(p, l.len, n, h);
        uint32_t keep = std::min(n, l.len);
        for (uint32_t i = 0; i < keep; i++) ASSERT_EQ((unsigned char)q[i], l.tag);
        live.erase(it);
        unsigned char t = rng() & 0xff;
        fill(q, n, t);
        live[q] = {n, t};
      }
    }
  }
  char *prev_end = nullptr;
  for (auto &[p, l] : live) {
    ASSERT_TRUE(check(p, l));
    if (prev_end) ASSERT_LE(prev_end, p - 8);
    prev_end = p + l.len;
  }
  restore_heap(h);
  unmark_heap(h);
  EXPECT_EQ(h->current->cur, h->first->start);
}

}  // namespace
