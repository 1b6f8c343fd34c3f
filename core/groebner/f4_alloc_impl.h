/* The allocation rule of the Gröbner-basis code (internal to the library).
 *
 * Every allocation of the F4 code is decided at the call: while the calling
 * thread's system-memory depth (`_sarn_sysmem_depth`) is at least 1 the
 * memory is a system block (so that long-lived results survive heap marks and
 * an error unwind frees them while a region is open), otherwise it is a block
 * of the thread's default paged heap.  A block must be released or resized on
 * the side of the rule it was made on.  Paged-heap blocks are only 8-byte
 * aligned, also those of f4_alloc_aligned. */
#ifndef SARN_F4_ALLOC_IMPL_H
#define SARN_F4_ALLOC_IMPL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* size bytes, contents undefined. */
void *f4_malloc(uint64_t size);
/* n zero-filled elements of size bytes (4 or 8); raises SARN_ENOMEM
 * "f4: %zu x %zu bytes" when n * size does not fit in 64 bits. */
void *f4_calloc(uint64_t n, uint64_t size);
/* Resizes a block keeping its contents; null allocates. */
void *f4_realloc(void *block, uint64_t size);
/* Releases a block; null is ignored. */
void f4_free(void *block);
/* A buffer for vector kernels: a 64-byte aligned system block, or a paged-heap
 * block (8-byte aligned) at depth 0.  Released with f4_free. */
void *f4_alloc_aligned(uint64_t size);
/* 1 when the rule currently gives system blocks. */
int f4_on_system_blocks(void);

#ifdef __cplusplus
}
#endif

#endif
