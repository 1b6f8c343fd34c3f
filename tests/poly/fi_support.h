// What the tests of the double and double-double intervals share: exact
// rational arithmetic (GMP), computed independently of the floating-point
// unit, against which enclosures and widths are checked; random inputs; and a
// fixture holding rounding toward +inf.
#ifndef SARN_TEST_FI_SUPPORT_H
#define SARN_TEST_FI_SUPPORT_H

#include <gmp.h>
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <string>

#include "poly/fi_round.h"

// A rational number that owns its GMP storage.
struct Q {
  mpq_t v;
  Q() { mpq_init(v); }
  explicit Q(double d) {
    mpq_init(v);
    mpq_set_d(v, d);
  }
  explicit Q(const mpz_t z) {
    mpq_init(v);
    mpq_set_z(v, z);
  }
  Q(const Q &o) {
    mpq_init(v);
    mpq_set(v, o.v);
  }
  Q &operator=(const Q &o) {
    mpq_set(v, o.v);
    return *this;
  }
  ~Q() { mpq_clear(v); }
  double approx() const { return mpq_get_d(v); }
};

inline Q operator+(const Q &a, const Q &b) {
  Q r;
  mpq_add(r.v, a.v, b.v);
  return r;
}
inline Q operator-(const Q &a, const Q &b) {
  Q r;
  mpq_sub(r.v, a.v, b.v);
  return r;
}
inline Q operator*(const Q &a, const Q &b) {
  Q r;
  mpq_mul(r.v, a.v, b.v);
  return r;
}
inline Q operator-(const Q &a) {
  Q r;
  mpq_neg(r.v, a.v);
  return r;
}
inline Q inv(const Q &a) {
  Q r;
  mpq_inv(r.v, a.v);
  return r;
}
inline Q abs(const Q &a) {
  Q r;
  mpq_abs(r.v, a.v);
  return r;
}
inline bool operator<(const Q &a, const Q &b) { return mpq_cmp(a.v, b.v) < 0; }
inline bool operator<=(const Q &a, const Q &b) { return mpq_cmp(a.v, b.v) <= 0; }
inline bool operator==(const Q &a, const Q &b) { return mpq_equal(a.v, b.v) != 0; }
inline const Q &qmin(const Q &a, const Q &b) { return b < a ? b : a; }
inline const Q &qmax(const Q &a, const Q &b) { return a < b ? b : a; }
// 2^e exactly.
inline Q pow2(int e) { return Q(ldexp(1.0, e)); }

// A closed interval with rational endpoints; the operations give the exact
// ranges (the hull of the endpoint products for a product).
struct QI {
  Q lo, hi;
};
inline QI operator+(const QI &a, const QI &b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline QI operator-(const QI &a, const QI &b) { return {a.lo - b.hi, a.hi - b.lo}; }
inline QI operator*(const QI &a, const QI &b) {
  Q p[4] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
  QI r{p[0], p[0]};
  for (const Q &x : p) {
    r.lo = qmin(r.lo, x);
    r.hi = qmax(r.hi, x);
  }
  return r;
}
// 1/a for an a that does not contain zero.
inline QI inv(const QI &a) { return {inv(a.hi), inv(a.lo)}; }
inline Q mag(const QI &a) { return qmax(abs(a.lo), abs(a.hi)); }

// The bounds lo and hi (null where infinite) enclose e, and each lies within
// tol of e's.
inline void expect_bounds(const Q *lo, const Q *hi, const QI &e, const Q &tol, const std::string &what) {
  if (lo) {
    EXPECT_TRUE(*lo <= e.lo) << what << ": lower bound above the exact one by " << (*lo - e.lo).approx();
    EXPECT_TRUE(e.lo - *lo <= tol) << what << ": lower bound too low by " << (e.lo - *lo).approx();
  }
  if (hi) {
    EXPECT_TRUE(e.hi <= *hi) << what << ": upper bound below the exact one by " << (e.hi - *hi).approx();
    EXPECT_TRUE(*hi - e.hi <= tol) << what << ": upper bound too high by " << (*hi - e.hi).approx();
  }
}

// Rounding toward +inf for the whole test.
class UpwardRounding : public ::testing::Test {
 protected:
  fi_round_guard guard;
  void SetUp() override { fi_round_up_enter(&guard); }
  void TearDown() override { fi_round_leave(&guard); }
};

// Random doubles: a 53-bit mantissa (sometimes a short one, so that sums and
// products are exact or nearly) times 2^e with e in [emin, emax], either sign.
struct FiRandom {
  std::mt19937_64 rng;
  explicit FiRandom(uint64_t seed) : rng(seed) {}
  uint64_t bits(int n) { return n == 0 ? 0 : rng() >> (64 - n); }
  int uniform(int lo, int hi) { return lo + (int)(rng() % (uint64_t)(hi - lo + 1)); }
  bool chance(int percent) { return (int)(rng() % 100) < percent; }
  double mantissa() {
    uint64_t m = chance(20) ? bits(uniform(1, 8)) | 1 : bits(53) | ((uint64_t)1 << 52);
    return (double)m;
  }
  double value(int emin, int emax) {
    double v = ldexp(mantissa() / 0x1p52, uniform(emin, emax));
    return chance(50) ? -v : v;
  }
  // A low word of a double-double whose high word is hi: up to one unit in
  // the last place of hi (so that pairs renormalised under either rounding
  // mode occur), sometimes zero.
  double low_word(double hi) {
    if (hi == 0.0 || chance(15)) return 0.0;
    int e = ilogb(hi) - 52;
    double lo = chance(20) ? ldexp(1.0 - 0x1p-50, e) : ldexp((double)bits(53), e - 53);
    return chance(50) ? -lo : lo;
  }
  // A random integer of the given bit length, either sign.
  void integer(mpz_t z, int nbits) {
    mpz_set_ui(z, 1);
    for (int done = 1; done < nbits;) {
      int take = std::min(32, nbits - done);
      mpz_mul_2exp(z, z, take);
      mpz_add_ui(z, z, (unsigned long)bits(take));
      done += take;
    }
    if (chance(50)) mpz_neg(z, z);
  }
};

#endif
