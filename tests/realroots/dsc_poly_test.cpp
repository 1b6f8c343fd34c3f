// Images of integer polynomials, evaluation on intervals and signs at
// dyadic points, all against exact rational arithmetic computed here; the
// MPFI slots (precision classes, one build under concurrent demand), the
// guard carried between sign requests, and the exact services (sign after a
// point, position against a root, root bound, intervals of dyadic ends).
#include <gtest/gtest.h>
#include <math.h>
#include <xmmintrin.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "gmp_on_heap.h"
#include "numbers.h"
#include "poly/fi_round.h"
#include "realroots/dsc_poly.h"
#include "realroots/dsc_poly_impl.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"
#include "test_support.h"

namespace {

// ----- polynomials and points

// f from coefficients given as decimal strings, constant term first.
void make_f(dup_bz *f, const std::vector<std::string> &c) {
  vec_bz_init(f);
  vec_bz_resize(f, (int)c.size(), 0);
  for (size_t i = 0; i < c.size(); i++) mpz_set_str(&f->data[i], c[i].c_str(), 10);
  dup_bz_normalize(f);
}

// f = (a x - b) g, exactly.
void times_linear(dup_bz *out, const dup_bz *g, const mpz_t a, const mpz_t b) {
  int n = g->dim;
  vec_bz_resize(out, n + 1, 0);
  for (int i = 0; i <= n; i++) mpz_set_ui(&out->data[i], 0);
  for (int i = 0; i < n; i++) {
    mpz_addmul(&out->data[i + 1], &g->data[i], a);
    mpz_submul(&out->data[i], &g->data[i], b);
  }
}

void random_z(mpz_t z, std::mt19937_64 &rng, int bits) {
  mpz_set_ui(z, 0);
  for (int k = 0; k < bits; k += 60) {
    mpz_mul_2exp(z, z, 60);
    mpz_add_ui(z, z, rng() >> 4);
  }
  mpz_fdiv_r_2exp(z, z, (mp_bitcnt_t)bits);
}

// A random polynomial of degree d with coefficients of up to `bits` bits,
// the top one of `bits` bits.
void random_f(dup_bz *f, std::mt19937_64 &rng, int d, int bits) {
  vec_bz_init(f);
  vec_bz_resize(f, d + 1, 0);
  for (int i = 0; i <= d; i++) {
    random_z(&f->data[i], rng, 1 + (int)(rng() % bits));
    if (rng() % 2) mpz_neg(&f->data[i], &f->data[i]);
  }
  mpz_abs(&f->data[d], &f->data[d]);
  mpz_setbit(&f->data[d], (mp_bitcnt_t)bits - 1);  // the top one has all the bits
}

// The decimal digits of z (into a buffer of ours: GMP's own allocation
// goes to the heap here).
std::string z_str(const mpz_t z) {
  std::vector<char> buf(mpz_sizeinbase(z, 10) + 2);
  mpz_get_str(buf.data(), 10, z);
  return buf.data();
}

// x = m 2^e.
void set_dyad(dyad *x, const mpz_t m, int e) { dyad_set_z_2exp(x, m, e); }

// The exact value of f at the dyad x.
void exact_value(mpq_t v, const dup_bz *f, const dyad *x) {
  mpq_t xq, c;
  mpq_inits(xq, c, nullptr);
  mpq_set_z(xq, x->m);
  if (x->e >= 0)
    mpq_mul_2exp(xq, xq, (mp_bitcnt_t)x->e);
  else
    mpq_div_2exp(xq, xq, (mp_bitcnt_t)-x->e);
  mpq_set_ui(v, 0, 1);
  for (int i = f->dim - 1; i >= 0; i--) {
    mpq_mul(v, v, xq);
    mpq_set_z(c, &f->data[i]);
    mpq_add(v, v, c);
  }
  mpq_clears(xq, c, nullptr);
}

int exact_sign(const dup_bz *f, const dyad *x) {
  mpq_t v;
  mpq_init(v);
  exact_value(v, f, x);
  int s = mpq_sgn(v);
  mpq_clear(v);
  return s;
}

bool encloses(const bfi *y, const dup_bz *f, const dyad *x) {
  mpq_t v;
  mpq_init(v);
  exact_value(v, f, x);
  bool in = mpfr_cmp_q(&y->left, v) <= 0 && mpfr_cmp_q(&y->right, v) >= 0;
  mpq_clear(v);
  return in;
}

class DscPolyTest : public PrecHeapTest {};

// ----- the zero polynomial

TEST_F(DscPolyTest, TheZeroPolynomial) {
  dup_bz f;
  vec_bz_init(&f);
  dsc_poly poly;
  dsc_poly_init(&poly, &f);
  EXPECT_EQ(poly.dbl_ok, 0);
  EXPECT_EQ(poly.fi64_ok, 0);
  EXPECT_EQ(poly.fi128_ok, 0);
  EXPECT_EQ(poly.max_bits, 0);
  for (int p : {30, 64, 100, 200}) {
    mpfi_t x, y;
    mpfi_init2(x, 53);
    mpfi_init2(y, p);
    mpfi_interv_d(x, -3, 5);
    EXPECT_EQ(dsc_poly_eval(y, x, &poly), 0);
    EXPECT_TRUE(mpfr_zero_p(&y->left) && mpfr_zero_p(&y->right)) << p;
    mpfi_clear(y);
    mpfi_clear(x);
  }
  dyad x;
  dyad_init(&x);
  for (int k : {0, 1, -7, 12345}) {
    dyad_set_si_2exp(&x, k, -3);
    int guard = 64;
    EXPECT_EQ(dsc_poly_sgn_dyad(&poly, &x, &guard), 0);
    EXPECT_EQ(guard, 64);  // the exact step found a root: not raised
    EXPECT_EQ(dsc_bz_sgn_dyad(&f, &x), 0);
    EXPECT_EQ(dsc_bz_sgn_dyad_exact(&f, &x, nullptr), 0);
    EXPECT_EQ(dsc_bz_sgn_after_dyad(&f, &x), 0);
  }
  EXPECT_EQ(dsc_bz_root_bound_2exp(&f), 1);
  EXPECT_NE(dsc_poly_image(&poly, 100), nullptr);
  dyad_clear(&x);
  dsc_poly_clear(&poly);
}

// ----- images

TEST_F(DscPolyTest, FlagsFollowTheCoefficientSizes) {
  struct Case {
    const char *name;
    std::vector<std::string> f;
    int dbl_ok, fi64_ok, fi128_ok, max_bits;
  };
  std::string e300 = "2" + std::string(300, '0');  // 2 10^300
  std::string p1100;
  {
    mpz_t z;
    mpz_init_set_ui(z, 1);
    mpz_mul_2exp(z, z, 1100);
    mpz_add_ui(z, z, 1);
    p1100 = z_str(z);
    mpz_clear(z);
  }
  std::vector<Case> cases = {
      {"small", {"-2", "0", "1"}, 1, 1, 1, 2},
      {"zero constant term counts 1 bit", {"0", "1"}, 1, 1, 1, 1},
      {"2^200", {"1", "1606938044258990275541962092341162602522202993782792835301376"}, 1, 1, 1, 201},
      {"2 10^300 disables the double test only", {"3", e300}, 0, 1, 1, 998},
      {"beyond the double range", {"3", "-" + p1100, "1"}, 0, 0, 0, 1101},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    dup_bz f;
    make_f(&f, c.f);
    dsc_poly poly;
    dsc_poly_init(&poly, &f);
    EXPECT_EQ(poly.dbl_ok, c.dbl_ok);
    EXPECT_EQ(poly.fi64_ok, c.fi64_ok);
    EXPECT_EQ(poly.fi128_ok, c.fi128_ok);
    EXPECT_EQ(poly.max_bits, c.max_bits);
    // Every image encloses its coefficient; those of 53 bits or fewer are
    // points.
    for (int i = 0; i < f.dim; i++) {
      const bz *z = &f.data[i];
      mpfr_t lo, hi;
      mpfr_inits2(2000, lo, hi, (mpfr_ptr) nullptr);
      if (c.fi64_ok) {
        mpfr_set_d(lo, -poly.fi64.data[i].w1, MPFR_RNDN);
        mpfr_set_d(hi, poly.fi64.data[i].w2, MPFR_RNDN);
        EXPECT_LE(mpfr_cmp_z(lo, z), 0) << i;
        EXPECT_GE(mpfr_cmp_z(hi, z), 0) << i;
        if (mpz_sizeinbase(z, 2) <= 53) EXPECT_TRUE(mpfr_equal_p(lo, hi)) << i;
      }
      if (c.fi128_ok) {
        mpfr_set_d(lo, -poly.fi128.data[i].w1, MPFR_RNDN);
        mpfr_sub_d(lo, lo, poly.fi128.data[i].w2, MPFR_RNDN);
        mpfr_set_d(hi, poly.fi128.data[i].w3, MPFR_RNDN);
        mpfr_add_d(hi, hi, poly.fi128.data[i].w4, MPFR_RNDN);
        EXPECT_LE(mpfr_cmp_z(lo, z), 0) << i;
        EXPECT_GE(mpfr_cmp_z(hi, z), 0) << i;
      }
      mpfr_clears(lo, hi, (mpfr_ptr) nullptr);
    }
    dsc_poly_clear(&poly);
    vec_bz_clear(&f);
  }
}

TEST_F(DscPolyTest, SlotsByPrecisionClass) {
  // 7x^4 - (2^1100 + 1) x^3 + 5x - 3: no double images, so that
  // evaluations take the slots.
  dup_bz f;
  make_f(&f, {"-3", "5", "0", "0", "7"});
  mpz_set_ui(&f.data[3], 1);
  mpz_mul_2exp(&f.data[3], &f.data[3], 1100);
  mpz_add_ui(&f.data[3], &f.data[3], 1);
  mpz_neg(&f.data[3], &f.data[3]);
  dsc_poly poly;
  dsc_poly_init(&poly, &f);
  ASSERT_EQ(poly.fi64_ok, 0);
  ASSERT_EQ(poly.fi128_ok, 0);
  struct Case {
    int prec, slot;
  };
  std::vector<Case> cases = {{1, 0},   {64, 0},   {65, 1},   {128, 1},  {129, 2},
                             {256, 2}, {257, 3}, {1000, 4}, {2000, 5}, {5000, 7}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.prec);
    std::vector<int> before;
    for (int i = 0; i < DSC_POLY_SLOTS; i++) before.push_back(poly.mpfi[i] != nullptr);
    mpfi_t x, y;
    mpfi_init2(x, 53);
    mpfi_init2(y, c.prec);
    mpfi_interv_d(x, 0.5, 0.75);
    dsc_poly_eval(y, x, &poly);
    EXPECT_EQ(mpfi_get_prec(y), c.prec);
    for (int i = 0; i < DSC_POLY_SLOTS; i++) EXPECT_EQ(poly.mpfi[i] != nullptr, before[i] || i == c.slot) << i;
    const bfi *S = poly.mpfi[c.slot];
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(dsc_poly_image(&poly, c.prec), S);  // built once
    for (int j = 0; j < f.dim; j++) {
      EXPECT_EQ(mpfi_get_prec(&S[j]), 64L << c.slot);
      EXPECT_LE(mpfr_cmp_z(&S[j].left, &f.data[j]), 0);
      EXPECT_GE(mpfr_cmp_z(&S[j].right, &f.data[j]), 0);
    }
    mpfi_clear(y);
    mpfi_clear(x);
  }
  // The coefficient of 1101 bits is a point from 2048 bits on.
  EXPECT_FALSE(mpfr_equal_p(&poly.mpfi[4][3].left, &poly.mpfi[4][3].right));
  EXPECT_TRUE(mpfr_equal_p(&poly.mpfi[5][3].left, &poly.mpfi[5][3].right));
  dsc_poly_clear(&poly);
  vec_bz_clear(&f);
}

// ----- evaluation

TEST_F(DscPolyTest, EvaluationEnclosesTheExactValues) {
  std::mt19937_64 rng(3);
  for (int trial = 0; trial < 80; trial++) {
    SCOPED_TRACE(trial);
    dup_bz f;
    int bits = trial % 4 == 3 ? 1100 : 1 + (int)(rng() % 120);
    random_f(&f, rng, (int)(rng() % 30), bits);
    dsc_poly poly;
    dsc_poly_init(&poly, &f);
    // Ends of 40 bits near [-2, 2].
    mpz_t a, b;
    mpz_inits(a, b, nullptr);
    random_z(a, rng, 41);
    random_z(b, rng, 38);
    mpz_sub_ui(a, a, 1UL << 40);
    mpz_add(b, a, b);
    dyad lo, hi;
    dyad_init(&lo);
    dyad_init(&hi);
    set_dyad(&lo, a, -39);
    set_dyad(&hi, b, -39);
    for (int p : {24, 53, 64, 100, 128, 129, 300, 1200}) {
      mpfi_t x, y;
      mpfi_init2(x, 60);
      mpfi_init2(y, p);
      dsc_bfi_from_dyads(x, &lo, &hi, 60);
      int s = dsc_poly_eval(y, x, &poly);
      EXPECT_EQ(mpfi_get_prec(y), p);
      EXPECT_TRUE(encloses(y, &f, &lo)) << p;
      EXPECT_TRUE(encloses(y, &f, &hi)) << p;
      EXPECT_EQ(s, mpfr_sgn(&y->left) > 0 ? 1 : mpfr_sgn(&y->right) < 0 ? -1 : 0);
      // In place, at the precision of the interval.
      mpfi_t w, z;
      mpfi_init2(w, p);
      dsc_bfi_from_dyads(w, &lo, &hi, p);
      mpfi_init2(z, mpfi_get_prec(w));
      dsc_poly_eval(z, w, &poly);
      dsc_poly_eval(w, w, &poly);
      EXPECT_TRUE(same(w, z)) << p;
      mpfi_clear(z);
      mpfi_clear(w);
      mpfi_clear(y);
      mpfi_clear(x);
    }
    // At a point, 4000 bits hold the value exactly.
    mpfi_t x, y;
    mpfi_init2(x, 60);
    mpfi_init2(y, 4000);
    dsc_bfi_from_dyads(x, &lo, &lo, 60);
    dsc_poly_eval(y, x, &poly);
    EXPECT_TRUE(mpfr_equal_p(&y->left, &y->right));
    EXPECT_TRUE(encloses(y, &f, &lo));
    mpfi_clear(y);
    mpfi_clear(x);
    dyad_clear(&hi);
    dyad_clear(&lo);
    mpz_clears(a, b, nullptr);
    dsc_poly_clear(&poly);
    vec_bz_clear(&f);
  }
}

TEST_F(DscPolyTest, EvaluationThatOverflowsTheDoubleImagesStillEncloses) {
  // x^200 - 3x + 1 at [64, 64 + 2^-20]: 2^1200 overflows both double
  // images, so the result comes from MPFI, finite, at the output's
  // precision.
  std::vector<std::string> c(201, "0");
  c[0] = "1";
  c[1] = "-3";
  c[200] = "1";
  dup_bz f;
  make_f(&f, c);
  dsc_poly poly;
  dsc_poly_init(&poly, &f);
  ASSERT_EQ(poly.fi64_ok, 1);
  dyad lo, hi;
  dyad_init(&lo);
  dyad_init(&hi);
  dyad_set_si(&lo, 64);
  dyad_set_si_2exp(&hi, (64 << 20) + 1, -20);
  for (int p : {20, 53, 64, 100, 128}) {
    mpfi_t x, y;
    mpfi_init2(x, 60);
    mpfi_init2(y, p);
    dsc_bfi_from_dyads(x, &lo, &hi, 60);
    EXPECT_EQ(dsc_poly_eval(y, x, &poly), 1);
    EXPECT_EQ(mpfi_get_prec(y), p);
    EXPECT_TRUE(mpfr_number_p(&y->left) && mpfr_number_p(&y->right)) << p;
    EXPECT_TRUE(encloses(y, &f, &lo)) << p;
    EXPECT_TRUE(encloses(y, &f, &hi)) << p;
    mpfi_clear(y);
    mpfi_clear(x);
  }
  EXPECT_NE(poly.mpfi[0], nullptr);
  EXPECT_NE(poly.mpfi[1], nullptr);
  dyad_clear(&hi);
  dyad_clear(&lo);
  dsc_poly_clear(&poly);
  vec_bz_clear(&f);
}

// ----- signs

// Polynomials with dyadic roots of 10 to 600 bits times a random cofactor,
// some with coefficients beyond the double range; points: each root, each
// root moved by a little (mantissas of 54 bits and more), random points of
// 20, 53, 200 and 2000 bits, huge and tiny points.  Every sign routine
// agrees with the exact sign.
TEST_F(DscPolyTest, SignsAgreeWithExactSigns) {
  std::mt19937_64 rng(17);
  for (int trial = 0; trial < 24; trial++) {
    SCOPED_TRACE(trial);
    int root_bits = trial % 3 == 0 ? 10 : trial % 3 == 1 ? 120 : 600;
    int deg = trial < 12 ? 3 + (int)(rng() % 10) : 40 + (int)(rng() % 60);
    int cbits = trial % 4 == 1 ? 1100 : 1 + (int)(rng() % 80);
    dup_bz g, f;
    random_f(&g, rng, deg, cbits);
    vec_bz_init(&f);
    std::vector<std::pair<std::string, int>> roots;  // m, e of each root
    mpz_t a, b;
    mpz_inits(a, b, nullptr);
    for (int r = 0; r < 2; r++) {
      // The root b / 2^k with b odd.
      int k = root_bits;
      random_z(b, rng, k + 2);
      mpz_setbit(b, 0);
      if (rng() % 2) mpz_neg(b, b);
      mpz_set_ui(a, 1);
      mpz_mul_2exp(a, a, (mp_bitcnt_t)k);
      times_linear(&f, &g, a, b);
      vec_bz_set(&g, &f);
      roots.push_back({z_str(b), -k});
    }
    dsc_poly poly;
    dsc_poly_init(&poly, &f);
    if (cbits == 1100) EXPECT_EQ(poly.fi64_ok, 0);

    std::vector<dyad> pts;
    auto add = [&](const mpz_t m, int e) {
      pts.emplace_back();
      dyad_init(&pts.back());
      set_dyad(&pts.back(), m, e);
    };
    mpz_t m;
    mpz_init(m);
    for (auto &[ms, e] : roots) {
      mpz_set_str(m, ms.c_str(), 10);
      add(m, e);
      for (int shift : {1, 60, 300}) {
        mpz_t t;
        mpz_init(t);
        mpz_mul_2exp(t, m, (mp_bitcnt_t)shift);
        mpz_add_ui(t, t, 1);
        add(t, e - shift);
        mpz_sub_ui(t, t, 2);
        add(t, e - shift);
        mpz_clear(t);
      }
    }
    for (int bits : {20, 53, 200, 2000}) {
      random_z(m, rng, bits);
      mpz_setbit(m, 0);
      if (rng() % 2) mpz_neg(m, m);
      add(m, -bits + 1);
      add(m, 900);   // huge
      add(m, -bits - 700);  // tiny
    }
    int guard = 64;
    dsc_sgn_ctx ctx;
    dsc_sgn_ctx_init(&ctx, 0);
    vec_bz scratch;
    vec_bz_init(&scratch);
    for (size_t i = 0; i < pts.size(); i++) {
      int want = exact_sign(&f, &pts[i]);
      EXPECT_EQ(dsc_poly_sgn_dyad(&poly, &pts[i], &guard), want) << i;
      EXPECT_EQ(dsc_poly_sgn_dyad(&poly, &pts[i], nullptr), want) << i;
      EXPECT_EQ(sgn_at_dyad(&poly, &pts[i], &scratch, &ctx), want) << i;
      EXPECT_EQ(dsc_bz_sgn_dyad_exact(&f, &pts[i], i % 2 ? &scratch : nullptr), want) << i;
      if (i % 5 == 0) EXPECT_EQ(dsc_bz_sgn_dyad(&f, &pts[i]), want) << i;
    }
    EXPECT_GT(ctx.guard, 0);
    for (dyad &d : pts) dyad_clear(&d);
    vec_bz_clear(&scratch);
    dsc_sgn_ctx_clear(&ctx);
    mpz_clear(m);
    mpz_clears(a, b, nullptr);
    dsc_poly_clear(&poly);
    vec_bz_clear(&f);
    vec_bz_clear(&g);
  }
}

// The guard carried between requests: not written when the double test
// decides; shrunk by a quarter (above 128) when the first interval attempt
// decides; back to its value after a root; doubled by undecided attempts.
TEST_F(DscPolyTest, TheGuardAdapts) {
  std::mt19937_64 rng(29);
  dup_bz g, f;
  random_f(&g, rng, 100, 60);
  mpz_t a, b;
  mpz_inits(a, b, nullptr);
  // A root r = b / 2^400 in (0, 1).
  random_z(b, rng, 399);
  mpz_setbit(b, 0);
  mpz_set_ui(a, 1);
  mpz_mul_2exp(a, a, 400);
  vec_bz_init(&f);
  times_linear(&f, &g, a, b);
  dsc_poly poly;
  dsc_poly_init(&poly, &f);
  dyad r, x, y;
  dyad_init(&r);
  dyad_init(&x);
  dyad_init(&y);
  set_dyad(&r, b, -400);

  // A double point far from the root: the double test decides.
  dyad_set_si_2exp(&x, 3, 0);
  int guard = 1000;
  EXPECT_EQ(dsc_poly_sgn_dyad(&poly, &x, &guard), exact_sign(&f, &x));
  EXPECT_EQ(guard, 1000);

  // A point of 400 bits, away from the root: decided by the first MPFI
  // attempt.
  mpz_t m;
  mpz_init(m);
  mpz_add_ui(m, b, 1UL << 40);
  set_dyad(&y, m, -400);
  dsc_sgn_ctx ctx;
  dsc_sgn_ctx_init(&ctx, 1024);
  EXPECT_EQ(sgn_at_dyad(&poly, &y, nullptr, &ctx), exact_sign(&f, &y));
  EXPECT_EQ(ctx.guard, 768);
  EXPECT_EQ(ctx.n_interval, 1);
  EXPECT_EQ(ctx.n_exact, 0);
  ctx.guard = 64;
  EXPECT_EQ(sgn_at_dyad(&poly, &y, nullptr, &ctx), exact_sign(&f, &y));
  EXPECT_EQ(ctx.guard, 64);

  // The root: every attempt fails, the exact step says 0, the guard is
  // back where it was.
  ctx.n_interval = ctx.n_exact = 0;
  EXPECT_EQ(sgn_at_dyad(&poly, &r, nullptr, &ctx), 0);
  EXPECT_EQ(ctx.guard, 64);
  EXPECT_EQ(ctx.n_exact, 1);
  EXPECT_EQ(ctx.n_interval, 3);
  guard = 64;
  EXPECT_EQ(dsc_poly_sgn_dyad(&poly, &r, &guard), 0);
  EXPECT_EQ(guard, 64);

  // Next to a double root, where f is tiny against its terms: attempts at
  // 64, 128 and 256 guard bits cannot decide, the exact step does and the
  // guard keeps the doubled value; the next request near there starts from
  // it and decides at once, shrinking it by a quarter.
  dup_bz f2;
  vec_bz_init(&f2);
  times_linear(&f2, &f, a, b);
  dsc_poly poly2;
  dsc_poly_init(&poly2, &f2);
  mpz_mul_2exp(m, b, 200);
  mpz_add_ui(m, m, 1);
  set_dyad(&y, m, -600);
  ctx.guard = 64;
  ctx.n_interval = ctx.n_exact = 0;
  int want = exact_sign(&f2, &y);
  ASSERT_NE(want, 0);
  EXPECT_EQ(sgn_at_dyad(&poly2, &y, nullptr, &ctx), want);
  EXPECT_EQ(ctx.guard, 512);
  EXPECT_EQ(ctx.n_interval, 3);
  EXPECT_EQ(ctx.n_exact, 1);
  // 2^-450 from the root.
  mpz_mul_2exp(m, b, 50);
  mpz_add_ui(m, m, 1);
  set_dyad(&y, m, -450);
  EXPECT_EQ(sgn_at_dyad(&poly2, &y, nullptr, &ctx), exact_sign(&f2, &y));
  EXPECT_EQ(ctx.guard, 384);
  EXPECT_EQ(ctx.n_interval, 4);
  EXPECT_EQ(ctx.n_exact, 1);
  dsc_poly_clear(&poly2);
  vec_bz_clear(&f2);
  mpz_clear(m);
  dsc_sgn_ctx_clear(&ctx);
  dyad_clear(&y);
  dyad_clear(&x);
  dyad_clear(&r);
  mpz_clears(a, b, nullptr);
  dsc_poly_clear(&poly);
  vec_bz_clear(&f);
  vec_bz_clear(&g);
}

TEST_F(DscPolyTest, TheDoubleTestOnlyTakesPointsItHoldsExactly) {
  dup_bz f;
  make_f(&f, {"-1", "3"});  // 3x - 1
  dsc_poly poly;
  dsc_poly_init(&poly, &f);
  struct Case {
    const char *name;
    long m;
    int e;
    int want;  // sgn_hw
  };
  std::vector<Case> cases = {
      {"double point above 1/3", 3, -3, 1},
      {"double point below 1/3", 1, -2, -1},
      {"54-bit mantissa", (1L << 53) + 1, -55, 0},
      {"subnormal", 1, -1074, 0},
      {"underflows to 0", 1, -1100, 0},
      {"10^300 and more", 1, 1000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    dyad x;
    dyad_init(&x);
    mpz_t m;
    mpz_init_set_si(m, c.m);
    set_dyad(&x, m, c.e);
    EXPECT_EQ(sgn_hw(&poly, &x), c.want);
    // The same when the caller holds rounding toward +inf, which is put back.
    fi_round_guard g;
    fi_round_up_enter(&g);
    int s = sgn_hw(&poly, &x);
    unsigned mode = _mm_getcsr() & 0x6000;
    fi_round_leave(&g);
    EXPECT_EQ(s, c.want);
    EXPECT_EQ(mode, 0x4000u);
    EXPECT_EQ(dsc_poly_sgn_dyad(&poly, &x, nullptr), exact_sign(&f, &x));
    mpz_clear(m);
    dyad_clear(&x);
  }
  dsc_poly_clear(&poly);
  vec_bz_clear(&f);
}

// ----- many threads on one record

struct Shared {
  dsc_poly *poly;
  std::vector<dyad> *pts;
  std::vector<int> *want;
  std::vector<int> got;       // per job and point
  std::vector<bfi *> slots;   // per job, the slot seen for each class
  std::vector<int> evals_ok;  // per job
};

const int kJobs = 64;
const int kClasses[] = {200, 300, 600, 1200, 2500, 5000};

void sign_job(int job, int, void *data) {
  Shared *s = static_cast<Shared *>(data);
  int np = (int)s->pts->size();
  int guard = 64;
  for (int k = 0; k < np; k++) {
    int i = (k + job * 7) % np;
    s->got[(size_t)job * np + i] = dsc_poly_sgn_dyad(s->poly, &(*s->pts)[i], &guard);
  }
  int ok = 1;
  for (int c = 0; c < 6; c++) {
    int cls = kClasses[(c + job) % 6];
    mpfi_t x, y;
    mpfi_init2(x, 64);
    mpfi_init2(y, cls);
    mpfi_interv_d(x, 0.25, 0.5);
    dsc_poly_eval(y, x, s->poly);
    ok &= mpfr_number_p(&y->left) && mpfr_number_p(&y->right);
    s->slots[(size_t)job * 6 + (c + job) % 6] = dsc_poly_image(s->poly, cls);
    mpfi_clear(y);
    mpfi_clear(x);
  }
  s->evals_ok[job] = ok;
}

TEST(DscPolyThreads, SixteenThreadsShareTheSlots) {
  sarn_init_once();
  memory_push();
  std::mt19937_64 rng(41);
  dup_bz f;
  random_f(&f, rng, 60, 1100);  // no double images: the slots serve every sign
  dsc_poly poly;
  dsc_poly_init(&poly, &f);
  std::vector<dyad> pts(24);
  std::vector<int> want;
  mpz_t m;
  mpz_init(m);
  for (size_t i = 0; i < pts.size(); i++) {
    int bits = 100 + (int)(rng() % 2000);
    random_z(m, rng, bits);
    mpz_setbit(m, 0);
    dyad_init(&pts[i]);
    set_dyad(&pts[i], m, -bits);
    want.push_back(exact_sign(&f, &pts[i]));
  }
  mpz_clear(m);
  Shared s;
  s.poly = &poly;
  s.pts = &pts;
  s.want = &want;
  s.got.assign((size_t)kJobs * pts.size(), 9);
  s.slots.assign((size_t)kJobs * 6, nullptr);
  s.evals_ok.assign(kJobs, 0);
  sarn_threads_for(kJobs, 16, sign_job, &s);
  sarn_threads_release_heaps();
  for (int j = 0; j < kJobs; j++) {
    EXPECT_EQ(s.evals_ok[j], 1) << j;
    for (size_t i = 0; i < pts.size(); i++) EXPECT_EQ(s.got[(size_t)j * pts.size() + i], want[i]) << j << " " << i;
    for (int c = 0; c < 6; c++) {
      long p = kClasses[c];
      int slot = 0;
      while ((64L << slot) < p) slot++;
      EXPECT_EQ(s.slots[(size_t)j * 6 + c], poly.mpfi[slot]) << j << " " << p;
    }
  }
  std::set<bfi *> distinct(s.slots.begin(), s.slots.end());
  EXPECT_EQ(distinct.size(), 6u);
  for (dyad &d : pts) dyad_clear(&d);
  dsc_poly_clear(&poly);
  vec_bz_clear(&f);
  memory_pop();
}

// ----- exact services

TEST_F(DscPolyTest, SignJustAfterAPoint) {
  struct Case {
    const char *name;
    std::vector<std::string> f;
    long m;
    int e;
    int want;
  };
  std::vector<Case> cases = {
      {"not a root", {"5", "1"}, 0, 0, 1},
      {"simple root, rising", {"-1", "1"}, 1, 0, 1},
      {"simple root, falling", {"1", "-1"}, 1, 0, -1},
      {"double root: the second derivative", {"2", "-3", "0", "1"}, 1, 0, 1},  // (x-1)^2 (x+2)
      {"double root, negative", {"-1", "2", "-1"}, 1, 0, -1},                  // -(x-1)^2
      {"triple root at 0", {"0", "0", "0", "-4"}, 0, 0, -1},
      {"dyadic double root", {"9", "-24", "16"}, 3, -2, 1},  // (4x-3)^2
      {"constant", {"-3"}, 7, -1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    dup_bz f;
    make_f(&f, c.f);
    dyad x, y;
    dyad_init(&x);
    dyad_init(&y);
    dyad_set_si_2exp(&x, (int)c.m, c.e);
    EXPECT_EQ(dsc_bz_sgn_after_dyad(&f, &x), c.want);
    // Independently: the exact sign at x + 2^-200.
    dyad_set_si_2exp(&y, 1, -200);
    dyad_add(&y, &y, &x);
    EXPECT_EQ(exact_sign(&f, &y), c.want);
    dyad_clear(&y);
    dyad_clear(&x);
    vec_bz_clear(&f);
  }
}

TEST_F(DscPolyTest, PositionAgainstARoot) {
  // f = x (x - 1) (2x - 3)... roots 0, 1, 3/2; the root 1 isolated by
  // (0, 5/4), whose left end is itself a root of f.
  dup_bz f;
  make_f(&f, {"0", "3", "-5", "2"});  // x (x - 1)(2x - 3) = 2x^3 - 5x^2 + 3x
  dsc_poly poly;
  dsc_poly_init(&poly, &f);
  struct Case {
    const char *name;
    int lo_m, lo_e, hi_m, hi_e, exact;  // the root record
    int x_m, x_e;
    int want;
    int new_lo_m, new_lo_e, new_hi_m, new_hi_e, new_exact;
    bool needs_poly;
  };
  std::vector<Case> cases = {
      {"exact root above x", 1, 0, 1, 0, 1, 1, -1, 1, 1, 0, 1, 0, 1, false},
      {"exact root at x", 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, false},
      {"exact root below x", 1, 0, 1, 0, 1, 3, -1, -1, 1, 0, 1, 0, 1, false},
      {"x at lo", 0, 0, 5, -2, 0, 0, 0, 1, 0, 0, 5, -2, 0, false},
      {"x at hi", 0, 0, 5, -2, 0, 5, -2, -1, 0, 0, 5, -2, 0, false},
      {"x below lo", 0, 0, 5, -2, 0, -1, 0, 1, 0, 0, 5, -2, 0, false},
      {"x above hi", 0, 0, 5, -2, 0, 2, 0, -1, 0, 0, 5, -2, 0, false},
      {"x below the root", 0, 0, 5, -2, 0, 1, -1, 1, 1, -1, 5, -2, 0, true},
      {"x above the root", 0, 0, 5, -2, 0, 9, -3, -1, 0, 0, 9, -3, 0, true},
      {"x the root", 0, 0, 5, -2, 0, 1, 0, 0, 1, 0, 1, 0, 1, true},
      // (5/4, 2) isolates 3/2.
      {"above, lo not a root", 5, -2, 2, 0, 0, 11, -3, 1, 11, -3, 2, 0, 0, true},
      {"below, lo not a root", 5, -2, 2, 0, 0, 13, -3, -1, 5, -2, 13, -3, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    dsc_root root;
    dyad_init(&root.lo);
    dyad_init(&root.hi);
    dyad_set_si_2exp(&root.lo, c.lo_m, c.lo_e);
    dyad_set_si_2exp(&root.hi, c.hi_m, c.hi_e);
    root.exact = c.exact;
    dyad x;
    dyad_init(&x);
    dyad_set_si_2exp(&x, c.x_m, c.x_e);
    int guard = 64;
    // Without a polynomial record where no sign is needed.
    EXPECT_EQ(dsc_root_vs(&root, &x, c.needs_poly ? &poly : nullptr, &guard), c.want);
    dyad want_lo, want_hi;
    dyad_init(&want_lo);
    dyad_init(&want_hi);
    dyad_set_si_2exp(&want_lo, c.new_lo_m, c.new_lo_e);
    dyad_set_si_2exp(&want_hi, c.new_hi_m, c.new_hi_e);
    EXPECT_EQ(dyad_cmp(&root.lo, &want_lo), 0);
    EXPECT_EQ(dyad_cmp(&root.hi, &want_hi), 0);
    EXPECT_EQ(root.exact, c.new_exact);
    dyad_clear(&want_hi);
    dyad_clear(&want_lo);
    dyad_clear(&x);
    dyad_clear(&root.hi);
    dyad_clear(&root.lo);
  }
  dsc_poly_clear(&poly);
  vec_bz_clear(&f);
}

TEST_F(DscPolyTest, RootBoundsHoldEveryRealRoot) {
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 30; trial++) {
    SCOPED_TRACE(trial);
    // Roots b / 2^k of up to 2^60 in magnitude, times a cofactor with no
    // real root (x^2 + 1).
    dup_bz f, g;
    make_f(&g, {"1", "0", "1"});
    vec_bz_init(&f);
    mpz_t a, b;
    mpz_inits(a, b, nullptr);
    double largest = 0;
    int nroots = 1 + (int)(rng() % 4);
    for (int r = 0; r < nroots; r++) {
      int k = (int)(rng() % 20);
      random_z(b, rng, 1 + (int)(rng() % 80));
      if (rng() % 2) mpz_neg(b, b);
      mpz_set_ui(a, 1);
      mpz_mul_2exp(a, a, (mp_bitcnt_t)k);
      times_linear(&f, &g, a, b);
      vec_bz_set(&g, &f);
      largest = fmax(largest, fabs(ldexp(mpz_get_d(b), -k)));
    }
    int e = dsc_bz_root_bound_2exp(&f);
    EXPECT_LT(largest, ldexp(1.0, e));
    mpz_clears(a, b, nullptr);
    vec_bz_clear(&f);
    vec_bz_clear(&g);
  }
}

TEST_F(DscPolyTest, IntervalsOfDyadicEnds) {
  struct Case {
    const char *name;
    long lo_m;
    int lo_e;
    long hi_m;
    int hi_e;
    int prec, want_prec;
  };
  std::vector<Case> cases = {
      {"fits", 3, -2, 5, -2, 10, 10},
      {"raised by lo", (1L << 40) + 1, -40, 3, 0, 10, 41},
      {"raised by hi", 1, 0, (1L << 50) - 1, -3, 20, 50},
      {"below 2", 0, 0, 0, 0, 1, 2},
      {"negative precision", -1, 0, 1, 0, -5, 2},
      {"huge exponents", -3, 5000, 7, 6000, 64, 64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    dyad lo, hi, back;
    dyad_init(&lo);
    dyad_init(&hi);
    dyad_init(&back);
    mpz_t m;
    mpz_init_set_si(m, c.lo_m);
    set_dyad(&lo, m, c.lo_e);
    mpz_set_si(m, c.hi_m);
    set_dyad(&hi, m, c.hi_e);
    mpfi_t y;
    mpfi_init2(y, 300);
    dsc_bfi_from_dyads(y, &lo, &hi, c.prec);
    EXPECT_EQ(mpfi_get_prec(y), c.want_prec);
    dyad_set_mpfr(&back, &y->left);
    EXPECT_EQ(dyad_cmp(&back, &lo), 0);
    dyad_set_mpfr(&back, &y->right);
    EXPECT_EQ(dyad_cmp(&back, &hi), 0);
    mpfi_clear(y);
    mpz_clear(m);
    dyad_clear(&back);
    dyad_clear(&hi);
    dyad_clear(&lo);
  }
}

}  // namespace
