// The dense matrix template, written once over the element rules of
// elem_impl.h for MPFI intervals and MPFR numbers (the exported mat_bfi and
// mat_bfr, whose C names are generated in mat.cpp).  The sparse polynomials
// add an internal integer instance for their tables of powers (pol.cpp).
//
// No function here keeps an object with a destructor on its stack: every
// scratch number is a plain MPFR, MPFI or GMP record, released before the
// collection that ends the operation.  The eliminations and the back
// substitution run under one heap mark each and keep one scratch number for
// their multiply-adds: no collection per entry.
#ifndef SARN_MAT_IMPL_H
#define SARN_MAT_IMPL_H

#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "types/mat.h"
#include "types/vec_arith_impl.h"

namespace sarn {

// The matrix record of each instance.
template <class E>
struct MatRec;
template <>
struct MatRec<bfi> {
  using M = mat_bfi;
};
template <>
struct MatRec<bfr> {
  using M = mat_bfr;
};

// ---------------------------------------------------------------------------
// The template.

template <class E>
struct Mat {
  using D = Elem<E>;
  using V = typename D::V;
  using M = typename MatRec<E>::M;
  using SetFn = int (*)(E *, const E *);
  using VO = Vec<E>;
  using Ar = Arith<E>;

  static E *at(const M *m, int i, int j) { return &m->rows[i].data[j]; }

  // A row, or a scratch number, at a matrix precision: 0 or less stands for
  // MPFR's default precision.
  static void row_init(V *v, int n, int prec) {
    if (prec <= 0)
      VO::init2(v, n);
    else
      VO::init3(v, n, prec);
  }
  static void num_init(E *x, int prec) {
    if (prec <= 0)
      D::init(x);
    else
      D::init_prec(x, prec);
  }

  static void init(M *m, int nrows, int ncols, int prec) {
    if (nrows < 0 || nrows > max_slots<V>()) vec_alloc_error();
    m->nrows = nrows;
    m->ncols = ncols;
    m->prec = prec;
    m->rows = (V *)vemo_alloc((uint32_t)((uint64_t)nrows * sizeof(V)), heap());
    for (int i = 0; i < nrows; i++) row_init(&m->rows[i], ncols, prec);
  }

  // The counts stay; the null row array makes a second clear harmless.
  static void clear(M *m) {
    if (!m->rows) return;
    for (int i = 0; i < m->nrows; i++) VO::clear(&m->rows[i]);
    vemo_free_sized(m->rows, (uint32_t)((uint64_t)m->nrows * sizeof(V)), heap());
    m->rows = nullptr;
  }

  // The row array first: the row records, and with them the rows' buffer
  // pointers, lie inside it and travel with it.
  static void set_root(M *m) {
    if (!m->rows) return;
    set_object(heap(), (void **)&m->rows, (uint32_t)((uint64_t)m->nrows * sizeof(V)), 0);
    for (int i = 0; i < m->nrows; i++) VO::set_root(&m->rows[i]);
  }

  static void set(M *out, const M *in) {
    if (out == in) return;
    for (int i = 0; i < out->nrows; i++) VO::set(&out->rows[i], &in->rows[i]);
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

  // out := a.v through a scratch vector, so that out may be v; each entry
  // is the scalar product of a row and v, with its products rounded at
  // MPFR's default precision.
  static void vec_mul(V *out, const M *a, const V *v) {
    vemo_heap *h = heap();
    mark_heap(h);
    V s;
    VO::init2(&s, v->dim);
    E t;
    D::init(&t);
    for (int i = 0; i < v->dim; i++) {
      if (a->rows[i].dim != v->dim) vec_dim_error();
      Ar::dot_loop(&s.data[i], &a->rows[i], v, &t);
    }
    D::clear(&t);
    VO::set(out, &s);
    VO::clear(&s);
    VO::set_root(out);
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
    D::init(&acc);
    D::init(&t);
    for (int i = 0; i < a->nrows; i++)
      for (int j = 0; j < b->ncols; j++) {
        D::zero(&acc);
        for (int k = 0; k < a->ncols; k++) {
          D::mul(&t, at(a, i, k), at(b, k, j));
          D::add(&acc, &acc, &t);
        }
        D::copy(at(&s, i, j), &acc);
      }
    D::clear(&t);
    D::clear(&acc);
    for (int i = 0; i < c->nrows && i < a->nrows; i++) VO::set(&c->rows[i], &s.rows[i]);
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

  // row j := row j + f.row k (dimensions checked as by the vector
  // operation), each product rounded in the scratch t at the entry's
  // precision.
  static void row_update(V *rj, const V *rk, const E *f, E *t) {
    Ar::prepare(rj, rj, rk);
    Ar::mul_add_loop(rj, rj, rk, f, t);
  }

  // Forward elimination of the square a with partial pivoting; the vector b
  // and the rows of bm (each may be null) follow every exchange and update.
  // mult, f and t are scratch numbers.  1 when every pivot was usable; 0
  // stops at the first unusable one.  The caller holds a heap mark: the
  // products' scratch is reclaimed by its collection.
  static int forward(M *a, V *b, M *bm, E *mult, E *f, E *t) {
    int n = a->nrows;
    for (int k = 0; k < n - 1; k++) {
      int p = pivot(a, k);
      if (p != k) {
        swap(a, k, p);
        if (b) VO::swap_els(b, k, p);
        if (bm) swap(bm, k, p);
      }
      if (D::may_be_zero(at(a, k, k))) return 0;
      D::neg_inv(mult, at(a, k, k));
      for (int j = k + 1; j < n; j++) {
        if (D::is_exact_zero(at(a, j, k))) continue;
        D::mul(f, mult, at(a, j, k));
        row_update(&a->rows[j], &a->rows[k], f, t);
        if (b) D::mul_add(&b->data[j], &b->data[j], f, &b->data[k], t);
        if (bm) row_update(&bm->rows[j], &bm->rows[k], f, t);
      }
    }
    if (n >= 1 && D::may_be_zero(at(a, n - 1, n - 1))) return 0;
    return 1;
  }

  static void not_invertible() {
    if (sarn_alg_verbose > 0) sarn_printf("matrix not invertible\n");
  }

  // The forward elimination with its three scratch numbers.
  static int forward_scratch(M *a, V *b, M *bm) {
    E mult, f, t;
    D::init(&mult);
    D::init(&f);
    D::init(&t);
    int ok = forward(a, b, bm, &mult, &f, &t);
    D::clear(&t);
    D::clear(&f);
    D::clear(&mult);
    if (!ok) not_invertible();
    return ok;
  }

  static int gred(M *a, V *b) {
    vemo_heap *h = heap();
    mark_heap(h);
    int ok = forward_scratch(a, b, nullptr);
    set_root(a);
    if (b) VO::set_root(b);
    collecte_heap(h);
    unmark_heap(h);
    return ok;
  }

  // Solves u.x = b from the last row up, multiplying by the rounded
  // reciprocal of each diagonal entry.
  static void back_subs(const M *u, const V *b, V *x) {
    vemo_heap *h = heap();
    mark_heap(h);
    E t, s;
    num_init(&t, u->prec);
    D::init(&s);
    for (int i = b->dim - 1; i >= 0; i--) {
      E *xi = &x->data[i];
      D::copy(xi, &b->data[i]);
      for (int k = i + 1; k < b->dim; k++) {
        D::neg(&t, at(u, i, k));
        D::mul_add(xi, xi, &x->data[k], &t, &s);
      }
      D::inv(&t, at(u, i, i));
      D::mul(xi, xi, &t);
    }
    D::clear(&s);
    D::clear(&t);
    VO::set_root(x);
    collecte_heap(h);
    unmark_heap(h);
  }

  // x := a^-1.bm by Gauss-Jordan: forward elimination of a with bm's rows
  // alongside, then the rows of x from the last up.  x may be bm (row i of
  // bm is read before row i of x is written, rows below are no longer read).
  static int inverse(M *a, M *bm, M *x) {
    vemo_heap *h = heap();
    mark_heap(h);
    int ok = forward_scratch(a, nullptr, bm);
    set_root(a);
    if (bm) set_root(bm);
    collecte_heap(h);
    unmark_heap(h);
    if (!ok || !bm) return ok;

    mark_heap(h);
    E t, s;
    D::init(&t);
    D::init(&s);
    for (int i = a->nrows - 1; i >= 0; i--) {
      V *xi = &x->rows[i];
      VO::set(xi, &bm->rows[i]);
      for (int k = i + 1; k < a->nrows; k++) {
        D::neg(&t, at(a, i, k));
        row_update(xi, &x->rows[k], &t, &s);
      }
      D::inv(&t, at(a, i, i));
      Ar::prepare(xi, xi, nullptr);
      Ar::mul_loop(xi, xi, &t);
    }
    D::clear(&s);
    D::clear(&t);
    set_root(a);
    set_root(bm);
    if (x != bm) set_root(x);
    collecte_heap(h);
    unmark_heap(h);
    return 1;
  }

  static void pow(M *p, const V *v, const vec_intgr *k) {
    for (int i = 0; i < v->dim; i++) Ar::pow(&p->rows[i], &v->data[i], k->data[i]);
  }

  static void pow_eval(M *p, const V *v, const SetFn *f, const int *k) {
    for (int i = 0; i < v->dim; i++) Ar::pow_eval(&p->rows[i], &v->data[i], f[i], k[i]);
  }
};

}  // namespace sarn

#endif
