/* The parallel map that hosts call through sarn_dispatch.
 *
 * The `count` items are split into one contiguous share per participant of a
 * pool run (the first count mod threads participants take one item more);
 * each participant computes its items into a slot array on its own heap, then
 * the caller moves every slot into place in index order and releases the
 * worker heaps (which also gives the pool up).  A map started while the pool
 * is busy runs its shares one after the other on the caller, whose heap then
 * keeps the slot arrays until its own mark is restored. */
#ifndef SARN_DISPATCH_H
#define SARN_DISPATCH_H

#include <stddef.h>

#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* f(p0, p1 + index * stride, slot) computes one item into a slot of
 * `elem_size` bytes; m(destination, slot) moves it into place (a plain copy
 * when m is null); g(t) runs once on each participant before its items. */
typedef void (*sarn_map_item_fn)(void *p0, void *p1, void *slot);
typedef void (*sarn_map_move_fn)(void *dst, void *slot);
typedef void (*sarn_map_thread_fn)(int t);
typedef void (*sarn_dispatch_fn)(void **src, void *dst, size_t stride, size_t elem_size, int threads,
                                 size_t count, sarn_map_item_fn f, sarn_map_move_fn m, void *unused);

/* dispatch_plain once initialize_dispatch_function or sarn_init has run,
 * null before. */
SARN_EXPORT extern sarn_dispatch_fn sarn_dispatch;

SARN_EXPORT sarn_dispatch_fn initialize_dispatch_function(void);
/* src points at the pair (p0, p1); `threads` is clamped to 1..64.  The
 * destination must not overlap the source items.  Raises -6 before any item
 * is computed when a participant's slot array would not fit a heap block, or
 * when the bookkeeping arrays cannot be had; a raise from an item (on the
 * caller) unwinds through the map after its arrays are freed and the worker
 * heaps released.  f runs on pool workers without an error frame: an item
 * that can fail there installs its own. */
SARN_EXPORT void sarn_dispatch_by_thread(void **src, void *dst, size_t stride, size_t elem_size, int threads,
                                         size_t count, sarn_map_item_fn f, sarn_map_move_fn m, void *unused,
                                         sarn_map_thread_fn g);
/* sarn_dispatch_by_thread without a thread function. */
SARN_EXPORT void dispatch_plain(void **src, void *dst, size_t stride, size_t elem_size, int threads,
                                size_t count, sarn_map_item_fn f, sarn_map_move_fn m, void *unused);

SARN_END_DECLS

#endif
