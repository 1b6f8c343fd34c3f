// The element rules of the dense polynomials over the double and
// double-double intervals: the storage of the container rules Elem<fi64> and
// Elem<fi128> with the interval operations of fi64_ops_impl.h and fi128_ops_impl.h.
// Every operation assumes the caller's rounding mode (toward +inf; fi128 also
// to nearest) and never changes it.  A translation unit that includes this
// header is compiled with sarn_rounding_math.
#ifndef SARN_DUP_FI_IMPL_H
#define SARN_DUP_FI_IMPL_H

#include "poly/dup.h"
#include "poly/fi128_ops_impl.h"
#include "poly/fi64_ops_impl.h"
#include "types/elem_impl.h"

namespace sarn {

struct Fi64Rule : Elem<fi64> {
  // The exact point of a 32-bit value: what fi64_set_z gives for every such
  // value (v = 0 stored (-0, +0)), without making a GMP integer.
  static fi64 point(double v) { return fi64{-v, v}; }

  static bool is_one(const E *x) { return x->w1 == -1.0 && x->w2 == 1.0; }
  static bool equal(const E *x, const E *y) { return fi64_overlaps(*x, *y); }
  static void set_ui(E *x, unsigned u) { *x = point((double)u); }
  static void set_si(E *x, int s) { *x = point((double)s); }
  static void add(E *r, const E *a, const E *b) { *r = fi64_add(*a, *b); }
  static void sub(E *r, const E *a, const E *b) { *r = fi64_sub(*a, *b); }
  static void neg(E *r, const E *a) { *r = fi64_neg(*a); }
  static void mul(E *r, const E *a, const E *b) { *r = fi64_mul(*a, *b); }
  // r := a + b*c: a is the accumulator, b the first factor.
  static void mul_add(E *r, const E *a, const E *b, const E *c, E *) { *r = fi64_mul_acc(*a, *b, *c); }
  // One reciprocal, then one product per coefficient.
  static void divide_by(E *x, int n, const E *v) {
    fi64 w = fi64_inv(*v);
    for (int i = 0; i < n; i++) x[i] = fi64_mul(x[i], w);
  }
};

struct Fi128Rule : Elem<fi128> {
  // The exact point of a 32-bit value, as fi128_set_z gives it.
  static fi128 point(double v) { return fi128{-v, 0.0, v, 0.0}; }

  static bool is_one(const E *x) { return x->w1 == -1.0 && x->w2 == 0.0 && x->w3 == 1.0 && x->w4 == 0.0; }
  // One is stored with the low word of its negated lower endpoint -0.
  static void one(E *x) { *x = fi128{-1.0, -0.0, 1.0, 0.0}; }
  static bool equal(const E *x, const E *y) { return fi128_overlaps(*x, *y); }
  static void set_ui(E *x, unsigned u) { *x = point((double)u); }
  static void set_si(E *x, int s) { *x = point((double)s); }
  static void add(E *r, const E *a, const E *b) { *r = fi128_add(*a, *b); }
  static void sub(E *r, const E *a, const E *b) { *r = fi128_sub(*a, *b); }
  static void neg(E *r, const E *a) { *r = fi128_neg(*a); }
  static void mul(E *r, const E *a, const E *b) { *r = fi128_mul(*a, *b); }
  // r := a + b*c: a is the accumulator, b the first factor.
  static void mul_add(E *r, const E *a, const E *b, const E *c, E *) {
    fi128_mul_acc_inline(r, b, c, fi128_neg_lower(*a), fi128_upper(*a));
  }
  static void divide_by(E *x, int n, const E *v) {
    fi128 w = fi128_inv(*v);
    for (int i = 0; i < n; i++) x[i] = fi128_mul(x[i], w);
  }
};

}  // namespace sarn

// r := a divided by the interval c, coefficientwise (one reciprocal, then a
// product per coefficient), normalised; r may be a, and c may lie in r.  A c
// that contains zero makes every coefficient but the exact zeros the whole
// line.  Internal: the division of the subresultant sequences.
void dup_fi64_scalar_div(dup_fi64 *r, const dup_fi64 *a, const fi64 *c);
void dup_fi128_scalar_div(dup_fi128 *r, const dup_fi128 *a, const fi128 *c);

#endif
