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

SARN_EXPORT void set_object(vemo_heap *heap, void **var, uint32_t size, int shift);
SARN_EXPORT void unset_object(vemo_heap *heap, void *p);
SARN_EXPORT void *get_new_pointer(vemo_heap *heap, void *p);
SARN_EXPORT void collecte_heap(vemo_heap *heap);
SARN_EXPORT void collecte_heap_part1(vemo_heap *heap);
SARN_EXPORT void collecte_heap_part2(vemo_heap *heap);
SARN_EXPORT void realloc_all(vemo_heap *heap);
SARN_EXPORT void move_all(vemo_heap *heap);
SARN_EXPORT uint32_t realloc_object_1(vemo_heap *heap, vemo_object *e);
SARN_EXPORT uint32_t realloc_object(vemo_heap *heap, vemo_object *e, vemo_object *prev);
SARN_EXPORT int vemo_comp_tri(const void *a, const void *b);
SARN_EXPORT void print_tab_cont(vemo_heap *heap);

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
