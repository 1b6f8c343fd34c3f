// The compacting collector.
#include <gmp.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gmp_on_heap.h"
#include "runtime/vemo_gc.h"
#include "test_support.h"
#include "types/scalar.h"

namespace {

class Gc : public ::testing::Test {
 protected:
  OwnHeap own;
  vemo_heap *h = own.h;
};

TEST_F(Gc, EmptyTableReleasesEverythingAboveTheMark) {
  vemo_alloc(100, h);
  mark_heap(h);
  char *pos = h->top->pos;
  for (int i = 0; i < 100; i++) vemo_alloc(5000, h);
  ASSERT_NE(h->current, h->top->page);
  collecte_heap(h);
  EXPECT_EQ(h->current, h->top->page);
  EXPECT_EQ(h->current->cur, pos);
  EXPECT_EQ(h->current->next_page, nullptr);
  EXPECT_EQ(h->bytes, 100000u);
  unmark_heap(h);
}

TEST_F(Gc, BlocksAlreadyInPlaceStayAndKeepTheirBytes) {
  mark_heap(h);
  char *pos = h->top->pos;
  char *a = (char *)vemo_alloc(40, h);
  char *b = (char *)vemo_alloc(100, h);
  memset(a, 'a', 40);
  memset(b, 'b', 100);
  char *a0 = a, *b0 = b;
  set_object(h, (void **)&b, 100, 0);
  set_object(h, (void **)&a, 40, 0);  // registration order does not matter
  vemo_alloc(3000, h);                // garbage after them
  collecte_heap(h);
  EXPECT_EQ(a, a0);
  EXPECT_EQ(b, b0);
  EXPECT_EQ(hdr(a), pos);
  EXPECT_EQ(h->current->cur, hdr(b) + 112);
  EXPECT_EQ(std::string(a, 40), std::string(40, 'a'));
  EXPECT_EQ(std::string(b, 100), std::string(100, 'b'));
  EXPECT_EQ(h->nb_objects, 0u);
  unmark_heap(h);
}

TEST_F(Gc, SurvivorsArePackedInOrderAndGarbageDropped) {
  mark_heap(h);
  char *pos = h->top->pos;
  std::vector<char *> keep;
  for (int i = 0; i < 300; i++) {
    vemo_alloc(700, h);  // garbage
    char *p = (char *)vemo_alloc(64 + i, h);
    memset(p, i & 0xff, 64 + i);
    keep.push_back(p);
  }
  ASSERT_GT(h->current->num, h->top->page->num);  // spans several pages
  for (auto &p : keep) set_object(h, (void **)&p, len_of(p), 0);
  collecte_heap(h);
  char *expect = pos;
  for (int i = 0; i < 300; i++) {
    ASSERT_EQ(hdr(keep[i]), expect) << i;
    EXPECT_EQ(len_of(keep[i]), 64u + i);
    EXPECT_EQ(guard_of(keep[i]), ~(h->current->num ^ (64u + i)));
    for (int j = 0; j < 64 + i; j++) ASSERT_EQ((unsigned char)keep[i][j], i & 0xff);
    expect += (64 + i + 15) & ~7;
  }
  EXPECT_EQ(h->current->cur, expect);
  // The moved blocks are ordinary blocks of the outer level afterwards.
  unmark_heap(h);
  vemo_free(keep[299], h);
  EXPECT_EQ(h->current->cur, hdr(keep[299]));
}

TEST_F(Gc, SameBlockThroughTwoVariablesMovesOnce) {
  mark_heap(h);
  vemo_alloc(500, h);
  char *p = (char *)vemo_alloc(32, h);
  strcpy(p, "shared block");
  char *q = p;
  set_object(h, (void **)&p, 32, 0);
  set_object(h, (void **)&q, 32, 0);
  collecte_heap(h);
  EXPECT_EQ(p, q);
  EXPECT_EQ(hdr(p), h->top->pos);
  EXPECT_STREQ(p, "shared block");
  EXPECT_EQ(h->current->cur, hdr(p) + 40);
  unmark_heap(h);
}

TEST_F(Gc, ShortRegistrationCutsTheBlock) {
  mark_heap(h);
  vemo_alloc(100, h);
  char *p = (char *)vemo_alloc(1000, h);
  memset(p, 'x', 1000);
  set_object(h, (void **)&p, 24, 0);
  collecte_heap(h);
  EXPECT_EQ(len_of(p), 24u);
  EXPECT_EQ(std::string(p, 24), std::string(24, 'x'));
  EXPECT_EQ(h->current->cur, hdr(p) + 32);
  unmark_heap(h);
}

TEST_F(Gc, ShiftedPointersKeepTheWordBeforeThem) {
  mark_heap(h);
  vemo_alloc(200, h);
  uint64_t *blk = (uint64_t *)vemo_alloc(8 + 4 * 8, h);
  blk[0] = 0xfeedULL;
  for (int i = 1; i <= 4; i++) blk[i] = i * 11;
  void *limbs = blk + 1;  // a pointer 8 bytes into its block
  set_object(h, &limbs, 32, 8);
  collecte_heap(h);
  uint64_t *nb = (uint64_t *)limbs - 1;
  EXPECT_EQ(hdr(nb), h->top->pos);
  EXPECT_EQ(len_of(nb), 40u);
  EXPECT_EQ(nb[0], 0xfeedULL);
  EXPECT_EQ(((uint64_t *)limbs)[3], 44u);
  unmark_heap(h);
}

TEST_F(Gc, VariablesInsideRegisteredBlocksTravelWithThem) {
  mark_heap(h);
  vemo_alloc(4000, h);
  // A record (registered) holding a pointer to a buffer (registered through
  // the field inside the record).
  struct Rec { char *buf; int n; };
  Rec *r = (Rec *)vemo_alloc(sizeof(Rec), h);
  vemo_alloc(3000, h);
  r->buf = (char *)vemo_alloc(50, h);
  strcpy(r->buf, "inner");
  r->n = 5;
  set_object(h, (void **)&r->buf, 50, 0);
  set_object(h, (void **)&r, sizeof(Rec), 0);
  collecte_heap(h);
  EXPECT_EQ(hdr(r), h->top->pos);
  EXPECT_EQ(r->n, 5);
  EXPECT_EQ(hdr(r->buf), (char *)r + 16);
  EXPECT_STREQ(r->buf, "inner");
  unmark_heap(h);
}

// GMP integers allocated on the heap under test: an array of mpz records and
// every limb array among garbage.
vemo_heap *gmp_heap;
void *gh_alloc(size_t n) { return vemo_alloc((uint32_t)n, gmp_heap); }
void *gh_realloc(void *p, size_t o, size_t n) { return vemo_realloc(p, (uint32_t)o, (uint32_t)n, gmp_heap); }
void gh_free(void *p, size_t n) { vemo_free_sized(p, (uint32_t)n, gmp_heap); }

TEST_F(Gc, ArrayOfGmpIntegersSurvivesPacked) {
  void *(*a)(size_t);
  void *(*r)(void *, size_t, size_t);
  void (*f)(void *, size_t);
  mp_get_memory_functions(&a, &r, &f);
  gmp_heap = h;
  mp_set_memory_functions(gh_alloc, gh_realloc, gh_free);
  mark_heap(h);
  const int n = 20;
  mpz_t *arr = (mpz_t *)vemo_alloc(n * sizeof(mpz_t), h);
  mpz_t junk;
  mpz_init(junk);
  for (int i = 0; i < n; i++) {
    mpz_init(arr[i]);
    mpz_ui_pow_ui(arr[i], 3, 50 + 40 * i);
    mpz_mul_ui(junk, arr[i], 7);  // garbage between the limb arrays
  }
  set_object(h, (void **)&arr, n * sizeof(mpz_t), 0);
  for (int i = 0; i < n; i++) set_object(h, (void **)&arr[i]->_mp_d, arr[i]->_mp_alloc * 8, 0);
  collecte_heap(h);
  EXPECT_EQ(hdr(arr), h->top->pos);
  char *expect = hdr(arr) + ((n * sizeof(mpz_t) + 15) & ~7);
  mpz_t check;
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(hdr(arr[i]->_mp_d), expect) << i;
    expect += (arr[i]->_mp_alloc * 8 + 15) & ~7;
  }
  EXPECT_EQ(h->current->cur, expect);
  unmark_heap(h);
  mp_set_memory_functions(a, r, f);
  mpz_init(check);
  for (int i = 0; i < n; i++) {
    mpz_ui_pow_ui(check, 3, 50 + 40 * i);
    EXPECT_EQ(mpz_cmp(check, arr[i]), 0) << i;
  }
  mpz_clear(check);
}

TEST_F(Gc, BaseMarkCollectsNothing) {
  char *p = (char *)vemo_alloc(100, h);
  strcpy(p, "kept");
  char *q = (char *)vemo_alloc(100, h);
  set_object(h, (void **)&q, 100, 0);
  vemogc_verb = 1;
  testing::internal::CaptureStderr();
  collecte_heap(h);
  std::string err = testing::internal::GetCapturedStderr();
  vemogc_verb = 0;
  EXPECT_EQ(err, "Root page : no collection \n");
  EXPECT_STREQ(p, "kept");
  EXPECT_EQ(h->nb_objects, 0u);
  EXPECT_EQ(h->current->cur, hdr(q) + 112);
  // The two halves at the base mark: no entry gets a new place, so the table
  // still names the registered variable, and the second half empties it.
  set_object(h, (void **)&q, 100, 0);
  collecte_heap_part1(h);
  EXPECT_EQ(get_new_pointer(h, q), (void *)&q);
  EXPECT_EQ(h->collecting, 0u);
  collecte_heap_part2(h);
  EXPECT_EQ(h->nb_objects, 0u);
  EXPECT_EQ(h->current->cur, hdr(q) + 112);
}

TEST_F(Gc, TwoPhaseCollectionTranslatesPointers) {
  mark_heap(h);
  vemo_alloc(1000, h);
  char *p = (char *)vemo_alloc(16, h);
  char *other = p;  // not registered
  set_object(h, (void **)&p, 16, 0);
  collecte_heap_part1(h);
  EXPECT_EQ(get_new_pointer(h, other), p);
  EXPECT_NE(p, other);
  collecte_heap_part2(h);
  EXPECT_EQ(get_new_pointer(h, other), nullptr);
  EXPECT_EQ(h->nb_objects, 0u);
  unmark_heap(h);
}

TEST_F(Gc, RegistrationsThatAreNotMade) {
  void *below = vemo_alloc(32, h);
  mark_heap(h);
  void *null = nullptr;
  void *m = malloc(32);
  set_object(h, &null, 8, 0);
  set_object(h, &below, 32, 0);
  set_object(h, &m, 32, 0);
  EXPECT_EQ(h->nb_objects, 0u);
  free(m);
  void *a = vemo_alloc(8, h), *b = vemo_alloc(8, h);
  set_object(h, &a, 8, 0);
  set_object(h, &b, 8, 0);
  unset_object(h, a);
  ASSERT_EQ(h->nb_objects, 1u);
  EXPECT_EQ(h->tab_cont[0].addr, b);
  unset_object(h, (void *)0x1234);  // no match: nothing
  EXPECT_EQ(h->nb_objects, 1u);
  restore_heap(h);
  EXPECT_EQ(h->nb_objects, 0u);
  unmark_heap(h);
}

TEST_F(Gc, RootTableGrowsAndIsTrimmedBack) {
  mark_heap(h);
  std::vector<void *> v(3000);
  for (auto &p : v) {
    p = vemo_alloc(8, h);
    set_object(h, &p, 8, 0);
  }
  EXPECT_EQ(h->tab_cont_size, 4096u);
  collecte_heap(h);
  vemo_trim_heap(h);
  EXPECT_EQ(h->tab_cont_size, 1024u);
  unmark_heap(h);
}

TEST_F(Gc, TableDump) {
  mark_heap(h);
  void *p = vemo_alloc(24, h);
  set_object(h, &p, 24, 0);
  testing::internal::CaptureStdout();
  print_tab_cont(h);
  std::string out = testing::internal::GetCapturedStdout();
  char expect[512];
  snprintf(expect, sizeof expect,
           "\n-------- tab_cont contents ----------\nNumber of objects: 1\nObject 0:\n  ptr: %p\n  addr: %p\n"
           "  size: 24\n  shift: 0\n  num: 2\n  new_num: 0\n-------------------\n--------------------------------\n",
           (void *)&p, p);
  EXPECT_EQ(out, expect);
  restore_heap(h);
  unmark_heap(h);
}

TEST(GcDefault, ForwardsActOnTheThreadsDefaultHeap) {
  ensure_thread_heaps();
  vemo_heap *d = sarn_ts.vemo_default_heap;
  int marks = d->nb_marks;
  jl_mark_default_heap();
  EXPECT_EQ(d->nb_marks, marks + 1);
  vemo_alloc(100, d);
  char *p = (char *)vemo_alloc(10, d);
  set_object(d, (void **)&p, 10, 0);
  collect_default_heap_part1();
  EXPECT_EQ(get_new_pointer_default_heap(nullptr), nullptr);
  collect_default_heap_part2();
  EXPECT_EQ(hdr(p), d->top->pos);
  restore_default_heap();
  jl_unmark_default_heap();
  EXPECT_EQ(d->nb_marks, marks);
}

uint32_t page_num_of(vemo_heap *h, char *p) {
  for (vemo_page *pg = h->first; pg; pg = pg->next_page)
    if (p >= pg->start && p < pg->end) return pg->num;
  return 0;
}

// Random mixes of kept and dropped blocks over many pages, with holes reused:
// kept blocks keep their bytes and end up contiguous from the mark, in the
// order in which they lay.
TEST_F(Gc, RandomCollectionsKeepExactlyTheRegisteredBytes) {
  std::mt19937 rng(99);
  for (int round = 0; round < 20; round++) {
    mark_heap(h);
    char *pos = h->top->pos;
    struct Kept { char *p; std::string bytes; uint32_t num; };
    std::vector<Kept> kept;
    std::vector<char *> garbage;
    for (int i = 0; i < 2000; i++) {
      uint32_t n = rng() % 2 ? rng() % 64 : rng() % 6000;
      char *p = (char *)vemo_alloc(n, h);
      for (uint32_t j = 0; j < n; j++) p[j] = (char)rng();
      int what = rng() % 10;
      if (what < 4) {
        kept.push_back({p, std::string(p, n), 0});
      } else {
        garbage.push_back(p);
        if (what < 6) {  // free an older garbage block: a hole, or a roll back
          size_t j = rng() % garbage.size();
          vemo_free(garbage[j], h);
          garbage.erase(garbage.begin() + j);
        }
      }
    }
    for (auto &k : kept) k.num = page_num_of(h, k.p);
    std::sort(kept.begin(), kept.end(),
              [](const Kept &a, const Kept &b) { return a.num != b.num ? a.num < b.num : a.p < b.p; });
    for (auto &k : kept) set_object(h, (void **)&k.p, (uint32_t)k.bytes.size(), 0);
    collecte_heap(h);
    char *expect = pos;
    vemo_page *pg = h->top->page;
    for (size_t i = 0; i < kept.size(); i++) {
      uint64_t f = (kept[i].bytes.size() + 15) & ~7ULL;
      if (!(f < (uint64_t)(pg->end - expect))) {
        pg = pg->next_page;
        expect = pg->start;
      }
      ASSERT_EQ(hdr(kept[i].p), expect) << "round " << round << " block " << i;
      ASSERT_EQ(std::string(kept[i].p, kept[i].bytes.size()), kept[i].bytes);
      expect += f;
    }
    EXPECT_EQ(h->current->cur, expect);
    restore_heap(h);
    unmark_heap(h);
  }
}

// Large pages emptied by a collection are released before the survivors are
// placed, so that a small result kept after a big temporary goes back to the
// normal pages instead of into the emptied large page.  The mark stands at
// the end of the first page, so no survivor fits there.  Each case allocates
// its blocks in order (sizes in bytes) and keeps those marked; the large
// pages still holding a kept block stay.
TEST_F(Gc, EmptiedLargePagesAreReleasedBeforeSurvivorsArePlaced) {
  struct Case {
    const char *name;
    std::vector<uint32_t> sizes;
    std::vector<bool> keep;
    int large_pages_left;
  } table[] = {
      {"temporary then result", {50u << 20, 300}, {false, true}, 0},
      {"the temporary kept too", {50u << 20, 300}, {true, true}, 1},
      {"results between two temporaries", {50u << 20, 300, 40u << 20, 300}, {false, true, false, true}, 0},
      {"only a temporary, dropped", {50u << 20}, {false}, 0},
  };
  for (auto &c : table) {
    SCOPED_TRACE(c.name);
    char *filler = (char *)vemo_alloc(99700, h);  // leaves 288 bytes in the first page
    mark_heap(h);
    std::vector<char *> blocks, vars;
    std::vector<size_t> kept;
    for (size_t i = 0; i < c.sizes.size(); i++) {
      char *p = (char *)vemo_alloc(c.sizes[i], h);
      memset(p, 'a' + (int)i, c.sizes[i] < 4096 ? c.sizes[i] : 4096);
      blocks.push_back(p);
      if (c.keep[i]) kept.push_back(i);
    }
    vars.resize(kept.size());
    std::vector<uint32_t> old_num(kept.size());
    for (size_t k = 0; k < kept.size(); k++) {
      vars[k] = blocks[kept[k]];
      old_num[k] = page_num_of(h, vars[k]);
      set_object(h, (void **)&vars[k], c.sizes[kept[k]], 0);
    }
    collecte_heap(h);

    uint64_t sum = 0;
    int large = 0;
    for (vemo_page *pg = h->first; pg; pg = pg->next_page) {
      sum += pg->size;
      large += pg->large != 0;
    }
    EXPECT_EQ(h->bytes, sum);
    EXPECT_EQ(large, c.large_pages_left);
    if (c.large_pages_left == 0) EXPECT_LT(h->bytes, (uint64_t)20 << 20);
    // Survivors keep their bytes, in their old order, each at or before its
    // old place.
    for (size_t k = 0; k < kept.size(); k++) {
      size_t i = kept[k];
      uint32_t n = c.sizes[i] < 4096 ? c.sizes[i] : 4096;
      EXPECT_EQ(std::string(vars[k], n), std::string(n, 'a' + (int)i)) << i;
      EXPECT_EQ(len_of(vars[k]), c.sizes[i]);
      uint32_t now = page_num_of(h, vars[k]), before = old_num[k];
      EXPECT_TRUE(now < before || (now == before && vars[k] <= blocks[i])) << i;
    }
    for (size_t k = 1; k < kept.size(); k++) {
      uint32_t a = page_num_of(h, vars[k - 1]), b = page_num_of(h, vars[k]);
      EXPECT_TRUE(a < b || (a == b && vars[k - 1] < vars[k])) << k;
    }
    restore_heap(h);
    unmark_heap(h);
    vemo_free(filler, h);
    vemo_trim_heap(h);
    ASSERT_EQ(h->bytes, 100000u);
  }
}


// A block already in its final place is not copied: with its data pages made
// read-only, any copy onto itself would fault.  Only its header, in the
// writable page before them, is rewritten.
TEST_F(Gc, BlockInPlaceIsNotWritten) {
  const uintptr_t os_page = (uintptr_t)sysconf(_SC_PAGESIZE);
  mark_heap(h);
  const uint32_t n = 50000;
  char *b = (char *)vemo_alloc(n, h);
  for (uint32_t i = 0; i < n; i++) b[i] = (char)(i * 7);
  vemo_alloc(2000, h);  // garbage
  char *c = (char *)vemo_alloc(300, h);
  memset(c, 'c', 300);
  char *b0 = b;
  uintptr_t lo = ((uintptr_t)b + os_page - 1) & ~(os_page - 1);
  uintptr_t hi = ((uintptr_t)b + n) & ~(os_page - 1);
  ASSERT_GT(hi, lo);
  ASSERT_GT(lo, (uintptr_t)hdr(b));
  set_object(h, (void **)&c, 300, 0);
  set_object(h, (void **)&b, n - 10, 0);  // cut: the header changes
  ASSERT_EQ(mprotect((void *)lo, hi - lo, PROT_READ), 0);
  collecte_heap(h);
  ASSERT_EQ(mprotect((void *)lo, hi - lo, PROT_READ | PROT_WRITE), 0);
  EXPECT_EQ(b, b0);
  EXPECT_EQ(len_of(b), n - 10);
  for (uint32_t i = 0; i < n - 10; i++) ASSERT_EQ(b[i], (char)(i * 7)) << i;
  EXPECT_EQ(hdr(c), b + ((n - 10 + 15) & ~7u) - 8);
  EXPECT_EQ(std::string(c, 300), std::string(300, 'c'));
  unmark_heap(h);
}

// Random collections with shifted pointers, blocks registered through two
// variables, variables kept inside another registered block, freed blocks and
// large pages: every variable gets its block's new place, every kept block its
// bytes and its cut length.
TEST_F(Gc, RandomRootsWithShiftsDuplicatesAndInnerVariables) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; round++) {
    vemo_alloc(rng() % 5000, h);
    mark_heap(h);
    struct Kept {
      char *blk;
      int shift;
      uint32_t size;
      std::string bytes;
    };
    std::vector<Kept> kept;
    int n = rng() % 300;
    for (int i = 0; i < n; i++) {
      uint32_t len = rng() % 16 == 0 ? rng() % 300000 : rng() % 200;
      if (len < 16) len = 16;
      char *b = (char *)vemo_alloc(len, h);
      for (uint32_t j = 0; j < len; j++) b[j] = (char)rng();
      if (rng() % 3 == 0) {
        if (rng() % 2) vemo_free(b, h);
        continue;
      }
      int shift = rng() % 2 ? 8 : 0;
      uint32_t size = len - shift - (rng() % 2 ? 0 : rng() % 8);
      kept.push_back({b, shift, size, std::string(b, shift + size)});
    }
    // Each kept block is reached from a variable on the stack and from one or
    // two variables in a table that is itself a kept block.
    size_t m = kept.size();
    uint32_t tab_len = (uint32_t)(2 * m * sizeof(void *) + 8);
    void **table = (void **)vemo_alloc(tab_len, h);
    std::vector<void *> outside(m);
    for (size_t i = 0; i < m; i++) {
      outside[i] = kept[i].blk + kept[i].shift;
      table[2 * i] = outside[i];
      table[2 * i + 1] = rng() % 2 ? outside[i] : nullptr;
    }
    void *tab = table;
    std::vector<size_t> order(m);
    for (size_t i = 0; i < m; i++) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i : order) {
      set_object(h, &outside[i], kept[i].size, kept[i].shift);
      set_object(h, &table[2 * i], kept[i].size, kept[i].shift);
      if (table[2 * i + 1]) set_object(h, &table[2 * i + 1], kept[i].size, kept[i].shift);
    }
    set_object(h, &tab, tab_len, 0);
    collecte_heap(h);
    void **moved = (void **)tab;
    for (size_t i = 0; i < m; i++) {
      ASSERT_EQ(moved[2 * i], outside[i]) << round << " " << i;
      if (moved[2 * i + 1]) ASSERT_EQ(moved[2 * i + 1], outside[i]);
      char *b = (char *)outside[i] - kept[i].shift;
      ASSERT_EQ(std::string(b, kept[i].shift + kept[i].size), kept[i].bytes) << round << " " << i;
      ASSERT_EQ(len_of(b), kept[i].shift + kept[i].size);
    }
    if (rng() % 2) restore_heap(h);
    unmark_heap(h);
  }
}

// MPFR numbers and MPFI intervals on the thread's default heap.
class GcMpfr : public ::testing::Test {
 protected:
  GmpOnHeap routing;
  vemo_heap *h = sarn_ts.vemo_default_heap;
};

// MPFR stores the count of limbs it allocated as an mp_size_t, the 64-bit
// word directly before the limbs.  Its low half is that word's first 32 bits;
// the 32-bit word directly before the limbs is the high half, 0.  A root
// sized from that word would keep the count and drop the mantissa.
TEST_F(GcMpfr, LimbCountIsTheWordBeforeTheLimbs) {
  mark_heap(h);
  mpfr_t f;
  mpfr_init2(f, 200);
  mpfr_const_pi(f, MPFR_RNDN);
  const mp_limb_t *d = f->_mpfr_d;
  EXPECT_EQ(((const int64_t *)d)[-1], 4);
  EXPECT_EQ(((const uint32_t *)d)[-1], 0u);
  EXPECT_EQ(len_of((char *)d - 8), 8u + 4 * 8);
  vemo_alloc(100, h);  // garbage before it after the collection's move
  mpfr_set_prec(f, 64);  // the block stays; so does the count
  EXPECT_EQ(((const int64_t *)f->_mpfr_d)[-1], 4);

  // Sized from the 32-bit word, the block is cut to the count word alone.
  mpfr_t g;
  mpfr_init2(g, 200);
  mpfr_set_ui(g, 3, MPFR_RNDN);
  void *limbs = g->_mpfr_d;
  set_object(h, &limbs, ((const uint32_t *)g->_mpfr_d)[-1] * 8u, 8);
  collecte_heap(h);
  EXPECT_EQ(len_of((char *)limbs - 8), 8u);
  restore_heap(h);
  unmark_heap(h);
}

// A 200-bit number and a 200-bit interval made among garbage survive a
// collection bit for bit, packed at the mark, with the block lengths MPFR
// frees them with.
TEST_F(GcMpfr, NumberAndIntervalSurviveBitForBit) {
  mark_heap(h);
  char *pos = h->top->pos;
  mpz_t junk;
  mpz_init(junk);
  mpz_ui_pow_ui(junk, 10, 400);
  mpfr_t f, g;
  mpfr_init2(f, 200);
  mpfr_init2(g, 900);
  mpfr_sqrt_ui(f, 2, MPFR_RNDN);
  mpfr_const_euler(g, MPFR_RNDN);  // leaves MPFR's cache on the heap too
  mpfi_t x;
  mpfi_init2(x, 200);
  mpz_mul(junk, junk, junk);
  mpfi_const_pi(x);
  mpfi_log(x, x);
  mpfr_clear(g);

  struct Saved {
    std::string limbs;
    mpfr_exp_t exp;
    int sign;
    mpfr_prec_t prec;
  };
  auto save = [](const bfr *v) {
    return Saved{std::string((const char *)v->_mpfr_d, 4 * 8), v->_mpfr_exp, v->_mpfr_sign, v->_mpfr_prec};
  };
  Saved sf = save(f), sl = save(&x->left), sr = save(&x->right);
  ASSERT_NE(sl.limbs, sr.limbs);  // a proper interval

  bfr_set_root(f);
  bfi_set_root(x);
  collecte_heap(h);

  const bfr *v[] = {f, &x->left, &x->right};
  const Saved *s[] = {&sf, &sl, &sr};
  for (int i = 0; i < 3; i++) {
    char *block = (char *)v[i]->_mpfr_d - 8;
    EXPECT_EQ(hdr(block), pos + i * fp(40)) << i;
    EXPECT_EQ(len_of(block), 40u) << i;
    EXPECT_EQ(((const int64_t *)v[i]->_mpfr_d)[-1], 4) << i;
    EXPECT_EQ(std::string((const char *)v[i]->_mpfr_d, 32), s[i]->limbs) << i;
    EXPECT_EQ(v[i]->_mpfr_exp, s[i]->exp) << i;
    EXPECT_EQ(v[i]->_mpfr_sign, s[i]->sign) << i;
    EXPECT_EQ(v[i]->_mpfr_prec, s[i]->prec) << i;
  }
  EXPECT_EQ(h->current->cur, pos + 3 * fp(40));
  // The survivors compute as before: log(pi) and sqrt(2) again, compared.
  mpfr_t check;
  mpfr_init2(check, 200);
  mpfr_sqrt_ui(check, 2, MPFR_RNDN);
  EXPECT_TRUE(mpfr_equal_p(check, f));
  mpfr_const_pi(check, MPFR_RNDD);
  mpfr_log(check, check, MPFR_RNDD);
  EXPECT_LE(mpfr_cmp(&x->left, check), 0);
  mpfr_clear(check);
  // MPFR frees them with the lengths the collector wrote: back to the mark.
  mpfr_free_cache();
  mpfi_clear(x);
  mpfr_clear(f);
  EXPECT_EQ(h->current->cur, pos);
  unmark_heap(h);
}

}  // namespace
