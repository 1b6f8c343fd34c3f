// Primes and the prime-field moduli.
#include <flint/ulong_extras.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "test_support.h"
#include "types/primes.h"

namespace {

// The bound is strict: 5 gives 3, not 5 itself. sarn_prime_start(b) must give the largest prime
// below 2^b, so 2 gives 3, 30 gives 2^30 - 35, 31 gives 2^31 - 1 and 62 gives 2^62 - 57.
TEST(Primes, BelowAboveAndStart) {
  struct { uint64_t n, below; } below[] = {{3, 2}, {4, 3}, {5, 3}, {6, 5}, {1000, 997}, {(1ull << 31), 2147483647}};
  for (auto &c : below) EXPECT_EQ(sarn_prime_below(c.n), c.below) << c.n;
  EXPECT_EQ(sarn_prime_start(30), 1073741789u);
  EXPECT_EQ(sarn_prime_start(31), 2147483647u);
  EXPECT_EQ(sarn_prime_start(62), 4611686018427387847u);
  EXPECT_EQ(sarn_prime_start(2), 3u);
  EXPECT_EQ(sarn_prime_above(1000), 1009u);
  EXPECT_EQ(sarn_prime_above(2), 3u);

  EXPECT_EQ(catch_code([] { sarn_prime_below(2); }), -3);
  EXPECT_STREQ(sarn_last_error_msg(), "no prime below 2");
  for (int bits : {1, 64, -5}) {
    EXPECT_EQ(catch_code([bits] { sarn_prime_start(bits); }), -3);
    EXPECT_EQ(std::string(sarn_last_error_msg()), "prime size " + std::to_string(bits) + " out of range");
  }
  // The argument is 2^63 - 1, the largest 63-bit value, so every larger prime needs a 64th bit.
  EXPECT_EQ(catch_code([] { sarn_prime_above(UINT64_C(9223372036854775807)); }), -3);
  EXPECT_STREQ(sarn_last_error_msg(), "no prime of at most 63 bits above 9223372036854775807");
}

TEST(Primes, PrimalityAgreesWithTrialDivision) {
  for (uint64_t n = 0; n < 5000; n++) {
    bool prime = n >= 2;
    for (uint64_t d = 2; d * d <= n && prime; d++) prime = n % d != 0;
    ASSERT_EQ(sarn_is_prime(n), prime ? 1 : 0) << n;
  }
  // 2^62 - 57 is prime, and the number two above it is a multiple of 3.
  EXPECT_EQ(sarn_is_prime(UINT64_C(4611686018427387847)), 1);
  EXPECT_EQ(sarn_is_prime(UINT64_C(4611686018427387849)), 0);
}

int accept_none(uint64_t, void *) { return 0; }
// Counts its calls through ctx, so a test can tell how many candidates were offered as well as
// which one was accepted.
int accept_1_mod_4(uint64_t p, void *ctx) {
  ++*(int *)ctx;
  return p % 4 == 1;
}

TEST(Primes, NextWithAndWithoutPredicate) {
  EXPECT_EQ(sarn_prime_next(5, nullptr, nullptr), 3u);
  // The search runs downwards and ends at 3: the prime 2 is not handed out, so asking for the one
  // after 3 is an error.
  EXPECT_EQ(catch_code([] { sarn_prime_next(3, nullptr, nullptr); }), -4);
  EXPECT_STREQ(sarn_last_error_msg(), "out of primes");
  EXPECT_EQ(catch_code([] { sarn_prime_next(100, accept_none, nullptr); }), -4);
  int asked = 0;
  EXPECT_EQ(sarn_prime_next(100, accept_1_mod_4, &asked), 97u);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(sarn_prime_next(97, accept_1_mod_4, &asked), 89u);  // 83 refused
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(sarn_prime_next(11, accept_1_mod_4, &asked), 5u);  // 7 refused
  asked = 0;
  EXPECT_EQ(catch_code([&] { sarn_prime_next(5, accept_1_mod_4, &asked); }), -4);  // 3 refused
  // With 3 refused the search gives up without offering 2, so the predicate is asked once.
  EXPECT_EQ(asked, 1);
}

TEST(Primes, DrawSkipsDivisorsAndNotDividing) {
  uint64_t out[3] = {0, 0, 0};
  // A count of zero writes nothing and hands back the starting bound.
  EXPECT_EQ(sarn_primes_draw(out, 0, 100, nullptr), 100u);
  EXPECT_EQ(out[0], 0u);
  mpz_t six;
  mpz_init_set_ui(six, 6);
  EXPECT_EQ(catch_code([&] { sarn_primes_draw(out, 3, 8, six); }), -4);  // 7, 5, then 3 divides 6
  // The return value is the last prime drawn, so it equals out[2].
  EXPECT_EQ(sarn_primes_draw(out, 3, 14, six), 7u);
  EXPECT_EQ(out[0], 13u);
  EXPECT_EQ(out[1], 11u);
  EXPECT_EQ(out[2], 7u);
  mpz_t z;
  mpz_init_set_ui(z, 1001);  // 7 * 11 * 13
  // 13, 11 and 7 all divide 1001, so the draw goes on to 5 and 3.
  EXPECT_EQ(sarn_primes_draw(out, 2, 14, z), 3u);
  EXPECT_EQ(out[0], 5u);
  EXPECT_EQ(out[1], 3u);

  // Every prime divides 0, so 0 is returned to say that there is none.
  mpz_set_ui(z, 0);
  EXPECT_EQ(sarn_prime_not_dividing(z), 0u);
  mpz_set_ui(z, 1);
  EXPECT_EQ(sarn_prime_not_dividing(z), 4611686018427387847u);
  mpz_set_ui(z, UINT64_C(4611686018427387847));
  EXPECT_EQ(sarn_prime_not_dividing(z), 4611686018427387817u);
  // z becomes minus the product of the two primes returned so far: two limbs and a negative sign,
  // and both primes must be passed over.
  mpz_mul_ui(z, z, UINT64_C(4611686018427387817));
  mpz_neg(z, z);
  uint64_t p = sarn_prime_not_dividing(z);
  EXPECT_LT(p, 4611686018427387817u);
  EXPECT_EQ(sarn_is_prime(p), 1);
  EXPECT_NE(mpz_tdiv_ui(z, p), 0u);
  mpz_clears(six, z, nullptr);
}

TEST(Moduli, Zp32RecordFields) {
  for (unsigned p : {2u, 3u, 65521u, 65537u, 131071u, 1073741789u, (1u << 30) - 35}) {
    zp32_mod m;
    zp32_mod_init(&m, p);
    unsigned __int128 two64 = (unsigned __int128)1 << 64;
    EXPECT_EQ(m.p, p);
    EXPECT_EQ(m.pinv, (uint64_t)(two64 / p));
    // b is the bit length of p - 1, the largest residue. A product of two residues is below
    // 2^(2b), so 2^(63 - 2b) of them add up below 2^63; the exponent is capped at 30. For p =
    // 65537, b = 17 gives 2^29; for 2^30 - 35, b = 30 gives 8.
    int b = 64 - __builtin_clzll((uint64_t)p - 1);
    EXPECT_EQ(m.acc_bound, UINT64_C(1) << std::min(63 - 2 * b, 30)) << p;
    EXPECT_EQ(m.red62, (UINT64_C(1) << 62) / p * p);
    EXPECT_EQ(m.p2, (uint64_t)p * p);
    EXPECT_EQ(m.pow32, (UINT64_C(1) << 32) % p);
    nmod_t ref;
    nmod_init(&ref, p);  // FLINT's own record
    EXPECT_EQ(m.mod.n, ref.n);
    EXPECT_EQ(m.mod.ninv, ref.ninv);
    EXPECT_EQ(m.mod.norm, ref.norm);
  }
  zp32_mod m;
  zp32_mod_init(&m, 65521);
  EXPECT_EQ(m.acc_bound, 1u << 30);
  zp32_mod_init(&m, 65537);
  EXPECT_EQ(m.acc_bound, 1u << 29);
  zp32_mod_init(&m, (1u << 30) - 35);
  EXPECT_EQ(m.acc_bound, 8u);
  // The starting record of every thread is the one of p = 2.
  zp32_mod two;
  zp32_mod_init(&two, 2);
  zp32_mod start;
  // A new thread is needed because this one may already have had its modulus set. join comes
  // before the comparisons, so start is written by then.
  std::thread([&] { start = sarn_ts.sarn_zp32_mod; }).join();
  EXPECT_EQ(start.p, two.p);
  EXPECT_EQ(start.pinv, two.pinv);
  EXPECT_EQ(start.acc_bound, two.acc_bound);
  EXPECT_EQ(start.red62, two.red62);
  EXPECT_EQ(start.p2, two.p2);
  EXPECT_EQ(start.pow32, two.pow32);
  EXPECT_EQ(start.mod.n, two.mod.n);
  EXPECT_EQ(start.mod.ninv, two.mod.ninv);
  EXPECT_EQ(start.mod.norm, two.mod.norm);
  zp64_mod two64, start64;
  zp64_mod_init(&two64, 2);
  std::thread([&] { start64 = sarn_ts.sarn_zp64_mod; }).join();
  EXPECT_EQ(start64.n, two64.n);
  EXPECT_EQ(start64.ninv, two64.ninv);
  EXPECT_EQ(start64.norm, two64.norm);
}

TEST(Moduli, RangeErrorsLeaveTheModulusUnchanged) {
  // A known modulus goes in first, so a refused call that still changed the record would show.
  zp32_set_modulus(7);
  EXPECT_EQ(catch_code([] { zp32_set_modulus(1u << 30); }), -3);
  EXPECT_STREQ(sarn_last_error_msg(), "modulus 1073741824 out of range for zp32");
  EXPECT_EQ(catch_code([] { zp32_set_modulus(1); }), -3);
  EXPECT_EQ(sarn_ts.sarn_zp32_mod.p, 7u);
  // 2^30 - 1 is the last value accepted. It is a multiple of 3, so the range is checked and
  // primality is not.
  zp32_set_modulus((1u << 30) - 1);
  EXPECT_EQ(sarn_ts.sarn_zp32_mod.p, (1u << 30) - 1);

  zp64_set_modulus(11);
  EXPECT_EQ(catch_code([] { zp64_set_modulus(UINT64_C(1) << 63); }), -3);
  EXPECT_STREQ(sarn_last_error_msg(), "modulus 9223372036854775808 out of range");
  EXPECT_EQ(sarn_ts.sarn_zp64_mod.n, 11u);
}

TEST(Moduli, Zp64RecordMatchesFlint) {
  for (uint64_t p : {UINT64_C(2), UINT64_C(3), UINT64_C(1000003), UINT64_C(4611686018427387847),
                     UINT64_C(9223372036854775783)}) {
    zp64_mod m;
    zp64_mod_init(&m, p);
    nmod_t ref;
    nmod_init(&ref, p);
    EXPECT_EQ(m.n, ref.n);
    EXPECT_EQ(m.ninv, ref.ninv) << p;
    EXPECT_EQ(m.norm, ref.norm);
  }
}

TEST(Moduli, InverseAndPower) {
  EXPECT_EQ(sarn_inv_mod_ui(3, 7), 5u);
  // The argument need not be reduced: 8 is 3 modulo 5, and 3 * 2 = 6 = 5 + 1.
  EXPECT_EQ(sarn_inv_mod_ui(8, 5), 2u);
  EXPECT_EQ(sarn_inv_mod_ui(1, 1000), 1u);
  for (uint64_t m : {UINT64_C(101), UINT64_C(1073741789), UINT64_C(4611686018427387847)})
    for (uint64_t a : {UINT64_C(2), UINT64_C(12345), m - 1, m + 5}) {
      uint64_t inv = sarn_inv_mod_ui(a, m);
      EXPECT_EQ((uint64_t)((unsigned __int128)(a % m) * inv % m), 1u) << a << " mod " << m;
      EXPECT_GE(inv, 1u);
      EXPECT_LT(inv, m);
    }
  EXPECT_EQ(catch_code([] { sarn_inv_mod_ui(0, 7); }), -4);
  EXPECT_STREQ(sarn_last_error_msg(), "inverse of 0 modulo 7");
  // gcd(6, 9) = 3, so no inverse exists although 6 is not zero; zero has a message of its own.
  EXPECT_EQ(catch_code([] { sarn_inv_mod_ui(6, 9); }), -4);
  EXPECT_STREQ(sarn_last_error_msg(), "6 is not invertible modulo 9");

  for (uint64_t p : {UINT64_C(11), UINT64_C(1073741789), UINT64_C(9223372036854775783)}) {
    zp64_mod m;
    zp64_mod_init(&m, p);
    EXPECT_EQ(zp64_powm(12345, 0, &m), 1u);
    // An unreduced base: p + 2 is 2 modulo p, and 2^3 = 8.
    EXPECT_EQ(zp64_powm(p + 2, 3, &m), p > 8 ? 8u : 8u % p);
    for (uint64_t a : {UINT64_C(3), p - 1, UINT64_C(987654321)}) {
      // Fermat: a^(p-1) = 1 for a prime p not dividing a.
      if (a % p) EXPECT_EQ(zp64_powm(a, p - 1, &m), 1u);
      EXPECT_EQ(zp64_powm(a, 5, &m), n_powmod2_ui_preinv(a % p, 5, p, n_preinvert_limb(p)));
    }
  }
}

}  // namespace
