// Curve slices: refused boxes, the circle's crossings against sqrt(1 - x^2),
// roots on the window ends and counting below, a line of the curve that
// vanishes identically, random curves checked by exact signs of P(x_i, y)
// at the interval ends and by a Sturm count, one thread against eight, and
// the exchange of the variables and the exact substitution.
#include "bivariate/tci.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <math.h>
#include <mpfi.h>
#include <mpfr.h>
#include <flint/fmpz_poly.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "bivariate/tci_impl.h"
#include "poly/bup_bz.h"
#include "poly/dup_support.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_memory.h"
#include "test_support.h"

namespace {

class Tci : public InComputation {
 public:
  // P from its terms (coefficient, x-exponent, y-exponent).
  bup_bz curve(std::vector<std::array<long, 3>> terms) {
    bup_bz P;
    bup_bz_init(&P);
    bz c[1];
    mpz_init(c);
    for (auto &t : terms) {
      bz old[1];
      mpz_init(old);
      bup_bz_get_coeff_xy(old, &P, (int)t[1], (int)t[2]);
      mpz_set_si(c, t[0]);
      mpz_add(c, c, old);
      bup_bz_set_coeff_xy(&P, (int)t[1], (int)t[2], c);
    }
    for (int j = 0; j < P.dim; j++) dup_bz_normalize(&P.data[j]);
    bup_bz_normalize(&P);
    return P;
  }
  // The sign of P(x, y) for rationals x and y, computed directly.
  static int sign_at(const bup_bz &P, const mpq_t x, const mpq_t y) {
    mpq_t s, v, t;
    mpq_init(s);
    mpq_init(v);
    mpq_init(t);
    for (int j = P.dim - 1; j >= 0; j--) {
      mpq_set_ui(v, 0, 1);
      for (int i = P.data[j].dim - 1; i >= 0; i--) {
        mpq_mul(v, v, x);
        mpq_set_z(t, &P.data[j].data[i]);
        mpq_add(v, v, t);
      }
      mpq_mul(s, s, y);
      mpq_add(s, s, v);
    }
    int r = mpq_sgn(s);
    mpq_clear(s);
    mpq_clear(v);
    mpq_clear(t);
    return r;
  }
  static void end_q(mpq_t q, const mpfr_t f) { mpfr_get_q(q, f); }
  static double width(const bfi *b) {
    mpfr_t w;
    mpfr_init2(w, 64);
    mpfr_sub(w, &b->right, &b->left, MPFR_RNDU);
    double d = mpfr_get_d(w, MPFR_RNDU);
    mpfr_clear(w);
    return d;
  }
  // Every interval of line i isolates a root of P(x_i, y): a point where P
  // vanishes, or ends where P has opposite signs; the intervals ascend and
  // are disjoint.
  testing::AssertionResult isolating(const bup_bz &P, const tci &t, int i, const mpq_t x) {
    const vec_bfi &o = t.ordinates[i];
    mpq_t a, b;
    mpq_init(a);
    mpq_init(b);
    for (int k = 0; k < o.dim; k++) {
      end_q(a, &o.data[k].left);
      end_q(b, &o.data[k].right);
      int sa = sign_at(P, x, a), sb = sign_at(P, x, b);
      bool ok = mpq_equal(a, b) ? sa == 0 : (sa * sb < 0);
      if (!ok) return testing::AssertionFailure() << "line " << i << " interval " << k << " isolates nothing";
      if (k > 0 && mpfr_cmp(&o.data[k - 1].right, &o.data[k].left) >= 0)
        return testing::AssertionFailure() << "line " << i << " intervals " << k - 1 << ", " << k << " overlap";
    }
    mpq_clear(a);
    mpq_clear(b);
    return testing::AssertionSuccess();
  }
};

TEST_F(Tci, RefusesBadBoxes) {
  bup_bz P = curve({{1, 2, 0}, {1, 0, 2}, {-1, 0, 0}});
  struct Case {
    double x0, x1, ylo, yhi;
    int count;
  } cases[] = {
      {0, 1, -1, 1, 0},          {0.5, 0.5, -1, 1, 4},         {0, 1, INFINITY, INFINITY, 4},
      {0, 1, -INFINITY, -INFINITY, 4}, {0, 1, NAN, 1, 4}, {1, 0, -1, 1, 4}, {0, 1, 1, -1, 4},
  };
  for (auto &c : cases) {
    tci t;
    tci_init(&t);
    EXPECT_EQ(tci_points(&t, &P, c.x0, c.x1, c.ylo, c.yhi, c.count, 10, 1), SARN_EINPUT) << c.x0 << " " << c.count;
    EXPECT_STREQ(sarn_last_error_msg(), "tci: a box of nb >= 1 points is expected");
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.ordinates, nullptr);
  }
  tci t;
  tci_init(&t);
  EXPECT_EQ(tci_points(&t, &P, 0, INFINITY, -1, 1, 4, 10, 1), SARN_EINPUT);
  EXPECT_STREQ(sarn_last_error_msg(), "tci: a box of nb >= 1 points is expected");
  EXPECT_EQ(tci_points(&t, &P, NAN, 1, -1, 1, 4, 10, 1), SARN_EINPUT);
}

TEST_F(Tci, CircleCrossings) {
  bup_bz P = curve({{1, 2, 0}, {1, 0, 2}, {-1, 0, 0}});
  tci t;
  tci_init(&t);
  ASSERT_EQ(tci_points(&t, &P, -0.5, 0.5, -2, 2, 4, 53, 1), 1);
  ASSERT_EQ(t.count, 4);
  const double xs[] = {-0.5, -0.25, 0, 0.25};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(mpfr_cmp_d(&t.abscissas.data[i].left, xs[i]), 0);
    EXPECT_EQ(mpfr_cmp_d(&t.abscissas.data[i].right, xs[i]), 0);
    EXPECT_EQ(t.below[i], 0);
    ASSERT_EQ(t.ordinates[i].dim, 2) << i;
    for (int k = 0; k < 2; k++) {
      const bfi *b = &t.ordinates[i].data[k];
      EXPECT_LE(width(b), ldexp(1, -53));
      // ±sqrt(1 - x^2) at 200 bits lies inside.
      mpfr_t r;
      mpfr_init2(r, 200);
      mpfr_set_d(r, xs[i], MPFR_RNDN);
      mpfr_sqr(r, r, MPFR_RNDN);
      mpfr_ui_sub(r, 1, r, MPFR_RNDN);
      mpfr_sqrt(r, r, MPFR_RNDN);
      if (k == 0) mpfr_neg(r, r, MPFR_RNDN);
      if (xs[i] != 0) {
        EXPECT_LT(mpfr_cmp(&b->left, r), 0) << i << " " << k;
        EXPECT_GT(mpfr_cmp(&b->right, r), 0) << i << " " << k;
      } else {
        EXPECT_EQ(mpfr_cmp_si(&b->left, k ? 1 : -1), 0);
        EXPECT_EQ(mpfr_cmp_si(&b->right, k ? 1 : -1), 0);
      }
      mpfr_clear(r);
    }
  }
  tci_clear(&t);
  EXPECT_EQ(t.count, 0);
}

TEST_F(Tci, WindowEndsAndCountingBelow) {
  bup_bz P = curve({{1, 2, 0}, {1, 0, 2}, {-1, 0, 0}});
  mpq_t x0, x1;
  mpq_init(x0);
  mpq_init(x1);
  mpq_set_ui(x1, 1, 1);
  tci t;
  tci_init(&t);
  // Window [1, 2] at x = 0: 1 kept exactly, -1 below.
  ASSERT_EQ(tci_points_q(&t, &P, x0, x1, 1, 2, 1, 30, 1, 0, 1), 1);
  ASSERT_EQ(t.ordinates[0].dim, 1);
  EXPECT_EQ(mpfr_cmp_si(&t.ordinates[0].data[0].left, 1), 0);
  EXPECT_EQ(mpfr_cmp_si(&t.ordinates[0].data[0].right, 1), 0);
  EXPECT_EQ(t.below[0], 1);
  // Window [-1, 1] at x = 0: both roots on the ends, kept, none below.
  ASSERT_EQ(tci_points_q(&t, &P, x0, x1, -1, 1, 1, 30, 1, 0, 1), 1);
  EXPECT_EQ(t.ordinates[0].dim, 2);
  EXPECT_EQ(t.below[0], 0);
  // No counting below an infinite lower end.
  ASSERT_EQ(tci_points_q(&t, &P, x0, x1, -INFINITY, 0.5, 1, 30, 1, 0, 1), 1);
  EXPECT_EQ(t.ordinates[0].dim, 1);
  EXPECT_EQ(t.below[0], 0);
  // Without counting, the roots below are dropped and not counted.
  ASSERT_EQ(tci_points_q(&t, &P, x0, x1, 0.5, 2, 1, 30, 0, 0, 1), 1);
  EXPECT_EQ(t.ordinates[0].dim, 1);
  EXPECT_EQ(t.below[0], 0);
  // Window (1/2, 3/4) near x = 0: nothing, one root (-1) below when counted.
  ASSERT_EQ(tci_points_q(&t, &P, x0, x1, 0.5, 0.75, 1, 30, 1, 0, 1), 1);
  EXPECT_EQ(t.ordinates[0].dim, 0);
  EXPECT_EQ(t.below[0], 1);
  mpq_clear(x0);
  mpq_clear(x1);
}

TEST_F(Tci, VanishingLineIsEmpty) {
  // x (y^2 - 1): the line x = 0 lies in the curve.
  bup_bz P = curve({{1, 1, 2}, {-1, 1, 0}});
  tci t;
  tci_init(&t);
  ASSERT_EQ(tci_points(&t, &P, 0, 1, -INFINITY, INFINITY, 2, 20, 1), 1);
  EXPECT_EQ(t.ordinates[0].dim, 0);
  EXPECT_EQ(t.ordinates[1].dim, 2);  // x = 1/2: y = ±1
}

TEST_F(Tci, RandomCurvesAgainstExactSignsAndSturm) {
  std::mt19937 rng(44);
  std::uniform_int_distribution<long> coef(-1000, 1000);
  for (int trial = 0; trial < 6; trial++) {
    std::vector<std::array<long, 3>> terms;
    for (int i = 0; i <= 8; i++)
      for (int j = 0; i + j <= 8; j++) terms.push_back({coef(rng), i, j});
    terms.push_back({1, 0, 8});
    bup_bz P = curve(terms);
    const int n = 16;
    tci whole, win;
    tci_init(&whole);
    tci_init(&win);
    ASSERT_EQ(tci_points(&whole, &P, -3, 3, -INFINITY, INFINITY, n, 40, 1), 1);
    ASSERT_EQ(tci_points(&win, &P, -3, 3, -2, 2.5, n, 40, 1), 1);
    mpq_t x, step;
    mpq_init(x);
    mpq_init(step);
    for (int i = 0; i < n; i++) {
      // x_i = -3 + 6 i / n
      mpq_set_si(x, 6 * i, n);
      mpq_canonicalize(x);
      mpq_set_si(step, -3, 1);
      mpq_add(x, x, step);
      EXPECT_TRUE(isolating(P, whole, i, x));
      EXPECT_TRUE(isolating(P, win, i, x));
      // The number of distinct real roots by FLINT's Sturm count of the
      // squarefree part of den^8 P(x_i, y), built here coefficient by
      // coefficient from the direct sums.
      dup_bz Fy;
      vec_bz_init(&Fy);
      vec_bz_resize(&Fy, P.dim, 0);
      mpz_t num, den, t2;
      mpz_inits(num, den, t2, nullptr);
      for (int j = 0; j < P.dim; j++) {
        mpz_set_ui(&Fy.data[j], 0);
        for (int k = 0; k < P.data[j].dim; k++) {
          mpz_pow_ui(num, mpq_numref(x), k);
          mpz_pow_ui(den, mpq_denref(x), 8 - k);
          mpz_mul(t2, num, den);
          mpz_addmul(&Fy.data[j], t2, &P.data[j].data[k]);
        }
      }
      mpz_clears(num, den, t2, nullptr);
      // FLINT's integers live in host memory.
      memory_suspend();
      fmpz_poly_t F, G, g;
      fmpz_poly_init(F);
      fmpz_poly_init(G);
      fmpz_poly_init(g);
      for (int j = 0; j < Fy.dim; j++) fmpz_poly_set_coeff_mpz(F, j, &Fy.data[j]);
      fmpz_poly_derivative(G, F);
      fmpz_poly_gcd(g, F, G);
      fmpz_poly_div(F, F, g);
      long sturm = fmpz_poly_num_real_roots_sturm(F);
      fmpz_poly_clear(F);
      fmpz_poly_clear(G);
      fmpz_poly_clear(g);
      memory_resume();
      EXPECT_EQ(whole.ordinates[i].dim, sturm) << trial << " " << i;
      // The window keeps exactly the whole line's roots inside [-2, 2.5].
      int inside = 0;
      for (int k = 0; k < whole.ordinates[i].dim; k++) {
        const bfi *b = &whole.ordinates[i].data[k];
        // Roots are at least 2^-40 apart from the window's ends or exactly on them.
        if (mpfr_cmp_d(&b->right, -2) >= 0 && mpfr_cmp_d(&b->left, 2.5) <= 0) inside++;
      }
      EXPECT_EQ(win.ordinates[i].dim, inside) << trial << " " << i;
    }
    mpq_clear(x);
    mpq_clear(step);
  }
}

TEST_F(Tci, OneAndEightThreadsAgree) {
  // Chebyshev T_6(x) + T_6(y): many crossings per line.
  const long T6[] = {-1, 0, 18, 0, -48, 0, 32};
  std::vector<std::array<long, 3>> terms;
  for (int k = 0; k <= 6; k++) {
    if (!T6[k]) continue;
    terms.push_back({T6[k], k, 0});
    terms.push_back({T6[k], 0, k});
  }
  bup_bz P = curve(terms);
  tci a, b;
  tci_init(&a);
  tci_init(&b);
  ASSERT_EQ(tci_points(&a, &P, -1, 1, -INFINITY, INFINITY, 40, 60, 1), 1);
  ASSERT_EQ(tci_points(&b, &P, -1, 1, -INFINITY, INFINITY, 40, 60, 8), 1);
  ASSERT_EQ(a.count, b.count);
  int total = 0;
  for (int i = 0; i < a.count; i++) {
    EXPECT_TRUE(mpfi_cmp(&a.abscissas.data[i], &b.abscissas.data[i]) == 0);
    ASSERT_EQ(a.ordinates[i].dim, b.ordinates[i].dim) << i;
    total += a.ordinates[i].dim;
    for (int k = 0; k < a.ordinates[i].dim; k++) {
      EXPECT_EQ(mpfr_cmp(&a.ordinates[i].data[k].left, &b.ordinates[i].data[k].left), 0);
      EXPECT_EQ(mpfr_cmp(&a.ordinates[i].data[k].right, &b.ordinates[i].data[k].right), 0);
    }
  }
  EXPECT_GT(total, 4 * a.count);
}

TEST_F(Tci, TransposeAndSubstitute) {
  // 3 x^2 y + 5 y^3 - 7 x
  bup_bz P = curve({{3, 2, 1}, {5, 0, 3}, {-7, 1, 0}});
  bup_bz T;
  bup_bz_init(&T);
  EXPECT_EQ(bup_bz_transpose(&T, &P), 2);
  bz c[1];
  mpz_init(c);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      bz d[1];
      mpz_init(d);
      bup_bz_get_coeff_xy(c, &P, i, j);
      bup_bz_get_coeff_xy(d, &T, j, i);
      EXPECT_EQ(mpz_cmp(c, d), 0) << i << " " << j;
    }
  // x = -2/3: 9 P(-2/3, y) = 12 y + 45 y^3 + 42.
  mpq_t x;
  mpq_init(x);
  mpq_set_si(x, -2, 3);
  dup_bz F;
  vec_bz_init(&F);
  substitute_x(&F, &P, 2, x);
  ASSERT_EQ(F.dim, 4);
  const long want[] = {42, 12, 0, 45};
  for (int j = 0; j < 4; j++) EXPECT_EQ(mpz_cmp_si(&F.data[j], want[j]), 0) << j;
  mpq_clear(x);
}

}  // namespace
