// Element operations of the double-double intervals (fi128).
//
// An fi128 is [-(w1 + w2), w3 + w4]: the negated lower endpoint and the upper
// endpoint, each an unevaluated sum of two doubles (a pair), and both pairs
// are upper bounds.  Every pair produced here is renormalised; every sum,
// product and quotient adds to its error bound a relative term and the
// absolute floor 2^-1071, so that sums and products of exact zeros are not
// exact zeros.  The whole line is (+inf, 0, +inf, 0); a high word -inf is
// stored as the negated largest finite double, so a stored word is finite,
// +inf or NaN.
//
// The caller holds rounding toward +inf or rounding to nearest; nothing here
// reads or changes the mode.  Under upward rounding every rounded operation
// errs upward and the relative terms cover what the error-free
// transformations lose; under rounding to nearest those transformations are
// exact, and the relative terms grow (2^-104 -> 3*2^-104 for sums, 2^-102 ->
// 2^-101 for products and quotients) to cover the roundings of the low-order
// terms, which may then err downward.
#ifndef SARN_FI128_OPS_IMPL_H
#define SARN_FI128_OPS_IMPL_H

#include <gmp.h>

#include "poly/fi_env_impl.h"
#include "poly/tuning.h"

// A double-double number hi + lo.
struct dd_pair {
  double hi;
  double lo;
};

constexpr double fi128_floor = sarn::FI128_FLOOR;  // absolute term of every bound
constexpr double fi128_splitter = 134217729.0;  // 2^27 + 1

// The relative terms under the current rounding mode: of a sum (and of a
// widened conversion), and of a product or quotient.  An operation made of
// several sums and products reads the mode once.
struct fi128_rel {
  double sum;
  double prod;
};
inline fi128_rel fi128_rel_now() {
  double near = fi_nearest_indicator();
  return fi128_rel{0x1p-104 + near * 0x1p-103, 0x1p-102 + near * 0x1p-102};
}

// The pair of h + e (fast two-sum): a sum beyond the largest double is
// +inf, one below its negation is stored as that negation (only rounding to
// nearest reaches it from finite words), NaN stays NaN.
inline dd_pair dd_renorm(double h, double e) {
  double s = h + e;
  if (s > fi_dmax) return dd_pair{fi_inf, 0.0};
  if (s != s) return dd_pair{s, 0.0};
  if (s < -fi_dmax) return dd_pair{-fi_dmax, 0.0};
  return dd_pair{s, e - (s - h)};
}

// A high word that is NaN or infinite ends the operation: NaN is kept, -inf
// becomes the negated largest double, +inf stays.  Returns 1 when it did.
inline int dd_special(double h, dd_pair *out) {
  if (h != h) {
    *out = dd_pair{h, 0.0};
    return 1;
  }
  if (h == -fi_inf) {
    *out = dd_pair{-fi_dmax, 0.0};
    return 1;
  }
  if (h == fi_inf) {
    *out = dd_pair{fi_inf, 0.0};
    return 1;
  }
  return 0;
}

// Error of the product p = a*b (Dekker); NaN when a factor is too large to
// split (beyond the largest double over 2^27 + 1).
inline double dd_prod_err(double a, double b, double p) {
  double t = fi128_splitter * a;
  double ah = t - (t - a);
  double al = a - ah;
  t = fi128_splitter * b;
  double bh = t - (t - b);
  double bl = b - bh;
  return (((ah * bh - p) + ah * bl) + al * bh) + al * bl;
}

// An upper bound of a + b, with the relative term rel.
inline dd_pair dd_add_up_rel(dd_pair a, dd_pair b, double rel) {
  double h = a.hi + b.hi;
  dd_pair r;
  if (dd_special(h, &r)) return r;
  double bv = h - a.hi;
  double av = h - bv;
  double err = (b.hi - bv) + (a.hi - av);
  double e = ((fabs(a.hi) + fabs(b.hi)) * rel + fi128_floor) + ((a.lo + b.lo) + err);
  return dd_renorm(h, e);
}
inline dd_pair dd_add_up(dd_pair a, dd_pair b) { return dd_add_up_rel(a, b, fi128_rel_now().sum); }

// An upper bound of a*b, with the relative term rel; the product of the low
// words is left to that term.
inline dd_pair dd_mul_up_rel(dd_pair a, dd_pair b, double rel) {
  double p = a.hi * b.hi;
  dd_pair r;
  if (dd_special(p, &r)) return r;
  double e = (dd_prod_err(a.hi, b.hi, p) + (a.hi * b.lo + a.lo * b.hi)) + (fabs(p) * rel + fi128_floor);
  return dd_renorm(p, e);
}
inline dd_pair dd_mul_up(dd_pair a, dd_pair b) { return dd_mul_up_rel(a, b, fi128_rel_now().prod); }

// An upper bound of n/d for n = +1 or -1: the quotient of the high words
// with one Newton correction, and the relative term rel.  An infinite d.hi
// makes the correction NaN.
inline dd_pair dd_div_up_rel(double n, dd_pair d, double rel) {
  double q = n / d.hi;
  dd_pair r;
  if (dd_special(q, &r)) return r;
  double p = d.hi * q;
  double e = dd_prod_err(d.hi, q, p);
  double rem = ((n - p) - e) - d.lo * q;
  double lo = ((fabs(q) * rel + fi128_floor / fabs(d.hi)) + fi128_floor) + rem / d.hi;
  return dd_renorm(q, lo);
}
inline dd_pair dd_div_up(double n, dd_pair d) { return dd_div_up_rel(n, d, fi128_rel_now().prod); }

inline dd_pair fi128_neg_lower(const fi128 &x) { return dd_pair{x.w1, x.w2}; }
inline dd_pair fi128_upper(const fi128 &x) { return dd_pair{x.w3, x.w4}; }
inline fi128 fi128_of(dd_pair neg_lower, dd_pair upper) {
  return fi128{neg_lower.hi, neg_lower.lo, upper.hi, upper.lo};
}
inline int fi128_has_nan(const fi128 &x) { return x.w1 != x.w1 || x.w2 != x.w2 || x.w3 != x.w3 || x.w4 != x.w4; }
inline fi128 fi128_whole() { return fi128{fi_inf, 0.0, fi_inf, 0.0}; }

// All four words equal 0 (either sign); a NaN word is not zero.
inline int fi128_is_zero(const fi128 &x) { return x.w1 == 0.0 && x.w2 == 0.0 && x.w3 == 0.0 && x.w4 == 0.0; }

// x's upper endpoint below y's lower endpoint, compared as double-doubles.
inline int fi128_below(const fi128 &x, const fi128 &y) {
  return x.w3 < -y.w1 || (x.w3 == -y.w1 && x.w4 < -y.w2);
}

// 0 when one interval lies below the other; touching endpoints overlap and a
// NaN word separates nothing.
inline int fi128_overlaps(const fi128 &x, const fi128 &y) { return !(fi128_below(x, y) || fi128_below(y, x)); }

inline fi128 fi128_neg(const fi128 &x) { return fi128{x.w3, x.w4, x.w1, x.w2}; }

inline fi128 fi128_add(const fi128 &x, const fi128 &y) {
  double rel = fi128_rel_now().sum;
  return fi128_of(dd_add_up_rel(fi128_neg_lower(x), fi128_neg_lower(y), rel),
                  dd_add_up_rel(fi128_upper(x), fi128_upper(y), rel));
}

inline fi128 fi128_sub(const fi128 &x, const fi128 &y) {
  double rel = fi128_rel_now().sum;
  return fi128_of(dd_add_up_rel(fi128_neg_lower(x), fi128_upper(y), rel),
                  dd_add_up_rel(fi128_upper(x), fi128_neg_lower(y), rel));
}

// Sign classes, the first that holds: 0 non-negative (lower endpoint >= 0),
// 1 non-positive (upper endpoint <= 0), 2 straddling (NaN words included).
inline int fi128_class(const fi128 &x) {
  if (x.w1 < 0.0 || (x.w1 == 0.0 && x.w2 <= 0.0)) return 0;
  if (x.w3 < 0.0 || (x.w3 == 0.0 && x.w4 <= 0.0)) return 1;
  return 2;
}

inline dd_pair dd_neg(dd_pair a) { return dd_pair{-a.hi, -a.lo}; }

// The larger of two candidate pairs, by high words, then low words; the
// second on a tie.  A candidate with a NaN word is taken, so that the product
// rule sees it.
inline dd_pair dd_larger(dd_pair first, dd_pair second) {
  if (first.hi != first.hi || first.lo != first.lo) return first;
  if (first.hi > second.hi || (first.hi == second.hi && first.lo > second.lo)) return first;
  return second;
}

// out = acc + x*y, the accumulator given as its negated-lower pair al and its
// upper pair au.  Every input is read before out is written, so out may be x,
// y or the accumulator's storage.  The nine sign cases form two products
// (four when both factors straddle zero, the larger candidate of each pair
// kept), each added to its accumulator pair.  A NaN word in the result gives
// the accumulator when x or y is the exact zero, else the whole line.
inline void fi128_mul_acc_inline(fi128 *out, const fi128 *x, const fi128 *y, dd_pair al, dd_pair au) {
  const dd_pair xn = fi128_neg_lower(*x), xp = fi128_upper(*x);
  const dd_pair yn = fi128_neg_lower(*y), yp = fi128_upper(*y);
  const int cx = fi128_class(*x), cy = fi128_class(*y);
  const fi128_rel rel = fi128_rel_now();
  auto mul = [&](dd_pair a, dd_pair b) { return dd_mul_up_rel(a, b, rel.prod); };
  auto add = [&](dd_pair a, dd_pair b) { return dd_add_up_rel(a, b, rel.sum); };
  dd_pair lo, up;
  if (cx == 2 && cy == 2) {
    lo = dd_larger(add(al, mul(yn, xp)), add(al, mul(yp, xn)));
    up = dd_larger(add(au, mul(yp, xp)), add(au, mul(yn, xn)));
  } else {
    dd_pair p1, p2;
    switch (cx * 3 + cy) {
      case 0:  // x >= 0, y >= 0: [xl*yl, xu*yu]
        p1 = mul(xn, dd_neg(yn));
        p2 = mul(yp, xp);
        break;
      case 1:  // x >= 0, y <= 0: [xu*yl, xl*yu]
        p1 = mul(yn, xp);
        p2 = mul(dd_neg(xn), yp);
        break;
      case 2:  // x >= 0, y straddles: [xu*yl, xu*yu]
        p1 = mul(yn, xp);
        p2 = mul(yp, xp);
        break;
      case 3:  // x <= 0, y >= 0: [xl*yu, xu*yl]
        p1 = mul(yp, xn);
        p2 = mul(dd_neg(yn), xp);
        break;
      case 4:  // x <= 0, y <= 0: [xu*yu, xl*yl]
        p1 = mul(dd_neg(xp), yp);
        p2 = mul(yn, xn);
        break;
      case 5:  // x <= 0, y straddles: [xl*yu, xl*yl]
        p1 = mul(yp, xn);
        p2 = mul(yn, xn);
        break;
      case 6:  // x straddles, y >= 0: [xl*yu, xu*yu]
        p1 = mul(yp, xn);
        p2 = mul(yp, xp);
        break;
      default:  // x straddles, y <= 0: [xu*yl, xl*yl]
        p1 = mul(yn, xp);
        p2 = mul(yn, xn);
        break;
    }
    lo = add(al, p1);
    up = add(au, p2);
  }
  fi128 r = fi128_of(lo, up);
  if (fi128_has_nan(r)) {
    if (fi128_is_zero(*x) || fi128_is_zero(*y))
      r = fi128_of(al, au);
    else
      r = fi128_whole();
  }
  *out = r;
}

// The same as a function of its own, for the callers that do not inline it.
void fi128_mul_acc(fi128 *out, const fi128 *x, const fi128 *y, dd_pair acc_lower, dd_pair acc_upper);

// x*y: the accumulator is the exact zero, whose relative and absolute terms
// are still added.
inline fi128 fi128_mul(const fi128 &x, const fi128 &y) {
  fi128 r;
  fi128_mul_acc_inline(&r, &x, &y, dd_pair{0.0, 0.0}, dd_pair{0.0, 0.0});
  return r;
}

// 1/c: the whole line when c contains zero or a NaN arises, else the pairs
// bounding -1/upper and 1/lower.
inline fi128 fi128_inv(const fi128 &c) {
  int neg_lower_nonneg = c.w1 > 0.0 || (c.w1 == 0.0 && c.w2 >= 0.0);
  int upper_nonneg = c.w3 > 0.0 || (c.w3 == 0.0 && c.w4 >= 0.0);
  if (neg_lower_nonneg && upper_nonneg) return fi128_whole();
  double rel = fi128_rel_now().prod;
  fi128 r = fi128_of(dd_div_up_rel(-1.0, fi128_upper(c), rel), dd_div_up_rel(1.0, dd_neg(fi128_neg_lower(c)), rel));
  return fi128_has_nan(r) ? fi128_whole() : r;
}

// An enclosure of z: the exact point up to 106 bits, widened away from zero
// (and, for a positive z, toward zero too) beyond.
fi128 fi128_set_z(const __mpz_struct *z);

#endif
