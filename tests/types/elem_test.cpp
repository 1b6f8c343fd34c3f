// The element rules: residue arithmetic against GMP under several primes,
// the 64-bit word reductions, wrapping int arithmetic, the tests of the dense
// domains, and the multiply-adds with a scratch element against the exported
// single-number helpers.
#include <gtest/gtest.h>
#include <limits.h>

#include <random>
#include <string>
#include <vector>

#include "gmp_on_heap.h"
#include "numbers.h"
#include "types/elem_impl.h"
#include "types/primes.h"

namespace {

using sarn::Elem;

// ---------------------------------------------------------------------------
// Residues

struct Zp32 {
  using E = zp32;
  static void set_modulus(uint64_t p) { zp32_set_modulus((unsigned)p); }
  static std::vector<uint64_t> primes() { return {2, 3, 7, 65537, 1073741789}; }  // the last below 2^30
};
struct Zp64 {
  using E = zp64;
  static void set_modulus(uint64_t p) { zp64_set_modulus(p); }
  static std::vector<uint64_t> primes() {
    return {2, 3, 7, 4294967311u, UINT64_C(9223372036854775783)};  // the last below 2^63
  }
};

template <class T>
class Residues : public ::testing::Test {};
using ResidueKinds = ::testing::Types<Zp32, Zp64>;
TYPED_TEST_SUITE(Residues, ResidueKinds);

// x mod p in [0, p) by GMP.
uint64_t mod_ref(mpz_srcptr x, uint64_t p) {
  mpz_t r, m;
  mpz_inits(r, m, nullptr);
  mpz_set_ui(m, p);
  mpz_fdiv_r(r, x, m);
  uint64_t v = mpz_get_ui(r);
  mpz_clears(r, m, nullptr);
  return v;
}

// Every operation on random residues and on 0, 1 and p - 1, for primes from
// 2 to the top of the range, against the same computation on integers.
TYPED_TEST(Residues, ArithmeticAgreesWithIntegersModuloP) {
  using T = TypeParam;
  using E = typename T::E;
  using R = Elem<E>;
  std::mt19937_64 rng(5);
  mpz_t x, y;
  mpz_inits(x, y, nullptr);
  for (uint64_t p : T::primes()) {
    T::set_modulus(p);
    std::vector<uint64_t> vals = {0, 1, p - 1, p / 2};
    for (int k = 0; k < 12; k++) vals.push_back(rng() % p);
    for (uint64_t a : vals)
      for (uint64_t b : vals) {
        E ea = (E)a, eb = (E)b, ec = (E)vals[(a + b) % vals.size()], r;
        uint64_t c = ec;
        std::string at = "p " + std::to_string(p) + " a " + std::to_string(a) + " b " + std::to_string(b);
        mpz_set_ui(x, a);
        mpz_add_ui(x, x, b);
        R::add(&r, &ea, &eb);
        ASSERT_EQ((uint64_t)r, mod_ref(x, p)) << "add " << at;
        mpz_set_ui(x, a);
        mpz_sub_ui(x, x, b);
        R::sub(&r, &ea, &eb);
        ASSERT_EQ((uint64_t)r, mod_ref(x, p)) << "sub " << at;
        mpz_set_ui(x, a);
        mpz_neg(x, x);
        R::neg(&r, &ea);
        ASSERT_EQ((uint64_t)r, mod_ref(x, p)) << "neg " << at;
        mpz_set_ui(x, a);
        mpz_mul_ui(x, x, b);
        R::mul(&r, &ea, &eb);
        ASSERT_EQ((uint64_t)r, mod_ref(x, p)) << "mul " << at;
        mpz_set_ui(y, b);
        mpz_mul_ui(y, y, c);
        mpz_add_ui(y, y, a);
        R::mul_add(&r, &ea, &eb, &ec, nullptr);
        ASSERT_EQ((uint64_t)r, mod_ref(y, p)) << "mul_add " << at << " c " << c;
        // Every operand may be the output.
        r = ea;
        R::mul_add(&r, &r, &eb, &ec, nullptr);
        ASSERT_EQ((uint64_t)r, mod_ref(y, p)) << "mul_add in place " << at;
      }
    for (int s : {0, 1, -1, 7, -7, INT_MAX, INT_MIN, INT_MIN + 1, (int)(rng() >> 40), -(int)(rng() >> 40)}) {
      E r;
      mpz_set_si(x, s);
      R::set_si(&r, s);
      ASSERT_EQ((uint64_t)r, mod_ref(x, p)) << "set_si " << s << " mod " << p;
    }
    for (unsigned u : {0u, 1u, 6u, 7u, 8u, 0x80000000u, 0xffffffffu}) {
      E r;
      mpz_set_ui(x, u);
      R::set_ui(&r, u);
      ASSERT_EQ((uint64_t)r, mod_ref(x, p)) << "set_ui " << u << " mod " << p;
    }
    E one = 1, zero = 0, other = (E)(p - 1);
    EXPECT_TRUE(R::is_one(&one));
    EXPECT_EQ(R::is_one(&other), p == 2);
    EXPECT_TRUE(R::is_zero(&zero));
    EXPECT_FALSE(R::is_zero(&one));
  }
  mpz_clears(x, y, nullptr);
}

// The examples of the dense template's conversions, modulo 7.
TYPED_TEST(Residues, SignedConversionsModuloSeven) {
  using E = typename TypeParam::E;
  TypeParam::set_modulus(7);
  struct Case {
    int s;
    E want;
  };
  for (Case c : std::vector<Case>{{-1, 6}, {-7, 0}, {INT_MIN, 5}, {13, 6}}) {
    E r;
    Elem<E>::set_si(&r, c.s);
    EXPECT_EQ(r, c.want) << c.s;
  }
}

// The reductions of one and two words modulo a 64-bit prime (the delayed
// reductions of the products and sweeps), against 128-bit division: words
// at and around multiples of p and at the extremes, and random ones, for
// primes of every size, so that the high word is below p, above it, and at
// its largest.
TEST(Zp64Reduce, OneAndTwoWordsAgreeWithDivision) {
  std::mt19937_64 rng(11);
  for (int bits : {2, 3, 17, 31, 32, 33, 40, 62, 63}) {
    uint64_t p = sarn_prime_below(UINT64_C(1) << bits);
    zp64_mod m;
    zp64_mod_init(&m, p);
    std::vector<uint64_t> words = {0, 1, 2, p - 1, p, p + 1, 2 * p - 1, UINT64_MAX, UINT64_MAX - 1,
                                   UINT64_MAX / p * p, UINT64_MAX / p * p - 1, UINT64_C(1) << 63};
    for (int k = 0; k < 24; k++) words.push_back(rng());
    for (uint64_t x : words) ASSERT_EQ(sarn::zp64_reduce_u64(x, &m), x % p) << "p " << p << " x " << x;
    for (uint64_t hi : words)
      for (uint64_t lo : words) {
        unsigned __int128 v = ((unsigned __int128)hi << 64) | lo;
        ASSERT_EQ(sarn::zp64_reduce_u128(hi, lo, &m), (uint64_t)(v % p)) << "p " << p << " hi " << hi << " lo " << lo;
      }
  }
}

// ---------------------------------------------------------------------------
// 32-bit ints: two's-complement wrapping

TEST(IntgrRule, WrapsModuloTwoToThe32) {
  using R = Elem<intgr>;
  struct Case {
    int a, b, c;
  };
  const std::vector<Case> cases = {
      {INT_MAX, 1, 2}, {INT_MIN, -1, INT_MIN}, {65536, 65536, 3}, {-5, 7, -11}, {0, INT_MIN, -1}};
  auto wrap = [](int64_t v) { return (int)(uint32_t)(uint64_t)v; };
  for (const Case &k : cases) {
    int r;
    R::add(&r, &k.a, &k.b);
    EXPECT_EQ(r, wrap((int64_t)k.a + k.b));
    R::sub(&r, &k.a, &k.b);
    EXPECT_EQ(r, wrap((int64_t)k.a - k.b));
    R::neg(&r, &k.a);
    EXPECT_EQ(r, wrap(-(int64_t)k.a));
    R::mul(&r, &k.a, &k.b);
    EXPECT_EQ(r, wrap((int64_t)k.a * k.b));
    R::mul_add(&r, &k.a, &k.b, &k.c, nullptr);
    EXPECT_EQ(r, wrap((int64_t)k.a + (int64_t)k.b * k.c));
  }
  int r;
  R::set_ui(&r, 0xffffffffu);
  EXPECT_EQ(r, -1);
  R::set_ui(&r, 0x80000000u);
  EXPECT_EQ(r, INT_MIN);
  R::mul_d(&r, &cases[3].b, -2.9);  // 7 * -2
  EXPECT_EQ(r, -14);
}

// ---------------------------------------------------------------------------
// Multiprecision rules

class Multiprecision : public HeapTest {};

// The one test of intervals: both endpoints equal 1, where MPFR reports a NaN
// endpoint as equal.
TEST_F(Multiprecision, IntervalOneTest) {
  struct Case {
    double lo, hi;
    bool one;
  };
  bfi x;
  mpfi_init2(&x, 64);
  for (Case c : std::vector<Case>{{1, 1, true}, {1, 2, false}, {0, 1, false}, {-1, -1, false}, {NAN, NAN, true}}) {
    mpfr_set_d(&x.left, c.lo, MPFR_RNDD);
    mpfr_set_d(&x.right, c.hi, MPFR_RNDU);
    EXPECT_EQ(Elem<bfi>::is_one(&x), c.one) << c.lo << " " << c.hi;
  }
  mpz_t z;
  mpz_init_set_ui(z, 1);
  EXPECT_TRUE(Elem<bz>::is_one(z));
  mpz_set_si(z, -1);
  EXPECT_FALSE(Elem<bz>::is_one(z));
  mpz_clear(z);
  mpfi_clear(&x);
}

enum Alias { NONE, R_IS_A, R_IS_B, R_IS_C, ALL_SAME };

template <class E>
class FusedRule : public HeapTest {};
using FusedKinds = ::testing::Types<bfi, bfr, bz>;
TYPED_TEST_SUITE(FusedRule, FusedKinds);

// mul_add and mul_add_d with one scratch element reused across results of
// different precisions round exactly as the exported helpers (a temporary at
// the result's precision, under a mark of their own), for every aliasing.
TYPED_TEST(FusedRule, ScratchRoundsAsTheSingleNumberHelper) {
  using E = TypeParam;
  using R = Elem<E>;
  std::mt19937 rng(31);
  E t, a, b, c, r, ref;
  R::init_prec(&t, 17);  // a precision no result has: the rule adopts r's
  // Consecutive results differ in precision, so the scratch always has
  // another precision than the result when a multiply-add starts.
  for (int trial = 0; trial < 12; trial++)
    for (int alias = NONE; alias <= ALL_SAME; alias++)
      for (int rp : {12, 53, 200, 64}) {
        for (E *x : {&a, &b, &c}) {
          R::init_prec(x, 200);
          random_value(x, rng);
        }
        // r at its own precision, the operands at 200 bits; an aliased
        // operand is r itself, holding the operand's value.
        for (E *x : {&r, &ref}) R::init_prec(x, rp);
        random_value(&r, rng);
        R::copy(&ref, &r);
        E *pa = &a, *pb = &b, *pc = &c, *qa = &a, *qb = &b, *qc = &c;
        E *src = alias == R_IS_A || alias == ALL_SAME ? &a : alias == R_IS_B ? &b : &c;
        if (alias != NONE) {
          R::copy(&r, src);
          R::copy(&ref, src);
        }
        if (alias == R_IS_A || alias == ALL_SAME) pa = &r, qa = &ref;
        if (alias == R_IS_B || alias == ALL_SAME) pb = &r, qb = &ref;
        if (alias == R_IS_C || alias == ALL_SAME) pc = &r, qc = &ref;
        if (trial % 2) {
          R::mul_add(&r, pa, pb, pc, &t);
          mul_add_helper(&ref, qa, qb, qc);
        } else {
          double d = ((double)(rng() % 20001) - 10000.0) / 64.0;
          R::mul_add_d(&r, pa, pb, d, &t);
          mul_add_d_helper(&ref, qa, qb, d);
        }
        ASSERT_TRUE(same(&r, &ref)) << "prec " << rp << " alias " << alias << " trial " << trial;
        for (E *x : {&a, &b, &c, &r, &ref}) R::clear(x);
      }
  R::clear(&t);
}

}  // namespace
