// Divisibility scans over lists of packed rows with their masks (internal
// to the library).
//
// A list of `count` rows keeps F4_MASK_ROUND (32) all-ones masks after its
// last one, so a round reads 32 masks without a bound check.  An all-ones mask still passes
// the mask test of a monomial whose own mask is all ones, so the candidates
// of a round are cut at the count before any row is read: the rows past the
// count are stale.
#ifndef SARN_F4_SCAN_IMPL_H
#define SARN_F4_SCAN_IMPL_H

#include <emmintrin.h>
#include <stdint.h>

#include "groebner/f4_mon.h"
#include "groebner/tuning.h"

static inline __m128i scan_load8(const f4_mon *p) { return _mm_loadu_si128((const __m128i *)p); }

// Whether row a divides row c: every entry of a at most that of c (degree
// entry included), eight entries at a time.
static inline bool rows_divide(const f4_mon *a, const f4_mon *c, int L) {
  const __m128i zero = _mm_setzero_si128();
  for (int j = 0; j < L; j += 8) {
    const __m128i over = _mm_subs_epu16(scan_load8(a + j), scan_load8(c + j));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(over, zero)) != 0xFFFF) return false;
  }
  return true;
}

// Bit j set when masks[j] passes the mask test against m (masks[j] & ~m is
// 0), for j = 0 ... 31.
static inline uint32_t scan_round(const uint64_t *masks, uint64_t m) {
  const uint64_t nm = ~m;
  uint32_t bits = 0;
  for (int j = 0; j < F4_MASK_ROUND; j++) bits |= (uint32_t)((masks[j] & nm) == 0) << j;
  return bits;
}

// The candidates of the round at base among count entries.
static inline uint32_t scan_candidates(const uint64_t *masks, uint32_t base, uint32_t count, uint64_t m) {
  const uint32_t bits = scan_round(masks + base, m);
  const uint32_t left = count - base;
  return left >= F4_MASK_ROUND ? bits : bits & ((1u << left) - 1);
}

// The first of the count rows that divides c (mask mc), or -1.
static inline int64_t scan_first_divisor(const uint64_t *masks, const f4_mon *rows, uint32_t count,
                                         const f4_mon *c, uint64_t mc, int L) {
  for (uint32_t base = 0; base < count; base += F4_MASK_ROUND) {
    for (uint32_t bits = scan_candidates(masks, base, count, mc); bits; bits &= bits - 1) {
      const uint32_t i = base + (uint32_t)__builtin_ctz(bits);
      if (rows_divide(rows + (uint64_t)i * L, c, L)) return i;
    }
  }
  return -1;
}

#endif
