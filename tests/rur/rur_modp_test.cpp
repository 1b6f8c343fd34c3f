// One RUR modulo a prime per candidate variable: the table route, the
// Wiedemann route, the prune bound, the refusals, the multiplicities, and the
// entry with its own quotient.  Results are checked against the systems
// (rur_zp32_check evaluates every polynomial at the representation) and
// against independently known eliminants and characteristic polynomials.
#include "rur/rur_modp.h"

#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../quotient/quotient_fixtures.h"
#include "poly/dup_zp.h"
#include "quotient/krylov.h"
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
  rur_zp_set_engine(RUR_ENGINE_TABLE);
}

// Each route charges each of its phases to one slot, once: the disjoint
// slots add up to at most the call's wall time; the products and the
// eliminations are parts of the minimal polynomial, the levels and the
// characteristic polynomial.
TEST_F(RurModp, StepSharesFitInTheWallTime) {
  const Fixture f = qfix::random_points("points 3x160", 3, 160, P30, 5);
  rur_zp_set_multiplicities(1);
  for (int engine : {RUR_ENGINE_WIEDEMANN, RUR_ENGINE_TABLE}) {
    rur_zp_set_engine(engine);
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
      if (i != RUR_STEP_PRODUCTS && i != RUR_STEP_ELIM) sum += sarn_rur_steps[i];
    EXPECT_GT(sarn_rur_steps[RUR_STEP_MINPOLY], 0.0) << engine;
    EXPECT_LE(sum, wall) << engine;
    EXPECT_LE(sarn_rur_steps[RUR_STEP_PRODUCTS], sarn_rur_steps[RUR_STEP_MINPOLY] + sarn_rur_steps[RUR_STEP_BIVLEX])
        << engine;
    EXPECT_EQ(rur_zp32_check(&b.basis, &param), 1) << engine;
  }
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

// The characteristic polynomial of x_v from FLINT, on the matrix of x_v in
// the normal basis (column j: the table row of x_v m_j; the table full).
Vec flint_charpoly(const qfix::Built &b, int v) {
  const int D = b.q.dim;
  nmod_mat_t a;
  nmod_mat_init(a, D, D, b.t.mod.p);
  for (int j = 0; j < D; j++) {
    const Vec col = qfix::row_of(b.t, b.q.table.data[(size_t)v * D + j]);
    for (int i = 0; i < D; i++) nmod_mat_entry(a, i, j) = col[i];
  }
  nmod_poly_t f;
  nmod_poly_init(f, b.t.mod.p);
  nmod_mat_charpoly(f, a);
  Vec out((size_t)nmod_poly_length(f));
  for (size_t i = 0; i < out.size(); i++) out[i] = (uint32_t)nmod_poly_get_coeff_ui(f, (slong)i);
  nmod_poly_clear(f);
  nmod_mat_clear(a);
  return out;
}

Vec vec_of(const vec_zp32 &v) { return Vec(v.data, v.data + v.dim); }

// t = x_0 takes three values a, c1, c2 without separating: over a the points
// have z = y, over c1 and over c2 y is constant.  The levels of y span the
// functions of (t, y); z's first level then closes after two of its three
// rows in the chain echelon (z (t - c1)(t - c2) = y (t - c1)(t - c2)).
Fixture overlap() {
  std::mt19937_64 rng(7);
  auto r = [&] { return (uint32_t)(rng() % P30); };
  const uint32_t a = r(), c1 = r(), c2 = r(), k1 = r(), k2 = r();
  std::vector<std::vector<uint32_t>> pts;
  for (int i = 0; i < 3; i++) {
    const uint32_t y = r();
    pts.push_back({a, y, y});
    pts.push_back({c1, k1, r()});
    pts.push_back({c2, k2, r()});
  }
  return qfix::points("overlap", pts, P30);
}

// Fixtures whose minimal polynomial of x_0 is shorter than D.
std::vector<Fixture> short_minpoly_fixtures() {
  return {
      fat_point(), overlap(),
      qfix::tensor("tensor (x-1)^2(x-3), (y-2)^3", {qfix::from_roots({1, 1, 3}, P30), qfix::from_roots({2, 2, 2}, P30)},
                   P30),
      qfix::tensor(
          "tensor 3 var",
          {qfix::from_roots({4, 4}, P30), qfix::from_roots({1, 2, 2}, P30), qfix::from_roots({7, 7, 7, 8}, P30)}, P30)};
}

// Levels of every other normal variable folded into the Krylov chain of x_0:
// after each variable the accumulated product has exactly the echelon's rank
// as degree, and the chains over the rest of the space complete it to FLINT's
// characteristic polynomial.
TEST_F(RurModp, CharpolyByLevelsMatchesFlint) {
  for (const Fixture &f : short_minpoly_fixtures()) {
    qfix::Built b;
    qfix::build(&b, f);
    table_zp32_full(&b.t);
    const int D = b.q.dim;
    krylov_zp32 k;
    krylov_zp32_first_variable(&k, &b.t, 0);
    ASSERT_LT(k.count, D) << f.name;
    dup_zp32 m, chi, out;
    vec_zp32_init(&m);
    monic_from_low_zp32(&m, &k.minpoly);
    vec_zp32_init_copy(&chi, &m);
    vec_zp32_init(&out);
    chiech_zp32 *ch = krylov_zp32_chiech(&k, &b.t);
    int levels = 0, rows = 0;
    for (int w = 1; w < f.n; w++) {
      if (table_zp32_var_position(&b.t, w) == 0) continue;
      bivlex_zp32 biv;
      bivrows_zp32 br;
      krylov_zp32_biv_lex_rows(&biv, &br, &b.t, &k, w);
      rur_zp32_charpoly_levels(&chi, ch, &b.t, &biv, &br, &m);
      EXPECT_EQ(chi.dim - 1, (int)ch->rows) << f.name << " w " << w;
      levels++;
      rows += br.count;
      bivrows_zp32_clear(&br);
    }
    EXPECT_GT(levels, 0) << f.name;
    // Some level of the overlap closes early: fewer rows kept than captured.
    if (f.name == "overlap") EXPECT_LT((int)ch->rows, k.count + rows);
    krylov_zp32_charpoly_table(&out, ch, &b.t, 0, &m, &chi, nullptr);
    EXPECT_EQ(vec_of(out), flint_charpoly(b, 0)) << f.name;
    chiech_zp32_free(ch);
    krylov_zp32_clear(&k);
  }
}

// A level's leading coefficient whose degree is not its number of rows.
TEST_F(RurModp, CharpolyByLevelsRefusesAWrongLevel) {
  const Fixture f = short_minpoly_fixtures()[2];
  qfix::Built b;
  qfix::build(&b, f);
  table_zp32_full(&b.t);
  krylov_zp32 k;
  krylov_zp32_first_variable(&k, &b.t, 0);
  dup_zp32 m, chi;
  vec_zp32_init(&m);
  monic_from_low_zp32(&m, &k.minpoly);
  vec_zp32_init_copy(&chi, &m);
  chiech_zp32 *ch = krylov_zp32_chiech(&k, &b.t);
  bivlex_zp32 biv;
  bivrows_zp32 br;
  krylov_zp32_biv_lex_rows(&biv, &br, &b.t, &k, 1);
  ASSERT_EQ(biv.ngens, 1);  // y^3 - 6 y^2 + 12 y - 8: levels 1 and 2 take x's minimal polynomial
  ASSERT_EQ(br.per_level.dim, 3);
  br.per_level.data[1] = 2;  // level 2 claims 2 of its 3 rows, level 3 the third
  br.per_level.data[2] = 1;
  std::string msg;
  EXPECT_EQ(catch_code([&] { rur_zp32_charpoly_levels(&chi, ch, &b.t, &biv, &br, &m); }, &msg), SARN_EINTERNAL);
  EXPECT_EQ(msg, "characteristic polynomial: level 2 of variable 2 has 2 rows, a polynomial of degree 3");
  chiech_zp32_free(ch);
}

// Multiplicities through the table route: the product of the factors is
// FLINT's characteristic polynomial of the separating variable.
TEST_F(RurModp, MultiplicitiesMatchFlint) {
  rur_zp_set_multiplicities(1);
  for (const Fixture &f : short_minpoly_fixtures()) {
    if (f.name == "overlap" || f.name == "tensor 3 var") continue;  // x_0 does not separate
    rurparam_zp32 param;
    qfix::Built b;
    qfix::build(&b, f);
    ASSERT_EQ(rur_zp32_candidate(&param, &b.basis, &b.t, 0, -1, 1, nullptr), RUR_CAND_KEPT) << f.name;
    dup_zp32 prod;
    vec_zp32_init(&prod);
    dup_zp32_one(&prod);
    for (int i = 0; i < param.mfac.dim; i++)
      for (int e = 0; e < param.mfac_exps.data[i]; e++) dup_zp32_mul(&prod, &prod, &param.mfac.data[i]);
    table_zp32_full(&b.t);
    EXPECT_EQ(vec_of(prod), flint_charpoly(b, 0)) << f.name;
    EXPECT_EQ(rur_zp32_check(&b.basis, &param), 1) << f.name;
  }
}

// The callbacks of rur_zp32_charpoly_from_chains over a table: powers and
// products by x_0, and level rows either as the Krylov levels capture them or
// as the plain products y^l t^j (no prefix, pivot inverse 1).
struct Chains {
  qfix::Built *b;
  krylov_zp32 *k;
  bool plain;
  int powers = 0;
};

void chains_power(void *user, uint32_t *out, int e) {
  Chains *c = (Chains *)user;
  c->powers++;
  const int D = c->b->q.dim;
  Vec x(D, 0);
  x[0] = 1;
  for (int i = 0; i < e; i++) {
    Vec y(D);
    table_zp32_mul_var(&c->b->t, x.data(), D, 0, y.data());
    x = y;
  }
  out[0] = 0;
  std::copy(x.begin(), x.end(), out + 1);
}

void chains_rows(void *user, bivrows_zp32 *rows, int w) {
  Chains *c = (Chains *)user;
  bivlex_zp32 biv;
  krylov_zp32_biv_lex_rows(&biv, rows, &c->b->t, c->k, w);
  if (!c->plain) return;
  const int D = c->b->q.dim;
  int r = 0;
  Vec yl(D, 0);
  yl[0] = 1;
  for (int l = 0; l < rows->per_level.dim; l++) {
    Vec y(D);
    table_zp32_mul_var(&c->b->t, yl.data(), D, w, y.data());
    yl = y;
    Vec x = yl;
    for (int j = 0; j < rows->per_level.data[l]; j++, r++) {
      rows->rows[r][0] = 0;
      std::copy(x.begin(), x.end(), rows->rows[r] + 1);
      for (int i = 0; i < j; i++) rows->prefix[r][i] = 0;
      rows->pivinv[r] = 1;
      Vec z(D);
      table_zp32_mul_var(&c->b->t, x.data(), D, 0, z.data());
      x = z;
    }
  }
}

void chains_apply(void *user, const uint32_t *in, uint32_t *out) {
  Chains *c = (Chains *)user;
  table_zp32_mul_var(&c->b->t, in, c->b->q.dim, 0, out);
}

TEST_F(RurModp, CharpolyFromChainsMatchesFlint) {
  for (const Fixture &f : short_minpoly_fixtures())
    for (bool plain : {false, true}) {
      qfix::Built b;
      qfix::build(&b, f);
      table_zp32_full(&b.t);
      krylov_zp32 k;
      krylov_zp32_first_variable(&k, &b.t, 0);
      std::vector<bivlex_zp32> kept;
      for (int w = 1; w < f.n; w++) {
        if (table_zp32_var_position(&b.t, w) == 0) continue;
        bivlex_zp32 biv;
        krylov_zp32_biv_lex(&biv, &b.t, &k, w);
        kept.push_back(biv);
      }
      Chains c{&b, &k, plain};
      dup_zp32 chi;
      vec_zp32_init(&chi);
      rur_zp32_charpoly_from_chains(&chi, &b.t, &k.minpoly, kept.data(), (int)kept.size(), chains_power, chains_rows,
                                    chains_apply, &c);
      EXPECT_EQ(vec_of(chi), flint_charpoly(b, 0)) << f.name << (plain ? " plain rows" : " Krylov rows");
      EXPECT_EQ(c.powers, k.count - 1);
      krylov_zp32_clear(&k);
    }
}

TEST_F(RurModp, CharpolyFromChainsEdges) {
  // A minimal polynomial of degree D is the result: no chain is built.
  const Fixture cf = circle();
  qfix::Built b;
  qfix::build(&b, cf);
  table_zp32_full(&b.t);
  krylov_zp32 k;
  krylov_zp32_first_variable(&k, &b.t, 1);
  ASSERT_EQ(k.count, 4);
  Chains c{&b, &k, false};
  dup_zp32 chi;
  vec_zp32_init(&chi);
  rur_zp32_charpoly_from_chains(&chi, &b.t, &k.minpoly, nullptr, 0, chains_power, chains_rows, chains_apply, &c);
  EXPECT_EQ(c.powers, 0);
  Vec want(k.minpoly.data, k.minpoly.data + 4);
  want.push_back(1);
  EXPECT_EQ(vec_of(chi), want);
  // A minimal polynomial claimed one degree too long: its powers close early.
  const Fixture tf = short_minpoly_fixtures()[2];
  qfix::Built bt;
  qfix::build(&bt, tf);
  table_zp32_full(&bt.t);
  krylov_zp32 kt;
  krylov_zp32_first_variable(&kt, &bt.t, 0);
  vec_zp32 longer;
  vec_zp32_init2(&longer, kt.count + 1);
  for (int i = 0; i <= kt.count; i++) longer.data[i] = 1;
  Chains ct{&bt, &kt, false};
  std::string msg;
  EXPECT_EQ(catch_code(
                [&] {
                  rur_zp32_charpoly_from_chains(&chi, &bt.t, &longer, nullptr, 0, chains_power, chains_rows,
                                                chains_apply, &ct);
                },
                &msg),
            SARN_EINTERNAL);
  EXPECT_EQ(msg, "the chain of the minimal polynomial closes before its 4 vectors");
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
