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

/* One per thread, made on first registration, kept for the process. */
typedef struct sarn_sys_registry {
  pthread_mutex_t lock;
  sarn_sys_block head;           /* next = newest, back = oldest */
  int counter;                   /* sequence counter, never reset */
} sarn_sys_registry;

SARN_EXPORT void sarn_mpfr_release(void);
SARN_EXPORT void memory_flint_reset(void);

SARN_EXPORT void *sarn_heap_alloc(size_t size);
SARN_EXPORT void *sarn_heap_realloc(void *block, size_t size);
SARN_EXPORT void set_vemo_gc(void);
SARN_EXPORT void reset_vemo_gc(void);

SARN_EXPORT void *sarn_sys_alloc(size_t size);
SARN_EXPORT void *sarn_sys_aligned(size_t size);
SARN_EXPORT void *sarn_sys_calloc(size_t count, size_t size);
SARN_EXPORT void *sarn_sys_realloc(void *block, size_t size);
SARN_EXPORT void sarn_sys_free(void *block);
SARN_EXPORT void sarn_sys_region_begin(void);
SARN_EXPORT void sarn_sys_region_end(void);
SARN_EXPORT int sarn_sys_region_depth(void);
SARN_EXPORT int sarn_sys_mark(void);
SARN_EXPORT void sarn_sys_unwind(int mark, int depth);

SARN_END_DECLS

#endif
