// Box validation: the four kinds of box on a line and a circle, double
// Horner sums against exact ones, every valid box of the double test valid
// for the MPFI test too on random boxes along two curves, and the caller's
// rounding mode kept.
#include "bivariate/trk.h"

#include <fenv.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <math.h>

#include <array>
#include <random>
#include <vector>

#include "bivariate/trk_impl.h"
#include "poly/bup_bz.h"
#include "poly/dup_support.h"
#include "poly/fi_round.h"
#include "test_support.h"
#include "types/dyad.h"

namespace {

class TrkBox : public InComputation {
 public:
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
  static void dy(dyad *d, double v) {
    int e = 0;
    double f = frexp(v, &e);
    bz m[1];
    mpz_init_set_d(m, ldexp(f, 53));
    dyad_set_z_2exp(d, m, e - 53);
    mpz_clear(m);
  }
  // trk_box on the double box [xa, xb] x [ya, yb].
  int box(trk_ctx *ctx, double xa, double xb, double ya, double yb, int prec) {
    dyad a, b, c, d;
    dyad_init(&a);
    dyad_init(&b);
    dyad_init(&c);
    dyad_init(&d);
    dy(&a, xa);
    dy(&b, xb);
    dy(&c, ya);
    dy(&d, yb);
    int r = trk_box(ctx, &a, &b, &c, &d, prec);
    dyad_clear(&a);
    dyad_clear(&b);
    dyad_clear(&c);
    dyad_clear(&d);
    return r;
  }
};

TEST_F(TrkBox, KindsOfBox) {
  bup_bz line = curve({{1, 0, 1}, {-1, 1, 0}});                  // y - x
  bup_bz circle = curve({{1, 2, 0}, {1, 0, 2}, {-1, 0, 0}});     // x^2 + y^2 - 1
  trk_ctx L, C;
  trk_ctx_curve_init(&L, &line);
  trk_ctx_curve_init(&C, &circle);
  ASSERT_TRUE(L.fi64_ok && C.fi64_ok);
  for (int prec : {64, 128}) {
    SCOPED_TRACE(prec);
    // A small box around a point of y = x.
    EXPECT_EQ(box(&L, 0.49, 0.51, 0.45, 0.55, prec), TRK_BOX_VALID);
    // A y-interval far narrower than the variation across X.
    EXPECT_EQ(box(&L, 0.0, 1.0, 0.49, 0.51, prec), TRK_BOX_EDGE);
    // The vertical tangent at (1, 0).
    int r = box(&C, 0.99, 1.01, -0.01, 0.01, prec);
    EXPECT_TRUE(r == TRK_BOX_TURNS || r == TRK_BOX_UNDECIDED) << r;
    // Near (0, 1) with the bottom edge crossing the circle.
    EXPECT_EQ(box(&C, -0.1, 0.1, 0.995, 1.1, prec), TRK_BOX_EDGE);
    // A valid box on the circle.
    EXPECT_EQ(box(&C, -0.01, 0.01, 0.99, 1.01, prec), TRK_BOX_VALID);
  }
  trk_ctx_curve_clear(&L);
  trk_ctx_curve_clear(&C);
}

TEST_F(TrkBox, HornerSums) {
  fi_round_guard g;
  fi_round_up_enter(&g);
  // 1 + 2y + 3y^2 + 4y^3 at y in [1, 2]: all terms increasing.
  fi64 c[4] = {{-1, 1}, {-2, 2}, {-3, 3}, {-4, 4}};
  fi64 Y = {-1.0, 2.0};
  fi64 out = {7, 7};
  fi64_horner_y(&out, c, 4, Y, 0);
  EXPECT_EQ(-out.w1, 10.0);
  EXPECT_EQ(out.w2, 1 + 4 + 12 + 32.0);
  fi64_horner_y(&out, c, 4, Y, 1);  // 2 + 6y + 12y^2
  EXPECT_EQ(-out.w1, 20.0);
  EXPECT_EQ(out.w2, 2 + 12 + 48.0);
  fi64_horner_y1(&out, c, 4, Y);
  EXPECT_EQ(-out.w1, 20.0);
  fi64_horner_y(&out, c, 4, Y, 2);  // 6 + 24y
  EXPECT_EQ(-out.w1, 30.0);
  EXPECT_EQ(out.w2, 54.0);
  // Degree below the order: untouched.
  out = fi64{-5, 5};
  fi64_horner_y(&out, c, 2, Y, 2);
  EXPECT_EQ(out.w2, 5.0);
  fi64_horner_y1(&out, c, 1, Y);
  EXPECT_EQ(out.w2, 5.0);
  // An infinite coefficient gives the whole line.
  fi64 d[3] = {{-1, 1}, {HUGE_VAL, HUGE_VAL}, {0, 0}};
  fi64_horner_y(&out, d, 3, fi64{-1, 1}, 0);
  EXPECT_TRUE(isinf(out.w1) && isinf(out.w2));
  fi64_horner_y(&out, d, 3, fi64{0, 0}, 0);
  EXPECT_TRUE(isinf(out.w1) && isinf(out.w2));
  // An overflow on the way too.
  fi64 big[3] = {{-1, 1}, {-1, 1}, {-1e300, 1e300}};
  fi64_horner_y(&out, big, 3, fi64{-1e200, 1e200}, 0);
  EXPECT_TRUE(isinf(out.w1) && isinf(out.w2));
  fi_round_leave(&g);
}

TEST_F(TrkBox, DoubleTestImpliesMpfiTest) {
  bup_bz circle = curve({{1, 2, 0}, {1, 0, 2}, {-1, 0, 0}});
  // x^6 + y^6 + x^2 y^2 - 1, smooth and convex around the origin.
  bup_bz sextic = curve({{1, 6, 0}, {1, 0, 6}, {1, 2, 2}, {-1, 0, 0}});
  trk_ctx C, S;
  trk_ctx_curve_init(&C, &circle);
  trk_ctx_curve_init(&S, &sextic);
  std::mt19937_64 rng(107);
  std::uniform_real_distribution<double> u(0, 1);
  int valid = 0, total = 0;
  for (int which = 0; which < 2; which++) {
    trk_ctx *ctx = which ? &S : &C;
    for (int k = 0; k < 5000; k++) {
      double x = -0.9 + 1.8 * u(rng), y;
      if (!which) {
        y = sqrt(1 - x * x);
      } else {
        double lo = 0, hi = 2;
        for (int it = 0; it < 60; it++) {
          double m = (lo + hi) / 2;
          (pow(m, 6) + x * x * m * m + pow(x, 6) - 1 > 0 ? hi : lo) = m;
        }
        y = lo;
      }
      double w = ldexp(1.0, -(int)(2 + 20 * u(rng)));
      double hgt = w * (0.5 + 4 * u(rng));
      double cy = y + hgt * (u(rng) - 0.5);
      int r64 = box(ctx, x - w, x + w, cy - hgt, cy + hgt, 64);
      int r128 = box(ctx, x - w, x + w, cy - hgt, cy + hgt, 128);
      total++;
      if (r64 == TRK_BOX_VALID) {
        valid++;
        EXPECT_EQ(r128, TRK_BOX_VALID) << x << " " << y << " " << w << " " << hgt;
      }
      ASSERT_EQ(fegetround(), FE_TONEAREST);
    }
  }
  EXPECT_GT(valid, total / 4);
  // The caller's mode other than to nearest is kept too.
  fesetround(FE_DOWNWARD);
  box(&C, -0.01, 0.01, 0.99, 1.01, 64);
  EXPECT_EQ(fegetround(), FE_DOWNWARD);
  fesetround(FE_TONEAREST);
  trk_ctx_curve_clear(&C);
  trk_ctx_curve_clear(&S);
}

}  // namespace
