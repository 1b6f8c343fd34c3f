// Univariate evaluations of integer and interval polynomials against exact
// rational values, signs at points with a rising precision against exact
// signs, the quadratic solver and the two system rewriters.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <string>
#include <vector>

#include "gmp_on_heap.h"
#include "numbers.h"
#include "realroots/uni_eval.h"
#include "runtime/sarn_init.h"
#include "test_support.h"

namespace {

// An integer polynomial from its coefficients, constant term first; zero
// coefficients make no term.  The terms are stored highest degree first when
// high_first is set, so that both orders of the terms are tried.
void make_bz(pol_bz *f, const std::vector<long> &q, bool high_first = false) {
  std::vector<double> co;
  std::vector<int> ex;
  for (size_t i = 0; i < q.size(); i++) {
    size_t k = high_first ? q.size() - 1 - i : i;
    if (q[k] == 0) continue;
    co.push_back((double)q[k]);
    ex.push_back((int)k);
  }
  pol_bz_set_init_d(f, 1, 0, (int)co.size(), co.data(), ex.data());
}

// The same with big coefficients given as decimal strings.
void make_bz_str(pol_bz *f, const std::vector<std::string> &q) {
  std::vector<int> ex;
  std::vector<double> zero;
  for (size_t k = 0; k < q.size(); k++) {
    ex.push_back((int)k);
    zero.push_back(0);
  }
  pol_bz_set_init_d(f, 1, 0, (int)q.size(), zero.data(), ex.data());
  for (size_t k = 0; k < q.size(); k++) mpz_set_str(&f->terms[k].co, q[k].c_str(), 10);
}

// The exact value of f at the rational x.
void exact_value(mpq_t v, const pol_bz *f, const mpq_t x) {
  mpq_t p, t;
  mpq_inits(p, t, nullptr);
  mpq_set_ui(v, 0, 1);
  for (int k = 0; k < f->nterms; k++) {
    mpq_set_ui(p, 1, 1);
    for (int e = 0; e < f->terms[k].exps.data[0]; e++) mpq_mul(p, p, x);
    mpq_set_z(t, &f->terms[k].co);
    mpq_mul(t, t, p);
    mpq_add(v, v, t);
  }
  mpq_clears(p, t, nullptr);
}

int exact_sign_at(const pol_bz *f, const bfr *x) {
  mpq_t xq, v;
  mpq_inits(xq, v, nullptr);
  mpfr_get_q(xq, x);
  exact_value(v, f, xq);
  int s = mpq_sgn(v);
  mpq_clears(xq, v, nullptr);
  return s;
}

// y holds the exact value of f at x.
bool encloses_value_at(const bfi *y, const pol_bz *f, const bfr *x) {
  mpq_t xq, v;
  mpq_inits(xq, v, nullptr);
  mpfr_get_q(xq, x);
  exact_value(v, f, xq);
  bool in = mpfr_cmp_q(&y->left, v) <= 0 && mpfr_cmp_q(&y->right, v) >= 0;
  mpq_clears(xq, v, nullptr);
  return in;
}

bool is(const bfi *x, double lo, double hi) {
  return mpfr_cmp_d(&x->left, lo) == 0 && mpfr_cmp_d(&x->right, hi) == 0;
}

class UniEvalTest : public PrecHeapTest {};

// ----- evaluations

// Random polynomials of degree up to 12 with coefficients up to 2^80 at
// random intervals: the value at each end and at the midpoint lies in the
// enclosure; at a point of 60 bits and 1024 bits of precision the value is
// exact.
TEST_F(UniEvalTest, EnclosuresHoldTheExactValues) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 60; trial++) {
    SCOPED_TRACE(trial);
    int deg = (int)(rng() % 13);
    pol_bz f;
    std::vector<long> q(deg + 1);
    for (long &c : q) c = (long)(rng() % 2001) - 1000;
    q[deg] = q[deg] ? q[deg] : 7;
    make_bz(&f, q, trial % 2 == 1);
    for (int k = 0; k < f.nterms; k++) mpz_mul_2exp(&f.terms[k].co, &f.terms[k].co, rng() % 70);

    mpfr_set_default_prec(64 + (int)(rng() % 100));
    mpfi_t X, y, z;
    mpfi_init2(X, 60);
    mpfi_init(y);
    mpfi_init2(z, 8);
    random_value(X, rng);
    mpfi_div_ui(X, X, 1000);
    pol_bz_uni_eval_at_bfi(&f, X, y);
    EXPECT_EQ(mpfi_get_prec(y), mpfr_get_default_prec());
    mpfr_t mid;
    mpfr_init2(mid, 200);
    mpfi_mid(mid, X);
    for (const bfr *x : {(const bfr *)&X->left, (const bfr *)&X->right, (const bfr *)mid}) EXPECT_TRUE(encloses_value_at(y, &f, x));

    // The same at the points, through the point evaluation, into an output
    // of a lower precision that is reset.
    pol_bz_uni_eval_at_bfr(&f, mid, z);
    EXPECT_EQ(mpfi_get_prec(z), mpfr_get_default_prec());
    EXPECT_TRUE(encloses_value_at(z, &f, mid));
    mpfr_set_default_prec(2048);
    pol_bz_uni_eval_at_bfr(&f, &X->left, z);
    EXPECT_TRUE(mpfr_equal_p(&z->left, &z->right));
    EXPECT_TRUE(encloses_value_at(z, &f, &X->left));

    // x may be out.
    mpfr_set_default_prec(128);
    pol_bz_uni_eval_at_bfi(&f, X, y);
    pol_bz_uni_eval_at_bfi(&f, X, X);
    EXPECT_TRUE(same(X, y));
    mpfr_clear(mid);
    mpfi_clear(z);
    mpfi_clear(y);
    mpfi_clear(X);
    pol_bz_clear(&f);
  }
}

TEST_F(UniEvalTest, IntervalPolynomialAtAPoint) {
  // [1, 2] x^2 + [-1, 1] at 3: [8, 19].
  bfi c[2];
  mpfi_init2(&c[0], 64);
  mpfi_init2(&c[1], 64);
  mpfi_interv_d(&c[0], 1, 2);
  mpfi_interv_d(&c[1], -1, 1);
  bfi *cos[2] = {&c[0], &c[1]};
  int ex[2] = {2, 0};
  pol_bfi f;
  pol_bfi_set_init(&f, 1, 0, 2, cos, ex, 64);
  mpfr_t x;
  mpfr_init2(x, 10);
  mpfr_set_ui(x, 3, MPFR_RNDN);
  mpfi_t y;
  mpfi_init(y);
  mpfr_set_default_prec(80);
  pol_bfi_uni_eval_at_bfr(&f, x, y);
  EXPECT_TRUE(is(y, 8, 19));
  EXPECT_EQ(mpfi_get_prec(y), 80);
  mpfi_clear(y);
  mpfr_clear(x);
  mpfi_clear(&c[1]);
  mpfi_clear(&c[0]);
  pol_bfi_clear(&f);
}

TEST_F(UniEvalTest, MonotoneEvaluationTakesTheValuesAtTheEnds) {
  struct Case {
    const char *name;
    std::vector<long> f;
    double lo, hi;
    double want_lo, want_hi;
  };
  std::vector<Case> cases = {
      // x^2 - 2x on [2, 3]: f' = 2X - 2 > 0, the hull of f(2) = 0 and
      // f(3) = 3 instead of [4, 9] - [4, 6] = [-2, 5].
      {"increasing", {0, -2, 1}, 2, 3, 0, 3},
      // -x^3 + x on [1, 2]: decreasing, f(1) = 0, f(2) = -6.
      {"decreasing", {0, 1, 0, -1}, 1, 2, -6, 0},
      // On [0, 3] f' = [-2, 4] holds 0: the plain enclosure [0, 9] - [0, 6].
      {"not monotone", {0, -2, 1}, 0, 3, -6, 9},
      // A constant has f' = 0: the plain enclosure.
      {"constant", {5}, -1, 1, 5, 5},
      // x + 1: f' = 1.
      {"linear", {1, 1}, -1, 1, 0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pol_bz f;
    make_bz(&f, c.f);
    mpfi_t X, y;
    mpfi_init2(X, 64);
    mpfi_init2(y, 16);
    mpfi_interv_d(X, c.lo, c.hi);
    mpfr_set_default_prec(64);
    pol_bz_uni_eval_at_bfi_monotone(&f, X, y);
    EXPECT_TRUE(is(y, c.want_lo, c.want_hi));
    EXPECT_EQ(mpfi_get_prec(y), 64);
    pol_bz_uni_eval_at_bfi_monotone(&f, X, X);  // in place
    EXPECT_TRUE(is(X, c.want_lo, c.want_hi));
    mpfi_clear(y);
    mpfi_clear(X);
    pol_bz_clear(&f);
  }
}

// ----- signs with a rising precision

TEST_F(UniEvalTest, SignRaisesThePrecisionUntilDecided) {
  struct Case {
    const char *name;
    std::vector<long> f;
    int point_prec;
    double x;      // the point, plus 2^tiny when tiny != 0
    int tiny;
    int prec_in;
    int sign, prec_out;
  };
  std::vector<Case> cases = {
      // A root: the value is exactly 0 at once.
      {"root", {0, -2, 1}, 53, 2, 0, 0, 0, 64},
      // A point of 53 bits: its precision rounds up to 64.
      {"plain", {-2, 0, 1}, 53, 1.5, 0, 0, 1, 64},
      {"negative", {-2, 0, 1}, 53, 1.25, 0, 0, -1, 64},
      // (x - 1)^2 at 1 + 2^-100 (101 bits): x^2 needs 201 bits; at 128
      // and 192 the enclosure holds 0, at 256 the value 2^-200 is exact.
      {"near a double root", {1, -2, 1}, 101, 1, -100, 0, 1, 256},
      // (x - 1)^2 - 2^-200 there: exactly 0.
      {"vanishing after cancellation", {0}, 101, 1, -100, 0, 0, 256},
      // A starting precision above what the point needs is kept when it
      // decides; one that is not a multiple of 64 goes up to the next
      // multiple and 64 more: at 1 + 2^-150, x^2 needs 301 bits.
      {"start kept", {-2, 0, 1}, 53, 1.5, 0, 300, 1, 300},
      {"start rounded", {1, -2, 1}, 151, 1, -150, 300, 1, 384},
      {"start a multiple of 64", {1, -2, 1}, 151, 1, -150, 256, 1, 320},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pol_bz f;
    if (std::string(c.name) == "vanishing after cancellation") {
      // x^2 - 2x + 1 - 2^-200 scaled by 2^200.
      mpz_t one;
      mpz_init_set_ui(one, 1);
      mpz_mul_2exp(one, one, 200);
      std::string a = mpz_get_str(nullptr, 10, one);
      mpz_sub_ui(one, one, 1);
      std::string c0 = mpz_get_str(nullptr, 10, one);
      mpz_add_ui(one, one, 1);
      mpz_mul_2exp(one, one, 1);
      std::string b = "-" + std::string(mpz_get_str(nullptr, 10, one));
      mpz_clear(one);
      make_bz_str(&f, {c0, b, a});
    } else {
      make_bz(&f, c.f);
    }
    mpfr_t x;
    mpfr_init2(x, c.point_prec);
    mpfr_set_d(x, c.x, MPFR_RNDN);
    if (c.tiny) {
      mpfr_t t;
      mpfr_init2(t, 2);
      mpfr_set_ui_2exp(t, 1, c.tiny, MPFR_RNDN);
      ASSERT_EQ(mpfr_add(x, x, t, MPFR_RNDN), 0);
      mpfr_clear(t);
    }
    int prec = c.prec_in;
    mpfr_set_default_prec(53);
    EXPECT_EQ(sign_eval_uni_bz_at_bfr_dynprec(x, &f, &prec), c.sign);
    EXPECT_EQ(exact_sign_at(&f, x), c.sign);
    EXPECT_EQ(prec, c.prec_out);
    EXPECT_EQ(mpfr_get_default_prec(), c.prec_out);
    mpfr_clear(x);
    pol_bz_clear(&f);
  }
}

// Random polynomials, among them products with a known dyadic root, at
// random points of 40 to 400 bits, some at that root: the sign is the exact
// one, and the heap keeps nothing.
TEST_F(UniEvalTest, SignsAgreeWithExactSigns) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 200; trial++) {
    SCOPED_TRACE(trial);
    int bits = 40 + (int)(rng() % 360);
    mpfr_t x;
    mpfr_init2(x, bits);
    // x: an odd numerator of `bits` bits over 2^(bits - 3), of either sign.
    mpz_t m;
    mpz_init(m);
    for (int k = 0; k < bits; k += 30) {
      mpz_mul_2exp(m, m, 30);
      mpz_add_ui(m, m, rng() & 0x3fffffff);
    }
    mpz_fdiv_r_2exp(m, m, bits);
    mpz_setbit(m, 0);
    ASSERT_EQ(mpfr_set_z_2exp(x, m, -(long)bits + 3, MPFR_RNDN), 0);
    if (rng() % 2) mpfr_neg(x, x, MPFR_RNDN);

    // f = g, or g times (den x - num) for the point x = num/den itself.
    int deg = 1 + (int)(rng() % 6);
    std::vector<long> g(deg + 1);
    for (long &c : g) c = (long)(rng() % 201) - 100;
    g[deg] = g[deg] ? g[deg] : 3;
    pol_bz f;
    make_bz(&f, g);
    if (trial % 3 == 0) {
      // Multiply by (2^(bits - 3) x -+ m): x is a root.
      pol_bz fx;
      std::vector<int> ex;
      std::vector<double> zero;
      for (int k = 0; k <= deg + 1; k++) {
        ex.push_back(k);
        zero.push_back(0);
      }
      pol_bz_set_init_d(&fx, 1, 0, deg + 2, zero.data(), ex.data());
      mpz_t a, b;
      mpz_inits(a, b, nullptr);
      mpz_set_ui(a, 1);
      mpz_mul_2exp(a, a, bits - 3);
      mpz_set(b, m);
      if (mpfr_sgn(x) > 0) mpz_neg(b, b);
      for (int k = 0; k <= deg; k++) {
        mpz_t c;
        mpz_init_set_si(c, g[k]);
        mpz_addmul(&fx.terms[k + 1].co, c, a);
        mpz_addmul(&fx.terms[k].co, c, b);
        mpz_clear(c);
      }
      mpz_clears(a, b, nullptr);
      pol_bz_clear(&f);
      f = fx;
    }
    HeapState before = HeapState::of(h);
    int prec = 0;
    int s = sign_eval_uni_bz_at_bfr_dynprec(x, &f, &prec);
    EXPECT_EQ(HeapState::of(h), before);
    EXPECT_EQ(s, exact_sign_at(&f, x));
    if (trial % 3 == 0) EXPECT_EQ(s, 0);
    EXPECT_EQ(prec % 64, 0);
    EXPECT_GE(prec, bits);
    mpz_clear(m);
    mpfr_clear(x);
    pol_bz_clear(&f);
  }
}

TEST_F(UniEvalTest, SignOverAMonotoneInterval) {
  struct Case {
    const char *name;
    std::vector<long> f;
    double lo, hi;
    int sign;
  };
  std::vector<Case> cases = {
      {"positive", {-2, 0, 1}, 1.5, 2, 1},
      {"negative", {-2, 0, 1}, 1, 1.25, -1},
      {"sign change", {-2, 0, 1}, 1, 2, 0},
      {"root at the left end", {-1, 1}, 1, 2, 0},
      {"root at both ends", {0}, 1, 2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pol_bz f;
    if (c.f == std::vector<long>{0}) {
      make_bz(&f, {2, -3, 1});  // (x - 1)(x - 2)
    } else {
      make_bz(&f, c.f);
    }
    mpfi_t X;
    mpfi_init2(X, 53);
    mpfi_interv_d(X, c.lo, c.hi);
    mpfr_set_default_prec(64);
    EXPECT_EQ(sign_pol_bz_uni_eval_at_bfi_monotone(&f, X), c.sign);
    mpfi_clear(X);
    pol_bz_clear(&f);
  }
  // The precision carried from the left end to the right one: the right end
  // starts where the left end was decided.
  pol_bz f;
  make_bz(&f, {1, -2, 1});
  mpfi_t X;
  mpfi_init2(X, 101);
  mpfr_set_ui(&X->left, 1, MPFR_RNDN);
  mpfr_set_ui_2exp(&X->right, 1, -100, MPFR_RNDN);
  mpfr_add_ui(&X->left, &X->right, 1, MPFR_RNDN);  // left = 1 + 2^-100
  mpfr_set_ui(&X->right, 2, MPFR_RNDN);
  mpfr_set_default_prec(64);
  EXPECT_EQ(sign_pol_bz_uni_eval_at_bfi_monotone(&f, X), 1);
  EXPECT_EQ(mpfr_get_default_prec(), 256);
  mpfi_clear(X);
  pol_bz_clear(&f);
}

// ----- the quadratic solver

TEST_F(UniEvalTest, QuadraticRoots) {
  struct Case {
    const char *name;
    std::vector<double> co;
    std::vector<int> ex;  // one exponent per term (one variable)
    double r1, r2;        // NaN: not a number; 99: left as it was
    std::string out;
  };
  const double nan = NAN;
  std::vector<Case> cases = {
      {"x^2 - 3x + 2", {1, -3, 2}, {2, 1, 0}, 2, 1, ""},
      {"terms after the first in any order", {2, -4, -2}, {2, 0, 1}, 2, -1, ""},
      {"no x term", {1, -4}, {2, 0}, 2, -2, ""},
      {"no constant", {1, 1}, {2, 1}, 0, -1, ""},
      {"negative leading coefficient", {-1, 0, 1}, {2, 1, 0}, -1, 1, ""},
      {"no real root", {1, 1}, {2, 0}, nan, nan, ""},
      {"double root", {1, -2, 1}, {2, 1, 0}, 99, 99, "The discriminant contains zero\n[0,-0]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pol_bfi p;
    pol_bfi_set_init_d(&p, 1, 0, (int)c.co.size(), c.co.data(), c.ex.data(), 128);
    mpfi_t r1, r2;
    mpfi_init2(r1, 128);
    mpfi_init2(r2, 128);
    mpfi_set_ui(r1, 99);
    mpfi_set_ui(r2, 99);
    mpfr_set_default_prec(128);
    std::string out = stdout_of([&] { quad_pol_bfi_solve(&p, r1, r2); });
    EXPECT_EQ(out, c.out);
    for (auto [r, want] : {std::pair<mpfi_ptr, double>{r1, c.r1}, {r2, c.r2}}) {
      if (std::isnan(want)) {
        EXPECT_TRUE(mpfi_nan_p(r));
      } else {
        EXPECT_LE(mpfr_cmp_d(&r->left, want), 0);
        EXPECT_GE(mpfr_cmp_d(&r->right, want), 0);
        if (want == 99) continue;
        EXPECT_GE(true_prec_mpfi(r), 120);
      }
    }
    mpfi_clear(r2);
    mpfi_clear(r1);
    pol_bfi_clear(&p);
  }
  // Exact checks: the roots of 2x^2 + 2x - 4 (1 and -2), whatever the
  // verbosity, print nothing; a discriminant that only overlaps zero is
  // printed whatever the verbosity.
  pol_bfi p;
  double co[3] = {2, 2, -4};
  int ex[3] = {2, 1, 0};
  pol_bfi_set_init_d(&p, 1, 0, 3, co, ex, 64);
  mpfi_t r1, r2;
  mpfi_init2(r1, 64);
  mpfi_init2(r2, 64);
  int saved = sarn_alg_verbose;
  sarn_alg_verbose = 0;
  EXPECT_EQ(stdout_of([&] { quad_pol_bfi_solve(&p, r1, r2); }), "");
  EXPECT_TRUE(is(r1, 1, 1));
  EXPECT_TRUE(is(r2, -2, -2));
  mpfi_interv_d(&p.terms[2].co, -0.5, 0.6);  // D = 4 + 8 [-0.5, 0.6] holds 0
  mpfi_set_ui(&p.terms[0].co, 2);
  mpfi_set_ui(&p.terms[1].co, 2);
  std::string out = stdout_of([&] { quad_pol_bfi_solve(&p, r1, r2); });
  sarn_alg_verbose = saved;
  EXPECT_EQ(out.rfind("The discriminant contains zero\n[", 0), 0u) << out;
  EXPECT_TRUE(is(r1, 1, 1));
  mpfi_clear(r2);
  mpfi_clear(r1);
  pol_bfi_clear(&p);
}

// ----- the rewriters

TEST_F(UniEvalTest, NormalizeDividesByTheLargestMidpoint) {
  // 2x^2 - 8x + [3, 5] and [-20, -12] y: scales 8 and 16; the zero
  // polynomial keeps its coefficients.
  double c1[3] = {2, -8, 0}, c2[1] = {0}, c3[2] = {0, 0};
  int e1[3] = {2, 1, 0}, e2[1] = {1}, e3[2] = {1, 0};
  pol_bfi *F = pols_bfi_init_ptr(3);
  pol_bfi_set_init_d(&F[0], 1, 0, 3, c1, e1, 64);
  mpfi_interv_d(&F[0].terms[2].co, 3, 5);
  pol_bfi_set_init_d(&F[1], 1, 0, 1, c2, e2, 64);
  mpfi_interv_d(&F[1].terms[0].co, -20, -12);
  pol_bfi_set_init_d(&F[2], 1, 0, 2, c3, e3, 64);
  pols_bfi_normalize(F, 3);
  EXPECT_TRUE(is(&F[0].terms[0].co, 0.25, 0.25));
  EXPECT_TRUE(is(&F[0].terms[1].co, -1, -1));
  EXPECT_TRUE(is(&F[0].terms[2].co, 0.375, 0.625));
  EXPECT_TRUE(is(&F[1].terms[0].co, -1.25, -0.75));
  EXPECT_TRUE(is(&F[2].terms[0].co, 0, 0));
  EXPECT_TRUE(is(&F[2].terms[1].co, 0, 0));
  pols_bfi_clear(F, 3);
}

TEST_F(UniEvalTest, SpecializeSubstitutesAndDividesTheConstantsByTheSquareOfTheFirstValue) {
  // F = x y z + 3 y + 5 and G = x z^2 - 1 with y := 2, z := 3 (variables 1
  // and 2 from X = (2, 3)): F = 6x + 6 + 5 = 6x + 11 -> 6x + 11/4,
  // G = 9x - 1 -> 9x - 1/4.
  double cf[3] = {1, 3, 5}, cg[2] = {1, -1};
  int ef[9] = {1, 1, 1, 0, 1, 0, 0, 0, 0}, eg[6] = {1, 0, 2, 0, 0, 0};
  pol_bfi *F = pols_bfi_init_ptr(2);
  pol_bfi_set_init_d(&F[0], 3, 0, 3, cf, ef, 64);
  pol_bfi_set_init_d(&F[1], 3, 0, 2, cg, eg, 64);
  vec_bfi X;
  vec_bfi_init3(&X, 2, 64);
  mpfi_set_ui(&X.data[0], 2);
  mpfi_set_ui(&X.data[1], 3);
  pols_bfi_specialize_temp(F, 2, &X, 1, 2);
  // Collect the present terms by degree in x.
  for (int k = 0; k < 2; k++) {
    double want[2] = {k == 0 ? 11.0 / 4 : -0.25, k == 0 ? 6.0 : 9.0};
    int seen[2] = {0, 0};
    for (int t = 0; t < F[k].nterms; t++) {
      const mon_bfi *m = &F[k].terms[t];
      if (mpfr_zero_p(&m->co.left) && mpfr_zero_p(&m->co.right)) continue;
      int e = m->exps.data[0];
      ASSERT_TRUE(e == 0 || e == 1) << k;
      EXPECT_EQ(m->exps.data[1], 0);
      EXPECT_EQ(m->exps.data[2], 0);
      EXPECT_TRUE(is(&m->co, want[e], want[e])) << k << " " << e;
      seen[e]++;
    }
    EXPECT_EQ(seen[0], 1) << k;
    EXPECT_EQ(seen[1], 1) << k;
  }
  vec_bfi_clear(&X);
  pols_bfi_clear(F, 2);
}

}  // namespace
