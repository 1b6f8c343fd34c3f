// The separating-element search: the plans' first phases and strategies on
// {x^2 + y^2 - 1, x y} (the points (1, 0), (-1, 0), (0, 1), (0, -1), which
// no variable separates), reproducibility, the pool strategies against the
// sequential ones, the plan table, and cyclic-5.  Every result found is
// checked against the basis by evaluation (rur_zp32_check_rur).
#include "rur/rur_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../quotient/quotient_fixtures.h"
#include "quotient/rur_steps_impl.h"
#include "runtime/sarn_error.h"
#include "rur/rur_zp_log_impl.h"
#include "test_support.h"

namespace {

using qfix::Fixture;
using qfix::P30;

// The modulus, engine and thread count are settings that outlive a single search, so each test
// starts by setting them again; otherwise a result could depend on which test ran before.
class RurSearch : public MarkedHeapTest {
 protected:
  void SetUp() override {
    MarkedHeapTest::SetUp();
    zp32_set_modulus(P30);
    rur_zp_set_engine(RUR_ENGINE_TABLE);
    rur_zp_set_search_threads(1);
  }
};

// Coordinates are residues, so P30 - 1 stands for -1. x takes the values 1, -1, 0, 0 and y takes
// 0, 0, 1, -1, so each variable alone gives two points the same value.
Fixture cross() { return qfix::points("cross", {{1, 0}, {P30 - 1, 0}, {0, 1}, {0, P30 - 1}}, P30); }

std::vector<int> form_of(const rur_zp32 &r) { return std::vector<int>(r.form.data, r.form.data + r.form.dim); }

struct Found {
  int status;
  std::vector<int> form;
  int sep_var;
  int D;
  int deg_f;
  bool checked;
};

// Runs one named plan on a fresh basis and copies out what the tests compare, because the record
// is cleared before returning. A failed search is never evaluated against the basis: its checked
// is simply false.
Found search(const Fixture &f, const char *plan) {
  polys_zp32 basis;
  qfix::to_polys(&basis, f);
  rur_zp32 rur;
  Found out;
  out.status = rur_zp32_search(&rur, &basis, rur_sep_strategy_of_name(plan));
  out.form = form_of(rur);
  out.sep_var = rur.sep_var;
  out.D = rur.D;
  // dim counts coefficients, so the degree is dim - 1; -1 marks a result without polynomials.
  out.deg_f = rur.polys.dim > 0 ? rur.polys.data[0].dim - 1 : -1;
  out.checked = out.status == 1 && rur_zp32_check_rur(&basis, &rur) == 1;
  rur_zp32_clear(&rur);
  return out;
}

TEST_F(RurSearch, PlanTable) {
  EXPECT_EQ(rur_sep_strategy_of_name("mron_0l"), 8);
  EXPECT_EQ(rur_sep_strategy_of_name("sparse"), 0);
  EXPECT_EQ(rur_sep_strategy_of_name("Sparse"), -1);
  EXPECT_EQ(rur_sep_strategy_of_name(nullptr), -1);
  EXPECT_STREQ(rur_sep_strategy_name(9), "deterministic");
  // Valid plan numbers run from 0 to 9; both neighbours of that range give a null name.
  EXPECT_EQ(rur_sep_strategy_name(10), nullptr);
  EXPECT_EQ(rur_sep_strategy_name(-1), nullptr);
  EXPECT_EQ(sarn_sep_plans[6].first_phase, 2);
  EXPECT_EQ(sarn_sep_plans[4].strategy, 4);
  polys_zp32 basis;
  qfix::to_polys(&basis, cross());
  rur_zp32 rur;
  // An out-of-range plan is reported by the return value alone: the last recorded error code must
  // stay as it was. The record is passed in uninitialized, so D = -1 shows that the call sets it
  // even when it refuses the input.
  const int before = sarn_last_error_code();
  EXPECT_EQ(rur_zp32_search(&rur, &basis, 10), SARN_EINPUT);
  EXPECT_EQ(sarn_last_error_code(), before);
  EXPECT_EQ(rur.D, -1);
}

TEST_F(RurSearch, VariablesAloneDoNotSeparateTheCross) {
  const Found r = search(cross(), "variables");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.D, 4);
}

TEST_F(RurSearch, SparseFindsAFormReproducibly) {
  const Found a = search(cross(), "sparse");
  ASSERT_EQ(a.status, 1);
  EXPECT_EQ(a.sep_var, -1);
  EXPECT_EQ(a.deg_f, 4);
  EXPECT_TRUE(a.checked);
  const Found b = search(cross(), "sparse");
  EXPECT_EQ(a.form, b.form);
  // The sparse walk starts at x_2 - x_1.
  EXPECT_NE(a.form, std::vector<int>({0, 0}));
}

TEST_F(RurSearch, AVariableSuccessCarriesItsUnitVector) {
  // The points (1, 2), (2, 3), (3, 5): the last variable separates.
  const Found r = search(qfix::points("line", {{1, 2}, {2, 3}, {3, 5}}, P30), "sparse");
  ASSERT_EQ(r.status, 1);
  // sep_var counts from 0, so 1 is y, with the distinct values 2, 3, 5. x would separate too (1,
  // 2, 3), so this also pins which variable is chosen.
  EXPECT_EQ(r.sep_var, 1);
  EXPECT_EQ(r.form, std::vector<int>({0, 1}));
  EXPECT_TRUE(r.checked);
}

TEST_F(RurSearch, RandomPlans) {
  const Found r = search(cross(), "random_free");
  ASSERT_EQ(r.status, 1);
  EXPECT_TRUE(r.checked);
  for (int c : r.form) {
    EXPECT_GE(c, -100);
    EXPECT_LE(c, 100);
    EXPECT_NE(c, 0);
  }
  EXPECT_EQ(search(cross(), "random_free").form, r.form);
  // "random_direct" tries no variable, even one that separates.
  rur_steps_enable(1);
  // Empties the candidate log, so that the entries read below come from this search only.
  rur_zp32_search_times_reset();
  const Found d = search(qfix::points("line", {{1, 2}, {2, 3}, {3, 5}}, P30), "random_direct");
  ASSERT_EQ(d.status, 1);
  EXPECT_EQ(d.sep_var, -1);
  ASSERT_GE(tlog_n, 1);
  for (long i = 0; i < tlog_n; i++) EXPECT_EQ(tlog[i].has_form, 1) << i;
  rur_zp32_search_times_reset();
  rur_steps_enable(0);
  // No rounds: the strategy gives up at once.
  sarn_rur_random_rounds = 0;
  EXPECT_EQ(search(cross(), "random_free").status, 0);
  // The round count is a global that SetUp does not reset, so it has to be put back for later
  // tests.
  sarn_rur_random_rounds = 6;
}

TEST_F(RurSearch, OtherStrategies) {
  for (const char *plan : {"l0_norm", "mron_0l", "deterministic", "incremental", "adaptive"}) {
    const Found r = search(cross(), plan);
    ASSERT_EQ(r.status, 1) << plan;
    EXPECT_EQ(r.sep_var, -1) << plan;
    EXPECT_TRUE(r.checked) << plan;
  }
  // Deterministic powers on two free variables: x + a y with a = 1 first.
  const Found d = search(cross(), "deterministic");
  // a = 1 cannot be the final choice: x + y is 1 at both (1, 0) and (0, 1). Only the coefficient
  // of x is fixed here.
  EXPECT_EQ(d.form[0], 1);
}

TEST_F(RurSearch, PoolStrategiesChooseAsTheSequentialOnes) {
  for (const char *plan : {"incremental", "adaptive"}) {
    rur_zp_set_search_threads(1);
    const Found one = search(cross(), plan);
    rur_zp_set_search_threads(4);
    const Found four = search(cross(), plan);
    // Back to one thread before the assertions, since a failing ASSERT leaves the test at once.
    rur_zp_set_search_threads(1);
    ASSERT_EQ(one.status, 1) << plan;
    EXPECT_EQ(four.status, 1) << plan;
    EXPECT_EQ(one.form, four.form) << plan;
    EXPECT_TRUE(four.checked) << plan;
  }
}

TEST_F(RurSearch, Cyclic5) {
  const Fixture f = qfix::from_kf("cyclic-5", std::string(SARN_SYSTEMS_DIR) + "/cyclic5.kf", P30);
  // No single variable separates this system either, so the sparse plan below has to end with a
  // form, hence sep_var -1.
  EXPECT_EQ(search(f, "variables").status, 0);
  const Found r = search(f, "sparse");
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.sep_var, -1);
  EXPECT_EQ(r.deg_f, r.D);
  EXPECT_TRUE(r.checked);
}

}  // namespace
