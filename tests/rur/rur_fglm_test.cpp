// The FGLM engine of the RUR modulo a prime: the same representation as the
// table engine (with and without multiplicities, both routes of the
// characteristic polynomial, with a prune bound), the set-up built once per
// quotient by concurrent threads, raises that leave the cached set-up sound,
// the one-variable first pass of the search, and the figures and log.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../quotient/quotient_fixtures.h"
#include "poly/dup_zp.h"
#include "quotient/rur_steps_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "rur/rur_fglm_impl.h"
#include "rur/rur_modp.h"
#include "rur/rur_search.h"
#include "rur/rur_zp_log_impl.h"
#include "test_support.h"

namespace {

using qfix::Fixture;
using qfix::P30;

class RurFglm : public MarkedHeapTest {
 protected:
  void SetUp() override {
    MarkedHeapTest::SetUp();
    zp32_set_modulus(P30);
    rur_zp_set_engine(RUR_ENGINE_TABLE);
    rur_zp_set_multiplicities(0);
    rur_zp32_fglm_set_charpoly_krylov(0);
  }
  void TearDown() override {
    rur_zp_set_engine(RUR_ENGINE_TABLE);
    rur_zp_set_multiplicities(0);
    rur_steps_enable(0);
    MarkedHeapTest::TearDown();
  }
};

void expect_same(const rurparam_zp32 &a, const rurparam_zp32 &b, const std::string &what) {
  EXPECT_EQ(a.sep, b.sep) << what;
  EXPECT_EQ(a.fail_var, b.fail_var) << what;
  ASSERT_EQ(a.polys.dim, b.polys.dim) << what;
  for (int i = 0; i < a.polys.dim; i++) EXPECT_TRUE(dup_zp32_equal(&a.polys.data[i], &b.polys.data[i])) << what << i;
  ASSERT_EQ(a.mfac.dim, b.mfac.dim) << what;
  for (int i = 0; i < a.mfac.dim; i++) EXPECT_TRUE(dup_zp32_equal(&a.mfac.data[i], &b.mfac.data[i])) << what << i;
  EXPECT_EQ(a.mfac_exps.dim, b.mfac_exps.dim) << what;
  EXPECT_EQ(a.ok, b.ok) << what;
}

// Points on the line x = 2 y + 1: x is the linear leading monomial of a basis
// element, not a normal monomial.
Fixture linear_variable() {
  std::vector<std::vector<uint32_t>> pts;
  for (uint32_t y = 1; y <= 5; y++) pts.push_back({2 * y + 1, y * y % 7, y});
  return qfix::points("linear x", pts, P30);
}

// The last coordinate takes 3 values on 6 points: it does not separate.
Fixture repeated_last() {
  return qfix::points("repeated", {{1, 2, 3, 5}, {2, 1, 4, 5}, {3, 3, 1, 6}, {4, 7, 2, 6}, {5, 5, 5, 7}, {6, 2, 2, 7}},
                      P30);
}

// One candidate of engine e on a fresh quotient and table (released after).
int run_candidate(int e, rurparam_zp32 *param, const Fixture &f, int var, int *best) {
  rur_zp_set_engine(e);
  qfix::Built b;
  qfix::build(&b, f);
  const int st = rur_zp32_candidate(param, &b.basis, &b.t, var, -1, 1, best);
  qfix::release(&b);
  return st;
}

TEST_F(RurFglm, SameRepresentationAsTheTable) {
  std::vector<Fixture> fs = qfix::matrix_fixtures();
  fs.push_back(linear_variable());
  fs.push_back(repeated_last());
  fs.push_back(qfix::from_kf("katsura-5", std::string(SARN_SYSTEMS_DIR) + "/katsura5.kf", P30));
  // Plain, with multiplicities (from the run), with multiplicities from the kept chains.
  const int modes[][2] = {{0, 0}, {1, 0}, {1, 1}};
  int kept = 0, refused = 0;
  for (const Fixture &f : fs) {
    for (const auto &m : modes) {
      rur_zp_set_multiplicities(m[0]);
      rur_zp32_fglm_set_charpoly_krylov(m[1]);
      for (int var = 0; var < f.n; var++) {
        for (int with_bound = 0; with_bound < 2; with_bound++) {
          const std::string what = f.name + " mult " + std::to_string(m[0]) + " krylov " + std::to_string(m[1]) +
                                   " var " + std::to_string(var) + " bound " + std::to_string(with_bound);
          int best_a = -1, best_b = -1;
          rurparam_zp32 a, b;
          const int sa = run_candidate(RUR_ENGINE_TABLE, &a, f, var, with_bound ? &best_a : nullptr);
          const int sb = run_candidate(RUR_ENGINE_FGLM, &b, f, var, with_bound ? &best_b : nullptr);
          ASSERT_EQ(sb, sa) << what;
          EXPECT_EQ(best_b, best_a) << what;
          expect_same(a, b, what);
          if (sa == RUR_CAND_KEPT) {
            kept++;
            polys_zp32 basis;
            qfix::to_polys(&basis, f);
            EXPECT_EQ(rur_zp32_check(&basis, &b), 1) << what;
          } else {
            refused++;
          }
        }
      }
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(refused, 0);
}

// The separating-element search on cyclic-5 (no variable separates: a linear
// form is found) gives the same representation with either engine.
TEST_F(RurFglm, SearchFindsTheSameFormOnCyclic5) {
  const Fixture f = qfix::from_kf("cyclic-5", std::string(SARN_SYSTEMS_DIR) + "/cyclic5.kf", P30);
  rur_zp_set_multiplicities(1);
  rur_zp32 r[2];
  int i = 0;
  for (int e : {RUR_ENGINE_TABLE, RUR_ENGINE_FGLM}) {
    rur_zp_set_engine(e);
    zp32_set_modulus(P30);
    polys_zp32 basis;
    qfix::to_polys(&basis, f);
    ASSERT_EQ(rur_zp32_search(&r[i], &basis, rur_sep_strategy_of_name("sparse")), 1) << e;
    i++;
  }
  EXPECT_EQ(r[0].sep_var, -1);
  EXPECT_EQ(r[1].sep_var, r[0].sep_var);
  ASSERT_EQ(r[1].form.dim, r[0].form.dim);
  for (int k = 0; k < r[0].form.dim; k++) EXPECT_EQ(r[1].form.data[k], r[0].form.data[k]) << k;
  ASSERT_EQ(r[1].polys.dim, r[0].polys.dim);
  for (int k = 0; k < r[0].polys.dim; k++) EXPECT_TRUE(dup_zp32_equal(&r[1].polys.data[k], &r[0].polys.data[k])) << k;
  EXPECT_EQ(r[0].polys.data[0].dim - 1, 70);
  ASSERT_EQ(r[1].mfac.dim, r[0].mfac.dim);
}

// The characteristic polynomial of x on the fat point (3, 4) of multiplicity
// 3 and the simple point (7, 9) is (t - 3)^3 (t - 7), while the minimal
// polynomial is (t - 3)^2 (t - 7): both routes give the factor t - 3 with
// exponent 3.
TEST_F(RurFglm, BothCharpolyRoutesGiveTheMultiplicities) {
  qfix::Mat X(4, qfix::Vec(4, 0)), Y(4, qfix::Vec(4, 0));
  for (int i = 0; i < 3; i++) {
    X[i][i] = 3;
    Y[i][i] = 4;
  }
  X[1][0] = 1;
  Y[2][0] = 1;
  X[3][3] = 7;
  Y[3][3] = 9;
  const Fixture f = qfix::from_matrices("fat point", {X, Y}, {1, 0, 0, 1}, P30);
  rur_zp_set_multiplicities(1);
  for (int krylov = 0; krylov < 2; krylov++) {
    rur_zp32_fglm_set_charpoly_krylov(krylov);
    rurparam_zp32 r;
    ASSERT_EQ(run_candidate(RUR_ENGINE_FGLM, &r, f, 0, nullptr), RUR_CAND_KEPT);
    dup_zp32 prod, chi;
    vec_zp32_init(&prod);
    dup_zp32_one(&prod);
    for (int i = 0; i < r.mfac.dim; i++)
      for (int e = 0; e < r.mfac_exps.data[i]; e++) dup_zp32_mul(&prod, &prod, &r.mfac.data[i]);
    const qfix::Vec c = qfix::from_roots({3, 3, 3, 7}, P30);
    vec_zp32_init(&chi);
    for (size_t i = 0; i < c.size(); i++) dup_zp32_set_coeff(&chi, (int)i, &c[i]);
    EXPECT_TRUE(dup_zp32_equal(&prod, &chi)) << krylov;
  }
}

struct Shared {
  quotient *q;
  const polys_zp32 *basis;
  int codes[8];
};

void prepare_job(int t, void *data) {
  Shared *s = (Shared *)data;
  s->codes[t] = rur_zp32_fglm_prepare(s->q, s->basis);
}

TEST_F(RurFglm, EightThreadsBuildTheSetUpOnce) {
  const Fixture f = qfix::random_points("points 3x40", 3, 40, P30, 3);
  qfix::Built b;
  qfix::build(&b, f);
  const long before = rur_fglm_sym_builds();
  Shared s = {&b.q, &b.basis, {-9, -9, -9, -9, -9, -9, -9, -9}};
  sarn_threads_run(8, prepare_job, &s);
  sarn_threads_release_heaps();
  EXPECT_EQ(rur_fglm_sym_builds() - before, 1);
  for (int i = 0; i < 8; i++) EXPECT_EQ(s.codes[i], 0) << i;
  const fglm_sym *sym = symbolic_part(&b.q, &b.basis);
  ASSERT_NE(sym, nullptr);
  EXPECT_EQ(fglm_sym_dimension(sym), 40u);
  EXPECT_EQ(rur_fglm_sym_builds() - before, 1);
  qfix::release(&b);
}

TEST_F(RurFglm, RaisesLeaveTheQuotientSound) {
  const Fixture f = qfix::random_points("points 2x12", 2, 12, P30, 2);
  qfix::Built b;
  qfix::build(&b, f);
  // A basis whose first element has its terms in the wrong order: the set-up
  // is refused, nothing is attached and the lock is free for the next try.
  polys_zp32 bad;
  qfix::to_polys(&bad, f);
  const int t0 = bad.offsets.data[0], t1 = bad.offsets.data[1] - 1, n = bad.nvars;
  ASSERT_GT(t1, t0);
  for (int k = 0; k < n; k++) std::swap(bad.exps.data[t0 * n + k], bad.exps.data[t1 * n + k]);
  std::swap(bad.coeffs.data[t0], bad.coeffs.data[t1]);
  const int depth = sarn_sys_region_depth();
  EXPECT_EQ(rur_zp32_fglm_prepare(&b.q, &bad), SARN_EINPUT);
  EXPECT_EQ(b.q.aux, nullptr);
  EXPECT_EQ(sarn_sys_region_depth(), depth);
  // Inside an open system-block region the set-up is still built outside it:
  // ending the region and unwinding later does not touch it.
  std::string msg;
  EXPECT_EQ(catch_code(
                [&] {
                  sarn_sysmem_begin();
                  symbolic_part(&b.q, &b.basis);
                  sarn_raise(SARN_EINTERNAL, "after the build");
                },
                &msg),
            SARN_EINTERNAL);
  ASSERT_NE(b.q.aux, nullptr);
  // A raise inside a later candidate frees its source and keeps the set-up.
  rur_zp_set_engine(RUR_ENGINE_FGLM);
  const long builds = rur_fglm_sym_builds();
  rurparam_zp32 r;
  EXPECT_EQ(catch_code([&] { rur_zp32_fglm_candidate(&r, &b.basis, &b.t, 7, -1, 1, nullptr); }, &msg), SARN_EINTERNAL);
  EXPECT_EQ(msg, "fglm: variable 8 out of range");
  EXPECT_EQ(rur_zp32_fglm_candidate(&r, &b.basis, &b.t, 1, -1, 1, nullptr), RUR_CAND_KEPT);
  EXPECT_EQ(rur_fglm_sym_builds(), builds);
  EXPECT_EQ(rur_zp32_check(&b.basis, &r), 1);
  qfix::release(&b);
}

// The source of a candidate with a prune bound: its first pass takes one
// variable, a later one all listed, and a third is refused.
TEST_F(RurFglm, SearchPassesAndTheirLimit) {
  const Fixture f = repeated_last();
  qfix::Built b;
  qfix::build(&b, f);
  fglm_src s;
  memset(&s, 0, sizeof s);
  s.run = fglm_zp32_run_new(symbolic_part(&b.q, &b.basis), P30, b.basis.coeffs.data);
  ASSERT_NE(s.run, nullptr);
  s.var = 3;
  s.nvars = 4;
  s.D = b.q.dim;
  s.search = 1;
  s.table = &b.t;
  s.per_var = (fglm_zp32_biv **)calloc(4, sizeof(fglm_zp32_biv *));
  vec_zp32_init(&s.minpoly);
  ASSERT_EQ(fglm_zp32_minpoly(s.run, 3), 0);
  const int vars[] = {0, 1, 2};
  bivlex_zp32 biv;
  src_bivlex(&s, &biv, 0, vars, 3);
  EXPECT_EQ(s.nbatches, 1);
  EXPECT_EQ(s.batch_count[0], 1);
  EXPECT_EQ(biv.var, 0);
  EXPECT_GT(biv.ngens, 0);
  EXPECT_EQ(s.per_var[1], nullptr);
  bivlex_zp32_clear(&biv);
  src_bivlex(&s, &biv, 1, vars + 1, 1);
  EXPECT_EQ(s.nbatches, 2);
  EXPECT_EQ(s.batch_count[1], 1);
  bivlex_zp32_clear(&biv);
  std::string msg;
  EXPECT_EQ(catch_code([&] { src_bivlex(&s, &biv, 2, vars + 2, 1); }, &msg), SARN_EINTERNAL);
  EXPECT_EQ(msg, "fglm: unexpected request");
  fglm_src_clear(&s);
  qfix::release(&b);
}

TEST_F(RurFglm, FiguresLogAndReset) {
  const Fixture f = repeated_last();
  rur_zp32_fglm_times_reset();
  rur_steps_enable(1);
  rur_zp_set_multiplicities(0);
  // A refused candidate in the search: its first pass took one variable.
  int best = -1;
  rurparam_zp32 r;
  ASSERT_EQ(run_candidate(RUR_ENGINE_FGLM, &r, f, 3, &best), RUR_CAND_REFUSED);
  EXPECT_EQ(best, 3);
  int dm = 0, dsq = 0;
  fglm_run_stats st;
  rur_zp32_fglm_last_stats(&st, &dm, &dsq);
  EXPECT_EQ(dm, 3);
  EXPECT_EQ(dsq, 3);
  EXPECT_EQ(st.dim, 6u);
  // Pruned by the bound now: logged with its minimal polynomial only.
  ASSERT_EQ(run_candidate(RUR_ENGINE_FGLM, &r, f, 3, &best), RUR_CAND_PRUNED);
  ASSERT_EQ(run_candidate(RUR_ENGINE_FGLM, &r, f, 0, &best), RUR_CAND_KEPT);
  rur_zp32_fglm_last_stats(&st, &dm, &dsq);
  EXPECT_EQ(dm, 6);
  EXPECT_EQ(dsq, 6);
  ASSERT_EQ(tlog_n, 3);
  const int outcomes[] = {RUR_CAND_REFUSED, RUR_CAND_PRUNED, RUR_CAND_KEPT};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(tlog[i].outcome, outcomes[i]) << i;
    ASSERT_NE(tlog[i].extra, nullptr) << i;
    EXPECT_EQ(std::string(tlog[i].extra).rfind("chi_f4c=", 0), 0u) << i;
    EXPECT_NE(std::string(tlog[i].extra).find(" D=6 "), std::string::npos) << i;
  }
  EXPECT_GE(tlog[0].fail_var, 0);
  EXPECT_EQ(tlog[0].deg_squarefree, 3);
  EXPECT_EQ(tlog[1].deg_minpoly, 3);
  EXPECT_EQ(tlog[1].bivlex, 0.0);
  EXPECT_NE(std::string(tlog[1].extra).find(" op_var=4 "), std::string::npos);
  double sym, mn, bv;
  int nc, np;
  rur_zp32_fglm_times(&sym, &mn, &bv, &nc);
  EXPECT_EQ(nc, 3);
  rur_zp32_fglm_candidates_time(&np);
  EXPECT_EQ(np, 2);
  double lw, ls, lm, lb, lc;
  rur_zp32_fglm_last_times(&lw, &ls, &lm, &lb, &lc);
  EXPECT_GE(lw, ls + lm + lb + lc - 1e-9);
  rur_zp32_fglm_times_reset();
  EXPECT_EQ(tlog_n, 0);
  rur_zp32_fglm_times(&sym, &mn, &bv, &nc);
  EXPECT_EQ(nc, 0);
  EXPECT_EQ(sym + mn + bv + rur_zp32_fglm_charpoly_time() + rur_zp32_fglm_candidates_time(&np), 0.0);
  EXPECT_EQ(np, 0);
  double ops[4], last[4];
  rur_zp32_fglm_operation_times(ops, last);
  for (int i = 0; i < 4; i++) EXPECT_EQ(ops[i] + last[i], 0.0);
  rur_zp32_fglm_last_stats(nullptr, &dm, &dsq);
  EXPECT_EQ(dm, -1);
  EXPECT_EQ(dsq, -1);
}

TEST_F(RurFglm, VerboseReportsTheRun) {
  const Fixture f = qfix::random_points("points 2x12", 2, 12, P30, 2);
  rurparam_zp32 r;
  setenv("F4C_FGLM_VERBOSE", "1", 1);
  testing::internal::CaptureStderr();
  const int st = run_candidate(RUR_ENGINE_FGLM, &r, f, 1, nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("F4C_FGLM_VERBOSE");
  EXPECT_EQ(st, RUR_CAND_KEPT);
  EXPECT_FALSE(err.empty());
  testing::internal::CaptureStderr();
  run_candidate(RUR_ENGINE_FGLM, &r, f, 1, nullptr);
  EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
}

}  // namespace
