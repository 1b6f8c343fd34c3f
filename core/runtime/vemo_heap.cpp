// The paged heap: pages carved by a bump pointer, blocks with a guard/length
// header, a stack of marks, a cache of freed holes and the page cache.
#include "runtime/vemo_heap.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/tuning.h"
#include "runtime/vemo_heap_impl.h"

extern "C" {

// Static storage starts every heap at zero, so a heap that was never initialised adds 0 to the sum
// in vemogc_bytes.
vemo_heap _vemo_global_heaps[VEMO_NB_GLOBAL_HEAPS];
vemogc_hook vemogc_check_interrupt = default_vemogc_check_interrupt;
vemogc_test vemogc_interruptible = nullptr;
vemogc_hook vemogc_abort = default_vemogc_abort;
int vemogc_abort_msg = 0;
int vemogc_verb = 0;

}  // extern "C"

// The page-cache limit in bytes read from VEMOGC_KEEP_MB; INT64_MIN until read.
static std::atomic<int64_t> page_cache{INT64_MIN};

// Stores the code before the call because the hook takes no argument and can only learn it from
// vemogc_abort_msg. Callers rely on this function not returning: they use a pointer right after
// testing it for null, with no second way out.
void vemo_fatal(int code) {
  vemogc_abort_msg = code;
  vemogc_abort();
  abort();  // the hook must not return
}

// Without a test installed the hook runs at every poll; with one, it runs only when the test
// answers nonzero. The pointer is copied first so that the value tested is the value called.
void vemo_poll(void) {
  vemogc_test t = vemogc_interruptible;
  if (!t || t()) vemogc_check_interrupt();
}

// The counting rule: one poll every poll_every + 2 counted allocations.
static inline void count_alloc(vemo_heap *h) {
  // The old value is compared: with poll_every at 100, calls 1 to 101 see 0 to 100 and pass, and
  // call 102 sees 101, restarts the count and polls.
  if (h->nb_alloc++ > h->poll_every) {
    h->nb_alloc = 0;
    if (!h->collecting) vemo_poll();
  }
}

// The guard ties a block to its page and length, which is how locate recognises it. On page 2 with
// length 100, 2 ^ 100 is 102 and the guard is 0xFFFFFF99. Whoever changes the length must rewrite
// both words.
static inline void write_header(char *hdr, uint32_t num, uint32_t len) {
  uint32_t *w = (uint32_t *)hdr;
  w[0] = ~(num ^ len);
  w[1] = len;
}

static inline uint32_t header_len(const void *block) { return ((const uint32_t *)block)[-1]; }
static inline uint32_t header_guard(const void *block) { return ((const uint32_t *)block)[-2]; }

static void trace_release(vemo_page *p) {
  if (vemogc_verb)
    fprintf(stderr, "\n ************* VEMO frees a page ! %p %lu ************\n", (void *)p->start,
            (unsigned long)p->num);
}

static vemo_page *last_page(vemo_heap *h) {
  vemo_page *p = h->current;
  while (p->next_page) p = p->next_page;
  return p;
}

// Appends a page big enough for `need` bytes after the last page.
static vemo_page *grow(vemo_heap *h, uint64_t need) {
  // A quarter of the heap's bytes, held between the two page bounds: a heap of 100000 bytes gives
  // 25000, raised to 100000, while one of 40000000 gives 10000000.
  uint64_t base = h->bytes / sarn::HEAP_PAGE_SHARE;
  if (base < sarn::HEAP_FIRST_PAGE) base = sarn::HEAP_FIRST_PAGE;
  if (base > sarn::HEAP_MAX_PAGE) base = sarn::HEAP_MAX_PAGE;
  uint64_t size = base;
  uint32_t large = 0;
  // With a base of 100000, a need of 50000 still gets an ordinary page, but 60000 gets a large one
  // of 60008 bytes. Large pages are never kept by vemo_trim_pages.
  if (base / sarn::HEAP_LARGE_SHARE < need) {
    size = need + 8;
    large = 1;
  }
  // The new number is one above the last page's, so numbers rise along the chain. The collector
  // sorts blocks by page number and then address, and depends on this to visit them in chain
  // order.
  vemo_page *last = last_page(h);
  vemo_page *p = new_vemo_page(size, last->num, large);
  last->next_page = p;
  h->bytes += size;
  if (h->bytes > h->peak_bytes) h->peak_bytes = h->bytes;
  if (vemogc_verb)
    fprintf(stderr, "\n**************Increase Heap (%zu,%p,%lu for %zu) ******************\n",
            (size_t)size, (void *)p, (unsigned long)p->num, (size_t)need);
  h->current = p;
  if (!fits(p, need)) vemo_fatal(VEMO_ABORT_PAGE_SMALL);
  return p;
}

// Takes `need` bytes from the current page, else from the first later page with room, else from a
// new one. The current page only moves forward here, so pages after it hold no live blocks, and
// the unused ends of skipped pages stay unused until a reset to a mark. The caller writes the
// header, using the page returned in `where`.
char *vemo_bump(vemo_heap *h, uint64_t need, vemo_page **where) {
  vemo_page *p = h->current;
  if (fits(p, need)) {
    char *hdr = p->cur;
    p->cur += need;
    count_alloc(h);
    *where = p;
    return hdr;
  }
  count_alloc(h);
  // Leaving the current page polls whatever the count says, except during a collection, when
  // blocks are only partly moved.
  if (!h->collecting) vemo_poll();
  for (vemo_page *q = p->next_page; q; q = q->next_page) {
    if (fits(q, need)) {
      h->current = q;
      char *hdr = q->cur;
      q->cur += need;
      *where = q;
      return hdr;
    }
    p = q;
  }
  h->current = p;  // the last page
  vemo_page *n = grow(h, need);
  char *hdr = n->cur;
  n->cur += need;
  *where = n;
  return hdr;
}

static inline void remove_hole(vemo_heap *h, int i) {
  int last = --h->nb_holes;
  h->holes_start[i] = h->holes_start[last];
  h->holes_end[i] = h->holes_end[last];
  h->holes_page[i] = h->holes_page[last];
}

// Larger requests try the cached holes first, taking the first that is big enough; the rest go to
// the bump pointer. An allocation served from a hole is not counted and does not poll.
extern "C" void *vemo_alloc(uint32_t n, vemo_heap *h) {
  uint64_t need = footprint(n);
  if (n > sarn::HEAP_HOLE_MIN && h->nb_holes > 0) {
    for (int i = 0; i < h->nb_holes; i++) {
      uint64_t room = (uint64_t)(h->holes_end[i] - h->holes_start[i]);
      if (room < need) continue;
      char *hdr = h->holes_start[i];
      vemo_page *pg = h->holes_page[i];
      // A small remainder goes with the block instead of staying cached. From a hole of 1000
      // bytes, a need of 800 leaves 200 and removes the hole; a need of 600 leaves 400, and the
      // hole now starts 600 bytes later.
      if (room - need <= sarn::HEAP_HOLE_MIN)
        remove_hole(h, i);
      else
        h->holes_start[i] += need;
      write_header(hdr, pg->num, n);
      return hdr + 8;
    }
  }
  vemo_page *pg;
  char *hdr = vemo_bump(h, need, &pg);
  write_header(hdr, pg->num, n);
  return hdr + 8;
}

// Finds the page of a block.  `any_in_current` accepts a block of the current
// page wherever it lies relative to the top mark (the resize rule); otherwise
// a block of the top mark's page below the mark belongs to an outer level.
// Returns null for a foreign block (not found or guard mismatch).
static vemo_page *locate(vemo_heap *h, void *block, bool any_in_current) {
  uintptr_t b = (uintptr_t)block;
  uintptr_t hdr = b - 8;
  vemo_mark *m = h->top;
  vemo_page *mp = m->page;
  vemo_page *cur = h->current;
  vemo_page *found = nullptr;
  if (cur && hdr >= (uintptr_t)cur->start && b <= (uintptr_t)cur->cur) {
    found = cur;
  } else if (hdr >= (uintptr_t)mp->start && hdr < (uintptr_t)mp->cur) {
    found = mp;
  } else {
    // Pages before the mark's page are not searched, so their blocks count as foreign.
    for (vemo_page *q = mp->next_page; q; q = q->next_page)
      if (hdr >= (uintptr_t)q->start && hdr < (uintptr_t)q->cur) {
        found = q;
        break;
      }
  }
  if (!found) return nullptr;
  if (found == mp && hdr < (uintptr_t)m->pos && !(any_in_current && found == cur)) return nullptr;
  // The header is read only after the range tests have placed the address inside a page. Since the
  // guard includes the page number, a matching length alone is not enough.
  if (header_guard(block) != ~(found->num ^ header_len(block))) return nullptr;
  return found;
}

// True when the range [s, e) of page p lies on both sides of the top mark.
static inline bool straddles_mark(vemo_heap *h, vemo_page *p, char *s, char *e) {
  vemo_mark *m = h->top;
  return p == m->page && s < m->pos && e > m->pos;
}

// Lowers the end of the current page to p, then lets it fall through holes that touch it. If a
// block at 300 to 500 is freed beside a hole at 100 to 300, the end drops to 300 and then to 100.
// The early return is for the usual case: holes_top is at or above the end of every hole, so below
// p nothing can touch.
void vemo_roll_back(vemo_heap *h, char *p) {
  vemo_page *cur = h->current;
  cur->cur = p;
  if ((uintptr_t)h->holes_top < (uintptr_t)p) return;
  vemo_mark *m = h->top;
  bool changed = true;
  while (changed) {
    changed = false;
    for (int i = 0; i < h->nb_holes; i++) {
      if (h->holes_page[i] != cur || h->holes_end[i] != cur->cur) continue;
      // Absorbing a hole that begins below the mark would put the bump pointer under the mark, and
      // new blocks would then survive its restore.
      if (cur == m->page && h->holes_start[i] < m->pos) continue;
      cur->cur = h->holes_start[i];
      remove_hole(h, i);
      changed = true;
      break;
    }
  }
  char *top = nullptr;
  for (int i = 0; i < h->nb_holes;) {
    // Space past the new end is bump space again; a hole left there could hand out the same bytes
    // twice. The index stays put after a removal because the last hole has moved into this slot.
    if (h->holes_page[i] == cur && h->holes_end[i] > cur->cur) {
      remove_hole(h, i);
      continue;
    }
    if (h->holes_end[i] > top) top = h->holes_end[i];
    i++;
  }
  h->holes_top = top;
}

// Gives back a block that locate has accepted: the newest one of the current page lowers the bump
// pointer, others become holes. The size comes from the header's length, so slack left by a hole's
// remainder or a shrink is not recovered.
static void free_in(vemo_heap *h, void *block, vemo_page *pg) {
  char *hdr = (char *)block - 8;
  uint64_t f = footprint(header_len(block));
  char *end = hdr + f;
  if (pg == h->current && end == pg->cur) {
    // Newest block of the current page (locate has excluded blocks below the mark).
    vemo_roll_back(h, hdr);
    return;
  }
  // Small holes are worth a slot only on the current page, where a later roll-back can absorb
  // them; vemo_alloc does not serve small requests from holes.
  if (pg != h->current && f <= sarn::HEAP_HOLE_MIN) return;
  if ((uintptr_t)end > (uintptr_t)pg->cur) return;
  char *s = hdr, *e = end;
  bool joined = true;
  // Each join can bring the range up against another hole, so the search restarts until a pass
  // finds none. Freeing 200 to 300 between holes 100 to 200 and 300 to 400 ends as one hole, 100
  // to 400.
  while (joined) {
    joined = false;
    for (int i = 0; i < h->nb_holes; i++) {
      if (h->holes_page[i] != pg) continue;
      char *ns, *ne;
      if (h->holes_end[i] == s) {
        ns = h->holes_start[i];
        ne = e;
      } else if (h->holes_start[i] == e) {
        ns = s;
        ne = h->holes_end[i];
      } else {
        continue;
      }
      // A hole across the mark could yield one block lying on both sides, of which a restore would
      // end only part.
      if (straddles_mark(h, pg, ns, ne)) continue;
      s = ns;
      e = ne;
      remove_hole(h, i);
      joined = true;
      break;
    }
  }
  int slot;
  if (h->nb_holes < VEMO_NB_HOLES) {
    slot = h->nb_holes++;
  } else {
    // With all slots taken, holes are overwritten in turn. The forgotten space is not lost for
    // good: it returns when the heap is reset to a mark below it.
    slot = h->holes_next;
    h->holes_next = (h->holes_next + 1) % VEMO_NB_HOLES;
  }
  h->holes_start[slot] = s;
  h->holes_end[slot] = e;
  h->holes_page[slot] = pg;
  if (e > h->holes_top) h->holes_top = e;
}

extern "C" {

void vemo_free(void *block, vemo_heap *h) {
  if (!block) return;
  vemo_page *pg = locate(h, block, false);
  if (pg) free_in(h, block, pg);
}

// Frees only when the header holds exactly `size`, the length last asked for; on a mismatch
// nothing happens.
void vemo_free_sized(void *block, uint32_t size, vemo_heap *h) {
  if (!block) return;
  vemo_page *pg = locate(h, block, false);
  if (pg && header_len(block) == size) free_in(h, block, pg);
}

// Resizes in place when the block is the newest of the current page and above the mark, otherwise
// copies to grow and only rewrites the header to shrink. A block that locate rejects, or whose
// length differs from old_len, is never altered: growing copies it and leaves the old one,
// shrinking returns it as it is.
void *vemo_realloc(void *block, uint32_t old_len, uint32_t new_len, vemo_heap *h) {
  if (!block) return vemo_alloc(new_len, h);
  vemo_page *pg = locate(h, block, true);
  if (!pg || header_len(block) != old_len) {
    if (new_len > old_len) {
      void *nb = vemo_alloc(new_len, h);
      memcpy(nb, block, old_len);
      return nb;
    }
    return block;
  }
  char *hdr = (char *)block - 8;
  vemo_mark *m = h->top;
  // A block of an outer level may share the current page. It must not be extended or rolled back
  // here, because the mark's position would no longer separate the levels.
  bool below_mark = pg == m->page && (uintptr_t)hdr < (uintptr_t)m->pos;
  if (pg == h->current && !below_mark && hdr + footprint(old_len) == pg->cur &&
      footprint(new_len) < (uint64_t)(pg->end - hdr)) {
    char *ncur = hdr + footprint(new_len);
    if (new_len < old_len)
      vemo_roll_back(h, ncur);
    else
      pg->cur = ncur;
    write_header(hdr, pg->num, new_len);
    return block;
  }
  if (new_len > old_len) {
    void *nb = vemo_alloc(new_len, h);
    memcpy(nb, block, old_len);
    // Freed only after the copy, since freeing may open its bytes to reuse. For a block below the
    // mark this does nothing, as vemo_free rejects it.
    vemo_free(block, h);
    return nb;
  }
  write_header(hdr, pg->num, new_len);
  return block;
}

// Reads the length in front of the block before any check, so the pointer must be null or come
// from a heap.
void *vemo_resize(void *block, uint32_t new_len, vemo_heap *h) {
  if (!block) return vemo_alloc(new_len, h);
  return vemo_realloc(block, header_len(block), new_len, h);
}

void VEMO_UNCOLLECTED_FREE(void *p) { free(p); }

}  // extern "C"

// ---------------------------------------------------------------------------
// Pages

void vemo_release_page(vemo_heap *h, vemo_page *p) {
  trace_release(p);
  h->bytes -= p->size;
  free(p);
}

// Walks the pages after the current one, which hold no live blocks, and keeps ordinary ones up to
// keep_bytes in total. With 250000 and three pages of 100000, two stay and the third is freed. A
// page that is too big does not end the walk; a smaller one behind it may still be kept.
void vemo_trim_pages(vemo_heap *h) {
  vemo_page *prev = h->current;
  uint64_t t = 0;
  while (vemo_page *p = prev->next_page) {
    if (p->large || t + p->size > h->keep_bytes) {
      prev->next_page = p->next_page;
      vemo_release_page(h, p);
    } else {
      p->cur = p->start;
      t += p->size;
      prev = p;
    }
  }
}

// Moves only the bump pointers and leaves the bytes untouched, which the collector needs: it
// assigns new places after this call and copies the old contents afterwards. Holes are dropped
// because they may describe space that is free again.
void vemo_reset_to_mark(vemo_heap *h) {
  h->nb_holes = 0;
  h->holes_top = nullptr;
  vemo_mark *m = h->top;
  h->current = m->page;
  h->current->cur = m->pos;
  for (vemo_page *p = h->current->next_page; p; p = p->next_page) p->cur = p->start;
}

extern "C" {

vemo_page *new_vemo_page(uint64_t size, uint32_t previous_num, uint32_t large) {
  uint64_t total = (sizeof(vemo_page) + size + 7) & ~(uint64_t)7;
  vemo_page *p = (vemo_page *)malloc(total);
  if (!p) vemo_fatal(VEMO_ABORT_PAGE);
  // The usable bytes follow the descriptor in the same allocation, so one free releases both.
  p->start = (char *)(p + 1);
  p->cur = p->start;
  p->end = p->start + size;
  p->size = size;
  p->num = previous_num + 1;
  p->large = large;
  p->next_page = nullptr;
  return p;
}

// Carves from the given page alone and returns null when it is full. No guard or length is written
// and no allocation is counted.
void *alloc_page(vemo_page *page, uint32_t n) {
  uint64_t need = footprint(n);
  if (!fits(page, need)) return nullptr;
  char *hdr = page->cur;
  page->cur += need;
  return hdr + 8;
}

// Threads that race on the first call compute the same value, so relaxed order is enough. A
// setting of 3 gives 3145728 bytes and an unset variable 0; a negative one wraps to a huge limit
// that keeps ordinary pages. No 32-bit count of megabytes can produce the INT64_MIN sentinel.
uint64_t vemogc_page_cache(void) {
  int64_t v = page_cache.load(std::memory_order_relaxed);
  if (v == INT64_MIN) {
    const char *s = getenv("VEMOGC_KEEP_MB");
    v = s ? (int64_t)(int32_t)atol(s) * 1048576 : 0;
    page_cache.store(v, std::memory_order_relaxed);
  }
  return (uint64_t)v;
}

// Overwrites the fields without releasing what they held, so a heap in use must go through
// free_heap first. The page limit is copied here; each heap keeps its own.
void init_vemo_heap(vemo_heap *h) {
  if (!h) vemo_fatal(VEMO_ABORT_NO_HEAP);
  h->tab_cont_size = VEMO_ROOTS_START;
  h->keep_bytes = vemogc_page_cache();
  vemo_page *p = new_vemo_page(sarn::HEAP_FIRST_PAGE, 1, 0);
  h->first = h->current = p;
  h->bytes = h->peak_bytes = sarn::HEAP_FIRST_PAGE;
  h->tab_cont = (vemo_object *)malloc(VEMO_ROOTS_START * sizeof(vemo_object));
  if (!h->tab_cont) vemo_fatal(VEMO_ABORT_ROOTS_INIT);
  h->mark_recs = (vemo_mark *)calloc(VEMO_MARK_RECORDS, sizeof(vemo_mark));
  if (!h->mark_recs) vemo_fatal(VEMO_ABORT_MARKS_INIT);
  // The base mark sits at the start of the first page, so restoring to it empties the heap. Its
  // null `older` is how back_vemo_mark and the collector recognise it.
  vemo_mark *base = &h->mark_recs[0];
  base->page = p;
  base->pos = p->start;
  base->older = base->newer = nullptr;
  h->top = base;
  h->mark_recs_used = 1;
  h->nb_objects = 0;
  h->nb_marks = 0;
  h->nb_holes = 0;
  h->holes_top = nullptr;
  h->holes_next = 0;
  h->nb_alloc = 0;
  h->poll_every = sarn::HEAP_POLL_EVERY;
  h->collecting = 0;
}

void _internal_free_pages(vemo_heap *h, vemo_page *page) {
  if (!page) return;
  // Free last first: reverse the chain, then walk it.
  vemo_page *rev = nullptr;
  while (page) {
    vemo_page *next = page->next_page;
    page->next_page = rev;
    rev = page;
    page = next;
  }
  while (rev) {
    vemo_page *next = rev->next_page;
    vemo_release_page(h, rev);
    rev = next;
  }
}

void free_all_pages(vemo_heap *h) {
  if (!h) return;
  _internal_free_pages(h, h->first);
  h->first = nullptr;
  h->current = nullptr;
}

void free_all_marks(vemo_heap *h) {
  h->top = nullptr;
  h->mark_recs_used = 0;
}

// Leaves the vemo_heap structure itself to its owner, ready for init_vemo_heap. A second call
// finds null pointers and does nothing more.
void free_heap(vemo_heap *h) {
  if (!h) return;
  free_all_pages(h);
  free(h->tab_cont);
  h->tab_cont = nullptr;
  h->nb_objects = 0;
  free(h->mark_recs);
  h->mark_recs = nullptr;
  free_all_marks(h);
  h->nb_marks = 0;
  h->nb_holes = 0;
  h->holes_top = nullptr;
}

// ---------------------------------------------------------------------------
// Marks

vemo_mark *get_new_mark_ptr(vemo_heap *h) {
  if (h->mark_recs_used >= VEMO_MARK_RECORDS) return nullptr;
  return &h->mark_recs[h->mark_recs_used++];
}

vemo_mark *new_vemo_mark(vemo_heap *h) {
  vemo_mark *m = get_new_mark_ptr(h);
  if (!m) vemo_fatal(VEMO_ABORT_NO_MARK);
  memset(m, 0, sizeof *m);
  return m;
}

vemo_mark *new_vemo_mark_p(vemo_page *page, vemo_heap *h) {
  vemo_mark *m = get_new_mark_ptr(h);
  if (!m) vemo_fatal(VEMO_ABORT_NO_MARK_P);
  m->page = page;
  m->pos = page->cur;
  m->older = m->newer = nullptr;
  return m;
}

// Reuses the record left by an earlier mark at this depth, so repeated mark and unmark pairs
// consume one record. The limit therefore bounds nesting, not the number of marks set.
vemo_mark *advance_vemo_mark(vemo_mark *mark, vemo_page *page, vemo_heap *h) {
  vemo_mark *m = mark->newer;
  if (!m) {
    m = new_vemo_mark(h);
    mark->newer = m;
  }
  m->page = page;
  m->pos = page->cur;
  m->older = mark;
  return m;
}

vemo_mark *back_vemo_mark(vemo_mark *mark) {
  if (!mark->older) vemo_fatal(VEMO_ABORT_BASE_MARK);
  return mark->older;
}

vemo_mark *mark_heap(vemo_heap *h) {
  if (!h->collecting) vemo_poll();
  vemo_mark *m = advance_vemo_mark(h->top, h->current, h);
  h->nb_marks++;
  h->top = m;
  return m;
}

// Ends every block above the top mark but leaves the mark in place, so it can be restored again.
// The MPFR caches go first because they may lie in the space being given up.
void restore_heap(vemo_heap *h) {
  if (h == sarn_ts.vemo_default_heap) sarn_mpfr_release();
  vemo_reset_to_mark(h);
  vemo_trim_pages(h);
  h->nb_objects = 0;
}

// Removes the mark and keeps its blocks, which now belong to the older level and end when that is
// restored.
vemo_mark *unmark_heap(vemo_heap *h) {
  vemo_mark *older = back_vemo_mark(h->top);
  h->nb_marks--;
  h->top = older;
  return older;
}

void remove_mark(vemo_heap *h) { h->top = back_vemo_mark(h->top); }

void vemo_trim_heap(vemo_heap *h) {
  if (!h || !h->first) return;
  uint64_t keep = h->keep_bytes;
  // A limit of 0 for this one call releases every page after the current one; the heap's own limit
  // is put back afterwards.
  h->keep_bytes = 0;
  vemo_trim_pages(h);
  h->keep_bytes = keep;
  // Shrinks only when the registered entries fit the starting size. If realloc fails, the larger
  // table simply stays in use.
  if (h->tab_cont_size > VEMO_ROOTS_START && h->nb_objects <= VEMO_ROOTS_START) {
    void *t = realloc(h->tab_cont, VEMO_ROOTS_START * sizeof(vemo_object));
    if (t) {
      h->tab_cont = (vemo_object *)t;
      h->tab_cont_size = VEMO_ROOTS_START;
    }
  }
}

// ---------------------------------------------------------------------------
// Measures, polls and dumps

uint64_t vemo_heap_bytes(vemo_heap *h) { return h->bytes; }

uint64_t vemo_heap_peak_bytes(vemo_heap *h) { return h->peak_bytes; }

uint64_t vemo_heap_peak_reset(vemo_heap *h) {
  h->peak_bytes = h->bytes;
  return h->peak_bytes;
}

uint64_t vemogc_bytes(void) {
  uint64_t s = 0;
  for (int i = 0; i < VEMO_NB_GLOBAL_HEAPS; i++) s += _vemo_global_heaps[i].bytes;
  return s;
}

void vemo_poll_interrupt(void) {
  vemo_heap *h = sarn_ts.vemo_default_heap;
  // A collection in progress has blocks and pointers half rewritten, so the hook must not run
  // then.
  if (h && h->collecting) return;
  vemo_poll();
}

void infos_page(vemo_page *p) {
  printf("Page : %p ", (void *)p->start);
  printf("Current : %p\n", (void *)p->cur);
}

void infos_heap(vemo_heap *h) {
  printf("-------- heap infos ----------\nCURRENT PAGE : ");
  infos_page(h->current);
  printf("MARK : %p\n", (void *)h->top->pos);
  printf("ADRESSES : ");
  for (vemo_page *p = h->first; p; p = p->next_page) printf("%p(%zu) ", (void *)p->start, (size_t)p->size);
  printf("\n--------------- %d marks, %zu bytes -------------\n", h->nb_marks, (size_t)h->bytes);
}

void default_vemogc_check_interrupt(void) {}

void default_vemogc_abort(void) {
  fprintf(stderr, "VEMOGC abort (%d)!\n", vemogc_abort_msg);
  abort();
}

}  // extern "C"
