// Bivariate RUR over the rationals: the worked pairs (no shear, a forced
// shear, a level-2 point, no common point), every component substituted
// exactly into both polynomials, the eliminants against the squarefree part
// of an independent resultant and against the modular form at a second
// prime, the shear limit, and the pair read from a packed system.
#include "bivariate/biv_rur.h"

#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_poly.h>
#include <flint/fmpz_poly_factor.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "bivariate/biv_dec.h"
#include "bivariate/biv_dec_impl.h"
#include "poly/bup_bz.h"
#include "poly/dup_bz.h"
#include "poly/dup_support.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

using Terms = std::vector<std::array<long, 3>>;  // (coefficient, x-exponent, y-exponent)

class BivRur : public InComputation {
 public:
  void SetUp() override {
    InComputation::SetUp();
    set_verbose(0);
    biv_set_certify(0);
    biv_set_shear_limit(0);
  }
  void TearDown() override {
    sarn_set_output(nullptr);
    set_verbose(0);
    biv_set_certify(0);
    biv_set_shear_limit(0);
    InComputation::TearDown();
  }

  static bup_bz poly(const Terms &terms) {
    bup_bz P;
    bup_bz_init(&P);
    bz c[1], old[1];
    mpz_init(c);
    mpz_init(old);
    for (auto &t : terms) {
      bup_bz_get_coeff_xy(old, &P, (int)t[1], (int)t[2]);
      mpz_set_si(c, t[0]);
      mpz_add(c, c, old);
      bup_bz_set_coeff_xy(&P, (int)t[1], (int)t[2], c);
    }
    for (int j = 0; j < P.dim; j++) dup_bz_normalize(&P.data[j]);
    bup_bz_normalize(&P);
    return P;
  }
  static std::vector<long> coeffs(const dup_bz *a) {
    std::vector<long> out;
    int d = bz_array_degree(a->data, a->dim);
    for (int i = 0; i <= d; i++) out.push_back(mpz_get_si(&a->data[i]));
    return out;
  }
  static void to_flint(fmpz_poly_t out, const dup_bz *a) {
    fmpz_poly_zero(out);
    fmpz_t c;
    fmpz_init(c);
    for (int i = 0; i < a->dim; i++) {
      fmpz_set_mpz(c, &a->data[i]);
      fmpz_poly_set_coeff_fmpz(out, i, c);
    }
    fmpz_clear(c);
  }

  // The component's point (x_1, x_2) = (N1 / D, N2 / D) over the roots of f
  // substituted into F (x = x_2, y = x_1): F homogenised with D vanishes
  // modulo f.
  static testing::AssertionResult vanishes(const rur_qq &q, const bup_bz *F) {
    Host hh;
    fmpz_poly_t f, D, N1, N2, H, term, pw, rem;
    fmpz_poly_struct *all[] = {f, D, N1, N2, H, term, pw, rem};
    for (auto *p : all) fmpz_poly_init(p);
    to_flint(f, &q.polys.data[0]);
    to_flint(D, &q.den_poly);
    to_flint(N1, &q.polys.data[1]);
    if (q.sep == 1) {
      fmpz_poly_shift_left(N2, D, 1);  // x_2 = t
    } else {
      to_flint(N2, &q.polys.data[2]);
    }
    int e = 0;
    for (int j = 0; j < F->dim; j++) {
      int dx = bz_array_degree(F->data[j].data, F->data[j].dim);
      if (dx >= 0 && j + dx > e) e = j + dx;
    }
    fmpz_t c;
    fmpz_init(c);
    for (int j = 0; j < F->dim; j++)
      for (int i = 0; i < F->data[j].dim; i++) {
        if (mpz_sgn(&F->data[j].data[i]) == 0) continue;
        fmpz_set_mpz(c, &F->data[j].data[i]);
        fmpz_poly_set_fmpz(term, c);
        fmpz_poly_pow(pw, N2, i);
        fmpz_poly_mul(term, term, pw);
        fmpz_poly_pow(pw, N1, j);
        fmpz_poly_mul(term, term, pw);
        fmpz_poly_pow(pw, D, e - i - j);
        fmpz_poly_mul(term, term, pw);
        fmpz_poly_add(H, H, term);
      }
    ulong d;
    fmpz_poly_pseudo_rem(rem, &d, H, f);
    bool ok = fmpz_poly_is_zero(rem);
    // The denominator must not vanish at a root of f.
    fmpz_poly_gcd(term, D, f);
    bool den_ok = fmpz_poly_degree(term) == 0;
    fmpz_clear(c);
    for (auto *p : all) fmpz_poly_clear(p);
    if (!den_ok) return testing::AssertionFailure() << "the denominator vanishes at a root";
    return ok ? testing::AssertionSuccess() : testing::AssertionFailure() << "the point is not on the curve";
  }
};

// ---------------------------------------------------------------------------
// Worked pairs.

TEST_F(BivRur, WorkedPairs) {
  struct Case {
    const char *name;
    Terms P, Q;
    int shear_mode;
    int form0;  // the shear s
    std::vector<std::vector<long>> polys;
    std::vector<long> den;
    int mult;
  } cases[] = {
      // Two points with distinct abscissas: (1, 2) and (-2, -1).
      {"circle and line",
       {{1, 2, 0}, {1, 0, 2}, {-5, 0, 0}},
       {{1, 0, 1}, {-1, 1, 0}, {-1, 0, 0}},
       BIV_SHEAR_SEARCH,
       0,
       {{-2, 1, 1}, {1, 1}},
       {1},
       1},
      // (0, 1) and (0, -1) share x = 0: shear -1, t = x - y.
      {"circle and axis",
       {{1, 2, 0}, {1, 0, 2}, {-1, 0, 0}},
       {{1, 1, 0}},
       BIV_SHEAR_SEARCH,
       -1,
       {{-1, 0, 1}, {0, -1}, {}},
       {1},
       1},
      // Two curves tangent at (0, 1): one point where the gcd has degree 2.
      {"level two",
       {{1, 0, 2}, {-2, 0, 1}, {1, 0, 0}, {1, 1, 1}},
       {{1, 0, 2}, {-2, 0, 1}, {1, 0, 0}, {1, 1, 0}},
       BIV_SHEAR_SEARCH,
       0,
       {{0, 1}, {2}},
       {2},
       2},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    bup_bz P = poly(c.P), Q = poly(c.Q);
    rur_qq *comps = nullptr;
    int n = -1;
    ASSERT_EQ(rur_biv_qq(&comps, &n, &P, &Q, c.shear_mode, 63, 1), 1);
    ASSERT_EQ(n, 1);
    const rur_qq &q = comps[0];
    EXPECT_EQ(q.nvars, 2);
    EXPECT_EQ(q.sep, c.form0 == 0 ? 1 : -1);
    ASSERT_EQ(q.form.dim, 2);
    EXPECT_EQ(q.form.data[0], c.form0);
    EXPECT_EQ(q.form.data[1], 1);
    ASSERT_EQ(q.polys.dim, (int)c.polys.size());
    for (size_t i = 0; i < c.polys.size(); i++) EXPECT_EQ(coeffs(&q.polys.data[i]), c.polys[i]) << i;
    ASSERT_EQ(q.dens.dim, (int)c.polys.size());
    for (int i = 0; i < q.dens.dim; i++) EXPECT_EQ(mpz_cmp_ui(&q.dens.data[i], 1), 0);
    EXPECT_EQ(coeffs(&q.den_poly), c.den);
    EXPECT_EQ(q.mult, c.mult);
    EXPECT_GE(q.nprimes, 1);
    EXPECT_EQ(q.mfac.dim, 0);
    EXPECT_TRUE(vanishes(q, &P));
    EXPECT_TRUE(vanishes(q, &Q));
  }
}

TEST_F(BivRur, RefusalsLeaveNoComponent) {
  bup_bz circle = poly({{1, 2, 0}, {1, 0, 2}, {-1, 0, 0}}), axis = poly({{1, 1, 0}});
  bup_bz l1 = poly({{1, 0, 1}, {-1, 1, 0}}), l2 = poly({{1, 0, 1}, {-1, 1, 0}, {-1, 0, 0}});
  struct Case {
    const char *name;
    const bup_bz *P, *Q;
    int shear_mode, result;
    const char *msg;
  } cases[] = {
      {"two points over x = 0, no shear", &circle, &axis, BIV_NO_SHEAR, 0, nullptr},
      {"parallel lines", &l1, &l2, BIV_SHEAR_SEARCH, SARN_ENOSOL, "the resultant is a constant"},
      {"parallel lines, no shear", &l1, &l2, BIV_NO_SHEAR, SARN_ENOSOL, "the resultant is a constant"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    rur_qq dummy;
    rur_qq *comps = &dummy;
    int n = 7;
    EXPECT_EQ(rur_biv_qq(&comps, &n, c.P, c.Q, c.shear_mode, 63, 1), c.result);
    EXPECT_EQ(comps, nullptr);
    EXPECT_EQ(n, 0);
    if (c.msg) EXPECT_STREQ(sarn_last_error_msg(), c.msg);
  }
}

// ---------------------------------------------------------------------------
// Random pairs: every component lies on both curves, the eliminants multiply
// to the squarefree part of the sheared pair's resultant (FLINT), and each
// level agrees with the modular form at a second prime.

TEST_F(BivRur, RandomPairsAgainstResultantAndSecondPrime) {
  std::mt19937_64 rng(43);
  std::uniform_int_distribution<int> coef(-3, 3);
  int sheared = 0, level2 = 0;
  for (int trial = 0; trial < 9; trial++) {
    SCOPED_TRACE(trial);
    // Kind 0: dense pairs of total degree 2 or 3.  Kind 1: y^2 - 1 + x A and
    // (y^2 - 1)(y + c) + x B meet twice over x = 0 (a shear is needed).
    // Kind 2: (y - 1)^2 + x A and (y - 1)^2 (y + c) + x B are tangent at
    // (0, 1) (level 2).  A, B random of degree 1.
    Terms tp, tq;
    const int kind = trial % 3;
    if (kind == 0) {
      const int dP = 2 + (trial & 1), dQ = 2;
      for (int j = 0; j <= dP; j++)
        for (int i = 0; i + j <= dP; i++) tp.push_back({coef(rng), i, j});
      tp.push_back({1, 0, dP});
      for (int j = 0; j <= dQ; j++)
        for (int i = 0; i + j <= dQ; i++) tq.push_back({coef(rng), i, j});
      tq.push_back({1, 0, dQ});
    } else {
      const long b = kind == 1 ? 0 : -2, c0 = kind == 1 ? -1 : 1;  // y^2 + b y + c0
      const long c = 2 + trial;
      tp = {{1, 0, 2}, {b, 0, 1}, {c0, 0, 0}};
      tq = {{1, 0, 3}, {b + c, 0, 2}, {c0 + b * c, 0, 1}, {c0 * c, 0, 0}};
      for (Terms *t : {&tp, &tq}) {
        long a0 = coef(rng), ax = coef(rng), ay = coef(rng);
        if (a0 == 0) a0 = 1;
        t->push_back({a0, 1, 0});
        t->push_back({ax, 2, 0});
        t->push_back({ay, 1, 1});
      }
    }
    bup_bz P = poly(tp), Q = poly(tq);
    rur_qq *comps = nullptr;
    int n = 0;
    int r = rur_biv_qq(&comps, &n, &P, &Q, BIV_SHEAR_SEARCH, 63, 2);
    if (r != 1) {
      // Only a pair without finite common points may fail.
      EXPECT_EQ(r, SARN_ENOSOL) << sarn_last_error_msg();
      continue;
    }
    ASSERT_GE(n, 1);
    int s = comps[0].sep == 1 ? 0 : comps[0].form.data[0];
    if (s != 0) sheared++;
    for (int i = 0; i < n; i++)
      if (comps[i].mult == 2) level2++;
    for (int i = 0; i < n; i++) {
      EXPECT_TRUE(vanishes(comps[i], &P)) << i;
      EXPECT_TRUE(vanishes(comps[i], &Q)) << i;
    }
    // Independent resultant of the sheared pair by FLINT.
    bup_bz Ps, Qs;
    bup_bz_init(&Ps);
    bup_bz_init(&Qs);
    bup_bz_shear(&Ps, &P, s);
    bup_bz_shear(&Qs, &Q, s);
    biv_dec modp;
    biv_dec_init(&modp);
    const uint64_t p2 = 1000000007;
    ASSERT_EQ(bup_bz_decomposition_modp(&modp, &Ps, &Qs, p2, 0), 1);
    {
      Host hh;
      fmpz_mpoly_ctx_t ctx;
      fmpz_mpoly_ctx_init(ctx, 2, ORD_LEX);
      fmpz_mpoly_t a, b, res;
      fmpz_mpoly_init(a, ctx);
      fmpz_mpoly_init(b, ctx);
      fmpz_mpoly_init(res, ctx);
      fmpz_t c;
      fmpz_init(c);
      const bup_bz *src[2] = {&Ps, &Qs};
      fmpz_mpoly_struct *dst[2] = {a, b};
      for (int t = 0; t < 2; t++)
        for (int j = 0; j < src[t]->dim; j++)
          for (int i = 0; i < src[t]->data[j].dim; i++) {
            fmpz_set_mpz(c, &src[t]->data[j].data[i]);
            ulong e[2] = {(ulong)i, (ulong)j};
            fmpz_mpoly_set_coeff_fmpz_ui(dst[t], c, e, ctx);
          }
      ASSERT_TRUE(fmpz_mpoly_resultant(res, a, b, 1, ctx));
      fmpz_poly_t R, prod, fk;
      fmpz_poly_init(R);
      fmpz_poly_init(prod);
      fmpz_poly_init(fk);
      for (slong t = 0; t < fmpz_mpoly_length(res, ctx); t++) {
        ulong e[2];
        fmpz_mpoly_get_term_exp_ui(e, res, t, ctx);
        fmpz_mpoly_get_term_coeff_fmpz(c, res, t, ctx);
        fmpz_poly_set_coeff_fmpz(R, (slong)e[0], c);
      }
      fmpz_poly_factor_t fac;
      fmpz_poly_factor_init(fac);
      fmpz_poly_factor_squarefree(fac, R);
      fmpz_poly_t sqf;
      fmpz_poly_init(sqf);
      fmpz_poly_set_ui(sqf, 1);
      for (slong i = 0; i < fac->num; i++) fmpz_poly_mul(sqf, sqf, fac->p + i);
      fmpz_poly_primitive_part(sqf, sqf);
      fmpz_poly_set_ui(prod, 1);
      for (int i = 0; i < n; i++) {
        to_flint(fk, &comps[i].polys.data[0]);
        fmpz_poly_mul(prod, prod, fk);
      }
      fmpz_poly_primitive_part(prod, prod);
      if (fmpz_sgn(fmpz_poly_lead(prod)) != fmpz_sgn(fmpz_poly_lead(sqf))) fmpz_poly_neg(prod, prod);
      EXPECT_TRUE(fmpz_poly_equal(prod, sqf));
      fmpz_poly_factor_clear(fac);
      fmpz_poly_clear(sqf);
      fmpz_poly_clear(R);
      fmpz_poly_clear(prod);
      fmpz_poly_clear(fk);
      fmpz_clear(c);
      fmpz_mpoly_clear(a, ctx);
      fmpz_mpoly_clear(b, ctx);
      fmpz_mpoly_clear(res, ctx);
      fmpz_mpoly_ctx_clear(ctx);
    }
    // Each component's level and eliminant at the second prime.
    for (int i = 0; i < n; i++) {
      const int k = comps[i].mult;
      ASSERT_LE(k, modp.nlevels);
      const dup_bz *g = &modp.generic.data[k - 1];
      const dup_bz *f = &comps[i].polys.data[0];
      int d = bz_array_degree(f->data, f->dim);
      ASSERT_EQ(d, bz_array_degree(g->data, g->dim));
      mpz_t pz, inv, t;
      mpz_init_set_ui(pz, p2);
      mpz_init(inv);
      mpz_init(t);
      mpz_invert(inv, &f->data[d], pz);
      for (int j = 0; j <= d; j++) {
        mpz_mul(t, &f->data[j], inv);
        mpz_fdiv_r(t, t, pz);
        EXPECT_EQ(mpz_cmp(t, &g->data[j]), 0) << "component " << i << " coefficient " << j;
      }
      mpz_clear(pz);
      mpz_clear(inv);
      mpz_clear(t);
    }
  }
  // The kinds reached what they are built for.
  EXPECT_GE(sheared, 3);
  EXPECT_GE(level2, 3);
}

// ---------------------------------------------------------------------------
// The shear limit: with one shear per reference the circle and the axis
// revoke every reference; with two the second shear separates them.

TEST_F(BivRur, ShearLimitRevokesTheReference) {
  bup_bz P = poly({{1, 2, 0}, {1, 0, 2}, {-1, 0, 0}}), Q = poly({{1, 1, 0}});
  rur_qq *comps = nullptr;
  int n = 0;
  biv_set_shear_limit(1);
  set_verbose(2);
  captured_output.clear();
  sarn_set_output(capture_output);
  EXPECT_EQ(rur_biv_qq(&comps, &n, &P, &Q, BIV_SHEAR_SEARCH, 20, 1), SARN_EPRIME);
  EXPECT_STREQ(sarn_last_error_msg(), "the primes were revoked 8 times");
  EXPECT_EQ(n, 0);
  // Each revocation continues below the refused reference.
  const uint64_t p0 = sarn_prime_start(20), p1 = sarn_prime_below(p0);
  EXPECT_NE(captured_output.find("[the 1 primes from " + std::to_string(p0) + " revoked] "), std::string::npos)
      << captured_output;
  EXPECT_NE(captured_output.find("[the 1 primes from " + std::to_string(p1) + " revoked] "), std::string::npos);
  sarn_set_output(nullptr);
  set_verbose(0);
  biv_set_shear_limit(2);
  ASSERT_EQ(rur_biv_qq(&comps, &n, &P, &Q, BIV_SHEAR_SEARCH, 20, 1), 1);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(comps[0].form.data[0], -1);
}

// ---------------------------------------------------------------------------
// The pair read from a packed system.

TEST_F(BivRur, PairOfBasis) {
  // Exponent rows (e_1 = y, e_2 = x): P = 3 x^2 y + 2 y - 1 (+ y again),
  // Q = x^3 - 4.
  auto make = [](polys_bz *sys, vec_bz *cf, int nvars, std::vector<int> offs, std::vector<int> exps,
                 std::vector<long> c) {
    sys->nvars = nvars;
    sys->npolys = (int)offs.size() - 1;
    vec_intgr_init(&sys->offsets);
    vec_intgr_init(&sys->exps);
    vec_bz_init(&sys->coeffs);
    vec_intgr_resize(&sys->offsets, (int)offs.size(), 0);
    for (size_t i = 0; i < offs.size(); i++) sys->offsets.data[i] = offs[i];
    vec_intgr_resize(&sys->exps, (int)exps.size(), 0);
    for (size_t i = 0; i < exps.size(); i++) sys->exps.data[i] = exps[i];
    vec_bz_init(cf);
    vec_bz_resize(cf, (int)c.size(), 0);
    for (size_t i = 0; i < c.size(); i++) mpz_set_si(&cf->data[i], c[i]);
  };
  polys_bz sys;
  vec_bz cf;
  make(&sys, &cf, 2, {0, 4, 6}, {1, 2, 1, 0, 0, 0, 1, 0, 0, 3, 0, 0}, {3, 1, -1, 1, 1, -4});
  bup_bz P, Q;
  EXPECT_EQ(rur_biv_pair_of_basis(&P, &Q, &sys, &cf), 0);
  bup_bz wantP = poly({{3, 2, 1}, {2, 0, 1}, {-1, 0, 0}}), wantQ = poly({{1, 3, 0}, {-4, 0, 0}});
  EXPECT_TRUE(bup_bz_equal(&P, &wantP));
  EXPECT_TRUE(bup_bz_equal(&Q, &wantQ));
  // Swapped: Q's degree in y is 1.
  make(&sys, &cf, 2, {0, 2, 6}, {0, 3, 0, 0, 1, 2, 1, 0, 0, 0, 1, 0}, {1, -4, 3, 1, -1, 1});
  EXPECT_EQ(rur_biv_pair_of_basis(&P, &Q, &sys, &cf), 1);
  EXPECT_TRUE(bup_bz_equal(&P, &wantQ));
  EXPECT_TRUE(bup_bz_equal(&Q, &wantP));
  // A zero Q gives -1 with P read.
  make(&sys, &cf, 2, {0, 1, 2}, {1, 0, 0, 0}, {1, 0});
  EXPECT_EQ(rur_biv_pair_of_basis(&P, &Q, &sys, &cf), -1);
  EXPECT_EQ(P.dim, 2);
  // Refused systems leave both zero.
  struct Bad {
    const char *name;
    int nvars;
    std::vector<int> offs, exps;
    std::vector<long> c;
  } bad[] = {
      {"three variables", 3, {0, 1, 2}, {1, 0, 0, 0, 1, 0}, {1, 1}},
      {"one polynomial", 2, {0, 1}, {1, 0}, {1}},
      {"negative exponent", 2, {0, 1, 2}, {1, 0, 0, -1}, {1, 1}},
      {"too few coefficients", 2, {0, 1, 2}, {1, 0, 0, 1}, {1}},
  };
  for (auto &b : bad) {
    SCOPED_TRACE(b.name);
    make(&sys, &cf, b.nvars, b.offs, b.exps, b.c);
    EXPECT_EQ(rur_biv_pair_of_basis(&P, &Q, &sys, &cf), -1);
    EXPECT_EQ(P.dim + Q.dim, 0);
  }
}

}  // namespace
