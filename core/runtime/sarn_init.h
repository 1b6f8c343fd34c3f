/* One-time initialisation, the thread count, the verbosity, the memory
 * budget with the process memory queries, integer environment variables, and
 * the parallel map that hosts call through sarn_dispatch.
 *
 * sarn_init_once runs once per process (every computation entry calls it
 * first): it sets up the calling thread's default and temporary heaps and
 * marks the default heap, makes the thread the owner of global heap 0, lets
 * the heap poll for interrupts only where the pool allows it, and computes the
 * thread count, replacing any count set before; so a host initialises first
 * and sets the count afterwards.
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
#ifndef SARN_INIT_H
#define SARN_INIT_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* Parallel map: f(p0, p1 + index * stride, slot) computes one item into a
 * slot of `elem_size` bytes; m(destination, slot) moves it into place (a
 * plain copy when m is null); g(t) runs once on each participant first. */
typedef void (*sarn_map_item_fn)(void *p0, void *p1, void *slot);
typedef void (*sarn_map_move_fn)(void *dst, void *slot);
typedef void (*sarn_map_thread_fn)(int t);
typedef void (*sarn_dispatch_fn)(void **src, void *dst, size_t stride, size_t elem_size, int threads,
                                 size_t count, sarn_map_item_fn f, sarn_map_move_fn m, void *unused);

SARN_EXPORT extern int sarn_alg_verbose;
SARN_EXPORT extern sarn_dispatch_fn sarn_dispatch;

SARN_EXPORT void sarn_init_once(void);
SARN_EXPORT sarn_dispatch_fn initialize_dispatch_function(void);
SARN_EXPORT void set_verbose(int level);
SARN_EXPORT int sarn_threads_init(void);
SARN_EXPORT int sarn_perf_cores(void);
SARN_EXPORT long sarn_env_long(const char *name, int def);

SARN_EXPORT void sarn_dispatch_by_thread(void **src, void *dst, size_t stride, size_t elem_size, int threads,
                                         size_t count, sarn_map_item_fn f, sarn_map_move_fn m, void *unused,
                                         sarn_map_thread_fn g);
SARN_EXPORT void dispatch_plain(void **src, void *dst, size_t stride, size_t elem_size, int threads,
                                size_t count, sarn_map_item_fn f, sarn_map_move_fn m, void *unused);

SARN_EXPORT void sarn_set_memory_budget(uint64_t bytes);
SARN_EXPORT uint64_t sarn_memory_budget(void);
SARN_EXPORT uint64_t sarn_memory_headroom(void);
SARN_EXPORT uint64_t sarn_rss_bytes(void);

/* Internal to the library (hidden). */
#ifdef SARN_INIT_INTERNALS
#include <sched.h>
#include <stdbool.h>
/* Performance cores under a sysfs cpu directory (normally
 * /sys/devices/system/cpu) among the processors of `mask` (all processors
 * listed by the directory's "online" file when mask is null); 0 when the
 * directory tells nothing. */
int sarn_perf_cores_at(const char *cpu_dir, const cpu_set_t *mask, size_t mask_size);
/* MemAvailable in bytes from a meminfo file; 0 when it cannot be read. */
uint64_t sarn_meminfo_available(const char *path);
/* The room left under the tightest memory limit of the process's cgroups
 * (and their parents), read from a /proc/self/cgroup-like file and the
 * hierarchies mounted under fs_root; false when no limit is set. */
bool sarn_cgroup_room_at(const char *self_cgroup, const char *fs_root, uint64_t *room);
/* Available memory of the process: MemAvailable bounded by the cgroup limit. */
uint64_t sarn_available_memory(void);
#endif

SARN_END_DECLS

#endif
