/* The stable index sort, the monotonic clock and the process's peak
 * working set. */
#ifndef SARN_SORT_H
#define SARN_SORT_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* Negative when a sorts before b, 0 when they are equivalent, positive when
 * a sorts after b. */
typedef int (*sarn_msort_cmp)(void *context, uint32_t a, uint32_t b);

/* Sorts a[0 .. n) in place, stably (equivalent entries keep their order).
 * Uses a scratch array of n entries on the calling thread's default heap for
 * n > 8; raises -6 "sort of %zu items" when it cannot be had (n >= 2^30). */
SARN_EXPORT void sarn_msort_u32(uint32_t *a, size_t n, sarn_msort_cmp cmp, void *context);

/* Seconds of the monotonic clock. */
SARN_EXPORT double sarn_clock(void);

/* The process's peak resident set in bytes; 0 when it cannot be read. */
SARN_EXPORT uint64_t sarn_peak_rss_bytes(void);

SARN_END_DECLS

#endif
