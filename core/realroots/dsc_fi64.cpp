// Descartes primitives over double intervals: transforms, signs, truncated
// frames, Pellet's test, the positive-root bound and the two sign-variation
// counts, every result an enclosure.  The caller holds rounding toward +inf
// (except for dsc_fi64_set_z, which sets it), so each stored word of an
// interval, the negated lower bound and the upper bound, is one upward-rounded
// operation.
#include "realroots/dsc_fi64.h"

#include <emmintrin.h>
#include <gmp.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <xmmintrin.h>

#include "poly/fi64_ops_impl.h"
#include "poly/fi_round.h"
#include "realroots/dsc_common_impl.h"
#include "types/vec.h"

namespace {

constexpr fi64 whole_line{fi_inf, fi_inf};
constexpr fi64 exact_zero{0.0, 0.0};

// Scaling exponents beyond this are clamped (the result is infinite or
// underflows either way).
constexpr int64_t SCALE_CLAMP = 1000000;

// Powers of a scale past this many bits are beyond the double range, and so
// are all higher ones: their enclosures are known without computing them.
constexpr size_t BEYOND_BITS = 1100;

// -1: upper < 0; 1: lower > 0; 0: both words zero; DSC_SGN_UNSETTLED:
// anything else, a NaN word included.
inline int sign_code(fi64 x) {
  if (x.w1 != x.w1 || x.w2 != x.w2) return DSC_SGN_UNSETTLED;
  if (x.w2 < 0.0) return -1;
  if (x.w1 < 0.0) return 1;
  if (x.w1 == 0.0 && x.w2 == 0.0) return 0;
  return DSC_SGN_UNSETTLED;
}

inline bool certain(int s) { return s == 1 || s == -1; }

inline bool finite(fi64 x) { return isfinite(x.w1) && isfinite(x.w2); }

// w 2^e as an upper bound of the exact value whatever scalbn does at the
// ends of the range: a negative overflow to -inf becomes -DBL_MAX (still
// above the exact value), and a nonzero word that lands below 2^-1022 is
// pushed up by the least subnormal.
inline double scale_word(double w, int64_t e) {
  int ee = (int)(e > SCALE_CLAMP ? SCALE_CLAMP : e < -SCALE_CLAMP ? -SCALE_CLAMP : e);
  double r = scalbn(w, ee);
  if (r == -fi_inf && w >= -fi_dmax) r = -fi_dmax;
  if (w != 0.0 && fabs(r) < 0x1p-1022) r += 0x1p-1074;
  return r;
}

inline fi64 scale_iv(fi64 x, int64_t e) { return fi64{scale_word(x.w1, e), scale_word(x.w2, e)}; }

// a / q for q the enclosure of an integer power: the whole line when q
// contains zero; otherwise each word one upward-rounded quotient of stored
// words, chosen by the signs of a and q; a NaN word gives the whole line.
inline fi64 quotient(fi64 a, fi64 q) {
  fi64 r;
  if (q.w1 < 0.0) {  // q > 0
    if (a.w1 <= 0.0)
      r = fi64{a.w1 / q.w2, a.w2 / -q.w1};
    else if (a.w2 <= 0.0)
      r = fi64{a.w1 / -q.w1, a.w2 / q.w2};
    else
      r = fi64{a.w1 / -q.w1, a.w2 / -q.w1};
  } else if (q.w2 < 0.0) {  // q < 0
    if (a.w1 <= 0.0)
      r = fi64{a.w2 / -q.w2, a.w1 / q.w1};
    else if (a.w2 <= 0.0)
      r = fi64{a.w2 / q.w1, a.w1 / -q.w2};
    else
      r = fi64{a.w2 / -q.w2, a.w1 / -q.w2};
  } else {
    return whole_line;
  }
  if (r.w1 != r.w1 || r.w2 != r.w2) return whole_line;
  return r;
}

// [min(lower, 0), max(upper, 0)]; a NaN word gives the whole line.
inline fi64 hull_zero(fi64 x) {
  if (x.w1 != x.w1 || x.w2 != x.w2) return whole_line;
  return fi64{x.w1 > 0.0 ? x.w1 : 0.0, x.w2 > 0.0 ? x.w2 : 0.0};
}

// The common certain sign of c_from .. c_{to-1} (alternating: of c_i (-1)^i):
// 1 or -1 when every one is exactly zero or of certain sign, one at least is
// nonzero and all nonzero ones agree; 0 otherwise.  start is the sign (0, 1
// or -1) of one more entry that takes part.
int one_sign(const fi64 *c, int from, int to, bool alternating = false, int start = 0) {
  int s = start;
  for (int i = from; i < to; i++) {
    int t = sign_code(c[i]);
    if (t == 0) continue;
    if (t == DSC_SGN_UNSETTLED) return 0;
    if (alternating && (i & 1)) t = -t;
    if (s == 0)
      s = t;
    else if (t != s)
      return 0;
  }
  return s;
}

// Exponents of |x| for the Pellet test and the root bound: the ilogb of the
// smaller word magnitude (for an interval of certain sign, |x| >= 2^low all
// over it), and of the larger nonzero one (|x| < 2^(high + 1)).
inline int magnitude_low(fi64 x) {
  int a = ilogb(fabs(x.w1)), b = ilogb(fabs(x.w2));
  return a < b ? a : b;
}
inline int magnitude_high(fi64 x) {
  int e = INT_MIN;
  if (x.w1 != 0.0) e = ilogb(fabs(x.w1));
  if (x.w2 != 0.0) {
    int f = ilogb(fabs(x.w2));
    if (f > e) e = f;
  }
  return e;
}

// Coefficient i of P (i >= 1) times, or divided by, the enclosure of q^i.
// The power is kept exact and rounded once per coefficient; once it is beyond
// the double range every higher one is too, with the sign of q^i.
void scale_powers(dup_fi64 *P, const bz *q, bool divide) {
  int n = P->dim;
  if (n < 2) return;
  fi64 *c = P->data;
  mpz_t s;
  mpz_init_set(s, q);
  bool beyond = false;
  int qs = mpz_sgn(q);
  for (int i = 1; i < n; i++) {
    fi64 Q;
    if (!beyond)
      Q = fi64_set_z(s);
    else
      Q = (qs > 0 || !(i & 1)) ? fi64{-fi_dmax, fi_inf} : fi64{fi_inf, -fi_dmax};
    c[i] = divide ? quotient(c[i], Q) : fi64_mul(c[i], Q);
    if (!beyond && i + 1 < n) {
      mpz_mul(s, s, q);
      beyond = mpz_sizeinbase(s, 2) > BEYOND_BITS;
    }
  }
  mpz_clear(s);
}

void scale_2exp64(dup_fi64 *P, int64_t e) {
  int n = P->dim;
  if (e == 0 || n < 2) return;
  fi64 *c = P->data;
  if (e > 0)
    for (int i = 1; i < n; i++) c[i] = scale_iv(c[i], e * i);
  else
    for (int i = 0; i + 1 < n; i++) c[i] = scale_iv(c[i], -e * (n - 1 - i));
}

// The Taylor triangle by 1 on c_0 .. c_{n-1}: round r adds c_{j+1} into c_j
// for j from n - 2 down to r.  An interval sum is one packed add of the two
// stored words.  R rounds go down together, round i + s one coefficient
// behind round i + s - 1 and after it, so that R independent chains of sums
// are in flight and the coefficients between the rounds stay in registers;
// every coefficient receives the same sums in the same order as round by
// round.
template <int R>
void triangle_rounds(fi64 *c, int d, int i) {
  double *w = &c[0].w1;
  auto at = [w](int j) { return w + 2 * j; };
  // Start: round i + s begins at d - 1 when round i is at d - 1 - s.
  for (int t = d - 1; t > d - R; t--)
    for (int s = 0; s < R && t + s <= d - 1; s++)
      _mm_storeu_pd(at(t + s), _mm_add_pd(_mm_loadu_pd(at(t + s)), _mm_loadu_pd(at(t + s + 1))));
  // x_s: coefficient t + 1 + s as round i + s left it.
  __m128d x[R];
#pragma GCC unroll 16
  for (int s = 0; s < R; s++) x[s] = _mm_loadu_pd(at(d - R + 1 + s));
  for (int t = d - R; t >= i; t--) {
    __m128d y[R];
    y[0] = _mm_add_pd(_mm_loadu_pd(at(t)), x[0]);
#pragma GCC unroll 16
    for (int s = 1; s < R; s++) y[s] = _mm_add_pd(x[s - 1], x[s]);
    _mm_storeu_pd(at(t + R - 1), y[R - 1]);
#pragma GCC unroll 16
    for (int s = 0; s < R; s++) x[s] = y[s];
  }
#pragma GCC unroll 16
  for (int s = 0; s + 1 < R; s++) _mm_storeu_pd(at(i + s), x[s]);
}

void triangle(fi64 *c, int n) {
  int d = n - 1, i = 0;
  for (; i + 8 <= d; i += 8) triangle_rounds<8>(c, d, i);
  for (; i < d; i++)
    for (int j = d - 1; j >= i; j--) c[j] = fi64_add(c[j], c[j + 1]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Copies and simple tests

void dsc_fi64_set_z(dup_fi64 *P, const bz *src, int n, int prec) {
  (void)prec;
  vec_fi64_resize(P, n, 0);
  fi_round_guard g;
  fi_round_up_enter(&g);
  for (int i = 0; i < n; i++) P->data[i] = fi64_set_z(&src[i]);
  fi_round_leave(&g);
}

int dsc_fi64_deflate_zero(dup_fi64 *out, const dup_fi64 *P) {
  int n = P->dim, m = 0;
  while (m + 1 < n && fi64_is_zero(P->data[m])) m++;
  if (out == P) {
    if (m > 0) {
      for (int i = 0; i + m < n; i++) out->data[i] = out->data[i + m];
      vec_fi64_resize(out, n - m, 0);
    }
    return m;
  }
  vec_fi64_resize(out, n - m, 0);
  for (int i = 0; i + m < n; i++) out->data[i] = P->data[i + m];
  return m;
}

int dsc_fi64_no_root_right(const dup_fi64 *P) { return one_sign(P->data, 0, P->dim) != 0; }

int dsc_fi64_no_root_left(const dup_fi64 *P) { return one_sign(P->data, 0, P->dim, true) != 0; }

void dsc_fi64_negate_var(dup_fi64 *P) {
  for (int i = 1; i < P->dim; i += 2) P->data[i] = fi64_neg(P->data[i]);
}

// ---------------------------------------------------------------------------
// Shifts and scalings

void dsc_fi64_shift_1(dup_fi64 *P) {
  if (P->dim >= 2) triangle(P->data, P->dim);
}

void dsc_fi64_shift_m1(dup_fi64 *P) {
  dsc_fi64_negate_var(P);
  dsc_fi64_shift_1(P);
  dsc_fi64_negate_var(P);
}

void dsc_fi64_scale(dup_fi64 *P, const bz *q) { scale_powers(P, q, false); }

void dsc_fi64_scale_div(dup_fi64 *P, const bz *q) { scale_powers(P, q, true); }

void dsc_fi64_shift_scaled(dup_fi64 *P, const bz *q) {
  scale_powers(P, q, false);
  dsc_fi64_shift_1(P);
  scale_powers(P, q, true);
}

void dsc_fi64_shift_horner_trunc(dup_fi64 *P, const bz *z, int n) {
  int len = P->dim;
  int m = n < len - 1 ? n : len - 1;
  if (m < 1 || mpz_sgn(z) == 0) return;
  fi64 Z = fi64_set_z(z);
  fi64 *c = P->data;
  int last = len - 2 < m - 1 ? len - 2 : m - 1;
  // A NaN sum becomes the whole line, unless c_{j+1} is exactly zero: then
  // c_j keeps its value (fi64_mul_acc).
  for (int i = 0; i <= last; i++)
    for (int j = len - 2; j >= i; j--) c[j] = fi64_mul_acc(c[j], Z, c[j + 1]);
}

void dsc_fi64_shift_horner(dup_fi64 *P, const bz *z) { dsc_fi64_shift_horner_trunc(P, z, P->dim - 1); }

void dsc_fi64_shift(dup_fi64 *P, const bz *z) {
  if (mpz_sgn(z) == 0 || P->dim < 2) return;
  if (mpz_cmp_ui(z, 1) == 0) return dsc_fi64_shift_1(P);
  if (mpz_cmp_si(z, -1) == 0) return dsc_fi64_shift_m1(P);
  dsc_fi64_shift_horner(P, z);
}

void dsc_fi64_scale_2exp(dup_fi64 *P, int e) { scale_2exp64(P, e); }

void dsc_fi64_change_frame(dup_fi64 *P, int e, const bz *t, int scale_first) {
  sarn::dsc::change_frame(P, e, t, scale_first, dsc_fi64_scale_2exp, dsc_fi64_shift);
}

void dsc_fi64_mobius_2exp(dup_fi64 *P, int e, const bz *z) { dsc_fi64_change_frame(P, e, z, 1); }

void dsc_fi64_simplify_content(dup_fi64 *) {}

// ---------------------------------------------------------------------------
// Signs at points

int dsc_fi64_sgn_at_0(const dup_fi64 *P) { return P->dim ? sign_code(P->data[0]) : 0; }

int dsc_fi64_sgn_at_1(const dup_fi64 *P) {
  fi64 s = exact_zero;
  for (int i = 0; i < P->dim; i++) s = fi64_add(s, P->data[i]);
  return sign_code(s);
}

int dsc_fi64_sgn_at_2exp(const dup_fi64 *P, int e) {
  int n = P->dim;
  if (n == 0) return 0;
  const fi64 *c = P->data;
  // e >= 0: c_0 2^(e d) + ... + c_d by Horner from c_0; e < 0: P(2^-e) by
  // Horner from c_d, so that the scalings only grow.
  int64_t by = e >= 0 ? e : -(int64_t)e;
  fi64 b = c[e >= 0 ? 0 : n - 1];
  for (int i = 1; i < n; i++) b = fi64_add(c[e >= 0 ? i : n - 1 - i], by ? scale_iv(b, by) : b);
  return sign_code(b);
}

void dsc_fi64_eval_frac(fi64 *out, const dup_fi64 *P, const bz *z, int a, dup_fi64 *) {
  int n = P->dim;
  if (n == 0) {
    *out = exact_zero;
    return;
  }
  const fi64 *c = P->data;
  fi64 Z = fi64_set_z(z);
  fi64 r = c[n - 1];
  for (int i = n - 2; i >= 0; i--) {
    fi64 t = a ? scale_iv(c[i], (int64_t)a * (n - 1 - i)) : c[i];
    r = fi64_add(fi64_mul(r, Z), t);
  }
  *out = r;
}

int dsc_fi64_sgn_at_frac(const dup_fi64 *P, const bz *z, int a, dup_fi64 *scratch) {
  fi64 v;
  if (a >= 0) {
    dsc_fi64_eval_frac(&v, P, z, a, scratch);
  } else {
    // z/2^a is the integer z 2^-a.
    mpz_t x;
    mpz_init(x);
    mpz_mul_2exp(x, z, (mp_bitcnt_t)(-(int64_t)a));
    dsc_fi64_eval_frac(&v, P, x, 0, scratch);
    mpz_clear(x);
  }
  if (scratch) {
    if (scratch->dim < 2) vec_fi64_resize(scratch, 2, 0);
    scratch->data[1] = v;
  }
  return sign_code(v);
}

// ---------------------------------------------------------------------------
// Frames of subintervals, full and truncated

namespace {

// An enclosure of sum_{i >= m} C(i, m) c_i X^(i - m), that is of P^(m)/m!
// over X: the binomials are exact integers rounded once, multiplied into a
// copy of the tail, which is then evaluated by Horner's rule at X.
fi64 frame_tail(const dup_fi64 *P, int m, dup_fi64 *scratch, fi64 X) {
  int len = P->dim - m;
  if (scratch->dim < P->dim) vec_fi64_resize(scratch, P->dim, 0);
  fi64 *t = scratch->data;
  const fi64 *c = P->data + m;
  mpz_t b;
  mpz_init_set_ui(b, 1);
  for (int s = 0; s < len; s++) {
    if (s > 0) {  // C(m + s, m) = C(m + s - 1, m) (m + s) / s
      mpz_mul_ui(b, b, (unsigned long)(m + s));
      mpz_divexact_ui(b, b, (unsigned long)s);
    }
    t[s] = fi64_mul(c[s], fi64_set_z(b));
  }
  mpz_clear(b);
  fi64 r = t[len - 1];
  for (int s = len - 2; s >= 0; s--) r = fi64_add(fi64_mul(r, X), t[s]);
  return r;
}

// The factor of the remainder term of a truncated frame of order m: the
// frame is 2^(k d) P(x / 2^k) for k >= 0 and P(x / 2^k) for k < 0, so
// P^(m)/m! enters with 2^(k (d - m)), respectively 2^(-k m).
inline int64_t tail_exponent(int k, int d, int m) { return k >= 0 ? (int64_t)k * (d - m) : -(int64_t)k * m; }

// T cut to m + 1 coefficients, the last one R.
void finish_trunc(dup_fi64 *T, int m, fi64 R, int k, int d) {
  int64_t e = tail_exponent(k, d, m);
  if (e > 0) R = scale_iv(R, e);
  vec_fi64_resize(T, m + 1, 0);
  T->data[m] = R;
}

}  // namespace

int dsc_fi64_frame_trunc(dup_fi64 *T, const dup_fi64 *P, const bz *z, int k, int order, dup_fi64 *scratch) {
  int m = order > 1 ? order : 1, d = P->dim - 1;
  if (m >= d) return 0;
  vec_fi64_set(T, P);
  scale_2exp64(T, -(int64_t)k);
  dsc_fi64_shift_horner_trunc(T, z, m);
  fi64 Z = fi64_set_z(z);
  fi64 X{scale_word(Z.w1, -(int64_t)k), scale_word(Z.w2 + 1.0, -(int64_t)k)};
  finish_trunc(T, m, frame_tail(P, m, scratch, X), k, d);
  return 1;
}

int dsc_fi64_frame_interval_trunc(dup_fi64 *T, const dup_fi64 *P, const bz *lo, const bz *hi, int k, int order,
                                  dup_fi64 *scratch) {
  int m = order > 1 ? order : 1, d = P->dim - 1;
  if (m >= d || mpz_cmp(hi, lo) <= 0) return 0;
  vec_fi64_set(T, P);
  if (k != 0) scale_2exp64(T, -(int64_t)k);
  if (mpz_sgn(lo) != 0) dsc_fi64_shift_horner_trunc(T, lo, m);
  // Coefficient i < m times the enclosure of w^i; s ends as w^m.
  mpz_t w, s;
  mpz_init(w);
  mpz_sub(w, hi, lo);
  mpz_init_set(s, w);
  for (int i = 1; i < m; i++) {
    T->data[i] = fi64_mul(T->data[i], fi64_set_z(s));
    mpz_mul(s, s, w);
  }
  fi64 L = fi64_set_z(lo), H = fi64_set_z(hi);
  fi64 X{scale_word(L.w1, -(int64_t)k), scale_word(H.w2, -(int64_t)k)};
  fi64 R = fi64_mul(frame_tail(P, m, scratch, X), fi64_set_z(s));
  mpz_clear(s);
  mpz_clear(w);
  finish_trunc(T, m, R, k, d);
  return 1;
}

int dsc_fi64_trunc_frame(dup_fi64 *T, const dup_fi64 *P, int order) {
  int c = order > 1 ? order : 1, n = P->dim;
  if (c >= n - 1) return 0;
  // x^(i-c) c_i lies in hull(c_i, 0) for x in [0, 1].
  fi64 R = exact_zero;
  for (int i = c; i < n; i++) R = fi64_add(R, hull_zero(P->data[i]));
  if (T != P) {
    vec_fi64_resize(T, c + 1, 0);
    for (int i = 0; i < c; i++) T->data[i] = P->data[i];
  } else {
    vec_fi64_resize(T, c + 1, 0);
  }
  T->data[c] = R;
  return 1;
}

void dsc_fi64_frame_interval(dup_fi64 *T, const dup_fi64 *P, const bz *lo, const bz *hi, int k) {
  vec_fi64_init_copy(T, P);
  if (k != 0) scale_2exp64(T, -(int64_t)k);
  if (mpz_sgn(lo) != 0) dsc_fi64_shift(T, lo);
  mpz_t w;
  mpz_init(w);
  mpz_sub(w, hi, lo);
  if (mpz_cmp_ui(w, 1) != 0) scale_powers(T, w, false);
  mpz_clear(w);
}

// ---------------------------------------------------------------------------
// Pellet's test and the positive-root bound

int dsc_fi64_pellet_unit(const dup_fi64 *P) {
  int n = P->dim;
  if (n <= 1) return -1;
  const fi64 *c = P->data;
  // A word beyond the double range bounds nothing: no dominance can be shown.
  for (int i = 0; i < n; i++)
    if (!finite(c[i])) return -1;
  // |c_top| >= 2^A on its whole interval.
  int top = -1, A = INT_MIN;
  for (int i = 0; i < n; i++) {
    if (!certain(sign_code(c[i]))) continue;
    int a = magnitude_low(c[i]);
    if (a > A) {
      A = a;
      top = i;
    }
  }
  if (top < 0) return -1;
  // |c_j| < 2^(b_j) for the others.
  return sarn::dsc::pellet_dominant(n, top, A, [c](int j, int64_t &b) {
    if (fi64_is_zero(c[j])) return false;
    b = (int64_t)magnitude_high(c[j]) + 1;
    return true;
  });
}

int dsc_fi64_pellet_tight(const dup_fi64 *P, dup_fi64 *scratch) {
  if (P->dim < 2) return -1;
  vec_fi64_set(scratch, P);
  scale_2exp64(scratch, -1);
  dsc_fi64_shift_1(scratch);
  return dsc_fi64_pellet_unit(scratch);
}

int dsc_fi64_root_bound_pos(const dup_fi64 *P) {
  int n = P->dim, d = n - 1;
  if (n == 0) return DSC_NO_ROOT_BOUND;
  const fi64 *c = P->data;
  int lead = sign_code(c[d]);
  if (!certain(lead) || !finite(c[d])) return DSC_NO_ROOT_BOUND;
  // A coefficient beyond the double range could be any size.
  for (int i = 0; i < d; i++)
    if (!finite(c[i])) return DSC_NO_ROOT_BOUND;
  if (d <= 0) return 1;
  // |c_d| >= 2^L; |c_{d-i}| < 2^(L + D_i).
  int64_t L = magnitude_low(c[d]);
  return sarn::dsc::root_bound_exponent(d, [c, d, L, lead](int i, int64_t &D, bool &opposite) {
    fi64 x = c[d - i];
    if (fi64_is_zero(x)) return false;
    D = (int64_t)magnitude_high(x) + 1 - L;
    // Every coefficient that may have the sign opposite to the leading one
    // enters the sign-change term, undetermined ones included.
    opposite = sign_code(x) != lead;
    return true;
  });
}

// ---------------------------------------------------------------------------
// Sign-variation counts

namespace {

// The working vector of a count: the caller's scratch or the count's own.
struct Work {
  dup_fi64 own;
  dup_fi64 *q;
  Work(dup_fi64 *scratch, int n) {
    vec_fi64_init(&own);
    q = scratch ? scratch : &own;
    vec_fi64_resize(q, n, 0);
  }
  void release() { vec_fi64_clear(&own); }
};

// Variations among certain signs, and the coefficients left unsettled.
struct Tally {
  int last = 0;
  int lower = 0;
  int unsettled = 0;
  void see(int s) {
    if (s == DSC_SGN_UNSETTLED) {
      unsettled++;
    } else if (s != 0) {
      if (last != 0 && s != last) lower++;
      last = s;
    }
  }
  void fill(dsc_var01_count *r, int exit, int d) const {
    r->lower = lower;
    r->unsettled = unsettled;
    r->exit = exit;
    int64_t up = (int64_t)lower + 2 * (int64_t)unsettled;
    r->upper = exit == DSC_EXIT_OVER || up > d ? d : (int)up;
  }
};

// Zeroes the record; true when that is the whole count: fewer than two
// coefficients, or all of one certain sign (no positive root).
bool count_is_zero(dsc_var01_count *r, const dup_fi64 *P) {
  r->lower = r->upper = r->unsettled = r->exit = 0;
  return P->dim < 2 || one_sign(P->data, 0, P->dim) != 0;
}

}  // namespace

void dsc_fi64_var_01(dsc_var01_count *count, const dup_fi64 *P, int bound, dup_fi64 *scratch) {
  if (count_is_zero(count, P)) return;
  int n = P->dim, d = n - 1;
  Work work(scratch, n);
  fi64 *q = work.q->data;
  for (int i = 0; i < n; i++) q[i] = P->data[d - i];
  // q_d = P(0) is the last coefficient of q(x + 1); no round changes it.
  int s0 = sign_code(P->data[0]);
  Tally t;
  int exit = DSC_EXIT_COMPLETE;
  for (int i = 0; i < d; i++) {
    // The last entry, P(0), never changes: starting from its sign, a tail
    // that is not of one sign is usually seen at its first entry.
    int tail = s0 == DSC_SGN_UNSETTLED ? 0 : one_sign(q, i, d, false, s0);
    if (tail != 0) {
      // Every remaining coefficient of q(x + 1) has this sign, P(0) too.
      if (t.last != 0 && t.last != tail) t.lower++;
      t.fill(count, DSC_EXIT_TAIL, d);
      work.release();
      return;
    }
    for (int j = d; j > i; j--) q[j - 1] = fi64_add(q[j - 1], q[j]);
    t.see(sign_code(q[i]));
    if (bound >= 0) {
      int pair = certain(s0) && t.last != 0 && t.last != s0;
      if (t.lower + pair > bound) {
        t.lower += pair;
        exit = DSC_EXIT_OVER;
        break;
      }
    }
  }
  if (exit != DSC_EXIT_OVER) t.see(s0);
  t.fill(count, exit, d);
  work.release();
}

void dsc_fi64_var_01_des(dsc_var01_count *count, const dup_fi64 *P, unsigned bound, dup_fi64 *scratch) {
  if (count_is_zero(count, P)) return;
  int n = P->dim, d = n - 1;
  Work work(scratch, n);
  fi64 *w = work.q->data;
  const fi64 *c = P->data;
  for (int i = 0; i < n; i++) w[i] = c[0];
  // The top coefficient of (x+1)^d P(1/(x+1)) is c_0; after step h the one h
  // places below it is final in w_{d-h}.
  Tally t;
  t.see(sign_code(c[0]));
  int exit = DSC_EXIT_COMPLETE;
  for (int h = 1; h <= d; h++) {
    w[0] = fi64_add(w[0], c[h]);
    for (int j = 1; j <= d - h; j++) w[j] = fi64_add(w[j], w[j - 1]);
    t.see(sign_code(w[d - h]));
    if ((unsigned)t.lower > bound) {
      exit = DSC_EXIT_OVER;
      break;
    }
  }
  t.fill(count, exit, d);
  work.release();
}
