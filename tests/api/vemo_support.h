// Helpers of the host-interface tests: integer polynomials as arrays of GMP
// integers made outside any computation (host memory), exact signs at the
// ends of isolating intervals, and checks of a root array against FLINT's
// count of real roots.
#ifndef SARN_TESTS_VEMO_SUPPORT_H
#define SARN_TESTS_VEMO_SUPPORT_H

#include <flint/fmpz_poly.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/vemo.h"

namespace vemo_support {

// A polynomial held by the host: d + 1 integers, constant term first.
struct Poly {
  std::vector<__mpz_struct> c;
  explicit Poly(const std::vector<long> &v) : c(v.size()) {
    for (size_t i = 0; i < v.size(); i++) mpz_init_set_si(&c[i], v[i]);
  }
  explicit Poly(const fmpz_poly_t f) : c((size_t)fmpz_poly_length(f)) {
    for (size_t i = 0; i < c.size(); i++) {
      mpz_init(&c[i]);
      fmpz_poly_get_coeff_mpz(&c[i], f, (slong)i);
    }
  }
  Poly(const Poly &) = delete;
  ~Poly() {
    for (auto &z : c) mpz_clear(&z);
  }
  mpz_srcptr data() const { return c.data(); }
  int degree() const { return (int)c.size() - 1; }
  void to_fmpz(fmpz_poly_t f) const {
    fmpz_poly_zero(f);
    for (size_t i = 0; i < c.size(); i++) fmpz_poly_set_coeff_mpz(f, (slong)i, &c[i]);
  }
};

// The product of the linear factors (x - r) for the integer roots given.
inline std::vector<long> from_roots(const std::vector<long> &roots) {
  std::vector<long> p = {1};
  for (long r : roots) {
    std::vector<long> q(p.size() + 1, 0);
    for (size_t i = 0; i < p.size(); i++) {
      q[i + 1] += p[i];
      q[i] -= r * p[i];
    }
    p = q;
  }
  return p;
}

// The sign of the polynomial at a/2^k (k >= 0): the sign of
// sum c_i a^i 2^(k (d - i)).
inline int sign_at(const Poly &p, mpz_srcptr a, int k) {
  mpz_t s, t;
  mpz_init(s);
  mpz_init(t);
  const int d = p.degree();
  for (int i = d; i >= 0; i--) {
    // Horner on the homogenised form: s = s a + c_i 2^(k (d - i)).
    mpz_mul(s, s, a);
    mpz_mul_2exp(t, &p.c[i], (mp_bitcnt_t)k * (mp_bitcnt_t)(d - i));
    mpz_add(s, s, t);
  }
  const int sg = mpz_sgn(s);
  mpz_clear(s);
  mpz_clear(t);
  return sg;
}

// The sign of p just inside an open interval at its end a/2^k (inner = 1 at
// the lower end, -1 at the upper): the sign there, or, at a simple root,
// inner times the sign of the derivative.
inline int sign_inside(const Poly &p, mpz_srcptr a, int k, int inner) {
  const int s = sign_at(p, a, k);
  if (s != 0 || p.degree() < 1) return s;
  std::vector<long> zero((size_t)p.degree(), 0);
  Poly dp(zero);
  for (int i = 1; i <= p.degree(); i++) mpz_mul_si(&dp.c[(size_t)i - 1], &p.c[(size_t)i], i);
  return inner * sign_at(dp, a, k);
}

// The rational a/2^k.
inline void end_q(mpq_t q, mpz_srcptr a, int k) {
  mpz_set(mpq_numref(q), a);
  mpz_set_ui(mpq_denref(q), 1);
  mpz_mul_2exp(mpq_denref(q), mpq_denref(q), (mp_bitcnt_t)k);
  mpq_canonicalize(q);
}

// Each root isolates a root of p (squarefree assumed): exact ones are zeros,
// open ones show a strict sign change; increasing and disjoint; at most
// 2^-bits wide when bits > 0.
inline void check_roots(const Poly &p, const vemo_root_t *r, int n, int bits = 0) {
  mpq_t lo, hi, prev, w;
  mpq_inits(lo, hi, prev, w, nullptr);
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE("root " + std::to_string(i));
    EXPECT_GE(r[i].k, 0);
    EXPECT_GE(r[i].l, 0);
    end_q(lo, r[i].a, r[i].k);
    end_q(hi, r[i].b, r[i].l);
    if (mpq_equal(lo, hi)) {
      EXPECT_EQ(sign_at(p, r[i].a, r[i].k), 0);
    } else {
      EXPECT_LT(mpq_cmp(lo, hi), 0);
      EXPECT_EQ(sign_inside(p, r[i].a, r[i].k, 1) * sign_inside(p, r[i].b, r[i].l, -1), -1);
    }
    if (bits > 0) {
      mpq_sub(w, hi, lo);
      mpq_mul_2exp(w, w, (mp_bitcnt_t)bits);
      EXPECT_LE(mpq_cmp_ui(w, 1, 1), 0);
    }
    if (i > 0) EXPECT_LE(mpq_cmp(prev, lo), 0);
    mpq_set(prev, hi);
  }
  mpq_clears(lo, hi, prev, w, nullptr);
}

// FLINT's number of distinct real roots of p.
inline int real_root_count(const Poly &p) {
  fmpz_poly_t f, g, df;
  fmpz_poly_init(f);
  fmpz_poly_init(g);
  fmpz_poly_init(df);
  p.to_fmpz(f);
  fmpz_poly_derivative(df, f);
  fmpz_poly_gcd(g, f, df);
  fmpz_poly_div(f, f, g);
  const int n = (int)fmpz_poly_num_real_roots(f);
  fmpz_poly_clear(f);
  fmpz_poly_clear(g);
  fmpz_poly_clear(df);
  return n;
}

// x^d - 2 (a x - 1)^2.
inline std::vector<long> mignotte(int d, long a) {
  std::vector<long> c((size_t)d + 1, 0);
  c[(size_t)d] = 1;
  c[0] -= 2;
  c[1] += 4 * a;
  c[2] -= 2 * a * a;
  return c;
}

}  // namespace vemo_support

#endif
