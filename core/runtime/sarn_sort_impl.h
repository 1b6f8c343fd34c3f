// The stable merge sort of 32-bit indices written once over its comparator,
// for the library's own callers: instantiated with a comparator the compiler
// can inline, it runs without a call per comparison.  sarn_msort_u32 is its
// instantiation over a C function pointer and a context.
#ifndef SARN_SORT_IMPL_H
#define SARN_SORT_IMPL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/tuning.h"
#include "runtime/vemo_heap.h"

namespace sarn {

// Merges src[lo, mid) and src[mid, hi) into dst[lo, hi); a right entry goes
// first only when it sorts strictly before the left one.
template <class Cmp>
inline void msort_merge(const uint32_t *src, uint32_t *dst, size_t lo, size_t mid, size_t hi, Cmp &cmp) {
  size_t i = lo, j = mid, k = lo;
  while (i < mid && j < hi) {
    if (cmp(src[j], src[i]) < 0)
      dst[k++] = src[j++];
    else
      dst[k++] = src[i++];
  }
  if (i < mid) memcpy(dst + k, src + i, (mid - i) * sizeof *src);
  if (j < hi) memcpy(dst + k, src + j, (hi - j) * sizeof *src);
}

// Sorts a[0 .. n) in place, stably, by cmp(x, y): negative when x sorts
// before y, 0 when they are equivalent, positive when x sorts after y.  For
// n > MSORT_RUN (8) a scratch array of n entries comes from the calling
// thread's default heap and goes back to it; n >= MSORT_MAX_ITEMS (2^30)
// raises -6 "sort of %zu items" before the array is touched.
template <class Cmp>
void msort_u32(uint32_t *a, size_t n, Cmp cmp) {
  if (n < 2) return;
  if (n >= MSORT_MAX_ITEMS) sarn_raise(SARN_ENOMEM, "sort of %zu items", n);
  for (size_t s = 0; s < n; s += MSORT_RUN) {
    size_t e = s + MSORT_RUN < n ? s + MSORT_RUN : n;
    for (size_t i = s + 1; i < e; i++) {
      uint32_t x = a[i];
      size_t j = i;
      while (j > s && cmp(a[j - 1], x) > 0) {
        a[j] = a[j - 1];
        j--;
      }
      a[j] = x;
    }
  }
  if (n <= MSORT_RUN) return;
  vemo_heap *h = sarn_default_heap();
  uint32_t *scratch = (uint32_t *)vemo_alloc((uint32_t)(n * sizeof *a), h);
  uint32_t *src = a, *dst = scratch;
  for (size_t w = MSORT_RUN; w < n; w *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * w) {
      size_t mid = lo + w < n ? lo + w : n;
      size_t hi = mid + w < n ? mid + w : n;
      msort_merge(src, dst, lo, mid, hi, cmp);
    }
    uint32_t *t = src;
    src = dst;
    dst = t;
  }
  if (src != a) memcpy(a, src, n * sizeof *a);
  vemo_free(scratch, h);
}

}  // namespace sarn

#endif
