// The dense univariate polynomial template, written once over an element
// rule.  A polynomial is the vector record of its domain read as
// coefficients, constant term first; every operation that builds one leaves
// it normalised (top coefficient non-zero, the zero polynomial of length 0),
// except set_coeff and set_coeff_si, which only store.
//
// Dup<E, D> is the template over the element type E and its rule D, by
// default the container rule Elem<E> of types/elem_impl.h.  Besides the
// storage members every container uses, the template needs of D:
//   is_zero, is_one, equal, zero, set_ui, set_si, copy, add, sub, neg, mul,
//   mul_add(r, a, b, c, t) (r := a + b*c, t a scratch element), divide_by
//   (the division of the subresultant recurrence), prec, plain, collects;
//   optionally one(x), the domain's one where it is not set_ui(x, 1) to the
//   bit.
// A domain is added by giving its rule these members and instantiating the
// C names with SARN_DUP_DEFINE, SARN_DUP_DEFINE_MUL_ADD and a get_coeff macro
// (below); a rule may derive from the storage rule Elem<E> and add only the
// arithmetic.
//
// Aliasing: an output may be any input, and a scalar may lie anywhere, the
// output included: a scalar (or evaluation point) that lies among the
// output's coefficients is copied first, and an evaluation whose output is a
// coefficient of the polynomial runs in a temporary.  Only subresultants
// initialises its outputs, after it has copied its inputs.
//
// Heap: the numbers of bz and bfi live on the calling thread's heap.  The
// products, evaluations, pseudo-divisions and subresultant sequences over
// them run under a heap mark of their own and keep, by a collection, only
// their results; the loops of fused bfi operations do the same, since MPFI
// leaves temporaries behind.  No frame holds anything with a destructor: the
// pseudo-division and the subresultants raise.
#ifndef SARN_DUP_IMPL_H
#define SARN_DUP_IMPL_H

#include <limits.h>
#include <stdint.h>

#include "poly/dup.h"
#include "runtime/sarn_error.h"
#include "types/vec_impl.h"

namespace sarn {

template <class E, class D = Elem<E>>
struct Dup {
  using V = typename D::V;
  using Store = Vec<E>;

  // ---- Helpers ------------------------------------------------------------

  // Highest index of a coefficient that fails the zero test, -1 for none.
  static int degree(const V *a) {
    int i = a->dim - 1;
    while (i >= 0 && D::is_zero(&a->data[i])) i--;
    return i;
  }

  // Precision of the coefficients an operation creates: that of the constant
  // coefficient of its first polynomial argument (0, MPFR's default, for the
  // zero polynomial and for the domains without precision).
  static int prec_of(const V *a) { return Store::first_prec(a); }

  // r resized to n; the coefficients it creates are zero, at precision prec.
  static void fit(V *r, int n, int prec) {
    int old = r->dim;
    Store::resize(r, n, prec);
    if constexpr (!D::plain)
      for (int i = old; i < n; i++) D::zero(&r->data[i]);
  }

  static void make_zero(V *r) { Store::resize(r, 0, 0); }

  // Whether x is one of a's coefficients.
  static bool inside(const E *x, const V *a) {
    uintptr_t p = (uintptr_t)x, lo = (uintptr_t)a->data;
    return a->dim > 0 && p >= lo && p < lo + (uintptr_t)a->dim * sizeof(E);
  }

  // A scalar read where it lies unless it lies among the coefficients of r,
  // which the operation writes and may move: then from an exact copy.
  struct Scalar {
    E copy;
    const E *p;
    bool own;
    void take(const E *c, const V *r) {
      own = D::plain || inside(c, r);
      p = c;
      if (!own) return;
      D::init_prec(&copy, D::prec(c));
      D::copy(&copy, c);
      p = &copy;
    }
    void release() {
      if (own) D::clear(&copy);
    }
  };

  // The coefficients' limbs made since a mark, for the collection that ends it.
  static void keep_coeffs(V *v) {
    if constexpr (!D::plain)
      for (int i = 0; i < v->dim; i++) D::set_root(&v->data[i]);
  }

  // A loop of element operations with one scratch element.  With Heap set the
  // loop runs under a heap mark for every domain whose numbers live on the
  // heap, otherwise only for those whose element operations leave blocks
  // behind (bfi); close registers what keep names and drops the rest.
  template <bool Heap>
  struct Loop {
    E t;
    static constexpr bool marks = Heap ? !D::plain : D::collects;
    void open() {
      if constexpr (marks) mark_heap(heap());
      D::init(&t);
    }
    template <class Keep>
    void close(Keep keep) {
      D::clear(&t);
      if constexpr (marks) {
        vemo_heap *h = heap();
        keep();
        collecte_heap(h);
        unmark_heap(h);
      }
    }
  };
  using Fused = Loop<false>;
  using Marked = Loop<true>;

  // r := the n lowest coefficients of a, n <= length(a) (r may be a).
  static void copy_low(V *r, const V *a, int n) {
    if (r == a) {
      Store::resize(r, n, 0);
      return;
    }
    fit(r, n, prec_of(a));
    for (int i = 0; i < n; i++) D::copy(&r->data[i], &a->data[i]);
  }

  // x := one: the rule's own element where it has one, else the integer 1.
  static void set_one(E *x) {
    if constexpr (requires { D::one(x); })
      D::one(x);
    else
      D::set_ui(x, 1);
  }

  // u := base^d by d successive products from one (u at its own precision).
  static void power(E *u, const E *base, int d) {
    set_one(u);
    for (int j = 0; j < d; j++) D::mul(u, u, base);
  }

  // ---- Operations 1 to 10: records, coefficients, tests --------------------

  static int normalize(V *a) {
    int d = degree(a);
    if (d + 1 < a->dim) Store::resize(a, d + 1, 0);
    return d;
  }

  static void one(V *r) {
    fit(r, 1, 0);
    set_one(&r->data[0]);
  }

  static void set_ui(V *r, unsigned u) {
    fit(r, 1, 0);
    D::set_ui(&r->data[0], u);
    normalize(r);
  }

  static void set_si(V *r, int s) {
    fit(r, 1, 0);
    D::set_si(&r->data[0], s);
    normalize(r);
  }

  static void set_si_array(V *r, const int *v, int n) {
    fit(r, n, 0);
    for (int i = 0; i < n; i++) D::set_si(&r->data[i], v[i]);
    normalize(r);
  }

  static void get_coeff(E *out, const V *a, int i) {
    if (i < a->dim)
      D::copy(out, &a->data[i]);
    else
      D::zero(out);
  }

  static void set_coeff(V *r, int i, const E *c) {
    Scalar s;
    s.take(c, r);
    if (i >= r->dim) fit(r, i + 1, 0);
    D::copy(&r->data[i], s.p);
    s.release();
  }

  static int set_coeff_si(V *r, int i, int v) {
    if (i >= r->dim) fit(r, i + 1, 0);
    D::set_si(&r->data[i], v);
    return i;
  }

  // A NaN in bfi: MPFR compares a NaN endpoint as equal to 1, so a constant
  // polynomial with a NaN endpoint counts as one.
  static int is_one(const V *a) {
    if (a->dim < 1 || !D::is_one(&a->data[0])) return 0;
    for (int i = 1; i < a->dim; i++)
      if (!D::is_zero(&a->data[i])) return 0;
    return 1;
  }

  static int equal(const V *a, const V *b) {
    const V *lo = a->dim <= b->dim ? a : b, *hi = a->dim <= b->dim ? b : a;
    for (int i = 0; i < lo->dim; i++)
      if (!D::equal(&a->data[i], &b->data[i])) return 0;
    for (int i = lo->dim; i < hi->dim; i++)
      if (!D::is_zero(&hi->data[i])) return 0;
    return 1;
  }

  // ---- Operations 11 to 20: linear operations ------------------------------

  // r := both(a[i], b[i]) below the shorter length, then the surplus of the
  // longer operand through from_a or from_b.  Lengths and a's precision are
  // read before r is resized, the data pointers after it.
  template <class L, class Both, class FromA, class FromB>
  static void combine(V *r, const V *a, const V *b, Both both, FromA from_a, FromB from_b) {
    int la = a->dim, lb = b->dim;
    int m = la > lb ? la : lb, s = la < lb ? la : lb;
    fit(r, m, prec_of(a));
    const E *ad = a->data, *bd = b->data;
    E *rd = r->data;
    L f;
    f.open();
    for (int i = 0; i < s; i++) both(&rd[i], &ad[i], &bd[i], &f.t);
    if (la > lb)
      for (int i = s; i < m; i++) from_a(&rd[i], &ad[i]);
    else
      for (int i = s; i < m; i++) from_b(&rd[i], &bd[i]);
    f.close([&] { keep_coeffs(r); });
    normalize(r);
  }

  static void copy_el(E *r, const E *x) {
    if (r != x) D::copy(r, x);
  }

  static void add(V *r, const V *a, const V *b) {
    combine<Fused>(
        r, a, b, [](E *x, const E *y, const E *z, E *) { D::add(x, y, z); }, copy_el, copy_el);
  }

  static void sub(V *r, const V *a, const V *b) {
    combine<Fused>(
        r, a, b, [](E *x, const E *y, const E *z, E *) { D::sub(x, y, z); }, copy_el,
        [](E *x, const E *z) { D::neg(x, z); });
  }

  static void scalar_mul_add(V *r, const V *a, const V *b, const E *c) {
    Scalar s;
    s.take(c, r);
    const E *k = s.p;
    combine<Fused>(
        r, a, b, [k](E *x, const E *y, const E *z, E *t) { D::mul_add(x, y, z, k, t); }, copy_el,
        [k](E *x, const E *z) { D::mul(x, z, k); });
    s.release();
  }

  static void neg(V *r, const V *a) {
    fit(r, a->dim, prec_of(a));
    for (int i = 0; i < a->dim; i++) D::neg(&r->data[i], &a->data[i]);
    normalize(r);
  }

  static void scalar_mul(V *r, const V *a, const E *c) {
    Scalar s;
    s.take(c, r);
    fit(r, a->dim, prec_of(a));
    Fused f;
    f.open();
    for (int i = 0; i < a->dim; i++) D::mul(&r->data[i], &a->data[i], s.p);
    f.close([&] { keep_coeffs(r); });
    s.release();
    normalize(r);
  }

  static void shift_left(V *r, const V *a, int n) {
    int la = a->dim;
    if (la == 0) return make_zero(r);
    fit(r, la + n, prec_of(a));
    for (int i = la - 1; i >= 0; i--) D::copy(&r->data[i + n], &a->data[i]);
    for (int i = 0; i < n; i++) D::zero(&r->data[i]);
    normalize(r);
  }

  static void shift_right(V *r, const V *a, int n) {
    int d = a->dim - n;
    if (d <= 0) return make_zero(r);
    if (r != a) fit(r, d, prec_of(a));
    for (int i = 0; i < d; i++) D::copy(&r->data[i], &a->data[i + n]);
    if (r == a) Store::resize(r, d, 0);
    normalize(r);
  }

  static void truncate(V *r, const V *a, int n) {
    int m = n < a->dim ? n : a->dim;
    copy_low(r, a, m < 0 ? 0 : m);
    normalize(r);
  }

  static void reverse(V *r, const V *a, int n) {
    if (n < 0) return make_zero(r);
    int la = a->dim;
    fit(r, n + 1, prec_of(a));
    if (r == a) {
      for (int j = 0; j < n - j; j++) Store::swap_els(r, j, n - j);
    } else {
      for (int j = 0; j <= n; j++) {
        if (n - j < la)
          D::copy(&r->data[j], &a->data[n - j]);
        else
          D::zero(&r->data[j]);
      }
    }
    normalize(r);
  }

  // r[i - 1] := a[i] times i as an element (at MPFR's default precision in
  // bfi), upward, so that r may be a.
  static void derivative(V *r, const V *a) {
    int la = a->dim;
    if (la < 2) return make_zero(r);
    if (r != a) fit(r, la - 1, prec_of(a));
    Fused f;
    f.open();
    for (int i = 1; i < la; i++) {
      D::set_ui(&f.t, (unsigned)i);
      D::mul(&r->data[i - 1], &a->data[i], &f.t);
    }
    f.close([&] { keep_coeffs(r); });
    if (r == a) Store::resize(r, la - 1, 0);
    normalize(r);
  }

  // ---- Operations 21 to 23 and 27: evaluation and products ----------------

  // Horner's rule with the fused operation, out := a[i] + out*x, at out's
  // precision.  A point that is out is read from a copy; an out that is a
  // coefficient of a receives the value at the end.
  static void eval(E *out, const V *a, const E *x) {
    int la = a->dim;
    if (la == 0) return D::zero(out);
    if constexpr (D::plain) {
      E xv = *x, acc = a->data[la - 1], t;
      for (int i = la - 2; i >= 0; i--) D::mul_add(&acc, &a->data[i], &acc, &xv, &t);
      *out = acc;
    } else {
      bool own_x = x == out, own_out = inside(out, a);
      E xc, oc;
      if (own_x) {
        D::init_prec(&xc, D::prec(x));
        D::copy(&xc, x);
        x = &xc;
      }
      E *acc = out;
      if (own_out) {
        D::init_prec(&oc, D::prec(out));
        acc = &oc;
      }
      Marked f;
      f.open();
      D::copy(acc, &a->data[la - 1]);
      for (int i = la - 2; i >= 0; i--) D::mul_add(acc, &a->data[i], acc, x, &f.t);
      f.close([&] { D::set_root(acc); });
      if (own_out) {
        D::copy(out, acc);
        D::clear(&oc);
      }
      if (own_x) D::clear(&xc);
    }
  }

  // t := a*b mod x^n in a temporary exchanged into r at the end.
  static void mul_trunc_school(V *r, const V *a, const V *b, int n) {
    int la = a->dim, lb = b->dim;
    if (la == 0 || lb == 0 || n <= 0) return make_zero(r);
    int64_t full = (int64_t)la + lb - 1;
    int m = full < n ? (int)full : n;
    V t, old;
    Store::init(&t);
    old = *r;
    Marked f;
    f.open();
    fit(&t, m, prec_of(a));
    int top = la < m ? la : m;
    for (int i = 0; i < top; i++) {
      const E *ai = &a->data[i];
      E *ti = &t.data[i];
      int jn = m - i < lb ? m - i : lb;
      for (int j = 0; j < jn; j++) D::mul_add(&ti[j], &ti[j], ai, &b->data[j], &f.t);
    }
    normalize(&t);
    *r = t;
    f.close([&] { Store::set_root(r); });
    Store::clear(&old);
  }

  static void mul_school(V *r, const V *a, const V *b) {
    int64_t n = (int64_t)a->dim + b->dim - 1;
    mul_trunc_school(r, a, b, n > INT_MAX ? INT_MAX : (int)n);
  }

  // r := a + b*c with the product formed by Mul (b first) in a temporary:
  // the schoolbook product unless a domain has a faster one.
  template <void (*Mul)(V *, const V *, const V *) = mul_school>
  static void mul_add(V *r, const V *a, const V *b, const V *c) {
    Marked f;
    f.open();
    V t;
    Store::init(&t);
    Mul(&t, b, c);
    add(r, a, &t);
    Store::clear(&t);
    f.close([&] { Store::set_root(r); });
  }

  // ---- Operations 24 to 26: pseudo-division and subresultants ------------

  // Pseudo-division of a by b (degree db >= 0) into the empty records R and,
  // unless null, Q.  No heap mark of its own.
  static void prem_into(V *Q, V *R, const V *a, const V *b, int db) {
    int da = degree(a);
    copy_low(R, a, da + 1);
    if (da < db) return;
    int nq = da - db + 1;
    if (Q) fit(Q, nq, prec_of(a));
    const E *c = &b->data[db];
    E *rd = R->data, *qd = Q ? Q->data : nullptr;
    E g;
    D::init(&g);
    Fused f;
    f.open();
    for (int t = da - db; t >= 0; t--) {
      int n = t + db;
      for (int i = 0; i < n; i++) D::mul(&rd[i], &rd[i], c);
      if (Q) {
        for (int i = t + 1; i < nq; i++) D::mul(&qd[i], &qd[i], c);
        D::copy(&qd[t], &rd[n]);
        D::neg(&g, &qd[t]);
      } else {
        D::neg(&g, &rd[n]);
      }
      for (int l = 0; l < db; l++) D::mul_add(&rd[t + l], &rd[t + l], &b->data[l], &g, &f.t);
      D::zero(&rd[n]);
    }
    f.close([&] {
      keep_coeffs(R);
      if (Q) keep_coeffs(Q);
    });
    D::clear(&g);
    Store::resize(R, db, 0);
    normalize(R);
    if (Q) normalize(Q);
  }

  [[noreturn]] static void zero_divisor() { sarn_raise(SARN_EINPUT, "pseudo-division by the zero polynomial"); }

  static void pseudo_divrem(V *q, V *r, const V *a, const V *b) {
    int db = degree(b);
    if (db < 0) zero_divisor();
    int da = degree(a);
    if (da < db) {
      if (r) truncate(r, a, da + 1);
      if (q) make_zero(q);
      return;
    }
    V Q, R;
    Store::init(&Q);
    Store::init(&R);
    Marked f;
    f.open();
    prem_into(q ? &Q : nullptr, &R, a, b, db);
    // The results go in, the outputs' old contents out (released after the
    // mark, below which they lie).
    if (r) Store::swap(r, &R);
    if (q) Store::swap(q, &Q);
    if (!r) Store::clear(&R);
    f.close([&] {
      if (r) Store::set_root(r);
      if (q) Store::set_root(q);
    });
    Store::clear(&R);
    Store::clear(&Q);
  }

  static void pseudo_rem(V *r, const V *a, const V *b) { pseudo_divrem(nullptr, r, a, b); }

  // The subresultant sequence by the recurrence of pseudo-remainders divided
  // by powers of the previous leading coefficient o.  Degrees ignore zero top
  // coefficients; a coefficient read beyond a shortened intermediate (intgr
  // products that wrap to zero) is zero, and a remainder that a division
  // leaves zero ends the sequence like a zero remainder.
  static void subresultants(V *S, int k, const V *a, const V *b) {
    int p = degree(a), q = degree(b);
    if (!(p > q && q >= 0)) sarn_raise(SARN_EINPUT, "subresultants need deg x > deg y >= 0, got %d and %d", p, q);
    if (k >= p) k = p - 1;
    Marked f;
    f.open();
    V P, Q, C, R;
    Store::init(&P);
    Store::init(&Q);
    Store::init(&C);
    Store::init(&R);
    // The inputs are copied before S is initialised: S may hold them.
    copy_low(&P, a, p + 1);
    copy_low(&Q, b, q + 1);
    for (int j = 0; j <= k; j++) Store::init(&S[j]);
    E o, u;
    D::init(&o);
    D::init(&u);
    set_one(&o);
    int h = p - 1;
    if (k >= h) Store::set(&S[h], &Q);
    for (;;) {
      int e = Q.dim - 1;
      if (e < 0) break;
      int d = h - e;
      // C and R are made afresh, so that their bfi coefficients take the
      // precision of the constant coefficient they come from.
      Store::resize(&C, 0, 0);
      if (e < h) {
        power(&u, &Q.data[e], d);
        scalar_mul(&C, &Q, &u);
        power(&u, &o, d);
        D::divide_by(C.data, C.dim, &u);
        normalize(&C);
        if (k >= e) Store::set(&S[e], &C);
      } else {
        Store::set(&C, &Q);
      }
      if (e == 0) break;
      Store::resize(&R, 0, 0);
      prem_into(nullptr, &R, &P, &Q, e);
      if (R.dim == 0) break;
      power(&u, &o, d + 2);
      D::divide_by(R.data, R.dim, &u);
      normalize(&R);
      if (d & 1) neg(&R, &R);
      h = e - 1;
      if (k >= h) Store::set(&S[h], &R);
      if (e < C.dim)
        D::copy(&o, &C.data[e]);
      else
        D::zero(&o);
      Store::swap(&P, &C);
      Store::swap(&Q, &R);
    }
    D::clear(&u);
    D::clear(&o);
    Store::clear(&R);
    Store::clear(&C);
    Store::clear(&Q);
    Store::clear(&P);
    f.close([&] {
      for (int j = 0; j <= k; j++) Store::set_root(&S[j]);
    });
  }
};

}  // namespace sarn

// The C names of one domain: T is the template's instance (a single name,
// so that a rule with a comma goes through a type alias first).  get_coeff
// and mul_add are defined apart: get_coeff by value or by address, mul_add
// with the domain's full product.
#define SARN_POLY_DEFINE(P, S, T)                                                                                     \
  int P##_normalize(P *a) { return T::normalize(a); }                                                                 \
  void P##_one(P *r) { T::one(r); }                                                                                   \
  void P##_set_ui(P *r, unsigned u) { T::set_ui(r, u); }                                                              \
  void P##_set_si(P *r, int s) { T::set_si(r, s); }                                                                   \
  void P##_set_si_array(P *r, const int *v, int n) { T::set_si_array(r, v, n); }                                      \
  void P##_set_coeff(P *r, int i, const S *c) { T::set_coeff(r, i, c); }                                              \
  int P##_set_coeff_si(P *r, int i, int s) { return T::set_coeff_si(r, i, s); }                                       \
  int P##_is_one(const P *a) { return T::is_one(a); }                                                                 \
  int P##_equal(const P *a, const P *b) { return T::equal(a, b); }                                                    \
  void P##_add(P *r, const P *a, const P *b) { T::add(r, a, b); }                                                     \
  void P##_sub(P *r, const P *a, const P *b) { T::sub(r, a, b); }                                                     \
  void P##_neg(P *r, const P *a) { T::neg(r, a); }                                                                    \
  void P##_scalar_mul(P *r, const P *a, const S *c) { T::scalar_mul(r, a, c); }                                       \
  void P##_scalar_mul_add(P *r, const P *a, const P *b, const S *c) {                                                 \
    T::scalar_mul_add(r, a, b, c);                                                                                    \
  }                                                                                                                   \
  void P##_shift_left(P *r, const P *a, int n) { T::shift_left(r, a, n); }                                            \
  void P##_shift_right(P *r, const P *a, int n) { T::shift_right(r, a, n); }                                          \
  void P##_truncate(P *r, const P *a, int n) { T::truncate(r, a, n); }                                                \
  void P##_reverse(P *r, const P *a, int n) { T::reverse(r, a, n); }                                                  \
  void P##_derivative(P *r, const P *a) { T::derivative(r, a); }                                                      \
  void P##_eval(S *out, const P *a, const S *x) { T::eval(out, a, x); }                                               \
  void P##_mul_trunc_school(P *r, const P *a, const P *b, int n) {                                                    \
    T::mul_trunc_school(r, a, b, n);                                                                                  \
  }                                                                                                                   \
  void P##_mul_school(P *r, const P *a, const P *b) { T::mul_school(r, a, b); }                                       \
  void P##_pseudo_divrem(P *q, P *r, const P *a, const P *b) {                                                        \
    T::pseudo_divrem(q, r, a, b);                                                                                     \
  }                                                                                                                   \
  void P##_pseudo_rem(P *r, const P *a, const P *b) { T::pseudo_rem(r, a, b); }                                       \
  void P##_subresultants(P *seq, int k, const P *a, const P *b) {                                                       \
    T::subresultants(seq, k, a, b);                                                                                     \
  }

// mul_add of one domain with the full product MUL (a C function of the
// domain's product signature, or T::mul_school).
#define SARN_POLY_DEFINE_MUL_ADD(P, T, MUL)                                                                           \
  void P##_mul_add(P *r, const P *a, const P *b, const P *c) {                                                        \
    T::template mul_add<MUL>(r, a, b, c);                                                                             \
  }

// get_coeff of the word domains: written to out and returned.
#define SARN_POLY_DEFINE_GET_VALUE(P, S, T)                                                                           \
  S P##_get_coeff(S *out, const P *a, int i) {                                                                        \
    T::get_coeff(out, a, i);                                                                                          \
    return *out;                                                                                                      \
  }

// get_coeff of the domains whose numbers own storage: written to out.
#define SARN_POLY_DEFINE_GET_ADDR(P, S, T)                                                                            \
  void P##_get_coeff(S *out, const P *a, int i) { T::get_coeff(out, a, i); }

#define SARN_DUP_DEFINE(dom, T) SARN_POLY_DEFINE(dup_##dom, dom, T)
#define SARN_DUP_DEFINE_MUL_ADD(dom, T, MUL) SARN_POLY_DEFINE_MUL_ADD(dup_##dom, T, MUL)
#define SARN_DUP_DEFINE_GET_VALUE(dom, T) SARN_POLY_DEFINE_GET_VALUE(dup_##dom, dom, T)
#define SARN_DUP_DEFINE_GET_ADDR(dom, T) SARN_POLY_DEFINE_GET_ADDR(dup_##dom, dom, T)

#endif
