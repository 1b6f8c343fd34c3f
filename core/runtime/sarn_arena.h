/* A chunked bump allocator for short-lived work buffers that are released
 * together.
 *
 * Chunks come from the calling thread's default heap, or from system blocks
 * while the thread's system-memory depth is positive (so that buffers used
 * while building long-lived data do not tie it to a heap mark).  Every
 * allocation is a multiple of 64 bytes from the start of its chunk's data.
 * A reset keeps the chunks of the standard size (up to 256 MiB of them) for
 * reuse and frees the oversized chunks made for single large requests. */
#ifndef SARN_ARENA_H
#define SARN_ARENA_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

#define SARN_ARENA_CHUNK ((uint64_t)4194304)     /* default chunk size, 4 MiB */
#define SARN_ARENA_RETAIN ((uint64_t)268435456)  /* bytes a reset keeps, 256 MiB */

typedef struct sarn_arena_chunk {
  struct sarn_arena_chunk *next;
  uint64_t size;   /* bytes of data */
  uint64_t used;   /* bytes handed out from the start of the data */
  char *data;
  int from_sys;    /* 1: record and data are system blocks; 0: heap blocks */
} sarn_arena_chunk;

typedef struct sarn_arena {
  sarn_arena_chunk *first;
  sarn_arena_chunk *current;  /* the chunk allocations are taken from */
  uint64_t chunk_size;
} sarn_arena;

/* An empty arena; chunk_size 0 means SARN_ARENA_CHUNK. */
SARN_EXPORT void sarn_arena_init(sarn_arena *arena, uint64_t chunk_size);
/* n bytes (rounded up to a multiple of 64; 64 for n = 0), valid until the
 * arena is reset or cleared. */
SARN_EXPORT void *sarn_arena_alloc(sarn_arena *arena, size_t n);
/* Empties the kept chunks for reuse; frees oversized chunks and those beyond
 * the retention limit. */
SARN_EXPORT void sarn_arena_reset(sarn_arena *arena);
/* Frees every chunk; the arena is empty and keeps its chunk size. */
SARN_EXPORT void sarn_arena_clear(sarn_arena *arena);

SARN_END_DECLS

#endif
