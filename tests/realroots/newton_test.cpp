// Interval Newton on square systems (statuses, traces, boxes against exact
// solutions), the inflation of a point start, the Kantorovich constants
// against hand computations, and the interval vector routines.
#include <gtest/gtest.h>
#include <math.h>
#include <stdarg.h>

#include <functional>
#include <string>
#include <vector>

#include "gmp_on_heap.h"
#include "numbers.h"
#include "realroots/newton.h"
#include "runtime/sarn_init.h"
#include "test_support.h"

namespace {

// ----- what the library writes

const std::string D86(86, '-'), D50(50, '-');
const std::string LIMIT =
    "\n" + D86 + "\nMaximum number of steps reached and solution with the desired precision is not found.\n" + D86 +
    "\n";
const std::string STALL = "\n" + D50 + "\nCannot refine anymore.\n" + D50 + "\n";
const std::string FOUND = "\n" + D50 + "\nSolution with target precision found\n" + D50 + "\n";
const std::string NO_ZERO = "\nNo zero in the box.\n" + LIMIT;
std::string finished(int k) { return "\nFinished after " + std::to_string(k) + " iteration(s)\n"; }
std::string inflation(const char *text, int k) {
  return std::string("\nInflation of the starting point: ") + text + " after " + std::to_string(k) + " step(s)\n";
}

// ----- systems and boxes

// A polynomial as terms (integer coefficient, exponents).
struct Term {
  long c;
  std::vector<int> e;
  bool operator==(const Term &) const = default;
};
using Poly = std::vector<Term>;

pol_bfi *make_system(const std::vector<Poly> &sys, int prec) {
  int n = (int)sys.size();
  pol_bfi *F = pols_bfi_init_ptr(n);
  for (int k = 0; k < n; k++) {
    std::vector<double> co;
    std::vector<int> ex;
    for (const Term &t : sys[k]) {
      co.push_back((double)t.c);
      ex.insert(ex.end(), t.e.begin(), t.e.end());
    }
    int nv = (int)sys[k][0].e.size();
    pol_bfi_set_init_d(&F[k], nv, 0, (int)co.size(), co.data(), ex.data(), prec);
  }
  return F;
}

void make_box(vec_bfi *X, const std::vector<std::pair<double, double>> &iv, int prec) {
  vec_bfi_init3(X, (int)iv.size(), prec);
  for (size_t i = 0; i < iv.size(); i++) mpfi_interv_d(&X->data[i], iv[i].first, iv[i].second);
}

void make_point(vec_bfi *X, const std::vector<double> &x, int prec) {
  vec_bfi_init3(X, (int)x.size(), prec);
  for (size_t i = 0; i < x.size(); i++) mpfi_set_d(&X->data[i], x[i]);
}

// The exact value of the integer polynomial q (constant term first) at the
// MPFR number x, as a sign.
int exact_sign(const std::vector<long> &q, const bfr *x) {
  mpq_t v, t, xq;
  mpq_inits(v, t, xq, nullptr);
  mpfr_get_q(xq, x);
  for (size_t i = q.size(); i-- > 0;) {
    mpq_mul(v, v, xq);
    mpq_set_si(t, q[i], 1);
    mpq_add(v, v, t);
  }
  int s = mpq_sgn(v);
  mpq_clears(v, t, xq, nullptr);
  return s;
}

// The interval x holds a root of q: q's exact signs at its ends differ or
// vanish.
bool holds_root(const bfi *x, const std::vector<long> &q) {
  return exact_sign(q, &x->left) * exact_sign(q, &x->right) <= 0;
}

bool is_nan_box(const vec_bfi *X) {
  for (int i = 0; i < X->dim; i++)
    if (!mpfi_nan_p(&X->data[i])) return false;
  return X->dim > 0;
}

bool same_box(const vec_bfi *X, const vec_bfi *Y) { return vec_bfi_exactly_equal(X, Y) == 1; }

// x lies in [lo, hi] (exact rationals num/den).
bool within(const bfi *x, long num, long den) {
  mpq_t q;
  mpq_init(q);
  mpq_set_si(q, num, (unsigned long)den);
  mpq_canonicalize(q);
  bool in = mpfr_cmp_q(&x->left, q) <= 0 && mpfr_cmp_q(&x->right, q) >= 0;
  mpq_clear(q);
  return in;
}

// The upper end of x lies in [num/den, num/den + 2^-bits].
bool upper_bounds(const bfi *x, long num, long den, int bits) {
  mpq_t q, e;
  mpq_inits(q, e, nullptr);
  mpq_set_si(q, num, (unsigned long)den);
  mpq_canonicalize(q);
  mpq_set_ui(e, 1, 1);
  mpq_div_2exp(e, e, (unsigned long)bits);
  mpq_add(e, e, q);
  bool in = mpfr_cmp_q(&x->right, q) >= 0 && mpfr_cmp_q(&x->right, e) <= 0;
  mpq_clears(q, e, nullptr);
  return in;
}

// x lies in [num/den - 2^-bits, num/den + 2^-bits].
bool near(const bfi *x, long num, long den, int bits) {
  mpq_t c, e, lo, hi;
  mpq_inits(c, e, lo, hi, nullptr);
  mpq_set_si(c, num, (unsigned long)den);
  mpq_canonicalize(c);
  mpq_set_ui(e, 1, 1);
  mpq_div_2exp(e, e, (unsigned long)bits);
  mpq_sub(lo, c, e);
  mpq_add(hi, c, e);
  bool in = mpfr_cmp_q(&x->left, lo) >= 0 && mpfr_cmp_q(&x->right, hi) <= 0;
  mpq_clears(c, e, lo, hi, nullptr);
  return in;
}

bool is_point_at_upper(const bfi *x) { return mpfr_equal_p(&x->left, &x->right); }

// Each test computes inside a computation level of its own, at verbosity 1,
// with the output hook captured and MPFR's default precision put back.
class NewtonTest : public PrecHeapTest {
 protected:
  void SetUp() override {
    PrecHeapTest::SetUp();
    captured_output.clear();
    sarn_set_output(capture_output);
    sarn_alg_verbose = 1;
  }
  void TearDown() override {
    sarn_set_output(nullptr);
    sarn_alg_verbose = 1;
    PrecHeapTest::TearDown();
  }
};

// x^2 - 2, x - 10, x^2, x - 1 and x^2 + 1 in one variable.
const Poly SQRT2 = {{1, {2}}, {-2, {0}}};
const Poly TEN = {{1, {1}}, {-10, {0}}};
const Poly SQUARE = {{1, {2}}};
const Poly ONE = {{1, {1}}, {-1, {0}}};
const Poly NO_REAL = {{1, {2}}, {1, {0}}};

// ----- statuses and traces of the iteration from a box

struct LoopCase {
  const char *name;
  Poly f;
  double lo, hi_or_offset;  // the box [lo, hi], or [lo, lo + 2^offset] when offset < 0
  int target, prec, steps, mode;
  int status;
  std::string trace;  // standard output at verbosity 1
  bool box_is_start;  // the box returned is the start box
};

TEST_F(NewtonTest, StatusesAndTracesFromABox) {
  std::vector<LoopCase> cases = {
      {"no zero in the box", TEN, 0, 1, 64, 128, 20, 0, 4, NO_ZERO + finished(1), true},
      {"singular Jacobian", SQUARE, -1, 1, 64, 128, 20, 0, 0, finished(1), true},
      {"step limit 0", SQRT2, 1, 2, 64, 128, 0, 0, 3, LIMIT + finished(0), true},
      {"step limit -2", SQRT2, 1, 2, 64, 128, -2, 1, 3, LIMIT + finished(0), true},
      {"steps run out", SQRT2, 1, 2, 100, 128, 2, 0, 3, LIMIT + finished(2), false},
      {"success, intersecting", SQRT2, 1, 2, 100, 128, 30, 0, 1, FOUND + finished(5), false},
      {"success, moving", SQRT2, 1, 2, 100, 128, 30, 1, 1, FOUND + finished(7), false},
      {"stalled short of the target", SQRT2, 1, 2, 1000, 64, 100, 0, 2, STALL + finished(6), false},
      // [1, 1 + 2^-100]: the first image is the point 1, precise but not
      // strictly inside; the second changes nothing.
      {"target without proof, stalled", ONE, 1, -100, 64, 128, 10, 0, 5, STALL + LIMIT + finished(2), false},
      {"target without proof, limit", ONE, 1, -100, 64, 128, 1, 0, 5, LIMIT + finished(1), false},
  };
  for (const LoopCase &c : cases) {
    SCOPED_TRACE(c.name);
    pol_bfi *F = make_system({c.f}, c.prec);
    vec_bfi X0, X;
    make_box(&X0, {{c.lo, c.hi_or_offset < 0 ? c.lo : c.hi_or_offset}}, c.prec);
    if (c.hi_or_offset < 0) {
      bfr *right = &X0.data[0].right;
      mpfr_set_ui_2exp(right, 1, (long)c.hi_or_offset, MPFR_RNDN);
      mpfr_add_d(right, right, c.lo, MPFR_RNDN);
    }
    vec_bfi_init(&X);
    captured_output.clear();
    int status = -1;
    std::string out = stdout_of([&] { status = newton_pol_bfi(F, &X0, &X, c.target, c.prec, c.steps, c.mode == 0); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.trace);
    EXPECT_EQ(captured_output, c.status == 0 ? "matrix not invertible\n" : "");
    EXPECT_EQ(mpfr_get_default_prec(), c.prec);
    ASSERT_EQ(X.dim, 1);
    if (c.box_is_start) {
      EXPECT_TRUE(same_box(&X, &X0));
    } else {
      EXPECT_TRUE(mpfi_is_inside(&X.data[0], &X0.data[0]));
      EXPECT_TRUE(holds_root(&X.data[0], c.f == ONE ? std::vector<long>{-1, 1} : std::vector<long>{-2, 0, 1}));
    }
    if (c.status == 1) EXPECT_GE(true_prec_mpfi(&X.data[0]), c.target);

    // Quiet, the same result and nothing on standard output.
    sarn_alg_verbose = 0;
    vec_bfi Y;
    vec_bfi_init(&Y);
    out = stdout_of([&] { status = newton_pol_bfi(F, &X0, &Y, c.target, c.prec, c.steps, c.mode == 0); });
    sarn_alg_verbose = 1;
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(same_box(&X, &Y));
  }
}

TEST_F(NewtonTest, ClassicModeNeverReportsSuccessNoZeroOrAnUnprovenTarget) {
  struct Case {
    const char *name;
    Poly f;
    std::vector<std::pair<double, double>> box;
    int target, prec, steps, status;
    std::string trace;
  };
  std::vector<Case> cases = {
      // The image [10, 10] misses [0, 1]; classic mode moves there and
      // stops when the next image repeats it.
      {"disjoint image", TEN, {{0, 1}}, 64, 128, 20, 2, STALL + finished(2)},
      {"singular Jacobian", SQUARE, {{-1, 1}}, 64, 128, 20, 0, finished(1)},
      {"limit 0", SQRT2, {{1, 2}}, 64, 128, 0, 3, LIMIT + finished(0)},
      {"repeats at 64 bits", SQRT2, {{1, 2}}, 1000, 64, 100, 2, STALL + finished(6)},
      {"limit before repeating", SQRT2, {{1, 2}}, 10, 128, 30, 3, LIMIT + finished(30)},
      // A point start is not inflated; at 128 bits the iterates end
      // alternating between two boxes around the root.
      {"point start", SQRT2, {{1.5, 1.5}}, 64, 128, 50, 3, LIMIT + finished(50)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pol_bfi *F = make_system({c.f}, c.prec);
    vec_bfi X0, X;
    make_box(&X0, c.box, c.prec);
    vec_bfi_init(&X);
    int status = -1;
    std::string out = stdout_of([&] { status = classic_newton_pol_bfi(F, &X0, &X, c.target, c.prec, c.steps); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.trace);
    EXPECT_EQ(mpfr_get_default_prec(), c.prec);
    if (c.f == SQRT2) EXPECT_TRUE(holds_root(&X.data[0], {-2, 0, 1}));
  }
}

// ----- exact solutions of square systems

struct SolveCase {
  const char *name;
  std::vector<Poly> sys;
  std::vector<std::pair<double, double>> box;
  std::vector<double> point;              // a start near the same solution
  std::vector<std::vector<long>> coords;  // coordinate i is a root of coords[i]
};

const std::vector<SolveCase> SOLVE = {
    {"x^2 - 2", {SQRT2}, {{1, 2}}, {1.5}, {{-2, 0, 1}}},
    {"x^2 + y^2 - 5, xy - 2 at (1, 2)",
     {{{1, {2, 0}}, {1, {0, 2}}, {-5, {0, 0}}}, {{1, {1, 1}}, {-2, {0, 0}}}},
     {{0.95, 1.05}, {1.95, 2.05}},
     {1.1, 1.9},
     {{-1, 1}, {-2, 1}}},
    {"x^2 + y^2 - 4, x - y at (sqrt 2, sqrt 2)",
     {{{1, {2, 0}}, {1, {0, 2}}, {-4, {0, 0}}}, {{1, {1, 0}}, {-1, {0, 1}}}},
     {{1.38, 1.45}, {1.38, 1.45}},
     {1.4, 1.45},
     {{-2, 0, 1}, {-2, 0, 1}}},
    {"x^3 - 2, xy - 1 at (2^(1/3), 2^(-1/3))",
     {{{1, {3, 0}}, {-2, {0, 0}}}, {{1, {1, 1}}, {-1, {0, 0}}}},
     {{1.2, 1.3}, {0.75, 0.85}},
     {1.25, 0.8},
     {{-2, 0, 0, 1}, {-1, 0, 0, 2}}},
    {"elementary symmetric functions of 1, 2, 3",
     {{{1, {1, 0, 0}}, {1, {0, 1, 0}}, {1, {0, 0, 1}}, {-6, {0, 0, 0}}},
      {{1, {1, 1, 0}}, {1, {0, 1, 1}}, {1, {1, 0, 1}}, {-11, {0, 0, 0}}},
      {{1, {1, 1, 1}}, {-6, {0, 0, 0}}}},
     {{0.98, 1.02}, {1.98, 2.02}, {2.98, 3.02}},
     {1.05, 1.98, 3.02},
     {{-1, 1}, {-2, 1}, {-3, 1}}},
};

// Status 1 with boxes that hold the exact solution (exact signs of its
// coordinates' minimal polynomials at the ends) at the target precision:
// from boxes intersecting at every step, from points in both modes.
TEST_F(NewtonTest, CertifiedBoxesHoldTheExactSolutionFromBoxesAndPoints) {
  sarn_alg_verbose = 0;
  for (const SolveCase &c : SOLVE)
    for (int from_point : {0, 1})
      for (int mode : {0, 1})
        for (int prec : {128, 192}) {
          if (!from_point && mode == 1) continue;
          SCOPED_TRACE(std::string(c.name) + (from_point ? ", from a point" : ", from a box") + ", mode " +
                       std::to_string(mode) + ", " + std::to_string(prec) + " bits");
          const int target = prec - 40;
          pol_bfi *F = make_system(c.sys, prec);
          vec_bfi X0, X;
          if (from_point)
            make_point(&X0, c.point, prec);
          else
            make_box(&X0, c.box, prec);
          vec_bfi_init(&X);
          EXPECT_EQ(newton_pol_bfi(F, &X0, &X, target, prec, 40, mode == 0), 1);
          ASSERT_EQ(X.dim, (int)c.coords.size());
          for (int i = 0; i < X.dim; i++) {
            EXPECT_TRUE(holds_root(&X.data[i], c.coords[i])) << "coordinate " << i;
            EXPECT_GE(true_prec_mpfi(&X.data[i]), target) << "coordinate " << i;
            if (!from_point) EXPECT_TRUE(mpfi_is_inside(&X.data[i], &X0.data[i])) << "coordinate " << i;
          }
        }
}

// Without intersecting, a box that moves is not tested for precision: one
// that reaches the target while moving ends "Cannot refine anymore" (2) at
// the next step, whose image no longer changes it; the box still holds the
// solution.
TEST_F(NewtonTest, MovingBoxesAreNotTestedForPrecision) {
  const SolveCase &c = SOLVE[2];
  pol_bfi *F = make_system(c.sys, 192);
  vec_bfi X0, X;
  make_box(&X0, c.box, 192);
  vec_bfi_init(&X);
  int status = -1;
  std::string out = stdout_of([&] { status = newton_pol_bfi(F, &X0, &X, 150, 192, 40, 0); });
  EXPECT_EQ(status, 2);
  EXPECT_EQ(out, STALL + finished(6));
  for (int i = 0; i < 2; i++) {
    EXPECT_TRUE(holds_root(&X.data[i], c.coords[i]));
    EXPECT_GE(true_prec_mpfi(&X.data[i]), 150);
  }
  // Intersecting at every step, the same start succeeds at step 4.
  out = stdout_of([&] { status = newton_pol_bfi(F, &X0, &X, 150, 192, 40, 1); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, FOUND + finished(4));
}

TEST_F(NewtonTest, InflationOfAPointEnclosesSqrt2) {
  pol_bfi *F = make_system({SQRT2}, 128);
  vec_bfi X0, X;
  make_point(&X0, {1.5}, 128);
  vec_bfi_init(&X);
  mpfr_set_default_prec(53);
  int status = -1;
  std::string out = stdout_of([&] { status = newton_pol_bfi(F, &X0, &X, 64, 128, 20, 1); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, inflation("zero enclosed", 6));
  EXPECT_EQ(mpfr_get_default_prec(), 128);
  ASSERT_EQ(X.dim, 1);
  EXPECT_TRUE(holds_root(&X.data[0], {-2, 0, 1}));
  EXPECT_GE(true_prec_mpfi(&X.data[0]), 64);
  EXPECT_EQ(mpfi_get_prec(&X.data[0]), 128);

  // A target the enclosure does not reach: the iteration goes on from it
  // with the steps left.
  vec_bfi Y;
  vec_bfi_init(&Y);
  out = stdout_of([&] { status = newton_pol_bfi(F, &X0, &Y, 128, 128, 20, 1); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, inflation("zero enclosed", 6) + FOUND + finished(1));
  EXPECT_TRUE(holds_root(&Y.data[0], {-2, 0, 1}));
  EXPECT_GE(true_prec_mpfi(&Y.data[0]), 128);

  // The same short of the target with no step left.
  out = stdout_of([&] { status = newton_pol_bfi(F, &X0, &Y, 128, 128, 6, 1); });
  EXPECT_EQ(status, 3);
  EXPECT_EQ(out, inflation("zero enclosed", 6));
  EXPECT_TRUE(same_box(&X, &Y));
}

TEST_F(NewtonTest, InflationThatFindsNoEnclosure) {
  struct Case {
    const char *name;
    Poly f;
    double x;
    int steps, status;
    std::string trace;
    bool nan_box;
  };
  std::vector<Case> cases = {
      // The Jacobian 2X over a box around 0 holds 0: no step succeeds.
      {"singular at the start", NO_REAL, 0.0, 20, 0, inflation("no enclosure", 1), true},
      {"no step", SQRT2, 1.5, 0, 3, inflation("no enclosure", 0), true},
      // One step moves to the Newton image near 17/12, not inside the box.
      {"one step", SQRT2, 1.5, 1, 3, inflation("no enclosure", 1), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pol_bfi *F = make_system({c.f}, 128);
    vec_bfi X0, X;
    make_point(&X0, {c.x}, 128);
    vec_bfi_init(&X);
    int status = -1;
    std::string out = stdout_of([&] { status = newton_pol_bfi(F, &X0, &X, 64, 128, c.steps, 1); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.trace);
    EXPECT_EQ(is_nan_box(&X), c.nan_box);
    if (!c.nan_box) EXPECT_TRUE(near(&X.data[0], 17, 12, 100));
  }
}

TEST_F(NewtonTest, RoutinesLeaveOnlyTheirResultsOnTheHeap) {
  sarn_alg_verbose = 0;
  const SolveCase &c = SOLVE[4];
  pol_bfi *F = make_system(c.sys, 128);
  vec_bfi B, P, X;
  make_box(&B, c.box, 128);
  make_point(&P, c.point, 128);
  vec_bfi_init3(&X, 3, 128);
  for (int mode : {0, 1, 2}) {
    for (vec_bfi *start : {&B, &P}) {
      HeapState before = HeapState::of(h);
      int status = mode == 2 ? classic_newton_pol_bfi(F, start, &X, 100, 128, 30)
                             : newton_pol_bfi(F, start, &X, 100, 128, 30, mode == 0);
      EXPECT_EQ(HeapState::of(h), before) << "mode " << mode;
      if (mode != 2) EXPECT_EQ(status, 1) << "mode " << mode;
    }
  }
  vec_bfi K;
  vec_bfi_init3(&K, 5, 128);
  for (int flags : {0, 1, 2, 3, 6}) {
    HeapState before = HeapState::of(h);
    EXPECT_EQ(kanto_test_pol_opts(&K, F, &P, 128, flags), 1);
    EXPECT_EQ(HeapState::of(h), before) << "flags " << flags;
  }
  // A failed test restores the heap too.
  pol_bfi *G = make_system({{{1, {1, 0}}, {1, {0, 1}}}, {{1, {1, 0}}, {1, {0, 1}}, {-1, {0, 0}}}}, 128);
  vec_bfi Q;
  make_point(&Q, {1, 2}, 128);
  HeapState before = HeapState::of(h);
  EXPECT_EQ(kanto_test_pol_opts(&K, G, &Q, 128, 0), 0);
  EXPECT_EQ(HeapState::of(h), before);
}

TEST_F(NewtonTest, NewtonStepGivesTheImageOfTheBox) {
  // x^2 - 2 on [1, 2]: J = [2, 4], m = 3/2, -F(m) = -1/4, d = [-1/8, -1/16].
  pol_bfi *F = make_system({SQRT2}, 64);
  mpfr_set_default_prec(64);
  pol_bfi *dF = pols_bfi_init_ptr(1);
  pol_bfi_init(dF, 1, 0, 2, 64);
  pol_bfi_diff(dF, F, 0);
  vec_bfi X, m, res, d;
  make_box(&X, {{1, 2}}, 64);
  vec_bfi_init3(&m, 1, 64);
  vec_bfi_init3(&res, 1, 64);
  vec_bfi_init3(&d, 1, 64);
  mat_bfi J;
  mat_bfi_init(&J, 1, 1, 64);
  ASSERT_EQ(newton_step(F, dF, 1, &X, &m, &res, &J, &d), 1);
  EXPECT_TRUE(within(&m.data[0], 3, 2) && is_point_at_upper(&m.data[0]));
  EXPECT_TRUE(within(&res.data[0], -1, 4) && is_point_at_upper(&res.data[0]));
  EXPECT_EQ(mpfr_get_d(&J.rows[0].data[0].left, MPFR_RNDN), 2.0);
  EXPECT_EQ(mpfr_get_d(&J.rows[0].data[0].right, MPFR_RNDN), 4.0);
  EXPECT_EQ(mpfr_get_d(&d.data[0].left, MPFR_RNDN), -0.125);
  EXPECT_EQ(mpfr_get_d(&d.data[0].right, MPFR_RNDN), -0.0625);

  mpfi_interv_d(&X.data[0], -1, 1);
  EXPECT_EQ(newton_step(F, dF, 1, &X, &m, &res, &J, &d), 0);
}

// ----- Kantorovich constants

// F1 = x^2 + y^2 - 4, F2 = xy - 1 at (2, 1): J = [[4, 2], [1, 2]], F = (1, 1),
// J^-1 = [[2, -2], [-1, 4]]/6, J^-1 F = (0, 1/2): r = 1; ||J^-1|| = 5/6.
// Second derivatives: F1 [[2, 0], [0, 2]], F2 [[0, 1], [1, 0]].
// Flags 0: K0 = 2, P2 = 2 * 2 * 5/6 * 1 = 10/3.
// Flag 1: S = (4, 2), rows of |J^-1| S: (2, 2): P2 = 2.
// Flag 2: rows of sum |A d2F| (off-diagonal twice): (2, 2): P3 = 2, up to
// the rounding of A and delta.
const std::vector<Poly> CIRCLE_HYPERBOLA = {{{1, {2, 0}}, {1, {0, 2}}, {-4, {0, 0}}}, {{1, {1, 1}}, {-1, {0, 0}}}};

bool is_plus_inf(const bfi *x) {
  return mpfr_inf_p(&x->left) && mpfr_inf_p(&x->right) && mpfr_sgn(&x->left) > 0;
}
bool is_minus_one(const bfi *x) { return mpfr_cmp_si(&x->left, -1) == 0 && mpfr_cmp_si(&x->right, -1) == 0; }

TEST_F(NewtonTest, KantorovichConstantsAgainstAHandComputation) {
  pol_bfi *F = make_system(CIRCLE_HYPERBOLA, 128);
  vec_bfi X0, P;
  make_point(&X0, {2, 1}, 128);
  vec_bfi_init3(&P, 5, 128);
  mpfr_set_default_prec(53);

  ASSERT_EQ(kanto_test_pol_opts(&P, F, &X0, 128, 0), 1);
  EXPECT_EQ(mpfr_get_default_prec(), 128);
  EXPECT_TRUE(within(&P.data[0], 1, 1) && near(&P.data[0], 1, 1, 120));
  EXPECT_TRUE(upper_bounds(&P.data[2], 10, 3, 110) && near(&P.data[2], 10, 3, 110));
  EXPECT_TRUE(same(&P.data[1], &P.data[2]));
  EXPECT_TRUE(is_plus_inf(&P.data[3]));
  EXPECT_TRUE(is_minus_one(&P.data[4]));

  ASSERT_EQ(kanto_test_pol_opts(&P, F, &X0, 128, 1), 1);
  EXPECT_TRUE(within(&P.data[0], 1, 1));
  EXPECT_TRUE(upper_bounds(&P.data[2], 2, 1, 110) && near(&P.data[2], 2, 1, 110));
  EXPECT_TRUE(same(&P.data[1], &P.data[2]));
  EXPECT_TRUE(is_plus_inf(&P.data[3]));
  EXPECT_TRUE(is_minus_one(&P.data[4]));

  ASSERT_EQ(kanto_test_pol_opts(&P, F, &X0, 128, 2), 1);
  EXPECT_TRUE(near(&P.data[0], 1, 1, 110));
  EXPECT_TRUE(is_plus_inf(&P.data[2]));
  EXPECT_TRUE(near(&P.data[3], 2, 1, 110));
  EXPECT_TRUE(same(&P.data[1], &P.data[3]));
  EXPECT_GE(mpfr_sgn(&P.data[4].left), 0);
  EXPECT_TRUE(near(&P.data[4], 0, 1, 120));

  ASSERT_EQ(kanto_test_pol_opts(&P, F, &X0, 128, 3), 1);
  EXPECT_TRUE(near(&P.data[2], 2, 1, 110));
  EXPECT_TRUE(near(&P.data[3], 2, 1, 110));
  bool second = mpfr_cmp(&P.data[3].right, &P.data[2].right) < 0;
  EXPECT_TRUE(same(&P.data[1], second ? &P.data[3] : &P.data[2]));

  // x^2 - 2 at 3/2: r = 2 (1/4)/3 = 1/6, P2 = 1 * 2 * 1/3 * 1/6 = 1/9.
  pol_bfi *G = make_system({SQRT2}, 128);
  vec_bfi Y0;
  make_point(&Y0, {1.5}, 128);
  ASSERT_EQ(kanto_test_pol_opts(&P, G, &Y0, 128, 0), 1);
  EXPECT_TRUE(within(&P.data[0], 1, 6) && near(&P.data[0], 1, 6, 120));
  EXPECT_TRUE(upper_bounds(&P.data[2], 1, 9, 120) && near(&P.data[2], 1, 9, 120));

  // kanto_test_pol: r and the better bound of flags 0, and the result.
  vec_bfi out, Q;
  vec_bfi_init(&out);
  vec_bfi_init3(&Q, 5, 128);
  ASSERT_EQ(kanto_test_pol_opts(&Q, F, &X0, 128, 0), 1);
  ASSERT_EQ(kanto_test_pol(&out, F, &X0, 12345, 128), 1);
  ASSERT_EQ(out.dim, 2);
  EXPECT_TRUE(same(&out.data[0], &Q.data[0]));
  EXPECT_TRUE(same(&out.data[1], &Q.data[1]));
}

TEST_F(NewtonTest, KantorovichBallAndSecondDerivativesFollowTheStartBox) {
  // x^3 - 2 on the box [1, 5/4]: J = 3X^2 = [3, 75/16], g = [-1, -3/64];
  // the interval inverse [16/75, 1/3] times g is [-1/3, -1/100], so
  // r = [1/50, 2/3].  The ball is [1 - 2/3, 5/4 + 2/3] = [1/3, 23/12], where
  // f'' = 6x reaches 23/2: P2 = 1 * 23/2 * 1/3 * 2/3 = 23/9 at its upper end.
  pol_bfi *F = make_system({{{1, {3}}, {-2, {0}}}}, 128);
  vec_bfi X0, P;
  make_box(&X0, {{1, 1.25}}, 128);
  vec_bfi_init3(&P, 5, 128);
  ASSERT_EQ(kanto_test_pol_opts(&P, F, &X0, 128, 0), 1);
  EXPECT_TRUE(within(&P.data[0], 1, 50) && within(&P.data[0], 2, 3));
  EXPECT_TRUE(upper_bounds(&P.data[0], 2, 3, 120));
  EXPECT_TRUE(upper_bounds(&P.data[2], 23, 9, 110));
}

TEST_F(NewtonTest, KantorovichFailsWithoutAnInverseAndLeavesPUntouched) {
  struct Case {
    const char *name;
    std::vector<Poly> sys;
    std::vector<std::pair<double, double>> start;
    int flags;
  };
  // x + y - 1 and x + y - 2: the Jacobian is exactly [[1, 1], [1, 1]].
  std::vector<Poly> twin = {{{1, {1, 0}}, {1, {0, 1}}, {-1, {0, 0}}}, {{1, {1, 0}}, {1, {0, 1}}, {-2, {0, 0}}}};
  std::vector<Case> cases = {
      {"singular, interval inverse", twin, {{0.5, 0.5}, {0.5, 0.5}}, 0},
      {"singular, floating inverse", twin, {{0.5, 0.5}, {0.5, 0.5}}, 2},
      {"singular, rows and floating", twin, {{0.5, 0.5}, {0.5, 0.5}}, 7},
      // x^2 - 2 over [-1/2, 3/2]: J = [-1, 3] holds 0; with the inverse of
      // its midpoint 1, delta = ||1 - [-1, 3]|| = 2.
      {"Jacobian holds 0, interval inverse", {SQRT2}, {{-0.5, 1.5}}, 0},
      {"delta >= 1", {SQRT2}, {{-0.5, 1.5}}, 2},
      {"delta >= 1 after refinement", {SQRT2}, {{-0.5, 1.5}}, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pol_bfi *F = make_system(c.sys, 128);
    vec_bfi X0, P;
    make_box(&X0, c.start, 128);
    vec_bfi_init3(&P, 5, 64);
    for (int i = 0; i < 5; i++) mpfi_set_si(&P.data[i], 100 + i);
    EXPECT_EQ(kanto_test_pol_opts(&P, F, &X0, 128, c.flags), 0);
    for (int i = 0; i < 5; i++) EXPECT_EQ(mpfr_get_si(&P.data[i].left, MPFR_RNDN), 100 + i);
    vec_bfi two;
    vec_bfi_init3(&two, 2, 64);
    mpfi_set_si(&two.data[0], 7);
    if (c.flags == 0) {
      EXPECT_EQ(kanto_test_pol(&two, F, &X0, 0, 128), 0);
      EXPECT_EQ(mpfr_get_si(&two.data[0].left, MPFR_RNDN), 7);
    }
  }
}

TEST_F(NewtonTest, RefiningTheFloatingInverse) {
  // x + 2y = [[2, 2], [3, 2]] (x, y) at 3 bits: the inverse from the
  // elimination is off by more than 0.1, the refined one,
  // [[-1, 1], [3/2, -1]], is exact.
  std::vector<Poly> sys = {{{2, {1, 0}}, {2, {0, 1}}}, {{3, {1, 0}}, {2, {0, 1}}}};
  pol_bfi *F = make_system(sys, 3);
  vec_bfi X0, P2, P6;
  make_point(&X0, {0.5, 0.25}, 3);
  vec_bfi_init3(&P2, 5, 3);
  vec_bfi_init3(&P6, 5, 3);
  sarn_alg_verbose = 0;
  ASSERT_EQ(kanto_test_pol_opts(&P2, F, &X0, 3, 2), 1);
  EXPECT_GT(mpfr_get_d(&P2.data[4].right, MPFR_RNDU), 0.1);
  ASSERT_EQ(kanto_test_pol_opts(&P6, F, &X0, 3, 6), 1);
  EXPECT_TRUE(mpfr_zero_p(&P6.data[4].left) && mpfr_zero_p(&P6.data[4].right));

  // delta <= 0.1: flag 4 changes nothing.
  pol_bfi *G = make_system(CIRCLE_HYPERBOLA, 128);
  vec_bfi Y0, Q2, Q6;
  make_point(&Y0, {2, 1}, 128);
  vec_bfi_init3(&Q2, 5, 128);
  vec_bfi_init3(&Q6, 5, 128);
  ASSERT_EQ(kanto_test_pol_opts(&Q2, G, &Y0, 128, 2), 1);
  ASSERT_EQ(kanto_test_pol_opts(&Q6, G, &Y0, 128, 6), 1);
  for (int i = 0; i < 5; i++) EXPECT_TRUE(same(&Q2.data[i], &Q6.data[i])) << i;
}

TEST_F(NewtonTest, KantoDeltaIsTheNormOfTheResidualMatrix) {
  mat_bfr A;
  mat_bfi J;
  mat_bfr_init(&A, 2, 2, 64);
  mat_bfi_init(&J, 2, 2, 64);
  // J = [[[1.9, 2.1], 1], [0, 4]], A = [[1/2, -1/8], [0, 1/4]]:
  // I - AJ = [[1 - [0.95, 1.05], -1/2 + 1/2], [0, 0]] = [[[-0.05, 0.05], 0], ...].
  double a[2][2] = {{0.5, -0.125}, {0, 0.25}};
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++) mpfr_set_d(&A.rows[i].data[j], a[i][j], MPFR_RNDN);
  mpfi_interv_d(&J.rows[0].data[0], 1.9, 2.1);
  mpfi_set_d(&J.rows[0].data[1], 1);
  mpfi_set_d(&J.rows[1].data[0], 0);
  mpfi_set_d(&J.rows[1].data[1], 4);
  mpfi_t d;
  mpfi_init2(d, 64);
  kanto_delta(d, &A, &J, 64);
  EXPECT_TRUE(is_point_at_upper(d));
  EXPECT_GE(mpfr_get_d(&d->right, MPFR_RNDU), 0.05);
  EXPECT_LT(mpfr_get_d(&d->right, MPFR_RNDU), 0.05 + 1e-15);

  mpfi_set_d(&J.rows[0].data[0], 2);
  kanto_delta(d, &A, &J, 64);
  EXPECT_TRUE(mpfr_zero_p(&d->left) && mpfr_zero_p(&d->right));
}

// ----- interval vector routines

using Box = std::vector<std::pair<double, double>>;

TEST_F(NewtonTest, HasZeroAndExactEquality) {
  const double nan = NAN;
  struct Case {
    Box v;
    int has_zero;
  };
  std::vector<Case> zero_cases = {
      {{}, 1},
      {{{-1, 1}}, 1},
      {{{-1, 1}, {0, 0}, {0, 3}}, 1},
      {{{-1, 1}, {1, 2}}, 0},
      {{{-2, -1e-300}}, 0},
      {{{nan, nan}}, 0},
  };
  for (const Case &c : zero_cases) {
    vec_bfi v;
    make_box(&v, c.v, 64);
    if (!c.v.empty() && isnan(c.v[0].first)) mpfi_set_prec(&v.data[0], 64);  // NaN endpoints
    EXPECT_EQ(vec_has_zero(&v), c.has_zero) << c.v.size();
  }

  struct EqCase {
    const char *name;
    Box u, v;
    int pu, pv, equal;
  };
  std::vector<EqCase> eq_cases = {
      {"empty", {}, {}, 64, 64, 1},
      {"dimensions differ", {{1, 2}}, {{1, 2}, {1, 2}}, 64, 64, 0},
      {"prefix equal, dimensions differ", {{1, 2}, {3, 4}}, {{1, 2}}, 64, 64, 0},
      {"same", {{1, 2}, {-3, 4}}, {{1, 2}, {-3, 4}}, 64, 64, 1},
      {"precisions differ", {{1, 2}}, {{1, 2}}, 64, 200, 1},
      {"left differs", {{1, 2}}, {{1.5, 2}}, 64, 64, 0},
      {"right differs in the last coordinate", {{1, 2}, {3, 4}}, {{1, 2}, {3, 4.5}}, 64, 64, 0},
      {"overlapping is not equal", {{1, 3}}, {{2, 4}}, 64, 64, 0},
      {"zero of either sign", {{-0.0, 0.0}}, {{0.0, -0.0}}, 64, 64, 1},
  };
  for (const EqCase &c : eq_cases) {
    vec_bfi u, v;
    make_box(&u, c.u, c.pu);
    make_box(&v, c.v, c.pv);
    EXPECT_EQ(vec_bfi_exactly_equal(&u, &v), c.equal) << c.name;
    EXPECT_EQ(vec_bfi_exactly_equal(&v, &u), c.equal) << c.name;
  }
  vec_bfi w;
  vec_bfi_init3(&w, 1, 64);  // NaN endpoints equal nothing
  EXPECT_EQ(vec_bfi_exactly_equal(&w, &w), 0);
}

TEST_F(NewtonTest, IntersectionCountsTheCoordinatesThatDifferFromTheSecond) {
  struct Case {
    const char *name;
    Box a, b, out;
    int changed;
  };
  std::vector<Case> cases = {
      {"empty", {}, {}, {}, 0},
      {"overlap", {{0, 2}}, {{1, 3}}, {{1, 2}}, 1},
      {"a inside b", {{1, 2}}, {{0, 3}}, {{1, 2}}, 1},
      {"b inside a", {{0, 3}}, {{1, 2}}, {{1, 2}}, 0},
      {"equal", {{1, 2}}, {{1, 2}}, {{1, 2}}, 0},
      {"disjoint: a", {{0, 1}}, {{2, 3}}, {{0, 1}}, 1},
      {"touching at a point: a", {{0, 1}}, {{1, 3}}, {{0, 1}}, 1},
      {"a point inside b: a", {{1, 1}}, {{0, 3}}, {{1, 1}}, 1},
      {"mixed", {{0, 2}, {5, 6}, {1, 2}}, {{1, 3}, {0, 1}, {0, 9}}, {{1, 2}, {5, 6}, {1, 2}}, 3},
      {"one of three", {{0, 2}, {5, 6}, {1, 2}}, {{0, 2}, {5, 6}, {0, 9}}, {{0, 2}, {5, 6}, {1, 2}}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vec_bfi a, b, want, out;
    make_box(&a, c.a, 64);
    make_box(&b, c.b, 64);
    make_box(&want, c.out, 64);
    vec_bfi_init(&out);
    EXPECT_EQ(vec_bfi_intersect2(&out, &a, &b), c.changed);
    EXPECT_TRUE(same_box(&out, &want));
    // In place, over either operand.
    vec_bfi a2, b2;
    vec_bfi_init_copy(&a2, &a);
    vec_bfi_init_copy(&b2, &b);
    EXPECT_EQ(vec_bfi_intersect2(&a2, &a2, &b), c.changed);
    EXPECT_TRUE(same_box(&a2, &want));
    EXPECT_EQ(vec_bfi_intersect2(&b2, &a, &b2), c.changed);
    EXPECT_TRUE(same_box(&b2, &want));
  }
  // out at a lower precision: the intersection rounded outward, compared
  // after rounding.
  vec_bfi a, b, out;
  make_box(&a, {{0, 1.0 + ldexp(1.0, -40)}}, 64);
  make_box(&b, {{0.5, 2}}, 64);
  vec_bfi_init3(&out, 1, 8);
  EXPECT_EQ(vec_bfi_intersect2(&out, &a, &b), 1);
  EXPECT_EQ(mpfr_get_d(&out.data[0].left, MPFR_RNDN), 0.5);
  EXPECT_EQ(mpfr_get_d(&out.data[0].right, MPFR_RNDN), 1.0 + ldexp(1.0, -7));
}

TEST_F(NewtonTest, MidpointsAreBoxesOfPoints) {
  mpfr_set_default_prec(80);
  vec_bfi in, out;
  make_box(&in, {{1, 2}, {-3, -3}, {0, ldexp(1.0, -200)}}, 300);
  vec_bfi_init(&out);
  vec_bfi_midp(&out, &in);
  ASSERT_EQ(out.dim, 3);
  double want[3] = {1.5, -3, ldexp(1.0, -201)};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(mpfi_get_prec(&out.data[i]), 80);
    EXPECT_TRUE(is_point_at_upper(&out.data[i]));
    EXPECT_EQ(mpfr_get_d(&out.data[i].left, MPFR_RNDN), want[i]);
  }
  // An output of a lower precision takes the midpoint's: still a point.
  vec_bfi low;
  make_box(&low, {{0, 0}, {0, 0}, {0, 0}}, 8);
  mpfi_interv_d(&in.data[0], 1, 1 + ldexp(1.0, -20));
  vec_bfi_midp(&low, &in);
  EXPECT_EQ(mpfi_get_prec(&low.data[0]), 80);
  EXPECT_TRUE(is_point_at_upper(&low.data[0]));
  EXPECT_EQ(mpfr_get_d(&low.data[0].left, MPFR_RNDN), 1 + ldexp(1.0, -21));
  mpfi_interv_d(&in.data[0], 1, 2);

  vec_bfi_midp(&in, &in);
  for (int i = 0; i < 3; i++) EXPECT_EQ(mpfr_get_d(&in.data[i].right, MPFR_RNDN), want[i]);
}

TEST_F(NewtonTest, Norms) {
  const double nan = NAN;
  struct Case {
    const char *name;
    Box v;
    double one, inf_lo, inf_hi;
  };
  std::vector<Case> cases = {
      {"empty", {}, 0, 0, 0},
      {"signs", {{-3, -1}, {2, 5}}, 8, 2, 5},
      {"holding 0", {{-4, 1}, {0.5, 0.75}}, 4.75, 0.5, 4},
      {"NaN", {{1, 2}, {nan, nan}}, nan, nan, nan},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vec_bfi v;
    vec_bfi_init3(&v, (int)c.v.size(), 64);
    for (size_t i = 0; i < c.v.size(); i++)
      if (!isnan(c.v[i].first)) mpfi_interv_d(&v.data[i], c.v[i].first, c.v[i].second);
    mpfi_t one, inf;
    mpfi_init2(one, 64);
    mpfi_init2(inf, 64);
    vec_bfi_1_norm(one, &v);
    vec_bfi_inf_norm(inf, &v);
    if (isnan(c.one)) {
      EXPECT_TRUE(mpfi_nan_p(one));
      EXPECT_TRUE(mpfi_nan_p(inf));
      continue;
    }
    EXPECT_EQ(mpfr_get_d(&one->left, MPFR_RNDN), c.one);
    EXPECT_EQ(mpfr_get_d(&one->right, MPFR_RNDN), c.one);
    EXPECT_EQ(mpfr_get_d(&inf->left, MPFR_RNDN), c.inf_lo);
    EXPECT_EQ(mpfr_get_d(&inf->right, MPFR_RNDN), c.inf_hi);
  }

  // Rounding at a low output precision keeps the bounds: 1/3 and 1/5 at 64
  // bits summed into 6 bits.
  vec_bfi v;
  vec_bfi_init3(&v, 2, 64);
  mpfi_set_ui(&v.data[0], 1);
  mpfi_div_ui(&v.data[0], &v.data[0], 3);
  mpfi_set_ui(&v.data[1], 1);
  mpfi_div_ui(&v.data[1], &v.data[1], 5);
  mpfi_t s;
  mpfi_init2(s, 6);
  vec_bfi_1_norm(s, &v);
  EXPECT_TRUE(mpfr_cmp_d(&s->left, 8.0 / 15.0) > 0 && is_point_at_upper(s));
  vec_bfi_inf_norm(s, &v);
  EXPECT_LT(mpfr_cmp_d(&s->left, 1.0 / 3.0), 0);
  EXPECT_GT(mpfr_cmp_d(&s->right, 1.0 / 3.0), 0);

  // The matrix norm: the largest row sum of upper bounds.
  mat_bfi M;
  mat_bfi_init(&M, 2, 2, 64);
  mpfi_set_d(&M.rows[0].data[0], 1);
  mpfi_set_d(&M.rows[0].data[1], -2);
  mpfi_set_d(&M.rows[1].data[0], 3);
  mpfi_interv_d(&M.rows[1].data[1], -1, 0.5);
  mpfi_t m;
  mpfi_init2(m, 64);
  mat_bfi_inf_norm(m, &M);
  EXPECT_EQ(mpfr_get_d(&m->left, MPFR_RNDN), 4.0);
  EXPECT_EQ(mpfr_get_d(&m->right, MPFR_RNDN), 4.0);
  mat_bfi E;
  mat_bfi_init(&E, 0, 0, 64);
  mat_bfi_inf_norm(m, &E);
  EXPECT_TRUE(mpfr_zero_p(&m->left) && mpfr_zero_p(&m->right));
}

TEST_F(NewtonTest, ABoxOfTheWrongDimensionEndsTheProcess) {
  fresh_children();
  pol_bfi *F = make_system({SQRT2}, 64);
  vec_bfi X0, X;
  make_box(&X0, {{1, 2}, {1, 2}}, 64);
  vec_bfi_init(&X);
  EXPECT_EXIT(newton_pol_bfi(F, &X0, &X, 10, 64, 5, 1), testing::ExitedWithCode(1),
              "");
  EXPECT_EXIT(kanto_test_pol_opts(&X, F, &X0, 64, 0), testing::ExitedWithCode(1), "");
}

}  // namespace
