// The parts of the Descartes primitives that are the same over every
// coefficient domain (GMP integers, double intervals, MPFI intervals): the
// bound on the positive roots and Pellet's dominance test, both combined from
// per-coefficient exponents that each domain reads from its own numbers, and
// the change of frame built from a domain's scaling and shift.
//
// Internal: nothing here is exported.  Only integer arithmetic, so that the
// helpers stay exact in translation units compiled with sarn_rounding_math
// and called under rounding toward +inf.
#ifndef SARN_DSC_COMMON_IMPL_H
#define SARN_DSC_COMMON_IMPL_H

#include <limits.h>
#include <stdint.h>

#include "types/scalar.h"

namespace sarn::dsc {

// Smallest Q >= 1 with 2^Q > d.
inline int bit_length(int d) {
  int q = 1;
  while (q < 31 && ((int64_t)1 << q) <= d) q++;
  return q;
}

// ceil(a / b) for b > 0.
inline int64_t ceil_div(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// The exponent e >= 1 of the bound 2^e on the positive roots of a polynomial
// of degree d >= 1, from the lower terms c_{d-i}, i = 1 .. d.  term(i, D,
// opposite) returns false for an exact zero c_{d-i} (passed over); otherwise
// it sets D with |c_{d-i} / c_d| < 2^D and opposite when c_{d-i} may have the
// sign opposite to c_d's.  The bound is the least of three: 2^(G + 1), G the
// largest ceil(D / i) over the terms of opposite sign (1 when there is none);
// the largest ceil((D + Q) / i), 2^Q > d; and 2^(min(E, F) + 1), E the largest
// ceil((D - [i = d]) / i) and F the largest D.  No nonzero lower term: 1.
template <class Term>
int root_bound_exponent(int d, Term term) {
  int64_t Q = bit_length(d);
  bool any = false, opposite = false;
  int64_t F = INT64_MIN, E = INT64_MIN, C = INT64_MIN, G = INT64_MIN;
  for (int i = 1; i <= d; i++) {
    int64_t D = 0;
    bool against = false;
    if (!term(i, D, against)) continue;
    any = true;
    if (D > F) F = D;
    int64_t e = ceil_div(D - (i == d), i);
    if (e > E) E = e;
    int64_t cc = ceil_div(D + Q, i);
    if (cc > C) C = cc;
    if (against) {
      int64_t g = ceil_div(D, i);
      if (!opposite || g > G) G = g;
      opposite = true;
    }
  }
  if (!any) return 1;
  int64_t g1 = opposite ? G + 1 : 1;
  int64_t e = C;
  if (g1 < e) e = g1;
  int64_t f1 = (E < F ? E : F) + 1;
  if (f1 < e) e = f1;
  if (e < 1) e = 1;
  return e > INT_MAX ? INT_MAX : (int)e;
}

// Pellet's test on n coefficients once the candidate is chosen: top, with
// |c_top| >= 2^A, when that exceeds the sum of every other |c_j|, and -1
// when that is not shown.  upper(j, b) returns false for an exact zero c_j
// (passed over), and otherwise sets b with |c_j| < 2^b.  With B the largest
// b_j, the others sum to less than 2^B S, S = sum 2^(b_j - B), kept exactly
// in units of 2^-60; a term more than 60 bits below B counts as one unit
// (it is below 2^(B - 61)), so S is never rounded down.  No nonzero other
// coefficient: top.
template <class Upper>
int pellet_dominant(int n, int top, int64_t A, Upper upper) {
  bool some = false;
  int64_t B = 0;
  for (int j = 0; j < n; j++) {
    int64_t b;
    if (j == top || !upper(j, b)) continue;
    if (!some || b > B) B = b;
    some = true;
  }
  if (!some) return top;
  unsigned __int128 S = 0;
  for (int j = 0; j < n; j++) {
    int64_t b;
    if (j == top || !upper(j, b)) continue;
    int64_t drop = B - b;
    S += drop <= 60 ? (unsigned __int128)1 << (60 - drop) : 1;
  }
  // ceil(log2 S) on the integer S >= 2^60.
  int ceil_log = 0;
  for (unsigned __int128 x = S - 1; x; x >>= 1) ceil_log++;
  return A >= B + ceil_log - 60 ? top : -1;
}

// The frame change of P by the scaling exponent e and the shift t, in the
// order scale_first asks for.
template <class Vec, class Scale, class Shift>
void change_frame(Vec *P, int e, const bz *t, int scale_first, Scale scale, Shift shift) {
  if (scale_first) {
    scale(P, e);
    shift(P, t);
  } else {
    shift(P, t);
    scale(P, e);
  }
}

}  // namespace sarn::dsc

#endif
