// Descartes primitives over MPFI intervals: transforms, signs, bounds,
// Pellet's test, the two sign-variation counts and the truncated frames.
#include "realroots/dsc_bfi.h"

#include <gmp.h>
#include <limits.h>
#include <mpfi.h>
#include <mpfr.h>
#include <stdint.h>

#include "realroots/dsc_bfi_impl.h"
#include "realroots/dsc_common_impl.h"
#include "types/vec.h"

namespace {

using sarn::dsc_bfi::HUGE_EXP;
using sarn::dsc_bfi::ZERO_EXP;

// The precision of P: that of c_0, MPFR's default when P is empty.
mpfr_prec_t prec_of(const vec_bfi *P) {
  mpfr_prec_t p = P->dim > 0 ? mpfi_get_prec(&P->data[0]) : 0;
  return p >= 1 ? p : mpfr_get_default_prec();
}

// -1, 0, 1, or DSC_SGN_UNSETTLED (one endpoint zero, endpoints of opposite
// signs, a NaN endpoint).  Read from the endpoints: no MPFI flag is touched.
int isign(const bfi *x) {
  if (mpfr_nan_p(&x->left) || mpfr_nan_p(&x->right)) return DSC_SGN_UNSETTLED;
  int l = mpfr_sgn(&x->left), r = mpfr_sgn(&x->right);
  if (l == 0 && r == 0) return 0;
  if (l > 0 && r > 0) return 1;
  if (l < 0 && r < 0) return -1;
  return DSC_SGN_UNSETTLED;
}

inline bool exact_zero(const bfi *x) { return mpfr_zero_p(&x->left) && mpfr_zero_p(&x->right); }

inline bool definite(int s) { return s == 1 || s == -1; }

// x's MPFR exponent: 2^(e-1) <= |x| < 2^e.
int64_t exp_of(const bfr *x) {
  if (mpfr_zero_p(x)) return ZERO_EXP;
  if (!mpfr_regular_p(x)) return HUGE_EXP;
  return (int64_t)mpfr_get_exp(x);
}

// |x| < 2^upper_mag(x) for every point of x.
int64_t upper_mag(const bfi *x) {
  int64_t a = exp_of(&x->left), b = exp_of(&x->right);
  return a > b ? a : b;
}

// |x| >= 2^lower_mag(x) for every point of a sign-definite x.
int64_t lower_mag(const bfi *x) {
  int64_t a = exp_of(&x->left), b = exp_of(&x->right);
  return (a < b ? a : b) - 1;
}

// The common sign of c_from .. c_{to-1} (alternate: of c_i (-1)^i): 1 or -1
// when all are settled, the nonzero ones share it and one at least is
// nonzero; 0 when all are exact zeros; DSC_SGN_UNSETTLED otherwise.
int one_sign(const bfi *c, int from, int to, bool alternate = false) {
  int s = 0;
  for (int i = from; i < to; i++) {
    int t = isign(&c[i]);
    if (t == DSC_SGN_UNSETTLED) return DSC_SGN_UNSETTLED;
    if (t == 0) continue;
    if (alternate && (i & 1)) t = -t;
    if (s == 0)
      s = t;
    else if (t != s)
      return DSC_SGN_UNSETTLED;
  }
  return s;
}

// A temporary interval at precision p.
struct Tmp {
  bfi x[1];
  explicit Tmp(mpfr_prec_t p) { mpfi_init2(x, p); }
  void release() { mpfi_clear(x); }
};

// r <- r + b c, the product rounded first into t (at the precision of the
// frame), as bfi_mul_add does, without its heap mark and collection.
inline void mul_add(bfi *r, const bfi *b, const bfi *c, bfi *t) {
  mpfi_mul(t, b, c);
  mpfi_add(r, r, t);
}

// The classical Taylor triangle on c_0 .. c_{n-1}: for i < passes, for j
// from n - 1 down to i + 1, c_{j-1} += s c_j (s null: additions in place).
void triangle(bfi *c, int n, const bz *s, int passes, mpfr_prec_t prec) {
  int d = n - 1;
  if (passes > d) passes = d;
  if (passes < 1) return;
  if (!s) {
    for (int i = 0; i < passes; i++)
      for (int j = d; j > i; j--) mpfi_add(&c[j - 1], &c[j - 1], &c[j]);
    return;
  }
  Tmp si(prec), t(prec);
  mpfi_set_z(si.x, s);
  for (int i = 0; i < passes; i++)
    for (int j = d; j > i; j--) mul_add(&c[j - 1], si.x, &c[j], t.x);
  si.release();
  t.release();
}

void negate_odd(vec_bfi *P) {
  for (int i = 1; i < P->dim; i += 2) mpfi_neg(&P->data[i], &P->data[i]);
}

// c_i <- c_i s^i for from <= i < to (divide: c_i / s^i), s^i formed as an
// interval at the precision of P.
void scale_powers(vec_bfi *P, const bz *s, bool divide, int to) {
  if (to > P->dim) to = P->dim;
  if (to < 2) return;
  mpfr_prec_t prec = prec_of(P);
  Tmp si(prec), p(prec);
  mpfi_set_z(si.x, s);
  mpfi_set(p.x, si.x);
  for (int i = 1; i < to; i++) {
    if (divide)
      mpfi_div(&P->data[i], &P->data[i], p.x);
    else
      mpfi_mul(&P->data[i], &P->data[i], p.x);
    if (i + 1 < to) mpfi_mul(p.x, p.x, si.x);
  }
  si.release();
  p.release();
}

// e > 0: c_i <- c_i 2^(e i); e < 0: c_i <- c_i 2^(-e (d - i)).  Exact
// (exponent changes only).
void scale_2exp(vec_bfi *P, int64_t e) {
  int n = P->dim;
  if (e == 0 || n < 2) return;
  int d = n - 1;
  for (int i = 0; i < n; i++) {
    int64_t by = e > 0 ? e * i : -e * (d - i);
    if (by) mpfi_mul_2si(&P->data[i], &P->data[i], (long)by);
  }
}

// The working vector of a count: the caller's scratch or the count's own.
struct Work {
  vec_bfi own;
  vec_bfi *q;
  explicit Work(vec_bfi *scratch) {
    vec_bfi_init(&own);
    q = scratch ? scratch : &own;
  }
  void release() { vec_bfi_clear(&own); }
};

// A scratch element as a temporary of an operation on P: at P's precision.
inline void temp_prec(bfi *x, mpfr_prec_t prec) {
  if (mpfi_get_prec(x) != prec) mpfi_set_prec(x, prec);
}

// A scratch vector grown to at least n elements (exactly n when exact), its
// elements from..to-1 at precision prec.
void scratch_for(vec_bfi *v, int n, mpfr_prec_t prec, int from, int to, bool exact = false) {
  if (v->dim < n || (exact && v->dim != n)) vec_bfi_resize(v, n, (int)prec);
  for (int i = from; i < to; i++) temp_prec(&v->data[i], prec);
}

// One more sign sigma (nonzero) in the sequence.
inline void step(int sigma, int &last, int &count) {
  if (last != 0 && sigma != last) count++;
  last = sigma;
}

// One more coefficient of sign sigma: a sign-definite one counts against the
// last, an exact zero is skipped, an unsettled one is skipped and counted.
inline void classify(int sigma, int &last, int &count, int &unsettled) {
  if (sigma == DSC_SGN_UNSETTLED)
    unsettled++;
  else if (sigma != 0)
    step(sigma, last, count);
}

inline int final_pair(int last, int s0) { return last != 0 && definite(s0) && last != s0; }

void fill(dsc_var01_count *r, int count, int unsettled, int exit, int d) {
  r->lower = count;
  r->unsettled = unsettled;
  int64_t up = (int64_t)count + 2 * (int64_t)unsettled;
  r->upper = exit == DSC_EXIT_OVER || up > d ? d : (int)up;
  r->exit = exit;
}

void zero(dsc_var01_count *r) { r->lower = r->upper = r->unsettled = r->exit = 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Copies and simple tests

void dsc_bfi_set_z(vec_bfi *P, const bz *src, int n, int prec) {
  mpfr_prec_t p = prec >= 1 ? prec : mpfr_get_default_prec();
  vec_bfi_resize(P, n, (int)p);
  for (int i = 0; i < n; i++) {
    if (mpfi_get_prec(&P->data[i]) != p) mpfi_set_prec(&P->data[i], p);
    mpfi_set_z(&P->data[i], &src[i]);
  }
}

int dsc_bfi_deflate_zero(vec_bfi *out, const vec_bfi *P) {
  int n = P->dim, m = 0;
  while (m < n && exact_zero(&P->data[m])) m++;
  if (n < 2 || m == n) m = 0;
  if (out == P) {
    if (m > 0) {
      for (int i = 0; i + m < n; i++) mpfi_swap(&out->data[i], &out->data[i + m]);
      vec_bfi_resize(out, n - m, 0);
    }
    return m;
  }
  vec_bfi_resize(out, n - m, (int)prec_of(P));
  for (int i = 0; i + m < n; i++) mpfi_set(&out->data[i], &P->data[i + m]);
  return m;
}

int dsc_bfi_no_root_right(const vec_bfi *P) { return definite(one_sign(P->data, 0, P->dim)); }

int dsc_bfi_no_root_left(const vec_bfi *P) { return definite(one_sign(P->data, 0, P->dim, true)); }

void dsc_bfi_negate_var(vec_bfi *P) { negate_odd(P); }

// ---------------------------------------------------------------------------
// Shifts and scalings

void dsc_bfi_shift_1(vec_bfi *P) { triangle(P->data, P->dim, nullptr, P->dim - 1, prec_of(P)); }

void dsc_bfi_shift_m1(vec_bfi *P) {
  negate_odd(P);
  dsc_bfi_shift_1(P);
  negate_odd(P);
}

void dsc_bfi_scale(vec_bfi *P, const bz *s) { scale_powers(P, s, false, P->dim); }

void dsc_bfi_scale_div(vec_bfi *P, const bz *s) { scale_powers(P, s, true, P->dim); }

void dsc_bfi_shift_scaled(vec_bfi *P, const bz *s) {
  scale_powers(P, s, false, P->dim);
  dsc_bfi_shift_1(P);
  scale_powers(P, s, true, P->dim);
}

void dsc_bfi_shift_horner(vec_bfi *P, const bz *s) { triangle(P->data, P->dim, s, P->dim - 1, prec_of(P)); }

void dsc_bfi_shift_horner_trunc(vec_bfi *P, const bz *s, int m) { triangle(P->data, P->dim, s, m, prec_of(P)); }

void dsc_bfi_shift(vec_bfi *P, const bz *t) {
  if (mpz_sgn(t) == 0 || P->dim < 2) return;
  if (mpz_cmp_ui(t, 1) == 0) return dsc_bfi_shift_1(P);
  if (mpz_cmp_si(t, -1) == 0) return dsc_bfi_shift_m1(P);
  dsc_bfi_shift_horner(P, t);
}

void dsc_bfi_simplify_content(vec_bfi *) {}

void dsc_bfi_scale_2exp(vec_bfi *P, int e) { scale_2exp(P, e); }

void dsc_bfi_change_frame(vec_bfi *P, int e, const bz *t, int scale_first) {
  sarn::dsc::change_frame(P, e, t, scale_first, dsc_bfi_scale_2exp, dsc_bfi_shift);
}

void dsc_bfi_mobius_2exp(vec_bfi *P, int e, const bz *t) { dsc_bfi_change_frame(P, e, t, 1); }

// ---------------------------------------------------------------------------
// Signs and evaluations

int dsc_bfi_sgn_at_0(const vec_bfi *P) { return P->dim ? isign(&P->data[0]) : 0; }

int dsc_bfi_sgn_at_2exp(const vec_bfi *P, int a) {
  int n = P->dim;
  if (n == 0) return 0;
  // c_0 2^(a d) + .. + c_d by Horner from c_0; a multiplication by 2^a is
  // exact.
  Tmp v(prec_of(P));
  mpfi_set(v.x, &P->data[0]);
  for (int i = 1; i < n; i++) {
    if (a) mpfi_mul_2si(v.x, v.x, a);
    mpfi_add(v.x, v.x, &P->data[i]);
  }
  int r = isign(v.x);
  v.release();
  return r;
}

int dsc_bfi_sgn_at_1(const vec_bfi *P) { return dsc_bfi_sgn_at_2exp(P, 0); }

void dsc_bfi_eval_frac(bfi *out, const vec_bfi *P, const bz *r, int a, vec_bfi *scratch) {
  int n = P->dim;
  if (n == 0) {
    mpfi_set_ui(out, 0);
    return;
  }
  mpfr_prec_t prec = prec_of(P);
  scratch_for(scratch, 1, prec, 0, 1);
  bfi *t = &scratch->data[0];
  int d = n - 1;
  Tmp ri(prec), v(prec);
  mpfi_set_z(ri.x, r);
  // The running value stays at the precision of P until the end.
  mpfi_set(v.x, &P->data[d]);
  for (int i = d - 1; i >= 0; i--) {
    mpfi_mul(v.x, v.x, ri.x);
    mpfi_mul_2si(t, &P->data[i], (long)((int64_t)a * (d - i)));
    mpfi_add(v.x, v.x, t);
  }
  mpfi_set(out, v.x);
  ri.release();
  v.release();
}

int dsc_bfi_sgn_at_frac(const vec_bfi *P, const bz *r, int a, vec_bfi *scratch) {
  scratch_for(scratch, 2, prec_of(P), 1, 2);
  dsc_bfi_eval_frac(&scratch->data[1], P, r, a, scratch);
  return isign(&scratch->data[1]);
}

// ---------------------------------------------------------------------------
// Truncated frames

namespace {

// r := sum_{i=m..d} binomial(i, m) c_i X^(i-m), X = scratch element d, from
// the coefficients of P (the products first in scratch elements 0 .. d - m,
// then Horner over X): it encloses P^(m)(xi)/m! for every xi in X.
void frame_tail(bfi *r, const vec_bfi *P, int m, vec_bfi *scratch, mpfr_prec_t prec) {
  int d = P->dim - 1;
  bfi *s = scratch->data;
  const bfi *X = &s[d];
  mpz_t b;
  mpz_init_set_ui(b, 1);  // binomial(i, m), from i = m
  for (int i = m; i <= d; i++) {
    mpfi_mul_z(&s[i - m], &P->data[i], b);
    if (i < d) {
      mpz_mul_ui(b, b, (unsigned long)(i + 1));
      mpz_divexact_ui(b, b, (unsigned long)(i + 1 - m));
    }
  }
  mpz_clear(b);
  Tmp v(prec), t(prec);
  mpfi_set(v.x, &s[d - m]);
  for (int j = d - m - 1; j >= 0; j--) {
    mpfi_mul(t.x, v.x, X);
    mpfi_add(v.x, t.x, &s[j]);
  }
  mpfi_set(r, v.x);
  v.release();
  t.release();
}

// The truncated frame of order m of P on [lo/2^e, hi/2^e] (hi > lo, 1 <= m
// < d): out := P with c_i 2^(e (d - i)) (e > 0) or 2^(-e i) (e < 0); the
// first m passes of the shift by lo; q_j (hi - lo)^j; the remainder from
// frame_tail over [lo, hi]/2^e, times (hi - lo)^m and the power of two the
// scaling gave x^m: 2^(e (d - m)) for e > 0, 2^(-e m) for e < 0.
void trunc_on(vec_bfi *out, const vec_bfi *P, const bz *lo, const bz *hi, int e, int m, vec_bfi *scratch) {
  int d = P->dim - 1;
  mpfr_prec_t prec = prec_of(P);
  vec_bfi_set(out, P);
  scale_2exp(out, -(int64_t)e);
  if (mpz_sgn(lo) != 0) triangle(out->data, out->dim, mpz_cmp_ui(lo, 1) == 0 ? nullptr : lo, m, prec);
  mpz_t w;
  mpz_init(w);
  mpz_sub(w, hi, lo);
  bool unit = mpz_cmp_ui(w, 1) == 0;
  if (!unit) scale_powers(out, w, false, m);
  scratch_for(scratch, d + 1, prec, 0, d - m + 1);
  temp_prec(&scratch->data[d], prec);
  bfi *X = &scratch->data[d];
  mpfi_interv_z(X, lo, hi);
  if (e) mpfi_mul_2si(X, X, -(long)e);
  Tmp R(prec);
  frame_tail(R.x, P, m, scratch, prec);
  if (!unit) {
    Tmp p(prec);
    mpfi_set_z(p.x, w);
    for (int i = 1; i < m; i++) mpfi_mul_z(p.x, p.x, w);
    mpfi_mul(R.x, R.x, p.x);
    p.release();
  }
  int64_t by = e > 0 ? (int64_t)e * (d - m) : -(int64_t)e * m;
  if (by) mpfi_mul_2si(R.x, R.x, (long)by);
  vec_bfi_resize(out, m + 1, (int)prec);
  mpfi_set(&out->data[m], R.x);
  R.release();
  mpz_clear(w);
}

// Both truncated frames of P read P unscaled: an output that is P works on
// a copy.
int trunc_frame_of(vec_bfi *out, const vec_bfi *P, const bz *lo, const bz *hi, int e, int m, vec_bfi *scratch) {
  if (m < 1) m = 1;
  if (m >= P->dim - 1) return 0;
  if (mpz_cmp(hi, lo) <= 0) return 0;
  if (out != P) {
    trunc_on(out, P, lo, hi, e, m, scratch);
    return 1;
  }
  vec_bfi copy;
  vec_bfi_init_copy(&copy, P);
  trunc_on(out, &copy, lo, hi, e, m, scratch);
  vec_bfi_clear(&copy);
  return 1;
}

}  // namespace

int dsc_bfi_frame_trunc(vec_bfi *out, const vec_bfi *P, const bz *c, int k, int m, vec_bfi *scratch) {
  mpz_t c1;
  mpz_init(c1);
  mpz_add_ui(c1, c, 1);
  int r = trunc_frame_of(out, P, c, c1, k, m, scratch);
  mpz_clear(c1);
  return r;
}

int dsc_bfi_frame_interval_trunc(vec_bfi *out, const vec_bfi *P, const bz *lo, const bz *hi, int e, int m,
                                 vec_bfi *scratch) {
  return trunc_frame_of(out, P, lo, hi, e, m, scratch);
}

int dsc_bfi_trunc_frame(vec_bfi *out, const vec_bfi *Q, int m) {
  if (m < 1) m = 1;
  int d = Q->dim - 1;
  if (m >= d) return 0;
  mpfr_prec_t prec = prec_of(Q);
  // q_m [0, 1] + .. + q_d [0, 1] encloses q_m + q_{m+1} x + .. for x in
  // [0, 1].
  Tmp u(prec), t(prec), R(prec);
  mpfi_interv_si(u.x, 0, 1);
  mpfi_set_ui(R.x, 0);
  for (int j = m; j <= d; j++) mul_add(R.x, &Q->data[j], u.x, t.x);
  if (out != Q) {
    vec_bfi_resize(out, m + 1, (int)prec);
    for (int j = 0; j < m; j++) mpfi_set(&out->data[j], &Q->data[j]);
  } else {
    vec_bfi_resize(out, m + 1, 0);
  }
  mpfi_set(&out->data[m], R.x);
  u.release();
  t.release();
  R.release();
  return 1;
}

// ---------------------------------------------------------------------------
// Pellet's test and the frame of a subinterval

int dsc_bfi_pellet_unit(const vec_bfi *P) {
  int n = P->dim;
  if (n <= 1) return -1;
  const bfi *c = P->data;
  int top = -1;
  int64_t A = 0;
  for (int i = 0; i < n; i++) {
    if (!definite(isign(&c[i]))) continue;
    int64_t a = lower_mag(&c[i]);
    if (top < 0 || a > A) {
      A = a;
      top = i;
    }
  }
  if (top < 0) return -1;  // |c_top| >= 2^A
  // |c_j| < 2^(b_j) for the others.
  return sarn::dsc::pellet_dominant(n, top, A, [c](int j, int64_t &b) {
    if (exact_zero(&c[j])) return false;
    b = upper_mag(&c[j]);
    return b != ZERO_EXP;
  });
}

int dsc_bfi_pellet_tight(const vec_bfi *P, vec_bfi *scratch) {
  int n = P->dim;
  if (n < 2) return -1;
  scratch_for(scratch, n, prec_of(P), 0, n, true);
  for (int i = 0; i < n; i++) mpfi_set(&scratch->data[i], &P->data[i]);
  scale_2exp(scratch, -1);
  dsc_bfi_shift_1(scratch);
  return dsc_bfi_pellet_unit(scratch);
}

void dsc_bfi_frame_interval(vec_bfi *out, const vec_bfi *P, const bz *lo, const bz *hi, int e) {
  vec_bfi_init_copy(out, P);
  scale_2exp(out, -(int64_t)e);
  if (mpz_sgn(lo) != 0) dsc_bfi_shift(out, lo);
  mpz_t w;
  mpz_init(w);
  mpz_sub(w, hi, lo);
  if (mpz_cmp_ui(w, 1) != 0) dsc_bfi_scale(out, w);
  mpz_clear(w);
}

// ---------------------------------------------------------------------------
// Root bound

int dsc_bfi_root_bound_pos(const vec_bfi *P) {
  int n = P->dim, d = n - 1;
  if (n == 0) return DSC_NO_ROOT_BOUND;
  const bfi *c = P->data;
  int lead = isign(&c[d]);
  if (!definite(lead)) return DSC_NO_ROOT_BOUND;
  if (n < 2) return 1;
  // |c_d| >= 2^L; |c_{d-i} / c_d| < 2^D.
  int64_t L = lower_mag(&c[d]);
  return sarn::dsc::root_bound_exponent(d, [c, d, L, lead](int i, int64_t &D, bool &opposite) {
    const bfi *x = &c[d - i];
    if (exact_zero(x)) return false;
    D = upper_mag(x) - L;
    opposite = isign(x) == -lead;
    return true;
  });
}

// ---------------------------------------------------------------------------
// Sign-variation counts

void dsc_bfi_var_01(dsc_var01_count *count, const vec_bfi *P, int bound, vec_bfi *scratch) {
  zero(count);
  int n = P->dim, d = n - 1;
  if (n < 2) return;
  if (one_sign(P->data, 0, n) != DSC_SGN_UNSETTLED) return;
  Work work(scratch);
  vec_bfi *qv = work.q;
  mpfr_prec_t prec = prec_of(P);
  // q = P reversed; pass i of the Taylor shift by 1 makes q_i final; q_d =
  // c_0 never changes.
  scratch_for(qv, n, prec, 0, n, true);
  bfi *q = qv->data;
  for (int i = 0; i < n; i++) mpfi_set(&q[i], &P->data[d - i]);
  int s0 = isign(&P->data[0]);
  int last = 0, cnt = 0, unsettled = 0, exit = DSC_EXIT_COMPLETE;
  bool done = false;
  for (int i = 0; i < d && !done; i++) {
    // Every remaining entry settled, of one sign: so is every remaining
    // coefficient of the count.
    int sigma = one_sign(q, i, n);
    if (definite(sigma)) {
      if (last != 0 && last != sigma) cnt++;
      exit = DSC_EXIT_TAIL;
      done = true;
      break;
    }
    for (int j = d; j > i; j--) mpfi_add(&q[j - 1], &q[j - 1], &q[j]);
    classify(isign(&q[i]), last, cnt, unsettled);
    if (bound >= 0 && cnt + final_pair(last, s0) > bound) {
      cnt += final_pair(last, s0);
      exit = DSC_EXIT_OVER;
      done = true;
    }
  }
  if (!done) {
    cnt += final_pair(last, s0);
    if (s0 == DSC_SGN_UNSETTLED) unsettled++;
  }
  fill(count, cnt, unsettled, exit, d);
  work.release();
}

void dsc_bfi_var_01_des(dsc_var01_count *count, const vec_bfi *P, unsigned bound, vec_bfi *scratch) {
  zero(count);
  int n = P->dim, d = n - 1;
  if (n < 2) return;
  if (one_sign(P->data, 0, n) != DSC_SGN_UNSETTLED) return;
  Work work(scratch);
  vec_bfi *wv = work.q;
  scratch_for(wv, n, prec_of(P), 0, n, true);
  bfi *w = wv->data;
  const bfi *c = P->data;
  for (int i = 0; i < n; i++) mpfi_set(&w[i], &c[0]);
  int last = 0, cnt = 0, unsettled = 0, exit = DSC_EXIT_COMPLETE;
  classify(isign(&c[0]), last, cnt, unsettled);  // the top coefficient is c_0
  for (int t = 1; t <= d; t++) {
    mpfi_add(&w[0], &w[0], &c[t]);
    for (int j = 0; j < d - t; j++) mpfi_add(&w[j + 1], &w[j + 1], &w[j]);
    classify(isign(&w[d - t]), last, cnt, unsettled);
    if ((unsigned)cnt > bound) {
      exit = DSC_EXIT_OVER;
      break;
    }
  }
  fill(count, cnt, unsettled, exit, d);
  work.release();
}
