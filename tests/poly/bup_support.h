// What the tests of the bivariate polynomials share: the C names of one
// domain as members of a domain record, a FLINT reference by Kronecker
// substitution (F(x, y) -> F(z, z^K) as an fmpz_poly, reduced modulo p for
// the residue domains), random bivariate polynomials, specialisation at
// x = xi, and a fixture that computes inside a computation level of its own.
#ifndef SARN_TESTS_BUP_SUPPORT_H
#define SARN_TESTS_BUP_SUPPORT_H

#include <flint/fmpz.h>
#include <flint/fmpz_poly.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "poly/bup.h"
#include "poly/dup_bz.h"
#include "poly/dup_zp.h"
#include "poly/dup_support.h"
#include "poly/fmpz_ref.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "types/primes.h"

namespace bup_ref {

using fmpz_ref::Ref;
using Rng = std::mt19937_64;

#define BUP_OPS(dom)                                                       \
  using B = bup_##dom;                                                     \
  using P = dup_##dom;                                                     \
  static constexpr const char *name = #dom;                                \
  static constexpr auto init = bup_##dom##_init;                           \
  static constexpr auto init2 = bup_##dom##_init2;                         \
  static constexpr auto clear = bup_##dom##_clear;                         \
  static constexpr auto resize = bup_##dom##_resize;                       \
  static constexpr auto set = bup_##dom##_set;                             \
  static constexpr auto init_copy = bup_##dom##_init_copy;                 \
  static constexpr auto zero = bup_##dom##_zero;                           \
  static constexpr auto is_zero = bup_##dom##_is_zero;                     \
  static constexpr auto set_root = bup_##dom##_set_root;                   \
  static constexpr auto out = bup_##dom##_out;                             \
  static constexpr auto normalize = bup_##dom##_normalize;                 \
  static constexpr auto one = bup_##dom##_one;                             \
  static constexpr auto set_ui = bup_##dom##_set_ui;                       \
  static constexpr auto set_si = bup_##dom##_set_si;                       \
  static constexpr auto set_si_array = bup_##dom##_set_si_array;           \
  static constexpr auto get_coeff = bup_##dom##_get_coeff;                 \
  static constexpr auto set_coeff = bup_##dom##_set_coeff;                 \
  static constexpr auto set_coeff_si = bup_##dom##_set_coeff_si;           \
  static constexpr auto is_one = bup_##dom##_is_one;                       \
  static constexpr auto equal = bup_##dom##_equal;                         \
  static constexpr auto add = bup_##dom##_add;                             \
  static constexpr auto sub = bup_##dom##_sub;                             \
  static constexpr auto neg = bup_##dom##_neg;                             \
  static constexpr auto scalar_mul = bup_##dom##_scalar_mul;               \
  static constexpr auto scalar_mul_add = bup_##dom##_scalar_mul_add;       \
  static constexpr auto shift_left = bup_##dom##_shift_left;               \
  static constexpr auto shift_right = bup_##dom##_shift_right;             \
  static constexpr auto truncate = bup_##dom##_truncate;                   \
  static constexpr auto reverse = bup_##dom##_reverse;                     \
  static constexpr auto derivative = bup_##dom##_derivative;               \
  static constexpr auto eval = bup_##dom##_eval;                           \
  static constexpr auto mul_trunc_school = bup_##dom##_mul_trunc_school;   \
  static constexpr auto mul_school = bup_##dom##_mul_school;               \
  static constexpr auto pseudo_divrem = bup_##dom##_pseudo_divrem;         \
  static constexpr auto pseudo_rem = bup_##dom##_pseudo_rem;               \
  static constexpr auto subresultants = bup_##dom##_subresultants;         \
  static constexpr auto mul_add = bup_##dom##_mul_add;                     \
  static void pinit(P *d) { vec_##dom##_init(d); }                         \
  static void pclear(P *d) { vec_##dom##_clear(d); }                       \
  static void presize(P *d, int n) { vec_##dom##_resize(d, n, 0); }     \
  static int pis_zero(const P *d) { return vec_##dom##_is_zero(d); }    \
  static constexpr auto pone = dup_##dom##_one;                          \
  static constexpr auto pmul = dup_##dom##_mul;

// The residue domains: coefficients are words in [0, p), lifted as they are.
#define BUP_RESIDUE(dom, W)                                                               \
  BUP_OPS(dom)                                                                            \
  static constexpr bool residue = true;                                                   \
  static void get(fmpz_t z, const P *d, int i) { fmpz_set_ui(z, (ulong)d->data[i]); }      \
  static void put(P *d, int i, const fmpz_t z) { d->data[i] = (W)fmpz_fdiv_ui(z, prime()); }

struct Zp64 {
  BUP_RESIDUE(zp64, uint64_t)
  static uint64_t prime() { return sarn_ts.sarn_zp64_mod.n; }
  static void use(uint64_t p) { zp64_set_modulus(p); }
  static uint64_t big() { return sarn_prime_below(UINT64_C(1) << 62); }
};

struct Zp32 {
  BUP_RESIDUE(zp32, uint32_t)
  static uint64_t prime() { return sarn_ts.sarn_zp32_mod.p; }
  static void use(uint64_t p) { zp32_set_modulus((unsigned)p); }
  static uint64_t big() { return sarn_prime_below(1u << 30); }
};

struct Bz {
  BUP_OPS(bz)
  static constexpr bool residue = false;
  static uint64_t prime() { return 0; }
  static void use(uint64_t) {}
  static uint64_t big() { return 0; }
  static void get(fmpz_t z, const P *d, int i) { fmpz_set_mpz(z, &d->data[i]); }
  static void put(P *d, int i, const fmpz_t z) { fmpz_get_mpz(&d->data[i], z); }
};

// Coefficients of f reduced into the domain (modulo p for the residues).
template <class T>
void reduce(fmpz_poly_t f) {
  if constexpr (T::residue) {
    Host h;
    fmpz_t m;
    fmpz_init_set_ui(m, T::prime());
    fmpz_poly_scalar_mod_fmpz(f, f, m);
    fmpz_clear(m);
  }
}

// f := the univariate polynomial d (host mode inside).
template <class T>
void to_ref(fmpz_poly_t f, const typename T::P *d) {
  Host h;
  fmpz_poly_zero(f);
  fmpz_t z;
  fmpz_init(z);
  for (int i = 0; i < d->dim; i++) {
    T::get(z, d, i);
    fmpz_poly_set_coeff_fmpz(f, i, z);
  }
  fmpz_clear(z);
}

// d := f reduced into the domain, normalised; d initialised here.
template <class T>
void from_ref(typename T::P *d, const fmpz_poly_t f) {
  long n = fmpz_poly_length(f);
  T::pinit(d);
  T::presize(d, (int)n);
  for (long i = 0; i < n; i++) T::put(d, (int)i, f->coeffs + i);
  int top = (int)n - 1;
  if constexpr (T::residue)
    while (top >= 0 && d->data[top] == 0) top--;
  T::presize(d, top + 1);
}

// The Kronecker image F(z, z^K) (host mode inside); every x-length of F must
// be at most K.
template <class T>
void kron(fmpz_poly_t f, const typename T::B *F, int K) {
  Host h;
  fmpz_poly_zero(f);
  fmpz_t z;
  fmpz_init(z);
  for (int j = 0; j < F->dim; j++) {
    EXPECT_LE(F->data[j].dim, K);
    for (int i = 0; i < F->data[j].dim; i++) {
      T::get(z, &F->data[j], i);
      fmpz_poly_set_coeff_fmpz(f, (long)j * K + i, z);
    }
  }
  fmpz_clear(z);
}

// F := the bivariate polynomial whose Kronecker image (step K) is f, reduced
// into the domain and normalised; F initialised here.
template <class T>
void unkron(typename T::B *F, const fmpz_poly_t f, int K) {
  long n = fmpz_poly_length(f);
  int ny = (int)((n + K - 1) / K);
  T::init2(F, ny);
  Ref part;
  for (int j = 0; j < ny; j++) {
    {
      Host h;
      fmpz_poly_zero(part.f);
      for (int i = 0; i < K && (long)j * K + i < n; i++) fmpz_poly_set_coeff_fmpz(part.f, i, f->coeffs + (long)j * K + i);
    }
    typename T::P d;
    from_ref<T>(&d, part.f);
    T::set_coeff(F, j, &d);
    T::pclear(&d);
  }
  T::normalize(F);
}

// F is normalised in y, and every y-coefficient in x.
template <class T>
testing::AssertionResult normalised(const typename T::B *F) {
  if (F->dim > 0 && F->data[F->dim - 1].dim == 0) return testing::AssertionFailure() << "top y-coefficient is zero";
  Ref r;
  for (int j = 0; j < F->dim; j++) {
    to_ref<T>(r.f, &F->data[j]);
    if (fmpz_poly_length(r.f) != F->data[j].dim)
      return testing::AssertionFailure() << "y-coefficient " << j << " is not normalised in x";
  }
  return testing::AssertionSuccess();
}

// F equals the reference f (a Kronecker image with step K, reduced into the
// domain here) and is normalised (in y only, when x_normal is false: the fill
// of a shift keeps the length of a slot's old polynomial).
template <class T>
testing::AssertionResult same(const typename T::B *F, fmpz_poly_t f, int K, bool x_normal = true) {
  if (F->dim > 0 && T::pis_zero(&F->data[F->dim - 1])) return testing::AssertionFailure() << "top y-coefficient is zero";
  if (x_normal) {
    testing::AssertionResult n = normalised<T>(F);
    if (!n) return n;
  }
  reduce<T>(f);
  Ref g;
  kron<T>(g.f, F, K);
  Host h;
  if (!fmpz_poly_equal(g.f, f)) return testing::AssertionFailure() << "differs from the reference";
  return testing::AssertionSuccess();
}

// Two polynomials in x are equal (the first may carry zero top
// coefficients; the second is normalised).
template <class T>
testing::AssertionResult dup_same(const typename T::P *a, const typename T::P *b) {
  Ref x, y;
  to_ref<T>(x.f, a);
  to_ref<T>(y.f, b);
  Host h;
  if (fmpz_poly_equal(x.f, y.f)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the polynomials in x differ";
}

// r := a^e by successive products; r initialised here.
template <class T>
void dup_pow(typename T::P *r, const typename T::P *a, int e) {
  T::pinit(r);
  T::pone(r);
  for (int i = 0; i < e; i++) T::pmul(r, r, a);
}

// A random polynomial in x of exactly len coefficients (len 0: empty),
// reduced into the domain; d initialised here.
template <class T>
void random_dup(typename T::P *d, Rng &rng, int len, int bits) {
  Ref r;
  fmpz_ref::random_poly(r, rng, len, bits);
  reduce<T>(r.f);
  from_ref<T>(d, r.f);
}

// A random bivariate polynomial with ny y-coefficients (the top one non-zero
// when ny > 0), x-lengths up to nx, some middle ones empty; F initialised.
template <class T>
void random_bup(typename T::B *F, Rng &rng, int ny, int nx, int bits) {
  T::init(F);
  for (int j = 0; j < ny; j++) {
    int len = (j + 1 < ny && rng() % 5 == 0) ? 0 : 1 + (int)(rng() % (uint64_t)nx);
    typename T::P d;
    do random_dup<T>(&d, rng, len, bits);
    while (len > 0 && d.dim == 0);
    T::set_coeff(F, j, &d);
    T::pclear(&d);
  }
}

// f := F(xi, y) as an fmpz_poly over the integers (reduced for the residues).
template <class T>
void specialise(fmpz_poly_t f, const typename T::B *F, long xi) {
  Ref c;
  fmpz_t v, x;
  {
    Host h;
    fmpz_poly_zero(f);
    fmpz_init(v);
    fmpz_init_set_si(x, xi);
  }
  for (int j = 0; j < F->dim; j++) {
    to_ref<T>(c.f, &F->data[j]);
    Host h;
    fmpz_poly_evaluate_fmpz(v, c.f, x);
    fmpz_poly_set_coeff_fmpz(f, j, v);
  }
  {
    Host h;
    fmpz_clear(v);
    fmpz_clear(x);
  }
  reduce<T>(f);
}

// Each test inside a computation level with a heap mark of its own, modulo
// the big prime of the domain.
template <class T>
class BupFixture : public InComputation {
 public:
  Rng rng{20261217};
  void SetUp() override {
    InComputation::SetUp();
    if constexpr (T::residue) T::use(T::big());
  }
};

}  // namespace bup_ref

#endif
