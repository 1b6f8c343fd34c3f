// Dyadic numbers.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <string>
#include <vector>

#include "gmp_on_heap.h"
#include "test_support.h"
#include "types/dyad.h"

namespace {

// Checks dyadic numbers m*2^e, a GMP integer mantissa with an int exponent, for both value and
// form: the mantissa must be odd, and zero must have exponent 0. Small cases go through the
// fixture's a, b and r and are compared field by field with expect. Random cases are compared with
// GMP rationals, which hold the same values exactly. The comparison is also run with counting
// allocation hooks installed, and the last test takes a number through a heap collection.
class Dyad : public HeapTest {
 protected:
  dyad a, b, r;
  // The override replaces the base version, so HeapTest::SetUp has to be called explicitly, and it
  // comes before the three initialisations.
  void SetUp() override {
    HeapTest::SetUp();
    dyad_init(&a);
    dyad_init(&b);
    dyad_init(&r);
  }
  static std::string str(const dyad *d) {
    char *buf = nullptr;
    size_t len = 0;
    // The stream sets buf and len, which are final only once it is closed; the text is then copied
    // by length and the malloc'd buffer freed here.
    FILE *f = open_memstream(&buf, &len);
    dyad_out(f, d);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
  }
  // The exact rational value as text "m*2^e" through MPFR-free integer math.
  static void expect(const dyad *d, long m, int e) {
    // Mantissa and exponent are compared separately, so an equal value in another form fails:
    // 12*2^0 is not accepted for 3*2^2.
    EXPECT_EQ(mpz_cmp_si(d->m, m), 0) << str(d);
    EXPECT_EQ(d->e, e) << str(d);
    EXPECT_TRUE(dyad_is_canonical(d));
  }
};

TEST_F(Dyad, SettersCanonicalise) {
  dyad_set_si_2exp(&a, 12, 0);
  expect(&a, 3, 2);
  dyad_set_si_2exp(&a, 0, 7);
  expect(&a, 0, 0);
  // INT32_MIN is -2^31, whose magnitude does not fit in an int; it has to come out as mantissa -1
  // with exponent 31.
  dyad_set_si_2exp(&a, INT32_MIN, 0);
  expect(&a, -1, 31);
  mpz_t z;
  mpz_init_set_si(z, -40);
  // -40 is -5*2^3, so the three factors of two cancel the exponent -3.
  dyad_set_z_2exp(&a, z, -3);
  expect(&a, -5, 0);
  dyad_set_si(&a, -6);
  expect(&a, -3, 1);
  mpz_clear(z);
}

TEST_F(Dyad, CanonicalTest) {
  // The fields are written directly because the setters would canonicalise the value and the
  // rejected forms could not be built.
  mpz_set_si(a.m, 6);
  a.e = 0;
  EXPECT_EQ(dyad_is_canonical(&a), 0);
  mpz_set_si(a.m, -6);
  EXPECT_EQ(dyad_is_canonical(&a), 0);
  mpz_set_si(a.m, 0);
  a.e = 1;
  EXPECT_EQ(dyad_is_canonical(&a), 0);
  dyad_canonicalize(&a);
  expect(&a, 0, 0);
}

TEST_F(Dyad, ComparisonIsMinusOneZeroOrOne) {
  // The operands need not be canonical: 3*2^-2 and 12*2^-4 are both 3/4. Other rows are close
  // calls, such as 2^10 against 1023, or 5*2^2 = 20 against 11*2 = 22.
  struct { long m1; int e1; long m2; int e2; int want; } table[] = {
      {1, 3, 3, 1, 1},      {-1, 3, -3, 1, -1}, {3, 0, 3, 0, 0},   {1, 10, 1023, 0, 1},
      {-5, 0, 0, 0, -1},    {0, 0, 7, -9, -1},  {0, 0, 0, 0, 0},   {-1, 0, 1, 0, -1},
      {5, 2, 11, 1, -1},    {11, 1, 5, 2, 1},   {-11, 1, -5, 2, -1}, {3, -2, 12, -4, 0},
      {12345, 0, 12346, 0, -1}};
  for (auto &t : table) {
    mpz_t m1, m2;
    mpz_init_set_si(m1, t.m1);
    mpz_init_set_si(m2, t.m2);
    EXPECT_EQ(dyad_cmp_z_2exp(m1, t.e1, m2, t.e2), t.want) << t.m1 << "*2^" << t.e1 << " vs " << t.m2 << "*2^" << t.e2;
    mpz_clears(m1, m2, nullptr);
  }
}

TEST_F(Dyad, ArithmeticAndEdgeValues) {
  dyad_set_si_2exp(&a, 3, -2);
  dyad_set_si_2exp(&b, 1, -2);
  dyad_add(&r, &a, &b);
  expect(&r, 1, 0);
  dyad_sub(&r, &a, &a);
  expect(&r, 0, 0);
  dyad_set_si(&a, 1);
  dyad_set_si(&b, 2);
  dyad_midpoint(&r, &a, &b);
  expect(&r, 3, -1);
  dyad_set_si(&a, -1);
  dyad_set_si(&b, 1);
  dyad_midpoint(&r, &a, &b);
  expect(&r, 0, 0);
  dyad_set_zero(&a);
  dyad_mul_2exp(&r, &a, 17);
  expect(&r, 0, 0);
  dyad_set_si(&b, 5);
  dyad_sub(&r, &a, &b);  // 0 - 5
  expect(&r, -5, 0);
  dyad_sub(&b, &a, &b);  // aliasing the subtrahend
  expect(&b, -5, 0);
  dyad_neg(&b, &b);
  expect(&b, 5, 0);
  dyad_mul_2exp(&b, &b, -3);
  expect(&b, 5, -3);
  // a is still zero here, and the expected precision is 1 rather than 0.
  EXPECT_EQ(dyad_prec_needed(&a), 1);
  dyad_set_si_2exp(&a, 5, 100);
  // Only the mantissa counts: 5 is 101 in binary, so three bits suffice whatever the exponent.
  EXPECT_EQ(dyad_prec_needed(&a), 3);
  dyad_add(&a, &a, &a);  // aliasing both operands
  expect(&a, 5, 101);
}

// Random sums and differences checked against exact rational arithmetic.
TEST_F(Dyad, RandomArithmeticMatchesRationals) {
  std::mt19937 rng(3);
  mpq_t qa, qb, qr, qd;
  mpq_inits(qa, qb, qr, qd, nullptr);
  // GMP's shift counts are unsigned, so a negative exponent is negated and turned into a division.
  auto to_q = [](mpq_t q, const dyad *d) {
    mpq_set_z(q, d->m);
    if (d->e >= 0)
      mpq_mul_2exp(q, q, d->e);
    else
      mpq_div_2exp(q, q, -d->e);
  };
  for (int i = 0; i < 2000; i++) {
    // The cast to int comes before the subtraction; in unsigned arithmetic the negative values
    // would wrap. Mantissas span -1000 to 1000 and exponents -40 to 40.
    dyad_set_si_2exp(&a, (int)(rng() % 2001) - 1000, (int)(rng() % 81) - 40);
    dyad_set_si_2exp(&b, (int)(rng() % 2001) - 1000, (int)(rng() % 81) - 40);
    to_q(qa, &a);
    to_q(qb, &b);
    int op = i % 3;
    if (op == 0) dyad_add(&r, &a, &b), mpq_add(qr, qa, qb);
    if (op == 1) dyad_sub(&r, &a, &b), mpq_sub(qr, qa, qb);
    if (op == 2) dyad_midpoint(&r, &a, &b), mpq_add(qr, qa, qb), mpq_div_2exp(qr, qr, 1);
    ASSERT_TRUE(dyad_is_canonical(&r));
    to_q(qd, &r);
    ASSERT_TRUE(mpq_equal(qd, qr)) << str(&a) << " op" << op << " " << str(&b);
    // mpq_cmp promises only a sign, so it is reduced to -1, 0 or 1 before the exact comparison.
    int c = mpq_cmp(qa, qb);
    ASSERT_EQ(dyad_cmp(&a, &b), (c > 0) - (c < 0));
  }
  mpq_clears(qa, qb, qr, qd, nullptr);
}

// Counts GMP's allocations while installed (and forwards them).
struct AllocCount {
  // GMP's hooks are plain function pointers with no context argument, so the lambdas can capture
  // nothing and the state must be static. Two instances must not overlap: the second would save
  // the counting hooks as the originals and forward to itself forever.
  static inline long calls = 0;
  static inline void *(*alloc)(size_t);
  static inline void *(*realloc)(void *, size_t, size_t);
  static inline void (*release)(void *, size_t);
  AllocCount() {
    mp_get_memory_functions(&alloc, &realloc, &release);
    calls = 0;
    mp_set_memory_functions([](size_t n) { return calls++, alloc(n); },
                            [](void *p, size_t o, size_t n) { return calls++, realloc(p, o, n); },
                            [](void *p, size_t n) { calls++, release(p, n); });
  }
  ~AllocCount() { mp_set_memory_functions(alloc, realloc, release); }
};

// Numbers of several limbs whose values share their top bit (the case the
// comparison decides on the digits), against exact rational comparison; the
// comparisons themselves allocate nothing (they serve as qsort comparators
// and must neither poll for an interrupt nor raise).
TEST_F(Dyad, LongNumbersWithTheSameTopCompareExactlyWithoutAllocating) {
  std::mt19937_64 rng(11);
  const int n = 3000;
  // mpz_t is an array type and cannot be a vector element, so the underlying struct is stored.
  // Pair i occupies slots 2i and 2i+1.
  std::vector<__mpz_struct> m(2 * n);
  std::vector<int> e(2 * n), want(n), same_top(n);
  mpq_t q1, q2;
  mpq_inits(q1, q2, nullptr);
  auto to_q = [](mpq_t q, const mpz_t z, int ex) {
    mpq_set_z(q, z);
    if (ex >= 0)
      mpq_mul_2exp(q, q, ex);
    else
      mpq_div_2exp(q, q, -ex);
  };
  for (int i = 0; i < n; i++) {
    mpz_ptr x = &m[2 * i], y = &m[2 * i + 1];
    mpz_inits(x, y, nullptr);
    // x: up to 5 limbs of random bits; y: x shifted by s bits (so y has the
    // same top once its exponent is moved by -s), then perhaps changed in one
    // bit or extended by low bits, and the sign shared.
    const int bits = 1 + (int)(rng() % 320);
    for (int b = 0; b < bits; b++)
      if (rng() & 1) mpz_setbit(x, b);
    // Forces the top bit, so that x has exactly the chosen number of bits and is never zero.
    mpz_setbit(x, bits - 1);
    const int s = (int)(rng() % 200) - 60;
    e[2 * i] = (int)(rng() % 401) - 200;
    if (s >= 0)
      mpz_mul_2exp(y, x, s);
    else
      mpz_fdiv_q_2exp(y, x, -s);
    // A right shift can drop all of x, for instance 10 bits shifted by 60.
    if (mpz_sgn(y) == 0) mpz_set_ui(y, 1);
    // Makes length plus exponent equal for both: if x has 10 bits and exponent 5, a y of 13 bits
    // gets exponent 2.
    e[2 * i + 1] = e[2 * i] + (int)mpz_sizeinbase(x, 2) - (int)mpz_sizeinbase(y, 2);
    switch (rng() % 4) {
      case 0: break;  // equal, or x with its low bits cut off
      case 1: mpz_combit(y, (mp_bitcnt_t)(rng() % mpz_sizeinbase(y, 2))); break;
      case 2: mpz_mul_2exp(y, y, 70), mpz_add_ui(y, y, 1 + rng() % 1000), e[2 * i + 1] -= 70; break;
      case 3: mpz_mul_2exp(y, y, 64), e[2 * i + 1] -= 64; break;  // the same value, other exponent
    }
    // Recorded after the changes, since flipping y's top bit in case 1 moves its top.
    same_top[i] = (long)mpz_sizeinbase(y, 2) + e[2 * i + 1] == (long)mpz_sizeinbase(x, 2) + e[2 * i];
    if (rng() & 1) mpz_neg(x, x), mpz_neg(y, y);
    to_q(q1, x, e[2 * i]);
    to_q(q2, y, e[2 * i + 1]);
    const int c = mpq_cmp(q1, q2);
    want[i] = (c > 0) - (c < 0);
  }
  std::vector<int> got(2 * n);
  {
    // The references were computed beforehand because mpq work allocates; the scope ends before
    // GMP is used again, which restores the former hooks.
    AllocCount count;
    for (int i = 0; i < n; i++) {
      got[2 * i] = dyad_cmp_z_2exp(&m[2 * i], e[2 * i], &m[2 * i + 1], e[2 * i + 1]);
      got[2 * i + 1] = dyad_cmp_z_2exp(&m[2 * i + 1], e[2 * i + 1], &m[2 * i], e[2 * i]);
    }
    EXPECT_EQ(AllocCount::calls, 0);
  }
  int equal = 0, top = 0;
  for (int i = 0; i < n; i++) {
    ASSERT_EQ(got[2 * i], want[i]) << i;
    // Swapping the operands must flip the sign exactly.
    ASSERT_EQ(got[2 * i + 1], -want[i]) << i;
    equal += want[i] == 0;
    top += same_top[i];
  }
  // The pairs reach the cases decided on the digits, equal values among them.
  EXPECT_GT(top, n / 2);
  // Without these minimums the test could pass on pairs that never reach the digit comparison or
  // are never equal.
  EXPECT_GT(equal, n / 10);
  for (auto &z : m) mpz_clear(&z);
  mpq_clears(q1, q2, nullptr);
}

TEST_F(Dyad, ConversionsWithMpfrAndDouble) {
  mpfr_t f;
  mpfr_init2(f, 200);
  dyad_set_si_2exp(&a, -7, -4);
  EXPECT_EQ(dyad_get_mpfr(f, &a, MPFR_RNDN), 0);
  EXPECT_EQ(mpfr_get_d(f, MPFR_RNDN), -7.0 / 16);
  dyad_set_mpfr(&b, f);
  expect(&b, -7, -4);
  dyad_set_zero(&a);
  // f starts out negative so that a stale value or sign would show; zero must convert to +0.
  mpfr_set_si(f, -3, MPFR_RNDN);
  EXPECT_EQ(dyad_get_mpfr(f, &a, MPFR_RNDN), 0);
  EXPECT_TRUE(mpfr_zero_p(f));
  EXPECT_FALSE(mpfr_signbit(f));
  mpfr_set_nan(f);
  dyad_set_mpfr(&b, f);
  expect(&b, 0, 0);
  // Rounding of a long mantissa: 2^100 + 1 at 53 bits, toward +inf.
  mpz_t z;
  mpz_init_set_ui(z, 1);
  mpz_mul_2exp(z, z, 100);
  mpz_add_ui(z, z, 1);
  dyad_set_z_2exp(&a, z, 0);
  mpfr_set_prec(f, 53);
  // The returned value is MPFR's ternary: positive when the result lies above the exact one,
  // negative when below. 2^100 + 1 needs 101 bits, so 53 bits cannot hold it.
  EXPECT_GT(dyad_get_mpfr(f, &a, MPFR_RNDU), 0);
  EXPECT_LT(dyad_get_mpfr(f, &a, MPFR_RNDD), 0);

  EXPECT_EQ(dyad_get_d(&a), ldexp(1.0, 100));
  dyad_set_si_2exp(&a, 3, -1);
  EXPECT_EQ(dyad_get_d(&a), 1.5);
  // A mantissa of 2000 bits with a compensating exponent stays finite.
  mpz_ui_pow_ui(z, 3, 1300);
  dyad_set_z_2exp(&a, z, -2058);
  // 3^1300 is about 2^2060.5, far beyond a double, but times 2^-2058 it is only about 5.5. The
  // reference goes through logarithms to avoid the overflow, hence the relative tolerance.
  double want = exp(1300 * log(3.0) - 2058 * log(2.0));
  EXPECT_NEAR(dyad_get_d(&a), want, want * 1e-12);
  EXPECT_TRUE(isfinite(dyad_get_d(&a)));
  dyad_set_si_2exp(&a, 1, 5000);
  EXPECT_TRUE(isinf(dyad_get_d(&a)));
  mpz_clear(z);
  mpfr_clear(f);
}

TEST_F(Dyad, Printing) {
  dyad_set_zero(&a);
  EXPECT_EQ(str(&a), "0");
  dyad_set_si_2exp(&a, -7, -4);
  EXPECT_EQ(str(&a), "-7*2^-4");
  dyad_set_si(&a, 3);
  EXPECT_EQ(str(&a), "3");
  dyad_set_si_2exp(&a, 5, -3);
  EXPECT_EQ(str(&a), "5*2^-3");
}

TEST_F(Dyad, SwapCopyAndSurviveACollection) {
  dyad_set_si_2exp(&a, 9, 3);
  dyad_init_copy(&r, &a);
  expect(&r, 9, 3);
  dyad_set_si(&b, -1);
  dyad_swap(&a, &b);
  expect(&a, -1, 0);
  expect(&b, 9, 3);
  mark_heap(h);
  dyad k;
  dyad_init(&k);
  mpz_ui_pow_ui(k.m, 7, 300);
  k.e = -5;
  mpz_t junk;
  mpz_init(junk);
  mpz_ui_pow_ui(junk, 11, 500);
  // Registers k as a root before the collection, which must keep its mantissa intact; junk is
  // deliberately left unregistered.
  dyad_set_root(&k);
  collecte_heap(h);
  unmark_heap(h);
  mpz_t want;
  mpz_init(want);
  mpz_ui_pow_ui(want, 7, 300);
  EXPECT_EQ(mpz_cmp(k.m, want), 0);
  EXPECT_EQ(k.e, -5);
}

}  // namespace
