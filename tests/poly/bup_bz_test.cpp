// The integer bivariate helpers: the shear against evaluation at integer
// points and its inverse shear, the coefficient bounds against the bit sizes
// of computed subresultants and resultants (and against FLINT's resultant at
// specialised points), coefficient access, degrees and the edge cases.
#include <flint/fmpz_poly.h>
#include <gtest/gtest.h>

#include <vector>

#include "poly/bup_bz_impl.h"
#include "poly/bup_support.h"
#include "poly/dup_bz.h"

namespace {

using namespace bup_ref;
using BupBz = BupFixture<Bz>;

// v := F(xi, eta) computed over FLINT's integers.
void value_at(fmpz_t v, const bup_bz *F, long xi, long eta) {
  Ref row;
  fmpz_t t, pw, x;
  {
    Host h;
    fmpz_init(t);
    fmpz_init(x);
    fmpz_init_set_ui(pw, 1);
    fmpz_zero(v);
    fmpz_set_si(x, xi);
  }
  for (int j = 0; j < F->dim; j++) {
    to_ref<Bz>(row.f, &F->data[j]);
    Host h;
    fmpz_poly_evaluate_fmpz(t, row.f, x);
    fmpz_addmul(v, t, pw);
    fmpz_mul_si(pw, pw, eta);
  }
  Host h;
  fmpz_clear(t);
  fmpz_clear(x);
  fmpz_clear(pw);
}

TEST_F(BupBz, ShearMatchesEvaluationAndInverts) {
  for (int trial = 0; trial < 40; trial++) {
    bup_bz F, G, H;
    random_bup<Bz>(&F, rng, (int)(rng() % 6), 1 + (int)(rng() % 7), 40);
    int a = (int)(rng() % 11) - 5;
    if (trial == 0) a = 1 << 20;
    bup_bz_init(&G);
    bup_bz_init(&H);
    bup_bz_shear(&G, &F, a);
    EXPECT_TRUE(normalised<Bz>(&G));
    fmpz_t want, got;
    {
      Host h;
      fmpz_init(want);
      fmpz_init(got);
    }
    for (long xi = -3; xi <= 3; xi++)
      for (long eta = -2; eta <= 3; eta++) {
        value_at(got, &G, xi, eta);
        value_at(want, &F, xi - (long)a * eta, eta);
        Host h;
        ASSERT_TRUE(fmpz_equal(got, want)) << trial << " at " << xi << ", " << eta;
      }
    {
      Host h;
      fmpz_clear(want);
      fmpz_clear(got);
    }
    // Back by -a, in place.
    bup_bz_shear(&G, &G, -a);
    bup_bz_set(&H, &F);
    bup_bz_normalize(&H);
    EXPECT_TRUE(bup_bz_equal(&G, &H)) << trial;
    EXPECT_EQ(G.dim, H.dim);
  }
}

// Every coefficient of S_k (and the resultant S_0) has at most the bound's
// bits; the resultant at x = xi is FLINT's resultant of the specialisations.
TEST_F(BupBz, BoundsHoldForComputedSubresultants) {
  int tight = 0;
  for (int trial = 0; trial < 30; trial++) {
    int np = 2 + (int)(rng() % 5), nq = 1 + (int)(rng() % (uint64_t)(np - 1));
    bup_bz P, Q;
    random_bup<Bz>(&P, rng, np, 1 + (int)(rng() % 5), 1 + (int)(rng() % 60));
    random_bup<Bz>(&Q, rng, nq, 1 + (int)(rng() % 5), 1 + (int)(rng() % 60));
    std::vector<bup_bz> S((size_t)np - 1);
    bup_bz_subresultants(S.data(), np - 2, &P, &Q);
    for (int k = 0; k <= np - 2; k++) {
      int bound = bup_bz_subres_bound_bits(&P, &Q, k);
      int have = bup_bz_max_bits(&S[(size_t)k]);
      EXPECT_LE(have, bound) << trial << " k " << k;
      if (have > 0 && bound - have <= bound / 4 + 8) tight++;
    }
    EXPECT_EQ(bup_bz_resultant_bound_bits(&P, &Q), bup_bz_subres_bound_bits(&P, &Q, 0));
    for (long xi = -2; xi <= 2; xi++) {
      Ref f, g, r;
      specialise<Bz>(f.f, &P, xi);
      specialise<Bz>(g.f, &Q, xi);
      specialise<Bz>(r.f, &S[0], xi);
      if (fmpz_poly_degree(f.f) != np - 1 || fmpz_poly_degree(g.f) != nq - 1) continue;
      Host h;
      fmpz_t res;
      fmpz_init(res);
      fmpz_poly_resultant(res, f.f, g.f);
      Ref c;
      fmpz_poly_set_fmpz(c.f, res);
      EXPECT_TRUE(fmpz_poly_equal(c.f, r.f)) << trial << " at " << xi;
      fmpz_clear(res);
    }
    for (auto &s : S) bup_bz_clear(&s);
  }
  // The bound is of the size of the coefficients, not a far ceiling.
  EXPECT_GT(tight, 0);
}

TEST_F(BupBz, AccessDegreesAndEdgeCases) {
  bup_bz F, G;
  bup_bz_init(&F);
  bup_bz_init(&G);
  mpz_t z, c;
  mpz_init(z);
  mpz_init_set_si(c, -7);
  EXPECT_EQ(bup_bz_degx(&F), -1);
  EXPECT_EQ(bup_bz_max_bits(&F), 0);
  // A coefficient at a new y-power: the y-coefficients between stay empty.
  bup_bz_set_coeff_xy(&F, 2, 3, c);
  ASSERT_EQ(F.dim, 4);
  EXPECT_EQ(F.data[0].dim, 0);
  EXPECT_EQ(F.data[2].dim, 0);
  EXPECT_EQ(F.data[3].dim, 3);
  EXPECT_EQ(bup_bz_degx(&F), 2);
  bup_bz_get_coeff_xy(z, &F, 2, 3);
  EXPECT_EQ(mpz_cmp_si(z, -7), 0);
  for (auto ij : {std::pair{3, 3}, std::pair{0, 4}, std::pair{0, 1}}) {
    mpz_set_ui(z, 5);
    bup_bz_get_coeff_xy(z, &F, ij.first, ij.second);
    EXPECT_EQ(mpz_sgn(z), 0);
  }
  // A coefficient of F itself as the value.
  bup_bz_set_coeff_xy(&F, 0, 0, &F.data[3].data[2]);
  bup_bz_get_coeff_xy(z, &F, 0, 0);
  EXPECT_EQ(mpz_cmp_si(z, -7), 0);
  EXPECT_EQ(bup_bz_max_bits(&F), 3);
  // row_square of [1 - 2x, 0, 3]: (1 + 2)^2 + 3^2.
  bup_bz_init(&F);
  mpz_set_si(c, 1);
  bup_bz_set_coeff_xy(&F, 0, 0, c);
  mpz_set_si(c, -2);
  bup_bz_set_coeff_xy(&F, 1, 0, c);
  mpz_set_si(c, 3);
  bup_bz_set_coeff_xy(&F, 0, 2, c);
  bup_bz_row_square(z, &F);
  EXPECT_EQ(mpz_cmp_ui(z, 18), 0);
  // The bound: k at least both y-degrees gives M = 1; a zero polynomial
  // raised to a positive power gives 0; F with itself at k = 0: 18^4.
  bup_bz_set_coeff_xy(&G, 0, 1, c);
  EXPECT_EQ(bup_bz_subres_bound_bits(&F, &G, 2), 1);
  bup_bz Z;
  bup_bz_init(&Z);
  bup_bz_resize(&Z, 2, 0);
  EXPECT_EQ(bup_bz_subres_bound_bits(&F, &Z, 0), 0);
  EXPECT_EQ(bup_bz_subres_bound_bits(&F, &F, 0), 9);  // 18^4 = 104976 has 17 bits
  // Shear by 0 normalises; shear of x by 1 is x - y.
  bup_bz_resize(&F, 5, 0);
  bup_bz_shear(&G, &F, 0);
  EXPECT_EQ(G.dim, 3);
  EXPECT_TRUE(bup_bz_equal(&G, &F));
  bup_bz_init(&F);
  mpz_set_si(c, 1);
  bup_bz_set_coeff_xy(&F, 1, 0, c);
  bup_bz_shear(&G, &F, 1);
  ASSERT_EQ(G.dim, 2);
  EXPECT_EQ(G.data[0].dim, 2);
  EXPECT_EQ(mpz_cmp_si(&G.data[0].data[0], 0), 0);
  EXPECT_EQ(mpz_cmp_si(&G.data[0].data[1], 1), 0);
  ASSERT_EQ(G.data[1].dim, 1);
  EXPECT_EQ(mpz_cmp_si(&G.data[1].data[0], -1), 0);
  bup_bz_shear(&G, &Z, 3);
  EXPECT_EQ(G.dim, 0);
  mpz_clear(z);
  mpz_clear(c);
}

}  // namespace
