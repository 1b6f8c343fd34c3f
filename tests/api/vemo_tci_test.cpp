// The plane-curve host entries on the unit circle: vertical and horizontal
// slices checked by exact signs, an infinite window leaving the horizontal
// view empty, slices between dyadic abscissas with the counts below the
// window, an arc tracked from (0, 1) to x = 1/2 and a failed one with its
// exact last abscissa, accessors out of range, bad input, every failing
// copy and interrupts.
#include <gmp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <mpfi.h>
#include <mpfr.h>

#include <functional>
#include <string>
#include <vector>

#include "api/vemo.h"
#include "api/vemo_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"

namespace {

// A bivariate polynomial as the host gives it: (coefficient, y exponent, x
// exponent) per term.
struct Curve {
  std::vector<int> exps;
  std::vector<__mpz_struct> z;
  std::vector<mpz_srcptr> p;
  // Each term's exponents are stored as a (y, x) pair, so kCircle gives exps = {0, 2, 2, 0, 0, 0}.
  // z has its final size before the loop, so the pointers kept in p stay valid.
  explicit Curve(const std::vector<std::vector<long>> &terms) : z(terms.size()), p(terms.size()) {
    for (size_t t = 0; t < terms.size(); t++) {
      mpz_init_set_si(&z[t], terms[t][0]);
      p[t] = &z[t];
      exps.push_back((int)terms[t][1]);
      exps.push_back((int)terms[t][2]);
    }
  }
  // A copy would share the limbs, and both destructors would clear them.
  Curve(const Curve &) = delete;
  ~Curve() {
    for (auto &x : z) mpz_clear(&x);
  }
  int n() const { return (int)z.size(); }
};

// x^2 + y^2 - 1.
const std::vector<std::vector<long>> kCircle = {{1, 0, 2}, {1, 2, 0}, {-1, 0, 0}};

// The sign of x^2 + y^2 - 1 at rational x and the MPFR number y.
int circle_sign(mpq_srcptr x, mpfr_srcptr y) {
  mpq_t q, s;
  mpq_inits(q, s, nullptr);
  // A finite MPFR number is a dyadic rational, so this conversion is exact and the sign carries no
  // rounding error. q then holds y^2, and later the constant 1.
  mpfr_get_q(q, y);
  mpq_mul(q, q, q);
  mpq_mul(s, x, x);
  mpq_add(s, s, q);
  mpq_set_si(q, 1, 1);
  mpq_sub(s, s, q);
  const int sg = mpq_sgn(s);
  mpq_clears(q, s, nullptr);
  return sg;
}

class VemoTci : public ::testing::Test {
 protected:
  void SetUp() override { vemo_set_verbose(0); }
};

TEST_F(VemoTci, CircleSlices) {
  Curve c(kCircle);
  int st = 0;
  // The first range, [-2, 2], is for y and the second, [-1/2, 1/2], for x. Each view has 4 lines
  // starting at the lower end, and the upper end is not one of them: x = -1/2, -1/4, 0, 1/4.
  vemo_tci_t *h = vemo_tci_points(c.n(), c.exps.data(), c.p.data(), -2, 2, -0.5, 0.5, 4, 53, 2, &st);
  ASSERT_TRUE(h != nullptr);
  ASSERT_EQ(st, 1);
  ASSERT_EQ(vemo_tci_nb(h, 0), 4);
  mpq_t x, w;
  mpq_inits(x, w, nullptr);
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    // The line x = -1/2 + i/4, exactly enclosed.
    mpq_set_si(x, -2 + i, 4);
    mpq_t l;
    mpq_init(l);
    mpfr_get_q(l, vemo_tci_x_ptr(h, 0, i, 0));
    EXPECT_LE(mpq_cmp(l, x), 0);
    mpfr_get_q(l, vemo_tci_x_ptr(h, 0, i, 1));
    EXPECT_GE(mpq_cmp(l, x), 0);
    mpq_clear(l);
    ASSERT_EQ(vemo_tci_ny(h, 0, i), 2);
    EXPECT_EQ(vemo_tci_below(h, 0, i), 0);
    for (int j = 0; j < 2; j++) {
      mpfr_srcptr lo = vemo_tci_y_ptr(h, 0, i, j, 0), hi = vemo_tci_y_ptr(h, 0, i, j, 1);
      // -sqrt(1 - x^2) first, then +sqrt(1 - x^2): the circle changes sign
      // across the interval, whose ends have the root's sign.
      EXPECT_EQ(mpfr_sgn(lo), j ? 1 : -1);
      EXPECT_EQ(mpfr_sgn(hi), j ? 1 : -1);
      // Zero is allowed because an end may be the root itself: on the line x = 0 the roots are
      // exactly -1 and 1. Otherwise the two ends have opposite signs and the product is -1.
      EXPECT_LE(circle_sign(x, lo) * circle_sign(x, hi), 0);
      mpfr_t d;
      mpfr_init2(d, 256);
      // Rounding up can only enlarge the width, so passing the bound proves it for the exact
      // difference too.
      mpfr_sub(d, hi, lo, MPFR_RNDU);
      EXPECT_LE(mpfr_cmp_d(d, 0x1p-53), 0);
      mpfr_clear(d);
    }
    // Two roots have the indices 0 and 1, so j = 2 is the first one out of range.
    EXPECT_TRUE(vemo_tci_y_ptr(h, 0, i, 2, 0) == nullptr);
  }
  // The horizontal lines y = -2, -1, 0, 1 in the window [-1/2, 1/2]: the
  // tangents at y = -1 and 1 meet it at x = 0.
  ASSERT_EQ(vemo_tci_nb(h, 1), 4);
  // At y = -2 there is no real point. At y = 0 the roots x = -1 and x = 1 lie outside the window,
  // so only the two tangent lines count.
  const int ny[4] = {0, 1, 0, 1};
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(vemo_tci_ny(h, 1, i), ny[i]) << i;
    if (ny[i]) {
      // The circle does not change sign along a tangent, so no sign test could confirm this root.
      // It has to come back as the exact point 0, with both ends equal.
      EXPECT_TRUE(mpfr_zero_p(vemo_tci_y_ptr(h, 1, i, 0, 0)));
      EXPECT_TRUE(mpfr_zero_p(vemo_tci_y_ptr(h, 1, i, 0, 1)));
    }
  }
  // Out of range.
  EXPECT_EQ(vemo_tci_nb(h, 2), VEMO_BADINPUT);
  EXPECT_EQ(vemo_tci_nb(nullptr, 0), VEMO_BADINPUT);
  EXPECT_EQ(vemo_tci_ny(h, 0, 4), VEMO_BADINPUT);
  EXPECT_EQ(vemo_tci_below(h, 0, -1), VEMO_BADINPUT);
  EXPECT_TRUE(vemo_tci_x_ptr(h, 0, 4, 0) == nullptr);
  EXPECT_TRUE(vemo_tci_y_ptr(h, 2, 0, 0, 0) == nullptr);
  mpq_clears(x, w, nullptr);
  vemo_tci_free(h);
  // An infinite window: view 0 as before, view 1 empty, status 1.
  h = vemo_tci_points(c.n(), c.exps.data(), c.p.data(), -INFINITY, INFINITY, -0.5, 0.5, 4, 53, 1, &st);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(vemo_tci_nb(h, 0), 4);
  EXPECT_EQ(vemo_tci_ny(h, 0, 0), 2);
  EXPECT_EQ(vemo_tci_nb(h, 1), 0);
  vemo_tci_free(h);
}

TEST_F(VemoTci, ColumnsBetweenDyadicAbscissas) {
  Curve c(kCircle);
  mpz_t m0, m1;
  mpz_init_set_si(m0, -1);
  mpz_init_set_si(m1, 1);
  // x from -1/2 to 1/2, window [0, 2]: one crossing above, one below.
  int st = 0;
  // The ends are given as m * 2^e: -1 * 2^-1 = -1/2 and 1 * 2^-1 = 1/2.
  vemo_tci_t *h = vemo_tci_columns(c.n(), c.exps.data(), c.p.data(), m0, -1, m1, -1, 0, 2, 4, 30, 0, 2, &st);
  ASSERT_EQ(st, 1);
  ASSERT_EQ(vemo_tci_nb(h, 0), 4);
  EXPECT_EQ(vemo_tci_nb(h, 1), 0);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(vemo_tci_ny(h, 0, i), 1) << i;
    EXPECT_EQ(vemo_tci_below(h, 0, i), 1) << i;
  }
  vemo_tci_free(h);
  // A box of no line: the engine's refusal in the handle.
  h = vemo_tci_columns(c.n(), c.exps.data(), c.p.data(), m0, -1, m1, -1, 0, 2, 0, 30, 0, 1, &st);
  EXPECT_EQ(st, VEMO_BADINPUT);
  // The refusal still hands out a handle: it has no line, can be asked for its count and has to be
  // freed.
  EXPECT_EQ(vemo_tci_nb(h, 0), 0);
  EXPECT_STREQ(vemo_last_error_msg(), "tci: a box of nb >= 1 points is expected");
  vemo_tci_free(h);
  mpz_clears(m0, m1, nullptr);
}

// The tracking data of one arc of the circle from (0, 1) towards x = 1/2:
// window [-4, 4]^2, step 1/8, tolerance 2^-30, the arc's 7 dyads.
struct Track {
  // Entry i stands for m[i] * 2^e[i], so the two vectors must keep the same length and order.
  // Index 4 is the step, 1 * 2^-3 = 1/8, and index 5 the tolerance, 1 * 2^-30. The arc's seven
  // start at index 6 with the point (0, 1), and index 9 is the target 1 * 2^-1 = 1/2.
  std::vector<long> m = {-4, 4, -4, 4, 1, 1, 0, 1, 1, 1, 0, 0, 0};
  std::vector<int> e = {0, 0, 0, 0, -3, -30, 0, 0, 0, -1, 0, 0, 0};
  std::vector<int> ints = {1, 0, 0};
  std::vector<__mpz_struct> z;
  std::vector<mpz_srcptr> p;
  // Call this once, before p is used. A second call would initialise the same integers again and
  // lose their limbs. Without a call z stays empty and the destructor has nothing to clear.
  void make() {
    z.resize(m.size());
    p.resize(m.size());
    for (size_t i = 0; i < m.size(); i++) {
      mpz_init_set_si(&z[i], m[i]);
      p[i] = &z[i];
    }
  }
  ~Track() {
    for (auto &x : z) mpz_clear(&x);
  }
};

TEST_F(VemoTci, TrackAnArc) {
  Curve c(kCircle);
  Track t;
  t.make();
  int st = 0;
  vemo_track_t *h = vemo_tci_track(c.n(), c.exps.data(), c.p.data(), nullptr, 0, t.p.data(), t.e.data(), t.ints.data(),
                                   0, 1, 0, 1, &st);
  ASSERT_TRUE(h != nullptr);
  ASSERT_EQ(st, 1);
  EXPECT_EQ(vemo_tci_track_status(h, 0), 1);
  const int n = vemo_tci_track_n(h, 0);
  ASSERT_GE(n, 3);
  const double *x = vemo_tci_track_x(h, 0), *y = vemo_tci_track_y(h, 0);
  EXPECT_EQ(x[0], 0);
  EXPECT_EQ(y[0], 1);
  EXPECT_EQ(x[n - 1], 0.5);
  // An error of 2^-30 in both coordinates moves x^2 + y^2 by at most 2(|x| + |y|) * 2^-30, which
  // is below 2^-28 on the unit circle.
  for (int i = 0; i < n; i++) EXPECT_LE(fabs(x[i] * x[i] + y[i] * y[i] - 1), 0x1p-28) << i;
  EXPECT_GE(vemo_tci_track_steps(h, 0), n);
  mpz_t z;
  // The 7 is there to be overwritten: z must come back as 0 both for an arc that reached its end
  // and for a bad index. Only the returned exponent tells them apart, 0 against INT_MIN.
  mpz_init_set_si(z, 7);
  EXPECT_EQ(vemo_tci_track_last(h, 0, z), 0);  // reached: no last point
  EXPECT_EQ(mpz_sgn(z), 0);
  mpz_set_si(z, 7);
  EXPECT_EQ(vemo_tci_track_last(h, 1, z), INT_MIN);
  EXPECT_EQ(mpz_sgn(z), 0);
  EXPECT_EQ(vemo_tci_track_n(h, 1), VEMO_BADINPUT);
  EXPECT_EQ(vemo_tci_track_status(h, -1), VEMO_BADINPUT);
  EXPECT_TRUE(vemo_tci_track_x(h, 1) == nullptr);
  vemo_tci_track_free(h);
  // Three steps at most: the arc fails, its last abscissa exact.
  h = vemo_tci_track(c.n(), c.exps.data(), c.p.data(), nullptr, 0, t.p.data(), t.e.data(), t.ints.data(), 0, 1, 3, 1,
                     &st);
  ASSERT_EQ(st, 1);
  EXPECT_EQ(vemo_tci_track_status(h, 0), 0);
  // The count reads 4, one more than the cap of 3 passed above.
  EXPECT_EQ(vemo_tci_track_steps(h, 0), 4);
  const int e = vemo_tci_track_last(h, 0, z);
  ASSERT_NE(e, INT_MIN);
  // The last abscissa is z * 2^e, and it must agree with the last x stored for the arc. The check
  // after it shows that the arc moved right of its start at x = 0.
  EXPECT_EQ(ldexp(mpz_get_d(z), e), vemo_tci_track_x(h, 0)[vemo_tci_track_n(h, 0) - 1]);
  EXPECT_GT(mpz_sgn(z), 0);
  vemo_tci_track_free(h);
  vemo_tci_track_free(nullptr);
  // A zero step: the engine's refusal.
  mpz_set_si(&t.z[4], 0);
  h = vemo_tci_track(c.n(), c.exps.data(), c.p.data(), nullptr, 0, t.p.data(), t.e.data(), t.ints.data(), 0, 1, 0, 1,
                     &st);
  EXPECT_EQ(st, VEMO_BADINPUT);
  EXPECT_EQ(vemo_tci_track_n(h, 0), 0);
  vemo_tci_track_free(h);
  mpz_clear(z);
}

TEST_F(VemoTci, BadInput) {
  Curve c(kCircle);
  Track t;
  t.make();
  // In both arrays the second term's y exponent is the bad one, and the other five values are
  // valid.
  const int bad_exps[6] = {0, 2, -1, 0, 0, 0};
  const int huge_exps[6] = {0, 2, INT_MAX, 0, 0, 0};  // x^(2^31 - 1) would not fit one dense row
  int st = 0;
  struct Case {
    const char *entry;
    std::function<int(int *)> call;  // the handle's status
  };
  // The status is read from the handle itself and returned, while st is filled by the same call
  // and checked in the loop below, so both reports are covered.
  auto points = [&](int n, const int *ex, double x0, double x1) {
    vemo_tci_t *h = vemo_tci_points(n, ex, c.p.data(), -2, 2, x0, x1, 4, 30, 1, &st);
    const int s = h->status;
    EXPECT_EQ(vemo_tci_nb(h, 0), 0);
    vemo_tci_free(h);
    return s;
  };
  auto track = [&](mpz_srcptr const *crit, int clen, int nf, int na, const int *ints) {
    vemo_track_t *h =
        vemo_tci_track(c.n(), c.exps.data(), c.p.data(), crit, clen, t.p.data(), t.e.data(), ints, nf, na, 0, 1, &st);
    const int s = h->status;
    // With its arguments refused the handle holds no arc, so index 0 is already out of range.
    // After the engine's refusal of a zero step the same index gives 0 points instead.
    EXPECT_EQ(vemo_tci_track_n(h, 0), VEMO_BADINPUT);
    vemo_tci_track_free(h);
    return s;
  };
  // An infinite end is refused here for x, although CircleSlices passes one for y. The count
  // INT_MAX / 2 has to be turned down before anything is indexed by it, since t holds only 13
  // dyads. The last case announces 2 entries behind a null pointer.
  const Case cases[] = {
      {"vemo_tci_points", [&](int *) { return points(-1, c.exps.data(), -1, 1); }},
      {"vemo_tci_points", [&](int *) { return points(3, nullptr, -1, 1); }},
      {"vemo_tci_points", [&](int *) { return points(3, bad_exps, -1, 1); }},
      {"vemo_tci_points", [&](int *) { return points(3, huge_exps, -1, 1); }},
      {"vemo_tci_points", [&](int *) { return points(3, c.exps.data(), -INFINITY, 1); }},
      {"vemo_tci_points", [&](int *) { return points(3, c.exps.data(), -1, NAN); }},
      {"vemo_tci_columns",
       [&](int *) {
         vemo_tci_t *h = vemo_tci_columns(3, c.exps.data(), c.p.data(), nullptr, 0, c.p[0], 0, 0, 1, 4, 30, 0, 1, &st);
         const int s = h->status;
         vemo_tci_free(h);
         return s;
       }},
      {"vemo_tci_track", [&](int *) { return track(nullptr, -1, 0, 1, t.ints.data()); }},
      {"vemo_tci_track", [&](int *) { return track(nullptr, 0, -1, 1, t.ints.data()); }},
      {"vemo_tci_track", [&](int *) { return track(nullptr, 0, 0, -1, t.ints.data()); }},
      {"vemo_tci_track", [&](int *) { return track(nullptr, 0, 0, 1, nullptr); }},
      {"vemo_tci_track", [&](int *) { return track(nullptr, 0, INT_MAX / 2, 1, t.ints.data()); }},
      {"vemo_tci_track", [&](int *) { return track(nullptr, 2, 0, 1, t.ints.data()); }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.entry);
    // Without this reset, the status left by the previous case could hide a call that never writes
    // it.
    st = 0;
    EXPECT_EQ(k.call(&st), VEMO_BADINPUT);
    EXPECT_EQ(st, VEMO_BADINPUT);
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the entry's name.
    EXPECT_EQ(std::string(vemo_last_error_msg()).rfind(std::string(k.entry) + ": ", 0), 0u) << vemo_last_error_msg();
  }
}

// Every host allocation fails in turn until the call succeeds: the handle's
// own allocation gives null, a later one a handle with -6 and no contents.
TEST_F(VemoTci, EveryCopyMayFail) {
  Curve c(kCircle);
  Track t;
  t.make();
  mpz_t m0, m1;
  mpz_init_set_si(m0, -1);
  mpz_init_set_si(m1, 1);
  for (int which = 0; which < 3; which++) {
    SCOPED_TRACE(which);
    int k = 1;
    for (;; k++) {
      // Arms the k-th allocation to fail. Each branch disarms the hook right after its call, so
      // that the checks and frees run with normal allocation.
      vemo_test_fail_alloc(k);
      int st = 0;
      if (which == 2) {
        vemo_tci_t *h = vemo_tci_columns(c.n(), c.exps.data(), c.p.data(), m0, -1, m1, -1, 0, 2, 3, 20, 0, 1, &st);
        vemo_test_fail_alloc(0);
        if (st == 1) {
          EXPECT_EQ(vemo_tci_below(h, 0, 2), 1);
          vemo_tci_free(h);
          break;
        }
        EXPECT_EQ(k == 1, h == nullptr);
        if (h) {
          EXPECT_EQ(vemo_tci_nb(h, 0), 0);
          vemo_tci_free(h);
        }
      } else if (which == 0) {
        vemo_tci_t *h = vemo_tci_points(c.n(), c.exps.data(), c.p.data(), -2, 2, -0.5, 0.5, 3, 20, 1, &st);
        vemo_test_fail_alloc(0);
        if (st == 1) {
          EXPECT_EQ(vemo_tci_nb(h, 1), 3);
          vemo_tci_free(h);
          break;
        }
        if (k == 1) {
          EXPECT_TRUE(h == nullptr);
        } else {
          ASSERT_TRUE(h != nullptr);
          // The view whose copy failed is empty; a complete view 0 stays.
          EXPECT_EQ(vemo_tci_nb(h, 1), 0);
          vemo_tci_free(h);
        }
      } else {
        vemo_track_t *h = vemo_tci_track(c.n(), c.exps.data(), c.p.data(), nullptr, 0, t.p.data(), t.e.data(),
                                         t.ints.data(), 0, 1, 0, 1, &st);
        vemo_test_fail_alloc(0);
        if (st == 1) {
          EXPECT_GT(vemo_tci_track_n(h, 0), 2);
          vemo_tci_track_free(h);
          break;
        }
        // Here the second failure also leaves no handle, unlike in the other two entries, where
        // only k = 1 gives null.
        EXPECT_EQ(k == 1 || k == 2, h == nullptr);
        vemo_tci_track_free(h);
      }
      EXPECT_EQ(st, VEMO_NOMEM) << k;
      EXPECT_EQ(vemo_last_error_code(), VEMO_NOMEM);
      EXPECT_EQ(memory_depth(), 0);
      ASSERT_LT(k, 100);
    }
    // k is now the first count that succeeded, so at least the failures k = 1 and k = 2 were seen.
    EXPECT_GE(k, 3);
  }
  mpz_clears(m0, m1, nullptr);
}

int polls_left = 0;
// With polls_left = 3 two polls return and the third raises. Later polls take the counter below
// zero and do nothing, so it has to be set again before each call.
void interrupt_after(void) {
  if (--polls_left == 0) sarn_raise(SARN_EINTR, "interrupted by the host");
}

TEST_F(VemoTci, Interrupts) {
  Curve c(kCircle);
  Track t;
  t.make();
  vemo_heap *hp = sarn_default_heap();
  const int marks = hp->nb_marks;
  int interrupted[3] = {0, 0, 0};
  mpz_t m0, m1;
  mpz_init_set_si(m0, -1);
  mpz_init_set_si(m1, 1);
  // Small counts stop a call early. With a large one the computation may end first, so status 1 is
  // accepted as well.
  for (int n : {1, 2, 3, 5, 8, 13, 40, 200}) {
    SCOPED_TRACE(n);
    for (int which = 0; which < 3; which++) {
      polls_left = n;
      sarn_set_check_interrupt(interrupt_after);
      int st = 0;
      if (which == 0) {
        vemo_tci_t *h = vemo_tci_points(c.n(), c.exps.data(), c.p.data(), -2, 2, -0.5, 0.5, 64, 200, 1, &st);
        vemo_tci_free(h);
      } else if (which == 1) {
        vemo_track_t *h = vemo_tci_track(c.n(), c.exps.data(), c.p.data(), nullptr, 0, t.p.data(), t.e.data(),
                                         t.ints.data(), 0, 1, 0, 1, &st);
        vemo_tci_track_free(h);
      } else {
        vemo_tci_t *h = vemo_tci_columns(c.n(), c.exps.data(), c.p.data(), m0, -1, m1, -1, 0, 2, 64, 200, 0, 1, &st);
        vemo_tci_free(h);
      }
      sarn_set_check_interrupt(nullptr);
      if (st == VEMO_INTERRUPTED) {
        interrupted[which]++;
        EXPECT_STREQ(vemo_last_error_msg(), "interrupted by the host");
      } else {
        EXPECT_EQ(st, 1);
      }
      // A raise leaves the computation midway, so the heap marks and the memory depth must be back
      // at their starting values whether or not the call finished.
      EXPECT_EQ(hp->nb_marks, marks);
      EXPECT_EQ(memory_depth(), 0);
    }
  }
  // Without these three checks the test would pass even if no entry ever polled the hook.
  EXPECT_GE(interrupted[0], 1);
  EXPECT_GE(interrupted[1], 1);
  EXPECT_GE(interrupted[2], 1);
  mpz_clears(m0, m1, nullptr);
}

}  // namespace
