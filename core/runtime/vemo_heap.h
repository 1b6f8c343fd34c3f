/* The paged heap: per-thread bump allocation in large pages, a stack of marks,
 * a small cache of freed holes, and the collector's root table.
 *
 * A heap belongs to one thread at a time and never locks.  It reports no
 * errors: foreign blocks are ignored, and only fatal failures (a page the
 * system refuses, a full mark stack) go to the abort hook `vemogc_abort`
 * after `vemogc_abort_msg` has been set.  Lengths are 32-bit; the heap comes
 * last in every call. */
#ifndef VEMO_HEAP_H
#define VEMO_HEAP_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

#define VEMO_NB_GLOBAL_HEAPS 66
#define VEMO_MARK_RECORDS 1000
#define VEMO_NB_HOLES 64
#define VEMO_ROOTS_START 1024

/* Codes written to vemogc_abort_msg before vemogc_abort is called. */
enum {
  VEMO_ABORT_PAGE = 1,          /* the system allocator refused a page */
  VEMO_ABORT_NO_MARK = 3,       /* no mark record left */
  VEMO_ABORT_NO_MARK_P = 4,     /* no mark record left in new_vemo_mark_p */
  VEMO_ABORT_BASE_MARK = 5,     /* pop of the base mark */
  VEMO_ABORT_NO_HEAP = 6,       /* init_vemo_heap without a heap */
  VEMO_ABORT_ROOTS_INIT = 7,    /* root table refused at initialisation */
  VEMO_ABORT_PAGE_SMALL = 9,    /* a new page too small for its request */
  VEMO_ABORT_ROOTS_GROW = 10,   /* the root table could not grow */
  VEMO_ABORT_MARKS_INIT = 17    /* mark records refused at initialisation */
};

typedef struct vemo_page {
  char *cur;                  /* bump pointer */
  char *end;                  /* start + size */
  char *start;                /* first byte of the data area */
  uint64_t size;              /* data bytes */
  uint32_t num;               /* page number, growing along the list */
  uint32_t large;             /* made for one large request */
  struct vemo_page *next_page;
} vemo_page;

typedef struct vemo_mark {
  vemo_page *page;            /* current page when pushed */
  char *pos;                  /* its bump pointer then */
  struct vemo_mark *older;
  struct vemo_mark *newer;    /* record last used above this one, for reuse */
} vemo_mark;

/* One root of the collector. */
typedef struct vemo_object {
  uint32_t size;              /* bytes of the block from the registered pointer on */
  void **ptr;                 /* the registered variable; its new value once placed */
  void *addr;                 /* the variable's value at registration */
  uint32_t num;               /* page number at registration */
  uint32_t new_num;           /* page number of the new place */
  int shift;                  /* distance of the pointer behind the block's data start */
} vemo_object;

typedef struct __attribute__((aligned(128))) vemo_heap {
  vemo_page *first;
  vemo_page *current;
  vemo_mark *top;
  vemo_object *tab_cont;
  uint32_t nb_objects;
  int nb_marks;
  uint32_t tab_cont_size;
  uint64_t bytes;
  uint64_t peak_bytes;
  uint64_t keep_bytes;
  char *holes_start[VEMO_NB_HOLES];
  char *holes_end[VEMO_NB_HOLES];
  vemo_page *holes_page[VEMO_NB_HOLES];
  int nb_holes;
  char *holes_top;
  int holes_next;
  vemo_mark *mark_recs;
  int mark_recs_used;
  int nb_alloc;
  int poll_every;
  uint32_t collecting;
} vemo_heap;

typedef void (*vemogc_hook)(void);
typedef int (*vemogc_test)(void);

/* Process-wide heaps and hooks. */
SARN_EXPORT extern vemo_heap _vemo_global_heaps[VEMO_NB_GLOBAL_HEAPS];
SARN_EXPORT extern vemogc_hook vemogc_check_interrupt;
SARN_EXPORT extern vemogc_test vemogc_interruptible;
SARN_EXPORT extern vemogc_hook vemogc_abort;
SARN_EXPORT extern int vemogc_abort_msg;
SARN_EXPORT extern int vemogc_verb;

/* Life of a heap. */
/* A zeroed or freed record becomes a usable heap with one page and only its
 * base mark; aborts 6 for null, 1, 7 or 17 when the system refuses. */
SARN_EXPORT void init_vemo_heap(vemo_heap *heap);
/* Ends every block of the heap; the record must be initialised again before
 * use.  Null is ignored. */
SARN_EXPORT void free_heap(vemo_heap *heap);
SARN_EXPORT void free_all_pages(vemo_heap *heap);
/* Frees the page and all after it without unlinking it from its predecessor. */
SARN_EXPORT void _internal_free_pages(vemo_heap *heap, vemo_page *page);
SARN_EXPORT void free_all_marks(vemo_heap *heap);

/* Blocks. */
/* Never null (a refused page aborts with code 1); contents undefined.  May
 * poll for an interrupt, so it may leave through sarn_raise. */
SARN_EXPORT void *vemo_alloc(uint32_t n, vemo_heap *heap);
/* Null, blocks of other heaps or of outer levels (below the top mark) and
 * blocks with a broken guard are ignored. */
SARN_EXPORT void vemo_free(void *block, vemo_heap *heap);
/* vemo_free, only when the block's length is `size`. */
SARN_EXPORT void vemo_free_sized(void *block, uint32_t size, vemo_heap *heap);
/* Keeps min(old, new) bytes.  A block that is not this heap's (or not of
 * length old_len) is left untouched: copied when it grows, returned as it is
 * otherwise; a block of an outer level is never freed.  May poll, like
 * vemo_alloc. */
SARN_EXPORT void *vemo_realloc(void *block, uint32_t old_len, uint32_t new_len, vemo_heap *heap);
/* vemo_realloc with the length read from the block's header: only blocks a
 * heap handed out may be passed. */
SARN_EXPORT void *vemo_resize(void *block, uint32_t new_len, vemo_heap *heap);
/* The system allocator's free, for memory that never came from a heap. */
SARN_EXPORT void VEMO_UNCOLLECTED_FREE(void *p);

/* Marks. */
/* Polls for an interrupt first (it may leave through sarn_raise before the
 * mark is pushed); aborts 3 beyond 999 marks. */
SARN_EXPORT vemo_mark *mark_heap(vemo_heap *heap);
/* Ends every block made since the top mark, which stays; empties the hole
 * cache and the root table.  On the thread's default heap it also releases
 * the thread's MPFR caches. */
SARN_EXPORT void restore_heap(vemo_heap *heap);
/* Pops the top mark, freeing nothing: its blocks join the level below.
 * Aborts 5 at the base mark. */
SARN_EXPORT vemo_mark *unmark_heap(vemo_heap *heap);
/* Releases every page after the current one and shrinks a grown root table. */
SARN_EXPORT void vemo_trim_heap(vemo_heap *heap);

/* Measures and polls. */
SARN_EXPORT uint64_t vemo_heap_bytes(vemo_heap *heap);
SARN_EXPORT uint64_t vemo_heap_peak_bytes(vemo_heap *heap);
SARN_EXPORT uint64_t vemo_heap_peak_reset(vemo_heap *heap);
/* Sum over the 66 global heaps; private heaps are not counted. */
SARN_EXPORT uint64_t vemogc_bytes(void);
/* VEMOGC_KEEP_MB in bytes, read once; a negative value keeps every page. */
SARN_EXPORT uint64_t vemogc_page_cache(void);
/* An explicit poll on the calling thread (none while its heap collects); may
 * leave through sarn_raise. */
SARN_EXPORT void vemo_poll_interrupt(void);
SARN_EXPORT void infos_heap(vemo_heap *heap);
SARN_EXPORT void infos_page(vemo_page *page);
SARN_EXPORT void default_vemogc_check_interrupt(void);
SARN_EXPORT void default_vemogc_abort(void);

/* Low-level page and mark operations for hosts; the library's own code does
 * not use them.  None of them changes `nb_marks` or `bytes`. */
SARN_EXPORT vemo_page *new_vemo_page(uint64_t size, uint32_t previous_num, uint32_t large);
SARN_EXPORT void *alloc_page(vemo_page *page, uint32_t n);
SARN_EXPORT vemo_mark *get_new_mark_ptr(vemo_heap *heap);
SARN_EXPORT vemo_mark *new_vemo_mark(vemo_heap *heap);
SARN_EXPORT vemo_mark *new_vemo_mark_p(vemo_page *page, vemo_heap *heap);
SARN_EXPORT vemo_mark *advance_vemo_mark(vemo_mark *mark, vemo_page *page, vemo_heap *heap);
SARN_EXPORT vemo_mark *back_vemo_mark(vemo_mark *mark);
SARN_EXPORT void remove_mark(vemo_heap *heap);

SARN_END_DECLS

#endif
