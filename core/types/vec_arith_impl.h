// The vector arithmetic template, written once over the element rules of
// elem_impl.h; the C names (vec_<dom>_<op>, <dom>_pow, <dom>_pow_eval) are
// generated in vec_arith.cpp for bfr, bfi, dbl, intgr and bz.  The matrices
// and sparse polynomials call its loops directly.
#ifndef SARN_VEC_ARITH_IMPL_H
#define SARN_VEC_ARITH_IMPL_H

#include "types/vec_arith.h"
#include "types/vec_impl.h"

namespace sarn {

// Ends the process: vectors of different dimensions.
[[noreturn]] void vec_dim_error();

template <class E>
struct Arith {
  using D = Elem<E>;
  using V = typename D::V;
  using SetFn = int (*)(E *, const E *);

  static void check(const V *dst, const V *x, const V *y) {
    if (dst->dim != x->dim || (y && x->dim != y->dim)) vec_dim_error();
  }
  // An empty destination is made with x's dimension (its old buffer
  // abandoned); then the dimensions must agree.
  static void prepare(V *dst, const V *x, const V *y) {
    if (dst->dim == 0) Vec<E>::init2(dst, x->dim);
    check(dst, x, y);
  }

  // The element loops.  Each runs over increasing indices, so dst may be x
  // or y; t is the scratch element of the fused operations.
  static void add_loop(V *dst, const V *x, const V *y) {
    for (int i = 0; i < dst->dim; i++) D::add(&dst->data[i], &x->data[i], &y->data[i]);
  }
  static void mul_loop(V *dst, const V *x, const E *c) {
    for (int i = 0; i < dst->dim; i++) D::mul(&dst->data[i], &x->data[i], c);
  }
  static void mul_add_loop(V *dst, const V *x, const V *y, const E *c, E *t) {
    for (int i = 0; i < dst->dim; i++) D::mul_add(&dst->data[i], &x->data[i], &y->data[i], c, t);
  }
  // r := sum of x[i]*y[i] in index order, each product rounded in t.
  static void dot_loop(E *r, const V *x, const V *y, E *t) {
    D::zero(r);
    for (int i = 0; i < x->dim; i++) {
      D::mul(t, &x->data[i], &y->data[i]);
      D::add(r, r, t);
    }
  }

  // dst's element limbs, kept by the collection that closes a fused loop.
  static void keep_elements(V *v) {
    if constexpr (!D::plain)
      for (int i = 0; i < v->dim; i++) D::set_root(&v->data[i]);
  }

  static void add(V *dst, const V *x, const V *y) {
    prepare(dst, x, y);
    add_loop(dst, x, y);
  }
  static void scalar_mul(V *dst, const V *x, const E *c) {
    prepare(dst, x, nullptr);
    mul_loop(dst, x, c);
  }
  static void scalar_mul_d(V *dst, const V *x, double d) {
    prepare(dst, x, nullptr);
    for (int i = 0; i < dst->dim; i++) D::mul_d(&dst->data[i], &x->data[i], d);
  }
  // Under a mark of its own, with one temporary at MPFR's default
  // precision; only r survives the collection.
  static void scalar_prod(E *r, const V *x, const V *y) {
    if (y->dim != x->dim) vec_dim_error();
    vemo_heap *h = heap();
    mark_heap(h);
    E t;
    D::init(&t);
    dot_loop(r, x, y, &t);
    D::clear(&t);
    D::set_root(r);
    collecte_heap(h);
    unmark_heap(h);
  }
  // One scratch element, and for the collecting domains one heap mark, for
  // the whole loop.
  static void scalar_mul_add(V *dst, const V *x, const V *y, const E *c) {
    prepare(dst, x, y);
    FusedLoop<E> f;
    f.open();
    mul_add_loop(dst, x, y, c, &f.t);
    f.close([&] { keep_elements(dst); });
  }
  static void scalar_mul_add_d(V *dst, const V *x, const V *y, double d) {
    prepare(dst, x, y);
    FusedLoop<E> f;
    f.open();
    for (int i = 0; i < dst->dim; i++) D::mul_add_d(&dst->data[i], &x->data[i], &y->data[i], d, &f.t);
    f.close([&] { keep_elements(dst); });
  }
  static void sub_at(V *dst, const V *x, const E *c, int i) { D::sub(&dst->data[i], &x->data[i], c); }
  // From an int through a double (exact: every int is a double).
  static void set_intgr(V *v, const int *a) {
    for (int i = 0; i < v->dim; i++) D::set_d(&v->data[i], (double)a[i]);
  }
  static void set_d(V *v, const double *a) {
    for (int i = 0; i < v->dim; i++) D::set_d(&v->data[i], a[i]);
  }
  static void set_str(V *v, const char *const *s) {
    for (int i = 0; i < v->dim; i++) D::set_str(&v->data[i], s[i]);
  }
  static void set_el(V *v, double d, int i) {
    if (i < 0 || i >= v->dim) vec_index_error();
    D::set_d(&v->data[i], d);
  }
  static void get_all_max(V *dst, const V *x, const V *y) {
    for (int i = 0; i < x->dim; i++) {
      const E *m = D::below(&x->data[i], &y->data[i]) ? &y->data[i] : &x->data[i];
      if (m != &dst->data[i]) D::copy(&dst->data[i], m);
    }
  }
  // The last of equal maxima: x[j] replaces r unless it lies below r.
  static void get_max_el(E *r, const V *x) {
    D::copy(r, &x->data[0]);
    for (int j = 1; j < x->dim; j++)
      if (!D::below(&x->data[j], r)) D::copy(r, &x->data[j]);
  }
  static int equal(const V *x, const V *y) {
    for (int i = 0; i < x->dim; i++)
      if (!D::equal(&x->data[i], &y->data[i])) return 0;
    return 1;
  }
  static void powers(V *v, int k) {
    for (int j = 1; j < k; j++) D::mul(&v->data[j], &v->data[j - 1], &v->data[0]);
  }
  static void pow_eval(V *v, const E *arg, SetFn set, int k) {
    set(&v->data[0], arg);
    powers(v, k);
  }
  static void pow(V *v, const E *c, int k) {
    if (c != &v->data[0]) D::copy(&v->data[0], c);
    powers(v, k);
  }
};

}  // namespace sarn

#endif
