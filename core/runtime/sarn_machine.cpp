// The processor topology (performance cores, the affinity mask), the thread
// count computed from the environment and the machine, the memory budget, and
// the process memory queries.
#include "runtime/sarn_machine_impl.h"

#include <ctype.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "runtime/sarn_pool.h"
#include "runtime/tuning.h"

namespace {

// The budget in bytes (0: none); `budget_read` once it was read from the
// environment or set.  The mutex serialises only the first reading.
std::atomic<uint64_t> memory_budget{0};
std::atomic<int> budget_read{0};
pthread_mutex_t budget_lock = PTHREAD_MUTEX_INITIALIZER;

// Reads a whole small file into buf (NUL-terminated); false when it cannot.
bool read_small_file(const char *path, char *buf, size_t size) {
  FILE *f = fopen(path, "re");
  if (!f) return false;
  size_t n = fread(buf, 1, size - 1, f);
  fclose(f);
  buf[n] = '\0';
  return n > 0;
}

// A file holding one unsigned number; false when it holds none ("max" included).
bool read_u64(const char *path, uint64_t *v) {
  char buf[64];
  if (!read_small_file(path, buf, sizeof buf)) return false;
  char *end;
  unsigned long long x = strtoull(buf, &end, 10);
  if (end == buf) return false;
  *v = x;
  return true;
}

// Parses a processor list such as "0-3,8,10-11" into cpus; false on a syntax error.
bool parse_cpu_list(const char *s, std::vector<int> *cpus) {
  while (*s && !isspace((unsigned char)*s)) {
    char *end;
    long a = strtol(s, &end, 10);
    if (end == s || a < 0) return false;
    long b = a;
    s = end;
    if (*s == '-') {
      b = strtol(s + 1, &end, 10);
      if (end == s + 1 || b < a) return false;
      s = end;
    }
    for (long c = a; c <= b && c < sarn::MACHINE_MAX_CPUS; c++) cpus->push_back((int)c);
    if (*s == ',') s++;
  }
  return true;
}

// The smallest processor of a list: the key that names one physical core.
bool first_of_list(const char *path, int *first) {
  char buf[4096];
  if (!read_small_file(path, buf, sizeof buf)) return false;
  char *end;
  long a = strtol(buf, &end, 10);
  if (end == buf || a < 0) return false;
  *first = (int)a;
  return true;
}

// The process's affinity mask; null when it cannot be read.  *size is the
// mask's size in bytes.
cpu_set_t *affinity_mask(size_t *size) {
  for (int n = 1024; n <= sarn::MACHINE_MAX_CPUS; n *= 2) {
    cpu_set_t *set = CPU_ALLOC(n);
    if (!set) return nullptr;
    size_t sz = CPU_ALLOC_SIZE(n);
    CPU_ZERO_S(sz, set);
    if (sched_getaffinity(0, sz, set) == 0) {
      *size = sz;
      return set;
    }
    CPU_FREE(set);
    if (errno != EINVAL) return nullptr;
  }
  return nullptr;
}

int processor_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? (n > INT32_MAX ? INT32_MAX : (int)n) : 0;
}

// A decimal number of MiB (sign, digits, fraction) as bytes, truncated, read
// without the locale's help and computed exactly: the digits form an integer
// M with k digits after the point, and the bytes are M * 2^20 / 10^k.  False
// when the text does not start with a number; *negative tells the sign.
bool parse_mib(const char *s, uint64_t *bytes, bool *negative) {
  while (isspace((unsigned char)*s)) s++;
  *negative = false;
  if (*s == '+' || *s == '-') *negative = *s++ == '-';
  unsigned __int128 m = 0, den = 1;
  const unsigned __int128 big = (unsigned __int128)1 << 100;  // beyond any budget
  bool digits = false, huge = false;
  for (; isdigit((unsigned char)*s); s++, digits = true) {
    if (m < big)
      m = m * 10 + (unsigned)(*s - '0');
    else
      huge = true;
  }
  if (*s == '.')
    for (s++; isdigit((unsigned char)*s); s++, digits = true)
      if (m < big && den < big) {  // later digits change nothing at byte precision
        m = m * 10 + (unsigned)(*s - '0');
        den *= 10;
      }
  if (!digits) return false;
  unsigned __int128 b = huge || m >= big ? ~(unsigned __int128)0 : (m << 20) / den;
  *bytes = b > UINT64_MAX ? UINT64_MAX : (uint64_t)b;
  return true;
}

}  // namespace

extern "C" {

int sarn_threads_init(void) {
  const char *s = getenv("SARN_NB_THREADS");
  if (!s) s = getenv("OMP_NUM_THREADS");
  long v = s ? strtol(s, nullptr, 10) : 0;
  int n;
  if (v != 0) {
    n = v >= 1 && v <= SARN_MAX_THREADS ? (int)v : SARN_MAX_THREADS;
  } else {
    size_t size = 0;
    cpu_set_t *mask = affinity_mask(&size);
    n = sarn_perf_cores_at("/sys/devices/system/cpu", mask, size);
    if (mask) CPU_FREE(mask);
    if (n == 0) n = processor_count();
    if (n == 0) n = 1;
    if (n > SARN_MAX_THREADS) n = SARN_MAX_THREADS;
  }
  SARN_NB_THREADS = n;
  return n;
}

int sarn_perf_cores(void) {
  size_t size = 0;
  cpu_set_t *mask = affinity_mask(&size);
  int n = sarn_perf_cores_at("/sys/devices/system/cpu", mask, size);
  if (mask) CPU_FREE(mask);
  if (n == 0) n = processor_count();
  return n < 1 ? 1 : n;
}

int sarn_perf_cores_at(const char *cpu_dir, const cpu_set_t *mask, size_t mask_size) {
  std::vector<int> cpus;
  char path[4096], buf[4096];
  snprintf(path, sizeof path, "%s/online", cpu_dir);
  if (!read_small_file(path, buf, sizeof buf) || !parse_cpu_list(buf, &cpus)) return 0;
  // Each online processor: its core (the smallest processor sharing it) and
  // its capacity class (one class when the system gives no capacities).
  struct entry {
    int core;
    uint64_t capacity;
  };
  std::vector<entry> seen;
  uint64_t top = 0;
  for (int c : cpus) {
    int core;
    snprintf(path, sizeof path, "%s/cpu%d/topology/core_cpus_list", cpu_dir, c);
    if (!first_of_list(path, &core)) {
      snprintf(path, sizeof path, "%s/cpu%d/topology/thread_siblings_list", cpu_dir, c);
      if (!first_of_list(path, &core)) continue;  // offline, or no topology
    }
    uint64_t cap = 0;
    snprintf(path, sizeof path, "%s/cpu%d/cpu_capacity", cpu_dir, c);
    if (!read_u64(path, &cap)) cap = 0;
    if (cap > top) top = cap;
    seen.push_back({core, cap});
  }
  std::vector<int> cores;
  for (const entry &e : seen) {
    if (e.capacity != top) continue;
    bool dup = false;
    for (int k : cores) dup = dup || k == e.core;
    if (!dup) cores.push_back(e.core);
  }
  int n = (int)cores.size();
  // At most the processors the process may run on.
  if (mask) {
    int allowed = CPU_COUNT_S(mask_size, mask);
    if (allowed > 0 && allowed < n) n = allowed;
  }
  return n;
}

// The tightest memory limit of the cgroups of the process and their parents,
// as bytes still free under it; false when no limit is set.  `self_cgroup`
// is the process's cgroup list, `fs_root` where the hierarchies are mounted.
bool sarn_cgroup_room_at(const char *self_cgroup, const char *fs_root, uint64_t *room) {
  FILE *f = fopen(self_cgroup, "re");
  if (!f) return false;
  char line[4096];
  bool found = false;
  uint64_t best = UINT64_MAX;
  while (fgets(line, sizeof line, f)) {
    // hierarchy-id:controllers:path
    char *c1 = strchr(line, ':');
    char *c2 = c1 ? strchr(c1 + 1, ':') : nullptr;
    if (!c2) continue;
    *c2 = '\0';
    char *path = c2 + 1;
    path[strcspn(path, "\n")] = '\0';
    const char *controllers = c1 + 1;
    bool v2 = controllers[0] == '\0';
    bool v1_memory = false;
    for (const char *p = controllers; *p;) {
      size_t len = strcspn(p, ",");
      if (len == 6 && strncmp(p, "memory", 6) == 0) v1_memory = true;
      p += len;
      if (*p == ',') p++;
    }
    if (!v2 && !v1_memory) continue;
    // cgroup v2 is mounted at the root (or at unified/ beside v1 hierarchies),
    // the v1 memory hierarchy at memory/.
    char roots[2][1024];
    int nroots = 1;
    if (v2) {
      snprintf(roots[0], sizeof roots[0], "%s", fs_root);
      snprintf(roots[1], sizeof roots[1], "%s/unified", fs_root);
      nroots = 2;
    } else {
      snprintf(roots[0], sizeof roots[0], "%s/memory", fs_root);
    }
    const char *limit_file = v2 ? "memory.max" : "memory.limit_in_bytes";
    const char *usage_file = v2 ? "memory.current" : "memory.usage_in_bytes";
    for (int r = 0; r < nroots; r++) {
      // The cgroup itself and each parent up to the root of the mount.
      char dir[4096];
      snprintf(dir, sizeof dir, "%s%s", roots[r], strcmp(path, "/") == 0 ? "" : path);
      size_t rl = strlen(roots[r]);
      for (;;) {
        char lp[4200], up[4200];
        snprintf(lp, sizeof lp, "%s/%s", dir, limit_file);
        snprintf(up, sizeof up, "%s/%s", dir, usage_file);
        uint64_t limit, usage;
        // From 2^62 up a limit means none (cgroup v1 writes a page-rounded 2^63 - 1).
        if (read_u64(lp, &limit) && limit < sarn::CGROUP_NO_LIMIT) {
          uint64_t left = limit;
          if (read_u64(up, &usage)) left = usage < limit ? limit - usage : 0;
          if (left < best) best = left;
          found = true;
        }
        char *slash = strrchr(dir, '/');
        if (!slash || (size_t)(slash - dir) < rl) break;
        *slash = '\0';
      }
    }
  }
  fclose(f);
  if (found) *room = best;
  return found;
}

uint64_t sarn_meminfo_available(const char *path) {
  FILE *f = fopen(path, "re");
  if (!f) return 0;
  char line[256];
  uint64_t v = 0;
  while (fgets(line, sizeof line, f)) {
    unsigned long long kb;
    if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
      v = (uint64_t)kb * 1024u;
      break;
    }
  }
  fclose(f);
  return v;
}

uint64_t sarn_available_memory(void) {
  uint64_t avail = sarn_meminfo_available("/proc/meminfo");
  uint64_t room;
  if (avail && sarn_cgroup_room_at("/proc/self/cgroup", "/sys/fs/cgroup", &room) && room < avail) avail = room;
  return avail;
}

void sarn_set_memory_budget(uint64_t bytes) {
  memory_budget.store(bytes);
  budget_read.store(1);
}

uint64_t sarn_memory_budget(void) {
  if (budget_read.load()) return memory_budget.load();
  const char *s = getenv("SARN_MEMORY_MB");
  uint64_t b = 0, bytes;
  bool negative;
  if (s && parse_mib(s, &bytes, &negative) && !negative) b = bytes;
  pthread_mutex_lock(&budget_lock);
  if (!budget_read.load()) {
    memory_budget.store(b);
    budget_read.store(1);
  }
  pthread_mutex_unlock(&budget_lock);
  return memory_budget.load();
}

uint64_t sarn_memory_headroom(void) {
  uint64_t budget = sarn_memory_budget();
  if (budget == 0) return sarn_available_memory();
  uint64_t rss = sarn_rss_bytes();
  if (rss == 0) return budget;
  return rss < budget ? budget - rss : 0;
}

uint64_t sarn_rss_bytes(void) {
  char buf[256];
  if (!read_small_file("/proc/self/statm", buf, sizeof buf)) return 0;
  unsigned long long size, resident;
  if (sscanf(buf, "%llu %llu", &size, &resident) != 2) return 0;
  long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? (uint64_t)resident * (uint64_t)page : 0;
}

}  // extern "C"
