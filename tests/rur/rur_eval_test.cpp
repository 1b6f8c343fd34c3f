// Evaluation of a representation given as sparse polynomials: the dense
// conversions and their scales; the root in an interval with coordinates
// checked against exact rational values at rational roots and, at
// irrational roots, by exact signs of g - c d at the root for both ends c of
// each box; dyadic coefficients at different scales against the integer
// form; the refusals with their messages; the precision flag; huge degrees;
// every root against the real solutions of the same component; results kept
// through collections of the caller's heap, also for a host thread outside
// any computation.
#include "rur/rur_eval.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfi.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "numbers.h"
#include "poly/dup_support.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"
#include "runtime/vemo_gc.h"
#include "rur/rur_eval_impl.h"
#include "rur/rur_real.h"
#include "rur/rur_signs.h"
#include "test_support.h"
#include "types/dyad.h"

namespace {

// Whether p lies in a used part of one of the heap's pages.
bool on_heap(const vemo_heap *h, const void *p) {
  for (const vemo_page *g = h->first; g; g = g->next_page)
    if ((const char *)p >= g->start && (const char *)p < g->cur) return true;
  return false;
}

// The limbs of both ends of x lie on the heap.
bool limbs_on_heap(const vemo_heap *h, const bfi *x) {
  return on_heap(h, x->left._mpfr_d) && on_heap(h, x->right._mpfr_d);
}

// The verbosity for one scope.
struct Verbosity {
  int saved;
  explicit Verbosity(int v) : saved(sarn_alg_verbose) { sarn_alg_verbose = v; }
  ~Verbosity() { sarn_alg_verbose = saved; }
};

class RurEval : public InComputation {
 public:
  dup_bz P(std::vector<long> c) {
    dup_bz r;
    vec_bz_init(&r);
    vec_bz_resize(&r, (int)c.size(), 0);
    for (size_t i = 0; i < c.size(); i++) mpz_set_si(&r.data[i], c[i]);
    dup_bz_normalize(&r);
    return r;
  }
  dup_bz mul(const dup_bz &a, const dup_bz &b) {
    dup_bz r;
    vec_bz_init(&r);
    dup_bz_mul_school(&r, &a, &b);
    return r;
  }
  dup_bz deriv(const dup_bz &a) {
    dup_bz r;
    vec_bz_init(&r);
    dup_bz_derivative(&r, &a);
    return r;
  }
  dup_bz scaled(const dup_bz &a, long c) {
    dup_bz r;
    vec_bz_init(&r);
    mpz_t z;
    mpz_init_set_si(z, c);
    dup_bz_scalar_mul(&r, &a, z);
    return r;
  }
  // The sparse form of a, highest degree first, with every nonzero
  // coefficient c split into the two terms c - 1 and 1 of the same degree
  // and a term 0 t^(deg + 3) that must not count.
  pol_bz sparse(const dup_bz &a) {
    std::vector<bz *> cos;
    std::vector<int> exps;
    for (int i = a.dim - 1; i >= 0; i--) {
      if (mpz_sgn(&a.data[i]) == 0) continue;
      bz *c = (bz *)sarn_heap_alloc(2 * sizeof(bz));
      mpz_init(&c[0]);
      mpz_sub_ui(&c[0], &a.data[i], 1);
      mpz_init_set_ui(&c[1], 1);
      cos.push_back(&c[0]);
      cos.push_back(&c[1]);
      exps.push_back(i);
      exps.push_back(i);
    }
    bz *z = (bz *)sarn_heap_alloc(sizeof(bz));
    mpz_init(z);
    cos.push_back(z);
    exps.push_back(a.dim + 2);
    pol_bz p;
    pol_bz_set_init(&p, 1, 0, (int)cos.size(), cos.data(), exps.data());
    return p;
  }
  // The sparse interval form of a 2^scale; coefficients are exact points.
  pol_bfi sparse_bfi(const dup_bz &a, long scale) {
    std::vector<bfi *> cos;
    std::vector<int> exps;
    for (int i = 0; i < a.dim; i++) {
      if (mpz_sgn(&a.data[i]) == 0) continue;
      bfi *c = (bfi *)sarn_heap_alloc(sizeof(bfi));
      mpfi_init2(c, 512);
      mpfi_set_z(c, &a.data[i]);
      mpfi_mul_2si(c, c, scale);
      cos.push_back(c);
      exps.push_back(i);
    }
    pol_bfi p;
    pol_bfi_set_init(&p, 1, 0, (int)cos.size(), cos.data(), exps.data(), 512);
    return p;
  }
  // [lo, hi] as given, reversed ends included.
  static bfi *interval(double lo, double hi) {
    bfi *I = (bfi *)sarn_heap_alloc(sizeof(bfi));
    mpfi_init2(I, 53);
    mpfr_set_d(&I->left, lo, MPFR_RNDN);
    mpfr_set_d(&I->right, hi, MPFR_RNDN);
    return I;
  }
  static bool equal(const bfi *a, const bfi *b) {
    return mpfr_equal_p(&a->left, &b->left) && mpfr_equal_p(&a->right, &b->right);
  }
  // g(r) / d(r) exactly.
  static void value_q(mpq_t v, const dup_bz &g, const dup_bz &d, const mpq_t r) {
    mpq_t a, b;
    mpq_init(a);
    mpq_init(b);
    for (int i = g.dim - 1; i >= 0; i--) {
      mpq_mul(a, a, r);
      mpq_set_z(v, &g.data[i]);
      mpq_add(a, a, v);
    }
    for (int i = d.dim - 1; i >= 0; i--) {
      mpq_mul(b, b, r);
      mpq_set_z(v, &d.data[i]);
      mpq_add(b, b, v);
    }
    mpq_div(v, a, b);
    mpq_clear(a);
    mpq_clear(b);
  }
  // The sign of g / d - c at the root of f in I, exactly: the signs of d and
  // of 2^max(-e, 0) g - m 2^max(e, 0) d (c = m 2^e) at that root.
  int sign_minus(const dup_bz &f, const bfi *I, const dup_bz &g, const dup_bz &d, const bfr *c) {
    dyad x;
    dyad_init(&x);
    dyad_set_mpfr(&x, c);
    mpz_t s, t;
    mpz_init(s);
    mpz_init(t);
    mpz_set_ui(s, 1);
    mpz_mul_2exp(s, s, (mp_bitcnt_t)(x.e < 0 ? -x.e : 0));
    mpz_mul_2exp(t, x.m, (mp_bitcnt_t)(x.e > 0 ? x.e : 0));
    dup_bz a, b, q;
    vec_bz_init(&a);
    vec_bz_init(&b);
    vec_bz_init(&q);
    dup_bz_scalar_mul(&a, &g, s);
    dup_bz_scalar_mul(&b, &d, t);
    dup_bz_sub(&q, &a, &b);
    bup_bz L;
    bup_bz_init(&L);
    bup_bz_resize(&L, 2, 0);
    vec_bz_set(&L.data[0], &d);
    vec_bz_set(&L.data[1], &q);
    dsc_root r;
    dyad_init(&r.lo);
    dyad_init(&r.hi);
    dyad_set_mpfr(&r.lo, &I->left);
    dyad_set_mpfr(&r.hi, &I->right);
    r.exact = dyad_cmp(&r.lo, &r.hi) == 0;
    rur_real out;
    rur_real_init(&out);
    EXPECT_EQ(rur_signs_at(&out, &r, 1, &f, &L, nullptr, 0, 1, nullptr, 1), 1) << sarn_last_error_msg();
    int sd = mpfr_sgn(&out.coordinates.data[0].left), sq = mpfr_sgn(&out.coordinates.data[1].left);
    return sd * sq;
  }
  // The box holds g / d at the root of f in I, proved exactly.
  testing::AssertionResult holds(const dup_bz &f, const bfi *I, const dup_bz &g, const dup_bz &d, const bfi *box) {
    if (sign_minus(f, I, g, d, &box->left) < 0) return testing::AssertionFailure() << "value below the box";
    if (sign_minus(f, I, g, d, &box->right) > 0) return testing::AssertionFailure() << "value above the box";
    return testing::AssertionSuccess();
  }
};

// f = (2t - 1)(t - 3)(4t + 5)(t^2 - 2): roots -5/4, -sqrt 2, 1/2, sqrt 2, 3;
// d = f'; numerators t f' (the root), t^3 - 7t + 1, 0, 3 f (exact zero),
// 17 (t - 3)(t^2 - 2) (zero at three roots).
struct Component {
  dup_bz f, d;
  std::vector<dup_bz> g;
};

Component component(RurEval &T) {
  Component c;
  dup_bz q = T.mul(T.P({-2, 0, 1}), T.P({-3, 1}));
  c.f = T.mul(T.mul(T.mul(T.P({-1, 2}), T.P({5, 4})), T.P({-3, 1})), T.P({-2, 0, 1}));
  c.d = T.deriv(c.f);
  c.g = {T.mul(T.P({0, 1}), c.d), T.P({1, -7, 0, 1}), T.P({}), T.scaled(c.f, 3), T.scaled(q, 17)};
  return c;
}

struct Root {
  double lo, hi;
  long num, den;  // the root when rational (den > 0)
};
const Root ROOTS[] = {{-1.3, -1.2, -5, 4}, {-1.5, -1.4, 0, 0}, {0.4, 0.6, 1, 2},
                      {0.5, 0.5, 1, 2},    {1.4, 1.5, 0, 0},   {2.9, 3.1, 3, 1}};

TEST_F(RurEval, ConversionsSumTermsAndScaleByValuations) {
  dup_bz a = P({-4, 0, 5 << 13, 3});
  pol_bz s = sparse(a);
  dup_bz out;
  vec_bz_init(&out);
  pol_to_dup(&out, &s);
  EXPECT_TRUE(dup_bz_equal(&out, &a));
  // Terms cancelling at the top: the result is normalised.
  {
    bz c[2];
    mpz_init_set_si(&c[0], 7);
    mpz_init_set_si(&c[1], -7);
    bz *cs[] = {&c[0], &c[1], &c[0]};
    int e[] = {5, 5, 1};
    pol_bz p;
    pol_bz_set_init(&p, 1, 0, 3, cs, e);
    pol_to_dup(&out, &p);
    dup_bz want = P({0, 7});
    EXPECT_TRUE(dup_bz_equal(&out, &want));
  }
  // 3/8 t^3 + 5 2^10 t^2 - 1/2 + 12 t: valuations -3, 10, -1, 2.
  struct {
    double c;
    int e;
  } terms[] = {{0.375, 3}, {5120, 2}, {-0.5, 0}, {12, 1}};
  std::vector<bfi *> cs;
  std::vector<int> es;
  for (auto &t : terms) {
    bfi *x = (bfi *)sarn_heap_alloc(sizeof(bfi));
    mpfi_init2(x, 64);
    mpfi_set_d(x, t.c);
    cs.push_back(x);
    es.push_back(t.e);
  }
  pol_bfi p;
  pol_bfi_set_init(&p, 1, 0, 4, cs.data(), es.data(), 64);
  long sc = RUR_EVAL_NO_SCALE;
  EXPECT_EQ(pol_bfi_exact(&sc, &p), 1);
  EXPECT_EQ(sc, -3);
  pol_bfi_to_dup(&out, &p, sc);
  dup_bz want = P({-4, 96, 5 << 13, 3});
  EXPECT_TRUE(dup_bz_equal(&out, &want));
  // A scale at the valuation of the others truncates nothing that matters:
  // 12 = 3 2^2 at scale 2 is 3.
  long s2 = 2;
  pol_bfi q;
  pol_bfi_set_init(&q, 1, 0, 1, &cs[3], &es[3], 64);
  pol_bfi_to_dup(&out, &q, s2);
  dup_bz three = P({0, 3});
  EXPECT_TRUE(dup_bz_equal(&out, &three));
  // A zero point counts for nothing; a wide or NaN coefficient is not exact.
  mpfi_set_ui(&q.terms[0].co, 0);
  sc = RUR_EVAL_NO_SCALE;
  EXPECT_EQ(pol_bfi_exact(&sc, &q), 1);
  EXPECT_EQ(sc, RUR_EVAL_NO_SCALE);
  pol_bfi_to_dup(&out, &q, 0);
  EXPECT_EQ(out.dim, 0);
  mpfi_interv_d(&q.terms[0].co, 1, 1.5);
  EXPECT_EQ(pol_bfi_exact(&sc, &q), 0);
  mpfr_set_nan(&q.terms[0].co.left);
  mpfr_set_nan(&q.terms[0].co.right);
  EXPECT_EQ(pol_bfi_exact(&sc, &q), 0);
  // Numerators: zero ones (no term, or terms that cancel) map to -1.
  pol_bz ns[4] = {sparse(a), sparse(P({})), sparse(P({1, 1})), sparse(P({}))};
  bz c7[2];
  mpz_init_set_si(&c7[0], 7);
  mpz_init_set_si(&c7[1], -7);
  bz *cc[] = {&c7[0], &c7[1]};
  int ee[] = {2, 2};
  pol_bz_set_init(&ns[3], 1, 0, 2, cc, ee);
  bup_bz L;
  bup_bz_init(&L);
  int map[4];
  numerators(&L, map, ns, nullptr, 0, 4);
  ASSERT_EQ(L.dim, 2);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[1], -1);
  EXPECT_EQ(map[2], 1);
  EXPECT_EQ(map[3], -1);
  dup_bz one_one = P({1, 1});
  EXPECT_TRUE(dup_bz_equal(&L.data[0], &a));
  EXPECT_TRUE(dup_bz_equal(&L.data[1], &one_one));
}

TEST_F(RurEval, RootInAnIntervalHoldsTheExactCoordinates) {
  Component c = component(*this);
  int m = (int)c.g.size();
  pol_bz f = sparse(c.f), d = sparse(c.d);
  std::vector<pol_bz> ns;
  for (auto &g : c.g) ns.push_back(sparse(g));
  mpq_t r, v;
  mpq_init(r);
  mpq_init(v);
  for (const Root &R : ROOTS) {
    SCOPED_TRACE(R.lo);
    bfi *I = interval(R.lo, R.hi);
    int st = -1;
    vec_bfi res;
    bfi *J = jl_eval_bz_rur_at_bfi(&st, &res, &f, &d, ns.data(), m, I, 100, 0, 1);
    ASSERT_EQ(st, 1) << sarn_last_error_msg();
    ASSERT_NE(J, nullptr);
    EXPECT_NE(J, I);
    ASSERT_EQ(res.dim, m);
    EXPECT_TRUE(mpfi_is_inside(J, I));
    bool point = mpfr_equal_p(&J->left, &J->right);
    if (!point) EXPECT_GE(bfi_true_prec(J), 100);
    EXPECT_TRUE(mpfi_is_zero(&res.data[2]));
    EXPECT_TRUE(mpfi_is_zero(&res.data[3]));
    for (int j : {0, 1}) EXPECT_GE(bfi_true_prec(&res.data[j]), 100) << j;
    if (R.den > 0) {
      mpq_set_si(r, R.num, (unsigned long)R.den);
      EXPECT_TRUE(mpfi_is_inside_q(r, J));
      for (int j = 0; j < m; j++) {
        value_q(v, c.g[j], c.d, r);
        EXPECT_TRUE(mpfi_is_inside_q(v, &res.data[j])) << j;
      }
      if (R.lo == R.hi) EXPECT_TRUE(point);
      EXPECT_EQ(mpfi_is_zero(&res.data[4]) != 0, R.den == 1) << "17 (t - 3)(t^2 - 2) at the roots -5/4, 1/2, 3";
    } else {
      for (int j = 0; j < m; j++) EXPECT_TRUE(holds(c.f, J, c.g[j], c.d, &res.data[j])) << j;
      EXPECT_TRUE(mpfi_is_zero(&res.data[4]));
    }
  }
  mpq_clear(r);
  mpq_clear(v);
  // No numerator: the root alone.
  int st = -1;
  vec_bfi res;
  bfi *J = jl_eval_bz_rur_at_bfi(&st, &res, &f, &d, nullptr, 0, interval(2.9, 3.1), 100, 0, 1);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(res.dim, 0);
  EXPECT_TRUE(mpfi_is_inside_ui(3, J));
}

TEST_F(RurEval, DyadicScalesGiveTheIntegerResult) {
  Component c = component(*this);
  int m = (int)c.g.size();
  pol_bz f = sparse(c.f), d = sparse(c.d);
  std::vector<pol_bz> ns;
  for (auto &g : c.g) ns.push_back(sparse(g));
  // f at one scale, d and the numerators at another (f' has odd
  // coefficients, so their common valuation is the scale itself).
  const long scales[][2] = {{0, 0}, {-7, 5}, {9, -20}, {-300, -1}};
  for (const Root &R : ROOTS) {
    bfi *I = interval(R.lo, R.hi);
    int st0 = -1;
    vec_bfi want;
    bfi *J0 = jl_eval_bz_rur_at_bfi(&st0, &want, &f, &d, ns.data(), m, I, 80, 0, 1);
    ASSERT_EQ(st0, 1);
    for (auto &s : scales) {
      SCOPED_TRACE(testing::Message() << R.lo << " scales " << s[0] << " " << s[1]);
      pol_bfi fi = sparse_bfi(c.f, s[0]), di = sparse_bfi(c.d, s[1]);
      std::vector<pol_bfi> ni;
      for (auto &g : c.g) ni.push_back(sparse_bfi(g, s[1]));
      int st = -1;
      vec_bfi got;
      bfi *J = jl_eval_rur_at_bfi(&st, &got, &fi, &di, ni.data(), m, I, 80);
      ASSERT_EQ(st, 1) << sarn_last_error_msg();
      EXPECT_TRUE(same(J, J0));
      ASSERT_EQ(got.dim, m);
      for (int j = 0; j < m; j++) EXPECT_TRUE(same(&got.data[j], &want.data[j])) << j;
    }
  }
}

TEST_F(RurEval, RefusalsKeepTheCopyAndSpeakOnlyWhenVerbose) {
  Component c = component(*this);
  int m = (int)c.g.size();
  pol_bfi fi = sparse_bfi(c.f, 0), di = sparse_bfi(c.d, 0);
  std::vector<pol_bfi> ni;
  for (auto &g : c.g) ni.push_back(sparse_bfi(g, 0));
  pol_bz f = sparse(c.f), d = sparse(c.d);
  std::vector<pol_bz> ns;
  for (auto &g : c.g) ns.push_back(sparse(g));
  bfi *one = interval(-1.3, -1.2), *two = interval(-1.5, -1.2), *none = interval(5, 6), *back = interval(1.5, 1.4);
  // A numerator coefficient widened by 2^-60.
  std::vector<pol_bfi> wide = ni;
  pol_bfi w;
  pol_bfi_init_copy(&w, &ni[1]);
  mpfr_nextabove(&w.terms[0].co.right);
  wide[1] = w;
  struct Case {
    const char *what;
    bool integer;
    const std::vector<pol_bfi> *nums;
    bfi *I;
    const char *message;
  } cases[] = {
      {"inexact", false, &wide, one, "The coefficients are not exact numbers!\n"},
      {"two roots", false, &ni, two, "Interval is not isolating or polynomial not squarefree!\n"},
      {"no root", true, nullptr, none, "Interval is not isolating or polynomial not squarefree!\n"},
      {"reversed", true, nullptr, back, "Interval is not isolating or polynomial not squarefree!\n"},
  };
  for (const Case &k : cases) {
    for (int verbose : {1, 0}) {
      SCOPED_TRACE(testing::Message() << k.what << " verbose " << verbose);
      Verbosity vb(verbose);
      vec_bfi res;
      res.dim = -12345;  // left alone
      int st = -1;
      testing::internal::CaptureStdout();
      bfi *J = k.integer ? jl_eval_bz_rur_at_bfi(&st, &res, &f, &d, ns.data(), m, k.I, 64, 0, 1)
                         : jl_eval_rur_at_bfi(&st, &res, &fi, &di, k.nums->data(), m, k.I, 64);
      std::string said = testing::internal::GetCapturedStdout();
      EXPECT_EQ(st, 0);
      EXPECT_EQ(res.dim, -12345);
      ASSERT_NE(J, nullptr);
      EXPECT_NE(J, k.I);
      EXPECT_TRUE(same(J, k.I));
      EXPECT_EQ(said, verbose ? std::string(k.message) : std::string());
    }
  }
  // A negative count and a constant f: status 0 as well.
  int st = -1;
  vec_bfi res;
  bfi *J = jl_eval_bz_rur_at_bfi(&st, &res, &f, &d, ns.data(), -1, one, 64, 0, 1);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(same(J, one));
  pol_bz k5 = sparse(P({5}));
  Verbosity quiet(0);
  jl_eval_bz_rur_at_bfi(&st, &res, &k5, &d, ns.data(), m, one, 64, 0, 1);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(sarn_last_error_code(), SARN_EINPUT);
  EXPECT_STREQ(sarn_last_error_msg(), "the eliminant is constant");
}

TEST_F(RurEval, PrecisionFlagZeroGivesOneBitCoordinates) {
  Component c = component(*this);
  int m = (int)c.g.size();
  pol_bz f = sparse(c.f), d = sparse(c.d);
  std::vector<pol_bz> ns;
  for (auto &g : c.g) ns.push_back(sparse(g));
  for (const Root &R : {ROOTS[1], ROOTS[4]}) {
    bfi *I = interval(R.lo, R.hi);
    int st = -1;
    vec_bfi lo, hi;
    bfi *J0 = jl_eval_bz_rur_at_bfi(&st, &lo, &f, &d, ns.data(), m, I, 1000, 0, 0);
    ASSERT_EQ(st, 1);
    bfi *J1 = jl_eval_bz_rur_at_bfi(&st, &hi, &f, &d, ns.data(), m, I, 1000, 0, 1);
    ASSERT_EQ(st, 1);
    EXPECT_LT(bfi_true_prec(J0), 1000);
    EXPECT_GE(bfi_true_prec(J1), 1000);
    for (int j : {0, 1}) {
      EXPECT_GE(bfi_true_prec(&lo.data[j]), 1) << j;
      EXPECT_LT(bfi_true_prec(&lo.data[j]), 1000) << j;
      EXPECT_GE(bfi_true_prec(&hi.data[j]), 1000) << j;
      EXPECT_TRUE(mpfi_is_inside(&hi.data[j], &lo.data[j])) << j;
    }
    // The interval entry asks bits only from 2 on.
    vec_bfi one;
    pol_bfi fi = sparse_bfi(c.f, 0), di = sparse_bfi(c.d, 0);
    std::vector<pol_bfi> ni;
    for (auto &g : c.g) ni.push_back(sparse_bfi(g, 0));
    bfi *J = jl_eval_rur_at_bfi(&st, &one, &fi, &di, ni.data(), m, I, 1);
    ASSERT_EQ(st, 1);
    EXPECT_TRUE(same(J, J0));
  }
}

TEST_F(RurEval, HugeDegreesAndNegativeExponentsGiveStatusZero) {
  Component c = component(*this);
  pol_bz f = sparse(c.f), d = sparse(c.d);
  bfi *I = interval(-1.3, -1.2);
  int marks = h->nb_marks;
  bz one;
  mpz_init_set_ui(&one, 1);
  bz *co[] = {&one};
  struct {
    int e;
    int code;
  } cases[] = {{1000000000, SARN_ENOMEM}, {2147483647, SARN_ENOMEM}, {-1, SARN_EINPUT}};
  Verbosity quiet(0);
  for (auto &k : cases) {
    SCOPED_TRACE(k.e);
    pol_bz big;
    pol_bz_set_init(&big, 1, 0, 1, co, &k.e);
    for (int where = 0; where < 3; where++) {
      int st = -1;
      vec_bfi res;
      res.dim = -1;
      const pol_bz *F = where == 0 ? &big : &f, *D = where == 1 ? &big : &d;
      bfi *J = jl_eval_bz_rur_at_bfi(&st, &res, F, D, &big, where == 2 ? 1 : 0, I, 64, 0, 1);
      EXPECT_EQ(st, 0);
      EXPECT_EQ(sarn_last_error_code(), k.code) << sarn_last_error_msg();
      EXPECT_TRUE(same(J, I));
      EXPECT_EQ(res.dim, -1);
      EXPECT_EQ(h->nb_marks, marks);
    }
    vec_bfi roots, coords;
    vec_bfi_init(&roots);
    vec_bfi_init(&coords);
    EXPECT_EQ(eval_bz_rur_all(&roots, &coords, &big, &d, nullptr, 0, 53, 1), -1);
    EXPECT_EQ(sarn_last_error_code(), k.code);
    EXPECT_EQ(roots.dim, 0);
    EXPECT_EQ(h->nb_marks, marks);
    // An interval coefficient of huge degree or value.
    bfi *x = interval(1, 1);
    pol_bfi bi;
    pol_bfi_set_init(&bi, 1, 0, 1, &x, &k.e, 53);
    int st = -1;
    vec_bfi res;
    jl_eval_rur_at_bfi(&st, &res, &bi, &bi, nullptr, 0, I, 64);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(sarn_last_error_code(), k.code);
  }
  // 1 + 2^(2^40) t: the integer form's coefficient would have 2^40 bits,
  // beyond what GMP itself can hold.
  mpfr_exp_t emax = mpfr_get_emax();
  mpfr_set_emax(1L << 50);
  bfi *cs[2] = {interval(1, 1), interval(1, 1)};
  mpfr_mul_2ui(&cs[1]->left, &cs[1]->left, 1UL << 40, MPFR_RNDN);
  mpfr_mul_2ui(&cs[1]->right, &cs[1]->right, 1UL << 40, MPFR_RNDN);
  bool huge = mpfr_regular_p(&cs[1]->left);
  EXPECT_TRUE(huge);
  if (huge) {
    int e[] = {0, 1};
    pol_bfi p;
    pol_bfi_set_init(&p, 1, 0, 2, cs, e, 53);
    int st = -1;
    vec_bfi res;
    jl_eval_rur_at_bfi(&st, &res, &p, &p, nullptr, 0, I, 64);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(sarn_last_error_code(), SARN_ENOMEM);
  }
  mpfr_set_emax(emax);
}

TEST_F(RurEval, AllRootsAreTheRealSolutions) {
  Component c = component(*this);
  int m = (int)c.g.size();
  // f times (t^2 + 1)(t + 2)^2: the squarefree part has one more real root.
  dup_bz f2 = mul(mul(c.f, P({1, 0, 1})), mul(P({2, 1}), P({2, 1})));
  pol_bz f = sparse(f2), d = sparse(c.d);
  std::vector<pol_bz> ns;
  for (auto &g : c.g) ns.push_back(sparse(g));
  bup_bz L;
  bup_bz_init(&L);
  bup_bz_resize(&L, 4, 0);
  for (int j : {0, 1, 3, 4}) vec_bz_set(&L.data[j < 2 ? j : j - 1], &c.g[j]);
  for (int threads : {1, 8}) {
    for (int bits : {0, 53, 300}) {
      SCOPED_TRACE(testing::Message() << threads << " threads " << bits << " bits");
      rur_real want;
      rur_real_init(&want);
      ASSERT_EQ(rur_real_solve(&want, &f2, &c.d, &L, nullptr, bits > 1 ? bits : 1, nullptr, threads), 1);
      vec_bfi roots, coords;
      vec_bfi_init(&roots);
      vec_bfi_init3(&coords, 3, 64);  // resized
      ASSERT_EQ(eval_bz_rur_all(&roots, &coords, &f, &d, ns.data(), m, bits, threads), 6);
      ASSERT_EQ(roots.dim, 6);
      ASSERT_EQ(coords.dim, 6 * m);
      for (int i = 0; i < 6; i++) {
        EXPECT_TRUE(same(&roots.data[i], &want.roots.data[i])) << i;
        for (int j = 0; j < m; j++) {
          const bfi *b = &coords.data[i * m + j];
          if (j == 2)
            EXPECT_TRUE(mpfi_is_zero(b));
          else
            EXPECT_TRUE(same(b, &want.coordinates.data[i * 4 + (j < 2 ? j : j - 1)])) << i << " " << j;
        }
      }
      // The root -2 of the squarefree part: coordinates by exact values.
      mpq_t r, v;
      mpq_init(r);
      mpq_init(v);
      mpq_set_si(r, -2, 1);
      EXPECT_TRUE(mpfi_is_inside_q(r, &roots.data[0]));
      for (int j = 0; j < m; j++) {
        value_q(v, c.g[j], c.d, r);
        EXPECT_TRUE(mpfi_is_inside_q(v, &coords.data[j])) << j;
      }
      mpq_clear(r);
      mpq_clear(v);
    }
  }
  sarn_threads_set_nb(1);
  // A constant f fails the real solving.
  pol_bz k = sparse(P({3}));
  vec_bfi roots, coords;
  vec_bfi_init(&roots);
  vec_bfi_init(&coords);
  EXPECT_EQ(eval_bz_rur_all(&roots, &coords, &k, &d, ns.data(), m, 53, 1), -1);
  EXPECT_EQ(roots.dim, 0);
  EXPECT_EQ(eval_bz_rur_all(&roots, &coords, &f, &d, ns.data(), -2, 53, 1), -1);
}

// The results are packed at the caller's top mark: the caller's own
// collection keeps them when it registers them, and a later call does not
// disturb them.
TEST_F(RurEval, ResultsSurviveTheCallersCollection) {
  Component c = component(*this);
  int m = (int)c.g.size();
  pol_bz f = sparse(c.f), d = sparse(c.d);
  std::vector<pol_bz> ns;
  for (auto &g : c.g) ns.push_back(sparse(g));
  bfi *I = interval(1.4, 1.5);
  // Reference values in host memory.
  memory_suspend();
  mpfi_t keepJ, keep[5];
  mpfi_init2(keepJ, 2000);
  for (auto &k : keep) mpfi_init2(k, 2000);
  memory_resume();
  mark_heap(h);
  int st = -1;
  vec_bfi res;
  bfi *J = jl_eval_bz_rur_at_bfi(&st, &res, &f, &d, ns.data(), m, I, 200, 0, 1);
  ASSERT_EQ(st, 1);
  mpfi_set(keepJ, J);
  for (int j = 0; j < m; j++) mpfi_set(keep[j], &res.data[j]);
  // Garbage, a second call, more garbage, then the caller's collection.
  for (int i = 0; i < 100; i++) memset(vemo_alloc(1000, h), 0xab, 1000);
  vec_bfi res2;
  jl_eval_bz_rur_at_bfi(&st, &res2, &f, &d, ns.data(), m, interval(-1.5, -1.4), 500, 0, 1);
  ASSERT_EQ(st, 1);
  for (int i = 0; i < 100; i++) memset(vemo_alloc(1000, h), 0xcd, 1000);
  set_object(h, (void **)&J, sizeof(bfi), 0);
  bfi_set_root(J);
  vec_bfi_set_root(&res);
  collecte_heap(h);
  for (int i = 0; i < 100; i++) memset(vemo_alloc(1000, h), 0xef, 1000);
  EXPECT_TRUE(on_heap(h, J) && limbs_on_heap(h, J) && on_heap(h, res.data));
  for (int j = 0; j < m; j++) EXPECT_TRUE(limbs_on_heap(h, &res.data[j])) << j;
  EXPECT_TRUE(equal(J, keepJ));
  EXPECT_GE(bfi_true_prec(J), 200);
  for (int j = 0; j < m; j++) EXPECT_TRUE(equal(&res.data[j], keep[j])) << j;
  restore_heap(h);
  unmark_heap(h);
  memory_suspend();
  mpfi_clear(keepJ);
  for (auto &k : keep) mpfi_clear(k);
  memory_resume();
}

// A host thread outside any computation, as a Julia host runs: its own
// heap and mark, inputs in host memory, results on its heap kept through
// its collection and dropped with its mark.
TEST(RurEvalHost, OutsideAnyComputation) {
  bool ok = false;
  std::string why;
  std::thread host([&] {
    vemo_heap *h = julia_thread_init();
    jl_mark_default_heap();
    // f = t^2 - 2, d = 2t, numerators 2t^2 (so t) and 0, as scaled dyadics.
    const long fc[] = {-2, 0, 1}, dc[] = {0, 2}, gc[] = {0, 0, 2};
    pol_bfi f, d, g[2];
    auto make = [](pol_bfi *p, const long *c, int n, long scale) {
      std::vector<bfi> cs((size_t)n);
      std::vector<bfi *> ptr;
      std::vector<int> e;
      for (int i = 0; i < n; i++) {
        mpfi_init2(&cs[(size_t)i], 64);
        mpfi_set_si(&cs[(size_t)i], c[i]);
        mpfi_mul_2si(&cs[(size_t)i], &cs[(size_t)i], scale);
        ptr.push_back(&cs[(size_t)i]);
        e.push_back(i);
      }
      pol_bfi_set_init(p, 1, 0, n, ptr.data(), e.data(), 64);
      for (auto &x : cs) mpfi_clear(&x);
    };
    make(&f, fc, 3, -3);
    make(&d, dc, 2, 4);
    make(&g[0], gc, 3, 4);
    pol_bfi_init(&g[1], 1, 0, 0, 64);
    bfi I;
    mpfi_init2(&I, 53);
    mpfi_interv_d(&I, 1, 2);
    int st = -1;
    vec_bfi res;
    bfi *J = jl_eval_rur_at_bfi(&st, &res, &f, &d, g, 2, &I, 300);
    pol_bfi_clear(&f);
    pol_bfi_clear(&d);
    pol_bfi_clear(&g[0]);
    pol_bfi_clear(&g[1]);
    mpfi_clear(&I);
    if (st != 1 || memory_depth() != 0) {
      why = "status or depth";
      return;
    }
    for (int i = 0; i < 50; i++) memset(vemo_alloc(4000, h), 0x5a, 4000);
    set_object(h, (void **)&J, sizeof(bfi), 0);
    bfi_set_root(J);
    vec_bfi_set_root(&res);
    collecte_heap(h);
    for (int i = 0; i < 50; i++) memset(vemo_alloc(4000, h), 0xa5, 4000);
    // sqrt 2 within 2^-300, in both the root and the first coordinate:
    // their squares (exact at 2000 bits) hold 2.
    mpfi_t sq;
    mpfi_init2(sq, 2000);
    mpfi_sqr(sq, J);
    bool root = mpfi_is_inside_ui(2, sq) && mpfr_sgn(&J->left) > 0;
    mpfi_sqr(sq, &res.data[0]);
    bool coord = mpfi_is_inside_ui(2, sq) && mpfr_sgn(&res.data[0].left) > 0;
    mpfi_clear(sq);
    ok = root && coord && on_heap(h, J) && limbs_on_heap(h, J) && on_heap(h, res.data) &&
         limbs_on_heap(h, &res.data[0]) && bfi_true_prec(J) >= 300 && bfi_true_prec(&res.data[0]) >= 300 &&
         mpfi_is_zero(&res.data[1]) && res.dim == 2;
    if (!ok) why = "values";
    restore_default_heap();
    jl_unmark_default_heap();
  });
  host.join();
  EXPECT_TRUE(ok) << why;
}

}  // namespace
