// Interval Newton iteration, inflation of a point start and Kantorovich
// constants for square systems of interval polynomials, with the interval
// vector routines they use.
//
// No function here keeps an object with a destructor on its stack: the heap
// may raise (an interrupt) inside any allocation, and the raise unwinds by
// longjmp.  Every scratch number is a plain MPFR or MPFI record, cleared
// before the collection that ends its routine.
#include "realroots/newton.h"

#include <stdio.h>

#include <initializer_list>

#include "realroots/heap_frame_impl.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "types/scalar.h"
#include "types/vec_arith_impl.h"

namespace {

enum Status { SINGULAR = 0, SUCCESS = 1, STALLED = 2, MAX_STEPS = 3, NO_ZERO = 4, UNPROVEN = 5 };

vemo_heap *heap() { return sarn_default_heap(); }

using sarn::realroots::close_frame;
using sarn::realroots::open_frame;

bfi *at(const mat_bfi *m, int i, int j) { return &m->rows[i].data[j]; }
bfr *at(const mat_bfr *m, int i, int j) { return &m->rows[i].data[j]; }

// ----- traces (standard output, only at verbosity > 0)

bool verbose() { return sarn_alg_verbose > 0; }

// A line of n dashes, after an empty line when lead is set.
void dashes(int n, bool lead) {
  char line[96];
  int k = 0;
  if (lead) line[k++] = '\n';
  for (int i = 0; i < n && k < (int)sizeof line - 1; i++) line[k++] = '-';
  line[k] = '\0';
  puts(line);
}

void framed(int width, const char *text) {
  dashes(width, true);
  puts(text);
  dashes(width, false);
}

void trace_step_limit() {
  if (verbose()) framed(86, "Maximum number of steps reached and solution with the desired precision is not found.");
}

void trace_stalled() {
  if (verbose()) framed(50, "Cannot refine anymore.");
}

void trace_success() {
  if (verbose()) framed(50, "Solution with target precision found");
}

void trace_no_zero() {
  if (verbose()) puts("\nNo zero in the box.");
  trace_step_limit();
}

// out := [lo, hi] (NaN when nan), lo and hi at out's precision.
void set_bounds(bfi *out, bool nan, mpfr_srcptr lo, mpfr_srcptr hi) {
  if (nan) {
    mpfr_set_nan(&out->left);
    mpfr_set_nan(&out->right);
  } else {
    mpfr_set(&out->left, lo, MPFR_RNDD);
    mpfr_set(&out->right, hi, MPFR_RNDU);
  }
}

// ----- boxes

// Every polynomial of F has n variables, n the dimension of the box.
void check_system(const pol_bfi *F, int n) {
  for (int i = 0; i < n; i++)
    if (F[i].nbvars != n) sarn::vec_dim_error();
}

// X := Y exactly: as many coordinates as Y, each at the precision of Y's.
void box_assign(vec_bfi *X, const vec_bfi *Y) {
  if (X == Y) return;
  if (X->dim != Y->dim) vec_bfi_resize(X, Y->dim, 0);
  for (int i = 0; i < Y->dim; i++) {
    bfi *x = &X->data[i];
    const bfi *y = &Y->data[i];
    if (mpfi_get_prec(x) != mpfi_get_prec(y)) mpfi_set_prec(x, mpfi_get_prec(y));
    mpfi_set(x, y);
  }
}

// Some coordinate of Y lies entirely on one side of X's.
bool misses(const vec_bfi *Y, const vec_bfi *X) {
  for (int i = 0; i < X->dim; i++) {
    const bfi *x = &X->data[i], *y = &Y->data[i];
    if (mpfr_less_p(&y->right, &x->left) || mpfr_less_p(&x->right, &y->left)) return true;
  }
  return false;
}

// Every coordinate of Y lies in the interior of X's.
bool strictly_inside(const vec_bfi *Y, const vec_bfi *X) {
  for (int i = 0; i < X->dim; i++) {
    const bfi *x = &X->data[i], *y = &Y->data[i];
    if (!mpfr_less_p(&x->left, &y->left) || !mpfr_less_p(&y->right, &x->right)) return false;
  }
  return true;
}

// Every coordinate of Y carries at least a correct bits.
bool all_precise(const vec_bfi *Y, int a) {
  for (int i = 0; i < Y->dim; i++)
    if (true_prec_mpfi(&Y->data[i]) < a) return false;
  return true;
}

// ----- the work data of one Newton run

struct Work {
  int n;
  pol_bfi *dF;  // dF[i*n + j] = dF_i/dx_j
  vec_bfi m, res, d, img;
  mat_bfi J;
};

void work_init(Work *w, const pol_bfi *F, int n, int prec) {
  w->n = n;
  w->dF = pols_bfi_init_ptr(n * n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      pol_bfi *p = &w->dF[i * n + j];
      pol_bfi_init(p, n, 0, F[i].nterms, prec);
      pol_bfi_diff(p, &F[i], j);
    }
  vec_bfi_init3(&w->m, n, prec);
  vec_bfi_init3(&w->res, n, prec);
  vec_bfi_init3(&w->d, n, prec);
  vec_bfi_init3(&w->img, n, prec);
  mat_bfi_init(&w->J, n, n, prec);
}

// The start of a run at precision b on n variables: the default precision
// set, F checked, the heap frame opened and w made; returns the frame.
vemo_heap *start_run(Work *w, const pol_bfi *F, int n, int b) {
  mpfr_set_default_prec(b);
  check_system(F, n);
  vemo_heap *h = open_frame();
  work_init(w, F, n, b);
  return h;
}

// Everything but the Newton image img.
void work_clear(Work *w) {
  int nn = w->n * w->n;
  pols_bfi_clear(w->dF, nn);
  vemo_free_sized(w->dF, (uint32_t)((uint64_t)nn * sizeof(pol_bfi)), heap());
  mat_bfi_clear(&w->J);
  vec_bfi_clear(&w->d);
  vec_bfi_clear(&w->res);
  vec_bfi_clear(&w->m);
}

// ----- the iterations

// The interval Newton iteration proper; *iter receives the number of the
// last step performed.
int iterate(const pol_bfi *F, Work *w, vec_bfi *X, int a, int N, int c, int enclosed, int *iter) {
  int reached = 0;
  for (int k = 1;; k++) {
    *iter = k;
    if (!newton_step(F, w->dF, w->n, X, &w->m, &w->res, &w->J, &w->d)) return SINGULAR;
    int z = vec_has_zero(&w->d);
    vec_bfi_add(&w->img, &w->d, &w->m);
    if (misses(&w->img, X)) {
      trace_no_zero();
      return NO_ZERO;
    }
    // An image strictly inside the box proves a zero in it, and the images
    // that follow keep it.
    if (!enclosed && strictly_inside(&w->img, X)) enclosed = 1;
    if (z || c) {
      if (vec_bfi_intersect2(&w->img, &w->img, X) == 0) {
        trace_stalled();
        if (reached) {
          trace_step_limit();
          return UNPROVEN;
        }
        return STALLED;
      }
      bool precise = all_precise(&w->img, a);
      box_assign(X, &w->img);
      if (precise) {
        if (enclosed) {
          trace_success();
          return SUCCESS;
        }
        reached = 1;
      }
    } else {
      box_assign(X, &w->img);
    }
    if (k >= N) {
      trace_step_limit();
      return reached ? UNPROVEN : MAX_STEPS;
    }
  }
}

// The classic iteration: Jacobian and residual from tables of powers, no
// intersection, no inclusion or precision test.
int iterate_classic(const pol_bfi *F, Work *w, vec_bfi *X, int N, const vec_intgr *top, mat_bfi *tab,
                    int *iter) {
  int n = w->n;
  for (int k = 1;; k++) {
    *iter = k;
    vec_bfi_pow(tab, X, top);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) pol_bfi_eval_wt_pow_mat(at(&w->J, i, j), &w->dF[i * n + j], tab);
    vec_bfi_midp(&w->m, X);
    vec_bfi_pow(tab, &w->m, top);
    for (int i = 0; i < n; i++) {
      bfi *r = &w->res.data[i];
      pol_bfi_eval_wt_pow_mat(r, &F[i], tab);
      mpfi_neg(r, r);
    }
    if (!gred_bfi_v2(&w->J, &w->res)) return SINGULAR;
    mat_bfi_back_subs(&w->J, &w->res, &w->d);
    vec_bfi_add(&w->img, &w->d, &w->m);
    if (vec_bfi_exactly_equal(&w->img, X)) {
      trace_stalled();
      return STALLED;
    }
    box_assign(X, &w->img);
    if (k >= N) {
      trace_step_limit();
      return MAX_STEPS;
    }
  }
}

// top[j] = the largest exponent of variable j over the terms of F.
void largest_exponents(vec_intgr *top, const pol_bfi *F, int n) {
  vec_intgr_init2(top, n);
  for (int k = 0; k < n; k++)
    for (int t = 0; t < F[k].nterms; t++) {
      const vec_intgr *e = &F[k].terms[t].exps;
      for (int j = 0; j < n && j < e->dim; j++)
        if (e->data[j] > top->data[j]) top->data[j] = e->data[j];
    }
}

// ----- inflation of a point start

// eps = max(1, max |x_i|) 2^(4 - b), rounded up.
void inflation_radius(mpfr_ptr eps, const vec_bfi *x, int b) {
  mpfr_t t;
  mpfr_init2(t, b);
  mpfr_set_ui(eps, 1, MPFR_RNDU);
  for (int i = 0; i < x->dim; i++) {
    mpfr_abs(t, &x->data[i].left, MPFR_RNDU);
    if (mpfr_greater_p(t, eps)) mpfr_set(eps, t, MPFR_RNDU);
  }
  mpfr_mul_2si(eps, eps, 4 - b, MPFR_RNDU);
  mpfr_clear(t);
}

// Each coordinate of X re-centred on the midpoint c of Y's and grown to the
// radius 2 max(right - c, c - left) + eps.
void regrow(vec_bfi *X, const vec_bfi *Y, mpfr_srcptr eps, int b) {
  mpfr_t c, rho, t;
  mpfr_init2(c, b);
  mpfr_init2(rho, b);
  mpfr_init2(t, b);
  for (int i = 0; i < X->dim; i++) {
    const bfi *y = &Y->data[i];
    bfi *x = &X->data[i];
    mpfi_mid(c, y);
    mpfr_sub(rho, &y->right, c, MPFR_RNDU);
    mpfr_sub(t, c, &y->left, MPFR_RNDU);
    mpfr_max(rho, rho, t, MPFR_RNDU);
    mpfr_mul_2ui(rho, rho, 1, MPFR_RNDU);
    mpfr_add(rho, rho, eps, MPFR_RNDU);
    mpfr_sub(&x->left, c, rho, MPFR_RNDD);
    mpfr_add(&x->right, c, rho, MPFR_RNDU);
  }
  mpfr_clear(t);
  mpfr_clear(rho);
  mpfr_clear(c);
}

// ----- Kantorovich

void identity(mat_bfi *e) {
  for (int i = 0; i < e->nrows; i++)
    for (int j = 0; j < e->ncols; j++) mpfi_set_ui(at(e, i, j), i == j);
}

void identity(mat_bfr *e) {
  for (int i = 0; i < e->nrows; i++)
    for (int j = 0; j < e->ncols; j++) mpfr_set_ui(at(e, i, j), i == j, MPFR_RNDN);
}

void midpoints(mat_bfr *m, const mat_bfi *j) {
  for (int r = 0; r < m->nrows; r++)
    for (int c = 0; c < m->ncols; c++) mpfi_mid(at(m, r, c), at(j, r, c));
}

// best := s when s's upper bound lies above best's; a NaN, once met, stays
// (a bound that could not be computed bounds nothing).
void keep_larger(bfi *best, const bfi *s) {
  if (mpfi_nan_p(best)) return;
  if (mpfi_nan_p(s) || mpfr_greater_p(&s->right, &best->right)) mpfi_set(best, s);
}

struct Kanto {
  int n, prec;
  mat_bfi J;    // Jacobian at X0
  vec_bfi g;    // F(X0)
  mat_bfi inv;  // the interval inverse of J, or A as point intervals
  mat_bfr A;    // the floating inverse of mid(J) (flag 2)
  vec_bfi ball;
  vec_bfi t;
  bfi r, h, delta, s, u, w, best, p2, p3;
  bfi *d2;  // d2[(k*n + R)*n + j] = d2F_k/dx_R dx_j on the ball
};

bfi *d2_at(const Kanto *K, int k, int R, int j) { return &K->d2[((size_t)k * K->n + R) * K->n + j]; }

void kanto_init(Kanto *K, int n, int prec) {
  K->n = n;
  K->prec = prec;
  mat_bfi_init(&K->J, n, n, prec);
  vec_bfi_init3(&K->g, n, prec);
  mat_bfi_init(&K->inv, n, n, prec);
  mat_bfr_init(&K->A, n, n, prec);
  vec_bfi_init3(&K->ball, n, prec);
  vec_bfi_init3(&K->t, n, prec);
  for (bfi *x : {&K->r, &K->h, &K->delta, &K->s, &K->u, &K->w, &K->best, &K->p2, &K->p3}) mpfi_init2(x, prec);
  size_t cube = (size_t)n * n * n;
  K->d2 = (bfi *)vemo_alloc((uint32_t)(cube * sizeof(bfi)), heap());
  for (size_t i = 0; i < cube; i++) mpfi_init2(&K->d2[i], prec);
}

void kanto_clear(Kanto *K) {
  size_t cube = (size_t)K->n * K->n * K->n;
  for (size_t i = 0; i < cube; i++) mpfi_clear(&K->d2[i]);
  vemo_free_sized(K->d2, (uint32_t)(cube * sizeof(bfi)), heap());
  for (bfi *x : {&K->r, &K->h, &K->delta, &K->s, &K->u, &K->w, &K->best, &K->p2, &K->p3}) mpfi_clear(x);
  vec_bfi_clear(&K->t);
  vec_bfi_clear(&K->ball);
  mat_bfr_clear(&K->A);
  mat_bfi_clear(&K->inv);
  vec_bfi_clear(&K->g);
  mat_bfi_clear(&K->J);
}

// The interval inverse of J into inv; false when a pivot contains 0.
bool interval_inverse(Kanto *K) {
  mat_bfi w, e;
  mat_bfi_init(&w, K->n, K->n, K->prec);
  mat_bfi_init(&e, K->n, K->n, K->prec);
  mat_bfi_set(&w, &K->J);
  identity(&e);
  bool ok = gred_bfi_get_inv_v2(&w, &e, &K->inv);
  mat_bfi_clear(&e);
  mat_bfi_clear(&w);
  return ok;
}

// A := the floating inverse of mid(J), delta := ||I - A.J||, with flag 4 one
// refinement A <- A(2I - mid(J)A) when delta > 0.1; h := 1/(1 - delta) and
// inv := A.  False when mid(J) is singular or delta >= 1 (or NaN).
bool floating_inverse(Kanto *K, int flags) {
  int n = K->n, prec = K->prec;
  mat_bfr m, e;
  mat_bfr_init(&m, n, n, prec);
  mat_bfr_init(&e, n, n, prec);
  midpoints(&m, &K->J);
  identity(&e);
  bool ok = gred_bfr_get_inv_v2(&m, &e, &K->A);
  if (ok) {
    kanto_delta(&K->delta, &K->A, &K->J, prec);
    if ((flags & 4) && mpfr_cmp_d(&K->delta.right, 0.1) > 0) {
      midpoints(&m, &K->J);
      mat_bfr_mul(&e, &m, &K->A);
      for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
          bfr *x = at(&e, i, j);
          mpfr_neg(x, x, MPFR_RNDN);
          if (i == j) mpfr_add_ui(x, x, 2, MPFR_RNDN);
        }
      mat_bfr_mul(&K->A, &K->A, &e);
      kanto_delta(&K->delta, &K->A, &K->J, prec);
    }
    ok = !mpfr_nan_p(&K->delta.right) && mpfr_cmp_ui(&K->delta.right, 1) < 0;
  }
  mat_bfr_clear(&e);
  mat_bfr_clear(&m);
  if (!ok) return false;
  mpfi_ui_sub(&K->h, 1, &K->delta);
  mpfi_inv(&K->h, &K->h);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) mpfi_set_fr(at(&K->inv, i, j), at(&K->A, i, j));
  return true;
}

// The second derivatives of every F_k on the ball; with sym only for j >= R,
// the others copied from their mirror.
void second_derivatives(Kanto *K, const pol_bfi *F, bool sym) {
  int n = K->n;
  for (int k = 0; k < n; k++)
    for (int R = 0; R < n; R++) {
      pol_bfi d1;
      pol_bfi_init(&d1, F[k].nbvars, F[k].nbparams, F[k].nterms, K->prec);
      pol_bfi_diff(&d1, &F[k], R);
      for (int j = sym ? R : 0; j < n; j++) pol_bfi_diff_eval(&d1, &K->ball, j, d2_at(K, k, R, j), 0, n - 1);
      pol_bfi_clear(&d1);
    }
  if (sym)
    for (int k = 0; k < n; k++)
      for (int R = 1; R < n; R++)
        for (int j = 0; j < R; j++) mpfi_set(d2_at(K, k, R, j), d2_at(K, k, j, R));
}

// s := sum over j of |d2F_k/dx_R dx_j|.
void row_sum(Kanto *K, int k, int R) {
  mpfi_set_ui(&K->s, 0);
  for (int j = 0; j < K->n; j++) {
    mpfi_abs(&K->u, d2_at(K, k, R, j));
    mpfi_add(&K->s, &K->s, &K->u);
  }
}

// Without flags 1 and 2: n K0 ||J^-1|| r, K0 the largest row sum over all
// polynomials and rows.
void bound_plain(Kanto *K) {
  mpfi_set_ui(&K->best, 0);
  for (int k = 0; k < K->n; k++)
    for (int R = 0; R < K->n; R++) {
      row_sum(K, k, R);
      keep_larger(&K->best, &K->s);
    }
  mat_bfi_inf_norm(&K->u, &K->inv);
  mpfi_mul(&K->p2, &K->best, &K->u);
  mpfi_mul_si(&K->p2, &K->p2, K->n);
  mpfi_mul(&K->p2, &K->p2, &K->r);
}

// Flag 1: S_k = the sum over all pairs of |d2F_k|, then the largest row of
// |inv| S, times h with flag 2, times r.
void bound_rows(Kanto *K, bool fl) {
  int n = K->n;
  vec_bfi *S = &K->t;
  for (int k = 0; k < n; k++) {
    bfi *sk = &S->data[k];
    mpfi_set_ui(sk, 0);
    for (int R = 0; R < n; R++) {
      row_sum(K, k, R);
      mpfi_add(sk, sk, &K->s);
    }
  }
  mpfi_set_ui(&K->best, 0);
  for (int i = 0; i < n; i++) {
    mpfi_set_ui(&K->s, 0);
    for (int j = 0; j < n; j++) {
      mpfi_abs(&K->u, at(&K->inv, i, j));
      mpfi_mul(&K->u, &K->u, &S->data[j]);
      mpfi_add(&K->s, &K->s, &K->u);
    }
    keep_larger(&K->best, &K->s);
  }
  mpfi_set(&K->p2, &K->best);
  if (fl) mpfi_mul(&K->p2, &K->p2, &K->h);
  mpfi_mul(&K->p2, &K->p2, &K->r);
}

// Flag 2: the largest row over i of the sum over R <= j of
// |sum_k A[i][k] d2F_k/dx_R dx_j| (j > R counted twice), times h, times r.
void bound_combined(Kanto *K) {
  int n = K->n;
  mpfi_set_ui(&K->best, 0);
  for (int i = 0; i < n; i++) {
    mpfi_set_ui(&K->s, 0);
    for (int R = 0; R < n; R++)
      for (int j = R; j < n; j++) {
        bfi *c = &K->w;
        mpfi_set_ui(c, 0);
        for (int k = 0; k < n; k++) {
          mpfi_mul_fr(&K->u, d2_at(K, k, R, j), at(&K->A, i, k));
          mpfi_add(c, c, &K->u);
        }
        mpfi_abs(c, c);
        if (j > R) mpfi_mul_2ui(c, c, 1);
        mpfi_add(&K->s, &K->s, c);
      }
    keep_larger(&K->best, &K->s);
  }
  mpfi_mul(&K->p3, &K->best, &K->h);
  mpfi_mul(&K->p3, &K->p3, &K->r);
}

// The five constants into P; false (P untouched) when the inverse cannot
// be formed or delta >= 1.
bool kanto_constants(Kanto *K, vec_bfi *P, const pol_bfi *F, const vec_bfi *X0, int flags) {
  int n = K->n;
  bool fl = (flags & 2) != 0;
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) pol_bfi_diff_eval(&F[i], X0, j, at(&K->J, i, j), 0, n - 1);
    pol_bfi_eval(&F[i], X0, &K->g.data[i]);
  }
  if (!(fl ? floating_inverse(K, flags) : interval_inverse(K))) return false;

  // r = 2 ||inv g|| (over 1 - delta with flag 2).
  mat_bfi_vec_mul(&K->t, &K->inv, &K->g);
  vec_bfi_inf_norm(&K->r, &K->t);
  mpfi_mul_2ui(&K->r, &K->r, 1);
  if (fl) mpfi_mul(&K->r, &K->r, &K->h);

  for (int i = 0; i < n; i++) {
    const bfi *x = &X0->data[i];
    bfi *y = &K->ball.data[i];
    mpfr_sub(&y->left, &x->left, &K->r.right, MPFR_RNDD);
    mpfr_add(&y->right, &x->right, &K->r.right, MPFR_RNDU);
  }
  second_derivatives(K, F, (flags & 3) != 0);

  mpfi_set_d(&K->p2, INFINITY);
  mpfi_set_d(&K->p3, INFINITY);
  if (!(flags & 3)) bound_plain(K);
  if (flags & 1) bound_rows(K, fl);
  if (fl) bound_combined(K);

  if (P->dim < 5) vec_bfi_resize(P, 5, K->prec);
  mpfi_set(&P->data[0], &K->r);
  mpfi_set(&P->data[2], &K->p2);
  mpfi_set(&P->data[3], &K->p3);
  // The better bound by its upper end; a NaN bound gives way to the other.
  bool second = mpfi_nan_p(&K->p2) ||
                (!mpfi_nan_p(&K->p3) && mpfr_greater_p(&K->p2.right, &K->p3.right));
  mpfi_set(&P->data[1], second ? &K->p3 : &K->p2);
  if (fl)
    mpfi_set(&P->data[4], &K->delta);
  else
    mpfi_set_si(&P->data[4], -1);
  return true;
}

}  // namespace

extern "C" {

int newton_step(const pol_bfi *F, const pol_bfi *dF, int n, const vec_bfi *X, vec_bfi *m, vec_bfi *res,
                mat_bfi *J, vec_bfi *d) {
  vemo_heap *h = open_frame();
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) pol_bfi_eval(&dF[i * n + j], X, at(J, i, j));
  vec_bfi_midp(m, X);
  for (int i = 0; i < n; i++) {
    bfi *r = &res->data[i];
    pol_bfi_eval(&F[i], m, r);
    mpfi_neg(r, r);
  }
  int ok = gred_bfi_v2(J, res);
  if (ok) mat_bfi_back_subs(J, res, d);
  mat_bfi_set_root(J);
  vec_bfi_set_root(m);
  vec_bfi_set_root(res);
  vec_bfi_set_root(d);
  close_frame(h);
  return ok;
}

int newton_loop(const pol_bfi *F, const vec_bfi *X0, vec_bfi *X, int a, int b, int N, int c, int classic,
                int enclosed) {
  int n = X0->dim;
  Work w;
  vemo_heap *h = start_run(&w, F, n, b);
  box_assign(X, X0);
  vec_intgr top;
  mat_bfi tab;
  if (classic) {
    largest_exponents(&top, F, n);
    int cols = 1;
    for (int j = 0; j < n; j++)
      if (top.data[j] > cols) cols = top.data[j];
    mat_bfi_init(&tab, n, cols, b);
  }
  int status, iter = 0;
  if (N <= 0) {
    status = MAX_STEPS;
    trace_step_limit();
  } else if (classic) {
    status = iterate_classic(F, &w, X, N, &top, &tab, &iter);
  } else {
    status = iterate(F, &w, X, a, N, c, enclosed, &iter);
  }
  if (verbose()) printf("\nFinished after %d iteration(s)\n", iter);
  if (classic) {
    mat_bfi_clear(&tab);
    vec_intgr_clear(&top);
  }
  vec_bfi_clear(&w.img);
  work_clear(&w);
  vec_bfi_set_root(X);
  close_frame(h);
  return status;
}

int classic_newton_pol_bfi(const pol_bfi *F, const vec_bfi *X0, vec_bfi *X, int a, int b, int N) {
  return newton_loop(F, X0, X, a, b, N, 0, 1, 0);
}

int newton_pol_bfi(const pol_bfi *F, const vec_bfi *X0, vec_bfi *X, int a, int b, int N, int c) {
  for (int i = 0; i < X0->dim; i++)
    if (!mpfr_equal_p(&X0->data[i].left, &X0->data[i].right)) return newton_loop(F, X0, X, a, b, N, c, 0, 0);

  // A point start x: the box x +- eps grows until its Newton image Y lies
  // inside it.
  int n = X0->dim;
  Work w;
  vemo_heap *h = start_run(&w, F, n, b);
  vec_bfi box;
  vec_bfi_init3(&box, n, b);
  mpfr_t eps;
  mpfr_init2(eps, b);
  inflation_radius(eps, X0, b);
  for (int i = 0; i < n; i++) {
    const bfr *x = &X0->data[i].left;
    mpfr_sub(&box.data[i].left, x, eps, MPFR_RNDD);
    mpfr_add(&box.data[i].right, x, eps, MPFR_RNDU);
  }
  int status = MAX_STEPS, steps = N;
  const char *text = "no enclosure";
  for (int k = 0; k < N; k++) {
    if (!newton_step(F, w.dF, n, &box, &w.m, &w.res, &w.J, &w.d)) {
      status = SINGULAR;
      steps = k + 1;
      break;
    }
    vec_bfi_add(&w.img, &w.d, &w.m);
    if (strictly_inside(&w.img, &box)) {
      status = SUCCESS;
      text = "zero enclosed";
      steps = k + 1;
      break;
    }
    regrow(&box, &w.img, eps, b);
  }
  if (verbose()) printf("\nInflation of the starting point: %s after %d step(s)\n", text, steps);
  mpfr_clear(eps);
  vec_bfi_clear(&box);
  work_clear(&w);

  // Y = w.img holds a zero on success; the iteration goes on from it while
  // steps are left and it falls short of the target.
  vec_bfi *Y = &w.img;
  bool precise = all_precise(Y, a);
  if (status == SUCCESS && steps < N && !precise) {
    status = newton_loop(F, Y, X, a, b, N - steps, c, 0, 1);
  } else {
    if (status == SUCCESS && !precise) status = MAX_STEPS;
    mpfr_set_default_prec(b);
    box_assign(X, Y);
  }
  vec_bfi_clear(Y);
  vec_bfi_set_root(X);
  close_frame(h);
  return status;
}

int kanto_test_pol_opts(vec_bfi *P, const pol_bfi *F, const vec_bfi *X0, int prec, int flags) {
  mpfr_set_default_prec(prec);
  int n = F[0].nbvars;
  if (X0->dim != n) sarn::vec_dim_error();
  check_system(F, n);
  vemo_heap *h = open_frame();
  Kanto K;
  kanto_init(&K, n, prec);
  bool ok = kanto_constants(&K, P, F, X0, flags);
  kanto_clear(&K);
  if (ok) {
    vec_bfi_set_root(P);
    collecte_heap(h);
  } else {
    restore_heap(h);
  }
  unmark_heap(h);
  return ok;
}

int kanto_test_pol(vec_bfi *out, const pol_bfi *F, const vec_bfi *X0, int unused, int prec) {
  (void)unused;
  vemo_heap *h = open_frame();
  vec_bfi P;
  vec_bfi_init3(&P, 5, prec);
  int ok = kanto_test_pol_opts(&P, F, X0, prec, 0);
  if (ok) {
    if (out->dim < 2) vec_bfi_resize(out, 2, prec);
    mpfi_set(&out->data[0], &P.data[0]);
    mpfi_set(&out->data[1], &P.data[1]);
  }
  vec_bfi_clear(&P);
  vec_bfi_set_root(out);
  close_frame(h);
  return ok;
}

void kanto_delta(bfi *delta, const mat_bfr *A, const mat_bfi *J, int prec) {
  int n = J->nrows;
  vemo_heap *h = open_frame();
  mat_bfi e;
  mat_bfi_init(&e, n, n, prec);
  mpfi_t t;
  mpfi_init2(t, prec);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      bfi *x = at(&e, i, j);
      mpfi_set_ui(x, i == j);
      for (int k = 0; k < n; k++) {
        mpfi_mul_fr(t, at(J, k, j), at(A, i, k));
        mpfi_sub(x, x, t);
      }
    }
  mat_bfi_inf_norm(delta, &e);
  mpfi_clear(t);
  mat_bfi_clear(&e);
  bfi_set_root(delta);
  close_frame(h);
}

void vec_bfi_midp(vec_bfi *out, const vec_bfi *in) {
  vemo_heap *h = open_frame();
  if (out->dim != in->dim) vec_bfi_resize(out, in->dim, 0);
  mpfr_t mid;
  mpfr_init(mid);
  for (int i = 0; i < in->dim; i++) {
    mpfi_mid(mid, &in->data[i]);
    // At the midpoint's precision, so that out_i is the point itself.
    bfi *o = &out->data[i];
    if (mpfi_get_prec(o) != mpfr_get_prec(mid)) mpfi_set_prec(o, mpfr_get_prec(mid));
    mpfi_set_fr(o, mid);
  }
  mpfr_clear(mid);
  vec_bfi_set_root(out);
  close_frame(h);
}

int vec_bfi_intersect2(vec_bfi *out, const vec_bfi *a, const vec_bfi *b) {
  if (a->dim != b->dim) sarn::vec_dim_error();
  vemo_heap *h = open_frame();
  if (out->dim != a->dim) vec_bfi_resize(out, a->dim, 0);
  mpfi_t t, u;
  mpfi_init(t);
  mpfi_init(u);
  int changed = 0;
  for (int i = 0; i < a->dim; i++) {
    const bfi *ai = &a->data[i], *bi = &b->data[i];
    bfi *oi = &out->data[i];
    mpfr_prec_t p = mpfi_get_prec(ai) > mpfi_get_prec(bi) ? mpfi_get_prec(ai) : mpfi_get_prec(bi);
    mpfi_set_prec(t, p);
    mpfi_intersect(t, ai, bi);
    // u is what out_i receives, compared with b_i before out_i (which may
    // be b_i) is written.
    mpfi_set_prec(u, mpfi_get_prec(oi));
    mpfi_set(u, mpfr_less_p(&t->left, &t->right) ? t : ai);
    if (!mpfr_equal_p(&u->left, &bi->left) || !mpfr_equal_p(&u->right, &bi->right)) changed++;
    mpfi_set(oi, u);
  }
  mpfi_clear(u);
  mpfi_clear(t);
  vec_bfi_set_root(out);
  close_frame(h);
  return changed;
}

int vec_has_zero(const vec_bfi *v) {
  for (int i = 0; i < v->dim; i++)
    if (mpfi_cmp_si(&v->data[i], 0) != 0) return 0;
  return 1;
}

void vec_bfi_1_norm(bfi *out, const vec_bfi *v) {
  vemo_heap *h = open_frame();
  mpfi_t s, t;
  mpfi_init2(s, mpfi_get_prec(out));
  mpfi_init2(t, mpfi_get_prec(out));
  mpfi_set_ui(s, 0);
  for (int i = 0; i < v->dim; i++) {
    mpfi_abs(t, &v->data[i]);
    mpfi_add(s, s, t);
  }
  mpfr_set(&out->left, &s->right, MPFR_RNDU);
  mpfr_set(&out->right, &s->right, MPFR_RNDU);
  mpfi_clear(t);
  mpfi_clear(s);
  bfi_set_root(out);
  close_frame(h);
}

void vec_bfi_inf_norm(bfi *out, const vec_bfi *v) {
  vemo_heap *h = open_frame();
  mpfr_t lo, hi;
  mpfr_init2(lo, mpfi_get_prec(out));
  mpfr_init2(hi, mpfi_get_prec(out));
  mpfr_set_ui(lo, 0, MPFR_RNDN);
  mpfr_set_ui(hi, 0, MPFR_RNDN);
  mpfi_t t;
  mpfi_init(t);
  bool nan = false;
  for (int i = 0; i < v->dim && !nan; i++) {
    const bfi *x = &v->data[i];
    mpfi_set_prec(t, mpfi_get_prec(x));
    mpfi_abs(t, x);
    if (mpfi_nan_p(t)) {
      nan = true;
      break;
    }
    if (mpfr_greater_p(&t->left, lo)) mpfr_set(lo, &t->left, MPFR_RNDD);
    if (mpfr_greater_p(&t->right, hi)) mpfr_set(hi, &t->right, MPFR_RNDU);
  }
  set_bounds(out, nan, lo, hi);
  mpfi_clear(t);
  mpfr_clear(hi);
  mpfr_clear(lo);
  bfi_set_root(out);
  close_frame(h);
}

void mat_bfi_inf_norm(bfi *out, const mat_bfi *M) {
  vemo_heap *h = open_frame();
  mpfi_t s;
  mpfi_init2(s, mpfi_get_prec(out));
  mpfr_t best;
  mpfr_init2(best, mpfi_get_prec(out));
  mpfr_set_ui(best, 0, MPFR_RNDN);
  bool nan = false;
  for (int i = 0; i < M->nrows && !nan; i++) {
    vec_bfi_1_norm(s, &M->rows[i]);
    if (mpfi_nan_p(s))
      nan = true;
    else if (mpfr_greater_p(&s->right, best))
      mpfr_set(best, &s->right, MPFR_RNDU);
  }
  set_bounds(out, nan, best, best);
  mpfr_clear(best);
  mpfi_clear(s);
  bfi_set_root(out);
  close_frame(h);
}

int vec_bfi_exactly_equal(const vec_bfi *u, const vec_bfi *v) {
  if (u->dim != v->dim) return 0;
  for (int i = 0; i < u->dim; i++) {
    const bfi *x = &u->data[i], *y = &v->data[i];
    if (!mpfr_equal_p(&x->left, &y->left) || !mpfr_equal_p(&x->right, &y->right)) return 0;
  }
  return 1;
}

}  // extern "C"
