/* Routing of GMP's allocation (and through it MPFR's and MPFI's).
 *
 * A thread is in one of three modes:
 *   - outside a computation (depth <= 0): GMP's saved functions, or malloc;
 *   - computation mode (depth > 0, host depth 0): the thread's default heap;
 *   - host mode (memory_suspend ... memory_resume inside a computation):
 *     malloc, for numbers that must outlive the computation and for all work
 *     on FLINT's big integers.
 * The three routing functions are installed into GMP for the whole process
 * by the first memory_push and GMP's previous functions come back at the pop
 * that leaves no thread computing.  A number is cleared or resized in the
 * mode it was made in: the heap ignores blocks that are not its own.
 *
 * A routed request that a heap block cannot hold (2^32 - 64 bytes or more)
 * raises -6 "a block of %zu bytes in the heap"; a request that malloc refuses
 * raises -6 as well. */
#ifndef SARN_MEMORY_H
#define SARN_MEMORY_H

#include <stddef.h>

#include "runtime/sarn_export.h"
#include "runtime/vemo_heap.h"

SARN_BEGIN_DECLS

typedef void *(*sarn_gmp_alloc_fn)(size_t size);
typedef void *(*sarn_gmp_realloc_fn)(void *block, size_t old_size, size_t new_size);
typedef void (*sarn_gmp_free_fn)(void *block, size_t size);
/* Host hooks that take over installing and removing the routing functions:
 * the push hook receives them when the first user of the routing starts (a
 * thread entering a computation, or a pool run whose owner is outside one),
 * the pop hook is called when the last one stops. */
typedef void (*sarn_gmp_push_hook)(sarn_gmp_alloc_fn alloc, sarn_gmp_realloc_fn realloc_fn,
                                   sarn_gmp_free_fn free_fn);
typedef void (*sarn_gmp_pop_hook)(void);

/* The routing functions (GMP's signatures): the calling thread's mode alone
 * decides, never where the block came from.  In computation mode a block the
 * heap does not own is not freed (it leaks) and is copied when it grows.
 * Raise -6 for a heap request above SARN_HEAP_MAX, or when malloc refuses. */
SARN_EXPORT void *VEMO_gmpalloc(size_t size);
SARN_EXPORT void *VEMO_gmprealloc(void *block, size_t old_size, size_t new_size);
SARN_EXPORT void VEMO_gmpfree(void *block, size_t size);

/* Modes and depths of the calling thread. */
/* Enters a computation level; the outermost one gives the thread its heap
 * (may raise -6) and counts it as a user of the routing. */
SARN_EXPORT void memory_push(void);
/* Leaves a level and returns the depth left; the outermost pop trims the
 * thread's heaps and, for the pool's owner, empties the worker heaps and
 * gives the pool up.  Below depth 1 it does nothing. */
SARN_EXPORT int memory_pop(void);
SARN_EXPORT int memory_depth(void);
/* Opens a host-mode section (malloc) inside a computation and returns the
 * host depth; outside a computation it does nothing. */
SARN_EXPORT int memory_suspend(void);
SARN_EXPORT void memory_resume(void);
/* 1 when the thread's GMP allocations do not go to its heap. */
SARN_EXPORT int memory_suspended(void);
/* Null hooks bring the library's own swap back. */
SARN_EXPORT void sarn_set_gmp_alloc_hooks(sarn_gmp_push_hook push, sarn_gmp_pop_hook pop);

/* Process-wide installation for other hosts. */
/* Installs the routing for the rest of the process, saving GMP's functions
 * for restore_gmp_alloc (nothing when already installed). */
SARN_EXPORT void set_vemo_gmp_alloc(void);
SARN_EXPORT void restore_gmp_alloc(void);
/* Initialises the library, gives the calling thread its heap (may raise -6)
 * and returns it; installs the routing without saving anything. */
SARN_EXPORT vemo_heap *julia_thread_init(void);
/* Installs allocators that end the process with status 1 after a message on
 * standard error when malloc or realloc refuses; memory_restore undoes it. */
SARN_EXPORT void memory_init(void);
SARN_EXPORT void memory_restore(void);
SARN_EXPORT void print_mem_funcs(void);

SARN_END_DECLS

#endif
