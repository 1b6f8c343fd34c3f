// Arc tracking: arcs that end at once, a circle arc to an abscissa, the step
// limit, an asymptote, joining a target box with and without a forbidden
// interval, the midpoint end, a vertical tangent, bad steps, one thread
// against eight, and the benchmark's counters.
#include "bivariate/trk.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <array>
#include <vector>

#include "bivariate/trk_impl.h"
#include "poly/bup_bz.h"
#include "poly/dup_support.h"
#include "runtime/sarn_error.h"
#include "test_support.h"
#include "types/dyad.h"

namespace {

// Tracks arcs of curves whose shape is known exactly, the unit circle, a line and a hyperbola, and
// checks the points, step counts and statuses that come back. A test fills a record with a start,
// a target and a direction, and hands it to tci_track through the fixture's helper, which adds the
// common window. The record keeps its point arrays between calls, so it can be tracked again
// before they are freed.
class Trk : public InComputation {
 public:
  // Each term is {coefficient, exponent of x, exponent of y}, so {1, 1, 1} and {-1, 0, 0} give xy
  // - 1. The inner polynomials are normalized before the outer one, which then sees their final
  // lengths.
  bup_bz curve(std::vector<std::array<long, 3>> terms) {
    bup_bz P;
    bup_bz_init(&P);
    bz c[1];
    mpz_init(c);
    for (auto &t : terms) {
      mpz_set_si(c, t[0]);
      bup_bz_set_coeff_xy(&P, (int)t[1], (int)t[2], c);
    }
    for (int j = 0; j < P.dim; j++) dup_bz_normalize(&P.data[j]);
    bup_bz_normalize(&P);
    return P;
  }
  // Sets d to num * 2^e exactly: 7 and -3 give 7/8.
  static void dy(dyad *d, long num, int e) { dyad_set_si_2exp(d, (int)num, e); }
  static void arc_init(trk_arc_rec *a) {
    // The memset has to come before the dyads are initialized, or it would wipe them. It leaves
    // the arrays null and the modes 0, so a test sets only what differs.
    memset(a, 0, sizeof *a);
    dyad *all[] = {&a->x, &a->y_lo, &a->y_hi, &a->target_lo, &a->target_hi, &a->target_y_lo, &a->target_y_hi};
    for (dyad *z : all) dyad_init(z);
    a->direction = 1;
  }
  static void arc_free(trk_arc_rec *a) {
    free(a->xs);
    free(a->ys);
    free(a->last_bytes);
    a->xs = a->ys = nullptr;
    a->last_bytes = nullptr;
    a->capacity = a->npoints = 0;
  }
  // The exact last abscissa of a failed arc as a double.
  static double last_x(const trk_arc_rec *a) {
    mpz_t m;
    mpz_init(m);
    // The bytes are the magnitude alone, most significant first, hence the separate sign: bytes 1,
    // 0 with exponent -9 give 256/512 = 0.5.
    mpz_import(m, a->last_size, 1, 1, 1, 0, a->last_bytes);
    // mpz_get_d truncates toward zero, so an abscissa just below 1 cannot come out as 1.0.
    double v = ldexp(mpz_get_d(m), a->last_exponent);
    mpz_clear(m);
    return a->last_sign ? -v : v;
  }
  dyad window[4];
  bup_bz circle;
  // Stays empty: the critical polynomial for arcs that end at a plain abscissa.
  dup_bz none;
  void SetUp() override {
    InComputation::SetUp();
    for (auto &w : window) dyad_init(&w);
    dy(&window[0], -4, 0);
    dy(&window[1], 4, 0);
    dy(&window[2], -4, 0);
    dy(&window[3], 4, 0);
    circle = curve({{1, 2, 0}, {1, 0, 2}, {-1, 0, 0}});
    vec_bz_init(&none);
  }
  // The step is hnum * 2^he and the tolerance 2^te. nf counts forbidden intervals, while forb
  // holds two pointers for each, lower end first. The tests pass limit 0 to let an arc run to its
  // end.
  int track(trk_arc_rec *arcs, int n, const bup_bz *P, const dup_bz *crit, long hnum, int he, int te, int nf,
            const dyad *const *forb, int limit, int threads) {
    dyad h, t;
    dyad_init(&h);
    dyad_init(&t);
    dy(&h, hnum, he);
    dy(&t, 1, te);
    return tci_track(arcs, n, P, crit, window, &h, &t, nf, forb, limit, threads);
  }
};

TEST_F(Trk, StartAtTarget) {
  trk_arc_rec a;
  arc_init(&a);
  dy(&a.x, 1, -1);
  dy(&a.target_lo, 1, -1);
  // The interval [3/4, 7/8] holds the circle's ordinate at 1/2, sqrt(3)/2 = 0.866...
  dy(&a.y_lo, 3, -2);
  dy(&a.y_hi, 7, -3);
  ASSERT_EQ(track(&a, 1, &circle, &none, 1, -3, -30, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(a.npoints, 1);
  // The pass that finds the target reached is itself counted as a step.
  EXPECT_EQ(a.steps, 1);
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.last_size, 0u);
  arc_free(&a);
}

TEST_F(Trk, CircleArcToAbscissa) {
  trk_arc_rec a;
  arc_init(&a);
  dy(&a.y_lo, 1, 0);
  dy(&a.y_hi, 1, 0);
  dy(&a.target_lo, 1, -1);
  ASSERT_EQ(track(&a, 1, &circle, &none, 1, -3, -30, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(a.status, 1);
  ASSERT_GE(a.npoints, 3);
  EXPECT_EQ(a.xs[a.npoints - 1], 0.5);
  for (int i = 0; i < a.npoints; i++) {
    if (i) EXPECT_GT(a.xs[i], a.xs[i - 1]);
    // An error of 2^-30 in y changes x^2 + y^2 by about 2^-29 at most, so 2^-28 leaves room for
    // rounding in doubles.
    EXPECT_LE(fabs(a.xs[i] * a.xs[i] + a.ys[i] * a.ys[i] - 1), ldexp(1, -28)) << i;
  }
  // The start is a point without a box and the last pass only finds the end, so k boxes give k + 1
  // points and k + 1 steps.
  EXPECT_EQ(a.steps, a.npoints);  // smooth arc: every step succeeds
  // Tracked again: starts over.
  int n = a.npoints;
  ASSERT_EQ(track(&a, 1, &circle, &none, 1, -3, -30, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(a.npoints, n);
  // Step limit 3.
  ASSERT_EQ(track(&a, 1, &circle, &none, 1, -3, -30, 0, nullptr, 3, 1), 1);
  EXPECT_EQ(a.status, 0);
  // The pass that goes over the limit is counted too, hence 4 for a limit of 3.
  EXPECT_EQ(a.steps, 4);
  ASSERT_GT(a.last_size, 0u);
  EXPECT_EQ(last_x(&a), a.xs[a.npoints - 1]);
  arc_free(&a);
}

TEST_F(Trk, VerticalTangentFails) {
  trk_arc_rec a;
  arc_init(&a);
  dy(&a.y_lo, 1, 0);
  dy(&a.y_hi, 1, 0);
  // At (1, 0) the circle turns back, so the arc can come close to x = 1 but not be followed
  // through it.
  dy(&a.target_lo, 1, 0);
  ASSERT_EQ(track(&a, 1, &circle, &none, 1, -3, -30, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(a.status, 0);
  double lx = last_x(&a);
  EXPECT_GT(lx, 0.999);
  EXPECT_LT(lx, 1.0);
  arc_free(&a);
}

TEST_F(Trk, AsymptoteUpward) {
  bup_bz P = curve({{1, 1, 1}, {-1, 0, 0}});  // xy - 1
  dup_bz crit;
  vec_bz_init(&crit);
  dup_bz_set_si_array(&crit, std::array<int, 2>{0, 1}.data(), 2);  // x
  trk_arc_rec a;
  arc_init(&a);
  dy(&a.x, 1, 0);
  dy(&a.y_lo, 1, 0);
  dy(&a.y_hi, 1, 0);
  // The target is now an interval around the root 0 of crit, where the hyperbola goes to infinity.
  dy(&a.target_lo, -1, -20);
  dy(&a.target_hi, 1, -20);
  a.direction = -1;
  a.mode = 1;
  a.end_mode = 1;
  ASSERT_EQ(track(&a, 1, &P, &crit, 1, -3, -30, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.xs[a.npoints - 1], 0.0);
  EXPECT_TRUE(isinf(a.ys[a.npoints - 1]) && a.ys[a.npoints - 1] > 0);
  arc_free(&a);
}

TEST_F(Trk, JoinTargetBoxAndForbidden) {
  bup_bz P = curve({{1, 0, 1}, {-1, 1, 0}});  // y - x
  dup_bz crit;
  vec_bz_init(&crit);
  dup_bz_set_si_array(&crit, std::array<int, 2>{-1, 1}.data(), 2);  // x - 1
  trk_arc_rec a;
  arc_init(&a);
  dy(&a.target_lo, 1, 0);
  dy(&a.target_hi, 1, 0);
  dy(&a.target_y_lo, 1, 0);
  dy(&a.target_y_hi, 1, 0);
  a.mode = 1;
  a.end_mode = 0;
  // The step of 4 exceeds the whole distance of 1, so the arc joins the target in one move: the
  // start and the end are its only points.
  ASSERT_EQ(track(&a, 1, &P, &crit, 4, 0, -30, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.npoints, 2);
  EXPECT_EQ(a.xs[1], 1.0);
  dyad f0, f1;
  dyad_init(&f0);
  dyad_init(&f1);
  dy(&f0, 2, -2);  // (0.4, 0.6) widened to dyads (0.5 - 0.1 ...): use (3/8, 5/8)
  dy(&f0, 3, -3);
  dy(&f1, 5, -3);
  const dyad *forb[2] = {&f0, &f1};
  // With (3/8, 5/8) forbidden the single move from 0 to 1 is ruled out: a point at 5/8 or beyond
  // has to come before the join.
  ASSERT_EQ(track(&a, 1, &P, &crit, 4, 0, -30, 1, forb, 0, 1), 1);
  EXPECT_EQ(a.status, 1);
  ASSERT_GE(a.npoints, 3);
  EXPECT_GE(a.xs[a.npoints - 2], 0.625);
  EXPECT_EQ(a.xs[a.npoints - 1], 1.0);
  arc_free(&a);
}

TEST_F(Trk, MidpointEnd) {
  bup_bz P = curve({{1, 0, 1}, {-1, 1, 0}});  // y - x
  dup_bz crit;
  vec_bz_init(&crit);
  // Coefficients run from the constant up, so this is 2x - 1, whose root 1/2 is also the midpoint
  // of [1/4, 3/4].
  dup_bz_set_si_array(&crit, std::array<int, 2>{-1, 2}.data(), 2);
  trk_arc_rec a;
  arc_init(&a);
  dy(&a.target_lo, 1, -2);
  dy(&a.target_hi, 3, -2);
  a.mode = 1;
  a.end_mode = 2;
  ASSERT_EQ(track(&a, 1, &P, &crit, 1, -3, -30, 0, nullptr, 0, 1), 1);
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.xs[a.npoints - 1], 0.5);
  arc_free(&a);
}

TEST_F(Trk, BadStepAndTolerance) {
  trk_arc_rec a;
  arc_init(&a);
  dy(&a.y_lo, 1, 0);
  dy(&a.y_hi, 1, 0);
  dy(&a.target_lo, 1, -1);
  EXPECT_EQ(track(&a, 1, &circle, &none, 0, 0, -30, 0, nullptr, 0, 1), SARN_EINPUT);
  EXPECT_STREQ(sarn_last_error_msg(), "tci_track: the step and the tolerance must be positive");
  EXPECT_EQ(track(&a, 1, &circle, &none, -1, 0, -30, 0, nullptr, 0, 1), SARN_EINPUT);
  // This tolerance is positive, but its exponent, -1048577, is too small to be accepted.
  EXPECT_EQ(track(&a, 1, &circle, &none, 1, 0, -(1 << 20) - 1, 0, nullptr, 0, 1), SARN_EINPUT);
  // Bad arguments are refused before the arc gets a point or an array, so there is nothing to
  // free.
  EXPECT_EQ(a.npoints, 0);
  EXPECT_EQ(a.xs, nullptr);
}

TEST_F(Trk, OneAndEightThreadsAgree) {
  const int n = 64;
  std::vector<trk_arc_rec> A(n), B(n);
  for (int s = 0; s < 2; s++)
    for (int i = 0; i < n; i++) {
      trk_arc_rec *a = s ? &B[i] : &A[i];
      arc_init(a);
      // From (0, +-1) to x = +-(i + 1)/80.
      dy(&a->y_lo, (i & 1) ? -1 : 1, 0);
      dy(&a->y_hi, (i & 1) ? -1 : 1, 0);
      // The targets are (i + 1)/128 in size, up to 64/128 = 1/2. Bit 1 of i picks the side and
      // must agree with the direction below: i = 2 goes left to -3/128.
      dy(&a->target_lo, (i & 2) ? -(i + 1) : (i + 1), -7);
      a->direction = (i & 2) ? -1 : 1;
    }
  ASSERT_EQ(track(A.data(), n, &circle, &none, 1, -4, -40, 0, nullptr, 0, 1), 1);
  ASSERT_EQ(track(B.data(), n, &circle, &none, 1, -4, -40, 0, nullptr, 0, 8), 1);
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(A[i].status, 1) << i;
    // Stops the test on a mismatch, since the loop below indexes both records by A's count.
    ASSERT_EQ(A[i].npoints, B[i].npoints) << i;
    EXPECT_EQ(A[i].steps, B[i].steps);
    for (int k = 0; k < A[i].npoints; k++) {
      EXPECT_EQ(A[i].xs[k], B[i].xs[k]);
      EXPECT_EQ(A[i].ys[k], B[i].ys[k]);
    }
    arc_free(&A[i]);
    arc_free(&B[i]);
  }
}

// The benchmark's counters: every box and refinement of every arc reaches
// the totals whichever thread ran it, nothing is counted while they are off,
// and the clocks nest (box and refinement time within the arcs' time).
TEST_F(Trk, CountersAddUpOnEveryThread) {
  const int n = 16;
  trk_counts got[3];
  long steps = 0, points = 0;
  for (int run = 0; run < 3; run++) {
    std::vector<trk_arc_rec> A(n);
    for (int i = 0; i < n; i++) {
      arc_init(&A[i]);
      dy(&A[i].y_lo, (i & 1) ? -1 : 1, 0);
      dy(&A[i].y_hi, (i & 1) ? -1 : 1, 0);
      dy(&A[i].target_lo, (i & 2) ? -(i + 1) : (i + 1), -5);
      A[i].direction = (i & 2) ? -1 : 1;
    }
    // Runs 0 and 1 count, on one and eight threads, and run 2 does not. Each run's totals must
    // start from zero for the comparisons at the end to hold.
    trk_counts_enable(run < 2);
    ASSERT_EQ(track(A.data(), n, &circle, &none, 1, -4, -40, 0, nullptr, 0, run == 1 ? 8 : 1), 1);
    trk_counts_get(&got[run]);
    trk_counts_enable(0);
    // Only the last run's sums survive the loop. They serve for the other runs too, as the arcs
    // are the same whatever the threads or counters.
    steps = points = 0;
    for (auto &a : A) {
      EXPECT_EQ(a.status, 1);
      steps += a.steps;
      points += a.npoints;
      arc_free(&a);
    }
  }
  for (int run = 0; run < 2; run++) {
    const trk_counts &c = got[run];
    EXPECT_EQ(c.arcs, (uint64_t)n);
    // Every loop pass but the last (the end test) validates one box.
    EXPECT_EQ(c.boxes, (uint64_t)(steps - n));
    EXPECT_EQ(c.fi64_boxes, c.boxes);  // 64 bits and double images throughout
    EXPECT_LE(c.fi64_settled, c.fi64_boxes);
    EXPECT_GE(c.roots, (uint64_t)(points - n));  // each point after the start was refined
    EXPECT_GT(c.box_ns, 0u);
    EXPECT_LE(c.fi64_ns, c.box_ns);
    EXPECT_LE(c.box_ns + c.root_ns, c.arc_ns);
  }
  // Counts must agree exactly between one and eight threads; the times are left out because they
  // vary from run to run.
  EXPECT_EQ(got[1].boxes, got[0].boxes);
  EXPECT_EQ(got[1].fi64_settled, got[0].fi64_settled);
  EXPECT_EQ(got[1].roots, got[0].roots);
  EXPECT_EQ(got[2].arcs, 0u);
  EXPECT_EQ(got[2].boxes, 0u);
}

}  // namespace
