// One RUR modulo a prime per candidate variable: the table route, the
// Wiedemann route, the prune bound, the refusals, the multiplicities, and the
// entry with its own quotient.  Results are checked against the systems
// (rur_zp32_check evaluates every polynomial at the representation) and
// against independently known eliminants and characteristic polynomials.
#include "rur/rur_modp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../quotient/quotient_fixtures.h"
#include "poly/dup_zp.h"
#include "quotient/rur_steps_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"
#include "rur/rur_zp_log_impl.h"
#include "test_support.h"

namespace {

using qfix::Fixture;
using qfix::Mat;
using qfix::P30;
using qfix::Vec;

class RurModp : public MarkedHeapTest {
 protected:
  void SetUp() override {
    MarkedHeapTest::SetUp();
    zp32_set_modulus(P30);
    rur_zp_set_engine(RUR_ENGINE_TABLE);
    rur_zp_set_multiplicities(0);
  }
};

uint32_t md(int64_t v) { return (uint32_t)(((v % (int64_t)P30) + P30) % P30); }

// The points (1, 2), (2, 1), (-1, -2), (-2, -1) of {x^2 + y^2 - 5, xy - 2}.
Fixture circle() { return qfix::points("circle", {{1, 2}, {2, 1}, {md(-1), md(-2)}, {md(-2), md(-1)}}, P30); }

// A fat point at (3, 4) with local algebra k[x, y]/(x^2, xy, y^2), and the
// simple point (7, 9): x separates, its minimal polynomial (t - 3)^2 (t - 7)
// is shorter than D = 4, and its characteristic polynomial is (t - 3)^3 (t - 7).
Fixture fat_point() {
  Mat X(4, Vec(4, 0)), Y(4, Vec(4, 0));
  for (int i = 0; i < 3; i++) {
    X[i][i] = 3;
    Y[i][i] = 4;
  }
  X[1][0] = 1;
  Y[2][0] = 1;
  X[3][3] = 7;
  Y[3][3] = 9;
  return qfix::from_matrices("fat point", {X, Y}, {1, 0, 0, 1}, P30);
}

void input_system(polys_zp32 *sys) {
  const int counts[] = {3, 2};
  polys_zp32_init(sys, 2, 2, counts);
  const int rows[] = {2, 0, 0, 2, 0, 0, 1, 1, 0, 0};
  const int64_t cs[] = {1, 1, -5, 1, -2};
  for (int i = 0; i < 10; i++) sys->exps.data[i] = rows[i];
  for (int i = 0; i < 5; i++) sys->coeffs.data[i] = md(cs[i]);
}

// Runs one candidate on a fresh table of the fixture.
int candidate(rurparam_zp32 *param, const Fixture &f, int var, int want, int *best) {
  qfix::Built b;
  qfix::build(&b, f);
  const int st = rur_zp32_candidate(param, &b.basis, &b.t, var, want, 1, best);
  return st;
}

TEST_F(RurModp, CircleByTheLastVariable) {
  const Fixture f = circle();
  polys_zp32 basis;
  qfix::to_polys(&basis, f);
  rurparam_zp32 param;
  ASSERT_EQ(rur_zp32_modp(&param, &basis, -1), RUR_CAND_KEPT);
  EXPECT_EQ(param.sep, 1);
  EXPECT_EQ(param.D, 4);
  EXPECT_EQ(param.ok, 1);
  ASSERT_EQ(param.polys.dim, 2);
  EXPECT_EQ(param.polys.data[0].dim - 1, 4);
  EXPECT_EQ(rur_zp32_check(&basis, &param), 1);
  polys_zp32 sys;
  input_system(&sys);
  EXPECT_EQ(rur_zp32_check(&sys, &param), 1);
  // The eliminant is (t - 2)(t - 1)(t + 2)(t + 1) = t^4 - 5 t^2 + 4.
  const uint32_t want[] = {4, 0, md(-5), 0, 1};
  for (int i = 0; i < 5; i++) EXPECT_EQ(param.polys.data[0].data[i], want[i]) << i;
}

TEST_F(RurModp, QuotientRefusalsAreReturned) {
  // Not zero-dimensional: {x^2} in two variables; the whole ring: {1}.
  const int one[] = {1};
  polys_zp32 sys;
  polys_zp32_init(&sys, 2, 1, one);
  sys.exps.data[0] = 2;
  sys.coeffs.data[0] = 1;
  const int before = sarn_last_error_code();
  rurparam_zp32 param;
  EXPECT_EQ(rur_zp32_modp(&param, &sys, 0), QUOTIENT_NOT_ZERO_DIM);
  EXPECT_EQ(param.D, -1);
  EXPECT_EQ(param.polys.dim, 0);
  EXPECT_EQ(sarn_last_error_code(), before);  // no raise
  sys.exps.data[0] = 0;
  EXPECT_EQ(rur_zp32_modp(&param, &sys, 0), QUOTIENT_WHOLE_RING);
}

TEST_F(RurModp, OnePoint) {
  // {x - 3, y - 5}: f = t - 5 and the constant numerator 3 (f' = 1).
  const Fixture f = qfix::points("one point", {{3, 5}}, P30);
  polys_zp32 basis;
  qfix::to_polys(&basis, f);
  rurparam_zp32 param;
  rur_zp_set_multiplicities(1);
  ASSERT_EQ(rur_zp32_modp(&param, &basis, 1), RUR_CAND_KEPT);
  EXPECT_EQ(param.D, 1);
  ASSERT_EQ(param.polys.dim, 2);
  ASSERT_EQ(param.polys.data[0].dim, 2);
  EXPECT_EQ(param.polys.data[0].data[0], md(-5));
  EXPECT_EQ(param.polys.data[0].data[1], 1u);
  ASSERT_EQ(param.polys.data[1].dim, 1);
  EXPECT_EQ(param.polys.data[1].data[0], 3u);
  ASSERT_EQ(param.mfac.dim, 1);
  EXPECT_EQ(param.mfac_exps.data[0], 1);
  EXPECT_EQ(rur_zp32_check(&basis, &param), 1);
}

TEST_F(RurModp, RefusalAndPruning) {
  // (1, 2), (1, 3), (2, 2): x takes two values, so it refuses at y's levels;
  // y takes two values too.
  const Fixture f = qfix::points("three", {{1, 2}, {1, 3}, {2, 2}}, P30);
  rurparam_zp32 param;
  EXPECT_EQ(candidate(&param, f, 0, -1, nullptr), RUR_CAND_REFUSED);
  EXPECT_EQ(param.fail_var, 1);
  EXPECT_EQ(param.ok, 0);
  // The prune bound: refused at squarefree degree 2, the bound rises to 2;
  // equal to 2 the candidate is pruned before any coordinate.
  int best = -1;
  EXPECT_EQ(candidate(&param, f, 0, -1, &best), RUR_CAND_REFUSED);
  EXPECT_EQ(best, 2);
  EXPECT_EQ(candidate(&param, f, 1, -1, &best), RUR_CAND_PRUNED);
  EXPECT_EQ(param.sep, 1);
  EXPECT_EQ(param.polys.dim, 0);
  EXPECT_EQ(best, 2);
}

TEST_F(RurModp, WantedDegreeRefusesBeforeAnyCoordinate) {
  rur_steps_enable(1);
  rur_zp32_search_times_reset();
  rurparam_zp32 param;
  EXPECT_EQ(candidate(&param, circle(), 1, 3, nullptr), RUR_CAND_REFUSED);
  EXPECT_EQ(param.polys.dim, 1);
  EXPECT_EQ(sarn_rur_steps[RUR_STEP_COORD], 0.0);
  EXPECT_EQ(sarn_rur_steps[RUR_STEP_BIVLEX], 0.0);
  ASSERT_EQ(tlog_n, 1);
  EXPECT_EQ(tlog[0].outcome, RUR_CAND_REFUSED);
  EXPECT_EQ(tlog[0].deg_squarefree, 4);
  EXPECT_EQ(candidate(&param, circle(), 1, 4, nullptr), RUR_CAND_KEPT);
  rur_zp_times t;
  rur_zp_search_times(&t);
  EXPECT_EQ(t.candidates, 2);
  EXPECT_EQ(t.computed, 2);
  rur_zp32_search_times_reset();
  rur_steps_enable(0);
}

void expect_same(const rurparam_zp32 &a, const rurparam_zp32 &b) {
  ASSERT_EQ(a.polys.dim, b.polys.dim);
  for (int i = 0; i < a.polys.dim; i++) EXPECT_TRUE(dup_zp32_equal(&a.polys.data[i], &b.polys.data[i])) << i;
  ASSERT_EQ(a.mfac.dim, b.mfac.dim);
  for (int i = 0; i < a.mfac.dim; i++) EXPECT_TRUE(dup_zp32_equal(&a.mfac.data[i], &b.mfac.data[i])) << i;
  EXPECT_EQ(a.ok, b.ok);
}

TEST_F(RurModp, EnginesAgree) {
  rur_zp_set_multiplicities(1);
  for (const Fixture &f : {qfix::random_points("points 3x40", 3, 40, P30, 3), fat_point(), circle()}) {
    const int var = f.n - 1;
    rurparam_zp32 a, b;
    rur_zp_set_engine(RUR_ENGINE_TABLE);
    const int sa = candidate(&a, f, f.name == "fat point" ? 0 : var, -1, nullptr);
    rur_zp_set_engine(RUR_ENGINE_WIEDEMANN);
    const int sb = candidate(&b, f, f.name == "fat point" ? 0 : var, -1, nullptr);
    EXPECT_EQ(sa, RUR_CAND_KEPT) << f.name;
    EXPECT_EQ(sb, sa) << f.name;
    expect_same(a, b);
    polys_zp32 basis;
    qfix::to_polys(&basis, f);
    EXPECT_EQ(rur_zp32_check(&basis, &a), 1) << f.name;
  }
  rur_zp_set_engine(RUR_ENGINE_FGLM);
  rurparam_zp32 c;
  std::string msg;
  // The raise crosses only C records: the fixture is made outside.
  const Fixture cf = circle();
  qfix::Built b;
  qfix::build(&b, cf);
  EXPECT_EQ(catch_code([&] { rur_zp32_candidate(&c, &b.basis, &b.t, 1, -1, 1, nullptr); }, &msg), SARN_EINTERNAL);
  EXPECT_EQ(msg, "fglm engine not built");
  EXPECT_EQ(rur_zp32_fglm_prepare(nullptr, nullptr), SARN_EINTERNAL);
  rur_zp_set_engine(RUR_ENGINE_TABLE);
}

// The Wiedemann route charges each of its phases to one slot, once: the
// disjoint slots add up to at most the call's wall time, and the products
// (also part of the minimal-polynomial step) to at most that step.
TEST_F(RurModp, WiedemannStepSharesFitInTheWallTime) {
  rur_zp_set_engine(RUR_ENGINE_WIEDEMANN);
  const Fixture f = qfix::random_points("points 3x160", 3, 160, P30, 5);
  qfix::Built b;
  qfix::build(&b, f);
  for (double &s : sarn_rur_steps) s = 0;
  rur_steps_enable(1);
  rurparam_zp32 param;
  const double t0 = sarn_clock();
  const int st = rur_zp32_candidate(&param, &b.basis, &b.t, 2, -1, 1, nullptr);
  const double wall = sarn_clock() - t0;
  rur_steps_enable(0);
  ASSERT_EQ(st, RUR_CAND_KEPT);
  double sum = 0;
  for (int i = 0; i < RUR_STEP_SLOTS; i++)
    if (i != RUR_STEP_PRODUCTS) sum += sarn_rur_steps[i];
  EXPECT_GT(sarn_rur_steps[RUR_STEP_MINPOLY], 0.0);
  EXPECT_LE(sum, wall);
  EXPECT_LE(sarn_rur_steps[RUR_STEP_PRODUCTS], sarn_rur_steps[RUR_STEP_MINPOLY]);
  EXPECT_EQ(rur_zp32_check(&b.basis, &param), 1);
  rur_zp_set_engine(RUR_ENGINE_TABLE);
}

TEST_F(RurModp, MultiplicitiesOfANonRadicalSystem) {
  rur_zp_set_multiplicities(1);
  rurparam_zp32 param;
  const Fixture f = fat_point();
  ASSERT_EQ(candidate(&param, f, 0, -1, nullptr), RUR_CAND_KEPT);
  EXPECT_EQ(param.polys.data[0].dim - 1, 2);
  dup_zp32 prod, chi;
  vec_zp32_init(&prod);
  dup_zp32_one(&prod);
  int degree = 0;
  for (int i = 0; i < param.mfac.dim; i++)
    for (int e = 0; e < param.mfac_exps.data[i]; e++) {
      dup_zp32_mul(&prod, &prod, &param.mfac.data[i]);
      degree += param.mfac.data[i].dim - 1;
    }
  EXPECT_EQ(degree, 4);
  const Vec c = qfix::from_roots({3, 3, 3, 7}, P30);
  vec_zp32_init(&chi);
  for (size_t i = 0; i < c.size(); i++) dup_zp32_set_coeff(&chi, (int)i, &c[i]);
  EXPECT_TRUE(dup_zp32_equal(&prod, &chi));
  polys_zp32 basis;
  qfix::to_polys(&basis, f);
  EXPECT_EQ(rur_zp32_check(&basis, &param), 1);
}

TEST_F(RurModp, Katsura6) {
  const Fixture f = qfix::from_kf("katsura-6", std::string(SARN_SYSTEMS_DIR) + "/katsura6.kf", P30);
  polys_zp32 basis;
  qfix::to_polys(&basis, f);
  rurparam_zp32 param;
  ASSERT_EQ(rur_zp32_modp(&param, &basis, -1), RUR_CAND_KEPT);
  EXPECT_EQ(param.D, 64);
  EXPECT_EQ(param.polys.data[0].dim - 1, 64);
  EXPECT_EQ(rur_zp32_check(&basis, &param), 1);
  // A changed numerator no longer passes.
  param.polys.data[1].data[0] = (param.polys.data[1].data[0] + 1) % P30;
  EXPECT_EQ(rur_zp32_check(&basis, &param), 0);
}

}  // namespace
