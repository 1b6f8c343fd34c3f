/* Dense univariate polynomials over zp64, zp32, bz, bfi, intgr, fi64 and
 * fi128 (dup_<domain>_<operation>).
 *
 * A dup_<dom> is the vector record vec_<dom> read as coefficients: dim is the
 * length, data[i] the coefficient of x^i, constant term first.  Every
 * operation that builds a polynomial leaves it normalised (top coefficient
 * non-zero, the zero polynomial of length 0); set_coeff and set_coeff_si only
 * store.  Outputs are records the caller has initialised (vec_<dom>_init or
 * any earlier use), resized as needed; buffers and the numbers of bz and bfi
 * live on the calling thread's default heap.  zp32 and zp64 compute modulo
 * the calling thread's current prime, read at every operation (a residue
 * given to set_coeff is stored as it is); intgr wraps modulo 2^32.
 *
 * Aliasing: any output may be any input.  A scalar (c, x) is the address of
 * one element; it may lie anywhere, also among the output's coefficients
 * (it is then copied before the output changes).
 *
 * bfi precision: a result is rounded outward to the precision of the
 * coefficient that receives it.  Coefficients an output already has keep
 * their precision; those an operation creates take the precision of the
 * constant coefficient of its first polynomial argument (MPFR's default when
 * that is the zero polynomial; always the default for one, set_ui, set_si,
 * set_si_array, set_coeff and set_coeff_si), and are [0, 0] until written.
 * eval runs at the precision of out.  Zero test: both endpoints zero.
 *
 * Notes on single operations:
 * normalize: drops zero top coefficients; returns the degree, -1 for zero.
 * get_coeff: a[i], or zero when i >= length (i >= 0 is not checked); the word
 *   domains also return the value.
 * set_coeff, set_coeff_si: grow r to i + 1 with zero coefficients when
 *   i >= length (i >= 0 not checked); no normalisation; set_coeff_si returns
 *   i and converts s as set_si does.
 * set_ui, set_si, set_si_array: the residues reduce the values (|s| reduced,
 *   then negated); intgr reads u as signed; set_si_array takes n >= 0 values.
 * is_one, equal: zero top coefficients are ignored.  bfi: coefficients are
 *   equal when the intervals overlap; a constant with a NaN endpoint passes
 *   the one test (MPFR compares a NaN endpoint as equal to 1).
 * scalar_mul: r = c*a.  scalar_mul_add: r = a + c*b.  mul_add: r = a + b*c.
 * shift_left, shift_right (n >= 0): r = a*x^n, r = a div x^n.
 * truncate: r = a mod x^n (n <= 0 gives zero).  reverse (n >= -1):
 *   r[j] = a[n - j] for 0 <= j <= n.
 * eval: out = a(x) by Horner's rule.
 * mul_trunc_school: r = a*b mod x^n, schoolbook.  mul_school: r = a*b.
 * pseudo_divrem: lc(b)^(da - db + 1)*a = Q*b + R with deg R < db (da, db the
 *   degrees ignoring zero top coefficients); q or r may be null, and must be
 *   different records.  b zero raises -3 "pseudo-division by the zero
 *   polynomial" before any output is touched.  pseudo_rem: the remainder.
 * subresultants: S[j] = the j-th subresultant of a and b for
 *   0 <= j <= min(k, deg a - 1); S holds that many records, which the call
 *   initialises (after copying a and b, which S may hold) and the caller
 *   clears; records above are not touched.  Unless deg a > deg b >= 0 it
 *   raises -3 "subresultants need deg x > deg y >= 0, got %d and %d" before S
 *   is touched.  zp32, zp64: -4 when a leading coefficient is not invertible
 *   (a composite modulus).  intgr: exact while every intermediate fits in 32
 *   bits; a division by a power that wrapped to 0, INT_MIN / -1 and a
 *   coefficient read beyond a shortened intermediate give 0.
 *
 * fi64, fi128: intervals of doubles and of double-doubles (types/fi.h), with
 * the interval operations of poly/fi64_ops_impl.h and poly/fi128_ops_impl.h.  Every
 * operation expects the calling thread to hold rounding toward +inf
 * (fi_round_up_enter, poly/fi_round.h) and none reads or changes the mode;
 * the fi128 operations also enclose under rounding to nearest, with wider
 * error terms.  Results enclose the exact ones (an overflowing bound becomes
 * infinite, an undefined product the whole line, or zero when a factor is
 * exactly zero).  Zero test: every word equal to 0, so a NaN word is not
 * zero; the one test compares the words with those of one, (-1, 1) and
 * (-1, -0, 1, 0); coefficients are equal when they overlap, and a surplus
 * coefficient must be the exact zero.  set_ui, set_si and the factors of
 * derivative are exact points.  Every fi128 sum and product adds an absolute
 * floor of 2^-1071, so a computed fi128 coefficient is rarely the exact zero
 * and a + (-a) keeps its length.  pseudo_divrem and subresultants take their
 * degrees from the computed enclosures (a NaN coefficient counts); the
 * subresultants divide by a power through its reciprocal, which is the whole
 * line when the power contains zero. */
#ifndef SARN_DUP_H
#define SARN_DUP_H

#include "types/vec.h"

SARN_BEGIN_DECLS

typedef vec_zp64 dup_zp64;
typedef vec_zp32 dup_zp32;
typedef vec_bz dup_bz;
typedef vec_bfi dup_bfi;
typedef vec_intgr dup_intgr;
typedef vec_fi64 dup_fi64;
typedef vec_fi128 dup_fi128;

/* The ring operations of the polynomial record P with coefficients S, named
 * P_<operation> (the bivariate records of poly/bup.h share them). */
#define SARN_POLY_DECLARE(P, S)                                                                                       \
  SARN_EXPORT int P##_normalize(P *a);                                                                                \
  SARN_EXPORT void P##_one(P *r);                                                                                     \
  SARN_EXPORT void P##_set_ui(P *r, unsigned u);                                                                      \
  SARN_EXPORT void P##_set_si(P *r, int s);                                                                           \
  SARN_EXPORT void P##_set_si_array(P *r, const int *v, int n);                                                       \
  SARN_EXPORT void P##_set_coeff(P *r, int i, const S *c);                                                            \
  SARN_EXPORT int P##_set_coeff_si(P *r, int i, int s);                                                               \
  SARN_EXPORT int P##_is_one(const P *a);                                                                             \
  SARN_EXPORT int P##_equal(const P *a, const P *b);                                                                  \
  SARN_EXPORT void P##_add(P *r, const P *a, const P *b);                                                             \
  SARN_EXPORT void P##_sub(P *r, const P *a, const P *b);                                                             \
  SARN_EXPORT void P##_neg(P *r, const P *a);                                                                         \
  SARN_EXPORT void P##_scalar_mul(P *r, const P *a, const S *c);                                                      \
  SARN_EXPORT void P##_scalar_mul_add(P *r, const P *a, const P *b, const S *c);                                      \
  SARN_EXPORT void P##_shift_left(P *r, const P *a, int n);                                                           \
  SARN_EXPORT void P##_shift_right(P *r, const P *a, int n);                                                          \
  SARN_EXPORT void P##_truncate(P *r, const P *a, int n);                                                             \
  SARN_EXPORT void P##_reverse(P *r, const P *a, int n);                                                              \
  SARN_EXPORT void P##_derivative(P *r, const P *a);                                                                  \
  SARN_EXPORT void P##_eval(S *out, const P *a, const S *x);                                                          \
  SARN_EXPORT void P##_mul_trunc_school(P *r, const P *a, const P *b, int n);                                         \
  SARN_EXPORT void P##_mul_school(P *r, const P *a, const P *b);                                                      \
  SARN_EXPORT void P##_pseudo_divrem(P *q, P *r, const P *a, const P *b);                                             \
  SARN_EXPORT void P##_pseudo_rem(P *r, const P *a, const P *b);                                                      \
  SARN_EXPORT void P##_subresultants(P *seq, int k, const P *a, const P *b);                                            \
  SARN_EXPORT void P##_mul_add(P *r, const P *a, const P *b, const P *c);
#define SARN_DUP_DECLARE(dom) SARN_POLY_DECLARE(dup_##dom, dom)

SARN_DUP_DECLARE(zp64)
SARN_DUP_DECLARE(zp32)
SARN_DUP_DECLARE(bz)
SARN_DUP_DECLARE(bfi)
SARN_DUP_DECLARE(intgr)
SARN_DUP_DECLARE(fi64)
SARN_DUP_DECLARE(fi128)

SARN_EXPORT zp64 dup_zp64_get_coeff(zp64 *out, const dup_zp64 *a, int i);
SARN_EXPORT zp32 dup_zp32_get_coeff(zp32 *out, const dup_zp32 *a, int i);
SARN_EXPORT void dup_bz_get_coeff(bz *out, const dup_bz *a, int i);
SARN_EXPORT void dup_bfi_get_coeff(bfi *out, const dup_bfi *a, int i);
SARN_EXPORT intgr dup_intgr_get_coeff(intgr *out, const dup_intgr *a, int i);
SARN_EXPORT void dup_fi64_get_coeff(fi64 *out, const dup_fi64 *a, int i);
SARN_EXPORT void dup_fi128_get_coeff(fi128 *out, const dup_fi128 *a, int i);

SARN_END_DECLS

#endif
