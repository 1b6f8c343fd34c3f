/* System blocks (64-byte aligned, outside the paged heap, freed by a raise
 * while a region is open), the plain heap entry points and the services the
 * error path shares with the heap. */
#ifndef SARN_SYS_H
#define SARN_SYS_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

#define SARN_SYS_HEADER 64
/* Largest request of sarn_heap_alloc: a heap block's length is 32-bit. */
#define SARN_HEAP_MAX ((size_t)4294967231u)

/* The 64-byte header in front of every system block. */
typedef struct sarn_sys_block {
  struct sarn_sys_block *next;   /* next older block of the list */
  struct sarn_sys_block *back;   /* next newer block, or the list head */
  struct sarn_sys_registry *owner;
  int seq;
  uint64_t size;                 /* bytes asked for */
  int kind;                      /* 1: sarn_sys_aligned, 0: the others */
} sarn_sys_block;

/* One per thread, made on first registration and never freed: a thread
 * that ends with an empty list hands its registry to the next thread that
 * needs one, one that ends with blocks keeps it for them (a block's stale
 * owner pointer stays valid memory). */
typedef struct sarn_sys_registry {
  pthread_mutex_t lock;
  sarn_sys_block head;           /* next = newest, back = oldest */
  int counter;                   /* sequence counter, reset only on reuse */
  struct sarn_sys_registry *spare; /* next of the spare list */
} sarn_sys_registry;

/* Releases the calling thread's MPFR caches (made with the allocation mode
 * in force when they were filled). */
SARN_EXPORT void sarn_mpfr_release(void);
/* Sets the calling thread's host depth to 0. */
SARN_EXPORT void memory_flint_reset(void);

/* A block on the calling thread's default heap (size 0 taken as 1), valid
 * until the mark it was made above is restored; raises -6 "a block of %zu
 * bytes in the heap" above SARN_HEAP_MAX.  A thread without a heap of its
 * own gets it here. */
SARN_EXPORT void *sarn_heap_alloc(size_t size);
/* Resizes a block of the calling thread's default heap, keeping its bytes;
 * the block may move.  Only blocks a heap handed out may be passed (the
 * header is read first); raises -6 as sarn_heap_alloc. */
SARN_EXPORT void *sarn_heap_realloc(void *block, size_t size);
/* Initialises the calling thread's default and temporary heaps. */
SARN_EXPORT void set_vemo_gc(void);
/* Frees every block of both heaps of the calling thread, then initialises
 * them again (without marks). */
SARN_EXPORT void reset_vemo_gc(void);

/* 64-byte aligned blocks outside the heap; -6 when the system refuses.  While
 * a region is open the block is registered with the calling thread and a
 * raise to a frame installed before it frees it; otherwise, and after the
 * outermost region ended, it belongs to the caller (sarn_sys_free). */
SARN_EXPORT void *sarn_sys_alloc(size_t size);
SARN_EXPORT void *sarn_sys_aligned(size_t size);
/* Zero-filled; raises -6 "a system block of %zu x %zu bytes" when count x
 * size does not fit 64 bits.  A large block is an anonymous mapping whose
 * pages the system zeroes when they are first touched (what is never used is
 * neither written nor made resident); when freed, a bounded number of such
 * mappings is kept for the next ones instead of going back to the system. */
SARN_EXPORT void *sarn_sys_calloc(size_t count, size_t size);
/* Null is allocated.  The block may move and keeps its registration and
 * sequence number; on failure it stays valid and -6 is raised. */
SARN_EXPORT void *sarn_sys_realloc(void *block, size_t size);
/* Null does nothing; a registered block may be freed from any thread. */
SARN_EXPORT void sarn_sys_free(void *block);
SARN_EXPORT void sarn_sys_region_begin(void);
/* The end of the outermost region hands every registered block to its
 * caller: no raise frees them any more. */
SARN_EXPORT void sarn_sys_region_end(void);
SARN_EXPORT int sarn_sys_region_depth(void);
/* The thread's sequence counter, for sarn_sys_unwind. */
SARN_EXPORT int sarn_sys_mark(void);
/* Frees every block the thread registered after the mark (the counter wraps
 * around: right while fewer than 2^31 of them are alive) and sets the region
 * depth. */
SARN_EXPORT void sarn_sys_unwind(int mark, int depth);

SARN_END_DECLS

#endif
