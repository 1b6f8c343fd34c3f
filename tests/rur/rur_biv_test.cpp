// The bivariate RUR modulo a prime by shears: the unsheared pair when x
// separates, the shear walk for two points on a vertical line, the attempt
// limit, a common factor, and the check of a representation against the
// input polynomials; the same on the 64-bit prime.
#include "rur/rur_biv.h"

#include <gtest/gtest.h>

#include <vector>

#include "poly/bup_zp.h"
#include "poly/dup_zp.h"
#include "poly/dup_zp_sqf.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

const uint32_t P = 1073741789;
const uint64_t P64 = 4611686018427387847ull;

class RurBiv : public MarkedHeapTest {
 protected:
  void SetUp() override {
    MarkedHeapTest::SetUp();
    zp32_set_modulus(P);
    zp64_set_modulus(P64);
  }
};

struct Term {
  int i, j;  // x^i y^j
  int64_t c;
};

template <class B, class W>
void make(B *F, std::vector<Term> terms, uint64_t p, void (*init)(B *), void (*set)(B *, int, int, W),
          W (*get)(const B *, int, int), int (*norm)(B *)) {
  init(F);
  for (const Term &t : terms) {
    const uint64_t v = (uint64_t)(((t.c % (int64_t)p) + (int64_t)p) % (int64_t)p);
    set(F, t.i, t.j, (W)((get(F, t.i, t.j) + v) % p));
  }
  norm(F);
}

void make32(bup_zp32 *F, std::vector<Term> terms) {
  make<bup_zp32, uint32_t>(F, terms, P, bup_zp32_init, bup_zp32_set_coeff_xy, bup_zp32_get_coeff_xy,
                           bup_zp32_normalize);
}

uint32_t at(const dup_zp32 *a, uint32_t t) {
  uint32_t r;
  dup_zp32_eval(&r, a, &t);
  return r;
}

// A = y - x^2, B = y^2 - x^4 + (x - 1)(x - 2)(x - 3): the points (1, 1),
// (2, 4), (3, 9), which x separates.
TEST_F(RurBiv, XSeparatesWithoutShear) {
  bup_zp32 A, B;
  make32(&A, {{0, 1, 1}, {2, 0, -1}});
  make32(&B, {{0, 2, 1}, {4, 0, -1}, {3, 0, 1}, {2, 0, -6}, {1, 0, 11}, {0, 0, -6}});
  dup_zp32 f, gx, gy, fp, tfp;
  vec_zp32_init(&f);
  vec_zp32_init(&gx);
  vec_zp32_init(&gy);
  uint32_t a = 7;
  ASSERT_EQ(rur_biv_zp32_solve(&f, &gx, &gy, &a, &A, &B, 0), 1);
  EXPECT_EQ(a, 0u);
  ASSERT_EQ(f.dim, 4);
  vec_zp32_init(&fp);
  vec_zp32_init(&tfp);
  dup_zp32_derivative(&fp, &f);
  dup_zp32_shift_left(&tfp, &fp, 1);
  dup_zp32_rem(&tfp, &tfp, &f);
  EXPECT_TRUE(dup_zp32_equal(&gx, &tfp));
  for (uint32_t t : {1u, 2u, 3u}) {
    EXPECT_EQ(at(&f, t), 0u);
    EXPECT_EQ((uint64_t)at(&gy, t), (uint64_t)t * t % P * at(&fp, t) % P) << t;
  }
  EXPECT_EQ(rur_biv_zp32_check(&A, &gx, &gy, &fp, &f), 1);
  EXPECT_EQ(rur_biv_zp32_check(&B, &gx, &gy, &fp, &f), 1);
  // A polynomial that does not vanish there fails; a zero one passes.
  bup_zp32 C, Z;
  make32(&C, {{0, 1, 1}, {1, 0, -1}});
  bup_zp32_init(&Z);
  EXPECT_EQ(rur_biv_zp32_check(&C, &gx, &gy, &fp, &f), 0);
  EXPECT_EQ(rur_biv_zp32_check(&Z, &gx, &gy, &fp, &f), 1);
  // The unsheared representation directly.
  dup_zp32 f2, gy2;
  vec_zp32_init(&f2);
  vec_zp32_init(&gy2);
  EXPECT_EQ(rur_biv_zp32_rur(&f2, &gy2, &A, &B, 1), 1);
  EXPECT_TRUE(dup_zp32_equal(&gy2, &gy));
}

// A = (y - 2)(y - 3) + (x - 1), B = 2 (y - 2)(y - 3) + (x - 1): the points
// (1, 2) and (1, 3) on the line x = 1.
TEST_F(RurBiv, VerticalLineNeedsAShear) {
  bup_zp32 A, B;
  make32(&A, {{0, 2, 1}, {0, 1, -5}, {0, 0, 6}, {1, 0, 1}, {0, 0, -1}});
  make32(&B, {{0, 2, 2}, {0, 1, -10}, {0, 0, 12}, {1, 0, 1}, {0, 0, -1}});
  dup_zp32 f, gx, gy, fp;
  vec_zp32_init(&f);
  vec_zp32_init(&gx);
  vec_zp32_init(&gy);
  uint32_t a = 0;
  EXPECT_EQ(rur_biv_zp32_solve(&f, &gx, &gy, &a, &A, &B, 1), 0);  // the unsheared pair only
  ASSERT_EQ(rur_biv_zp32_solve(&f, &gx, &gy, &a, &A, &B, 0), 1);
  EXPECT_EQ(a, P - 1);  // the second attempt
  EXPECT_EQ(f.dim, 3);
  vec_zp32_init(&fp);
  dup_zp32_derivative(&fp, &f);
  EXPECT_EQ(rur_biv_zp32_check(&A, &gx, &gy, &fp, &f), 1);
  EXPECT_EQ(rur_biv_zp32_check(&B, &gx, &gy, &fp, &f), 1);
  // t = x - y takes -1 and -2 there.
  EXPECT_EQ(at(&f, P - 1), 0u);
  EXPECT_EQ(at(&f, P - 2), 0u);
}

TEST_F(RurBiv, CommonFactorReturnsItsCode) {
  // (y - x)(y + 1) and (y - x)(y - 2).
  bup_zp32 A, B;
  make32(&A, {{0, 2, 1}, {0, 1, 1}, {1, 1, -1}, {1, 0, -1}});
  make32(&B, {{0, 2, 1}, {0, 1, -2}, {1, 1, -1}, {1, 0, 2}});
  dup_zp32 f, gx, gy;
  vec_zp32_init(&f);
  vec_zp32_init(&gx);
  vec_zp32_init(&gy);
  uint32_t a = 0;
  vemo_heap *h = sarn_default_heap();
  const HeapState before = HeapState::of(h);
  EXPECT_EQ(rur_biv_zp32_solve(&f, &gx, &gy, &a, &A, &B, 0), SARN_ENOTZERODIM);
  EXPECT_EQ(HeapState::of(h), before);
  EXPECT_EQ(f.dim, 0);
}

TEST_F(RurBiv, SixtyFourBitTwin) {
  // The vertical line again, modulo the 64-bit prime.
  bup_zp64 A, B;
  auto m = [](bup_zp64 *F, std::vector<Term> t) {
    make<bup_zp64, uint64_t>(F, t, P64, bup_zp64_init, bup_zp64_set_coeff_xy, bup_zp64_get_coeff_xy,
                             bup_zp64_normalize);
  };
  m(&A, {{0, 2, 1}, {0, 1, -5}, {0, 0, 6}, {1, 0, 1}, {0, 0, -1}});
  m(&B, {{0, 2, 2}, {0, 1, -10}, {0, 0, 12}, {1, 0, 1}, {0, 0, -1}});
  dup_zp64 f, gx, gy, fp;
  vec_zp64_init(&f);
  vec_zp64_init(&gx);
  vec_zp64_init(&gy);
  uint64_t a = 0;
  ASSERT_EQ(rur_biv_zp64_solve(&f, &gx, &gy, &a, &A, &B, 0), 1);
  EXPECT_EQ(a, P64 - 1);
  vec_zp64_init(&fp);
  dup_zp64_derivative(&fp, &f);
  EXPECT_EQ(rur_biv_zp64_check(&A, &gx, &gy, &fp, &f), 1);
  EXPECT_EQ(rur_biv_zp64_check(&B, &gx, &gy, &fp, &f), 1);
}

}  // namespace
