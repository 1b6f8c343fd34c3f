/* The fast operations on dense polynomials modulo a word-size prime
 * (dup_zp64_<op>, dup_zp32_<op>), computed by FLINT's nmod_poly module:
 * products, truncated products, Euclidean division, gcd and extended gcd,
 * inverses and products and powers modulo a polynomial, resultants,
 * multipoint evaluation and interpolation, and an interpolation
 * precomputation built once over a set of points and run for many value
 * vectors.  Two truncated products with delayed reduction work without FLINT
 * under a modulus given explicitly.
 *
 * Everything but the delayed-reduction products works modulo the calling
 * thread's current prime (zp64_set_modulus, zp32_set_modulus), read at every
 * call; every residue passed in is reduced.  Inputs may carry zero top
 * coefficients (they are skipped); every polynomial written is normalised.
 * Outputs are caller-initialised records, resized as needed, and may be the
 * same record as any input.  zp64 inputs reach FLINT without a copy, zp32
 * inputs are widened to 64-bit words and the results narrowed back.
 *
 * An error that passes through a call (the heap polling an interrupt or
 * failing while an output grows) frees every FLINT polynomial the call holds;
 * no interrupt is taken while FLINT computes.
 *
 * Notes on single operations:
 * mul_trunc: r = a*b mod x^n; n < 1 gives 0.
 * divrem: a = q*b + r with deg r < deg b; q or r may be null (not written).
 *   A zero b raises -3 "division by the zero polynomial" and writes nothing.
 * gcd: monic; gcd(0, 0) = 0.  xgcd: g = s*a + t*b with g the monic gcd (0 for
 *   a = b = 0); s and t may be null.
 * invmod: returns 1 and r = a^-1 mod m (deg r < deg m) when a mod m and m are
 *   coprime; otherwise (m zero or constant, a divisible by m, a common
 *   factor) returns 0 and leaves r as it was.
 * mulmod: r = a*b mod m.  powmod: r = a^e mod m.  Both raise -3 "division by
 *   the zero polynomial" for a zero m.
 * resultant: 0 when a or b is zero.
 * eval_multi: y[i] = a(x[i]) for i < n; y must not overlap x.
 * interpolate: the polynomial of length at most n through the n points
 *   (x[i], y[i]), the x[i] pairwise distinct.
 * interp_init, interp_run, interp_clear: init builds the precomputation over
 *   n pairwise distinct points (n < 1 gives an empty record; an earlier
 *   precomputation in the record is not freed: clear it first); run
 *   interpolates the record's npoints values y under the same modulus (an
 *   empty record gives 0); clear frees it and empties the record, also when
 *   it is empty already.  The precomputation is held in FLINT's memory, not
 *   on the heap: a caller that may be unwound while holding one guards it
 *   with a clean-up of its own.
 * mul_trunc_lazy: r = a*b mod x^n modulo the prime of the record m (the
 *   thread's modulus is not read), by schoolbook products accumulated without
 *   reduction for as many rows as cannot overflow. */
#ifndef SARN_DUP_ZP_H
#define SARN_DUP_ZP_H

#include "poly/dup.h"
#include "runtime/zp_mod.h"

SARN_BEGIN_DECLS

/* An interpolation precomputation over npoints fixed points (empty when
 * npoints < 1): pre holds the subproduct tree of the points and their
 * interpolation weights, in FLINT's memory; reserved is always null. */
typedef struct dup_zp64_interp {
  int npoints;
  void *pre;
  void *reserved;
} dup_zp64_interp;

typedef struct dup_zp32_interp {
  int npoints;
  void *pre;
  void *reserved;
} dup_zp32_interp;

#define SARN_DUP_ZP_DECLARE(dom)                                                                                       \
  SARN_EXPORT const char *dup_##dom##_backend(void);                                                                   \
  SARN_EXPORT void dup_##dom##_mul(dup_##dom *r, const dup_##dom *a, const dup_##dom *b);                              \
  SARN_EXPORT void dup_##dom##_mul_trunc(dup_##dom *r, const dup_##dom *a, const dup_##dom *b, int n);                 \
  SARN_EXPORT void dup_##dom##_divrem(dup_##dom *q, dup_##dom *r, const dup_##dom *a, const dup_##dom *b);             \
  SARN_EXPORT void dup_##dom##_gcd(dup_##dom *g, const dup_##dom *a, const dup_##dom *b);                              \
  SARN_EXPORT void dup_##dom##_xgcd(dup_##dom *g, dup_##dom *s, dup_##dom *t, const dup_##dom *a, const dup_##dom *b); \
  SARN_EXPORT int dup_##dom##_invmod(dup_##dom *r, const dup_##dom *a, const dup_##dom *m);                            \
  SARN_EXPORT void dup_##dom##_mulmod(dup_##dom *r, const dup_##dom *a, const dup_##dom *b, const dup_##dom *m);       \
  SARN_EXPORT void dup_##dom##_powmod(dup_##dom *r, const dup_##dom *a, unsigned e, const dup_##dom *m);               \
  SARN_EXPORT dom dup_##dom##_resultant(const dup_##dom *a, const dup_##dom *b);                                       \
  SARN_EXPORT void dup_##dom##_eval_multi(dom *y, const dup_##dom *a, const dom *x, int n);                            \
  SARN_EXPORT void dup_##dom##_interpolate(dup_##dom *r, const dom *x, const dom *y, int n);                           \
  SARN_EXPORT void dup_##dom##_interp_init(dup_##dom##_interp *rec, const dom *x, int n);                              \
  SARN_EXPORT void dup_##dom##_interp_run(dup_##dom *r, const dup_##dom##_interp *rec, const dom *y);                  \
  SARN_EXPORT void dup_##dom##_interp_clear(dup_##dom##_interp *rec);                                                  \
  SARN_EXPORT void dup_##dom##_mul_trunc_lazy(dup_##dom *r, const dup_##dom *a, const dup_##dom *b, int n,             \
                                              const dom##_mod *m);

SARN_DUP_ZP_DECLARE(zp64)
SARN_DUP_ZP_DECLARE(zp32)

SARN_END_DECLS

#endif
