// Real solutions of a component: boxes checked against values computed
// independently with MPFI at high precision and against their significant
// bits; exact zeros of coordinates; one thread against eight; separation
// passes; the interval entry's refusals; caller's roots and their check;
// components read as records; the entries' early statuses.
#include "rur/rur_real.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "poly/dup_support.h"
#include "realroots/dsc.h"
#include "realroots/dsc_bz.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "rur/rur_real_impl.h"
#include "test_support.h"
#include "types/dyad.h"

namespace {

class RurReal : public InComputation {
 public:
  void poly(dup_bz *P, std::vector<long> c) {
    vec_bz_init(P);
    vec_bz_resize(P, (int)c.size(), 0);
    for (size_t i = 0; i < c.size(); i++) mpz_set_si(&P->data[i], c[i]);
    dup_bz_normalize(P);
  }
  dup_bz mul(const dup_bz &a, const dup_bz &b) {
    dup_bz r;
    vec_bz_init(&r);
    dup_bz_mul_school(&r, &a, &b);
    return r;
  }
  dup_bz deriv(const dup_bz &a) {
    dup_bz r;
    vec_bz_init(&r);
    dup_bz_derivative(&r, &a);
    return r;
  }
  // A list of numerators.
  bup_bz list(std::vector<dup_bz> ps) {
    bup_bz L;
    bup_bz_init(&L);
    bup_bz_resize(&L, (int)ps.size(), 0);
    for (size_t i = 0; i < ps.size(); i++) vec_bz_set(&L.data[i], &ps[i]);
    return L;
  }
  // a + 2^k b.
  dup_bz add_scaled(const dup_bz &a, const dup_bz &b, unsigned k) {
    dup_bz r;
    vec_bz_init(&r);
    vec_bz_resize(&r, std::max(a.dim, b.dim), 0);
    mpz_t t;
    mpz_init(t);
    for (int i = 0; i < r.dim; i++) {
      if (i < a.dim) mpz_set(&r.data[i], &a.data[i]);
      if (i < b.dim) {
        mpz_mul_2exp(t, &b.data[i], k);
        mpz_add(&r.data[i], &r.data[i], t);
      }
    }
    mpz_clear(t);
    dup_bz_normalize(&r);
    return r;
  }
  static const bfi *box(const rur_real &r, int i, int k) { return &r.coordinates.data[i * r.nvars + k]; }
  // The box holds the value v (an enclosure at 3000 bits) and has at least
  // `bits` significant bits.
  testing::AssertionResult holds(const bfi *b, const mpfi_t v, int bits) {
    if (!mpfi_is_inside(v, b)) return testing::AssertionFailure() << "value outside the box";
    if (bfi_true_prec(b) < bits) return testing::AssertionFailure() << bfi_true_prec(b) << " bits only";
    return testing::AssertionSuccess();
  }
  static bool same_bfi(const bfi *a, const bfi *b) {
    return mpfr_equal_p(&a->left, &b->left) && mpfr_equal_p(&a->right, &b->right);
  }
};

// f = (t^2 - 2)(t^3 - 3): real roots -sqrt 2, sqrt 2, cbrt 3 (in this order);
// coordinates t itself, t^2 (numerator t^2 f'), and t^2 - 2 (numerator
// (t^2 - 2) f', zero at the first two roots).
TEST_F(RurReal, BoxesHoldTheValuesWithTheBitsAsked) {
  dup_bz a, b;
  poly(&a, {-2, 0, 1});
  poly(&b, {-3, 0, 0, 1});
  dup_bz f = mul(a, b), df = deriv(f);
  dup_bz t2;
  poly(&t2, {0, 0, 1});
  dup_bz empty;
  vec_bz_init(&empty);
  bup_bz nums = list({empty, mul(t2, df), mul(a, df)});
  for (int bits : {53, 300}) {
    rur_real r;
    rur_real_init(&r);
    ASSERT_EQ(rur_real_solve(&r, &f, &df, &nums, nullptr, bits, nullptr, 1), 1);
    ASSERT_EQ(r.nsols, 3);
    ASSERT_EQ(r.nvars, 3);
    EXPECT_EQ(r.bits, bits);
    mpfi_t v[3], sq[3];
    for (int i = 0; i < 3; i++) {
      mpfi_init2(v[i], 3000);
      mpfi_init2(sq[i], 3000);
    }
    mpfi_set_ui(v[0], 2);
    mpfi_sqrt(v[0], v[0]);
    mpfi_neg(v[0], v[0]);
    mpfi_set_ui(v[1], 2);
    mpfi_sqrt(v[1], v[1]);
    mpfi_set_ui(v[2], 3);
    mpfi_cbrt(v[2], v[2]);
    for (int i = 0; i < 3; i++) {
      mpfi_sqr(sq[i], v[i]);
      EXPECT_TRUE(holds(&r.roots.data[i], v[i], bits)) << i;
      EXPECT_TRUE(holds(box(r, i, 0), v[i], bits)) << i;
      EXPECT_TRUE(holds(box(r, i, 1), sq[i], bits)) << i;
    }
    EXPECT_TRUE(mpfi_is_zero(box(r, 0, 2)));
    EXPECT_TRUE(mpfi_is_zero(box(r, 1, 2)));
    EXPECT_GT(mpfi_is_strictly_pos(box(r, 2, 2)), 0);
    for (int i = 0; i < 3; i++) {
      mpfi_clear(v[i]);
      mpfi_clear(sq[i]);
    }
  }
}

// T_60, whose coefficients (up to some 2^80) cancel to values below 1 at
// its roots cos((2j + 1) pi / 120), so every root's interval is narrowed
// where the sums lose about 80 bits: the boxes of t, t^2 (numerator t^2
// f') and t^3 - t (numerator (t^3 - t) f', a sign change between roots)
// hold the values made from the roots' closed form at 3000 bits.
TEST_F(RurReal, CancellingCoefficientsStillGiveTheBits) {
  const int n = 60;
  dup_bz a, b, t2;
  poly(&a, {1});
  poly(&b, {0, 1});
  poly(&t2, {0, 2});
  for (int i = 1; i < n; i++) {
    dup_bz c = mul(t2, b);
    for (int j = 0; j < a.dim; j++) mpz_sub(&c.data[j], &c.data[j], &a.data[j]);
    dup_bz_normalize(&c);
    a = b;
    b = c;
  }
  dup_bz f = b, df = deriv(f), sq, cube, empty;
  poly(&sq, {0, 0, 1});
  poly(&cube, {0, -1, 0, 1});
  vec_bz_init(&empty);
  bup_bz nums = list({empty, mul(sq, df), mul(cube, df)});
  for (int bits : {53, 400}) {
    rur_real r;
    rur_real_init(&r);
    ASSERT_EQ(rur_real_solve(&r, &f, &df, &nums, nullptr, bits, nullptr, 1), 1);
    ASSERT_EQ(r.nsols, n);
    mpfi_t v, w, pi;
    mpfi_init2(v, 3000);
    mpfi_init2(w, 3000);
    mpfi_init2(pi, 3000);
    mpfi_const_pi(pi);
    for (int i = 0; i < n; i++) {
      // Ascending roots: i-th is cos((2(n - 1 - i) + 1) pi / (2n)).
      mpfi_mul_ui(v, pi, (unsigned long)(2 * (n - 1 - i) + 1));
      mpfi_div_ui(v, v, 2 * n);
      mpfi_cos(v, v);
      EXPECT_TRUE(holds(box(r, i, 0), v, bits)) << i;
      mpfi_sqr(w, v);
      EXPECT_TRUE(holds(box(r, i, 1), w, bits)) << i;
      mpfi_mul(w, w, v);
      mpfi_sub(w, w, v);
      EXPECT_TRUE(holds(box(r, i, 2), w, bits)) << i;
    }
    mpfi_clear(pi);
    mpfi_clear(w);
    mpfi_clear(v);
  }
}

// Numerators r(t) f' + 2^k f q(t), whose coefficients of up to 2^k cancel
// at every root down to the value r(t) f'(t): the box of r(t) f' / f' holds
// r at the roots, written in closed form at 3000 bits.  Rows: f = t^2 - 2
// with k = 300 (magnitudes in doubles) and k = 1100 (beyond them); f with
// the close roots +-sqrt 2 and +-sqrt(2 + 2^-100), r = t^2 (the values 2 and
// 2 + 2^-100 exactly); all at 53 and 1000 bits.
TEST_F(RurReal, CancellingNumeratorsHoldTheirValues) {
  struct row {
    std::vector<long> f1, f2;  // f = f1 f2 (f2 scaled by 2^100 - 1 when close)
    bool close;
    std::vector<long> q, r;
    unsigned k;
  };
  const std::vector<row> rows = {
      {{-2, 0, 1}, {1}, false, {1, 0, 0, 1}, {1, 1}, 300},
      {{-2, 0, 1}, {1}, false, {0, 1}, {0, 1, 1}, 1100},
      {{-2, 0, 1}, {-2, 0, 1}, true, {0, 1}, {0, 0, 1}, 400},
  };
  for (const row &w : rows) {
    dup_bz f1, f2, q, rr, one;
    poly(&f1, w.f1);
    poly(&f2, w.f2);
    poly(&q, w.q);
    poly(&rr, w.r);
    if (w.close) {
      poly(&one, {-1});
      f2 = add_scaled(one, f2, 100);  // 2^100 (t^2 - 2) - 1
    }
    dup_bz f = mul(f1, f2), df = deriv(f), empty;
    vec_bz_init(&empty);
    bup_bz nums = list({empty, add_scaled(mul(rr, df), mul(f, q), w.k)});
    // The roots in closed form, ascending.
    std::vector<mpfi_ptr> t;
    int n = w.close ? 4 : 2;
    for (int i = 0; i < n; i++) {
      mpfi_ptr x = (mpfi_ptr)malloc(sizeof(bfi));
      mpfi_init2(x, 3000);
      mpfi_set_ui(x, 1);
      mpfi_mul_2si(x, x, -100);
      mpfi_add_ui(x, x, 2);
      if (!w.close || i == 1 || i == 2) mpfi_set_ui(x, 2);
      mpfi_sqrt(x, x);
      if (i < n / 2) mpfi_neg(x, x);
      t.push_back(x);
    }
    mpfi_t v, tk;
    mpfi_init2(v, 3000);
    mpfi_init2(tk, 3000);
    for (int bits : {53, 1000}) {
      rur_real res;
      rur_real_init(&res);
      ASSERT_EQ(rur_real_solve(&res, &f, &df, &nums, nullptr, bits, nullptr, 1), 1);
      ASSERT_EQ(res.nsols, n);
      for (int i = 0; i < n; i++) {
        mpfi_set_ui(v, 0);
        mpfi_set_ui(tk, 1);
        for (int j = 0; j < rr.dim; j++) {
          mpfi_t c;
          mpfi_init2(c, 3000);
          mpfi_mul_z(c, tk, &rr.data[j]);
          mpfi_add(v, v, c);
          mpfi_clear(c);
          mpfi_mul(tk, tk, t[i]);
        }
        EXPECT_TRUE(holds(box(res, i, 0), t[i], bits)) << w.k << " " << bits << " " << i;
        EXPECT_TRUE(holds(box(res, i, 1), v, bits)) << w.k << " " << bits << " " << i;
        if (w.close) {
          // t^2 exactly: 2 + 2^-100 at the outer roots, 2 at the inner ones.
          mpq_t e;
          mpq_init(e);
          mpq_set_ui(e, 1, 1);
          mpq_div_2exp(e, e, 100);
          if (i == 1 || i == 2) mpq_set_ui(e, 0, 1);
          mpq_t two;
          mpq_init(two);
          mpq_set_ui(two, 2, 1);
          mpq_add(e, e, two);
          EXPECT_TRUE(mpfi_is_inside_q(e, box(res, i, 1))) << bits << " " << i;
          mpq_clear(two);
          mpq_clear(e);
        }
      }
      rur_real_clear(&res);
    }
    mpfi_clear(tk);
    mpfi_clear(v);
    for (mpfi_ptr x : t) {
      mpfi_clear(x);
      free(x);
    }
  }
}

TEST_F(RurReal, MultiplesOfFAreExactZeros) {
  dup_bz f, c, empty;
  poly(&f, {-2, 0, 1});
  poly(&c, {-14, 0, 7});  // 7 f
  vec_bz_init(&empty);
  dup_bz df = deriv(f);
  bup_bz nums = list({c, empty});
  bz dens[2];
  mpz_init_set_ui(&dens[0], 5);
  mpz_init_set_ui(&dens[1], 3);
  rur_real r;
  rur_real_init(&r);
  ASSERT_EQ(rur_real_solve(&r, &f, &df, &nums, dens, 64, nullptr, 1), 1);
  ASSERT_EQ(r.nsols, 2);
  for (int i = 0; i < 2; i++) EXPECT_TRUE(mpfi_is_zero(box(r, i, 0)));
  // The empty numerator is the root: no division by its denominator.
  EXPECT_GT(mpfi_is_strictly_neg(box(r, 0, 1)), 0);
  EXPECT_TRUE(mpfr_cmp_d(&box(r, 1, 1)->left, 1.41) > 0 && mpfr_cmp_d(&box(r, 1, 1)->right, 1.42) < 0);
  mpz_clear(&dens[0]);
  mpz_clear(&dens[1]);
}

TEST_F(RurReal, NoRealRootCountsAndBits) {
  dup_bz f, df, empty;
  poly(&f, {1, 0, 1});
  df = deriv(f);
  vec_bz_init(&empty);
  bup_bz nums = list({empty});
  rur_real r;
  rur_real_init(&r);
  ASSERT_EQ(rur_real_solve(&r, &f, &df, &nums, nullptr, 64, nullptr, 4), 1);
  EXPECT_EQ(r.nsols, 0);
  EXPECT_EQ(r.nvars, 1);
  // bits 0: -3 with out untouched.
  r.nsols = 77;
  EXPECT_EQ(rur_real_solve(&r, &f, &df, &nums, nullptr, 0, nullptr, 1), SARN_EINPUT);
  EXPECT_EQ(r.nsols, 77);
  // A constant eliminant.
  dup_bz one;
  poly(&one, {5});
  EXPECT_EQ(rur_real_solve(&r, &one, &df, &nums, nullptr, 64, nullptr, 1), SARN_EINPUT);
  EXPECT_STREQ(sarn_last_error_msg(), "the eliminant is constant");
  EXPECT_EQ(r.nsols, 0);
}

TEST_F(RurReal, OneThreadAndEightGiveTheSameBoxes) {
  // 24 real roots: (t^2 - k) for k = 1 .. 12 with coordinates t^3 and t + 1.
  dup_bz f;
  poly(&f, {1});
  for (int k = 1; k <= 12; k++) {
    dup_bz q;
    poly(&q, {-k, 0, 1});
    f = mul(f, q);
  }
  dup_bz df = deriv(f), t3, t1;
  poly(&t3, {0, 0, 0, 1});
  poly(&t1, {1, 1});
  bup_bz nums = list({mul(t3, df), mul(t1, df)});
  rur_real r1, r8;
  rur_real_init(&r1);
  rur_real_init(&r8);
  ASSERT_EQ(rur_real_solve(&r1, &f, &df, &nums, nullptr, 100, nullptr, 1), 1);
  ASSERT_EQ(r1.nsols, 24);
  // The same roots handed over by the caller, in a shuffled order.
  std::vector<dsc_root> roots(24);
  for (int i = 0; i < 24; i++) {
    int j = (i * 7) % 24;
    dyad_init(&roots[j].lo);
    dyad_init(&roots[j].hi);
    dyad_set_mpfr(&roots[j].lo, &r1.roots.data[i].left);
    dyad_set_mpfr(&roots[j].hi, &r1.roots.data[i].right);
    roots[j].exact = 0;
  }
  rur_real c1;
  rur_real_init(&c1);
  ASSERT_EQ(rur_coords(&c1, roots.data(), 24, &f, &df, &nums, nullptr, 100, nullptr, 1, 1), 1);
  sarn_threads_set_nb(8);
  ASSERT_EQ(rur_coords(&r8, roots.data(), 24, &f, &df, &nums, nullptr, 100, nullptr, 8, 1), 1);
  sarn_threads_set_nb(1);
  ASSERT_EQ(r8.nsols, 24);
  for (int i = 0; i < 24; i++) {
    EXPECT_TRUE(same_bfi(&c1.roots.data[i], &r8.roots.data[i])) << i;
    EXPECT_TRUE(same_bfi(&c1.den_values.data[i], &r8.den_values.data[i])) << i;
    for (int k = 0; k < 2; k++) EXPECT_TRUE(same_bfi(box(c1, i, k), box(r8, i, k))) << i;
  }
  // Rows follow the caller's order: row (i * 7) % 24 is solution i.
  for (int i = 0; i < 24; i++) EXPECT_TRUE(mpfi_is_inside(box(c1, (i * 7) % 24, 1), box(r1, i, 1)) ||
                                           mpfi_is_inside(box(r1, i, 1), box(c1, (i * 7) % 24, 1)))
      << i;
}

TEST_F(RurReal, NearlyCoincidentSolutionsDoubleTheBits) {
  // Roots 1 and 2; the coordinate 1 + t 2^-70 tells them apart only past 70
  // bits.
  dup_bz f, t1;
  poly(&f, {2, -3, 1});
  dup_bz df = deriv(f);
  vec_bz_init(&t1);
  vec_bz_resize(&t1, 2, 0);
  mpz_ui_pow_ui(&t1.data[0], 2, 70);
  mpz_set_ui(&t1.data[1], 1);
  bup_bz nums = list({mul(t1, df)});
  bz d[1];
  mpz_init(d);
  mpz_ui_pow_ui(d, 2, 70);
  captured_output.clear();
  sarn_set_output(capture_output);
  int verbose = sarn_alg_verbose;
  sarn_alg_verbose = 2;
  rur_real r;
  rur_real_init(&r);
  int res = rur_real_solve(&r, &f, &df, &nums, d, 20, nullptr, 2);
  sarn_alg_verbose = verbose;
  sarn_set_output(nullptr);
  ASSERT_EQ(res, 1);
  EXPECT_NE(captured_output.find("[two solutions not told apart at 21 bits: 42] "), std::string::npos)
      << captured_output;
  EXPECT_NE(captured_output.find("[two solutions not told apart at 42 bits: 84] "), std::string::npos);
  EXPECT_NE(captured_output.find("[coordinates at 84 bits "), std::string::npos);
  EXPECT_EQ(captured_output.find("[coordinates at 168 bits "), std::string::npos);
  EXPECT_NE(captured_output.find("[isolation "), std::string::npos);
  ASSERT_EQ(r.nsols, 2);
  EXPECT_EQ(r.bits, 20);
  // Rows in root order, the boxes now apart.
  EXPECT_LT(mpfr_cmp_d(&r.roots.data[0].right, 1.5), 0);
  EXPECT_TRUE(mpfr_less_p(&box(r, 0, 0)->right, &box(r, 1, 0)->left));
  mpz_clear(d);
}

// Only the first coordinate to the working bits: two solutions equal in it
// are still told apart by the second, evaluated on the refined root.
TEST_F(RurReal, FirstCoordinateOnlyStillSeparates) {
  dup_bz f, t2, empty;
  poly(&f, {-2, 0, 1});
  poly(&t2, {0, 0, 1});
  vec_bz_init(&empty);
  dup_bz df = deriv(f);
  bup_bz nums = list({mul(t2, df), empty});
  dsc_options o;
  dsc_options_default(&o);
  o.spare17 = 0;
  for (int newton : {0, 1}) {
    o.spare18 = newton;
    rur_real r;
    rur_real_init(&r);
    ASSERT_EQ(rur_real_solve(&r, &f, &df, &nums, nullptr, 80, &o, 1), 1);
    ASSERT_EQ(r.nsols, 2);
    EXPECT_GE(bfi_true_prec(box(r, 0, 0)), 80);
    EXPECT_TRUE(mpfr_less_p(&box(r, 0, 1)->right, &box(r, 1, 1)->left));
  }
}

TEST_F(RurReal, OneRootInAnInterval) {
  dup_bz a, b;
  poly(&a, {-1, 2});  // root 1/2, a dyadic point
  poly(&b, {-2, 0, 1});
  dup_bz f = mul(a, b), df = deriv(f), empty;
  vec_bz_init(&empty);
  bup_bz nums = list({empty});
  struct Case {
    double lo, hi;
    int expect;
  } cases[] = {
      {1.0, 2.0, 1},       // sqrt 2
      {-2.0, 1.0, 0},      // two roots
      {2.0, 3.0, 0},       // none
      {2.0, 1.0, 0},       // reversed
      {0.5, 0.5, 1},       // the dyadic root itself
      {0.25, 0.25, 0},     // a point that is no root
      {0.5, 1.0, 0},       // a root at an end
  };
  for (auto &c : cases) {
    bfi I[1];
    mpfi_init2(I, 64);
    mpfr_set_d(&I->left, c.lo, MPFR_RNDN);
    mpfr_set_d(&I->right, c.hi, MPFR_RNDN);
    rur_real r;
    rur_real_init(&r);
    EXPECT_EQ(rur_real_solve_at(&r, I, &f, &df, &nums, nullptr, 64, nullptr), c.expect) << c.lo << " " << c.hi;
    EXPECT_EQ(r.nsols, c.expect);
    if (c.expect && c.lo == c.hi) {
      EXPECT_EQ(mpfr_cmp_d(&r.roots.data[0].left, 0.5), 0);
      EXPECT_EQ(mpfr_cmp_d(&r.roots.data[0].right, 0.5), 0);
      EXPECT_EQ(mpfr_cmp_d(&box(r, 0, 0)->left, 0.5), 0);
    }
  }
  bfi I[1];
  mpfi_init2(I, 64);
  mpfr_set_nan(&I->left);
  mpfr_set_d(&I->right, 1, MPFR_RNDN);
  rur_real r;
  rur_real_init(&r);
  EXPECT_EQ(rur_real_solve_at(&r, I, &f, &df, &nums, nullptr, 64, nullptr), 0);
  // All roots: the dyadic root's box holds 1/2.
  ASSERT_EQ(rur_real_solve(&r, &f, &df, &nums, nullptr, 64, nullptr, 1), 1);
  ASSERT_EQ(r.nsols, 3);
  mpfi_t half;
  mpfi_init2(half, 64);
  mpfi_set_d(half, 0.5);
  EXPECT_TRUE(mpfi_is_inside(half, box(r, 1, 0)));
  mpfi_clear(half);
}

// The interval entry accepts exactly the intervals on which the Descartes
// bound of f is 1, whichever precision (or the exact count) settles it:
// intervals around roots of T_12 and T_160 (whose coefficients cancel by
// some 200 bits near the roots) that hold one root or three, and a cubic
// whose roots lie 2^-700 apart, which no interval image at the first
// precisions settles.  The oracle is the exact count on the frame.
TEST_F(RurReal, IntervalCountsAgreeWithTheExactCount) {
  auto chebyshev = [&](int n) {
    dup_bz a, b, t2;
    poly(&a, {1});
    poly(&b, {0, 1});
    poly(&t2, {0, 2});
    for (int i = 1; i < n; i++) {
      dup_bz c = mul(t2, b);
      for (int j = 0; j < a.dim; j++) mpz_sub(&c.data[j], &c.data[j], &a.data[j]);
      dup_bz_normalize(&c);
      a = b;
      b = c;
    }
    return b;
  };
  auto exact_count = [](const dup_bz *f, const bfi *I) {
    dyad lo, hi;
    dyad_init(&lo);
    dyad_init(&hi);
    dyad_set_mpfr(&lo, &I->left);
    dyad_set_mpfr(&hi, &I->right);
    int k = std::max(std::max(0, -(int)lo.e), -(int)hi.e);
    mpz_t a, b;
    mpz_init(a);
    mpz_init(b);
    mpz_mul_2exp(a, lo.m, (mp_bitcnt_t)(lo.e + k));
    mpz_mul_2exp(b, hi.m, (mp_bitcnt_t)(hi.e + k));
    vec_bz Q;
    dsc_bz_frame_interval(&Q, f, a, b, k);
    dsc_var01_count c;
    dsc_bz_var_01(&c, &Q, -1, nullptr);
    return c.lower;
  };
  int seen[2] = {0, 0};
  auto check = [&](const dup_bz &f, const bfi *I) {
    dup_bz df = deriv(f), empty;
    vec_bz_init(&empty);
    bup_bz nums = list({empty});
    int want = exact_count(&f, I) == 1 ? 1 : 0;
    rur_real r;
    rur_real_init(&r);
    EXPECT_EQ(rur_real_solve_at(&r, I, &f, &df, &nums, nullptr, 16, nullptr), want)
        << mpfr_get_d(&I->left, MPFR_RNDN) << " " << mpfr_get_d(&I->right, MPFR_RNDN) << " degree " << f.dim - 1;
    if (want) EXPECT_TRUE(mpfi_is_inside(&r.roots.data[0], I));
    seen[want]++;
  };
  for (int n : {12, 160}) {
    dup_bz f = chebyshev(n);
    for (int j : {0, 1, n / 2, n - 2}) {
      double pi = 3.14159265358979323846, r = cos((2 * j + 1) * pi / (2 * n));
      double s = r - cos((2 * j + 3) * pi / (2 * n));  // to the next root below
      for (double w : {0.25, 1.2}) {
        bfi I[1];
        mpfi_init2(I, 64);
        mpfr_set_d(&I->left, r - w * s, MPFR_RNDN);
        mpfr_set_d(&I->right, r + w * s, MPFR_RNDN);
        check(f, I);
      }
    }
  }
  // (2^700 t - A)(2^700 t - A - 1)(2^700 t - A - 2), A = 2^700 + 5.
  dup_bz f;
  poly(&f, {1});
  mpz_t A;
  mpz_init(A);
  mpz_ui_pow_ui(A, 2, 700);
  for (int i = 0; i < 3; i++) {
    dup_bz l;
    poly(&l, {0, 1});
    mpz_ui_pow_ui(&l.data[1], 2, 700);
    mpz_add_ui(&l.data[0], A, (unsigned long)(5 + i));
    mpz_neg(&l.data[0], &l.data[0]);
    f = mul(f, l);
  }
  for (int hi2 : {1, 5}) {  // (A - 1/2, A + 1/2) holds one root, (A - 1/2, A + 5/2) three
    bfi I[1];
    mpfi_init2(I, 800);
    mpz_t e;
    mpz_init(e);
    mpz_mul_2exp(e, A, 1);
    mpz_add_ui(e, e, 2 * 5 - 1);
    mpfr_set_z_2exp(&I->left, e, -701, MPFR_RNDN);
    mpz_add_ui(e, e, (unsigned long)(1 + hi2));
    mpfr_set_z_2exp(&I->right, e, -701, MPFR_RNDN);
    check(f, I);
  }
  EXPECT_GT(seen[0], 3);
  EXPECT_GT(seen[1], 3);
}

TEST_F(RurReal, CallersRootsAreChecked) {
  dup_bz f, df, empty;
  poly(&f, {-2, 0, 1});
  df = deriv(f);
  vec_bz_init(&empty);
  bup_bz nums = list({empty});
  struct Case {
    int lo_num, lo_e, hi_num, hi_e;
    const char *msg;
  } cases[] = {
      {3, -1, 1, 0, "interval 1: lo > hi"},
      {1, 0, 1, 0, "interval 1: the point is not a root of f"},
      {0, 0, 1, 0, "interval 1: f has the same sign inside both bounds, no root in the open interval"},
  };
  for (auto &c : cases) {
    dsc_root roots[2];
    for (auto &r : roots) {
      dyad_init(&r.lo);
      dyad_init(&r.hi);
      r.exact = 0;
    }
    dyad_set_si_2exp(&roots[0].lo, 1, 0);
    dyad_set_si_2exp(&roots[0].hi, 2, 0);
    dyad_set_si_2exp(&roots[1].lo, c.lo_num, c.lo_e);
    dyad_set_si_2exp(&roots[1].hi, c.hi_num, c.hi_e);
    rur_real r;
    rur_real_init(&r);
    EXPECT_EQ(rur_coords(&r, roots, 2, &f, &df, &nums, nullptr, 64, nullptr, 1, 1), SARN_EINPUT);
    EXPECT_STREQ(sarn_last_error_msg(), c.msg);
    EXPECT_EQ(r.nsols, 0);
  }
  rur_real r;
  rur_real_init(&r);
  EXPECT_EQ(rur_coords(&r, nullptr, -1, &f, &df, &nums, nullptr, 64, nullptr, 1, 0), SARN_EINPUT);
  EXPECT_STREQ(sarn_last_error_msg(), "a negative number of roots");
}

TEST_F(RurReal, ComponentRecords) {
  // x = t, y = (t^2 + 1) / 3 over f = t^2 - 2 (so y = 1 at both roots),
  // written as a record with f's denominator 2: f = (2 t^2 - 4) / 2.
  rur_qq q;
  rur_qq_init(&q);
  q.nvars = 2;
  q.sep = 0;
  set_form(&q.form, 2, 0, 0);
  bup_bz_resize(&q.polys, 2, 0);
  vec_bz_resize(&q.dens, 2, 0);
  dup_bz_set_si_array(&q.polys.data[0], std::vector<int>{-4, 0, 2}.data(), 3);
  mpz_set_ui(&q.dens.data[0], 2);
  // y = num / (den f') with f = F / 2: y = 2 num / (3 F'), F' = 4 t: num = (t^2 + 1) t * 2 ... choose num = t^3 + t,
  // den 3: 2 (t^3 + t) / (3 * 4 t) = (t^2 + 1) / 6 = 1/2.
  dup_bz_set_si_array(&q.polys.data[1], std::vector<int>{0, 1, 0, 1}.data(), 4);
  mpz_set_ui(&q.dens.data[1], 3);
  rur_real r;
  rur_real_init(&r);
  ASSERT_EQ(rur_real_solve_rur(&r, &q, 60, nullptr, 1), 1);
  ASSERT_EQ(r.nsols, 2);
  ASSERT_EQ(r.nvars, 2);
  for (int i = 0; i < 2; i++) {
    mpfi_t half;
    mpfi_init2(half, 64);
    mpfi_set_d(half, 0.5);
    EXPECT_TRUE(mpfi_is_inside(half, box(r, i, 1))) << i;
    EXPECT_GE(bfi_true_prec(box(r, i, 1)), 60);
    mpfi_clear(half);
  }
  EXPECT_LT(mpfr_sgn(&box(r, 0, 0)->right), 0);
  // A zero numerator is an exact zero.
  vec_bz_resize(&q.polys.data[1], 0, 0);
  ASSERT_EQ(rur_real_solve_rur(&r, &q, 60, nullptr, 1), 1);
  EXPECT_TRUE(mpfi_is_zero(box(r, 0, 1)));
  // Counts that do not match.
  q.nvars = 3;
  r.nsols = 9;
  EXPECT_EQ(rur_real_solve_rur(&r, &q, 60, nullptr, 1), SARN_EINPUT);
  EXPECT_EQ(r.nsols, 9);
  EXPECT_EQ(rur_real_solve_rur(&r, &q, 0, nullptr, 1), SARN_EINPUT);
  // A linear form: N numerators, none of them the root.
  q.nvars = 2;
  q.sep = -1;
  set_form(&q.form, 2, -1, 1);
  bup_bz_resize(&q.polys, 3, 0);
  vec_bz_resize(&q.dens, 3, 0);
  dup_bz_set_si_array(&q.polys.data[1], std::vector<int>{0, 8}.data(), 2);  // 2 * 8 t / (1 * 4 t) = 4
  dup_bz_set_si_array(&q.polys.data[2], std::vector<int>{0, 0, 4}.data(), 3);  // 2 * 4 t^2 / (4 t) = 2 t
  mpz_set_ui(&q.dens.data[1], 1);
  mpz_set_ui(&q.dens.data[2], 1);
  ASSERT_EQ(rur_real_solve_rur(&r, &q, 60, nullptr, 1), 1);
  ASSERT_EQ(r.nvars, 2);
  mpfi_t four;
  mpfi_init2(four, 64);
  mpfi_set_ui(four, 4);
  EXPECT_TRUE(mpfi_is_inside(four, box(r, 1, 0)));
  mpfi_clear(four);
  EXPECT_GT(mpfr_cmp_d(&box(r, 1, 1)->left, 2.828), 0);
}

// A denominator that vanishes at a root: its refinement gives up past 2^20
// bits instead of doubling for ever.
TEST_F(RurReal, DenominatorWithoutSign) {
  dup_bz f, empty;
  poly(&f, {-2, 0, 1});
  vec_bz_init(&empty);
  bup_bz nums = list({empty});
  rur_real r;
  rur_real_init(&r);
  EXPECT_EQ(rur_real_solve(&r, &f, &f, &nums, nullptr, 53, nullptr, 1), SARN_EINTERNAL);
  EXPECT_STREQ(sarn_last_error_msg(), "no sign of the denominator at root 0");
  EXPECT_EQ(r.nsols, 0);
}

// Interrupts at every poll in turn, on one and on four threads, with
// numerators whose gcds with f the jobs share: every run ends with the
// interrupt or with the solutions, and the job's mutex is never left locked
// (ThreadSanitizer reports the destruction of a locked mutex).
std::atomic<int> polls_left{-1};
void interrupt_when_due() {
  if (polls_left.fetch_sub(1) == 0) sarn_raise(SARN_EINTR, "interrupted");
}

TEST_F(RurReal, InterruptsLeaveNothingLocked) {
  dup_bz a, b, c;
  poly(&a, {-2, 0, 1});
  poly(&b, {-3, 0, 0, 1});
  poly(&c, {-5, 0, 1});
  dup_bz f = mul(mul(a, b), c), df = deriv(f), empty;
  vec_bz_init(&empty);
  bup_bz nums = list({mul(a, df), mul(c, df), empty});
  sarn_threads_set_nb(4);
  sarn_set_check_interrupt(interrupt_when_due);
  int interrupted = 0, solved = 0;
  for (int threads : {1, 4}) {
    solved = 0;
    for (int n = 0; n < 2000 && solved < 3; n++) {
      polls_left = n;
      rur_real r;
      rur_real_init(&r);
      int res = rur_real_solve(&r, &f, &df, &nums, nullptr, 64, nullptr, threads);
      ASSERT_TRUE(res == 1 || res == SARN_EINTR) << res << " at poll " << n << " on " << threads;
      if (res == 1) {
        solved++;
        EXPECT_EQ(r.nsols, 5);
      } else {
        interrupted++;
        EXPECT_EQ(r.nsols, 0);
      }
    }
  }
  polls_left = -1;
  sarn_set_check_interrupt(nullptr);
  sarn_threads_set_nb(1);
  EXPECT_GT(interrupted, 10);
  EXPECT_GT(solved, 0);
}

// The isolator reports failure (here on an eliminant with a zero top
// coefficient, which has no root bound): result 0 and an empty record.
TEST_F(RurReal, FailedIsolationGivesZero) {
  dup_bz f, empty;
  poly(&f, {-2, 0, 1});
  dup_bz df = deriv(f);
  vec_bz_resize(&f, 4, 0);
  vec_bz_init(&empty);
  bup_bz nums = list({empty});
  dsc_options o;
  dsc_options_default(&o);
  o.squarefree = 1;
  rur_real r;
  rur_real_init(&r);
  EXPECT_EQ(rur_real_solve(&r, &f, &df, &nums, nullptr, 64, &o, 1), 0);
  EXPECT_EQ(r.nsols, 0);
  EXPECT_EQ(r.roots.dim, 0);
}

TEST_F(RurReal, TimersAndIsRootOf) {
  rur_real_times_reset();
  double s = 1, i = 1, c = 1;
  rur_real_times(&s, &i, &c);
  EXPECT_EQ(s + i + c, 0);
  dup_bz a, b;
  poly(&a, {-2, 0, 1});
  poly(&b, {-3, 0, 0, 1});
  dup_bz f = mul(mul(a, a), b), one, empty;  // a repeated factor
  poly(&one, {1});
  vec_bz_init(&empty);
  bup_bz nums = list({empty});
  rur_real r;
  rur_real_init(&r);
  ASSERT_EQ(rur_real_solve(&r, &f, &one, &nums, nullptr, 64, nullptr, 1), 1);
  EXPECT_EQ(r.nsols, 3);
  rur_real_times(&s, nullptr, &c);
  EXPECT_GE(s, 0);
  EXPECT_GT(c, 0);
  // is_root_of on the interval of sqrt 2.
  bfi I[1];
  mpfi_init2(I, 64);
  mpfi_interv_d(I, 1.0, 2.0);
  int sign = 7;
  EXPECT_EQ(is_root_of(I, &a, &sign), 1);
  EXPECT_EQ(sign, -1);
  EXPECT_EQ(is_root_of(I, &b, nullptr), 1);
  mpfi_interv_d(I, 1.5, 2.0);
  EXPECT_EQ(is_root_of(I, &a, nullptr), 0);
  mpfi_interv_d(I, 2.0, 3.0);
  dup_bz c2;
  poly(&c2, {-2, 1});
  EXPECT_EQ(is_root_of(I, &c2, nullptr), -1);
  mpfi_interv_d(I, 2.0, 2.0);
  EXPECT_EQ(is_root_of(I, &c2, nullptr), 1);
  EXPECT_EQ(is_root_of(I, &a, nullptr), 0);
}

}  // namespace
