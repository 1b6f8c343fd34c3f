// Integer polynomials beyond the template: products and squares on both
// sides of the crossover, exact division on both routes (exact, inexact,
// exact over the rationals only, errors), contents and primitive parts,
// gcds, coprimality modulo a prime and squarefree parts, all against FLINT on
// constructed inputs, with the thread's modulus checked around the modular
// tests.
#include "poly/dup_bz.h"

#include <flint/fmpz_poly.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmpz_ref.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

using namespace fmpz_ref;

class DupBz : public InComputation {
 public:
  Rng rng{20240614};
  // A polynomial of the given small coefficients (constant first).
  void of(dup_bz *d, std::vector<long> v) {
    vec_bz_init(d);
    vec_bz_resize(d, (int)v.size(), 0);
    for (size_t i = 0; i < v.size(); i++) mpz_set_si(&d->data[i], v[i]);
  }
  testing::AssertionResult is(const dup_bz *d, std::vector<long> v) {
    Ref f;
    {
      Host host;
      for (size_t i = 0; i < v.size(); i++) fmpz_poly_set_coeff_si(f.f, (slong)i, v[i]);
    }
    return same(d, f.f);
  }
};

// Whether the operation polls for an interrupt: the schoolbook product does
// (at its heap mark), a FLINT section does not.
bool interrupt_armed = false;
void raise_when_armed() {
  if (interrupt_armed) sarn_raise(SARN_EINTR, "interrupted");
}
template <class F>
bool polls(F fn) {
  sarn_set_check_interrupt(raise_when_armed);
  interrupt_armed = true;
  int code = catch_code(fn);
  interrupt_armed = false;
  sarn_set_check_interrupt(nullptr);
  return code == SARN_EINTR;
}

// ---------------------------------------------------------------------------
// Products

TEST_F(DupBz, ProductsAgreeWithFlintOnBothSidesOfTheCrossover) {
  struct Case {
    int la, lb, bits;
    bool flint;
  };
  const Case cases[] = {{1, 1, 10, false},  {24, 23, 64, false},  {23, 24, 64, false}, {24, 24, 64, true},
                        {1, 300, 500, false}, {100, 100, 1000, true}, {300, 40, 10, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.la << " x " << c.lb);
    Ref fa, fb, want, sq;
    random_poly(fa, rng, c.la, c.bits);
    random_poly(fb, rng, c.lb, c.bits);
    {
      Host host;
      fmpz_poly_mul(want.f, fa.f, fb.f);
      fmpz_poly_sqr(sq.f, fa.f);
    }
    static dup_bz a, b, r;
    to_dup(&a, fa.f);
    to_dup(&b, fb.f);
    vec_bz_init(&r);
    dup_bz_mul(&r, &a, &b);
    EXPECT_TRUE(same(&r, want.f));
    dup_bz_sqr(&r, &a);
    EXPECT_TRUE(same(&r, sq.f));
    dup_bz_mul(&b, &a, &b);
    EXPECT_TRUE(same(&b, want.f));
    to_dup(&b, fb.f);
    EXPECT_EQ(polls([] { dup_bz_mul(&r, &a, &b); }), !c.flint);
    EXPECT_EQ(polls([] { dup_bz_sqr(&r, &a); }), c.la <= 23);
  }
}

TEST_F(DupBz, MulAddTakesTheSizedProduct) {
  for (int len : {5, 40}) {
    Ref fa, fb, fc, want;
    random_poly(fa, rng, 2 * len, 100);
    random_poly(fb, rng, len, 100);
    random_poly(fc, rng, len + 3, 100);
    {
      Host host;
      fmpz_poly_mul(want.f, fb.f, fc.f);
      fmpz_poly_add(want.f, want.f, fa.f);
    }
    dup_bz a, b, c;
    to_dup(&a, fa.f);
    to_dup(&b, fb.f);
    to_dup(&c, fc.f);
    dup_bz_mul_add(&a, &a, &b, &c);
    EXPECT_TRUE(same(&a, want.f)) << len;
  }
}

// ---------------------------------------------------------------------------
// Exact division

struct DivCase {
  int dq, db, bits;
  int tops_a, tops_b;  // zero coefficients on top of the dividend and divisor
};

// b q divided by b gives q on both routes; moved off by one unit in one
// coefficient it is refused, with the output untouched.
TEST_F(DupBz, ExactDivisionOnBothRoutes) {
  const DivCase cases[] = {
      {0, 0, 10, 0, 0},   {5, 0, 64, 1, 0},    {0, 5, 64, 0, 2},     {22, 22, 64, 0, 0},  {23, 23, 64, 2, 1},
      {22, 40, 100, 0, 0}, {40, 22, 100, 0, 0}, {23, 23, 1000, 0, 0}, {300, 100, 200, 0, 0}, {60, 200, 10, 1, 1},
  };
  for (const DivCase &dc : cases) {
    SCOPED_TRACE(testing::Message() << "quotient degree " << dc.dq << ", divisor degree " << dc.db << ", " << dc.bits
                                    << " bits");
    Ref fq, fb, fa;
    random_poly(fq, rng, dc.dq + 1, dc.bits, true);
    random_poly(fb, rng, dc.db + 1, dc.bits, true);
    {
      Host host;
      fmpz_poly_mul(fa.f, fq.f, fb.f);
    }
    dup_bz a, b, q;
    to_dup(&a, fa.f, dc.tops_a);
    to_dup(&b, fb.f, dc.tops_b);
    vec_bz_init(&q);
    EXPECT_EQ(dup_bz_divides(&a, &b), 1);
    dup_bz_div(&q, &a, &b);
    EXPECT_TRUE(same(&q, fq.f));
    dup_bz_div(&a, &a, &b);  // into the dividend
    EXPECT_TRUE(same(&a, fq.f));
    to_dup(&a, fa.f);
    dup_bz_div(&b, &a, &b);  // into the divisor
    EXPECT_TRUE(same(&b, fq.f));

    // One unit off in a random coefficient: not divisible, q untouched.
    to_dup(&b, fb.f);
    int k = (int)(rng() % (uint64_t)(dc.dq + dc.db + 1));
    mpz_add_ui(&a.data[k], &a.data[k], 1);
    if (dc.db == 0 && mpz_cmpabs_ui(&b.data[0], 1) == 0) continue;  // a unit divides everything
    EXPECT_EQ(dup_bz_divides(&a, &b), 0) << "coefficient " << k;
    static dup_bz sa, sb, sq;
    sa = a;
    sb = b;
    sq = q;
    std::string msg;
    EXPECT_EQ(catch_code([] { dup_bz_div(&sq, &sa, &sb); }, &msg), SARN_EINPUT);
    EXPECT_EQ(msg, "inexact polynomial division");
    EXPECT_TRUE(same(&sq, fq.f)) << "the output is untouched";
  }
}

// Divisible over the rationals only: 2x into x^2 + x, and 4u into 2uv with u,
// v of degree 23, v with an even constant and an odd coefficient above it.
// The packed integers then divide without remainder for every slot width
// (their quotient is v(2^w)/2), and only the size of the quotient's digits
// tells.
TEST_F(DupBz, DivisionOverTheRationalsOnlyIsRefused) {
  dup_bz a, b, q;
  of(&a, {0, 1, 1});
  of(&b, {0, 2});
  of(&q, {7});
  EXPECT_EQ(dup_bz_divides(&a, &b), 0);
  for (int odd_at : {1, 12, 23}) {
    Ref u, v, fa, fb;
    random_poly(u, rng, 24, 80);
    random_poly(v, rng, 24, 80);
    {
      Host host;
      for (int i = 0; i < 24; i++) {
        fmpz *c = v.f->coeffs + i;
        if (fmpz_is_odd(c) != (i == odd_at)) fmpz_add_ui(c, c, 1);
      }
      fmpz_poly_mul(fa.f, u.f, v.f);
      fmpz_poly_scalar_mul_ui(fa.f, fa.f, 2);
      fmpz_poly_scalar_mul_ui(fb.f, u.f, 4);
    }
    to_dup(&a, fa.f);
    to_dup(&b, fb.f);
    EXPECT_EQ(dup_bz_divides(&a, &b), 0) << "odd coefficient " << odd_at;
  }
  EXPECT_TRUE(is(&q, {7}));
}

TEST_F(DupBz, DivisionEdgeCases) {
  struct Case {
    std::vector<long> a, b;
    int divides;
    std::vector<long> q;
  };
  const Case cases[] = {
      {{}, {0, 3}, 1, {}},                     // zero dividend
      {{0, 0}, {5}, 1, {}},
      {{1, 1}, {1, 1, 1}, 0, {}},              // 0 < deg a < deg b
      {{4}, {1, 1}, 0, {}},
      {{6, -12, 18}, {6}, 1, {1, -2, 3}},      // constant divisor
      {{6, -12, 19}, {6}, 0, {}},
      {{6, -12, 18}, {-6, 0, 0}, 1, {-1, 2, -3}},  // zeros on top of the divisor
      {{-1, 0, 1}, {1, 1, 0, 0}, 1, {-1, 1}},
  };
  for (const Case &c : cases) {
    dup_bz a, b, q;
    of(&a, c.a);
    of(&b, c.b);
    of(&q, {42});
    EXPECT_EQ(dup_bz_divides(&a, &b), c.divides);
    if (c.divides) {
      dup_bz_div(&q, &a, &b);
      EXPECT_TRUE(is(&q, c.q));
    }
  }
  static dup_bz a, z, q;
  of(&a, {1, 2});
  of(&z, {0, 0});
  of(&q, {9});
  std::string msg;
  EXPECT_EQ(catch_code([] { dup_bz_div(&q, &a, &z); }, &msg), SARN_EINPUT);
  EXPECT_EQ(msg, "division by the zero polynomial");
  EXPECT_EQ(catch_code([] { dup_bz_divides(&a, &z); }), SARN_EINPUT);
  EXPECT_TRUE(is(&q, {9}));
}

// ---------------------------------------------------------------------------
// Contents, primitive parts, bit sizes

TEST_F(DupBz, ContentsPrimitivePartsAndBitSizes) {
  struct Case {
    std::vector<long> a;
    long content;
    std::vector<long> primitive;
    int max_bits, degree;
  };
  const Case cases[] = {
      {{4, 0, -6}, 2, {-2, 0, 3}, 3, 2},
      {{-4, 0, 6, 0, 0}, 2, {-2, 0, 3}, 3, 2},
      {{}, 0, {}, 0, -1},
      {{0, 0}, 0, {}, 0, -1},
      {{-7}, 7, {1}, 3, 0},
      {{0, -8, 12}, 4, {0, -2, 3}, 4, 2},
      {{5, 7}, 1, {5, 7}, 3, 1},
  };
  for (const Case &c : cases) {
    dup_bz a, r;
    of(&a, c.a);
    vec_bz_init(&r);
    mpz_t z;
    mpz_init_set_si(z, 99);
    dup_bz_content(z, &a);
    EXPECT_EQ(mpz_cmp_si(z, c.content), 0);
    bz_array_content(z, a.data, a.dim);
    EXPECT_EQ(mpz_cmp_si(z, c.content), 0);
    dup_bz_primitive_part(&r, &a);
    EXPECT_TRUE(is(&r, c.primitive));
    dup_bz_primitive_part(&a, &a);
    EXPECT_TRUE(is(&a, c.primitive));
    of(&a, c.a);
    EXPECT_EQ(dup_bz_max_bits(&a), c.max_bits);
    EXPECT_EQ(bz_array_max_bits(a.data, a.dim), c.max_bits);
    EXPECT_EQ(bz_array_degree(a.data, a.dim), c.degree);
  }
  mpz_t z;
  mpz_init_set_si(z, 5);
  bz_array_content(z, nullptr, 0);
  EXPECT_EQ(mpz_sgn(z), 0);
  EXPECT_EQ(bz_array_max_bits(nullptr, -1), 0);
  EXPECT_EQ(bz_array_degree(nullptr, 0), -1);
  EXPECT_STREQ(dup_bz_backend(), "native");
}

TEST_F(DupBz, ScalarDivisionByACoefficientOfItsOwn) {
  dup_bz a, r;
  of(&a, {-6, 12, 0, 3});
  EXPECT_EQ(dup_bz_scalar_divexact(&a, &a, &a.data[3]), 3);
  EXPECT_TRUE(is(&a, {-2, 4, 0, 1}));
  of(&a, {8, 4, 0});
  vec_bz_init(&r);
  EXPECT_EQ(dup_bz_scalar_divexact(&r, &a, &a.data[1]), 1);
  EXPECT_TRUE(is(&r, {2, 1}));
  of(&r, {-4});  // the divisor in the output, which grows
  EXPECT_EQ(dup_bz_scalar_divexact(&r, &a, &r.data[0]), 1);
  EXPECT_TRUE(is(&r, {-2, -1}));
}

TEST_F(DupBz, PrimitivePartsAgreeWithFlint) {
  for (int len : {1, 30, 400}) {
    Ref g, f, want;
    random_poly(f, rng, len, 300);
    random_poly(g, rng, 1, 200);
    {
      Host host;
      fmpz_poly_scalar_mul_fmpz(f.f, f.f, g.f->coeffs);
      fmpz_poly_primitive_part(want.f, f.f);
    }
    dup_bz a, r;
    to_dup(&a, f.f, 2);
    vec_bz_init(&r);
    dup_bz_primitive_part(&r, &a);
    EXPECT_TRUE(same(&r, want.f)) << len;
  }
}

// ---------------------------------------------------------------------------
// Gcds

TEST_F(DupBz, GcdCases) {
  struct Case {
    std::vector<long> a, b, g;
  };
  const Case cases[] = {
      {{}, {-4, -2}, {4, 2}},
      {{-4, -2, 0}, {}, {4, 2}},
      {{}, {0, 0}, {}},
      {{6, 6}, {4, 4}, {2, 2}},
      {{-6, -6}, {4, 4}, {2, 2}},
      {{6}, {4, 0, 8}, {2}},
      {{3, 1}, {5, 1}, {1}},
      {{-1, 0, 1}, {2, 4, 2}, {1, 1}},
      {{0, 0, 12}, {0, 18, 0, 0}, {0, 6}},
  };
  for (const Case &c : cases) {
    dup_bz a, b, g;
    of(&a, c.a);
    of(&b, c.b);
    of(&g, {77});
    dup_bz_gcd(&g, &a, &b);
    EXPECT_TRUE(is(&g, c.g));
    dup_bz_gcd(&a, &a, &b);
    EXPECT_TRUE(is(&a, c.g));
  }
}

// gcd(g u, g v) for random u, v (coprime but for a content, checked by FLINT's
// gcd of the same inputs) is g up to the content, with a positive top.
TEST_F(DupBz, GcdsAgreeWithFlint) {
  struct Case {
    int lg, lu, lv, bits;
  };
  const Case cases[] = {{1, 5, 5, 10}, {3, 1, 7, 64}, {10, 40, 30, 200}, {60, 150, 120, 500}};
  for (const Case &c : cases) {
    Ref fg, fu, fv, fa, fb, want;
    random_poly(fg, rng, c.lg, c.bits);
    random_poly(fu, rng, c.lu, c.bits);
    random_poly(fv, rng, c.lv, c.bits);
    {
      Host host;
      fmpz_poly_mul(fa.f, fg.f, fu.f);
      fmpz_poly_mul(fb.f, fg.f, fv.f);
      fmpz_poly_scalar_mul_si(fb.f, fb.f, -6);
      fmpz_poly_scalar_mul_si(fa.f, fa.f, 4);
      fmpz_poly_gcd(want.f, fa.f, fb.f);
    }
    dup_bz a, b, g;
    to_dup(&a, fa.f, 1);
    to_dup(&b, fb.f);
    vec_bz_init(&g);
    dup_bz_gcd(&g, &a, &b);
    EXPECT_TRUE(same(&g, want.f)) << c.lg << " " << c.lu << " " << c.lv;
    dup_bz_gcd(&b, &a, &b);
    EXPECT_TRUE(same(&b, want.f));
  }
}

// ---------------------------------------------------------------------------
// Coprimality modulo a prime, squarefree parts

bool same_modulus(const zp64_mod &a, const zp64_mod &b) {
  return a.n == b.n && a.ninv == b.ninv && a.norm == b.norm;
}

// The caller's modulus, set before each modular test and compared after it.
class DupBzModular : public DupBz {
 public:
  zp64_mod before;
  void SetUp() override {
    DupBz::SetUp();
    zp64_set_modulus(1000003);
    before = sarn_ts.sarn_zp64_mod;
  }
  bool modulus_kept() const { return same_modulus(sarn_ts.sarn_zp64_mod, before); }
  // The prime the modular tests use for a top coefficient of 1.
  static uint64_t prime_for_monic() {
    mpz_t one;
    mpz_init_set_ui(one, 1);
    uint64_t p = sarn_prime_not_dividing(one);
    mpz_clear(one);
    return p;
  }
};

// An interrupt hook that raises only while the thread's modulus differs from
// the caller's, i.e. inside a modular test.
zp64_mod callers_modulus;
void raise_inside_modular_test() {
  if (!same_modulus(sarn_ts.sarn_zp64_mod, callers_modulus)) sarn_raise(SARN_EINTR, "interrupted");
}
template <class F>
int interrupted_inside_modular_test(F fn) {
  callers_modulus = sarn_ts.sarn_zp64_mod;
  sarn_set_check_interrupt(raise_inside_modular_test);
  int code = catch_code(fn);
  sarn_set_check_interrupt(nullptr);
  return code;
}

TEST_F(DupBzModular, SquarefreePartCases) {
  const long P = (long)prime_for_monic();
  struct Case {
    std::vector<long> a;
    int squarefree;
    std::vector<long> part;
  };
  const Case cases[] = {
      {{4, -6, 0, 2}, 0, {-2, 1, 1}},          // 2 (x - 1)^2 (x + 2)
      {{6, 4}, 1, {3, 2}},                     // 4x + 6
      {{}, 1, {}},
      {{0, 0}, 1, {}},
      {{-6}, 1, {1}},
      {{0, 0, -5}, 0, {0, 1}},                 // -5 x^2
      {{-1, -3, -3, -1}, 0, {1, 1}},           // -(x + 1)^3
      {{1, 0, 1, 0}, 1, {1, 0, 1}},
      // x^2 + p is x^2 modulo the prime the test uses: the modular test fails
      // and the gcd over the integers decides.
      {{P, 0, 1}, 1, {P, 0, 1}},
      {{P, 2 * P, P + 1, 2, 1}, 0, {P, P, 1, 1}},  // (x^2 + p)(x + 1)^2
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "case of degree " << (int)c.a.size() - 1);
    dup_bz a, r;
    of(&a, c.a);
    of(&r, {42});
    EXPECT_EQ(dup_bz_squarefree_part(&r, &a), c.squarefree);
    EXPECT_TRUE(is(&r, c.part));
    EXPECT_TRUE(modulus_kept());
    EXPECT_EQ(dup_bz_squarefree_part(&a, &a), c.squarefree);  // in place
    EXPECT_TRUE(is(&a, c.part));
    // make_squarefree replaces only when a factor went.
    of(&a, c.a);
    dup_bz_make_squarefree(&a);
    if (c.squarefree) {
      ASSERT_EQ(a.dim, (int)c.a.size()) << "not even normalised";
      for (int i = 0; i < a.dim; i++) EXPECT_EQ(mpz_cmp_si(&a.data[i], c.a[i]), 0);
    } else {
      EXPECT_TRUE(is(&a, c.part));
    }
    EXPECT_TRUE(modulus_kept());
  }
}

// A = k f1 f2^2 f3^3 from random factors: the squarefree part is FLINT's
// A / gcd(A, A'), made primitive, and FLINT finds it squarefree.
TEST_F(DupBzModular, SquarefreePartsAgreeWithFlint) {
  struct Case {
    int l1, l2, l3, bits;
  };
  const Case cases[] = {{3, 1, 1, 10}, {2, 2, 1, 64}, {20, 10, 4, 100}, {60, 1, 12, 300}, {120, 40, 0, 64}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.l1 << " " << c.l2 << " " << c.l3);
    Ref f1, f2, f3, k, fa, g, want, in;
    random_poly(f1, rng, c.l1, c.bits);
    random_poly(f2, rng, c.l2, c.bits);
    random_poly(f3, rng, c.l3, c.bits);
    random_poly(k, rng, 1, 40);
    int want_flag;
    {
      Host host;
      fmpz_poly_mul(fa.f, f1.f, k.f);
      for (int i = 0; i < 2; i++) fmpz_poly_mul(fa.f, fa.f, f2.f);
      for (int i = 0; i < 3 && c.l3 > 0; i++) fmpz_poly_mul(fa.f, fa.f, f3.f);
      fmpz_poly_derivative(g.f, fa.f);
      fmpz_poly_gcd(g.f, fa.f, g.f);
      fmpz_poly_div(want.f, fa.f, g.f);
      fmpz_poly_primitive_part(want.f, want.f);
      fmpz_poly_primitive_part(in.f, fa.f);
      want_flag = fmpz_poly_is_squarefree(in.f);
      EXPECT_TRUE(fmpz_poly_is_squarefree(want.f));
    }
    dup_bz a, r;
    to_dup(&a, fa.f, 2);
    vec_bz_init(&r);
    EXPECT_EQ(dup_bz_squarefree_part(&r, &a), want_flag);
    EXPECT_TRUE(same(&r, want.f));
    EXPECT_TRUE(modulus_kept());
  }
}

TEST_F(DupBzModular, CoprimeModuloAPrime) {
  Ref g, u, v, ga, gb, gsq;
  random_poly(g, rng, 8, 100);
  random_poly(u, rng, 30, 100);
  random_poly(v, rng, 25, 100);
  {
    Host host;
    fmpz_poly_mul(ga.f, g.f, u.f);
    fmpz_poly_mul(gb.f, g.f, v.f);
    fmpz_poly_mul(gsq.f, ga.f, g.f);
  }
  dup_bz U, V, Vz, GA, GB, sq, none, zeros;
  to_dup(&U, u.f);
  to_dup(&V, v.f);
  to_dup(&Vz, v.f, 3);
  to_dup(&GA, ga.f);
  to_dup(&GB, gb.f);
  to_dup(&sq, gsq.f);
  vec_bz_init(&none);
  of(&zeros, {0, 0});
  struct Case {
    const dup_bz *a, *b;
    int want;
    const char *what;
  };
  const Case cases[] = {
      {&U, &V, 1, "coprime"},
      {&V, &U, 1, "coprime, swapped"},
      {&U, &Vz, 1, "coprime, zeros on top of the second"},
      {&GA, &GB, 0, "a common factor"},
      {&U, nullptr, 1, "squarefree"},
      {&sq, nullptr, 0, "a square factor"},
      {&none, &U, 0, "empty first"},
      {&U, &none, 0, "empty second"},
      {&U, &zeros, 0, "zero second"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dup_bz_coprime_mod_p(c.a, c.b), c.want) << c.what;
    EXPECT_TRUE(modulus_kept()) << c.what;
  }
  dup_bz five, x, sqr;
  of(&five, {5});
  of(&x, {0, 1});
  EXPECT_EQ(dup_bz_coprime_mod_p(&five, nullptr), 1);
  EXPECT_EQ(dup_bz_coprime_mod_p(&five, &x), 1);
  // x^2 + p is x^2 modulo the prime: no proof either way.
  const long P = (long)prime_for_monic();
  of(&sqr, {P, 0, 1});
  EXPECT_EQ(dup_bz_coprime_mod_p(&sqr, nullptr), 0);
  of(&sqr, {P + 1, 0, 1});
  EXPECT_EQ(dup_bz_coprime_mod_p(&sqr, nullptr), 1);
  EXPECT_TRUE(modulus_kept());
}

// A zero top coefficient leaves no prime to work with; an error inside the
// modular test gives the caller's modulus back.
TEST_F(DupBzModular, ErrorsLeaveTheModulusAsItWas) {
  static dup_bz a, r;
  of(&a, {1, 2, 0});
  std::string msg;
  EXPECT_EQ(catch_code([] { dup_bz_coprime_mod_p(&a, nullptr); }, &msg), SARN_EINPUT);
  EXPECT_EQ(msg, "modulus 0 out of range");
  EXPECT_TRUE(modulus_kept());

  Ref f, s;
  random_poly(f, rng, 40, 64);
  {
    Host host;
    fmpz_poly_mul(s.f, f.f, f.f);
  }
  to_dup(&a, s.f);
  of(&r, {9});
  EXPECT_EQ(interrupted_inside_modular_test([] { dup_bz_coprime_mod_p(&a, nullptr); }), SARN_EINTR);
  EXPECT_TRUE(modulus_kept());
  EXPECT_EQ(interrupted_inside_modular_test([] { dup_bz_squarefree_part(&r, &a); }), SARN_EINTR);
  EXPECT_TRUE(modulus_kept());
  EXPECT_TRUE(is(&r, {9})) << "the output is untouched";
  EXPECT_EQ(sarn_ts.cleanups, nullptr);
}

}  // namespace
