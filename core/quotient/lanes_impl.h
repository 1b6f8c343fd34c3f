// Lane kernels of the modular linear algebra of the quotient (internal to the
// library): the lazy accumulation contract and the multiply-accumulate family
// fg_addmul1_l1 ... fg_addmul1_l8, fg_addmul4_l1 ... fg_addmul4_l8.
//
// Included by the sources of each build, after defining FG_NS, the namespace
// the kernels go to; FG_LEVEL follows SARN_LA_LEVEL (0, 256, 512) in the
// three-build sources and is 0 in the one-build sources.  Everything here is
// static: no definition the linker could share between builds.
//
// Lane block of L vectors (L = 1, 2, 4, 8) of one length: entry i of lane k
// at index i L + k; accumulator blocks hold uint64 partial sums, residue
// blocks values in [0, p), p < 2^30 from the caller's zp32_mod.
//
// Contract: a kernel call adds products of two residues and never reduces; a
// one-row call adds one product per touched accumulator, a four-row call
// four.  The caller keeps a counter c of products added since the last fold
// of the group it fills; before a call adding k products it sets c += k, and
// when c then passes the bound B (zp32_mod.acc_bound) it first folds every
// accumulator the call and later calls touch and sets c = k.  A folded value
// is below 2^62 + 2^32 (< 2^32 p), so B products of at most (p - 1)^2 each
// never wrap 2^64.  The final reduction (fg_reduce) is valid for every uint64.
#ifndef FG_NS
#error "define FG_NS, the namespace of the kernels, before including lanes_impl.h"
#endif
#ifdef SARN_QUOTIENT_LANES_IMPL_H
#error "lanes_impl.h is included once per source"
#endif
#define SARN_QUOTIENT_LANES_IMPL_H

#include <stddef.h>
#include <stdint.h>

#include "runtime/zp_mod.h"

#if defined(SARN_LA_LEVEL)
#define FG_LEVEL SARN_LA_LEVEL
#else
#define FG_LEVEL 0
#endif

#if FG_LEVEL >= 256
// GCC 12 reports the deliberately undefined pass-through operand of some
// AVX-512 intrinsics as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <emmintrin.h>
#endif

namespace FG_NS {

// ---------------------------------------------------------------------------
// The scalar rules of the contract.

// A fold: x -> (x >> 32) (2^32 mod p) + (x mod 2^32), the same residue, below
// 2^62 + 2^32.
static inline uint64_t fg_fold(uint64_t x, const zp32_mod *mod) {
  return (x >> 32) * mod->pow32 + (x & 0xffffffffu);
}

// Folds n accumulators.  The vector loops compute the scalar fold exactly:
// x >> 32 and 2^32 mod p both fit 32 bits, so one unsigned 32 x 32 -> 64
// multiply per word gives the product.
static inline void fg_fold_range(uint64_t *acc, size_t n, const zp32_mod *mod) {
  size_t i = 0;
#if FG_LEVEL >= 512
  const __m512i c = _mm512_set1_epi64((long long)mod->pow32), lo = _mm512_set1_epi64(0xffffffffLL);
  for (; i + 8 <= n; i += 8) {
    const __m512i x = _mm512_loadu_si512(acc + i);
    _mm512_storeu_si512(acc + i,
                        _mm512_add_epi64(_mm512_mul_epu32(_mm512_srli_epi64(x, 32), c), _mm512_and_si512(x, lo)));
  }
#elif FG_LEVEL >= 256
  const __m256i c = _mm256_set1_epi64x((long long)mod->pow32), lo = _mm256_set1_epi64x(0xffffffffLL);
  for (; i + 4 <= n; i += 4) {
    __m256i *p = (__m256i *)(acc + i);
    const __m256i x = _mm256_loadu_si256(p);
    _mm256_storeu_si256(p, _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), c), _mm256_and_si256(x, lo)));
  }
#else
  const __m128i c = _mm_set1_epi64x((long long)mod->pow32), lo = _mm_set1_epi64x(0xffffffffLL);
  for (; i + 2 <= n; i += 2) {
    __m128i *p = (__m128i *)(acc + i);
    const __m128i x = _mm_loadu_si128(p);
    _mm_storeu_si128(p, _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), c), _mm_and_si128(x, lo)));
  }
#endif
  for (; i < n; i++) acc[i] = fg_fold(acc[i], mod);
}

// The residue of any uint64 x by the precomputed reciprocal floor(2^64 / p):
// q = high word of x floor(2^64 / p), r = x - q p in [0, 2p), then one
// conditional subtraction.
static inline uint32_t fg_reduce(uint64_t x, const zp32_mod *mod) {
  const uint64_t q = (uint64_t)(((unsigned __int128)x * mod->pinv) >> 64);
  uint64_t r = x - q * mod->p;
  if (r >= mod->p) r -= mod->p;
  return (uint32_t)r;
}

// The exact single update a b + c of residues.
static inline uint32_t fg_mul_add(uint32_t a, uint32_t b, uint32_t c, const zp32_mod *mod) {
  return fg_reduce((uint64_t)a * b + c, mod);
}

// x - (p - b) c, with p^2 added back when it goes negative: for x in [0, p^2)
// the result stays in [0, p^2) and gains b c modulo p.
static inline uint64_t fg_sub_mul(uint64_t x, uint32_t b, uint32_t c, const zp32_mod *mod) {
  const int64_t r = (int64_t)(x - (uint64_t)(mod->p - b) * c);
  return (uint64_t)(r + ((r >> 63) & (int64_t)mod->p2));
}

// ---------------------------------------------------------------------------
// Vector helpers: a += m * s on 2 (xmm), 4 (ymm) and 8 (zmm) 64-bit words,
// products of the low 32-bit halves.  The AVX2 and AVX-512 kernels broadcast
// a source entry as 32-bit words (one load from memory): the multiply reads
// only the low half of each 64-bit word.

static inline void fg_madd_x(uint64_t *a, __m128i m, __m128i s) {
  __m128i *p = (__m128i *)a;
  _mm_storeu_si128(p, _mm_add_epi64(_mm_loadu_si128(p), _mm_mul_epu32(m, s)));
}
// Two residues widened to two words.
static inline __m128i fg_load2(const uint32_t *s) {
  return _mm_unpacklo_epi32(_mm_loadl_epi64((const __m128i *)s), _mm_setzero_si128());
}
static inline __m128i fg_pair(const uint32_t *m) { return _mm_set_epi64x(m[1], m[0]); }

#if FG_LEVEL >= 256
static inline void fg_madd_y(uint64_t *a, __m256i m, __m256i s) {
  __m256i *p = (__m256i *)a;
  _mm256_storeu_si256(p, _mm256_add_epi64(_mm256_loadu_si256(p), _mm256_mul_epu32(m, s)));
}
static inline __m256i fg_load4(const uint32_t *s) { return _mm256_cvtepu32_epi64(_mm_loadu_si128((const __m128i *)s)); }
static inline __m256i fg_quad(const uint32_t *m) { return _mm256_cvtepu32_epi64(_mm_loadu_si128((const __m128i *)m)); }
#endif

#if FG_LEVEL >= 512
static inline void fg_madd_z(uint64_t *a, __m512i m, __m512i s) {
  _mm512_storeu_si512(a, _mm512_add_epi64(_mm512_loadu_si512(a), _mm512_mul_epu32(m, s)));
}
static inline __m512i fg_load8(const uint32_t *s) {
  return _mm512_cvtepu32_epi64(_mm256_loadu_si256((const __m256i *)s));
}
#endif

// ---------------------------------------------------------------------------
// One lane: acc[j] += m0 s0[j] (+ m1 s1[j] + m2 s2[j] + m3 s3[j]).

static inline void fg_addmul1_l1(uint64_t *acc, const uint32_t *src, const uint32_t *m, size_t start, size_t end) {
  size_t j = start;
#if FG_LEVEL >= 512
  const __m512i mv = _mm512_set1_epi64(m[0]);
  for (; j + 8 <= end; j += 8) fg_madd_z(acc + j, mv, fg_load8(src + j));
#elif FG_LEVEL >= 256
  const __m256i mv = _mm256_set1_epi64x(m[0]);
  for (; j + 4 <= end; j += 4) fg_madd_y(acc + j, mv, fg_load4(src + j));
#else
  const __m128i mv = _mm_set1_epi64x(m[0]);
  for (; j + 2 <= end; j += 2) fg_madd_x(acc + j, mv, fg_load2(src + j));
#endif
  for (; j < end; j++) acc[j] += (uint64_t)m[0] * src[j];
}

static inline void fg_addmul4_l1(uint64_t *acc, const uint32_t *s0, const uint32_t *s1, const uint32_t *s2,
                                 const uint32_t *s3, const uint32_t *m0, const uint32_t *m1, const uint32_t *m2,
                                 const uint32_t *m3, size_t start, size_t end) {
  size_t j = start;
#if FG_LEVEL >= 512
  const __m512i a = _mm512_set1_epi64(m0[0]), b = _mm512_set1_epi64(m1[0]), c = _mm512_set1_epi64(m2[0]),
                d = _mm512_set1_epi64(m3[0]);
  for (; j + 8 <= end; j += 8) {
    __m512i t = _mm512_add_epi64(_mm512_mul_epu32(a, fg_load8(s0 + j)), _mm512_mul_epu32(b, fg_load8(s1 + j)));
    t = _mm512_add_epi64(t, _mm512_mul_epu32(c, fg_load8(s2 + j)));
    t = _mm512_add_epi64(t, _mm512_mul_epu32(d, fg_load8(s3 + j)));
    _mm512_storeu_si512(acc + j, _mm512_add_epi64(_mm512_loadu_si512(acc + j), t));
  }
#elif FG_LEVEL >= 256
  const __m256i a = _mm256_set1_epi64x(m0[0]), b = _mm256_set1_epi64x(m1[0]), c = _mm256_set1_epi64x(m2[0]),
                d = _mm256_set1_epi64x(m3[0]);
  for (; j + 4 <= end; j += 4) {
    __m256i t = _mm256_add_epi64(_mm256_mul_epu32(a, fg_load4(s0 + j)), _mm256_mul_epu32(b, fg_load4(s1 + j)));
    t = _mm256_add_epi64(t, _mm256_mul_epu32(c, fg_load4(s2 + j)));
    t = _mm256_add_epi64(t, _mm256_mul_epu32(d, fg_load4(s3 + j)));
    __m256i *p = (__m256i *)(acc + j);
    _mm256_storeu_si256(p, _mm256_add_epi64(_mm256_loadu_si256(p), t));
  }
#else
  const __m128i a = _mm_set1_epi64x(m0[0]), b = _mm_set1_epi64x(m1[0]), c = _mm_set1_epi64x(m2[0]),
                d = _mm_set1_epi64x(m3[0]);
  for (; j + 2 <= end; j += 2) {
    __m128i t = _mm_add_epi64(_mm_mul_epu32(a, fg_load2(s0 + j)), _mm_mul_epu32(b, fg_load2(s1 + j)));
    t = _mm_add_epi64(t, _mm_mul_epu32(c, fg_load2(s2 + j)));
    t = _mm_add_epi64(t, _mm_mul_epu32(d, fg_load2(s3 + j)));
    __m128i *p = (__m128i *)(acc + j);
    _mm_storeu_si128(p, _mm_add_epi64(_mm_loadu_si128(p), t));
  }
#endif
  for (; j < end; j++)
    acc[j] += (uint64_t)m0[0] * s0[j] + (uint64_t)m1[0] * s1[j] + (uint64_t)m2[0] * s2[j] + (uint64_t)m3[0] * s3[j];
}

// ---------------------------------------------------------------------------
// Two lanes: acc[2j + k] += m[k] s[j], one xmm per coordinate in every build.

static inline void fg_addmul1_l2(uint64_t *acc, const uint32_t *src, const uint32_t *m, size_t start, size_t end) {
  const __m128i mv = fg_pair(m);
  for (size_t j = start; j < end; j++) fg_madd_x(acc + 2 * j, mv, _mm_set1_epi64x(src[j]));
}

static inline void fg_addmul4_l2(uint64_t *acc, const uint32_t *s0, const uint32_t *s1, const uint32_t *s2,
                                 const uint32_t *s3, const uint32_t *m0, const uint32_t *m1, const uint32_t *m2,
                                 const uint32_t *m3, size_t start, size_t end) {
  const __m128i a = fg_pair(m0), b = fg_pair(m1), c = fg_pair(m2), d = fg_pair(m3);
  for (size_t j = start; j < end; j++) {
    __m128i t = _mm_add_epi64(_mm_mul_epu32(a, _mm_set1_epi64x(s0[j])), _mm_mul_epu32(b, _mm_set1_epi64x(s1[j])));
    t = _mm_add_epi64(t, _mm_mul_epu32(c, _mm_set1_epi64x(s2[j])));
    t = _mm_add_epi64(t, _mm_mul_epu32(d, _mm_set1_epi64x(s3[j])));
    __m128i *p = (__m128i *)(acc + 2 * j);
    _mm_storeu_si128(p, _mm_add_epi64(_mm_loadu_si128(p), t));
  }
}

// ---------------------------------------------------------------------------
// Four lanes: one ymm per coordinate in the vector builds, two xmm in the
// generic one.

static inline void fg_addmul1_l4(uint64_t *acc, const uint32_t *src, const uint32_t *m, size_t start, size_t end) {
#if FG_LEVEL >= 256
  const __m256i mv = fg_quad(m);
  for (size_t j = start; j < end; j++) fg_madd_y(acc + 4 * j, mv, _mm256_set1_epi32((int)src[j]));
#else
  const __m128i lo = fg_pair(m), hi = fg_pair(m + 2);
  for (size_t j = start; j < end; j++) {
    const __m128i s = _mm_set1_epi64x(src[j]);
    fg_madd_x(acc + 4 * j, lo, s);
    fg_madd_x(acc + 4 * j + 2, hi, s);
  }
#endif
}

static inline void fg_addmul4_l4(uint64_t *acc, const uint32_t *s0, const uint32_t *s1, const uint32_t *s2,
                                 const uint32_t *s3, const uint32_t *m0, const uint32_t *m1, const uint32_t *m2,
                                 const uint32_t *m3, size_t start, size_t end) {
#if FG_LEVEL >= 256
  const __m256i a = fg_quad(m0), b = fg_quad(m1), c = fg_quad(m2), d = fg_quad(m3);
  for (size_t j = start; j < end; j++) {
    __m256i t = _mm256_add_epi64(_mm256_mul_epu32(a, _mm256_set1_epi32((int)s0[j])),
                                 _mm256_mul_epu32(b, _mm256_set1_epi32((int)s1[j])));
    t = _mm256_add_epi64(t, _mm256_mul_epu32(c, _mm256_set1_epi32((int)s2[j])));
    t = _mm256_add_epi64(t, _mm256_mul_epu32(d, _mm256_set1_epi32((int)s3[j])));
    __m256i *p = (__m256i *)(acc + 4 * j);
    _mm256_storeu_si256(p, _mm256_add_epi64(_mm256_loadu_si256(p), t));
  }
#else
  for (size_t j = start; j < end; j++) {
    const __m128i x0 = _mm_set1_epi64x(s0[j]), x1 = _mm_set1_epi64x(s1[j]), x2 = _mm_set1_epi64x(s2[j]),
                  x3 = _mm_set1_epi64x(s3[j]);
    for (int h = 0; h < 4; h += 2) {
      __m128i t = _mm_add_epi64(_mm_mul_epu32(fg_pair(m0 + h), x0), _mm_mul_epu32(fg_pair(m1 + h), x1));
      t = _mm_add_epi64(t, _mm_mul_epu32(fg_pair(m2 + h), x2));
      t = _mm_add_epi64(t, _mm_mul_epu32(fg_pair(m3 + h), x3));
      __m128i *p = (__m128i *)(acc + 4 * j + h);
      _mm_storeu_si128(p, _mm_add_epi64(_mm_loadu_si128(p), t));
    }
  }
#endif
}

// ---------------------------------------------------------------------------
// Eight lanes: one zmm per coordinate in the AVX-512 build, two ymm in the
// AVX2 build, four xmm in the generic one.

static inline void fg_addmul1_l8(uint64_t *acc, const uint32_t *src, const uint32_t *m, size_t start, size_t end) {
#if FG_LEVEL >= 512
  const __m512i mv = fg_load8(m);
  for (size_t j = start; j < end; j++) fg_madd_z(acc + 8 * j, mv, _mm512_set1_epi32((int)src[j]));
#elif FG_LEVEL >= 256
  const __m256i lo = fg_quad(m), hi = fg_quad(m + 4);
  for (size_t j = start; j < end; j++) {
    const __m256i s = _mm256_set1_epi32((int)src[j]);
    fg_madd_y(acc + 8 * j, lo, s);
    fg_madd_y(acc + 8 * j + 4, hi, s);
  }
#else
  const __m128i v0 = fg_pair(m), v1 = fg_pair(m + 2), v2 = fg_pair(m + 4), v3 = fg_pair(m + 6);
  for (size_t j = start; j < end; j++) {
    const __m128i s = _mm_set1_epi64x(src[j]);
    fg_madd_x(acc + 8 * j, v0, s);
    fg_madd_x(acc + 8 * j + 2, v1, s);
    fg_madd_x(acc + 8 * j + 4, v2, s);
    fg_madd_x(acc + 8 * j + 6, v3, s);
  }
#endif
}

static inline void fg_addmul4_l8(uint64_t *acc, const uint32_t *s0, const uint32_t *s1, const uint32_t *s2,
                                 const uint32_t *s3, const uint32_t *m0, const uint32_t *m1, const uint32_t *m2,
                                 const uint32_t *m3, size_t start, size_t end) {
#if FG_LEVEL >= 512
  const __m512i a = fg_load8(m0), b = fg_load8(m1), c = fg_load8(m2), d = fg_load8(m3);
  for (size_t j = start; j < end; j++) {
    __m512i t = _mm512_add_epi64(_mm512_mul_epu32(a, _mm512_set1_epi32((int)s0[j])),
                                 _mm512_mul_epu32(b, _mm512_set1_epi32((int)s1[j])));
    t = _mm512_add_epi64(t, _mm512_mul_epu32(c, _mm512_set1_epi32((int)s2[j])));
    t = _mm512_add_epi64(t, _mm512_mul_epu32(d, _mm512_set1_epi32((int)s3[j])));
    _mm512_storeu_si512(acc + 8 * j, _mm512_add_epi64(_mm512_loadu_si512(acc + 8 * j), t));
  }
#elif FG_LEVEL >= 256
  // Both halves written out, the multipliers held in registers.
  const __m256i a0 = fg_quad(m0), a1 = fg_quad(m0 + 4), b0 = fg_quad(m1), b1 = fg_quad(m1 + 4);
  const __m256i c0 = fg_quad(m2), c1 = fg_quad(m2 + 4), d0 = fg_quad(m3), d1 = fg_quad(m3 + 4);
  for (size_t j = start; j < end; j++) {
    const __m256i x0 = _mm256_set1_epi32((int)s0[j]), x1 = _mm256_set1_epi32((int)s1[j]),
                  x2 = _mm256_set1_epi32((int)s2[j]), x3 = _mm256_set1_epi32((int)s3[j]);
    __m256i t = _mm256_add_epi64(_mm256_mul_epu32(a0, x0), _mm256_mul_epu32(b0, x1));
    __m256i u = _mm256_add_epi64(_mm256_mul_epu32(a1, x0), _mm256_mul_epu32(b1, x1));
    t = _mm256_add_epi64(t, _mm256_add_epi64(_mm256_mul_epu32(c0, x2), _mm256_mul_epu32(d0, x3)));
    u = _mm256_add_epi64(u, _mm256_add_epi64(_mm256_mul_epu32(c1, x2), _mm256_mul_epu32(d1, x3)));
    __m256i *p = (__m256i *)(acc + 8 * j);
    _mm256_storeu_si256(p, _mm256_add_epi64(_mm256_loadu_si256(p), t));
    _mm256_storeu_si256(p + 1, _mm256_add_epi64(_mm256_loadu_si256(p + 1), u));
  }
#else
  __m128i a[4], b[4], c[4], d[4];
  for (int h = 0; h < 4; h++) {
    a[h] = fg_pair(m0 + 2 * h);
    b[h] = fg_pair(m1 + 2 * h);
    c[h] = fg_pair(m2 + 2 * h);
    d[h] = fg_pair(m3 + 2 * h);
  }
  for (size_t j = start; j < end; j++) {
    const __m128i x0 = _mm_set1_epi64x(s0[j]), x1 = _mm_set1_epi64x(s1[j]), x2 = _mm_set1_epi64x(s2[j]),
                  x3 = _mm_set1_epi64x(s3[j]);
    for (int h = 0; h < 4; h++) {
      __m128i t = _mm_add_epi64(_mm_mul_epu32(a[h], x0), _mm_mul_epu32(b[h], x1));
      t = _mm_add_epi64(t, _mm_mul_epu32(c[h], x2));
      t = _mm_add_epi64(t, _mm_mul_epu32(d[h], x3));
      __m128i *p = (__m128i *)(acc + 8 * j + 2 * h);
      _mm_storeu_si128(p, _mm_add_epi64(_mm_loadu_si128(p), t));
    }
  }
#endif
}

// ---------------------------------------------------------------------------
// The range form 0 .. count of every member.

static inline void fg_addmul1_l1(uint64_t *acc, const uint32_t *src, const uint32_t *m, size_t count) {
  fg_addmul1_l1(acc, src, m, 0, count);
}
static inline void fg_addmul1_l2(uint64_t *acc, const uint32_t *src, const uint32_t *m, size_t count) {
  fg_addmul1_l2(acc, src, m, 0, count);
}
static inline void fg_addmul1_l4(uint64_t *acc, const uint32_t *src, const uint32_t *m, size_t count) {
  fg_addmul1_l4(acc, src, m, 0, count);
}
static inline void fg_addmul1_l8(uint64_t *acc, const uint32_t *src, const uint32_t *m, size_t count) {
  fg_addmul1_l8(acc, src, m, 0, count);
}
static inline void fg_addmul4_l1(uint64_t *acc, const uint32_t *s0, const uint32_t *s1, const uint32_t *s2,
                                 const uint32_t *s3, const uint32_t *m0, const uint32_t *m1, const uint32_t *m2,
                                 const uint32_t *m3, size_t count) {
  fg_addmul4_l1(acc, s0, s1, s2, s3, m0, m1, m2, m3, 0, count);
}
static inline void fg_addmul4_l2(uint64_t *acc, const uint32_t *s0, const uint32_t *s1, const uint32_t *s2,
                                 const uint32_t *s3, const uint32_t *m0, const uint32_t *m1, const uint32_t *m2,
                                 const uint32_t *m3, size_t count) {
  fg_addmul4_l2(acc, s0, s1, s2, s3, m0, m1, m2, m3, 0, count);
}
static inline void fg_addmul4_l4(uint64_t *acc, const uint32_t *s0, const uint32_t *s1, const uint32_t *s2,
                                 const uint32_t *s3, const uint32_t *m0, const uint32_t *m1, const uint32_t *m2,
                                 const uint32_t *m3, size_t count) {
  fg_addmul4_l4(acc, s0, s1, s2, s3, m0, m1, m2, m3, 0, count);
}
static inline void fg_addmul4_l8(uint64_t *acc, const uint32_t *s0, const uint32_t *s1, const uint32_t *s2,
                                 const uint32_t *s3, const uint32_t *m0, const uint32_t *m1, const uint32_t *m2,
                                 const uint32_t *m3, size_t count) {
  fg_addmul4_l8(acc, s0, s1, s2, s3, m0, m1, m2, m3, 0, count);
}

}  // namespace FG_NS
