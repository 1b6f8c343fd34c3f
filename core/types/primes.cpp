// Primes and the word-size prime-field moduli.
#include "types/primes.h"

#include <flint/ulong_extras.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "types/tuning.h"

namespace {

// GMP's probable-prime test with PRIME_TEST_REPS (30) rounds on a 64-bit word.
bool probable_prime(uint64_t n) {
  // The read-only z points straight at limb, so limb must outlive it, and z is never cleared.
  mp_limb_t limb = n;
  mpz_t z;
  mpz_roinit_n(z, &limb, 1);  // no allocation
  return mpz_probab_prime_p(z, sarn::PRIME_TEST_REPS) > 0;
}

inline int bit_length(uint64_t x) { return x ? 64 - __builtin_clzll(x) : 0; }

// (hi:lo) mod n for a normalised n (top bit set), by FLINT's pre-inverted
// two-word reduction: the quotient estimate from ninv, then a conditional
// add-back and a final conditional subtraction.
inline uint64_t reduce_normalised(uint64_t hi, uint64_t lo, uint64_t n, uint64_t ninv) {
  // Requires hi < n, so that the quotient fits one word.
  unsigned __int128 q = (unsigned __int128)ninv * hi + (((unsigned __int128)hi << 64) | lo);
  uint64_t q1 = (uint64_t)(q >> 64) + 1, q0 = (uint64_t)q;
  uint64_t r = lo - q1 * n;
  if (r > q0) r += n;
  if (r >= n) r -= n;
  return r;
}

// a * b mod p through the normalised modulus.
inline uint64_t mulmod(uint64_t a, uint64_t b, const zp64_mod *m) {
  // Shifting both the product and p left by norm scales the remainder by the same power of two,
  // which the last shift removes. One factor may exceed p as long as a * b < p * 2^64.
  unsigned __int128 t = (unsigned __int128)a * b;
  uint64_t hi = (uint64_t)(t >> 64), lo = (uint64_t)t;
  unsigned s = (unsigned)m->norm;
  // The test on s avoids a shift by 64, which is undefined.
  uint64_t nh = s ? (hi << s) | (lo >> (64 - s)) : hi;
  uint64_t nl = lo << s;
  return reduce_normalised(nh, nl, m->n << s, m->ninv) >> s;
}

}  // namespace

extern "C" {

int sarn_is_prime(uint64_t n) {
  if (n < 2) return 0;
  if (n == 2 || n == 3) return 1;
  if (n % 2 == 0) return 0;
  return probable_prime(n);
}

uint64_t sarn_prime_below(uint64_t n) {
  if (n < 3) sarn_raise(SARN_EINPUT, "no prime below %llu", (unsigned long long)n);
  if (n == 3) return 2;
  uint64_t c = (n - 1) | 1;  // the largest odd number below n
  // An odd n gives itself back: 9 becomes 8 | 1 = 9, then 7, while 10 gives 9 at once.
  if (c >= n) c -= 2;
  for (; c > 3; c -= 2)
    if (probable_prime(c)) return c;
  return 3;
}

uint64_t sarn_prime_above(uint64_t n) {
  mpz_t z;
  mpz_init_set_ui(z, n);
  mpz_nextprime(z, z);
  if (mpz_sizeinbase(z, 2) > 63) {
    mpz_clear(z);
    sarn_raise(SARN_EINPUT, "no prime of at most %d bits above %llu", 63, (unsigned long long)n);
  }
  uint64_t p = mpz_get_ui(z);
  mpz_clear(z);
  return p;
}

uint64_t sarn_prime_start(int bits) {
  if (bits < 2 || bits > 63) sarn_raise(SARN_EINPUT, "prime size %d out of range", bits);
  return sarn_prime_below((uint64_t)1 << bits);
}

// The search starts strictly below p, so passing the result back in continues the walk. It stops
// at 3 and never yields 2.
uint64_t sarn_prime_next(uint64_t p, sarn_prime_pred pred, void *ctx) {
  for (;;) {
    if (p <= 3) sarn_raise(SARN_EPRIME, "out of primes");
    p = sarn_prime_below(p);
    if (!pred || pred(p, ctx)) return p;
  }
}

uint64_t sarn_primes_draw(uint64_t *out, int k, uint64_t p, const bz *z) {
  // Primes that divide z are skipped without counting. The return value is the last prime tried,
  // from which a later call can go on without repeats.
  for (int got = 0; got < k;) {
    if (p <= 3) sarn_raise(SARN_EPRIME, "out of primes");
    p = sarn_prime_below(p);
    if (!z || bz_mod_ui(z, p) != 0) out[got++] = p;
  }
  return p;
}

uint64_t sarn_prime_not_dividing(const bz *z) {
  // Every prime divides 0, so 0 is returned as the sign that there is no answer.
  if (mpz_sgn(z) == 0) return 0;
  const uint64_t first = UINT64_C(4611686018427387847), second = UINT64_C(4611686018427387817);
  if (mpz_tdiv_ui(z, first) != 0) return first;
  if (mpz_tdiv_ui(z, second) != 0) return second;
  uint64_t p = second;
  for (;;) {
    if (p <= 3) sarn_raise(SARN_EPRIME, "out of primes");
    p = sarn_prime_below(p);
    if (mpz_tdiv_ui(z, p) != 0) return p;
  }
}

void zp32_mod_init(zp32_mod *m, unsigned p) {
  if (p < 2 || p >= (1u << 30)) sarn_raise(SARN_EINPUT, "modulus %u out of range for zp32", p);
  // Residues are below 2^b and their products below 2^(2b), so acc_bound = 2^e products sum to
  // less than 2^63. For p just under 2^30, b is 30 and e at most 3, giving at most 8 products.
  int b = bit_length(p - 1);
  int e = 63 - 2 * b < sarn::ZP32_ACC_LOG2_MAX ? 63 - 2 * b : sarn::ZP32_ACC_LOG2_MAX;
  m->p = p;
  // 2^64 does not fit a word, so one p is taken off first by wraparound and the 1 restores it.
  m->pinv = (0 - (uint64_t)p) / p + 1;  // floor(2^64 / p)
  m->acc_bound = UINT64_C(1) << e;
  // The largest multiple of p not above 2^62; for p = 7 it is 2^62 - 4.
  m->red62 = (UINT64_C(1) << 62) - ((UINT64_C(1) << 62) % p);
  m->p2 = (uint64_t)p * p;
  m->pow32 = (UINT64_C(1) << 32) % p;
  unsigned norm = (unsigned)__builtin_clzll((uint64_t)p);
  m->mod.n = p;
  m->mod.norm = norm;
  // FLINT's pre-inverse of the normalised p.
  m->mod.ninv = n_preinvert_limb((uint64_t)p << norm);
}

void zp32_set_modulus(unsigned p) {
  // Built in a local first, so a refused p leaves the thread's current modulus unchanged.
  zp32_mod m;
  zp32_mod_init(&m, p);
  sarn_ts.sarn_zp32_mod = m;
}

void zp64_mod_init(zp64_mod *m, uint64_t p) {
  if (p < 2 || p >= (UINT64_C(1) << 63)) sarn_raise(SARN_EINPUT, "modulus %llu out of range", (unsigned long long)p);
  unsigned norm = (unsigned)__builtin_clzll(p);
  uint64_t d = p << norm;
  // floor((2^128 - 1) / d) - 2^64, with d normalised.
  unsigned __int128 num = ((unsigned __int128)~d << 64) | ~UINT64_C(0);
  m->n = p;
  // The high word ~d has already taken d * 2^64 off, so the quotient fits 64 bits; for d = 2^63 it
  // is 2^64 - 1.
  m->ninv = (uint64_t)(num / d);
  m->norm = norm;
}

void zp64_set_modulus(uint64_t p) {
  zp64_mod m;
  zp64_mod_init(&m, p);
  sarn_ts.sarn_zp64_mod = m;
}

// Extended Euclid on unsigned words: u0 and u1 hold only the magnitudes of a's coefficients, whose
// signs alternate, and odd tracks the sign. For a = 3, m = 7 the remainders run 7, 3, 1, u1 ends
// at 2 with odd true, and the result is 7 - 2 = 5.
uint64_t sarn_inv_mod_ui(uint64_t a, uint64_t m) {
  if (a == 0) sarn_raise(SARN_EPRIME, "inverse of 0 modulo %llu", (unsigned long long)m);
  uint64_t r0 = m, r1 = a, u0 = 0, u1 = 1;
  bool odd = true;
  for (;;) {
    uint64_t q = r0 / r1, r2 = r0 % r1;
    odd = !odd;
    if (r2 == 0) break;
    uint64_t u2 = q * u1 + u0;
    r0 = r1;
    r1 = r2;
    u0 = u1;
    u1 = u2;
  }
  if (r1 != 1)
    sarn_raise(SARN_EPRIME, "%llu is not invertible modulo %llu", (unsigned long long)a, (unsigned long long)m);
  return odd ? m - u1 : u1;
}

uint64_t zp64_powm(uint64_t a, uint64_t e, const zp64_mod *mod) {
  if (a >= mod->n) a = mulmod(a, 1, mod);
  uint64_t r = 1 % mod->n, x = a;
  if (e == 0) return 1;
  while (e) {
    // Takes the bits of e from the lowest up, with x the matching square power: e = 5 multiplies a
    // and a^4. The squaring after the top bit is skipped.
    if (e & 1) r = mulmod(r, x, mod);
    e >>= 1;
    if (e) x = mulmod(x, x, mod);
  }
  return r;
}

}  // extern "C"
