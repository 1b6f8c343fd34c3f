// The paged heap: blocks, holes, marks, pages, polls, aborts and dumps.
#include <gtest/gtest.h>

#include <algorithm>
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

// Adjacent holes of one level merge; a hole of the outer level stays as it is
// while holes above a mark are made and merged, and the restore of that mark
// empties the cache.
TEST_F(Heap, AdjacentHolesMergeWithinALevelAndOuterHolesStay) {
  void *a = vemo_alloc(300, h);
  void *b = vemo_alloc(300, h);
  vemo_alloc(8, h);
  vemo_free(a, h);
  vemo_free(b, h);
  ASSERT_EQ(h->nb_holes, 1);
  EXPECT_EQ(h->holes_start[0], hdr(a));
  EXPECT_EQ(h->holes_end[0], hdr(b) + 312);

  vemo_mark *m = mark_heap(h);
  // Both bumped above the mark: c is too large for the outer hole, d too small
  // to be served from a hole at all.
  void *c = vemo_alloc(700, h);
  void *d = vemo_alloc(200, h);
  vemo_alloc(8, h);
  ASSERT_GE(hdr(c), m->pos);
  vemo_free(d, h);
  vemo_free(c, h);
  ASSERT_EQ(h->nb_holes, 2);
  int inner = h->holes_start[0] == hdr(a) ? 1 : 0;
  EXPECT_EQ(h->holes_start[1 - inner], hdr(a));
  EXPECT_EQ(h->holes_end[1 - inner], hdr(b) + 312);
  EXPECT_EQ(h->holes_start[inner], hdr(c));
  EXPECT_EQ(h->holes_end[inner], hdr(d) + 208);
  restore_heap(h);
  EXPECT_EQ(h->nb_holes, 0);
  EXPECT_EQ(h->current->cur, m->pos);
  unmark_heap(h);
}

// The merge rule never joins a range across the top mark's pos.  No sequence
// of calls is known to leave a cached hole ending exactly at a mark's pos, so
// this test checks the invariant directly: it writes the mark's pos by hand
// between two blocks and frees the upper one.
TEST_F(Heap, InvariantAHoleEndingAtTheMarkPosJoinsNoHoleAboveIt) {
  vemo_alloc(8, h);
  void *low = vemo_alloc(300, h);
  void *high = vemo_alloc(300, h);
  vemo_alloc(8, h);
  vemo_free(low, h);  // hole [low, high)
  ASSERT_EQ(h->nb_holes, 1);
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

// A model of the heap: random allocations (small, page-sized and large),
// frees, reallocs, nested marks, restores, unmarks and collections, against a
// list of the live blocks with their length, fill byte and level (the number
// of marks under which each was made).  Every few dozen steps every live
// block must still hold its bytes and no two live blocks may overlap.
//
// Level rules: a restore ends the blocks of the top level; an unmark hands
// them to the level below; a collection keeps exactly the registered blocks
// of the top level (a registration below the mark is not made: such a block,
// served from a hole of an outer level, ends like the others); blocks of
// outer levels are foreign to the top level, so freeing them does nothing
// and growing them copies them.
TEST_F(Heap, ModelOfMarksHolesReallocsRestoresUnmarksAndCollections) {
  struct Live {
    char *p;
    uint32_t len;
    unsigned char fill;
    int level;
  };
  std::mt19937 rng(20240611);
  std::vector<Live> live;
  int level = 0;
  auto pick_len = [&]() -> uint32_t {
    uint32_t r = rng() % 100;
    if (r < 70) return rng() % 300;
    if (r < 97) return 300 + rng() % 6000;
    return 60000 + rng() % 200000;  // a page of its own
  };
  auto make = [&](uint32_t n) {
    char *p = (char *)vemo_alloc(n, h);
    unsigned char f = (unsigned char)(rng() | 1);
    memset(p, f, n);
    live.push_back({p, n, f, level});
  };
  auto intact = [](const Live &l) {
    for (uint32_t i = 0; i < l.len; i++)
      if ((unsigned char)l.p[i] != l.fill) return false;
    return true;
  };
  auto check = [&](int step) {
    std::vector<Live> by_place = live;
    std::sort(by_place.begin(), by_place.end(), [](const Live &a, const Live &b) { return a.p < b.p; });
    for (size_t k = 0; k < by_place.size(); k++) {
      const Live &l = by_place[k];
      ASSERT_TRUE(intact(l)) << "step " << step << ": block of " << l.len << " bytes at level " << l.level;
      ASSERT_GE(len_of(l.p), l.len) << "step " << step;
      if (k > 0) ASSERT_LE(by_place[k - 1].p + by_place[k - 1].len, l.p - 8) << "step " << step << ": overlap";
    }
  };
  auto end_top_level = [&] {
    live.erase(std::remove_if(live.begin(), live.end(), [&](const Live &l) { return l.level == level; }),
               live.end());
  };

  int counts[8] = {};
  for (int step = 0; step < 6000; step++) {
    int op = rng() % 100;
    if (op < 35 || live.empty()) {
      make(pick_len());
      counts[0]++;
    } else if (op < 55) {  // free
      size_t k = rng() % live.size();
      vemo_free(live[k].p, h);
      if (live[k].level == level) live.erase(live.begin() + k);
      counts[1]++;
    } else if (op < 72) {  // realloc
      size_t k = rng() % live.size();
      Live l = live[k];
      uint32_t n = rng() % 4 == 0 ? pick_len() : (uint32_t)(rng() % (2 * l.len + 16));
      char *q = (char *)vemo_realloc(l.p, l.len, n, h);
      uint32_t keep = n < l.len ? n : l.len;
      for (uint32_t i = 0; i < keep; i++) ASSERT_EQ((unsigned char)q[i], l.fill) << "step " << step;
      if (l.level == level || q == l.p) {
        // In place or moved within the level; an outer block shrinks in place.
        live[k].p = q;
        live[k].len = n;
        live[k].fill = (unsigned char)(rng() | 1);
        memset(q, live[k].fill, n);
      } else {
        // An outer block grown: the copy belongs to this level, the block stays.
        unsigned char f = (unsigned char)(rng() | 1);
        memset(q, f, n);
        live.push_back({q, n, f, level});
      }
      counts[2]++;
    } else if (op < 80) {
      if (level < 6) {
        mark_heap(h);
        level++;
        counts[3]++;
      }
    } else if (op < 85) {
      restore_heap(h);
      end_top_level();
      counts[4]++;
    } else if (op < 91) {
      if (level > 0) {
        unmark_heap(h);
        for (Live &l : live)
          if (l.level == level) l.level = level - 1;
        level--;
        counts[5]++;
      }
    } else {  // collection
      std::vector<size_t> top;
      for (size_t k = 0; k < live.size(); k++)
        if (live[k].level == level) top.push_back(k);
      std::vector<void *> vars(2 * top.size() + 1);
      struct Root {
        size_t k, var;
        int copies;
      };
      std::vector<Root> roots;
      size_t v = 0;
      for (size_t k : top) {
        if (rng() % 3 == 0) continue;  // dropped
        uint32_t size = rng() % 5 == 0 ? (uint32_t)(rng() % (live[k].len + 1)) : live[k].len;
        int copies = rng() % 8 == 0 ? 2 : 1;  // the same block through two variables
        uint32_t before = h->nb_objects;
        for (int c = 0; c < copies; c++) {
          vars[v + c] = live[k].p;
          set_object(h, &vars[v + c], size, 0);
        }
        if (h->nb_objects > before) {
          roots.push_back({k, v, copies});
          live[k].len = size;
        }
        v += copies;
      }
      collecte_heap(h);
      if (level > 0) {
        std::vector<Live> next;
        for (const Live &l : live)
          if (l.level != level) next.push_back(l);
        for (const Root &r : roots) {
          Live l = live[r.k];
          l.p = (char *)vars[r.var];
          if (r.copies == 2) ASSERT_EQ(vars[r.var + 1], vars[r.var]) << "step " << step;
          next.push_back(l);
        }
        live = next;
      }
      counts[6]++;
    }
    if (step % 37 == 0) {
      check(step);
      if (HasFatalFailure()) return;
    }
  }
  check(6000);
  for (int c = 0; c < 7; c++) EXPECT_GT(counts[c], 20) << "operation " << c << " too rare to tell";
  while (level > 0) {
    restore_heap(h);
    unmark_heap(h);
    level--;
  }
  restore_heap(h);
  EXPECT_EQ(h->current, h->first);
  EXPECT_EQ(h->current->cur, h->first->start);
  EXPECT_EQ(h->first->next_page, nullptr);
}

}  // namespace
