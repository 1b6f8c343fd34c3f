/* The machine queries behind the public ones, with their sources as
 * parameters so that tests can hand in files of their own.
 * Internal to the library: nothing here is exported. */
#ifndef SARN_MACHINE_IMPL_H
#define SARN_MACHINE_IMPL_H

#include <sched.h>
#include <stdbool.h>

#include "runtime/sarn_machine.h"

SARN_BEGIN_DECLS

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

SARN_END_DECLS

#endif
