// Scalar helpers over GMP, MPFR and MPFI: the multiply-adds against plain
// GMP/MPFR/MPFI arithmetic and against exact rational bounds, the heap they
// leave behind, residues, interval queries, numbers made on the heap and root
// registration.
#include <gtest/gtest.h>
#include <stdio.h>
#include <mpfi_io.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "gmp_on_heap.h"
#include "runtime/vemo_gc.h"
#include "numbers.h"
#include "types/scalar.h"

namespace {

// Every test routes GMP to the default heap and runs above a mark of its own.
class Scalar : public ::testing::Test {
 protected:
  // Built with the fixture, before SetUp, and destroyed after TearDown, so GMP's routing is in
  // place for as long as the test's mark stands.
  GmpOnHeap routing;
  vemo_heap *h = sarn_ts.vemo_default_heap;
  void SetUp() override { mark_heap(h); }
  // restore_heap works on the top mark, so it has to come before unmark_heap takes that mark away.
  void TearDown() override {
    restore_heap(h);
    unmark_heap(h);
  }
  // A test takes a snapshot just before a call and compares just after it; equal states mean that
  // the call's temporaries are gone.
  HeapState snap() { return HeapState::of(h); }
  void expect_untouched(const HeapState &s, const char *what) { EXPECT_EQ(HeapState::of(h), s) << what; }
};

// ---------------------------------------------------------------------------
// Multiply-adds on intervals

enum Alias { NONE, R_IS_A, R_IS_B, R_IS_C, ALL_SAME };
const char *alias_name[] = {"none", "r=a", "r=b", "r=c", "all"};


// Exact bounds of a + b*c over rationals.
void exact_bounds(mpq_t lo, mpq_t hi, const bfi *a, const bfi *b, const bfi *c) {
  // e holds the four products of an endpoint of b with an endpoint of c. The extremes of x * y
  // over two intervals lie at such corners: [-1, 2] * [3, 4] gives -3, -4, 6 and 8, so the product
  // is [-4, 8], and adding a = [1, 1] gives [-3, 9].
  mpq_t e[4], bq[2], cq[2], al, ar;
  for (auto &q : e) mpq_init(q);
  for (int i = 0; i < 2; i++) {
    mpq_init(bq[i]);
    mpq_init(cq[i]);
  }
  mpq_init(al);
  mpq_init(ar);
  mpfr_get_q(bq[0], &b->left);
  mpfr_get_q(bq[1], &b->right);
  mpfr_get_q(cq[0], &c->left);
  mpfr_get_q(cq[1], &c->right);
  mpfr_get_q(al, &a->left);
  mpfr_get_q(ar, &a->right);
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++) mpq_mul(e[2 * i + j], bq[i], cq[j]);
  // Both start from a real product, not from 0, which would be wrong when all four have the same
  // sign.
  mpq_set(lo, e[0]);
  mpq_set(hi, e[0]);
  for (auto &q : e) {
    if (mpq_cmp(q, lo) < 0) mpq_set(lo, q);
    if (mpq_cmp(q, hi) > 0) mpq_set(hi, q);
  }
  mpq_add(lo, lo, al);
  mpq_add(hi, hi, ar);
  for (auto &q : e) mpq_clear(q);
  for (int i = 0; i < 2; i++) {
    mpq_clear(bq[i]);
    mpq_clear(cq[i]);
  }
  mpq_clear(al);
  mpq_clear(ar);
}

TEST_F(Scalar, IntervalMultiplyAddMatchesMpfiAtTheResultsPrecision) {
  std::mt19937 rng(2024);
  const mpfr_prec_t precs[] = {12, 53, 200};
  int rounded_differently = 0;
  for (mpfr_prec_t rp : precs) {
    for (int alias = NONE; alias <= ALL_SAME; alias++) {
      for (int trial = 0; trial < 20; trial++) {
        mpfi_t a, b, c, r, t, ref;
        mpfi_init2(a, 200);
        mpfi_init2(b, 200);
        mpfi_init2(c, 200);
        mpfi_init2(r, rp);
        mpfi_init2(t, rp);
        mpfi_init2(ref, rp);
        random_value(a, rng);
        random_value(b, rng);
        random_value(c, rng);
        random_value(r, rng);
        // The call and both references read through these pointers, so an aliased operand is the
        // copy in r, already rounded to rp bits, and not the 200-bit original.
        bfi *ra = a, *rb = b, *rc = c;
        switch (alias) {
          case R_IS_A: mpfi_set(r, a); ra = r; break;
          case R_IS_B: mpfi_set(r, b); rb = r; break;
          case R_IS_C: mpfi_set(r, c); rc = r; break;
          case ALL_SAME: mpfi_set(r, a); ra = rb = rc = r; break;
        }
        // Reference: the product at r's precision, then the sum.
        mpfi_mul(t, rb, rc);
        mpfi_add(ref, ra, t);
        mpq_t lo, hi, q;
        mpq_init(lo);
        mpq_init(hi);
        mpq_init(q);
        // Has to run before the call, which overwrites r and with it the aliased operands.
        exact_bounds(lo, hi, ra, rb, rc);
        // With the product kept exact, the result can only be tighter.
        mpfi_t wide;
        mpfi_init2(wide, 400);
        mpfi_mul(wide, rb, rc);
        mpfi_add(wide, ra, wide);
        mpfi_round_prec(wide, rp);
        if (!same(wide, ref)) rounded_differently++;

        HeapState s = snap();
        bfi_mul_add(r, ra, rb, rc);
        expect_untouched(s, "bfi_mul_add");
        ASSERT_TRUE(same(r, ref)) << "prec " << rp << " " << alias_name[alias] << " trial " << trial;
        mpfr_get_q(q, &r->left);
        // The result must enclose the exact one: its left end is at or below lo, its right end at
        // or above hi.
        EXPECT_LE(mpq_cmp(q, lo), 0);
        mpfr_get_q(q, &r->right);
        EXPECT_GE(mpq_cmp(q, hi), 0);
        EXPECT_EQ(mpfi_get_prec(r), rp);
        for (mpfi_ptr x : {(mpfi_ptr)wide, (mpfi_ptr)ref, (mpfi_ptr)t, (mpfi_ptr)r, (mpfi_ptr)c, (mpfi_ptr)b,
                           (mpfi_ptr)a})
          mpfi_clear(x);
        mpq_clear(q);
        mpq_clear(hi);
        mpq_clear(lo);
      }
    }
  }
  // The cases really tell a temporary at r's precision from a wider one.
  EXPECT_GT(rounded_differently, 0);
}

TEST_F(Scalar, IntervalMultiplyAddSiblingsMatchMpfi) {
  std::mt19937 rng(77);
  for (mpfr_prec_t rp : {10, 64, 150}) {
    for (int trial = 0; trial < 20; trial++) {
      mpfi_t a, b, r, t, ref;
      mpfr_t f;
      mpz_t z;
      mpfi_init2(a, 128);
      mpfi_init2(b, 128);
      mpfi_init2(r, rp);
      mpfi_init2(t, rp);
      mpfi_init2(ref, rp);
      mpfr_init2(f, 90);
      mpz_init(z);
      random_value(a, rng);
      random_value(b, rng);
      double d = ((double)(int)(rng() % 200001) - 100000.0) / 9.0;
      mpfr_set_d(f, d, MPFR_RNDN);
      mpfr_div_ui(f, f, 7, MPFR_RNDN);
      mpz_set_ui(z, rng());
      mpz_mul_ui(z, z, rng());
      mpz_mul_si(z, z, trial % 2 ? -1 : 1);

      // Each sibling against MPFI's product of the same kind and a sum, with r
      // apart and with r as both the added and the multiplied interval.
      struct Sibling {
        const char *name;
        // product is the reference multiplication of x by the scalar of this sibling, mul_add the
        // function under test. The lambdas capture by reference and so use this trial's d, f and
        // z.
        std::function<void(mpfi_ptr t, mpfi_srcptr x)> product;
        std::function<void(bfi *r, const bfi *a, const bfi *x)> mul_add;
      } siblings[] = {
          {"bfi_mul_add_d", [&](mpfi_ptr t, mpfi_srcptr x) { mpfi_mul_d(t, x, d); },
           [&](bfi *r, const bfi *a, const bfi *x) { bfi_mul_add_d(r, a, x, d); }},
          {"bfi_mul_add_fr", [&](mpfi_ptr t, mpfi_srcptr x) { mpfi_mul_fr(t, x, f); },
           [&](bfi *r, const bfi *a, const bfi *x) { bfi_mul_add_fr(r, a, x, f); }},
          {"bfi_mul_bz_add_bfi", [&](mpfi_ptr t, mpfi_srcptr x) { mpfi_mul_z(t, x, z); },
           [&](bfi *r, const bfi *a, const bfi *x) { bfi_mul_bz_add_bfi(r, a, z, x); }},
      };
      for (const Sibling &sib : siblings) {
        sib.product(t, b);
        mpfi_add(ref, a, t);
        HeapState s = snap();
        sib.mul_add(r, a, b);
        expect_untouched(s, sib.name);
        EXPECT_TRUE(same(r, ref)) << sib.name << ", prec " << rp;
        // The aliased round computes r + r * s. The reference is made from r after rounding b to
        // rp bits and before the call overwrites it; r = [1, 2] and s = 3 would give [4, 8].
        mpfi_set(r, b);
        sib.product(t, r);
        mpfi_add(ref, r, t);
        sib.mul_add(r, r, r);
        EXPECT_TRUE(same(r, ref)) << sib.name << " aliased, prec " << rp;
      }

      mpz_clear(z);
      mpfr_clear(f);
      for (mpfi_ptr x : {(mpfi_ptr)ref, (mpfi_ptr)t, (mpfi_ptr)r, (mpfi_ptr)b, (mpfi_ptr)a}) mpfi_clear(x);
    }
  }
}

// The result's limbs made above the caller's mark stay where they are; the
// temporaries made during the call are gone.
TEST_F(Scalar, MultiplyAddLeavesOnlyTheCallersBlocks) {
  char *pos = h->current->cur;
  mpfi_t a, r;
  mpfi_init2(a, 300);
  mpfi_init2(r, 300);
  mpfi_set_ui(a, 3);
  mpfi_set_ui(r, 5);
  char *after = h->current->cur;
  // Two intervals of two endpoints make four blocks. 300 bits need 5 limbs of 8 bytes, and 8 more
  // bytes stand ahead of them, so each request is 48 bytes; fp turns that into the space the block
  // takes on the heap.
  EXPECT_EQ(after - pos, 4 * (int64_t)fp(8 + 5 * 8));
  mpfr_ptr left = &r->left;
  mp_limb_t *limbs = left->_mpfr_d;
  bfi_mul_add(r, a, r, r);  // r = 3 + 25
  EXPECT_EQ(h->current->cur, after);
  EXPECT_EQ(left->_mpfr_d, limbs);
  EXPECT_EQ(mpfi_cmp_ui(r, 28), 0);
  EXPECT_TRUE(mpfr_equal_p(&r->left, &r->right));
  mpfi_clear(r);
  mpfi_clear(a);
  EXPECT_EQ(h->current->cur, pos);
}

TEST_F(Scalar, MpfrMultiplyAddInTheDefaultRoundingMode) {
  std::mt19937 rng(5);
  // The rounding mode is MPFR state that outlives the test, so it is saved here and put back at
  // the end.
  mpfr_rnd_t saved = mpfr_get_default_rounding_mode();
  for (mpfr_rnd_t rnd : {MPFR_RNDN, MPFR_RNDU, MPFR_RNDD, MPFR_RNDZ}) {
    mpfr_set_default_rounding_mode(rnd);
    for (int trial = 0; trial < 30; trial++) {
      mpfr_t a, b, c, r, t, ref;
      mpfr_inits2(120, a, b, c, (mpfr_ptr)0);
      // The results have 24 bits against 120 in the operands, which makes the product and the sum
      // round separately; a fused multiply-add could differ from ref in the last bit.
      mpfr_inits2(24, r, t, ref, (mpfr_ptr)0);
      mpfr_set_si(a, (long)(rng() % 100000) - 50000, MPFR_RNDN);
      mpfr_div_ui(a, a, 3, MPFR_RNDN);
      mpfr_set_si(b, (long)(rng() % 100000) - 50000, MPFR_RNDN);
      mpfr_div_ui(b, b, 7, MPFR_RNDN);
      mpfr_set_si(c, (long)(rng() % 100000) - 50000, MPFR_RNDN);
      mpfr_div_ui(c, c, 11, MPFR_RNDN);
      double d = mpfr_get_d(c, MPFR_RNDN);

      mpfr_mul(t, b, c, rnd);
      mpfr_add(ref, a, t, rnd);
      HeapState s = snap();
      bfr_mul_add(r, a, b, c);
      expect_untouched(s, "bfr_mul_add");
      EXPECT_TRUE(same(r, ref)) << rnd;

      mpfr_mul_d(t, b, d, rnd);
      mpfr_add(ref, a, t, rnd);
      s = snap();
      bfr_mul_add_d(r, a, b, d);
      expect_untouched(s, "bfr_mul_add_d");
      EXPECT_TRUE(same(r, ref)) << rnd;

      mpfr_clears(ref, t, r, c, b, a, (mpfr_ptr)0);
    }
  }
  mpfr_set_default_rounding_mode(saved);
}

// ---------------------------------------------------------------------------
// Integers

void random_bz(bz *x, std::mt19937 &rng, int max_limbs) {
  // n may be 0, which leaves x zero. Otherwise each round shifts in 64 fresh bits from two 32-bit
  // draws, so x has at most n limbs.
  int n = (int)(rng() % (unsigned)(max_limbs + 1));
  mpz_set_ui(x, 0);
  for (int i = 0; i < n; i++) {
    mpz_mul_2exp(x, x, 64);
    mpz_add_ui(x, x, ((unsigned long)rng() << 32) | rng());
  }
  if (rng() % 2) mpz_neg(x, x);
}

TEST_F(Scalar, IntegerMultiplyAddEveryAliasing) {
  std::mt19937 rng(31337);
  enum { R_A = 1, R_B = 2, R_C = 4, A_B = 8, B_C = 16 };
  const int patterns[] = {0, R_A, R_B, R_C, R_A | R_B, R_B | R_C, R_A | R_B | R_C, A_B, B_C, A_B | B_C};
  for (int pat : patterns) {
    for (int trial = 0; trial < 40; trial++) {
      mpz_t x[4], ref;
      for (auto &v : x) mpz_init(v);
      mpz_init(ref);
      for (auto &v : x) random_bz(v, rng, trial % 10 == 9 ? 60 : 4);
      bz *r = x[0], *a = x[1], *b = x[2], *c = x[3];
      if (pat & R_A) a = r;
      if (pat & R_B) b = r;
      if (pat & R_C) c = r;
      // A_B is applied before B_C: with both set, b becomes a and then c becomes that b, so all
      // three operands are one number apart from r.
      if (pat & A_B) b = a;
      if (pat & B_C) c = b;
      mpz_mul(ref, b, c);
      mpz_add(ref, ref, a);
      HeapState s = snap();
      bz_mul_add(r, a, b, c);
      EXPECT_EQ(mpz_cmp(r, ref), 0) << "pattern " << pat << " trial " << trial;
      // The whole state is not compared here, because r may need more limbs and get a new block.
      // Marks must balance and no root may stay registered.
      EXPECT_EQ(h->nb_marks, s.marks);
      EXPECT_EQ(h->top, s.top);
      EXPECT_EQ(h->nb_objects, 0u);
      mpz_clear(ref);
      for (int i = 3; i >= 0; i--) mpz_clear(x[i]);
    }
  }
}

TEST_F(Scalar, IntegerMultiplyAddOfOneNumberWithItself) {
  // x + x^2 for x = -123456789012345678901234567890.
  mpz_t x, expect;
  mpz_init_set_str(x, "-123456789012345678901234567890", 10);
  mpz_init_set_str(expect, "15241578753238836750495351562412741998489559520973784484210", 10);
  bz_mul_add(x, x, x, x);
  EXPECT_EQ(mpz_cmp(x, expect), 0);
  mpz_clear(expect);
  mpz_clear(x);
}

TEST_F(Scalar, ResidueModuloAWord) {
  struct Case {
    const char *z;
    uint64_t m, expect;
  } cases[] = {
      {"-7", 3, 2},
      {"-6", 3, 0},
      {"7", 3, 1},
      {"0", 5, 0},
      {"-1", UINT64_MAX, UINT64_MAX - 1},
      {"18446744073709551615", UINT64_MAX, 0},
      {"-18446744073709551616", UINT64_MAX, UINT64_MAX - 1},
      {"12345", 1, 0},
      {"-12345", 1, 0},
  };
  // The residue lies in [0, m) even for negative z: -7 = -3 * 3 + 2 gives 2. For m = 2^64 - 1,
  // 2^64 leaves 1, so -2^64 leaves m - 1.
  for (const Case &c : cases) {
    mpz_t z;
    mpz_init_set_str(z, c.z, 10);
    EXPECT_EQ(bz_mod_ui(z, c.m), c.expect) << c.z << " mod " << c.m;
    mpz_clear(z);
  }
  // Against GMP's floor remainder on random multi-limb numbers.
  std::mt19937 rng(3);
  mpz_t z;
  mpz_init(z);
  for (int i = 0; i < 500; i++) {
    random_bz(z, rng, 8);
    uint64_t m = ((uint64_t)rng() << 32 | rng()) >> (rng() % 63);
    if (m == 0) m = 1;
    EXPECT_EQ(bz_mod_ui(z, m), mpz_fdiv_ui(z, m));
  }
  mpz_clear(z);
}

TEST(ScalarDeath, ResidueModuloZeroIsGmpsDivisionByZero) {
  mpz_t z;
  mpz_init_set_ui(z, 12);
  // The statement runs in a child process, so this one goes on; the empty pattern accepts whatever
  // is printed.
  EXPECT_DEATH(bz_mod_ui(z, 0), "");
  mpz_set_ui(z, 0);
  EXPECT_DEATH(bz_mod_ui(z, 0), "");
  mpz_clear(z);
}

// ---------------------------------------------------------------------------
// Interval queries

void set_bfi(bfi *x, const char *l, const char *r) {
  // Rounding outwards keeps the decimal interval inside x when an end is not exact in binary.
  mpfr_set_str(&x->left, l, 10, MPFR_RNDD);
  mpfr_set_str(&x->right, r, 10, MPFR_RNDU);
}

TEST_F(Scalar, CorrectBits) {
  struct Case {
    mpfr_prec_t prec;
    const char *l, *r;
    int expect;
  } cases[] = {
      {113, "3", "3", 113},
      {53, "0", "0", 53},
      {53, "-0.0009765625", "0.0009765625", 8},  // [-2^-10, 2^-10]
      {53, "1", "1.00000095367431640625", 21},   // [1, 1 + 2^-20]
      {53, "-1.00000095367431640625", "-1", 21},
      {53, "0", "3", -2},   // signs differ: the absolute width 3
      {53, "-1", "0", -1},  // the same
      // The right endpoint rounds up to 1 + 2^-199 and the sum down to 2:
      // 2^-199 / 2 = 0.5 * 2^-199.
      {200, "1", "1.0000000000000000000000000000000000000000000000000000000000000000000000000000000001", 199},
  };
  // The expected count is minus the binary exponent of the width, with the mantissa in [0.5, 1).
  // The width is divided by the size of the endpoints' sum when both have one sign: 2^-20 / (2 +
  // 2^-20) is just under 2^-21, giving 21. It stays absolute when zero is inside or at an end: 3 =
  // 0.75 * 2^2 gives -2. A zero width gives the full precision.
  for (const Case &c : cases) {
    mpfi_t x;
    mpfi_init2(x, c.prec);
    set_bfi(x, c.l, c.r);
    HeapState s = snap();
    EXPECT_EQ(bfi_true_prec(x), c.expect) << "[" << c.l << ", " << c.r << "]";
    expect_untouched(s, "bfi_true_prec");  // its two temporaries went back in order
    EXPECT_EQ(true_prec_mpfi(x), c.expect);
    mpfi_clear(x);
  }
  // A NaN width counts as no width; MPFR's sign test notes the NaN.
  mpfi_t x;
  mpfi_init2(x, 77);
  mpfr_set_nan(&x->left);
  mpfr_set_ui(&x->right, 1, MPFR_RNDN);
  // The flag is sticky, so it is cleared to make sure that the check below sees this call's NaN.
  mpfr_clear_erangeflag();
  EXPECT_EQ(bfi_true_prec(x), 77);
  EXPECT_TRUE(mpfr_erangeflag_p());
  mpfi_clear(x);
}

TEST_F(Scalar, SignOfAnInterval) {
  struct Case {
    const char *l, *r;
    int expect;
  } cases[] = {{"-1", "2", 2}, {"0", "3", 2}, {"-2", "0", 2}, {"0", "0", 0}, {"-3", "-1", -1}, {"1", "2", 1}};
  // 2 stands for an undecided sign. An end at zero is enough for it, so [0, 3] is undecided, while
  // [0, 0] has sign 0.
  for (const Case &c : cases) {
    mpfi_t x;
    mpfi_init2(x, 53);
    set_bfi(x, c.l, c.r);
    // MPFI's error flag stays set until reset; without this, one undecided case would fail the
    // decided ones after it.
    mpfi_reset_error();
    EXPECT_EQ(bfi_sign(x), c.expect) << "[" << c.l << ", " << c.r << "]";
    EXPECT_EQ(mpfi_is_error() != 0, c.expect == 2);
    mpfi_clear(x);
  }
  mpfi_reset_error();
}

TEST_F(Scalar, CompareMagnitudes) {
  struct Case {
    const char *al, *ar, *bl, *br;
    int expect;  // sign of the result
  } cases[] = {
      {"-5", "-4", "1", "2", 1}, {"1", "2", "-5", "-4", -1}, {"-3", "1", "2", "3", 0},
      {"-1", "1", "-1", "1", 0}, {"2", "2", "-2", "-2", 0},  {"-0.5", "0.25", "0.75", "1", -1},
  };
  // The order is decided only when the ranges of magnitudes do not overlap. For [-3, 1] against
  // [2, 3] they are [0, 3] and [2, 3], so the result is 0; for [-0.5, 0.25] the magnitudes end at
  // 0.5, below 0.75, so it is negative.
  for (const Case &c : cases) {
    mpfi_t a, b;
    mpfi_init2(a, 53);
    mpfi_init2(b, 53);
    set_bfi(a, c.al, c.ar);
    set_bfi(b, c.bl, c.br);
    HeapState s = snap();
    int got = bfi_cmpabs(a, b);
    expect_untouched(s, "bfi_cmpabs");
    EXPECT_EQ((got > 0) - (got < 0), c.expect) << c.al << " " << c.ar << " " << c.bl << " " << c.br;
    mpfi_clear(b);
    mpfi_clear(a);
  }
}

TEST_F(Scalar, AccessorsAndOutput) {
  mpfi_t x;
  mpfi_init2(x, 80);
  mpfi_interv_si(x, -2, 3);
  EXPECT_EQ(bfi_get_prec(x), 80);
  EXPECT_EQ(bfi_get_left_p2(x), &x->left);
  EXPECT_EQ(bfi_get_right_p2(x), &x->right);
  char *buf = nullptr;
  size_t len = 0;
  FILE *m = open_memstream(&buf, &len);
  mpfi_out_str(m, 10, 0, x);
  fclose(m);
  testing::internal::CaptureStdout();
  bfi_out_str(x);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(buf, len));
  EXPECT_EQ(std::string(buf, len).front(), '[');
  free(buf);

  mpfi_t y;
  // y must not be initialised beforehand: the call does it, with the precision of x, and
  // mpfi_clear is still owed.
  bfi_init_copy(y, x);
  EXPECT_EQ(mpfi_get_prec(y), 80);
  EXPECT_TRUE(same(y, x));
  mpfi_clear(y);
  mpfi_clear(x);

  double d1 = 1.5, d2 = -2.25;
  dbl_swap(&d1, &d2);
  EXPECT_EQ(d1, -2.25);
  EXPECT_EQ(d2, 1.5);
  int i1 = 7, i2 = -9;
  intgr_swap(&i1, &i2);
  EXPECT_EQ(i1, -9);
  EXPECT_EQ(i2, 7);

  mpfr_prec_t saved = mpfr_get_default_prec();
  bfr_set_default_prec(321);
  EXPECT_EQ(mpfr_get_default_prec(), 321);
  bfr_set_default_prec((int)saved);

  mpz_t src, dst;
  mpz_init_set_str(src, "-987654321987654321987654321", 10);
  mpz_init(dst);
  sarn_import_bz_gmp(dst, src);
  EXPECT_EQ(mpz_cmp(dst, src), 0);
  mpz_clear(dst);
  mpz_clear(src);
}

// True when the block at p lies in the heap above the top mark.
bool above_mark(vemo_heap *h, const void *p) {
  // A block starts 8 bytes ahead of the pointer handed out. On the mark's own page only the part
  // from pos on counts; each later page counts from its start. Addresses are compared as integers
  // because pointers into different pages have no defined order.
  uintptr_t a = (uintptr_t)p - 8;
  if (a >= (uintptr_t)h->top->pos && a < (uintptr_t)h->top->page->cur) return true;
  for (vemo_page *pg = h->top->page->next_page; pg; pg = pg->next_page)
    if (a >= (uintptr_t)pg->start && a < (uintptr_t)pg->cur) return true;
  return false;
}

TEST_F(Scalar, NumbersMadeOnTheHeap) {
  mpfr_prec_t saved = mpfr_get_default_prec();
  mpfr_set_default_prec(96);
  bfi *a = bfi_init_ptr();
  // A precision of 0 or less means MPFR's default, set to 96 here.
  bfi *b = bfi_init2_ptr(0);
  bfi *c = bfi_init2_ptr(-5);
  bfi *d = bfi_init2_ptr(250);
  bz *z = bz_init_ptr();
  mpfr_set_default_prec(saved);
  EXPECT_EQ(mpfi_get_prec(a), 96);
  EXPECT_EQ(mpfi_get_prec(b), 96);
  EXPECT_EQ(mpfi_get_prec(c), 96);
  EXPECT_EQ(mpfi_get_prec(d), 250);
  EXPECT_EQ(mpz_sgn(z), 0);
  for (const void *p : {(const void *)a, (const void *)b, (const void *)c, (const void *)d, (const void *)z}) {
    EXPECT_TRUE(above_mark(h, p));
    EXPECT_EQ((uintptr_t)p % 8, 0u);
  }
  // The 32-bit word right ahead of the block's contents holds their size in bytes.
  EXPECT_EQ(((uint32_t *)a)[-1], sizeof(bfi));
  EXPECT_EQ(((uint32_t *)z)[-1], sizeof(bz));
  EXPECT_TRUE(mpfr_nan_p(&d->left) && mpfr_nan_p(&d->right));
  mpz_set_si(z, -42);
  EXPECT_EQ(mpz_get_si(z), -42);
  for (bfi *x : {d, c, b, a}) mpfi_clear(x);
  mpz_clear(z);
}

// ---------------------------------------------------------------------------
// Root registration

TEST_F(Scalar, RegistrationEntries) {
  mpz_t before;
  mpz_init_set_str(before, "123456789012345678901234567890", 10);  // limbs below the mark
  mark_heap(h);
  mpz_t z, lazy;
  mpz_init_set_str(z, "-1234567890123456789012345678901234567890", 10);
  mpz_init(lazy);  // no limbs allocated yet
  mpfr_t f;
  mpfr_init2(f, 200);
  mpfr_set_prec(f, 64);  // MPFR keeps the larger block
  mpfi_t x;
  mpfi_init2(x, 129);

  bz_set_root(before);
  bz_set_root(lazy);
  // Neither gets an entry: one has its limbs below the top mark, the other has none of its own
  // yet.
  EXPECT_EQ(h->nb_objects, 0u);
  bz_set_root(z);
  bfr_set_root(f);
  bfi_set_root(x);
  ASSERT_EQ(h->nb_objects, 4u);
  vemo_object *t = h->tab_cont;
  EXPECT_EQ(t[0].ptr, (void **)&z->_mp_d);
  EXPECT_EQ(t[0].size, (uint32_t)z->_mp_alloc * 8);
  EXPECT_EQ(t[0].shift, 0);
  EXPECT_EQ(t[1].ptr, (void **)&f->_mpfr_d);
  EXPECT_EQ(t[1].size, 4u * 8);  // 200 bits: 4 limbs, kept after the smaller precision
  // MPFR points 8 bytes past the start of its block, GMP at the start itself, hence shift 8 here
  // and 0 for z.
  EXPECT_EQ(t[1].shift, 8);
  EXPECT_EQ(t[2].ptr, (void **)&x->left._mpfr_d);
  EXPECT_EQ(t[3].ptr, (void **)&x->right._mpfr_d);
  EXPECT_EQ(t[2].size, 3u * 8);
  EXPECT_EQ(t[3].size, 3u * 8);

  bfi_unset_root(x);
  EXPECT_EQ(h->nb_objects, 2u);
  bz_unset_root(z);
  ASSERT_EQ(h->nb_objects, 1u);
  // z had the first entry. Removing it moves the entry of f down to slot 0, so an entry's index is
  // not stable.
  EXPECT_EQ(h->tab_cont[0].addr, (void *)f->_mpfr_d);
  bfr_unset_root(f);
  EXPECT_EQ(h->nb_objects, 0u);

  mpfi_clear(x);
  mpfr_clear(f);
  mpz_clear(lazy);
  mpz_clear(z);
  restore_heap(h);
  unmark_heap(h);
  // before was made under the inner mark, so it is cleared only after that mark is gone.
  mpz_clear(before);
}

// Numbers made among garbage survive a collection through their roots; one
// integer is reached through two records sharing its limbs; records made on
// the heap travel with their numbers.
TEST_F(Scalar, RootsKeepNumbersThroughACollection) {
  mark_heap(h);
  char *pos = h->top->pos;
  mpz_t junk;
  mpz_init(junk);
  bz *z = bz_init_ptr();
  mpz_ui_pow_ui(junk, 7, 500);
  mpz_ui_pow_ui(z, 3, 700);
  bz alias = *z;  // a second record over the same limbs
  bfi *x = bfi_init2_ptr(200);
  mpfi_const_pi(x);
  mpfr_t g;
  mpfr_init2(g, 333);
  mpfr_const_log2(g, MPFR_RNDN);
  // junk is never registered, so its blocks are the garbage the collection has to close up.
  mpz_mul(junk, junk, junk);

  // References computed independently, outside the heap's collected area.
  mpz_t z_ref;
  mpfi_t x_ref;
  mpfr_t g_ref;
  mpz_init(z_ref);
  mpz_set(z_ref, z);
  mpfi_init2(x_ref, 200);
  mpfi_set(x_ref, x);
  mpfr_init2(g_ref, 333);
  mpfr_set(g_ref, g, MPFR_RNDN);
  // The references were made after the mark too: keep them as well.
  bz_set_root(z_ref);
  bfi_set_root(x_ref);
  bfr_set_root(g_ref);

  // A number on the heap needs two kinds of root: the variable z, so that it follows the record,
  // and the limb pointer inside the record. alias lies on the stack and needs only the second, but
  // as an entry of its own, or its pointer would go stale.
  set_object(h, (void **)&z, sizeof(bz), 0);
  bz_set_root(z);
  bz_set_root(&alias);
  set_object(h, (void **)&x, sizeof(bfi), 0);
  bfi_set_root(x);
  bfr_set_root(g);
  collecte_heap(h);
  // Removing the mark leaves the survivors in place as blocks of the level below.
  unmark_heap(h);

  EXPECT_EQ((char *)z - 8, pos);  // the first kept block was the record of z
  EXPECT_EQ(alias._mp_d, z->_mp_d);
  EXPECT_EQ(mpz_cmp(z, z_ref), 0);
  EXPECT_EQ(mpz_cmp(&alias, z_ref), 0);
  EXPECT_TRUE(same(x, x_ref));
  EXPECT_TRUE(same(g, g_ref));
  // Nothing but the kept blocks remains above the old mark.
  uint64_t kept = fp(sizeof(bz)) + fp((uint64_t)z->_mp_alloc * 8) + fp(sizeof(bfi)) + 2 * fp(8 + 4 * 8) +
                  fp(8 + 6 * 8) + fp((uint64_t)z_ref->_mp_alloc * 8) + 2 * fp(8 + 4 * 8) + fp(8 + 6 * 8);
  // The limbs of z count once although two records reach them. 200 bits take 4 limbs and 333 bits
  // take 6, each with 8 bytes ahead; the second half of the sum is the references.
  EXPECT_EQ((uint64_t)(h->current->cur - pos), kept);
  // The moved numbers are ordinary numbers of this level.
  mpz_add_ui(z, z, 1);
  mpz_sub(z, z, z_ref);
  EXPECT_EQ(mpz_cmp_ui(z, 1), 0);
}

}  // namespace
