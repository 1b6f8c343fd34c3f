// Column streams of matrix rows and the shortest run of a reduction.
#include <string.h>

#include "groebner/la/la_build_impl.h"

#if SARN_LA_LEVEL >= 256
#include <immintrin.h>
#endif

namespace LA_NS {

// The end of the stretch of +1 steps through c[j - 1]: the first t >= j with
// c[t] != c[t - 1] + 1, or n.  The vector builds compare 8 or 16 columns
// with c[j - 1] + 1, c[j - 1] + 2, ... at once; out of line, so that the
// scan for run candidates holds no vector register.
static __attribute__((noinline)) uint32_t stretch_end(const uint32_t *c, uint32_t j, uint32_t n) {
#if SARN_LA_LEVEL == 512
  const __m512i step = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  while ((uint64_t)j + 16 <= n) {
    const __m512i want = _mm512_add_epi32(_mm512_set1_epi32((int)c[j - 1]), step);
    const unsigned eq = _mm512_cmpeq_epi32_mask(want, _mm512_loadu_si512((const void *)(c + j)));
    if (eq != 0xFFFFu) return j + (uint32_t)__builtin_ctz(~eq);
    j += 16;
  }
#elif SARN_LA_LEVEL == 256
  const __m256i step = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8);
  while ((uint64_t)j + 8 <= n) {
    const __m256i want = _mm256_add_epi32(_mm256_set1_epi32((int)c[j - 1]), step);
    const __m256i got = _mm256_loadu_si256((const __m256i *)(c + j));
    const unsigned eq = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(want, got)));
    if (eq != 0xFFu) return j + (uint32_t)__builtin_ctz(~eq);
    j += 8;
  }
#endif
  while (j < n && c[j] == c[j - 1] + 1) j++;
  return j;
}

// Literal block of the columns cols[0 .. len) at dst; returns the words written.
static uint32_t put_literal(uint32_t *dst, const uint32_t *cols, uint32_t len) {
  dst[0] = 2 * len;
  memcpy(dst + 1, cols, (size_t)len * sizeof(uint32_t));
  return len + 1;
}

uint32_t stream_build(uint32_t *dst, const uint32_t *c, uint32_t n, uint32_t runmin, uint64_t *runs,
                      uint64_t *literals) {
  const uint32_t m = runmin > 2 ? runmin : 2;
  uint32_t i = 0, l = 0, o = 0;
  uint64_t in_runs = 0;
  while ((uint64_t)i + m <= n) {
    // A run of m columns from i needs c[i + m - 1] = c[i] + m - 1; only then
    // is the stretch of +1 steps from i measured.
    if (c[i + m - 1] - c[i] != m - 1) {
      i++;
      continue;
    }
    const uint32_t j = stretch_end(c, i + 1, n);
    if (j - i >= m) {
      if (l < i) o += put_literal(dst + o, c + l, i - l);
      dst[o++] = 2 * (j - i) + 1;
      dst[o++] = c[i];
      in_runs += j - i;
      l = j;
    }
    // No run can start before j: the stretch from i breaks at j.
    i = j;
  }
  if (l < n) o += put_literal(dst + o, c + l, n - l);
  if (runs) *runs += in_runs;
  if (literals) *literals += n - in_runs;
  return o;
}

uint32_t runmin(int k, int b) {
  if (k > 1) return LA_RUNMIN_BATCH;
  return b < 2 ? LA_RUNMIN_SINGLE : LA_RUNMIN_LANES;
}

}  // namespace LA_NS

extern "C" {

uint32_t LA_ENTRY(stream_build_zp32)(uint32_t *dst, const uint32_t *cols, uint32_t n, uint32_t runmin,
                                     uint64_t *runs, uint64_t *literals) {
  LA_FORWARD(stream_build_zp32, dst, cols, n, runmin, runs, literals);
  return LA_NS::stream_build(dst, cols, n, runmin, runs, literals);
}

uint32_t LA_ENTRY(la_runmin_zp32)(int k, int b) {
  LA_FORWARD(la_runmin_zp32, k, b);
  return LA_NS::runmin(k, b);
}

}  // extern "C"
