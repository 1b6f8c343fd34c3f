// The Newton and Kantorovich entries on {x^2 + y^2 - 1, x - y}: interval
// Newton from a point and from a box proves the zero (sqrt2/2, sqrt2/2) in
// its box, the classic mode takes the plain iteration, Kantorovich
// certifies the same point, rational coefficients through denominators,
// MPFR's default precision kept, bad input refused with a message, and
// failing copies.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfi.h>
#include <mpfr.h>

#include <functional>
#include <string>
#include <vector>

#include "api/vemo.h"
#include "api/vemo_impl.h"
#include "runtime/sarn_memory.h"

namespace {

// x^2 + y^2 - 1 (with the coefficients num/den), x - y.
struct Circle {
  int nterms[2] = {3, 2};
  int exps[10] = {2, 0, 0, 2, 0, 0, 1, 0, 0, 1};
  mpz_t num[5], den[5];
  mpz_srcptr coeffs[5], dens[5];
  mpfr_t lo[2], hi[2];
  mpfr_srcptr lower[2], upper[2];
  Circle() {
    const long n[5] = {1, 1, -1, 1, -1};
    for (int j = 0; j < 5; j++) {
      mpz_init_set_si(num[j], n[j]);
      mpz_init_set_si(den[j], 1);
      coeffs[j] = num[j];
      dens[j] = nullptr;
    }
    for (int i = 0; i < 2; i++) {
      mpfr_init2(lo[i], 53);
      mpfr_init2(hi[i], 53);
      mpfr_set_d(lo[i], 0.7, MPFR_RNDN);
      mpfr_set_d(hi[i], 0.8, MPFR_RNDN);
      lower[i] = lo[i];
      upper[i] = hi[i];
    }
  }
  ~Circle() {
    for (int j = 0; j < 5; j++) {
      mpz_clear(num[j]);
      mpz_clear(den[j]);
    }
    for (int i = 0; i < 2; i++) {
      mpfr_clear(lo[i]);
      mpfr_clear(hi[i]);
    }
  }
  // The same system with x^2 written as 6/6 x^2 and -1 as -3/3.
  void with_denominators() {
    mpz_set_si(num[0], 6);
    mpz_set_si(den[0], 6);
    mpz_set_si(num[2], -3);
    mpz_set_si(den[2], 3);
    dens[0] = den[0];
    dens[2] = den[2];
  }
};

// sqrt2/2 lies in [left, right]: left^2 <= 1/2 <= right^2, both ends
// positive (squares taken exactly).
bool holds_sqrt2_half(vemo_newton_t *h, int i) {
  mpfr_srcptr l = vemo_newton_box_ptr(h, i, 0), r = vemo_newton_box_ptr(h, i, 1);
  if (mpfr_sgn(l) <= 0 || mpfr_cmp(l, r) > 0) return false;
  mpfr_t s;
  mpfr_init2(s, 2 * (mpfr_get_prec(l) > mpfr_get_prec(r) ? mpfr_get_prec(l) : mpfr_get_prec(r)));
  mpfr_sqr(s, l, MPFR_RNDN);
  bool ok = mpfr_cmp_d(s, 0.5) <= 0;
  mpfr_sqr(s, r, MPFR_RNDN);
  ok = ok && mpfr_cmp_d(s, 0.5) >= 0;
  mpfr_clear(s);
  return ok;
}

class VemoNewton : public ::testing::Test {
 protected:
  void SetUp() override {
    vemo_set_verbose(0);  // the Newton routines print at verbosity >= 1
    mpfr_set_default_prec(77);
  }
  void TearDown() override { EXPECT_EQ(mpfr_get_default_prec(), 77); }
};

TEST_F(VemoNewton, ProvesTheZero) {
  for (bool box : {false, true}) {
    for (bool rational : {false, true}) {
      SCOPED_TRACE(std::string(box ? "box" : "point") + (rational ? ", rational" : ""));
      Circle c;
      if (rational) c.with_denominators();
      int status = 0;
      vemo_newton_t *h = vemo_newton(2, c.nterms, c.exps, c.coeffs, c.dens, c.lower, box ? c.upper : nullptr, 128,
                                     100, 30, 1, 0, &status);
      ASSERT_TRUE(h != nullptr);
      EXPECT_EQ(status, 1);
      EXPECT_EQ(vemo_newton_status(h), 1);
      EXPECT_EQ(vemo_newton_nvars(h), 2);
      EXPECT_TRUE(holds_sqrt2_half(h, 0));
      EXPECT_TRUE(holds_sqrt2_half(h, 1));
      EXPECT_GE(mpfr_get_prec(vemo_newton_box_ptr(h, 0, 0)), 128);
      // The box is at least 100 bits tight.
      mpfr_t w;
      mpfr_init2(w, 256);
      mpfr_sub(w, vemo_newton_box_ptr(h, 0, 1), vemo_newton_box_ptr(h, 0, 0), MPFR_RNDU);
      EXPECT_LT(mpfr_cmp_d(w, 0x1p-99), 0);
      mpfr_clear(w);
      vemo_newton_free(h);
    }
  }
}

TEST_F(VemoNewton, ClassicMode) {
  Circle c;
  int status = 0;
  vemo_newton_t *h = vemo_newton(2, c.nterms, c.exps, c.coeffs, nullptr, c.lower, c.upper, 128, 100, 30, 2, 0,
                                 &status);
  ASSERT_TRUE(h != nullptr);
  EXPECT_EQ(status, 1);
  // The classic iteration proves nothing: its outcomes are 0, 2 and 3 only.
  const int s = vemo_newton_status(h);
  EXPECT_TRUE(s == 0 || s == 2 || s == 3) << s;
  EXPECT_TRUE(holds_sqrt2_half(h, 0));
  vemo_newton_free(h);
}

TEST_F(VemoNewton, KantorovichCertifiesThePoint) {
  for (int flags : {0, 1, 2, 6}) {
    SCOPED_TRACE(flags);
    Circle c;
    vemo_newton_t *h =
        vemo_kantorovich(2, c.nterms, c.exps, c.coeffs, nullptr, c.lower, nullptr, 128, flags, nullptr);
    ASSERT_TRUE(h != nullptr);
    EXPECT_EQ(vemo_newton_status(h), 1);
    // r, twice the first Newton step from (0.7, 0.7) (0.02/2.8), is 1/70
    // and reaches the zero (|0.7 - sqrt2/2| < 1/140); the Kantorovich
    // product h is at most 1/2, which certifies a zero in that ball.
    EXPECT_LE(mpfr_cmp_d(vemo_newton_const_ptr(h, 0, 0), 1.0 / 70 + 1e-12), 0);
    EXPECT_GE(mpfr_cmp_d(vemo_newton_const_ptr(h, 0, 1), 1.0 / 70 - 1e-12), 0);
    EXPECT_LE(mpfr_cmp_d(vemo_newton_const_ptr(h, 1, 1), 0.5), 0);
    // The box: two zero intervals of precision 2.
    for (int i = 0; i < 2; i++) {
      EXPECT_EQ(mpfr_sgn(vemo_newton_box_ptr(h, i, 0)), 0);
      EXPECT_EQ(mpfr_sgn(vemo_newton_box_ptr(h, i, 1)), 0);
      EXPECT_EQ(mpfr_get_prec(vemo_newton_box_ptr(h, i, 0)), 2);
    }
    vemo_newton_free(h);
  }
  // A point far from the zeros: the product h exceeds 1/2.
  Circle c;
  mpfr_set_d(c.lo[0], 3, MPFR_RNDN);
  mpfr_set_d(c.lo[1], -5, MPFR_RNDN);
  vemo_newton_t *h = vemo_kantorovich(2, c.nterms, c.exps, c.coeffs, nullptr, c.lower, nullptr, 128, 0, nullptr);
  ASSERT_TRUE(h != nullptr);
  EXPECT_EQ(vemo_newton_status(h), 1);
  EXPECT_GT(mpfr_cmp_d(vemo_newton_const_ptr(h, 1, 0), 0.5), 0);
  vemo_newton_free(h);
  // On the line x = -y the Jacobian [[2x, 2y], [1, -1]] is singular: no
  // constants, the verdict 0, the constants left at 0.
  mpfr_set_d(c.lo[0], 1, MPFR_RNDN);
  mpfr_set_d(c.lo[1], -1, MPFR_RNDN);
  h = vemo_kantorovich(2, c.nterms, c.exps, c.coeffs, nullptr, c.lower, nullptr, 128, 0, nullptr);
  ASSERT_TRUE(h != nullptr);
  EXPECT_EQ(vemo_newton_status(h), 0);
  for (int i = 0; i < 5; i++) EXPECT_EQ(mpfr_sgn(vemo_newton_const_ptr(h, i, 1)), 0) << i;
  vemo_newton_free(h);
}

TEST_F(VemoNewton, BadInput) {
  struct Case {
    const char *name;
    std::function<void(Circle &, int &n, int &prec)> spoil;
    const char *msg;
  };
  const Case cases[] = {
      {"no variable", [](Circle &, int &n, int &) { n = 0; }, "vemo_newton: 0 variables"},
      {"negative n", [](Circle &, int &n, int &) { n = -2; }, "vemo_newton: -2 variables"},
      {"precision 1", [](Circle &, int &, int &p) { p = 1; }, "vemo_newton: precision 1 below 2"},
      {"negative terms", [](Circle &c, int &, int &) { c.nterms[1] = -1; }, "vemo_newton: negative number of terms"},
      {"negative exponent", [](Circle &c, int &, int &) { c.exps[3] = -1; }, "vemo_newton: negative exponent"},
      {"zero denominator",
       [](Circle &c, int &, int &) {
         mpz_set_si(c.den[1], 0);
         c.dens[1] = c.den[1];
       },
       "vemo_newton: zero denominator"},
      {"null coefficient", [](Circle &c, int &, int &) { c.coeffs[4] = nullptr; }, "vemo_newton: null coefficient"},
      {"null point", [](Circle &c, int &, int &) { c.lower[1] = nullptr; }, "vemo_newton: null point"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Circle c;
    int n = 2, prec = 128;
    k.spoil(c, n, prec);
    int status = 0;
    EXPECT_TRUE(vemo_newton(n, c.nterms, c.exps, c.coeffs, c.dens, c.lower, nullptr, prec, 100, 30, 1, 0, &status) ==
                nullptr);
    EXPECT_EQ(status, VEMO_BADINPUT);
    EXPECT_EQ(vemo_last_error_code(), VEMO_BADINPUT);
    EXPECT_STREQ(vemo_last_error_msg(), k.msg);
    EXPECT_EQ(memory_depth(), 0);
    // The Kantorovich entry says its own name; a null status is accepted.
    EXPECT_TRUE(vemo_kantorovich(n, c.nterms, c.exps, c.coeffs, c.dens, c.lower, nullptr, prec, 0, nullptr) ==
                nullptr);
    EXPECT_EQ(std::string(vemo_last_error_msg()).rfind("vemo_kantorovich: ", 0), 0u);
  }
  vemo_newton_free(nullptr);
}

TEST_F(VemoNewton, FailingCopies) {
  Circle c;
  for (int k = 1;; k++) {
    vemo_test_fail_alloc(k);
    int status = 0;
    vemo_newton_t *h =
        vemo_newton(2, c.nterms, c.exps, c.coeffs, nullptr, c.lower, nullptr, 128, 100, 30, 1, 0, &status);
    const int allocs = vemo_test_fail_alloc(0);
    EXPECT_EQ(memory_depth(), 0);
    if (h) {
      EXPECT_EQ(status, 1);
      EXPECT_LT(allocs, k);
      EXPECT_TRUE(holds_sqrt2_half(h, 1));
      vemo_newton_free(h);
      EXPECT_EQ(k, 3);  // the record and its box
      break;
    }
    EXPECT_EQ(status, VEMO_NOMEM);
    EXPECT_STREQ(vemo_last_error_msg(), "out of memory");
    ASSERT_LT(k, 10);
  }
}

}  // namespace
