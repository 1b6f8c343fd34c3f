// Univariate evaluations at points and intervals, signs at points with a
// rising precision, the quadratic solver and two rewriters of interval
// systems.  Scratch numbers are plain MPFR, MPFI and GMP records, cleared
// before the collection (or restore) that ends their routine.
#include "realroots/uni_eval.h"

#include <stdio.h>
#include <mpfi_io.h>

#include <initializer_list>

#include "realroots/heap_frame_impl.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "types/scalar.h"
#include "types/vec_arith_impl.h"

namespace {

using sarn::realroots::close_frame;
using sarn::realroots::open_frame;

// The exponent of the first variable of a term (0 without variables).
template <class M>
int exponent(const M *m) {
  return m->exps.dim > 0 ? m->exps.data[0] : 0;
}

template <class P>
int top_exponent(const P *f) {
  int top = 0;
  for (int t = 0; t < f->nterms; t++)
    if (exponent(&f->terms[t]) > top) top = exponent(&f->terms[t]);
  return top;
}

int round_up_64(int p) { return (p + 63) / 64 * 64; }

bool absent(const bfi *c) { return mpfr_zero_p(&c->left) && mpfr_zero_p(&c->right); }

// The point interval x, exact, at MPFR's default precision or x's own when
// that is larger: the powers of a point are computed at the precision of
// the point interval.
void point_init(mpfi_ptr X, const bfr *x) {
  mpfr_prec_t p = mpfr_get_default_prec();
  if (mpfr_get_prec(x) > p) p = mpfr_get_prec(x);
  mpfi_init2(X, p);
  mpfi_set_fr(X, x);
}

// f at the point x: eval(f, X, out) at the point interval X of x.
template <class P, class Eval>
void eval_at_point(const P *f, const bfr *x, bfi *out, Eval eval) {
  vemo_heap *h = open_frame();
  mpfi_t X;
  point_init(X, x);
  eval(f, X, out);
  mpfi_clear(X);
  bfi_set_root(out);
  close_frame(h);
}

}  // namespace

extern "C" {

void pol_bz_uni_eval_at_bfi(const pol_bz *f, const bfi *x, bfi *out) {
  vemo_heap *h = open_frame();
  // The powers are read from x before out, which may be x, is reset.
  vec_bfi pows;
  pol_bfi_uni_pows(&pows, x, top_exponent(f));
  mpfi_set_prec(out, mpfr_get_default_prec());
  mpfi_set_ui(out, 0);
  mpfi_t t;
  mpfi_init2(t, mpfi_get_prec(out));
  for (int k = f->nterms - 1; k >= 0; k--) {
    const mon_bz *m = &f->terms[k];
    int e = exponent(m);
    if (e > 0) {
      mpfi_mul_z(t, &pows.data[e - 1], &m->co);
      mpfi_add(out, out, t);
    } else {
      mpfi_add_z(out, out, &m->co);
    }
  }
  mpfi_clear(t);
  vec_bfi_clear(&pows);
  bfi_set_root(out);
  close_frame(h);
}

void pol_bz_uni_eval_at_bfr(const pol_bz *f, const bfr *x, bfi *out) {
  eval_at_point(f, x, out, pol_bz_uni_eval_at_bfi);
}

void pol_bfi_uni_eval_at_bfr(const pol_bfi *f, const bfr *x, bfi *out) {
  eval_at_point(f, x, out, pol_bfi_uni_eval);
}

void pol_bz_uni_eval_at_bfi_monotone(const pol_bz *f, const bfi *X, bfi *out) {
  vemo_heap *h = open_frame();
  // f'(X) = sum of c e X^(e - 1) over the terms with e > 0.
  vec_bfi pows;
  pol_bfi_uni_pows(&pows, X, top_exponent(f) - 1);
  mpfi_t d, t;
  mpfi_init(d);
  mpfi_init(t);
  mpz_t ce;
  mpz_init(ce);
  mpfi_set_ui(d, 0);
  for (int k = f->nterms - 1; k >= 0; k--) {
    const mon_bz *m = &f->terms[k];
    int e = exponent(m);
    if (e <= 0) continue;
    mpz_mul_ui(ce, &m->co, (unsigned long)e);
    if (e == 1) {
      mpfi_add_z(d, d, ce);
    } else {
      mpfi_mul_z(t, &pows.data[e - 2], ce);
      mpfi_add(d, d, t);
    }
  }
  if (!mpfi_nan_p(d) && !mpfi_has_zero(d)) {
    // Monotone: the hull of the values at the endpoints (read before out,
    // which may be X, is written).
    mpfi_t l, r;
    mpfi_init(l);
    mpfi_init(r);
    pol_bz_uni_eval_at_bfr(f, &X->left, l);
    pol_bz_uni_eval_at_bfr(f, &X->right, r);
    mpfi_set_prec(out, mpfr_get_default_prec());
    mpfi_union(out, l, r);
    mpfi_clear(r);
    mpfi_clear(l);
  } else {
    pol_bz_uni_eval_at_bfi(f, X, out);
  }
  mpz_clear(ce);
  mpfi_clear(t);
  mpfi_clear(d);
  vec_bfi_clear(&pows);
  bfi_set_root(out);
  close_frame(h);
}

int sign_eval_uni_bz_at_bfr_dynprec(const bfr *x, const pol_bz *f, int *prec) {
  int local = 0;
  if (!prec) prec = &local;
  int p = round_up_64((int)mpfr_get_prec(x));
  if (*prec < p) *prec = p;
  vemo_heap *h = open_frame();
  mpfi_t X, v;
  mpfi_init(X);
  mpfi_init(v);
  int s;
  for (;;) {
    mpfr_set_default_prec(*prec);
    mpfi_set_prec(X, *prec);
    mpfi_set_fr(X, x);
    pol_bz_uni_eval_at_bfi(f, X, v);
    s = bfi_sign(v);
    if (s != 2) break;
    *prec = *prec % 64 == 0 ? *prec + 64 : round_up_64(*prec) + 64;
  }
  mpfi_clear(v);
  mpfi_clear(X);
  restore_heap(h);
  unmark_heap(h);
  return s;
}

int sign_pol_bz_uni_eval_at_bfi_monotone(const pol_bz *f, const bfi *X) {
  int q = (int)mpfr_get_default_prec();
  int left = sign_eval_uni_bz_at_bfr_dynprec(&X->left, f, &q);
  int right = sign_eval_uni_bz_at_bfr_dynprec(&X->right, f, &q);
  return left == right ? left : 0;
}

void quad_pol_bfi_solve(const pol_bfi *p, bfi *r1, bfi *r2) {
  vemo_heap *h = open_frame();
  mpfr_prec_t prec = mpfr_get_default_prec();
  for (int k = 0; k < p->nterms; k++)
    if (mpfi_get_prec(&p->terms[k].co) > prec) prec = mpfi_get_prec(&p->terms[k].co);
  mpfi_t a, b, c, D, t, u;
  for (mpfi_ptr x : {a, b, c, D, t, u}) {
    mpfi_init2(x, prec);
    mpfi_set_ui(x, 0);
  }
  if (p->nterms > 0) mpfi_set(a, &p->terms[0].co);
  for (int k = 1; k < p->nterms; k++) {
    const mon_bfi *m = &p->terms[k];
    if (absent(&m->co)) continue;
    mpfi_set(mon_bfi_tdeg(m) == 1 ? b : c, &m->co);
  }
  mpfi_sqr(D, b);
  mpfi_mul(t, a, c);
  mpfi_mul_2ui(t, t, 2);
  mpfi_sub(D, D, t);
  if (mpfi_has_zero(D)) {
    puts("The discriminant contains zero");
    mpfi_out_str(stdout, 10, 0, D);
  } else {
    mpfi_sqrt(t, D);
    mpfi_mul_2ui(a, a, 1);
    mpfi_sub(u, t, b);
    mpfi_div(r1, u, a);
    mpfi_neg(u, b);
    mpfi_sub(u, u, t);
    mpfi_div(r2, u, a);
  }
  for (mpfi_ptr x : {u, t, D, c, b, a}) mpfi_clear(x);
  bfi_set_root(r1);
  bfi_set_root(r2);
  close_frame(h);
}

void pols_bfi_normalize(pol_bfi *F, int count) {
  vemo_heap *h = open_frame();
  for (int k = 0; k < count; k++) {
    pol_bfi *p = &F[k];
    mpfr_prec_t prec = MPFR_PREC_MIN;
    for (int t = 0; t < p->nterms; t++)
      if (mpfi_get_prec(&p->terms[t].co) > prec) prec = mpfi_get_prec(&p->terms[t].co);
    mpfr_t best, m;
    mpfr_init2(best, prec);
    mpfr_init2(m, prec);
    mpfr_set_ui(best, 0, MPFR_RNDN);
    for (int t = 0; t < p->nterms; t++) {
      mpfi_mid(m, &p->terms[t].co);
      mpfr_abs(m, m, MPFR_RNDN);
      if (mpfr_greater_p(m, best)) mpfr_set(best, m, MPFR_RNDN);
    }
    // A zero polynomial has no scale: dividing by 0 would turn it into NaN.
    if (!mpfr_zero_p(best))
      for (int t = 0; t < p->nterms; t++) mpfi_div_fr(&p->terms[t].co, &p->terms[t].co, best);
    mpfr_clear(m);
    mpfr_clear(best);
  }
  pols_bfi_set_root(F, count);
  close_frame(h);
}

void pols_bfi_specialize_temp(pol_bfi *F, int count, const vec_bfi *X, int first, int last) {
  int need = last >= first ? last - first + 1 : 0;
  if (X->dim < (need > 1 ? need : 1)) sarn::vec_dim_error();
  vemo_heap *h = open_frame();
  mpfi_t sq;
  mpfi_init2(sq, mpfi_get_prec(&X->data[0]));
  mpfi_sqr(sq, &X->data[0]);
  for (int k = 0; k < count; k++) {
    pol_bfi *p = &F[k];
    pol_bfi_subs(p, X, first, last);
    for (int t = 0; t < p->nterms; t++) {
      mon_bfi *m = &p->terms[t];
      if (!absent(&m->co) && mon_bfi_tdeg(m) == 0) mpfi_div(&m->co, &m->co, sq);
    }
  }
  mpfi_clear(sq);
  pols_bfi_set_root(F, count);
  close_frame(h);
}

}  // extern "C"
