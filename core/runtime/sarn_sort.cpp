// Stable merge sort of 32-bit indices, the clock and the peak working set.
#include "runtime/sarn_sort.h"

#include <sys/resource.h>
#include <time.h>

#include "runtime/sarn_sort_impl.h"

extern "C" {

void sarn_msort_u32(uint32_t *a, size_t n, sarn_msort_cmp cmp, void *ctx) {
  sarn::msort_u32(a, n, [cmp, ctx](uint32_t x, uint32_t y) { return cmp(ctx, x, y); });
}

double sarn_clock(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

uint64_t sarn_peak_rss_bytes(void) {
  // Linux reports the maximum resident set size in kilobytes.
  struct rusage u;
  if (getrusage(RUSAGE_SELF, &u) != 0 || u.ru_maxrss < 0) return 0;
  return (uint64_t)u.ru_maxrss * 1024;
}

}  // extern "C"
