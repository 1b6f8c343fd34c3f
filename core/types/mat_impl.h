// The dense matrix template, written once over the entry rules of its
// domains: MPFI intervals and MPFR numbers (the exported mat_bfi and mat_bfr,
// whose C names are generated in mat.cpp).  The sparse polynomials add an
// internal integer instance for their tables of powers (pol.cpp).
//
// No function here keeps an object with a destructor on its stack: every
// scratch number is a plain MPFR, MPFI or GMP record, released before the
// collection that ends the operation.
#ifndef SARN_MAT_IMPL_H
#define SARN_MAT_IMPL_H

#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "types/mat.h"
#include "types/vec_impl.h"

namespace sarn {

// ---------------------------------------------------------------------------
// Entry rules.  Besides the vector rules of vec_impl.h each domain gives its
// vector operations, its scalar arithmetic and the two tests the elimination
// needs: an unusable pivot and an entry that is exactly zero.

struct MatBfi : DomBfi {
  using M = mat_bfi;
  using SetFn = bfi_set_fn;
  static void row_init(V *v, int n, int prec) { vec_bfi_init3(v, n, prec); }
  static void scratch_init(E *x, int prec) { init_prec(x, prec); }
  static void vec_init2(V *v, int n) { vec_bfi_init2(v, n); }
  static void vec_clear(V *v) { vec_bfi_clear(v); }
  static void vec_set(V *d, const V *s) { vec_bfi_set(d, s); }
  static void vec_set_root(V *v) { vec_bfi_set_root(v); }
  static void vec_scalar_prod(E *r, const V *x, const V *y) { vec_bfi_scalar_prod(r, x, y); }
  static void vec_scalar_mul(V *d, const V *x, const E *c) { vec_bfi_scalar_mul(d, x, c); }
  static void vec_scalar_mul_add(V *d, const V *x, const V *y, const E *c) { vec_bfi_scalar_mul_add(d, x, y, c); }
  static void set_zero(E *x) { mpfi_set_ui(x, 0); }
  static void add(E *r, const E *a, const E *b) { mpfi_add(r, a, b); }
  static void mul(E *r, const E *a, const E *b) { mpfi_mul(r, a, b); }
  static void mul_add(E *r, const E *a, const E *b, const E *c) { bfi_mul_add(r, a, b, c); }
  static void neg(E *r, const E *a) { mpfi_neg(r, a); }
  static void inv(E *r, const E *a) { mpfi_inv(r, a); }
  static void neg_inv(E *r, const E *a) { mpfi_si_div(r, -1, a); }
  // An interval that may be 0 (MPFI's comparison with 0 reports overlap)
  // cannot be divided by.  A NaN interval proves nothing either.
  static bool unusable(const E *x) { return mpfi_nan_p(x) || mpfi_cmp_si(x, 0) == 0; }
  static bool exact_zero(const E *x) { return is_zero(x); }
  // |c| lies entirely above |b|.
  static bool mag_above(const E *c, const E *b) { return bfi_cmpabs(c, b) > 0; }
  static void pow(V *v, const E *c, int k) { bfi_pow(v, c, k); }
  static void pow_eval(V *v, const E *c, SetFn f, int k) { bfi_pow_eval(v, c, f, k); }
};

struct MatBfr : DomBfr {
  using M = mat_bfr;
  using SetFn = bfr_set_fn;
  static mpfr_rnd_t rnd() { return mpfr_get_default_rounding_mode(); }
  // MPFR refuses a precision below 1: such a matrix uses the default.
  static void row_init(V *v, int n, int prec) {
    if (prec <= 0)
      vec_bfr_init2(v, n);
    else
      vec_bfr_init3(v, n, prec);
  }
  static void scratch_init(E *x, int prec) {
    if (prec <= 0)
      mpfr_init(x);
    else
      mpfr_init2(x, prec);
  }
  static void vec_init2(V *v, int n) { vec_bfr_init2(v, n); }
  static void vec_clear(V *v) { vec_bfr_clear(v); }
  static void vec_set(V *d, const V *s) { vec_bfr_set(d, s); }
  static void vec_set_root(V *v) { vec_bfr_set_root(v); }
  static void vec_scalar_prod(E *r, const V *x, const V *y) { vec_bfr_scalar_prod(r, x, y); }
  static void vec_scalar_mul(V *d, const V *x, const E *c) { vec_bfr_scalar_mul(d, x, c); }
  static void vec_scalar_mul_add(V *d, const V *x, const V *y, const E *c) { vec_bfr_scalar_mul_add(d, x, y, c); }
  static void set_zero(E *x) { mpfr_set_zero(x, 1); }
  static void add(E *r, const E *a, const E *b) { mpfr_add(r, a, b, rnd()); }
  static void mul(E *r, const E *a, const E *b) { mpfr_mul(r, a, b, rnd()); }
  static void mul_add(E *r, const E *a, const E *b, const E *c) { bfr_mul_add(r, a, b, c); }
  static void neg(E *r, const E *a) { mpfr_neg(r, a, rnd()); }
  static void inv(E *r, const E *a) { mpfr_ui_div(r, 1, a, rnd()); }
  static void neg_inv(E *r, const E *a) { mpfr_si_div(r, -1, a, rnd()); }
  static bool unusable(const E *x) { return mpfr_zero_p(x); }
  static bool exact_zero(const E *x) { return mpfr_zero_p(x); }
  static bool mag_above(const E *c, const E *b) { return mpfr_cmpabs(c, b) > 0; }
  static void pow(V *v, const E *c, int k) { bfr_pow(v, c, k); }
  static void pow_eval(V *v, const E *c, SetFn f, int k) { bfr_pow_eval(v, c, f, k); }
};

// ---------------------------------------------------------------------------
// The template.

template <class D>
struct Mat {
  using E = typename D::E;
  using V = typename D::V;
  using M = typename D::M;

  static E *at(const M *m, int i, int j) { return &m->rows[i].data[j]; }

  static void init(M *m, int nrows, int ncols, int prec) {
    if (nrows < 0 || (uint64_t)nrows * sizeof(V) > (uint64_t)SARN_HEAP_MAX) vec_alloc_error();
    m->nrows = nrows;
    m->ncols = ncols;
    m->prec = prec;
    m->rows = (V *)vemo_alloc((uint32_t)((uint64_t)nrows * sizeof(V)), heap());
    if (!m->rows) vec_alloc_error();
    for (int i = 0; i < nrows; i++) D::row_init(&m->rows[i], ncols, prec);
  }

  // The counts stay; the null row array makes a second clear harmless.
  static void clear(M *m) {
    if (!m->rows) return;
    for (int i = 0; i < m->nrows; i++) D::vec_clear(&m->rows[i]);
    vemo_free_sized(m->rows, (uint32_t)((uint64_t)m->nrows * sizeof(V)), heap());
    m->rows = nullptr;
  }

  // The row array first: the row records, and with them the rows' buffer
  // pointers, lie inside it and travel with it.
  static void set_root(M *m) {
    if (!m->rows) return;
    set_object(heap(), (void **)&m->rows, (uint32_t)((uint64_t)m->nrows * sizeof(V)), 0);
    for (int i = 0; i < m->nrows; i++) D::vec_set_root(&m->rows[i]);
  }

  static void set(M *out, const M *in) {
    if (out == in) return;
    for (int i = 0; i < out->nrows; i++) D::vec_set(&out->rows[i], &in->rows[i]);
  }

  static void swap(M *m, int i, int j) {
    V t = m->rows[i];
    m->rows[i] = m->rows[j];
    m->rows[j] = t;
  }

  static void out(const M *m) {
    for (int i = 0; i < m->nrows; i++) {
      for (int j = 0; j < m->rows[i].dim; j++) {
        D::out(at(m, i, j));
        printf(" ");
      }
      printf("\n");
    }
  }

  // out := a.v through a scratch vector, so that out may be v.
  static void vec_mul(V *out, const M *a, const V *v) {
    vemo_heap *h = heap();
    mark_heap(h);
    V s;
    D::vec_init2(&s, v->dim);
    for (int i = 0; i < v->dim; i++) D::vec_scalar_prod(&s.data[i], &a->rows[i], v);
    D::vec_set(out, &s);
    D::vec_clear(&s);
    D::vec_set_root(out);
    collecte_heap(h);
    unmark_heap(h);
  }

  // c := a.b; every product and partial sum is rounded at MPFR's default
  // precision, the sum then to the scratch entry at a's precision.  The
  // scratch matrix lets c be a or b.
  static void mul(M *c, const M *a, const M *b) {
    vemo_heap *h = heap();
    mark_heap(h);
    M s;
    init(&s, a->nrows, b->ncols, a->prec);
    E acc, t;
    D::init_default(&acc);
    D::init_default(&t);
    for (int i = 0; i < a->nrows; i++)
      for (int j = 0; j < b->ncols; j++) {
        D::set_zero(&acc);
        for (int k = 0; k < a->ncols; k++) {
          D::mul(&t, at(a, i, k), at(b, k, j));
          D::add(&acc, &acc, &t);
        }
        D::copy(at(&s, i, j), &acc);
      }
    D::clear(&t);
    D::clear(&acc);
    for (int i = 0; i < c->nrows && i < a->nrows; i++) D::vec_set(&c->rows[i], &s.rows[i]);
    clear(&s);
    set_root(c);
    collecte_heap(h);
    unmark_heap(h);
  }

  // Earliest row of greatest magnitude in column k, from row k on.
  static int pivot(const M *m, int k) {
    int best = k;
    for (int r = k + 1; r < m->nrows; r++)
      if (D::mag_above(at(m, r, k), at(m, best, k))) best = r;
    return best;
  }

  // Forward elimination of the square a with partial pivoting; the vector b
  // and the rows of bm (each may be null) follow every exchange and update.
  // mult and f are scratch numbers.  1 when every pivot was usable; 0 stops
  // at the first unusable one.
  static int forward(M *a, V *b, M *bm, E *mult, E *f) {
    int n = a->nrows;
    for (int k = 0; k < n - 1; k++) {
      int p = pivot(a, k);
      if (p != k) {
        swap(a, k, p);
        if (b) Vec<D>::swap_els(b, k, p);
        if (bm) swap(bm, k, p);
      }
      if (D::unusable(at(a, k, k))) return 0;
      D::neg_inv(mult, at(a, k, k));
      for (int j = k + 1; j < n; j++) {
        if (D::exact_zero(at(a, j, k))) continue;
        D::mul(f, mult, at(a, j, k));
        D::vec_scalar_mul_add(&a->rows[j], &a->rows[j], &a->rows[k], f);
        if (b) D::mul_add(&b->data[j], &b->data[j], f, &b->data[k]);
        if (bm) D::vec_scalar_mul_add(&bm->rows[j], &bm->rows[j], &bm->rows[k], f);
      }
    }
    if (n >= 1 && D::unusable(at(a, n - 1, n - 1))) return 0;
    return 1;
  }

  static void not_invertible() {
    if (sarn_alg_verbose > 0) sarn_printf("matrix not invertible\n");
  }

  static int gred(M *a, V *b) {
    vemo_heap *h = heap();
    mark_heap(h);
    E mult, f;
    D::init_default(&mult);
    D::init_default(&f);
    int ok = forward(a, b, nullptr, &mult, &f);
    D::clear(&f);
    D::clear(&mult);
    if (!ok) not_invertible();
    set_root(a);
    if (b) D::vec_set_root(b);
    collecte_heap(h);
    unmark_heap(h);
    return ok;
  }

  // Solves u.x = b from the last row up, multiplying by the rounded
  // reciprocal of each diagonal entry.
  static void back_subs(const M *u, const V *b, V *x) {
    vemo_heap *h = heap();
    mark_heap(h);
    E t;
    D::scratch_init(&t, u->prec);
    for (int i = b->dim - 1; i >= 0; i--) {
      E *xi = &x->data[i];
      D::copy(xi, &b->data[i]);
      for (int k = i + 1; k < b->dim; k++) {
        D::neg(&t, at(u, i, k));
        D::mul_add(xi, xi, &x->data[k], &t);
      }
      D::inv(&t, at(u, i, i));
      D::mul(xi, xi, &t);
    }
    D::clear(&t);
    D::vec_set_root(x);
    collecte_heap(h);
    unmark_heap(h);
  }

  // x := a^-1.bm by Gauss-Jordan: forward elimination of a with bm's rows
  // alongside, then the rows of x from the last up.  x may be bm (row i of
  // bm is read before row i of x is written, rows below are no longer read).
  static int inverse(M *a, M *bm, M *x) {
    vemo_heap *h = heap();
    mark_heap(h);
    E mult, f;
    D::init_default(&mult);
    D::init_default(&f);
    int ok = forward(a, nullptr, bm, &mult, &f);
    D::clear(&f);
    D::clear(&mult);
    if (!ok) not_invertible();
    set_root(a);
    if (bm) set_root(bm);
    collecte_heap(h);
    unmark_heap(h);
    if (!ok || !bm) return ok;

    mark_heap(h);
    E t;
    D::init_default(&t);
    for (int i = a->nrows - 1; i >= 0; i--) {
      V *xi = &x->rows[i];
      D::vec_set(xi, &bm->rows[i]);
      for (int k = i + 1; k < a->nrows; k++) {
        D::neg(&t, at(a, i, k));
        D::vec_scalar_mul_add(xi, xi, &x->rows[k], &t);
      }
      D::inv(&t, at(a, i, i));
      D::vec_scalar_mul(xi, xi, &t);
    }
    D::clear(&t);
    set_root(a);
    set_root(bm);
    if (x != bm) set_root(x);
    collecte_heap(h);
    unmark_heap(h);
    return 1;
  }

  static void pow(M *p, const V *v, const vec_intgr *k) {
    for (int i = 0; i < v->dim; i++) D::pow(&p->rows[i], &v->data[i], k->data[i]);
  }

  static void pow_eval(M *p, const V *v, const typename D::SetFn *f, const int *k) {
    for (int i = 0; i < v->dim; i++) D::pow_eval(&p->rows[i], &v->data[i], f[i], k[i]);
  }
};

}  // namespace sarn

#endif
