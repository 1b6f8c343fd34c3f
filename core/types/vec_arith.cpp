// Vector arithmetic, written once over the element rules of the five
// numeric domains.
#include "types/vec_arith.h"

#include <errno.h>
#include <limits.h>
#include <math.h>

#include "types/vec_impl.h"

namespace sarn {
namespace {

[[noreturn]] void dim_error() {
  printf("Error. Vector dimension mismatch. \n");
  exit(1);
}

inline mpfr_rnd_t rnd() { return mpfr_get_default_rounding_mode(); }

struct ArBfr : DomBfr {
  struct Temp {
    bfr t;
    Temp() { mpfr_init(&t); }  // MPFR's default precision
    void clear() { mpfr_clear(&t); }
  };
  static void add(E *d, const E *x, const E *y) { mpfr_add(d, x, y, rnd()); }
  static void mul(E *d, const E *x, const E *c) { mpfr_mul(d, x, c, rnd()); }
  static void mul_d(E *d, const E *x, double c) { mpfr_mul_d(d, x, c, rnd()); }
  static void mul_add(E *d, const E *x, const E *y, const E *c) { bfr_mul_add(d, x, y, c); }
  static void mul_add_d(E *d, const E *x, const E *y, double c) { bfr_mul_add_d(d, x, y, c); }
  static void sub(E *d, const E *x, const E *c) { mpfr_sub(d, x, c, rnd()); }
  static void set_zero(E *r) { mpfr_set_zero(r, 1); }
  static void prod_acc(E *r, Temp &t, const E *x, const E *y) {
    mpfr_mul(&t.t, x, y, rnd());
    mpfr_add(r, r, &t.t, rnd());
  }
  static void set_int(E *d, int a) { mpfr_set_d(d, (double)a, rnd()); }
  static void set_d(E *d, double a) { mpfr_set_d(d, a, rnd()); }
  static void set_str(E *d, const char *s) { mpfr_set_str(d, s, 10, rnd()); }
  static bool below(const E *x, const E *y) { return mpfr_cmp(x, y) < 0; }
  static bool at_least(const E *x, const E *r) { return mpfr_cmp(x, r) >= 0; }
  static bool equal(const E *x, const E *y) { return mpfr_cmp(x, y) == 0; }
  static void root(E *r) { bfr_set_root(r); }
};

struct ArBfi : DomBfi {
  struct Temp {
    bfi t;
    Temp() { mpfi_init(&t); }
    void clear() { mpfi_clear(&t); }
  };
  static void add(E *d, const E *x, const E *y) { mpfi_add(d, x, y); }
  static void mul(E *d, const E *x, const E *c) { mpfi_mul(d, x, c); }
  static void mul_d(E *d, const E *x, double c) { mpfi_mul_d(d, x, c); }
  static void mul_add(E *d, const E *x, const E *y, const E *c) { bfi_mul_add(d, x, y, c); }
  static void mul_add_d(E *d, const E *x, const E *y, double c) { bfi_mul_add_d(d, x, y, c); }
  static void sub(E *d, const E *x, const E *c) { mpfi_sub(d, x, c); }
  static void set_zero(E *r) { mpfi_set_ui(r, 0); }
  static void prod_acc(E *r, Temp &t, const E *x, const E *y) {
    mpfi_mul(&t.t, x, y);
    mpfi_add(r, r, &t.t);
  }
  static void set_int(E *d, int a) { mpfi_set_d(d, (double)a); }
  static void set_d(E *d, double a) { mpfi_set_d(d, a); }
  static void set_str(E *d, const char *s) { mpfi_set_str(d, s, 10); }
  static bool below(const E *x, const E *y) { return mpfi_cmp(x, y) < 0; }
  static bool at_least(const E *x, const E *r) { return mpfi_cmp(x, r) >= 0; }
  static bool equal(const E *x, const E *y) { return mpfi_cmp(x, y) == 0; }
  static void root(E *r) { bfi_set_root(r); }
};

struct ArBz : DomBz {
  struct Temp {
    bz t;
    Temp() { mpz_init(&t); }
    void clear() { mpz_clear(&t); }
  };
  static void add(E *d, const E *x, const E *y) { mpz_add(d, x, y); }
  static void mul(E *d, const E *x, const E *c) { mpz_mul(d, x, c); }
  // The double is truncated toward zero to an integer first.
  static void mul_d(E *d, const E *x, double c) {
    mpz_t k;
    mpz_init_set_d(k, isfinite(c) ? c : 0.0);
    mpz_mul(d, x, k);
    mpz_clear(k);
  }
  static void mul_add(E *d, const E *x, const E *y, const E *c) { bz_mul_add(d, x, y, c); }
  static void mul_add_d(E *d, const E *x, const E *y, double c) {
    mpz_t k;
    mpz_init_set_d(k, isfinite(c) ? c : 0.0);
    bz_mul_add(d, x, y, k);
    mpz_clear(k);
  }
  static void sub(E *d, const E *x, const E *c) { mpz_sub(d, x, c); }
  static void set_zero(E *r) { mpz_set_ui(r, 0); }
  static void prod_acc(E *r, Temp &t, const E *x, const E *y) {
    mpz_mul(&t.t, x, y);
    mpz_add(r, r, &t.t);
  }
  static void set_int(E *d, int a) { mpz_set_si(d, a); }
  static void set_d(E *d, double a) { mpz_set_d(d, isfinite(a) ? a : 0.0); }
  static void set_str(E *d, const char *s) { mpz_set_str(d, s, 10); }
  static bool below(const E *x, const E *y) { return mpz_cmp(x, y) < 0; }
  static bool at_least(const E *x, const E *r) { return mpz_cmp(x, r) >= 0; }
  static bool equal(const E *x, const E *y) { return mpz_cmp(x, y) == 0; }
  static void root(E *r) { bz_set_root(r); }
};

struct ArDbl : DomDbl {
  struct Temp {
    void clear() {}
  };
  static void add(E *d, const E *x, const E *y) { *d = *x + *y; }
  static void mul(E *d, const E *x, const E *c) { *d = *x * *c; }
  static void mul_d(E *d, const E *x, double c) { *d = *x * c; }
  static void mul_add(E *d, const E *x, const E *y, const E *c) {
    double p = *y * *c;
    *d = *x + p;
  }
  static void mul_add_d(E *d, const E *x, const E *y, double c) {
    double p = *y * c;
    *d = *x + p;
  }
  static void sub(E *d, const E *x, const E *c) { *d = *x - *c; }
  static void set_zero(E *r) { *r = 0.0; }
  static void prod_acc(E *r, Temp &, const E *x, const E *y) {
    double p = *x * *y;
    *r = *r + p;
  }
  static void set_int(E *d, int a) { *d = (double)a; }
  static void set_d(E *d, double a) { *d = a; }
  static void set_str(E *d, const char *s) { *d = atof(s); }
  static bool below(const E *x, const E *y) { return !(*x >= *y); }
  static bool at_least(const E *x, const E *r) { return *x >= *r; }
  static bool equal(const E *x, const E *y) { return *x == *y; }
  static void root(E *) {}
};

struct ArIntgr : DomIntgr {
  struct Temp {
    void clear() {}
  };
  static void add(E *d, const E *x, const E *y) { *d = wrap_add(*x, *y); }
  static void mul(E *d, const E *x, const E *c) { *d = wrap_mul(*x, *c); }
  static void mul_add(E *d, const E *x, const E *y, const E *c) { *d = wrap_add(*x, wrap_mul(*y, *c)); }
  static void sub(E *d, const E *x, const E *c) { *d = wrap_sub(*x, *c); }
  static void set_zero(E *r) { *r = 0; }
  static void prod_acc(E *r, Temp &, const E *x, const E *y) { *r = wrap_add(*r, wrap_mul(*x, *y)); }
  static void set_int(E *d, int a) { *d = a; }
  static void set_d(E *d, double a) { *d = trunc_int(a); }
  static void set_str(E *d, const char *s) {
    long v = strtol(s, nullptr, 10);
    *d = v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : (int)v);
  }
  static bool below(const E *x, const E *y) { return *x < *y; }
  static bool at_least(const E *x, const E *r) { return *x >= *r; }
  static bool equal(const E *x, const E *y) { return *x == *y; }
  static void root(E *) {}
};

template <class D>
struct Arith {
  using E = typename D::E;
  using V = typename D::V;
  using VO = Vec<D>;

  static void check(const V *dst, const V *x, const V *y) {
    if (dst->dim != x->dim || (y && x->dim != y->dim)) dim_error();
  }
  // An empty destination is made with x's dimension (its old buffer abandoned).
  static void dest(V *dst, const V *x) {
    if (dst->dim == 0) VO::init2(dst, x->dim);
  }

  static void add(V *dst, const V *x, const V *y) {
    dest(dst, x);
    check(dst, x, y);
    for (int i = 0; i < dst->dim; i++) D::add(&dst->data[i], &x->data[i], &y->data[i]);
  }
  static void scalar_mul(V *dst, const V *x, const E *c) {
    dest(dst, x);
    check(dst, x, nullptr);
    for (int i = 0; i < dst->dim; i++) D::mul(&dst->data[i], &x->data[i], c);
  }
  static void scalar_mul_d(V *dst, const V *x, double d) {
    dest(dst, x);
    check(dst, x, nullptr);
    if constexpr (std::is_same_v<D, ArIntgr>) {
      int k = trunc_int(d);
      for (int i = 0; i < dst->dim; i++) dst->data[i] = wrap_mul(x->data[i], k);
    } else {
      for (int i = 0; i < dst->dim; i++) D::mul_d(&dst->data[i], &x->data[i], d);
    }
  }
  static void scalar_prod(E *r, const V *x, const V *y) {
    if (y->dim != x->dim) dim_error();
    vemo_heap *h = heap();
    mark_heap(h);
    D::set_zero(r);
    typename D::Temp t;
    for (int i = 0; i < x->dim; i++) D::prod_acc(r, t, &x->data[i], &y->data[i]);
    t.clear();
    D::root(r);
    collecte_heap(h);
    unmark_heap(h);
  }
  static void scalar_mul_add(V *dst, const V *x, const V *y, const E *c) {
    dest(dst, x);
    check(dst, x, y);
    for (int i = 0; i < dst->dim; i++) D::mul_add(&dst->data[i], &x->data[i], &y->data[i], c);
  }
  static void scalar_mul_add_d(V *dst, const V *x, const V *y, double d) {
    dest(dst, x);
    check(dst, x, y);
    if constexpr (std::is_same_v<D, ArIntgr>) {
      int k = trunc_int(d);
      for (int i = 0; i < dst->dim; i++) dst->data[i] = wrap_add(x->data[i], wrap_mul(y->data[i], k));
    } else {
      for (int i = 0; i < dst->dim; i++) D::mul_add_d(&dst->data[i], &x->data[i], &y->data[i], d);
    }
  }
  static void sub_at(V *dst, const V *x, const E *c, int i) { D::sub(&dst->data[i], &x->data[i], c); }
  static void set_intgr(V *v, const int *a) {
    for (int i = 0; i < v->dim; i++) D::set_int(&v->data[i], a[i]);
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
  static void get_max_el(E *r, const V *x) {
    D::copy(r, &x->data[0]);
    for (int j = 1; j < x->dim; j++)
      if (D::at_least(&x->data[j], r)) D::copy(r, &x->data[j]);
  }
  static int equal(const V *x, const V *y) {
    for (int i = 0; i < x->dim; i++)
      if (!D::equal(&x->data[i], &y->data[i])) return 0;
    return 1;
  }
  static void powers(V *v, int k) {
    for (int j = 1; j < k; j++) D::mul(&v->data[j], &v->data[j - 1], &v->data[0]);
  }
  static void pow_eval(V *v, const E *arg, int (*set)(E *, const E *), int k) {
    set(&v->data[0], arg);
    powers(v, k);
  }
  static void pow(V *v, const E *c, int k) {
    if (c != &v->data[0]) D::copy(&v->data[0], c);
    powers(v, k);
  }
};

}  // namespace
}  // namespace sarn

#define SARN_VEC_ARITH_DEFINE(dom, Ar)                                                                  \
  void vec_##dom##_add(vec_##dom *d, const vec_##dom *x, const vec_##dom *y) { sarn::Arith<sarn::Ar>::add(d, x, y); } \
  void vec_##dom##_scalar_mul(vec_##dom *d, const vec_##dom *x, const dom *c) {                       \
    sarn::Arith<sarn::Ar>::scalar_mul(d, x, c);                                                       \
  }                                                                                                   \
  void vec_##dom##_scalar_mul_d(vec_##dom *d, const vec_##dom *x, double c) {                         \
    sarn::Arith<sarn::Ar>::scalar_mul_d(d, x, c);                                                     \
  }                                                                                                   \
  void vec_##dom##_scalar_prod(dom *r, const vec_##dom *x, const vec_##dom *y) {                      \
    sarn::Arith<sarn::Ar>::scalar_prod(r, x, y);                                                      \
  }                                                                                                   \
  void vec_##dom##_scalar_mul_add(vec_##dom *d, const vec_##dom *x, const vec_##dom *y, const dom *c) { \
    sarn::Arith<sarn::Ar>::scalar_mul_add(d, x, y, c);                                                \
  }                                                                                                   \
  void vec_##dom##_scalar_mul_add_d(vec_##dom *d, const vec_##dom *x, const vec_##dom *y, double c) {  \
    sarn::Arith<sarn::Ar>::scalar_mul_add_d(d, x, y, c);                                              \
  }                                                                                                   \
  void vec_##dom##_sub_at(vec_##dom *d, const vec_##dom *x, const dom *c, int i) {                    \
    sarn::Arith<sarn::Ar>::sub_at(d, x, c, i);                                                        \
  }                                                                                                   \
  void vec_##dom##_set_intgr(vec_##dom *v, const int *a) { sarn::Arith<sarn::Ar>::set_intgr(v, a); }  \
  void vec_##dom##_set_d(vec_##dom *v, const double *a) { sarn::Arith<sarn::Ar>::set_d(v, a); }       \
  void vec_##dom##_set_str(vec_##dom *v, const char *const *s) { sarn::Arith<sarn::Ar>::set_str(v, s); } \
  void vec_##dom##_set_el(vec_##dom *v, double d, int i) { sarn::Arith<sarn::Ar>::set_el(v, d, i); }  \
  void vec_##dom##_get_all_max(vec_##dom *d, const vec_##dom *x, const vec_##dom *y) {                \
    sarn::Arith<sarn::Ar>::get_all_max(d, x, y);                                                      \
  }                                                                                                   \
  void vec_##dom##_get_max_el(dom *r, const vec_##dom *x) { sarn::Arith<sarn::Ar>::get_max_el(r, x); } \
  int vec_##dom##_equal(const vec_##dom *x, const vec_##dom *y) { return sarn::Arith<sarn::Ar>::equal(x, y); } \
  void dom##_pow_eval(vec_##dom *v, const dom *arg, dom##_set_fn set, int k) {                        \
    sarn::Arith<sarn::Ar>::pow_eval(v, arg, set, k);                                                  \
  }                                                                                                   \
  void dom##_pow(vec_##dom *v, const dom *c, int k) { sarn::Arith<sarn::Ar>::pow(v, c, k); }

extern "C" {
SARN_VEC_ARITH_DEFINE(bfr, ArBfr)
SARN_VEC_ARITH_DEFINE(bfi, ArBfi)
SARN_VEC_ARITH_DEFINE(dbl, ArDbl)
SARN_VEC_ARITH_DEFINE(intgr, ArIntgr)
SARN_VEC_ARITH_DEFINE(bz, ArBz)
}
