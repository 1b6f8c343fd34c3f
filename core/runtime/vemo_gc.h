/* The heap's compacting collector and its root table.
 *
 * Pattern: mark_heap; compute; register the pointer variables that lead to
 * the result's blocks (set_object or a record's _set_root); collecte_heap;
 * unmark_heap.  The result then lies packed where the mark was.  Registrations
 * are consumed by every collection and every restore_heap. */
#ifndef VEMO_GC_H
#define VEMO_GC_H

#include "runtime/vemo_heap.h"

SARN_BEGIN_DECLS

/* Registers the variable `var` (which must stay at its address until the
 * collection) as leading to a block that keeps shift + size bytes from
 * *var - shift.  The block must not be resized or freed before the
 * collection.  Null, blocks below the top mark and pointers outside the heap
 * are silently not registered; a root table that cannot grow aborts 10. */
SARN_EXPORT void set_object(vemo_heap *heap, void **var, uint32_t size, int shift);
/* Removes the first registration of the pointer value p, if any. */
SARN_EXPORT void unset_object(vemo_heap *heap, void *p);
/* Between the two halves of a collection, the new place of a registered old
 * pointer; null for any other pointer, and after the second half. */
SARN_EXPORT void *get_new_pointer(vemo_heap *heap, void *p);
/* Moves the registered blocks down to the top mark in the order they lie,
 * rewrites their variables and ends every other block above the mark; any
 * other pointer into that area is stale afterwards.  Consumes the
 * registrations.  With only the base mark, nothing is collected. */
SARN_EXPORT void collecte_heap(vemo_heap *heap);
SARN_EXPORT void collecte_heap_part1(vemo_heap *heap);
SARN_EXPORT void collecte_heap_part2(vemo_heap *heap);
/* The steps of a collection, for hosts that run them one by one: they are
 * only meaningful after the heap was reset to its top mark. */
SARN_EXPORT void realloc_all(vemo_heap *heap);
SARN_EXPORT void move_all(vemo_heap *heap);
SARN_EXPORT uint32_t realloc_object_1(vemo_heap *heap, vemo_object *e);
SARN_EXPORT uint32_t realloc_object(vemo_heap *heap, vemo_object *e, vemo_object *prev);
SARN_EXPORT int vemo_comp_tri(const void *a, const void *b);
SARN_EXPORT void print_tab_cont(vemo_heap *heap);

/* The operations above on the calling thread's default heap (which a thread
 * without a heap of its own gets at its first call). */
SARN_EXPORT vemo_mark *jl_mark_default_heap(void);
SARN_EXPORT vemo_mark *jl_unmark_default_heap(void);
SARN_EXPORT void restore_default_heap(void);
SARN_EXPORT void collect_default_heap(void);
SARN_EXPORT void collect_default_heap_part1(void);
SARN_EXPORT void collect_default_heap_part2(void);
SARN_EXPORT void infos_default_heap(void);
SARN_EXPORT void print_tab_cont_default_heap(void);
SARN_EXPORT void *get_new_pointer_default_heap(void *p);
SARN_EXPORT void unset_object_default_heap(void *p);

SARN_END_DECLS

#endif
