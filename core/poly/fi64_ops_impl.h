// Element operations of the double intervals (fi64).
//
// An fi64 is [-w1, w2]: the negated lower bound and the upper bound, both
// upper bounds of something, so that every bound of every operation is one
// double operation rounded toward +inf.  The caller holds rounding toward
// +inf (fi_round.h); nothing here reads or changes the mode.  The whole line
// is (+inf, +inf); the exact zero is any element whose two words equal 0.
#ifndef SARN_FI64_OPS_IMPL_H
#define SARN_FI64_OPS_IMPL_H

#include <gmp.h>

#include "poly/fi_env_impl.h"
#include "poly/tuning.h"

// Both words equal 0 (either sign); a NaN word is not zero.
inline int fi64_is_zero(fi64 x) { return x.w1 == 0.0 && x.w2 == 0.0; }

// 0 when one interval lies strictly above the other; a NaN never separates.
inline int fi64_overlaps(fi64 x, fi64 y) { return !(-y.w1 > x.w2 || -x.w1 > y.w2); }

inline fi64 fi64_add(fi64 x, fi64 y) { return fi64{x.w1 + y.w1, x.w2 + y.w2}; }
inline fi64 fi64_sub(fi64 x, fi64 y) { return fi64{x.w1 + y.w2, x.w2 + y.w1}; }
inline fi64 fi64_neg(fi64 x) { return fi64{x.w2, x.w1}; }

// The larger of two products, NaN when either is.
inline double fi64_max_nan(double p, double q) {
  if (p != p) return p;
  return p >= q ? p : q;
}

// s + a*c.  Each factor is classified as non-negative (w1 <= 0), else
// non-positive (w2 <= 0), else straddling zero; a NaN falls through to the
// later classes.  Each stored word of the product is one rounded product of
// stored words (two candidates only when both factors straddle zero), added
// to the accumulator's word.  An undefined word (0*inf, a NaN input) gives s
// when a factor is exactly zero and the whole line otherwise.
inline fi64 fi64_mul_acc(fi64 s, fi64 a, fi64 c) {
  double p1, p2;
  if (a.w1 <= 0.0) {
    if (c.w1 <= 0.0) {
      p1 = (-c.w1) * a.w1;
      p2 = a.w2 * c.w2;
    } else if (c.w2 <= 0.0) {
      p1 = a.w2 * c.w1;
      p2 = (-a.w1) * c.w2;
    } else {
      p1 = a.w2 * c.w1;
      p2 = a.w2 * c.w2;
    }
  } else if (a.w2 <= 0.0) {
    if (c.w1 <= 0.0) {
      p1 = a.w1 * c.w2;
      p2 = (-c.w1) * a.w2;
    } else if (c.w2 <= 0.0) {
      p1 = (-a.w2) * c.w2;
      p2 = a.w1 * c.w1;
    } else {
      p1 = a.w1 * c.w2;
      p2 = a.w1 * c.w1;
    }
  } else {
    if (c.w1 <= 0.0) {
      p1 = a.w1 * c.w2;
      p2 = a.w2 * c.w2;
    } else if (c.w2 <= 0.0) {
      p1 = a.w2 * c.w1;
      p2 = a.w1 * c.w1;
    } else {
      p1 = fi64_max_nan(a.w1 * c.w2, a.w2 * c.w1);
      p2 = fi64_max_nan(a.w1 * c.w1, a.w2 * c.w2);
    }
  }
  fi64 r{s.w1 + p1, s.w2 + p2};
  if (r.w1 != r.w1 || r.w2 != r.w2) {
    if (fi64_is_zero(a) || fi64_is_zero(c)) return s;
    return fi64{fi_inf, fi_inf};
  }
  return r;
}

// a*c: the accumulator +0 turns a product word -0 into +0.
inline fi64 fi64_mul(fi64 a, fi64 c) { return fi64_mul_acc(fi64{0.0, 0.0}, a, c); }

// 1/c: the whole line when c contains zero (a bound -0 included) or has a
// NaN bound, else [1/upper, 1/lower].
inline fi64 fi64_inv(fi64 c) {
  if (c.w1 >= 0.0 && c.w2 >= 0.0) return fi64{fi_inf, fi_inf};
  fi64 r{-1.0 / c.w2, -1.0 / c.w1};
  if (r.w1 != r.w1 || r.w2 != r.w2) return fi64{fi_inf, fi_inf};
  return r;
}

// An enclosure of z.  One limb of at most 53 bits is the exact point.
// Otherwise d is z truncated toward zero, already a bound on the side of
// zero; the other bound is d moved away from zero by the positive margin
// |d|(2^-53 + 2^-105) + 2^-1074, which with upward rounding reaches at least
// the next double and so covers the truncation.  A d that overflows to
// infinity keeps the largest finite double as its bound toward zero.
inline fi64 fi64_set_z(const __mpz_struct *z) {
  if (mpz_size(z) <= 1 && mpz_sizeinbase(z, 2) <= (size_t)sarn::FI_DOUBLE_BITS) {
    double v = mpz_get_d(z);
    return fi64{-v, v};
  }
  double d = mpz_get_d(z);
  double m = fabs(d) * 0x1.0000000000001p-53 + 0x1p-1074;
  if (mpz_sgn(z) > 0) return fi64{d == fi_inf ? -fi_dmax : -d, d + m};
  return fi64{m - d, d == -fi_inf ? -fi_dmax : d};
}

#endif
