// The FLINT-backed kernels of the residue polynomials against direct FLINT
// computations (and, where one is at hand, an independent identity), modulo a
// prime below 2^63 and a prime below 2^30, on random inputs of length 0 to a
// few thousand, with zero top coefficients and every way an output can share
// its record with an input; the edge cases and errors; evaluation and
// interpolation with the reusable precomputation; the delayed-reduction
// products at the limits of their accumulators; and errors raised inside a
// kernel, which must leave no FLINT memory and a balanced clean-up stack.
#include <flint/flint.h>
#include <flint/nmod_poly.h>
#include <gtest/gtest.h>

#include <limits.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "poly/dup_zp.h"
#include "poly/flint_count.h"
#include "poly/zp_support.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

// ---------------------------------------------------------------------------
// The two residue widths.

#define ZP_OPS(dom)                                                \
  using Interp = dup_##dom##_interp;                               \
  using Mod = dom##_mod;                                           \
  static constexpr auto backend = dup_##dom##_backend;             \
  static constexpr auto mul = dup_##dom##_mul;                     \
  static constexpr auto mul_trunc = dup_##dom##_mul_trunc;         \
  static constexpr auto mul_add = dup_##dom##_mul_add;             \
  static constexpr auto divrem = dup_##dom##_divrem;               \
  static constexpr auto gcd = dup_##dom##_gcd;                     \
  static constexpr auto xgcd = dup_##dom##_xgcd;                   \
  static constexpr auto invmod = dup_##dom##_invmod;               \
  static constexpr auto mulmod = dup_##dom##_mulmod;               \
  static constexpr auto powmod = dup_##dom##_powmod;               \
  static constexpr auto resultant = dup_##dom##_resultant;         \
  static constexpr auto eval_multi = dup_##dom##_eval_multi;       \
  static constexpr auto eval = dup_##dom##_eval;                   \
  static constexpr auto interpolate = dup_##dom##_interpolate;     \
  static constexpr auto interp_init = dup_##dom##_interp_init;     \
  static constexpr auto interp_run = dup_##dom##_interp_run;       \
  static constexpr auto interp_clear = dup_##dom##_interp_clear;   \
  static constexpr auto mul_trunc_lazy = dup_##dom##_mul_trunc_lazy;

struct Z64 : Zp64Records {
  ZP_OPS(zp64)
  static uint64_t prime() { return sarn_ts.sarn_zp64_mod.n; }
  static void mod_init(Mod *m, uint64_t p) { zp64_mod_init(m, p); }
  static const Mod *thread_mod() { return &sarn_ts.sarn_zp64_mod; }
  // Primes at the edges of the accumulators of the delayed-reduction product:
  // one word up to 32 bits (2^(2 norm - 64) rows: 4 at 31 bits, 1 at 32
  // bits), two words beyond (2^(2 norm) rows: 4 at 63 bits).
  static std::vector<uint64_t> lazy_primes() {
    return {3, 65521, 2147483647, 4294967291, 8589934583, UINT64_C(4611686018427387847),
            UINT64_C(9223372036854775783)};
  }
};

struct Z32 : Zp32Records {
  ZP_OPS(zp32)
  static uint64_t prime() { return sarn_ts.sarn_zp32_mod.p; }
  static void mod_init(Mod *m, uint64_t p) { zp32_mod_init(m, (unsigned)p); }
  static const Mod *thread_mod() { return &sarn_ts.sarn_zp32_mod; }
  // Below 2^30 (16 rows between reductions), and small primes.
  static std::vector<uint64_t> lazy_primes() { return {2, 3, 65521, 1073741789}; }
};

template <class T>
class Kernels : public ZpTest<T> {};

using Widths = ::testing::Types<Z64, Z32>;
TYPED_TEST_SUITE(Kernels, Widths, WidthNames);

// The ways an output of a binary operation can share its record: fresh (full
// of other data), the first input, the second input, and one record for both
// inputs with a fresh output.
enum Share { FRESH, INTO_A, INTO_B, SAME_INPUTS };
constexpr Share SHARES[] = {FRESH, INTO_A, INTO_B, SAME_INPUTS};

// Lengths from empty to a few thousand.
constexpr int LENGTHS[] = {0, 1, 2, 3, 8, 33, 150, 700, 2500, 4000};

// ---------------------------------------------------------------------------
// Binary kernels against FLINT, in every sharing.

TYPED_TEST(Kernels, BinaryKernelsAgreeWithFlint) {
  using T = TypeParam;
  using P = typename T::P;
  using F = nmod_poly_struct;
  uint64_t p = this->p;
  Ref m(p), c(p);
  P dm, dc;
  this->random(m, &dm, 1 + (int)(this->rng() % 300), this->tops());
  this->random(c, &dc, 1 + (int)(this->rng() % 300), this->tops());
  int n = 0;  // the truncation of the current trial
  struct Case {
    const char *name;
    bool divides;  // the second input must not be zero
    std::function<void(P *, const P *, const P *)> lib;
    std::function<void(F *, const F *, const F *)> ref;
  };
  const Case cases[] = {
      {"mul", false, T::mul, nmod_poly_mul},
      {"mul_trunc", false, [&](P *r, const P *a, const P *b) { T::mul_trunc(r, a, b, n); },
       [&](F *r, const F *a, const F *b) {
         if (n < 1)
           nmod_poly_zero(r);
         else
           nmod_poly_mullow(r, a, b, n);
       }},
      {"mul_trunc_lazy", false, [&](P *r, const P *a, const P *b) { T::mul_trunc_lazy(r, a, b, n, T::thread_mod()); },
       [&](F *r, const F *a, const F *b) {
         if (n < 1)
           nmod_poly_zero(r);
         else
           nmod_poly_mullow(r, a, b, n);
       }},
      {"mul_add", false, [&](P *r, const P *a, const P *b) { T::mul_add(r, a, b, &dc); },
       [&](F *r, const F *a, const F *b) {
         Ref t(p);
         nmod_poly_mul(t, b, c);
         nmod_poly_add(r, a, t);
       }},
      {"quotient", true, [](P *r, const P *a, const P *b) { T::divrem(r, nullptr, a, b); },
       [&](F *r, const F *a, const F *b) {
         Ref t(p);
         nmod_poly_divrem(r, t, a, b);
       }},
      {"remainder", true, [](P *r, const P *a, const P *b) { T::divrem(nullptr, r, a, b); },
       [&](F *r, const F *a, const F *b) {
         Ref t(p);
         nmod_poly_divrem(t, r, a, b);
       }},
      {"gcd", false, T::gcd, nmod_poly_gcd},
      {"mulmod", false, [&](P *r, const P *a, const P *b) { T::mulmod(r, a, b, &dm); },
       [&](F *r, const F *a, const F *b) {
         // Independently of FLINT's mulmod: the product's remainder.
         Ref t(p);
         nmod_poly_mul(t, a, b);
         nmod_poly_rem(r, t, m);
       }},
  };
  for (int trial = 0; trial < 24; trial++) {
    // Inputs with a common factor half of the time, so that gcds are not 1.
    int la = LENGTHS[this->rng() % std::size(LENGTHS)], lb = LENGTHS[this->rng() % std::size(LENGTHS)];
    Ref A(p), B(p), R(p);
    if (trial % 2 && la > 0 && lb > 0) {
      Ref g(p), u(p), v(p);
      int lg = 1 + (int)(this->rng() % 40);
      this->random_ref(g, lg);
      this->random_ref(u, std::max(1, la - lg + 1));
      this->random_ref(v, std::max(1, lb - lg + 1));
      nmod_poly_mul(A, g, u);
      nmod_poly_mul(B, g, v);
    } else {
      this->random_ref(A, la, trial % 4 == 2);
      this->random_ref(B, lb);
    }
    P a, b;
    this->to_dup(&a, A, this->tops());
    this->to_dup(&b, B, this->tops());
    long full = nmod_poly_length(A) + nmod_poly_length(B) - 1;
    const int truncs[] = {-1, 0, 1, (int)(full / 2), (int)full, (int)full + 7};
    n = truncs[this->rng() % std::size(truncs)];
    for (const Case &k : cases) {
      if (k.divides && nmod_poly_length(B) == 0) continue;
      if (std::string(k.name) == "mul_trunc_lazy" && nmod_poly_length(A) * nmod_poly_length(B) > 2000000) continue;
      for (Share s : SHARES) {
        if (k.divides && s == SAME_INPUTS && nmod_poly_length(A) == 0) continue;
        P x, y, r;
        T::copy(&x, &a);
        T::copy(&y, s == SAME_INPUTS ? &a : &b);
        this->junk(&r);
        P *out = s == INTO_A ? &x : s == INTO_B ? &y : &r;
        k.lib(out, &x, s == SAME_INPUTS ? &x : &y);
        k.ref(R, A, s == SAME_INPUTS ? A : B);
        ASSERT_TRUE(this->same(out, R)) << k.name << ", lengths " << la << " and " << lb << ", n " << n
                                        << ", sharing " << s << ", trial " << trial;
      }
    }
  }
}

// Both outputs of divrem at once, in the records of the inputs, and the
// identity a = q*b + r with deg r < deg b.
TYPED_TEST(Kernels, DivremWritesBothOutputsIntoItsInputs) {
  using T = TypeParam;
  using P = typename T::P;
  uint64_t p = this->p;
  for (int trial = 0; trial < 12; trial++) {
    int la = LENGTHS[this->rng() % std::size(LENGTHS)], lb = 1 + (int)(this->rng() % 900);
    Ref A(p), B(p), Q(p), R(p), C(p);
    P a, b;
    this->random(A, &a, la, this->tops());
    this->random(B, &b, lb, this->tops());
    nmod_poly_divrem(Q, R, A, B);
    nmod_poly_mul(C, Q, B);
    nmod_poly_add(C, C, R);
    ASSERT_TRUE(nmod_poly_equal(C, A));
    // q into b and r into a, then the other way round.
    for (int way = 0; way < 2; way++) {
      P x, y;
      T::copy(&x, &a);
      T::copy(&y, &b);
      P *q = way ? &x : &y, *r = way ? &y : &x;
      T::divrem(q, r, &x, &y);
      ASSERT_TRUE(this->same(q, Q)) << "quotient, trial " << trial << ", way " << way;
      ASSERT_TRUE(this->same(r, R)) << "remainder, trial " << trial << ", way " << way;
      ASSERT_LT(r->dim, nmod_poly_length(B));
    }
  }
}

TYPED_TEST(Kernels, XgcdAgreesWithFlintAndGivesBezoutCofactors) {
  using T = TypeParam;
  using P = typename T::P;
  uint64_t p = this->p;
  for (int trial = 0; trial < 16; trial++) {
    int la = LENGTHS[this->rng() % 9], lb = LENGTHS[this->rng() % 9];
    Ref A(p), B(p), G(p), S(p), U(p), C(p), D(p);
    P a, b;
    if (trial % 2 && la > 0 && lb > 0) {
      Ref g(p), u(p), v(p);
      this->random_ref(g, 1 + (int)(this->rng() % 30));
      this->random_ref(u, la);
      this->random_ref(v, lb);
      nmod_poly_mul(A, g, u);
      nmod_poly_mul(B, g, v);
    } else {
      this->random_ref(A, la);
      this->random_ref(B, lb);
    }
    this->to_dup(&a, A, this->tops());
    this->to_dup(&b, B, this->tops());
    nmod_poly_xgcd(G, S, U, A, B);
    // The outputs: fresh; g into a and s into b; s into a and t into b.
    for (int way = 0; way < 3; way++) {
      P x, y, g, s, t;
      T::copy(&x, &a);
      T::copy(&y, &b);
      this->junk(&g);
      this->junk(&s);
      this->junk(&t);
      P *og = way == 1 ? &x : &g, *os = way == 1 ? &y : way == 2 ? &x : &s, *ot = way == 2 ? &y : &t;
      T::xgcd(og, os, ot, &x, &y);
      ASSERT_TRUE(this->same(og, G)) << "g, trial " << trial << ", way " << way;
      ASSERT_TRUE(this->same(os, S)) << "s, trial " << trial << ", way " << way;
      ASSERT_TRUE(this->same(ot, U)) << "t, trial " << trial << ", way " << way;
      // g = s*a + t*b, g monic or zero.
      Ref gs(p), ss(p), ts(p);
      this->to_ref(gs, og);
      this->to_ref(ss, os);
      this->to_ref(ts, ot);
      nmod_poly_mul(C, ss, A);
      nmod_poly_mul(D, ts, B);
      nmod_poly_add(C, C, D);
      ASSERT_TRUE(nmod_poly_equal(C, gs)) << "Bezout identity, trial " << trial;
      if (og->dim > 0) ASSERT_EQ(og->data[og->dim - 1], 1u);
    }
    // Without s and t only g is written.
    P g;
    this->junk(&g);
    T::xgcd(&g, nullptr, nullptr, &a, &b);
    ASSERT_TRUE(this->same(&g, G));
  }
}

TYPED_TEST(Kernels, InversesPowersAndResultantsAgreeWithFlint) {
  using T = TypeParam;
  using P = typename T::P;
  uint64_t p = this->p;
  const unsigned exps[] = {0, 1, 2, 3, 5, 1000, 65537, 4294967295u};
  for (int trial = 0; trial < 16; trial++) {
    int la = LENGTHS[this->rng() % 9], lm = 2 + (int)(this->rng() % 600);
    Ref A(p), M(p), R(p), I(p), C(p);
    P a, m;
    this->random(A, &a, la, this->tops());
    this->random(M, &m, lm, this->tops());
    // invmod: FLINT's inverse when a mod m is a unit, then r*a = 1 mod m.
    nmod_poly_rem(C, A, M);
    int expect = nmod_poly_length(C) > 0 && nmod_poly_invmod(I, C, M);
    for (int way = 0; way < 3; way++) {
      P x, y, r, before;
      P *out = this->output(way, &x, &y, &r, &a, &m);
      T::copy(&before, out);
      int got = T::invmod(out, &x, &y);
      ASSERT_EQ(got, expect) << "invmod, trial " << trial;
      if (got) {
        ASSERT_TRUE(this->same(out, I)) << "invmod, trial " << trial << ", way " << way;
        Ref D(p);
        this->to_ref(C, out);
        nmod_poly_mulmod(D, C, A, M);
        ASSERT_TRUE(nmod_poly_is_one(D));
      } else {
        ASSERT_TRUE(this->unchanged(out, &before)) << "invmod, trial " << trial;
      }
    }
    // powmod: FLINT's, and for small exponents the power's remainder.
    for (unsigned e : exps) {
      nmod_poly_powmod_ui_binexp(R, A, e, M);
      if (e <= 5) {
        Ref D(p);
        nmod_poly_pow(D, A, e);
        nmod_poly_rem(C, D, M);
        ASSERT_TRUE(nmod_poly_equal(C, R)) << "reference powers disagree at " << e;
      }
      for (int way = 0; way < 3; way++) {
        P x, y, r;
        P *out = this->output(way, &x, &y, &r, &a, &m);
        T::powmod(out, &x, e, &y);
        ASSERT_TRUE(this->same(out, R)) << "powmod " << e << ", trial " << trial << ", way " << way;
      }
    }
    // resultant, also of a with itself and with a multiple of a factor.
    Ref B(p), G(p);
    P b;
    this->random(B, &b, LENGTHS[this->rng() % 9], this->tops());
    ASSERT_EQ((uint64_t)T::resultant(&a, &b), nmod_poly_resultant(A, B)) << "trial " << trial;
    ASSERT_EQ((uint64_t)T::resultant(&b, &a), nmod_poly_resultant(B, A)) << "trial " << trial;
    ASSERT_EQ((uint64_t)T::resultant(&a, &a), nmod_poly_resultant(A, A)) << "trial " << trial;
    nmod_poly_mul(G, A, M);
    P am;
    this->to_dup(&am, G);
    ASSERT_EQ((uint64_t)T::resultant(&am, &m), 0u);
  }
}

// ---------------------------------------------------------------------------
// Edge cases and errors.

TYPED_TEST(Kernels, GcdEdgeCases) {
  using T = TypeParam;
  using P = typename T::P;
  using W = typename T::W;
  P zero, zeros, c3, c5, a, g, s, t;
  T::init(&zero);
  T::init(&zeros);
  T::resize(&zeros, 3);  // a zero polynomial with zero top coefficients
  T::init(&c3);
  T::resize(&c3, 2);     // 3, with a zero on top
  c3.data[0] = 3;
  T::init(&c5);
  T::resize(&c5, 1);
  c5.data[0] = 5;
  const W one = 1;
  Ref A(this->p), M(this->p);
  this->random(A, &a, 7);
  nmod_poly_make_monic(M, A);
  struct Case {
    const char *name;
    const P *x, *y;
    const nmod_poly_struct *expect;  // null: the constant one; else this
    bool zero;
  };
  const Case cases[] = {
      {"gcd(0, 0)", &zero, &zero, nullptr, true},
      {"gcd(0, 0) not normalised", &zeros, &zero, nullptr, true},
      {"gcd(a, 0)", &a, &zero, M, false},
      {"gcd(0, a)", &zeros, &a, M, false},
      {"gcd(3, 5)", &c3, &c5, nullptr, false},
  };
  for (const Case &k : cases) {
    this->junk(&g);
    T::gcd(&g, k.x, k.y);
    this->junk(&s);
    this->junk(&t);
    P g2;
    this->junk(&g2);
    T::xgcd(&g2, &s, &t, k.x, k.y);
    for (const P *r : {&g, &g2}) {
      if (k.zero) {
        EXPECT_EQ(r->dim, 0) << k.name;
      } else if (!k.expect) {
        ASSERT_EQ(r->dim, 1) << k.name;
        EXPECT_EQ(r->data[0], one) << k.name;
      } else {
        EXPECT_TRUE(this->same(r, k.expect)) << k.name;
      }
    }
  }
  EXPECT_STREQ(T::backend(), "flint");
}

TYPED_TEST(Kernels, ZeroDivisorRaisesAndWritesNothing) {
  using T = TypeParam;
  using P = typename T::P;
  Ref A(this->p);
  static P a, zero, zeros, q, r;
  this->random(A, &a, 30);
  T::init(&zero);
  T::init(&zeros);
  T::resize(&zeros, 2);
  this->junk(&q);
  this->junk(&r);
  P q0, r0;
  T::copy(&q0, &q);
  T::copy(&r0, &r);
  long live = flint_live;
  sarn_cleanup *stack = sarn_ts.cleanups;
  using Call = void (*)();
  const Call calls[] = {
      [] { T::divrem(&q, &r, &a, &zero); },  [] { T::divrem(&q, &r, &a, &zeros); },
      [] { T::divrem(&q, nullptr, &a, &zeros); }, [] { T::divrem(nullptr, &r, &a, &zero); },
      [] { T::divrem(nullptr, nullptr, &a, &zero); }, [] { T::mulmod(&r, &a, &a, &zeros); },
      [] { T::powmod(&r, &a, 3, &zero); },   [] { T::divrem(&q, &r, &zeros, &zeros); },
  };
  for (size_t i = 0; i < std::size(calls); i++) {
    std::string msg;
    EXPECT_EQ(catch_code([&] { calls[i](); }, &msg), SARN_EINPUT) << "call " << i;
    EXPECT_EQ(msg, "division by the zero polynomial");
    EXPECT_EQ(flint_live, live) << "call " << i;
    EXPECT_EQ(sarn_ts.cleanups, stack) << "call " << i;
    EXPECT_EQ(sarn_ts.sarn_nointr_depth, 0);
    EXPECT_TRUE(this->unchanged(&q, &q0)) << "call " << i;
    EXPECT_TRUE(this->unchanged(&r, &r0)) << "call " << i;
  }
  // Both outputs null and a non-zero divisor: nothing is written, no error.
  EXPECT_EQ(catch_code([] { T::divrem(nullptr, nullptr, &a, &a); }), 0);
}

TYPED_TEST(Kernels, InvmodWithoutInverseReturnsZeroAndKeepsTheOutput) {
  using T = TypeParam;
  using P = typename T::P;
  uint64_t p = this->p;
  Ref A(p), M(p), F(p), G(p), U(p);
  P a, m, zero, constant, divisible, sharing, r;
  this->random(A, &a, 12);
  this->random(M, &m, 9);
  T::init(&zero);
  Ref K(p);
  nmod_poly_set_coeff_ui(K, 0, 7);
  this->to_dup(&constant, K, 2);
  nmod_poly_mul(F, A, M);
  this->to_dup(&divisible, F, 1);  // a*m: zero modulo m
  this->random_ref(G, 4);
  this->random_ref(U, 6);
  nmod_poly_mul(G, G, U);          // shares the factor U with m*U
  this->to_dup(&sharing, G);
  nmod_poly_mul(F, M, U);
  P mu;
  this->to_dup(&mu, F);
  struct Case {
    const char *name;
    const P *x, *mod;
  };
  const Case cases[] = {
      {"m = 0", &a, &zero},
      {"constant m", &a, &constant},
      {"a divisible by m", &divisible, &m},
      {"a zero", &zero, &m},
      {"common factor", &sharing, &mu},
  };
  for (const Case &k : cases) {
    this->junk(&r);
    P before;
    T::copy(&before, &r);
    EXPECT_EQ(T::invmod(&r, k.x, k.mod), 0) << k.name;
    EXPECT_TRUE(this->unchanged(&r, &before)) << k.name;
  }
}

TYPED_TEST(Kernels, TruncationsOutsideTheProduct) {
  using T = TypeParam;
  using P = typename T::P;
  Ref A(this->p), B(this->p), R(this->p);
  P a, b, r;
  this->random(A, &a, 20, 1);
  this->random(B, &b, 15, 2);
  nmod_poly_mul(R, A, B);
  for (int n : {INT_MIN, -1, 0}) {
    this->junk(&r);
    T::mul_trunc(&r, &a, &b, n);
    EXPECT_EQ(r.dim, 0) << n;
    this->junk(&r);
    T::mul_trunc_lazy(&r, &a, &b, n, T::thread_mod());
    EXPECT_EQ(r.dim, 0) << n;
  }
  for (int n : {34, 35, 100, INT_MAX}) {
    this->junk(&r);
    T::mul_trunc(&r, &a, &b, n);
    EXPECT_TRUE(this->same(&r, R)) << n;
    this->junk(&r);
    T::mul_trunc_lazy(&r, &a, &b, n, T::thread_mod());
    EXPECT_TRUE(this->same(&r, R)) << n;
  }
}

// ---------------------------------------------------------------------------
// Evaluation and interpolation.

TYPED_TEST(Kernels, EvaluationAndInterpolationAgreeWithFlint) {
  using T = TypeParam;
  using P = typename T::P;
  using W = typename T::W;
  uint64_t p = this->p;
  for (int n : {0, 1, 2, 5, 17, 40, 700, 3000}) {
    // n distinct points and a polynomial of length at most n.
    std::set<uint64_t> seen;
    std::vector<W> x;
    std::vector<mp_limb_t> xs;
    while ((int)x.size() < n) {
      uint64_t v = this->rng() % p;
      if (!seen.insert(v).second) continue;
      x.push_back((W)v);
      xs.push_back(v);
    }
    Ref A(p), R(p);
    P a;
    this->random(A, &a, n > 0 ? 1 + (int)(this->rng() % n) : 0, this->tops());
    std::vector<mp_limb_t> ys(n + 1);
    nmod_poly_evaluate_nmod_vec(ys.data(), A, xs.data(), n);
    std::vector<W> y(n + 1, (W)12345);
    T::eval_multi(y.data(), &a, x.data(), n);
    for (int i = 0; i < n; i++) {
      ASSERT_EQ((uint64_t)y[i], ys[i]) << "eval_multi at " << i << " of " << n;
      W hv;
      T::eval(&hv, &a, &x[i]);
      ASSERT_EQ(hv, y[i]) << "Horner at " << i;
    }
    ASSERT_EQ(y[n], (W)12345) << "eval_multi wrote beyond n";
    // interpolate returns a (its length is at most n).
    P r;
    this->junk(&r);
    T::interpolate(&r, x.data(), y.data(), n);
    ASSERT_TRUE(this->same(&r, A)) << "interpolate, n " << n;
    // One precomputation, many value vectors: random polynomials, a, and
    // values that lie in the output's own buffer.
    typename T::Interp rec;
    T::interp_init(&rec, x.data(), n);
    ASSERT_EQ(rec.npoints, n);
    ASSERT_EQ(rec.reserved, nullptr);
    for (int round = 0; round < 4; round++) {
      Ref B(p);
      P b;
      this->random(B, &b, round == 0 ? (int)nmod_poly_length(A) : (int)(this->rng() % (n + 1)));
      nmod_poly_evaluate_nmod_vec(ys.data(), B, xs.data(), n);
      std::vector<W> v(ys.begin(), ys.begin() + n);
      this->junk(&r);
      T::interp_run(&r, &rec, v.data());
      ASSERT_TRUE(this->same(&r, B)) << "interp_run, n " << n << ", round " << round;
      if (n > 0) {
        T::resize(&r, n);
        std::copy(v.begin(), v.end(), r.data);
        T::interp_run(&r, &rec, r.data);
        ASSERT_TRUE(this->same(&r, B)) << "interp_run from its own buffer, n " << n;
      }
    }
    T::interp_clear(&rec);
    EXPECT_EQ(rec.npoints, 0);
    EXPECT_EQ(rec.pre, nullptr);
  }
}

TYPED_TEST(Kernels, EmptyInterpolationRecords) {
  using T = TypeParam;
  using P = typename T::P;
  using W = typename T::W;
  Ref A(this->p);
  P a;
  this->random(A, &a, 5);
  long live = flint_live;
  W x[3] = {1, 2, 3}, y[3] = {4, 5, 6};
  for (int n : {0, -2}) {
    typename T::Interp rec;
    T::interp_init(&rec, x, n);
    EXPECT_EQ(rec.pre, nullptr);
    P r;
    this->junk(&r);
    T::interp_run(&r, &rec, y);
    EXPECT_EQ(r.dim, 0);
    T::interp_clear(&rec);
    T::interp_clear(&rec);
    EXPECT_EQ(rec.npoints, 0);
  }
  // Built, cleared twice, run after the clear.
  typename T::Interp rec;
  T::interp_init(&rec, x, 3);
  EXPECT_NE(rec.pre, nullptr);
  T::interp_clear(&rec);
  T::interp_clear(&rec);
  P r;
  this->junk(&r);
  T::interp_run(&r, &rec, y);
  EXPECT_EQ(r.dim, 0);
  // eval_multi of nothing writes nothing; nothing is left in FLINT's memory.
  W out = 77;
  T::eval_multi(&out, &a, x, 0);
  EXPECT_EQ(out, (W)77);
  EXPECT_EQ(flint_live, live);
}

// ---------------------------------------------------------------------------
// The delayed-reduction products at the limits of their accumulators: every
// coefficient p - 1, so that each row adds the largest products, under
// primes at the edges of the bounds, with zero coefficients in a and
// outputs shared with the inputs.  The thread's modulus is another prime:
// these products read only the record they are given.

TYPED_TEST(Kernels, LazyProductsAtTheBoundsOfTheirAccumulators) {
  using T = TypeParam;
  using P = typename T::P;
  for (uint64_t q : T::lazy_primes()) {
    typename T::Mod mod;
    T::mod_init(&mod, q);
    for (int len : {1, 2, 5, 17, 64, 301}) {
      for (bool holes : {false, true}) {
        Ref A(q), B(q), R(q);
        for (int i = 0; i < len; i++) {
          nmod_poly_set_coeff_ui(A, i, holes && i % 3 == 1 && i + 1 < len ? 0 : q - 1);
          nmod_poly_set_coeff_ui(B, i, q - 1);
        }
        P a, b;
        this->to_dup(&a, A, holes ? 2 : 0);
        this->to_dup(&b, B);
        for (int n : {len, 2 * len - 1, 2 * len + 3}) {
          nmod_poly_mullow(R, A, B, n);
          for (Share s : SHARES) {
            P x, y, r;
            T::copy(&x, &a);
            T::copy(&y, s == SAME_INPUTS ? &a : &b);
            this->junk(&r);
            P *out = s == INTO_A ? &x : s == INTO_B ? &y : &r;
            T::mul_trunc_lazy(out, &x, s == SAME_INPUTS ? &x : &y, n, &mod);
            if (s == SAME_INPUTS) {
              Ref S(q);
              nmod_poly_mullow(S, A, A, n);
              ASSERT_TRUE(this->same(out, S)) << "p " << q << ", length " << len << ", n " << n;
            } else {
              ASSERT_TRUE(this->same(out, R)) << "p " << q << ", length " << len << ", n " << n << ", sharing " << s;
            }
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Errors inside a kernel: an interrupt delivered at each poll of the heap in
// turn (every allocation polls here) unwinds through the kernel; FLINT's
// memory comes back in full, the clean-up stack and the no-interrupt depth
// are as before.  Each kernel runs twice: in computation mode, where FLINT's
// GMP scratch comes from the heap and polls too (an interrupt taken inside
// FLINT would leave FLINT's blocks behind), and in host mode, where that
// scratch uses malloc and leaves no holes in the heap, so that the outputs'
// growth, with the FLINT results still held, polls for certain.

int fire_at = 0, polls = 0;
void interrupt_at_nth_poll() {
  EXPECT_EQ(sarn_ts.sarn_nointr_depth, 0);
  if (++polls == fire_at) sarn_raise(SARN_EINTR, "interrupted");
}

template <class T>
struct Inputs {
  typename T::P a, b, m, r, s, t;
  typename T::Interp rec;
  std::vector<typename T::W> x, y;
};

TYPED_TEST(Kernels, AnErrorInsideAKernelLeavesNothingBehind) {
  using T = TypeParam;
  using P = typename T::P;
  static Inputs<T> in;
  uint64_t p = this->p;
  Ref A(p), B(p), M(p);
  this->random(A, &in.a, 3000, 1);
  this->random(B, &in.b, 2000, 2);
  this->random(M, &in.m, 1500);
  in.x.resize(1000);
  in.y.resize(1000);
  for (int i = 0; i < 1000; i++) {
    in.x[i] = (typename T::W)(3 * i + 1);
    in.y[i] = (typename T::W)(this->rng() % p);
  }
  T::interp_init(&in.rec, in.x.data(), 1000);
  using Call = void (*)();
  struct Case {
    const char *name;
    Call run;
  };
  const Case cases[] = {
      {"mul", [] { T::mul(&in.r, &in.a, &in.b); }},
      {"mul_trunc", [] { T::mul_trunc(&in.r, &in.a, &in.b, 4000); }},
      {"mul_add", [] { T::mul_add(&in.r, &in.m, &in.a, &in.b); }},
      {"divrem", [] { T::divrem(&in.r, &in.s, &in.a, &in.m); }},
      {"gcd", [] { T::gcd(&in.r, &in.a, &in.b); }},
      {"xgcd", [] { T::xgcd(&in.r, &in.s, &in.t, &in.a, &in.b); }},
      {"invmod", [] { T::invmod(&in.r, &in.a, &in.m); }},
      {"mulmod", [] { T::mulmod(&in.r, &in.a, &in.b, &in.m); }},
      {"powmod", [] { T::powmod(&in.r, &in.a, 1000003, &in.m); }},
      {"interpolate", [] { T::interpolate(&in.r, in.x.data(), in.y.data(), 1000); }},
      {"interp_run", [] { T::interp_run(&in.r, &in.rec, in.y.data()); }},
      {"mul_trunc_lazy", [] { T::mul_trunc_lazy(&in.r, &in.m, &in.b, 2500, T::thread_mod()); }},
  };
  vemo_heap *h = sarn_ts.vemo_default_heap;
  int old_every = h->poll_every;
  h->poll_every = -1;
  sarn_set_check_interrupt(interrupt_at_nth_poll);
  for (bool host : {false, true}) {
    for (const Case &k : cases) {
      long live = flint_live;
      sarn_cleanup *stack = sarn_ts.cleanups;
      int raised = 0;
      for (fire_at = 1; fire_at < 100; fire_at++) {
        polls = 0;
        T::init(&in.r);
        T::init(&in.s);
        T::init(&in.t);
        // Each attempt under a mark of its own, whose restore also empties
        // the heap's cache of holes.  A raise ends host mode (the routing's
        // depth is reset).
        mark_heap(h);
        int code = catch_code([&] {
          if (host) memory_suspend();
          k.run();
          if (host) memory_resume();
        });
        restore_heap(h);
        unmark_heap(h);
        EXPECT_EQ(flint_live, live) << k.name << ", interrupt at poll " << fire_at << ", host " << host;
        EXPECT_EQ(sarn_ts.cleanups, stack) << k.name;
        EXPECT_EQ(sarn_ts.sarn_nointr_depth, 0) << k.name;
        EXPECT_FALSE(memory_suspended()) << k.name;
        if (code == 0) break;
        EXPECT_EQ(code, SARN_EINTR) << k.name;
        raised++;
      }
      if (host) EXPECT_GT(raised, 0) << k.name << ": no poll reached the hook";
      EXPECT_LT(fire_at, 100) << k.name << ": never completed";
    }
  }
  sarn_set_check_interrupt(nullptr);
  h->poll_every = old_every;
  T::interp_clear(&in.rec);
}

}  // namespace
