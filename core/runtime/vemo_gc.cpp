// The compacting collector of the paged heap.
//
// A collection moves every registered block down to the top mark, in the
// order in which the blocks lie, rewrites the registered pointer variables and
// drops everything else above the mark.  It costs one sort of the root table
// and one copy of the surviving bytes; blocks already in place are not copied.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap_impl.h"

// Page holding the header h of a block above the top mark, or null.
static vemo_page *page_above_mark(vemo_heap *heap, uintptr_t h) {
  vemo_mark *m = heap->top;
  vemo_page *mp = m->page;
  if (h >= (uintptr_t)m->pos && h < (uintptr_t)mp->cur) return mp;
  for (vemo_page *p = mp->next_page; p; p = p->next_page)
    if (h >= (uintptr_t)p->start && h < (uintptr_t)p->cur) return p;
  return nullptr;
}

static inline void *new_value(const vemo_object *e) { return (void *)e->ptr; }

extern "C" {

void set_object(vemo_heap *heap, void **var, uint32_t size, int shift) {
  void *v = *var;
  if (!v) return;
  vemo_page *p = page_above_mark(heap, (uintptr_t)v - (uintptr_t)shift - 8);
  if (!p) return;
  if (heap->nb_objects == heap->tab_cont_size) {
    uint64_t cap = (uint64_t)heap->tab_cont_size * 2;
    void *t = cap > UINT32_MAX ? nullptr : realloc(heap->tab_cont, cap * sizeof(vemo_object));
    if (!t) vemo_fatal(VEMO_ABORT_ROOTS_GROW);
    heap->tab_cont = (vemo_object *)t;
    heap->tab_cont_size = (uint32_t)cap;
  }
  vemo_object *e = &heap->tab_cont[heap->nb_objects++];
  e->size = size;
  e->ptr = var;
  e->addr = v;
  e->num = p->num;
  e->new_num = 0;
  e->shift = shift;
}

void unset_object(vemo_heap *heap, void *p) {
  for (uint32_t i = 0; i < heap->nb_objects; i++) {
    if (heap->tab_cont[i].addr == p) {
      heap->tab_cont[i] = heap->tab_cont[--heap->nb_objects];
      return;
    }
  }
}

void *get_new_pointer(vemo_heap *heap, void *p) {
  for (uint32_t i = 0; i < heap->nb_objects; i++)
    if (heap->tab_cont[i].addr == p) return new_value(&heap->tab_cont[i]);
  return nullptr;
}

int vemo_comp_tri(const void *a, const void *b) {
  const vemo_object *x = (const vemo_object *)a, *y = (const vemo_object *)b;
  if (x->num != y->num) return x->num < y->num ? -1 : 1;
  uintptr_t u = (uintptr_t)x->addr, v = (uintptr_t)y->addr;
  return u < v ? -1 : (u > v ? 1 : 0);
}

uint32_t realloc_object_1(vemo_heap *heap, vemo_object *e) {
  vemo_page *pg;
  char *hdr = vemo_bump(heap, footprint((uint64_t)e->shift + e->size), &pg);
  void *nv = hdr + 8 + e->shift;
  *e->ptr = nv;
  e->ptr = (void **)nv;
  e->new_num = pg->num;
  return pg->num;
}

uint32_t realloc_object(vemo_heap *heap, vemo_object *e, vemo_object *prev) {
  if (prev && prev->addr == e->addr) {
    *e->ptr = new_value(prev);
    e->ptr = prev->ptr;
    e->new_num = prev->new_num;
    return e->new_num;
  }
  return realloc_object_1(heap, e);
}

void realloc_all(vemo_heap *heap) {
  vemo_object *t = heap->tab_cont;
  uint32_t n = heap->nb_objects;
  std::sort(t, t + n, [](const vemo_object &a, const vemo_object &b) { return vemo_comp_tri(&a, &b) < 0; });
  for (uint32_t i = 0; i < n; i++) realloc_object(heap, &t[i], i ? &t[i - 1] : nullptr);
}

void move_all(vemo_heap *heap) {
  vemo_object *t = heap->tab_cont;
  for (uint32_t i = 0; i < heap->nb_objects; i++) {
    vemo_object *e = &t[i];
    char *nv = (char *)new_value(e);
    if (i && nv == (char *)new_value(&t[i - 1])) continue;
    uint32_t len = (uint32_t)e->shift + e->size;
    char *dst = nv - e->shift;
    if (nv != (char *)e->addr) memmove(dst, (char *)e->addr - e->shift, len);
    uint32_t *w = (uint32_t *)(dst - 8);
    w[0] = ~(e->new_num ^ len);
    w[1] = len;
  }
}

// Whether a registered block lay in page number `num`.
static bool holds_root(const vemo_heap *heap, uint32_t num) {
  for (uint32_t i = 0; i < heap->nb_objects; i++)
    if (heap->tab_cont[i].num == num) return true;
  return false;
}

// Releases the large pages after the mark's page that hold no registered
// block.  Otherwise a survivor that does not fit in the mark's page would be
// bumped into the first emptied large page, which would then stay current
// (and kept) for a few hundred bytes.  Pages holding survivors all stay, so
// every survivor still finds its new place at or before its old one.
static void release_empty_large_pages(vemo_heap *heap) {
  vemo_page *prev = heap->top->page;
  while (vemo_page *p = prev->next_page) {
    if (p->large && !holds_root(heap, p->num)) {
      prev->next_page = p->next_page;
      vemo_release_page(heap, p);
    } else {
      prev = p;
    }
  }
}

// Steps up to the moves; `collecting` stays set (no poll meanwhile).  False
// when only the base mark is on the heap: nothing is collected then.
static bool collect_moves(vemo_heap *heap) {
  if (heap == sarn_ts.vemo_default_heap) sarn_mpfr_release();
  if (!heap->top->older) {
    if (vemogc_verb) fprintf(stderr, "Root page : no collection \n");
    return false;
  }
  heap->collecting = 1;
  vemo_reset_to_mark(heap);
  release_empty_large_pages(heap);
  realloc_all(heap);
  move_all(heap);
  return true;
}

void collecte_heap_part1(vemo_heap *heap) {
  collect_moves(heap);
  heap->collecting = 0;
}

void collecte_heap_part2(vemo_heap *heap) {
  heap->nb_objects = 0;
  if (heap->top->older) vemo_trim_pages(heap);
}

void collecte_heap(vemo_heap *heap) {
  collect_moves(heap);
  collecte_heap_part2(heap);
  heap->collecting = 0;
}

void print_tab_cont(vemo_heap *heap) {
  printf("\n-------- tab_cont contents ----------\n");
  printf("Number of objects: %u\n", heap->nb_objects);
  for (uint32_t i = 0; i < heap->nb_objects; i++) {
    vemo_object *e = &heap->tab_cont[i];
    printf("Object %u:\n", i);
    printf("  ptr: %p\n", (void *)e->ptr);
    printf("  addr: %p\n", e->addr);
    printf("  size: %u\n", e->size);
    printf("  shift: %d\n", e->shift);
    printf("  num: %lu\n", (unsigned long)e->num);
    printf("  new_num: %lu\n", (unsigned long)e->new_num);
    printf("-------------------\n");
  }
  printf("--------------------------------\n");
}

// Forwards for hosts: the operation on the calling thread's default heap.
vemo_mark *jl_mark_default_heap(void) { return mark_heap(sarn_default_heap()); }
vemo_mark *jl_unmark_default_heap(void) { return unmark_heap(sarn_default_heap()); }
void restore_default_heap(void) { restore_heap(sarn_default_heap()); }
void collect_default_heap(void) { collecte_heap(sarn_default_heap()); }
void collect_default_heap_part1(void) { collecte_heap_part1(sarn_default_heap()); }
void collect_default_heap_part2(void) { collecte_heap_part2(sarn_default_heap()); }
void infos_default_heap(void) { infos_heap(sarn_default_heap()); }
void print_tab_cont_default_heap(void) { print_tab_cont(sarn_default_heap()); }
void *get_new_pointer_default_heap(void *p) { return get_new_pointer(sarn_default_heap(), p); }
void unset_object_default_heap(void *p) { unset_object(sarn_default_heap(), p); }

}  // extern "C"
