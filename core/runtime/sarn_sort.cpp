// Stable merge sort of 32-bit indices, the clock and the peak working set.
#include "runtime/sarn_sort.h"

#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_state.h"
#include "runtime/vemo_heap.h"

// Runs of this length are insertion-sorted before the merge passes.
static constexpr size_t RUN = 8;
// The scratch array's byte count must fit a heap block's 32-bit length.
static constexpr size_t MAX_ITEMS = (size_t)1 << 30;

// Merges src[lo, mid) and src[mid, hi) into dst[lo, hi); a right entry goes
// first only when it sorts strictly before the left one.
static void merge(const uint32_t *src, uint32_t *dst, size_t lo, size_t mid, size_t hi, sarn_msort_cmp cmp,
                  void *ctx) {
  size_t i = lo, j = mid, k = lo;
  while (i < mid && j < hi) {
    if (cmp(ctx, src[j], src[i]) < 0)
      dst[k++] = src[j++];
    else
      dst[k++] = src[i++];
  }
  if (i < mid) memcpy(dst + k, src + i, (mid - i) * sizeof *src);
  if (j < hi) memcpy(dst + k, src + j, (hi - j) * sizeof *src);
}

extern "C" {

void sarn_msort_u32(uint32_t *a, size_t n, sarn_msort_cmp cmp, void *ctx) {
  if (n < 2) return;
  // Refused before the array is touched, so that it is left as it was.
  if (n >= MAX_ITEMS) sarn_raise(SARN_ENOMEM, "sort of %zu items", n);
  for (size_t s = 0; s < n; s += RUN) {
    size_t e = s + RUN < n ? s + RUN : n;
    for (size_t i = s + 1; i < e; i++) {
      uint32_t x = a[i];
      size_t j = i;
      while (j > s && cmp(ctx, a[j - 1], x) > 0) {
        a[j] = a[j - 1];
        j--;
      }
      a[j] = x;
    }
  }
  if (n <= RUN) return;
  vemo_heap *h = sarn_default_heap();
  uint32_t *scratch = (uint32_t *)vemo_alloc((uint32_t)(n * sizeof *a), h);
  uint32_t *src = a, *dst = scratch;
  for (size_t w = RUN; w < n; w *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * w) {
      size_t mid = lo + w < n ? lo + w : n;
      size_t hi = mid + w < n ? mid + w : n;
      merge(src, dst, lo, mid, hi, cmp, ctx);
    }
    uint32_t *t = src;
    src = dst;
    dst = t;
  }
  if (src != a) memcpy(a, src, n * sizeof *a);
  vemo_free(scratch, h);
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
