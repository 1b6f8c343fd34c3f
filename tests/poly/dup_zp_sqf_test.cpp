// Powers, Euclidean quotients and remainders, exact division, monic
// associates and squarefree decompositions of the residue polynomials, in
// both widths: against FLINT (powers, divisions, monic forms, FLINT's own
// squarefree factorisation) and against constructed products of powers whose
// decomposition is known; the errors with their messages.
#include <flint/nmod_poly.h>
#include <flint/nmod_poly_factor.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "poly/dup_zp.h"
#include "poly/dup_zp_sqf.h"
#include "poly/zp_support.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

// Binds the routines of one residue width to common static names, so that a single test body runs
// on both Z64 and Z32. A test forms its input as a FLINT reference or fixed coefficients, converts
// it to a record of the width, runs the routine and compares the result with a FLINT value.
// Outputs are filled with unrelated data first, or share a record with an input, so that stale
// coefficients and aliasing show up. Calls that must raise go through catch_code, which yields the
// code and message, and the output is then checked for what the error may leave in it.
#define SQF_OPS(dom)                                                                     \
  static constexpr auto pow_ui = dup_##dom##_pow_ui;                                     \
  static constexpr auto div = dup_##dom##_div;                                           \
  static constexpr auto rem = dup_##dom##_rem;                                           \
  static constexpr auto divexact = dup_##dom##_divexact;                                 \
  static constexpr auto monic = dup_##dom##_monic;                                       \
  static constexpr auto squarefree_part = dup_##dom##_squarefree_part;                   \
  static constexpr auto squarefree_decomposition = dup_##dom##_squarefree_decomposition;

struct Z64 : Zp64Records {
  SQF_OPS(zp64)
};
struct Z32 : Zp32Records {
  SQF_OPS(zp32)
};

// The base depends on T, so fixture members such as the prime p and the generator rng must be
// reached through this-> in the tests.
template <class T>
class Sqf : public ZpTest<T> {};

using Widths = ::testing::Types<Z64, Z32>;
TYPED_TEST_SUITE(Sqf, Widths, WidthNames);

TYPED_TEST(Sqf, PowersAgreeWithFlint) {
  using T = TypeParam;
  using P = typename T::P;
  // The largest case has degree 29 * 255 = 7395. Length 0 with e = 0 is the zero polynomial to the
  // power 0, which has to give 1; the assertion on R confirms that the reference follows the same
  // convention.
  for (int len : {0, 1, 2, 5, 30}) {
    for (unsigned e : {0u, 1u, 2u, 3u, 7u, 64u, 255u}) {
      Ref A(this->p), R(this->p);
      P a;
      this->random(A, &a, len, (int)(this->rng() % 3));
      nmod_poly_pow(R, A, e);
      if (e == 0) ASSERT_TRUE(nmod_poly_is_one(R));
      for (bool in_place : {false, true}) {
        P x, r;
        // The in-place pass overwrites x, so both passes start from a new copy and a stays intact.
        T::copy(&x, &a);
        this->junk(&r);
        P *out = in_place ? &x : &r;
        T::pow_ui(out, &x, e);
        ASSERT_TRUE(this->same(out, R)) << "length " << len << ", e " << e << ", in place " << in_place;
      }
    }
  }
}

TYPED_TEST(Sqf, QuotientsRemaindersAndExactQuotientsAgreeWithFlint) {
  using T = TypeParam;
  using P = typename T::P;
  uint64_t p = this->p;
  for (int trial = 0; trial < 20; trial++) {
    // lb is at least 1, so B is never the zero divisor. la may be 0 or smaller than lb, where the
    // quotient is zero and the remainder is A itself.
    int la = (int)(this->rng() % 1200), lb = 1 + (int)(this->rng() % 400);
    Ref A(p), B(p), Q(p), R(p), C(p);
    P a, b, c;
    this->random(A, &a, la, (int)(this->rng() % 3));
    this->random(B, &b, lb, (int)(this->rng() % 3));
    this->random(C, &c, (int)(this->rng() % 500));
    nmod_poly_divrem(Q, R, A, B);
    // div and rem into a fresh record and into each input.
    for (int way = 0; way < 3; way++) {
      P x, y, r;
      P *out = this->output(way, &x, &y, &r, &a, &b);
      T::div(out, &x, &y);
      ASSERT_TRUE(this->same(out, Q)) << "div, trial " << trial << ", way " << way;
      // When out is x or y, div has just overwritten that input, so both are restored before rem.
      // out keeps pointing to the same record, which still holds the quotient or a fresh copy of
      // an input when rem starts.
      T::copy(&x, &a);
      T::copy(&y, &b);
      T::rem(out, &x, &y);
      ASSERT_TRUE(this->same(out, R)) << "rem, trial " << trial << ", way " << way;
    }
    // divexact of b*c by b gives c, also into either input.
    Ref BC(p);
    // C may have length 0, so the exact division of the zero polynomial by b is among the cases.
    nmod_poly_mul(BC, B, C);
    P bc;
    this->to_dup(&bc, BC, 1);
    for (int way = 0; way < 3; way++) {
      P x, y, r;
      P *out = this->output(way, &x, &y, &r, &bc, &b);
      T::divexact(out, &x, &y);
      ASSERT_TRUE(this->same(out, C)) << "divexact, trial " << trial << ", way " << way;
    }
    // An inexact division raises, with the Euclidean quotient written.
    if (nmod_poly_length(R) > 0) {
      // The lambda below captures nothing and can name only static variables. sa and sb are
      // pointed anew in each trial that gets here, because a and b are locals of the loop body.
      static P q;
      static const P *sa, *sb;
      this->junk(&q);
      sa = &a;
      sb = &b;
      std::string msg;
      ASSERT_EQ(catch_code([] { T::divexact(&q, sa, sb); }, &msg), SARN_EINPUT);
      EXPECT_EQ(msg, "inexact polynomial division");
      // The quotient is part of the contract even on this error: q must hold Q although the call
      // raised, unlike the zero-divisor errors, which leave the output alone.
      EXPECT_TRUE(this->same(&q, Q));
    }
  }
}

TYPED_TEST(Sqf, ZeroDivisors) {
  using T = TypeParam;
  using P = typename T::P;
  // Static because the table of calls holds plain function pointers, whose lambdas cannot capture
  // locals.
  static P a, zero, zeros, q;
  Ref A(this->p);
  this->random(A, &a, 9);
  T::init(&zero);
  T::init(&zeros);
  // Three coefficients, all zero: a length above 0 that is still the zero polynomial, so a test of
  // the stored length alone would miss it.
  T::resize(&zeros, 3);
  using Call = void (*)();
  // Dividing zeros by zeros shows that the divisor is checked even when the dividend is zero too.
  // squarefree_part has no divisor argument but refuses a zero input with the same message.
  const Call calls[] = {[] { T::div(&q, &a, &zero); },          [] { T::rem(&q, &a, &zeros); },
                        [] { T::divexact(&q, &a, &zero); },     [] { T::divexact(&q, &zeros, &zeros); },
                        [] { T::squarefree_part(&q, &zero); }, [] { T::squarefree_part(&q, &zeros); }};
  for (size_t i = 0; i < std::size(calls); i++) {
    this->junk(&q);
    P before;
    // Taken after the junk is in place, so the comparison below proves that the check comes before
    // the first write to q.
    T::copy(&before, &q);
    std::string msg;
    EXPECT_EQ(catch_code([&] { calls[i](); }, &msg), SARN_EINPUT) << "call " << i;
    EXPECT_EQ(msg, "division by the zero polynomial") << "call " << i;
    EXPECT_TRUE(this->unchanged(&q, &before)) << "call " << i;
  }
}

TYPED_TEST(Sqf, MonicAssociates) {
  using T = TypeParam;
  using P = typename T::P;
  Ref A(this->p), M(this->p), Z(this->p), O(this->p);
  this->random_ref(A, 40);
  nmod_poly_make_monic(M, A);
  // Coefficients are listed from the constant term up, so this is x^2 - x + 4.
  this->poly(O, {4, -1, 1});  // already monic
  struct Case {
    const char *name;
    const nmod_poly_struct *in;
    int zero_tops;
    const nmod_poly_struct *expect;
    // The value monic must return: the true degree, not counting zero top coefficients, and -1 for
    // the zero polynomial. A has length 40, hence 39 even with two zeros stored on top.
    int degree;
  };
  const Case cases[] = {
      {"zero", Z, 0, Z, -1}, {"zeros", Z, 3, Z, -1}, {"general", A, 2, M, 39}, {"monic", O, 1, O, 2},
      {"constant", nullptr, 0, nullptr, 0},
  };
  Ref C(this->p), One(this->p);
  this->poly(C, {-6});
  this->poly(One, {1});
  for (const Case &k : cases) {
    // A null entry in the table stands for the constant pair, -6 as input and 1 as the expected
    // result, since C and One are declared after the table.
    const nmod_poly_struct *in = k.in ? k.in : C, *expect = k.expect ? k.expect : One;
    for (bool in_place : {false, true}) {
      P x, r;
      this->to_dup(&x, in, k.zero_tops);
      this->junk(&r);
      P *out = in_place ? &x : &r;
      EXPECT_EQ(T::monic(out, &x), k.degree) << k.name;
      EXPECT_TRUE(this->same(out, expect)) << k.name << ", in place " << in_place;
    }
  }
}

// ---------------------------------------------------------------------------
// Squarefree parts and decompositions.

// f = lc * prod g_i^m_i from a map multiplicity -> factor.
void build(nmod_poly_struct *f, uint64_t lc, const std::map<int, const nmod_poly_struct *> &parts) {
  // f starts as the constant lc and is multiplied up from there, so it must not be one of the
  // parts, which are read after this line.
  nmod_poly_zero(f);
  nmod_poly_set_coeff_ui(f, 0, lc);
  nmod_poly_t t;
  // t takes its modulus from f; the parts must have been created with the same one.
  nmod_poly_init_mod(t, f->mod);
  for (auto [m, g] : parts) {
    nmod_poly_pow(t, g, m);
    nmod_poly_mul(f, f, t);
  }
  nmod_poly_clear(t);
}

TYPED_TEST(Sqf, DecompositionsOfConstructedProducts) {
  using T = TypeParam;
  using P = typename T::P;
  uint64_t p = this->p;
  // Coprime squarefree parts: products of distinct linear factors x - r.
  for (int trial = 0; trial < 12; trial++) {
    std::vector<int> mults;
    // Pushed in ascending order, which is the order the routine must report, so mults[i] can be
    // compared with mult[i] directly. At most seven entries arise, which fit the eight slots
    // passed below.
    for (int m = 1; m <= 7; m++)
      if (this->rng() % 2) mults.push_back(m);
    if (mults.empty()) mults.push_back(1 + (int)(this->rng() % 5));
    std::vector<Ref *> g;
    std::map<int, const nmod_poly_struct *> parts;
    // root only grows across all the parts, so no linear factor repeats and the parts are
    // squarefree and pairwise coprime. At most 7 * 4 = 28 roots are used, the largest being 1000 +
    // 27 = 1027, which must stay below p.
    uint64_t root = 1 + this->rng() % 1000;
    for (int m : mults) {
      // parts keeps bare pointers to these polynomials, so they have to live until the comparisons
      // are done; g owns them and they are deleted at the end of the trial.
      Ref *x = new Ref(p);
      nmod_poly_set_coeff_ui(*x, 0, 1);
      for (int j = 1 + (int)(this->rng() % 4); j > 0; j--) {
        Ref lin(p);
        // p - root is the residue of -root, giving the factor x - root.
        nmod_poly_set_coeff_ui(lin, 0, p - root++);
        nmod_poly_set_coeff_ui(lin, 1, 1);
        nmod_poly_mul(*x, *x, lin);
      }
      g.push_back(x);
      parts[m] = *x;
    }
    // Drawn from 1 to p - 1, so F is never zero. The expected factors and S are monic, so this
    // constant must not appear in any output.
    uint64_t lc = 1 + this->rng() % (p - 1);
    Ref F(p), S(p);
    build(F, lc, parts);
    P f, r;
    this->to_dup(&f, F);
    // The squarefree part is the product of the parts.
    nmod_poly_one(S);
    for (auto &kv : parts) nmod_poly_mul(S, S, kv.second);
    this->junk(&r);
    T::squarefree_part(&r, &f);
    ASSERT_TRUE(this->same(&r, S)) << "squarefree part, trial " << trial;
    // The decomposition gives the parts, in increasing multiplicity.
    P factors[8];
    int mult[8];
    for (P &x : factors) this->junk(&x);
    int k = T::squarefree_decomposition(factors, mult, 8, &f);
    ASSERT_EQ(k, (int)mults.size()) << "trial " << trial;
    for (int i = 0; i < k; i++) {
      EXPECT_EQ(mult[i], mults[i]) << "trial " << trial;
      EXPECT_TRUE(this->same(&factors[i], parts[mults[i]])) << "factor " << i << ", trial " << trial;
    }
    for (Ref *x : g) delete x;
  }
}

// Random products of random powers of random polynomials (neither
// squarefree nor coprime): the decomposition agrees with FLINT's squarefree
// factorisation, grouped by exponent, and multiplies back to f.
TYPED_TEST(Sqf, DecompositionsAgreeWithFlint) {
  using T = TypeParam;
  using P = typename T::P;
  uint64_t p = this->p;
  for (int trial = 0; trial < 12; trial++) {
    Ref F(p), G(p), Pw(p);
    nmod_poly_set_coeff_ui(F, 0, 1 + this->rng() % (p - 1));
    // The degree is at most 4 * 30 * 5 = 600: four powers, of polynomials of length up to 31, with
    // exponents up to 5. That matters because the decomposition needs a prime above the degree.
    for (int j = 1 + (int)(this->rng() % 4); j > 0; j--) {
      this->random_ref(G, 2 + (int)(this->rng() % 30));
      nmod_poly_pow(Pw, G, 1 + (unsigned)(this->rng() % 5));
      nmod_poly_mul(F, F, Pw);
    }
    nmod_poly_factor_t fac;
    nmod_poly_factor_init(fac);
    nmod_poly_factor_squarefree(fac, F);
    std::map<int, Ref *> expect;
    for (long i = 0; i < fac->num; i++) {
      // FLINT may list several factors with one exponent, while the routine returns one factor per
      // multiplicity. e refers to the map's own slot, null on first sight, so the product is
      // gathered in place.
      Ref *&e = expect[(int)fac->exp[i]];
      if (!e) {
        e = new Ref(p);
        nmod_poly_one(*e);
      }
      nmod_poly_mul(*e, *e, fac->p + i);
    }
    nmod_poly_factor_clear(fac);
    P f, factors[40];
    int mult[40];
    this->to_dup(&f, F);
    for (P &x : factors) T::init(&x);
    int k = T::squarefree_decomposition(factors, mult, 40, &f);
    ASSERT_EQ(k, (int)expect.size()) << "trial " << trial;
    Ref Back(p), E(p), Fi(p);
    // The factors are monic, so their product lacks the leading coefficient of F; Back starts from
    // it to make the final equality hold exactly.
    nmod_poly_set_coeff_ui(Back, 0, nmod_poly_lead(F)[0]);
    int i = 0;
    // The map iterates by increasing exponent, which matches the order required of mult and
    // factors.
    for (auto &[m, e] : expect) {
      nmod_poly_make_monic(*e, *e);
      EXPECT_EQ(mult[i], m) << "trial " << trial;
      EXPECT_TRUE(this->same(&factors[i], *e)) << "factor " << i << ", trial " << trial;
      this->to_ref(Fi, &factors[i]);
      nmod_poly_pow(E, Fi, mult[i]);
      nmod_poly_mul(Back, Back, E);
      i++;
      delete e;
    }
    EXPECT_TRUE(nmod_poly_equal(Back, F)) << "trial " << trial;
  }
}

TYPED_TEST(Sqf, DecompositionEdgeCases) {
  using T = TypeParam;
  using P = typename T::P;
  struct Case {
    const char *name;
    std::vector<long> f;
    // Pairs of factor coefficients and multiplicity, ordered by multiplicity and not as the name
    // reads: for x^2(x+1) the factor x + 1 with 1 comes before x with 2.
    std::vector<std::pair<std::vector<long>, int>> expect;
  };
  // 3(x - 1)(x - 2)^2 = 3x^3 - 15x^2 + 24x - 12; (x - 1)^3; x^2 (x + 1).
  const Case cases[] = {
      {"zero", {}, {}},
      {"constant", {5}, {}},
      {"3(x-1)(x-2)^2", {-12, 24, -15, 3}, {{{-1, 1}, 1}, {{-2, 1}, 2}}},
      {"(x-1)^3", {-1, 3, -3, 1}, {{{-1, 1}, 3}}},
      {"x^2(x+1)", {0, 0, 1, 1}, {{{1, 1}, 1}, {{0, 1}, 2}}},
  };
  for (const Case &k : cases) {
    Ref F(this->p), G(this->p);
    this->poly(F, k.f);
    P f, factors[4];
    // -9 is no possible multiplicity, so it reveals whether mult was touched. For zero and
    // constant inputs the count is 0 and neither array may be written.
    int mult[4] = {-9, -9, -9, -9};
    this->to_dup(&f, F);
    for (P &x : factors) this->junk(&x);
    P before;
    T::copy(&before, &factors[0]);
    int n = T::squarefree_decomposition(factors, mult, 4, &f);
    ASSERT_EQ(n, (int)k.expect.size()) << k.name;
    for (int i = 0; i < n; i++) {
      this->poly(G, k.expect[i].first);
      EXPECT_TRUE(this->same(&factors[i], G)) << k.name << ", factor " << i;
      EXPECT_EQ(mult[i], k.expect[i].second) << k.name;
    }
    if (n == 0) {
      EXPECT_EQ(mult[0], -9) << k.name;
      EXPECT_TRUE(this->unchanged(&factors[0], &before)) << k.name;
    }
  }
  // Squarefree parts: of a constant, of (x - 1)^3 (x - 2).
  Ref F(this->p), S(this->p);
  P f, r;
  // A nonzero constant has no factors, and its squarefree part is the monic 1, not the constant
  // itself.
  this->poly(F, {-7});
  this->to_dup(&f, F);
  this->junk(&r);
  T::squarefree_part(&r, &f);
  this->poly(S, {1});
  EXPECT_TRUE(this->same(&r, S));
  this->poly(F, {2, -7, 9, -5, 1});  // (x - 1)^3 (x - 2)
  this->to_dup(&f, F);
  T::squarefree_part(&f, &f);
  // x^2 - 3x + 2 = (x - 1)(x - 2): each root is kept once, here with the output written over the
  // input.
  this->poly(S, {2, -3, 1});
  EXPECT_TRUE(this->same(&f, S));
}

TYPED_TEST(Sqf, DecompositionErrors) {
  using T = TypeParam;
  using P = typename T::P;
  static P f, factors[1];
  static int mult[1];
  std::string msg;
  // Two multiplicities, room for one: the first is written.
  Ref F(this->p), G(this->p);
  this->poly(F, {-12, 24, -15, 3});  // 3(x - 1)(x - 2)^2
  this->to_dup(&f, F);
  this->junk(&factors[0]);
  EXPECT_EQ(catch_code([] { T::squarefree_decomposition(factors, mult, 1, &f); }, &msg), SARN_EINPUT);
  // The number in the message is the capacity passed in, not the count of factors found.
  EXPECT_EQ(msg, "squarefree decomposition: more than 1 factors");
  this->poly(G, {-1, 1});
  // Too little room is noticed only when the second factor turns up, so a caller that catches this
  // error finds the earlier entries filled in.
  EXPECT_TRUE(this->same(&factors[0], G));
  EXPECT_EQ(mult[0], 1);
  // Modulo 7: degree 7 is refused before anything is written, degree 6 is
  // decomposed: (x - 1)^2 (x - 2)^4.
  this->use(7);
  Ref F7(7);
  // The degree equals the prime, the smallest degree that must be refused: the bound is strict.
  this->poly(F7, {1, 0, 0, 0, 0, 0, 0, 1});  // x^7 + 1
  this->to_dup(&f, F7);
  this->junk(&factors[0]);
  P before;
  T::copy(&before, &factors[0]);
  EXPECT_EQ(catch_code([] { T::squarefree_decomposition(factors, mult, 1, &f); }, &msg), SARN_EPRIME);
  EXPECT_EQ(msg, "squarefree decomposition: the prime must exceed the degree 7");
  EXPECT_TRUE(this->unchanged(&factors[0], &before));
  Ref A(7), B(7);
  this->poly(A, {-1, 1});
  this->poly(B, {-2, 1});
  build(F7, 1, {{2, A}, {4, B}});
  this->to_dup(&f, F7);
  // factors and mult have room for one entry only, and this decomposition has two.
  P two[2];
  int m2[2];
  for (P &x : two) T::init(&x);
  ASSERT_EQ(T::squarefree_decomposition(two, m2, 2, &f), 2);
  EXPECT_TRUE(this->same(&two[0], A));
  EXPECT_EQ(m2[0], 2);
  EXPECT_TRUE(this->same(&two[1], B));
  EXPECT_EQ(m2[1], 4);
  // The squarefree part checks no degree: x^7 + 1 = (x + 1)^7 gives 1.
  this->poly(F7, {1, 0, 0, 0, 0, 0, 0, 1});
  // The derivative 7x^6 vanishes modulo 7, so the gcd of f with it is f itself, and f divided by
  // that gcd is 1. The true squarefree part would be x + 1, so the result is meaningful only for
  // degrees below the prime.
  this->to_dup(&f, F7);
  T::squarefree_part(&f, &f);
  this->poly(G, {1});
  EXPECT_TRUE(this->same(&f, G));
}

}  // namespace
