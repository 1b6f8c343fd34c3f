// The bivariate polynomials as one more instance of the two templates: the
// vector template (types/vec_impl.h) and the dense polynomial template
// (poly/dup_impl.h) over the element rule of a dense polynomial, Elem<dup_D>.
// The rule is written once; the three domains differ only in the C functions
// of their dense polynomials, named in DupOps.  The C names are generated in
// bup.cpp.
#ifndef SARN_BUP_IMPL_H
#define SARN_BUP_IMPL_H

#include "poly/bup.h"
#include "poly/dup_bz.h"
#include "poly/dup_impl.h"
#include "poly/dup_zp.h"
#include "poly/dup_zp_sqf.h"

namespace sarn {

// The dense polynomial functions of one domain that the rule calls: records,
// ring operations, the full product and the division of the subresultant
// recurrence.
template <class P>
struct DupOps;

#define SARN_DUP_OPS(dom, MUL, DIV)                               \
  template <>                                                     \
  struct DupOps<dup_##dom> {                                      \
    using B = bup_##dom;                                          \
    static constexpr auto init = vec_##dom##_init;                \
    static constexpr auto clear = vec_##dom##_clear;              \
    static constexpr auto set = vec_##dom##_set;                  \
    static constexpr auto set_root = vec_##dom##_set_root;        \
    static constexpr auto unset_root = vec_##dom##_unset_root;    \
    static constexpr auto zero = vec_##dom##_zero;                \
    static constexpr auto is_zero = vec_##dom##_is_zero;          \
    static constexpr auto out = vec_##dom##_out;                  \
    static constexpr auto is_one = dup_##dom##_is_one;            \
    static constexpr auto equal = dup_##dom##_equal;              \
    static constexpr auto set_ui = dup_##dom##_set_ui;            \
    static constexpr auto set_si = dup_##dom##_set_si;            \
    static constexpr auto add = dup_##dom##_add;                  \
    static constexpr auto sub = dup_##dom##_sub;                  \
    static constexpr auto neg = dup_##dom##_neg;                  \
    static constexpr auto mul = MUL;                              \
    static constexpr auto mul_add = dup_##dom##_mul_add;          \
    static constexpr auto div = DIV;                              \
  };

SARN_DUP_OPS(zp64, dup_zp64_mul, dup_zp64_div)
SARN_DUP_OPS(zp32, dup_zp32_mul, dup_zp32_div)
SARN_DUP_OPS(bz, dup_bz_mul, dup_bz_div)

#undef SARN_DUP_OPS

template <class P>
concept DensePoly = requires { typename DupOps<P>::B; };

// The element rule of a dense polynomial in its vector (the bivariate record)
// and as the coefficient ring of the dense template.  The element operations
// tidy up after themselves (collects is false): the loops of the template
// open no heap mark for them.
template <DensePoly P>
struct Elem<P> {
  using O = DupOps<P>;
  using E = P;
  using V = typename O::B;
  static constexpr bool plain = false;
  static constexpr bool collects = false;

  static void init(E *x) { O::init(x); }
  static void init_prec(E *x, int) { O::init(x); }
  static void clear(E *x) { O::clear(x); }
  static int prec(const E *) { return 0; }
  static void copy(E *d, const E *s) { O::set(d, s); }
  static void set_root(E *x) { O::set_root(x); }
  static void unset_root(E *x) { O::unset_root(x); }
  static void zero(E *x) { O::zero(x); }
  static bool is_zero(const E *x) { return O::is_zero(x); }
  static void out(const E *x) { O::out(x); }

  static bool is_one(const E *x) { return O::is_one(x); }
  static bool equal(const E *x, const E *y) { return O::equal(x, y); }
  static void set_ui(E *x, unsigned u) { O::set_ui(x, u); }
  static void set_si(E *x, int s) { O::set_si(x, s); }
  static void add(E *r, const E *a, const E *b) { O::add(r, a, b); }
  static void sub(E *r, const E *a, const E *b) { O::sub(r, a, b); }
  static void neg(E *r, const E *a) { O::neg(r, a); }
  static void mul(E *r, const E *a, const E *b) { O::mul(r, a, b); }
  static void mul_add(E *r, const E *a, const E *b, const E *c, E *) { O::mul_add(r, a, b, c); }
  // Each y-coefficient divided by the power v: the Euclidean quotient modulo
  // p, the exact quotient over the integers.
  static void divide_by(E *x, int n, const E *v) {
    for (int i = 0; i < n; i++) O::div(&x[i], &x[i], v);
  }
};

// Coefficient access by exponents, the degree in x and the shear of the
// bivariate polynomials over the coefficients E (a residue word or a GMP
// integer), written once for the three domains.
template <class E>
struct BupTools {
  using D = Elem<E>;
  using P = typename D::V;
  using B = typename Elem<P>::V;
  using U = Dup<E>;

  // The largest x-degree of the y-coefficients (length - 1), -1 when every
  // one is empty or there is none.
  static int degx(const B *F) {
    int d = -1;
    for (int j = 0; j < F->dim; j++)
      if (F->data[j].dim - 1 > d) d = F->data[j].dim - 1;
    return d;
  }

  // The coefficient of x^i y^j where it is stored, null beyond the lengths.
  static const E *coeff_xy(const B *F, int i, int j) {
    if (j >= F->dim || i >= F->data[j].dim) return nullptr;
    return &F->data[j].data[i];
  }

  // The coefficient of x^i y^j set to c; F grows to j + 1 y-coefficients (new
  // ones empty) and F_j to i + 1 coefficients; nothing is normalised.
  static void set_coeff_xy(B *F, int i, int j, const E *c) {
    if (j >= F->dim) Vec<P>::resize(F, j + 1, 0);
    U::set_coeff(&F->data[j], i, c);
  }

  // G := F(x + c y, y) by Horner's rule in x: S := S (x + c y) + F_i(y) for
  // i from the x-degree of F down to 0, each y-coefficient of S multiplied
  // by x in place from the top down, plus c times the one below it.  G may
  // be F: the result is built apart and swapped in.
  static void shear(B *G, const B *F, const E *c) {
    B S;
    Vec<P>::init(&S);
    for (int i = degx(F); i >= 0; i--) {
      int s = S.dim;
      if (s > 0) {
        Vec<P>::resize(&S, s + 1, 0);
        U::scalar_mul(&S.data[s], &S.data[s - 1], c);
        for (int j = s - 1; j >= 1; j--) {
          U::shift_left(&S.data[j], &S.data[j], 1);
          U::scalar_mul_add(&S.data[j], &S.data[j], &S.data[j - 1], c);
        }
        U::shift_left(&S.data[0], &S.data[0], 1);
      }
      for (int j = 0; j < F->dim; j++) {
        const P *fj = &F->data[j];
        if (fj->dim <= i || D::is_zero(&fj->data[i])) continue;
        if (j >= S.dim) Vec<P>::resize(&S, j + 1, 0);
        P *sj = &S.data[j];
        if (sj->dim == 0) Vec<E>::resize(sj, 1, 0);
        D::add(&sj->data[0], &sj->data[0], &fj->data[i]);
      }
    }
    Dup<P>::normalize(&S);
    for (int j = 0; j < S.dim; j++) U::normalize(&S.data[j]);
    Vec<P>::swap(G, &S);
    Vec<P>::clear(&S);
  }
};

}  // namespace sarn

#endif
