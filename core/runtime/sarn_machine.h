/* The processor topology, the thread count from the environment and the
 * machine, the memory budget and the process memory queries.
 *
 * Thread count: SARN_NB_THREADS, or OMP_NUM_THREADS only when that one is
 * unset; a value in 1..64 is the count, larger or negative values give 64;
 * 0, unset or not a number: the performance cores usable by the process (the
 * physical cores of the highest capacity class among the processors of the
 * affinity mask), else the processor count, at most 64.
 *
 * Memory: SARN_MEMORY_MB (MiB, a decimal number, read once unless a budget
 * was set first) is the budget; the headroom is the budget less the resident
 * size, or, without a budget, the available memory (MemAvailable, bounded by
 * the cgroup's limit when one is set). */
#ifndef SARN_MACHINE_H
#define SARN_MACHINE_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* Computes the thread count (see above), stores it in SARN_NB_THREADS and
 * returns it. */
SARN_EXPORT int sarn_threads_init(void);
/* Performance cores usable by the process; the processor count when the
 * system does not tell them; at least 1. */
SARN_EXPORT int sarn_perf_cores(void);

/* Sets the budget in bytes (0: none); it wins over SARN_MEMORY_MB from then
 * on.  Not serialised with a concurrent first reading: set it before. */
SARN_EXPORT void sarn_set_memory_budget(uint64_t bytes);
/* The budget in bytes, 0 for none; the first call reads SARN_MEMORY_MB
 * unless a budget was set. */
SARN_EXPORT uint64_t sarn_memory_budget(void);
/* Bytes the process may still use: the budget less the resident size (0 when
 * over it; the budget when the resident size cannot be read), or without a
 * budget the available memory (0 when it cannot be read). */
SARN_EXPORT uint64_t sarn_memory_headroom(void);
/* The resident size of the process in bytes; 0 when it cannot be read. */
SARN_EXPORT uint64_t sarn_rss_bytes(void);

SARN_END_DECLS

#endif
