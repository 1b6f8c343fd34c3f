// Refinement of isolating intervals against exact rational arithmetic: the
// width reached, the root still inside (exact signs of f at the ends, or an
// end that is the root), the Newton phase at high targets, collapse onto
// dyadic roots, the certified mode checked by Newton iterates that stay in
// the interval, the parallel refinement against the sequential one, and the
// MPFI refiners.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gmp_on_heap.h"
#include "realroots/dsc_hyb.h"
#include "realroots/dsc_refine.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"
#include "test_support.h"

namespace {

// f = the product of the factors, each given by its coefficients (constant
// first).
void make_product(dup_bz *f, const std::vector<std::vector<long>> &factors) {
  vec_bz_init(f);
  dup_bz_set_coeff_si(f, 0, 1);
  dup_bz g;
  vec_bz_init(&g);
  for (const auto &fac : factors) {
    vec_bz_resize(&g, 0, 0);
    for (size_t i = 0; i < fac.size(); i++) dup_bz_set_coeff_si(&g, (int)i, (int)fac[i]);
    dup_bz_mul_school(f, f, &g);
  }
  vec_bz_clear(&g);
}

void to_q(mpq_t q, const dyad *x) {
  mpq_set_z(q, x->m);
  if (x->e >= 0)
    mpq_mul_2exp(q, q, (mp_bitcnt_t)x->e);
  else
    mpq_div_2exp(q, q, (mp_bitcnt_t)-x->e);
}

int exact_sign(const dup_bz *f, const dyad *x) {
  mpq_t xq, v, c;
  mpq_inits(xq, v, c, nullptr);
  to_q(xq, x);
  for (int i = f->dim - 1; i >= 0; i--) {
    mpq_mul(v, v, xq);
    mpq_set_z(c, &f->data[i]);
    mpq_add(v, v, c);
  }
  int s = mpq_sgn(v);
  mpq_clears(xq, v, c, nullptr);
  return s;
}

// (lo, hi) holds a root of f: opposite exact signs at the ends, or lo = hi
// a root.
bool holds_root(const dup_bz *f, const dyad *lo, const dyad *hi) {
  if (dyad_cmp(lo, hi) == 0) return exact_sign(f, lo) == 0;
  return dyad_cmp(lo, hi) < 0 && exact_sign(f, lo) * exact_sign(f, hi) < 0;
}

// hi - lo <= 2^-bits.
bool width_at_most(const dyad *lo, const dyad *hi, int bits) {
  mpq_t a, b;
  mpq_inits(a, b, nullptr);
  to_q(a, lo);
  to_q(b, hi);
  mpq_sub(b, b, a);
  mpq_mul_2exp(b, b, (mp_bitcnt_t)bits);
  bool ok = mpq_cmp_ui(b, 1, 1) <= 0;
  mpq_clears(a, b, nullptr);
  return ok;
}

// The roots of (x^2 - 2)(x^2 - 3)(x^2 - 7)(3x - 1)(5x + 7)(4x - 3): ±sqrt 2,
// ±sqrt 3, ±sqrt 7, 1/3, -7/5 and the dyadic 3/4, each in a cell of width
// 2^-8 (the cell [3/4 - 2^-9, 3/4 + 2^-9] for the dyadic one).
const std::vector<std::vector<long>> FACTORS = {{-2, 0, 1}, {-3, 0, 1}, {-7, 0, 1}, {-1, 3}, {7, 5}, {-3, 4}};

struct Cell {
  long lo;  // lo / 2^9 .. (lo + 2) / 2^9
  bool dyadic;
};
const std::vector<Cell> CELLS = {
    {-725, false},  // -sqrt 2 = -1.41421 in [-1.416, -1.412]
    {723, false},   // sqrt 2
    {-888, false},  // -sqrt 3 = -1.73205
    {886, false},   // sqrt 3
    {-1355, false}, // -sqrt 7 = -2.64575
    {1354, false},  // sqrt 7
    {170, false},   // 1/3 = 0.33333 in [0.332, 0.336]
    {-718, false},  // -7/5 = -1.4 in [-1.402, -1.398]
    {383, true},    // 3/4 = 384/512
};

void cell(dsc_root *r, const Cell &c) {
  dyad_init(&r->lo);
  dyad_init(&r->hi);
  dyad_set_si_2exp(&r->lo, (int)c.lo, -9);
  dyad_set_si_2exp(&r->hi, (int)c.lo + 2, -9);
  r->exact = 0;
}

class DscRefineTest : public PrecHeapTest {};

TEST_F(DscRefineTest, TheCellsIsolate) {
  dup_bz f;
  make_product(&f, FACTORS);
  for (const Cell &c : CELLS) {
    dsc_root r;
    cell(&r, c);
    EXPECT_EQ(exact_sign(&f, &r.lo) * exact_sign(&f, &r.hi), -1) << c.lo;
  }
  vec_bz_clear(&f);
}

TEST_F(DscRefineTest, RefinedIntervalsHoldTheRootAtTheWidth) {
  dup_bz f;
  make_product(&f, FACTORS);
  dsc_refine_ctx ctx;
  dsc_refine_ctx_init(&ctx, &f);
  for (int bits : {53, 200, 2000}) {
    for (const Cell &c : CELLS) {
      SCOPED_TRACE(std::to_string(bits) + " bits, cell " + std::to_string(c.lo));
      dsc_root r;
      cell(&r, c);
      dsc_refine_stats st;
      ASSERT_EQ(dsc_refine_root_ctx(&r.lo, &r.hi, &ctx, bits, &st), 1);
      EXPECT_TRUE(holds_root(&f, &r.lo, &r.hi));
      EXPECT_TRUE(width_at_most(&r.lo, &r.hi, bits));
      // The dyadic root is met by a grid point or a midpoint.
      EXPECT_EQ(dyad_cmp(&r.lo, &r.hi) == 0, c.dyadic);
      EXPECT_GT(st.iterations, 0);
      // Secant points beyond 53 bits take interval (or exact) signs; at
      // 2000 bits the Newton phase after a passing test needs none.
      if (bits == 200) EXPECT_GT(st.interval_signs + st.exact_signs, 0);
      if (bits == 2000 && !c.dyadic) {
        // Far fewer steps than bisection would take: secant steps and the
        // Newton phase converge quadratically.
        EXPECT_LT(st.iterations, 100);
        EXPECT_GT(st.fast_steps, 0);
      }
      dyad_clear(&r.hi);
      dyad_clear(&r.lo);
    }
  }
  dsc_refine_ctx_clear(&ctx);
  vec_bz_clear(&f);
}

// Random squarefree polynomials: 12 rational roots b/a (a odd, so none is
// dyadic) times x^2 + x + 1, each root in its cell of width 2^-20 (distinct
// roots differ by at least 1/99^2).
TEST_F(DscRefineTest, RandomSquarefreePolynomials) {
  std::mt19937 rng(23);
  for (int trial = 0; trial < 6; trial++) {
    std::vector<std::vector<long>> factors = {{1, 1, 1}};
    std::vector<std::pair<long, long>> roots;  // (b, a)
    while (roots.size() < 12) {
      long a = 3 + 2 * (long)(rng() % 49), b = (long)(rng() % 2001) - 1000;
      bool fresh = b % a != 0;  // no integer (dyadic) root
      for (auto [b2, a2] : roots) fresh &= b * a2 != b2 * a;
      if (!fresh) continue;
      roots.push_back({b, a});
      factors.push_back({-b, a});
    }
    dup_bz f;
    make_product(&f, factors);
    dsc_refine_ctx ctx;
    dsc_refine_ctx_init(&ctx, &f);
    for (int bits : {53, 200, 2000})
      for (auto [b, a] : roots) {
        SCOPED_TRACE(std::to_string(trial) + ": " + std::to_string(b) + "/" + std::to_string(a) + " to " +
                     std::to_string(bits) + " bits");
        dsc_root r;
        dyad_init(&r.lo);
        dyad_init(&r.hi);
        mpz_t z;
        mpz_init_set_si(z, b);
        mpz_mul_2exp(z, z, 20);
        mpz_fdiv_q_ui(z, z, (unsigned long)a);
        dyad_set_z_2exp(&r.lo, z, -20);
        mpz_add_ui(z, z, 1);
        dyad_set_z_2exp(&r.hi, z, -20);
        mpz_clear(z);
        ASSERT_EQ(dsc_refine_root_ctx(&r.lo, &r.hi, &ctx, bits, nullptr), 1);
        EXPECT_TRUE(holds_root(&f, &r.lo, &r.hi));
        EXPECT_TRUE(width_at_most(&r.lo, &r.hi, bits));
        // The root itself lies inside.
        mpq_t q, e;
        mpq_inits(q, e, nullptr);
        mpq_set_si(q, b, (unsigned long)a);
        mpq_canonicalize(q);
        to_q(e, &r.lo);
        EXPECT_LT(mpq_cmp(e, q), 0);
        to_q(e, &r.hi);
        EXPECT_GT(mpq_cmp(e, q), 0);
        mpq_clears(q, e, nullptr);
        dyad_clear(&r.hi);
        dyad_clear(&r.lo);
      }
    dsc_refine_ctx_clear(&ctx);
    vec_bz_clear(&f);
  }
}

TEST_F(DscRefineTest, EdgeCases) {
  dup_bz f;
  dsc_refine_ctx ctx;
  dsc_root r;
  // x (x - 1)(x - 3): the root 1 in (0, 2), whose left end is a root of f.
  make_product(&f, {{0, 1}, {-1, 1}, {-3, 1}});
  dsc_refine_ctx_init(&ctx, &f);
  dyad_init(&r.lo);
  dyad_init(&r.hi);
  dyad_set_si(&r.lo, 0);
  dyad_set_si(&r.hi, 2);
  EXPECT_EQ(dsc_refine_root_ctx(&r.lo, &r.hi, &ctx, 100, nullptr), 1);
  EXPECT_TRUE(holds_root(&f, &r.lo, &r.hi));
  EXPECT_EQ(exact_sign(&f, &r.lo), 0);  // collapsed onto 1
  dyad_set_si(&r.lo, 1);                // lo = hi: no work
  dyad_set_si(&r.hi, 1);
  dsc_refine_stats st;
  st.iterations = 77;
  EXPECT_EQ(dsc_refine_root_ctx(&r.lo, &r.hi, &ctx, 100, &st), 1);
  EXPECT_EQ(st.iterations, 0);
  // Already narrow: no iteration.
  dyad_set_si_2exp(&r.lo, 1023, -10);
  dyad_set_si_2exp(&r.hi, 1025, -10);
  EXPECT_EQ(dsc_refine_root_ctx(&r.lo, &r.hi, &ctx, 8, &st), 1);
  EXPECT_EQ(st.iterations, 0);
  dsc_refine_ctx_clear(&ctx);
  vec_bz_clear(&f);

  // x^2 (x - 1): f and f' vanish at lo = 0.
  make_product(&f, {{0, 0, 1}, {-1, 1}});
  dsc_refine_ctx_init(&ctx, &f);
  dyad_set_si(&r.lo, 0);
  dyad_set_si(&r.hi, 2);
  EXPECT_EQ(dsc_refine_root_ctx(&r.lo, &r.hi, &ctx, 100, nullptr), 0);
  dsc_refine_ctx_clear(&ctx);
  vec_bz_clear(&f);

  // A constant has nothing to refine.
  make_product(&f, {{5}});
  dsc_refine_ctx_init(&ctx, &f);
  EXPECT_EQ(dsc_refine_root_ctx(&r.lo, &r.hi, &ctx, 100, nullptr), 0);
  dsc_refine_ctx_clear(&ctx);
  vec_bz_clear(&f);
  dyad_clear(&r.hi);
  dyad_clear(&r.lo);
}

// Certified: every Newton iterate from the midpoint (in MPFR at 600 bits)
// stays in the interval and converges to the root there.
TEST_F(DscRefineTest, CertifiedIntervalsLeadNewtonToTheRoot) {
  dup_bz f;
  make_product(&f, FACTORS);
  dsc_refine_ctx ctx;
  dsc_refine_ctx_init(&ctx, &f);
  for (const Cell &c : CELLS) {
    SCOPED_TRACE(c.lo);
    dsc_root r;
    cell(&r, c);
    ASSERT_EQ(dsc_refine_root_certify_ctx(&r.lo, &r.hi, &ctx, nullptr), 1);
    EXPECT_TRUE(holds_root(&f, &r.lo, &r.hi));
    if (dyad_cmp(&r.lo, &r.hi) == 0) continue;
    mpfr_t x, lo, hi, v, d, t;
    mpfr_inits2(600, x, lo, hi, v, d, t, (mpfr_ptr) nullptr);
    dyad_get_mpfr(lo, &r.lo, MPFR_RNDN);
    dyad_get_mpfr(hi, &r.hi, MPFR_RNDN);
    mpfr_add(x, lo, hi, MPFR_RNDN);
    mpfr_div_2ui(x, x, 1, MPFR_RNDN);
    for (int k = 0; k < 12; k++) {
      mpfr_set_ui(v, 0, MPFR_RNDN);
      mpfr_set_ui(d, 0, MPFR_RNDN);
      for (int i = f.dim - 1; i >= 0; i--) {
        mpfr_mul(d, d, x, MPFR_RNDN);
        mpfr_add(d, d, v, MPFR_RNDN);
        mpfr_mul(v, v, x, MPFR_RNDN);
        mpfr_add_z(v, v, &f.data[i], MPFR_RNDN);
      }
      mpfr_div(t, v, d, MPFR_RNDN);
      mpfr_sub(x, x, t, MPFR_RNDN);
      EXPECT_TRUE(mpfr_greaterequal_p(x, lo) && mpfr_lessequal_p(x, hi)) << k;
    }
    // Converged: |f(x)| tiny against f's scale.
    EXPECT_LT(mpfr_get_exp(v), -400);
    mpfr_clears(x, lo, hi, v, d, t, (mpfr_ptr) nullptr);
  }
  dsc_refine_ctx_clear(&ctx);
  vec_bz_clear(&f);
}

TEST(DscRefineThreads, EightThreadsGiveTheEndsOfOne) {
  sarn_init_once();
  memory_push();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  mark_heap(h);
  dup_bz f;
  make_product(&f, FACTORS);
  int n = (int)CELLS.size();
  std::vector<dsc_root> one(n), eight(n);
  for (int i = 0; i < n; i++) {
    cell(&one[i], CELLS[i]);
    cell(&eight[i], CELLS[i]);
  }
  // A root given as a point is taken as exact and skipped.
  dyad_set(&eight[2].hi, &eight[2].lo);
  dyad_set(&one[2].hi, &one[2].lo);
  dsc_refine_stats s1, s8;
  EXPECT_EQ(dsc_refine_roots(one.data(), n, &f, 300, 1, &s1), 1);
  EXPECT_EQ(dsc_refine_roots(eight.data(), n, &f, 300, 8, &s8), 1);
  EXPECT_EQ(eight[2].exact, 1);
  for (int i = 0; i < n; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dyad_cmp(&one[i].lo, &eight[i].lo), 0);
    EXPECT_EQ(dyad_cmp(&one[i].hi, &eight[i].hi), 0);
    EXPECT_EQ(one[i].exact, eight[i].exact);
    EXPECT_EQ(eight[i].exact, dyad_cmp(&eight[i].lo, &eight[i].hi) == 0);
    if (i != 2) {
      EXPECT_TRUE(holds_root(&f, &eight[i].lo, &eight[i].hi));
      EXPECT_TRUE(width_at_most(&eight[i].lo, &eight[i].hi, 300));
      // The ends live on the calling thread's heap.
      EXPECT_TRUE(in_heap(h, eight[i].lo.m->_mp_d));
    }
  }
  EXPECT_EQ(s1.iterations, s8.iterations);
  EXPECT_EQ(s1.bisections, s8.bisections);
  EXPECT_EQ(dsc_refine_roots(eight.data(), 0, &f, 100, 8, nullptr), 1);
  restore_heap(h);
  unmark_heap(h);
  memory_pop();
}

// Families with large coefficients and only real roots, built here with
// exact integers: the shifted Legendre polynomial P_n(2x - 1), n! L_n (the
// scaled Laguerre polynomial) and the product of (2i + 1) x - (2i + 2) (close
// rationals, none dyadic).
void legendre_01(dup_bz *f, int n) {
  vec_bz_init(f);
  vec_bz_resize(f, n + 1, 0);
  mpz_t b;
  mpz_init(b);
  for (int k = 0; k <= n; k++) {
    mpz_bin_uiui(&f->data[k], (unsigned long)n, (unsigned long)k);
    mpz_bin_uiui(b, (unsigned long)(n + k), (unsigned long)k);
    mpz_mul(&f->data[k], &f->data[k], b);
    if ((n + k) % 2) mpz_neg(&f->data[k], &f->data[k]);
  }
  mpz_clear(b);
}

void laguerre(dup_bz *f, int n) {
  vec_bz_init(f);
  vec_bz_resize(f, n + 1, 0);
  mpz_fac_ui(&f->data[0], (unsigned long)n);
  for (int k = 1; k <= n; k++) {
    mpz_mul_si(&f->data[k], &f->data[k - 1], -(long)(n - k + 1));
    mpz_divexact_ui(&f->data[k], &f->data[k], (unsigned long)k * (unsigned long)k);
  }
}

void close_rationals(dup_bz *f, int n) {
  std::vector<std::vector<long>> factors;
  for (long i = 1; i <= n; i++) factors.push_back({-(2 * i + 2), 2 * i + 1});
  make_product(f, factors);
}

// The n roots of the cascade's result r for f refined to `bits` on
// `threads`: each interval holds its root by exact signs, is no wider than
// 2^-bits, is flagged exact when it is a point, and the intervals are
// pairwise disjoint.
void expect_refined(const dup_bz *f, const dsc_result *r, int n, int bits, int threads) {
  std::vector<dsc_root> roots(n);
  ASSERT_EQ(dsc_result_roots(roots.data(), r), n);
  ASSERT_EQ(dsc_refine_roots(roots.data(), n, f, bits, threads, nullptr), 1);
  std::sort(roots.begin(), roots.end(),
            [](const dsc_root &a, const dsc_root &b) { return dyad_cmp(&a.lo, &b.lo) < 0; });
  for (int i = 0; i < n; i++) {
    EXPECT_TRUE(holds_root(f, &roots[i].lo, &roots[i].hi)) << i;
    EXPECT_TRUE(width_at_most(&roots[i].lo, &roots[i].hi, bits)) << i;
    EXPECT_EQ(roots[i].exact, dyad_cmp(&roots[i].lo, &roots[i].hi) == 0) << i;
    if (i > 0) EXPECT_LT(dyad_cmp(&roots[i - 1].hi, &roots[i].lo), 0) << i;
  }
  for (dsc_root &x : roots) {
    dyad_clear(&x.hi);
    dyad_clear(&x.lo);
  }
}

// The four roots of the product of close rationals nearest 1 (1 + 1/201
// and up, about 2^-14 apart) refined to 10000 bits: the Newton phase reaches
// the width in a few dozen steps per root; raising its precision one bit at
// a time once the width stopped calling for more bits spent steps on tiny
// gains.
TEST_F(DscRefineTest, CloseRationalRootsToTenThousandBits) {
  dup_bz f;
  close_rationals(&f, 100);
  dsc_result r;
  dsc_result_init(&r);
  ASSERT_EQ(dsc_hyb_isolate(&r, &f, nullptr, nullptr, 0), 1);
  int n = (int)((r.isolated.top - r.isolated.bottom) + (r.exact.top - r.exact.bottom));
  ASSERT_EQ(n, 100);
  std::vector<dsc_root> roots(n);
  ASSERT_EQ(dsc_result_roots(roots.data(), &r), n);
  std::sort(roots.begin(), roots.end(),
            [](const dsc_root &a, const dsc_root &b) { return dyad_cmp(&a.lo, &b.lo) < 0; });
  const int k = 4;
  dsc_refine_stats st;
  ASSERT_EQ(dsc_refine_roots(roots.data(), k, &f, 10000, 1, &st), 1);
  for (int i = 0; i < k; i++) {
    EXPECT_TRUE(holds_root(&f, &roots[i].lo, &roots[i].hi)) << i;
    EXPECT_TRUE(width_at_most(&roots[i].lo, &roots[i].hi, 10000)) << i;
  }
  EXPECT_LT(st.iterations, k * 40);
  for (dsc_root &x : roots) {
    dyad_clear(&x.hi);
    dyad_clear(&x.lo);
  }
  dsc_result_clear(&r);
  vec_bz_clear(&f);
}

// T_n by T_(k+1) = 2x T_k - T_(k-1), n >= 1.
void chebyshev(dup_bz *f, int n) {
  dup_bz a, b, t;
  for (dup_bz *v : {&a, &b, &t}) {
    vec_bz_init(v);
    vec_bz_resize(v, n + 1, 0);
  }
  mpz_set_ui(&a.data[0], 1);
  mpz_set_ui(&b.data[1], 1);
  for (int k = 1; k < n; k++) {
    for (int i = 0; i <= n; i++) {
      if (i > 0)
        mpz_mul_2exp(&t.data[i], &b.data[i - 1], 1);
      else
        mpz_set_ui(&t.data[i], 0);
      mpz_sub(&t.data[i], &t.data[i], &a.data[i]);
    }
    std::swap(a, b);
    std::swap(b, t);
  }
  vec_bz_init_copy(f, &b);
  for (dup_bz *v : {&t, &b, &a}) vec_bz_clear(v);
}

// The cascade's cells refined, each interval holding its root by exact
// signs, no wider than the target, disjoint and as many as the degree:
//  - to 2000 bits (through the Newton phase) on one and on eight threads;
//  - to 128 and 1000 bits, Chebyshev's and the shifted Legendre polynomial
//    (magnitude sums of f far above |f'| near the roots: the Newton
//    iteration at doubling precision closed by an interval step) and the
//    close rationals (whose third-derivative sums make the interval step too
//    costly at 128 bits: closed by two signs at grid points).
TEST_F(DscRefineTest, CascadeCellsOfLargeCoefficientFamilies) {
  struct Case {
    const char *name;
    void (*make)(dup_bz *, int);
    int n;
    std::vector<std::pair<int, int>> runs;  // (bits, threads)
  };
  const std::vector<std::pair<int, int>> deep = {{2000, 1}, {2000, 8}}, shallow = {{128, 1}, {1000, 1}};
  const Case cases[] = {
      {"shifted Legendre", legendre_01, 60, deep},    {"Laguerre", laguerre, 50, deep},
      {"close rationals", close_rationals, 40, deep}, {"Chebyshev", chebyshev, 40, shallow},
      {"shifted Legendre", legendre_01, 30, shallow}, {"close rationals", close_rationals, 30, shallow}};
  for (const Case &c : cases) {
    dup_bz f;
    c.make(&f, c.n);
    dsc_result r;
    dsc_result_init(&r);
    ASSERT_EQ(dsc_hyb_isolate(&r, &f, nullptr, nullptr, 0), 1);
    int n = (int)((r.isolated.top - r.isolated.bottom) + (r.exact.top - r.exact.bottom));
    ASSERT_EQ(n, c.n) << c.name;
    for (auto [bits, threads] : c.runs) {
      SCOPED_TRACE(std::string(c.name) + ", bits " + std::to_string(bits) + ", threads " + std::to_string(threads));
      expect_refined(&f, &r, n, bits, threads);
    }
    dsc_result_clear(&r);
    vec_bz_clear(&f);
  }
}

// 2^400 x^4 - (2^402 + 1) x^2 + 2^402 + 2 = (x^2 - 2)(2^400 x^2 - 2^401 - 1):
// the roots sqrt 2 and sqrt(2 + 2^-400), about 2^-401 apart, and their
// negatives.
void sqrt2_pairs(dup_bz *f) {
  vec_bz_init(f);
  dup_bz_set_coeff_si(f, 4, 1);
  mpz_mul_2exp(&f->data[4], &f->data[4], 400);
  mpz_set_ui(&f->data[2], 1);
  mpz_mul_2exp(&f->data[2], &f->data[2], 402);
  mpz_add_ui(&f->data[2], &f->data[2], 1);
  mpz_neg(&f->data[2], &f->data[2]);
  mpz_set_ui(&f->data[0], 1);
  mpz_mul_2exp(&f->data[0], &f->data[0], 402);
  mpz_add_ui(&f->data[0], &f->data[0], 2);
}

// Inputs where the Newton iteration meets a root of f exactly or lands next
// to one, or where roots crowd: the result still isolates the root.
//  - (512 x - 3)(x^2 - 2) on (0, 1): the iteration reaches the dyadic root
//    3/512 and the interval collapses onto it.
//  - (3x - 1)(x - 1)(x + 2) on (0, 1): hi is a root of f (not the isolated
//    one).
//  - x (3x - 1)(x - 1) on (0, 1/2): lo is a simple root of f.
//  - x^20 - 2 (16 x - 1)^2: two roots near 1/16 about 2^-45 apart, where
//    Newton's steps only halve until they separate, refined to 300 bits.
TEST_F(DscRefineTest, ExactRootsAtTheEndsAndCrowdedRoots) {
  struct Case {
    std::vector<std::vector<long>> factors;
    long lo, hi;  // the cell (lo, hi) / 2
    int bits;
    bool collapses;
  };
  const Case cases[] = {
      {{{-3, 512}, {-2, 0, 1}}, 0, 2, 100, true},
      {{{-1, 3}, {-1, 1}, {2, 1}}, 0, 2, 200, false},
      {{{0, 1}, {-1, 3}, {-1, 1}}, 0, 1, 200, false},
  };
  for (const Case &c : cases) {
    dup_bz f;
    make_product(&f, c.factors);
    dsc_refine_ctx ctx;
    dsc_refine_ctx_init(&ctx, &f);
    dyad lo, hi, lo0, hi0;
    for (dyad *d : {&lo, &hi, &lo0, &hi0}) dyad_init(d);
    dyad_set_si_2exp(&lo0, (int)c.lo, -1);
    dyad_set_si_2exp(&hi0, (int)c.hi, -1);
    dyad_set(&lo, &lo0);
    dyad_set(&hi, &hi0);
    EXPECT_EQ(dsc_refine_root_ctx(&lo, &hi, &ctx, c.bits, nullptr), 1);
    EXPECT_TRUE(holds_root(&f, &lo, &hi));
    EXPECT_TRUE(width_at_most(&lo, &hi, c.bits));
    EXPECT_EQ(dyad_cmp(&lo, &hi) == 0, c.collapses);
    // Inside the cell, away from the roots at its ends.
    EXPECT_GT(dyad_cmp(&lo, &lo0), 0);
    EXPECT_LT(dyad_cmp(&hi, &hi0), 0);
    for (dyad *d : {&hi0, &lo0, &hi, &lo}) dyad_clear(d);
    dsc_refine_ctx_clear(&ctx);
    vec_bz_clear(&f);
  }

  // Pairs of close roots, from the cascade's cells: x^20 - 2 (a x - 1)^2
  // (two roots near 1/a about 2^-44 apart for a = 16, 2^-351 for a = 2^32)
  // and (x^2 - 2)(2^400 x^2 - 2^401 - 1) (sqrt 2 and sqrt(2 + 2^-400), and
  // their negatives, about 2^-401 apart), refined past the pairs' spacing.
  // Last, the near pair is complex: (2^200 (3x - 1)^2 + 1)(3 2^50 x - 2^50 - 3),
  // whose one real root 1/3 + 2^-50 lies next to the pair 1/3 +- i 2^-100 / 3.
  struct Pair {
    int lg_a;  // a = 2^lg_a for the first form, -1 for the second, -2 for the last
    int roots, bits;
  };
  const Pair pairs[] = {{4, 4, 300}, {32, 4, 1000}, {-1, 4, 1000}, {-2, 1, 1000}};
  for (const Pair &c : pairs) {
    dup_bz f;
    if (c.lg_a >= 0) {
      // -2 (a x - 1)^2 = -2 a^2 x^2 + 4 a x - 2, plus x^20.
      vec_bz_init(&f);
      dup_bz_set_coeff_si(&f, 20, 1);
      mpz_set_si(&f.data[0], -2);
      mpz_set_ui(&f.data[1], 1);
      mpz_mul_2exp(&f.data[1], &f.data[1], (mp_bitcnt_t)(c.lg_a + 2));
      mpz_set_si(&f.data[2], -1);
      mpz_mul_2exp(&f.data[2], &f.data[2], (mp_bitcnt_t)(2 * c.lg_a + 1));
    } else if (c.lg_a == -2) {
      dup_bz g, h;
      vec_bz_init(&g);
      vec_bz_init(&h);
      vec_bz_init(&f);
      // g = 9 2^200 x^2 - 6 2^200 x + 2^200 + 1, h = 3 2^50 x - 2^50 - 3.
      dup_bz_set_coeff_si(&g, 2, 9);
      dup_bz_set_coeff_si(&g, 1, -6);
      dup_bz_set_coeff_si(&g, 0, 1);
      for (int i = 0; i < 3; i++) mpz_mul_2exp(&g.data[i], &g.data[i], 200);
      mpz_add_ui(&g.data[0], &g.data[0], 1);
      dup_bz_set_coeff_si(&h, 1, 3);
      dup_bz_set_coeff_si(&h, 0, -1);
      for (int i = 0; i < 2; i++) mpz_mul_2exp(&h.data[i], &h.data[i], 50);
      mpz_sub_ui(&h.data[0], &h.data[0], 3);
      dup_bz_mul_school(&f, &g, &h);
      vec_bz_clear(&h);
      vec_bz_clear(&g);
    } else {
      sqrt2_pairs(&f);
    }
    dsc_result r;
    dsc_result_init(&r);
    ASSERT_EQ(dsc_hyb_isolate(&r, &f, nullptr, nullptr, 0), 1);
    int n = (int)((r.isolated.top - r.isolated.bottom) + (r.exact.top - r.exact.bottom));
    ASSERT_EQ(n, c.roots) << c.lg_a;
    SCOPED_TRACE("lg a " + std::to_string(c.lg_a));
    expect_refined(&f, &r, n, c.bits, 1);
    dsc_result_clear(&r);
    vec_bz_clear(&f);
  }

  // sqrt 2 and sqrt(2 + 2^-400) from the cells (1, m) and (m, 2) split by
  // m = (floor(sqrt 2 2^403) + 1) 2^-403, within 2^-403 above sqrt 2: from
  // either cell's midpoint both roots look like one double root.
  {
    dup_bz f;
    sqrt2_pairs(&f);
    mpz_t m;
    mpz_init_set_ui(m, 1);
    mpz_mul_2exp(m, m, 807);
    mpz_sqrt(m, m);
    mpz_add_ui(m, m, 1);
    dsc_refine_ctx ctx;
    dsc_refine_ctx_init(&ctx, &f);
    dyad lo, hi, mid;
    for (dyad *d : {&lo, &hi, &mid}) dyad_init(d);
    dyad_set_z_2exp(&mid, m, -403);
    for (int upper = 0; upper < 2; upper++) {
      if (upper) {
        dyad_set(&lo, &mid);
        dyad_set_si_2exp(&hi, 1, 1);
      } else {
        dyad_set_si_2exp(&lo, 1, 0);
        dyad_set(&hi, &mid);
      }
      dsc_refine_stats rs;
      EXPECT_EQ(dsc_refine_root_ctx(&lo, &hi, &ctx, 1000, &rs), 1) << upper;
      // Found without bisecting down to the pair's spacing (about 190
      // bisections).
      EXPECT_LT(rs.bisections, 20) << upper;
      EXPECT_TRUE(holds_root(&f, &lo, &hi)) << upper;
      EXPECT_TRUE(width_at_most(&lo, &hi, 1000)) << upper;
      // The root of its own cell.
      EXPECT_TRUE(upper ? dyad_cmp(&lo, &mid) >= 0 : dyad_cmp(&hi, &mid) <= 0) << upper;
    }
    for (dyad *d : {&mid, &hi, &lo}) dyad_clear(d);
    dsc_refine_ctx_clear(&ctx);
    mpz_clear(m);
    vec_bz_clear(&f);
  }
}

// The host's interrupt, raised only under a frame nested in the test's own
// (a job's).
sarn_error_frame *outer_frame;
void interrupt_in_job() {
  if (sarn_error_current() != outer_frame) sarn_raise(-7, "interrupted by host");
}

// An error raised inside the jobs (here the host's interrupt, polled at the
// job's heap mark) reaches the caller's frame after the run, with its code
// and message; the roots keep intervals that hold their root.
TEST_F(DscRefineTest, AnErrorInAJobReachesTheCaller) {
  dup_bz f;
  make_product(&f, FACTORS);
  int n = (int)CELLS.size();
  std::vector<dsc_root> roots(n);
  for (int i = 0; i < n; i++) cell(&roots[i], CELLS[i]);
  std::string msg;
  sarn_set_check_interrupt(interrupt_in_job);
  int code = catch_code(
      [&] {
        outer_frame = sarn_error_current();
        dsc_refine_roots(roots.data(), n, &f, 200, 1, nullptr);
      },
      &msg);
  sarn_set_check_interrupt(nullptr);
  EXPECT_EQ(code, -7);
  EXPECT_EQ(msg, "interrupted by host");
  for (int i = 0; i < n; i++) EXPECT_TRUE(holds_root(&f, &roots[i].lo, &roots[i].hi)) << i;
  vec_bz_clear(&f);
}

// ----- the MPFI refiners

TEST_F(DscRefineTest, NewtonOnIntervals) {
  struct Case {
    const char *name;
    std::vector<std::vector<long>> factors;
    double lo, hi;
  };
  std::vector<Case> cases = {
      {"constant", {{7}}, 1, 2},
      {"linear", {{-1, 3}}, 5, 6},  // 1/3 whatever the interval
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    dup_bz f;
    make_product(&f, c.factors);
    dsc_refine_ctx ctx;
    dsc_refine_ctx_init(&ctx, &f);
    mpfi_t I;
    mpfi_init2(I, 53);
    mpfi_interv_d(I, c.lo, c.hi);
    dsc_newton_kanto(I, I, &ctx.img_f, &ctx.img_df, &ctx.img_ddf, 100);
    if (f.dim == 1) {
      EXPECT_TRUE(mpfr_zero_p(&I->left) && mpfr_zero_p(&I->right));
    } else {
      EXPECT_EQ(mpfi_get_prec(I), 101);
      mpq_t q;
      mpq_init(q);
      mpq_set_ui(q, 1, 3);
      EXPECT_LE(mpfr_cmp_q(&I->left, q), 0);
      EXPECT_GE(mpfr_cmp_q(&I->right, q), 0);
      EXPECT_GE(true_prec_mpfi(I), 99);
      mpq_clear(q);
    }
    mpfi_clear(I);
    dsc_refine_ctx_clear(&ctx);
    vec_bz_clear(&f);
  }

  // sqrt 2 from [1.4, 1.5] (and from [1, 2] with the point 1.5) to 300 bits.
  dup_bz f;
  make_product(&f, {{-2, 0, 1}, {-3, 1}});
  dsc_refine_ctx ctx;
  dsc_refine_ctx_init(&ctx, &f);
  for (int which : {0, 1}) {
    SCOPED_TRACE(which);
    mpfi_t I, x0;
    mpfi_init2(I, 53);
    mpfi_init2(x0, 53);
    if (which == 0) {
      mpfi_interv_d(I, 1.4, 1.5);
      dsc_newton_interval(I, &ctx.img_f, &ctx.img_df, &ctx.img_ddf, 300);
    } else {
      mpfi_interv_d(I, 1, 2);
      mpfi_set_d(x0, 1.5);
      dsc_newton_kanto(I, x0, &ctx.img_f, &ctx.img_df, &ctx.img_ddf, 300);
    }
    EXPECT_EQ(mpfi_get_prec(I), 300);
    mpfr_t sq;
    mpfr_init2(sq, 700);
    mpfr_sqr(sq, &I->left, MPFR_RNDN);  // exact
    EXPECT_LE(mpfr_cmp_ui(sq, 2), 0);
    mpfr_sqr(sq, &I->right, MPFR_RNDN);
    EXPECT_GE(mpfr_cmp_ui(sq, 2), 0);
    EXPECT_GE(true_prec_mpfi(I), 290);
    mpfr_clear(sq);
    mpfi_clear(x0);
    mpfi_clear(I);
  }
  dsc_refine_ctx_clear(&ctx);
  vec_bz_clear(&f);
}

// dsc_newton_kanto on f from I = [lo, hi] and the point x0, to 200 bits.
void newton_kanto_from(mpfi_t I, const dup_bz *f, double lo, double hi, double x0) {
  dsc_refine_ctx ctx;
  dsc_refine_ctx_init(&ctx, f);
  mpfi_t X;
  mpfi_init2(X, 53);
  mpfi_set_d(X, x0);
  mpfi_interv_d(I, lo, hi);
  dsc_newton_kanto(I, X, &ctx.img_f, &ctx.img_df, &ctx.img_ddf, 200);
  mpfi_clear(X);
  dsc_refine_ctx_clear(&ctx);
}

// The Kantorovich ball of dsc_newton_kanto in its two degenerate forms: a
// starting point that is the root itself (f(x0) = 0: a ball of radius 0,
// and the interval collapses onto the root), and a polynomial whose second
// derivative vanishes although it is stored with a zero top coefficient
// (f'' = 0: the ball of the Newton step's size).
TEST_F(DscRefineTest, KantorovichBallsAtTheRootAndOnALinearPolynomial) {
  mpfi_t I;
  mpfi_init2(I, 53);
  dup_bz f;
  make_product(&f, {{-2, 0, 1}, {-3, 4}});  // the root 3/4 is dyadic
  newton_kanto_from(I, &f, 0.5, 1, 0.75);
  EXPECT_EQ(mpfr_cmp_d(&I->left, 0.75), 0);
  EXPECT_EQ(mpfr_cmp_d(&I->right, 0.75), 0);
  vec_bz_clear(&f);

  vec_bz_init2(&f, 3);  // 3x - 1 with a zero x^2 coefficient
  mpz_set_si(&f.data[0], -1);
  mpz_set_si(&f.data[1], 3);
  newton_kanto_from(I, &f, 0.25, 0.5, 0.375);
  mpq_t q;
  mpq_init(q);
  mpq_set_ui(q, 1, 3);
  EXPECT_LE(mpfr_cmp_q(&I->left, q), 0);
  EXPECT_GE(mpfr_cmp_q(&I->right, q), 0);
  EXPECT_GE(true_prec_mpfi(I), 190);
  mpq_clear(q);
  vec_bz_clear(&f);
  mpfi_clear(I);
}

}  // namespace
