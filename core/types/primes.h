/* Primes taken downward from a power of two, and the word-size prime-field
 * moduli with the calling thread's current ones. */
#ifndef SARN_PRIMES_H
#define SARN_PRIMES_H

#include <stdint.h>

#include "runtime/sarn_export.h"
#include "types/scalar.h"
#include "runtime/zp_mod.h"

SARN_BEGIN_DECLS

/* Nonzero to accept the prime. */
typedef int (*sarn_prime_pred)(uint64_t p, void *ctx);

/* Failures raise (sarn_raise):
 * sarn_prime_below: -3 for n < 3.
 * sarn_prime_above: -3 when the prime above has more than 63 bits.
 * sarn_prime_start: the largest prime below 2^bits; -3 outside 2..63.
 * sarn_prime_next: never 2; -4 "out of primes" when no prime down to 3 is
 *   accepted.  pred may be null (every prime accepted).
 * sarn_primes_draw: out holds k entries; returns the last prime drawn (p for
 *   k <= 0); z may be null; -4 when the primes run out.
 * sarn_prime_not_dividing: 0 for z = 0.
 * zp32_mod_init, zp32_set_modulus, zp64_mod_init, zp64_set_modulus: -3 for a
 *   modulus out of range, leaving the record (the current modulus) as it was.
 * sarn_inv_mod_ui: -4 when a is not invertible modulo m (a = 0 included). */

SARN_EXPORT int sarn_is_prime(uint64_t n);
SARN_EXPORT uint64_t sarn_prime_below(uint64_t n);
SARN_EXPORT uint64_t sarn_prime_above(uint64_t n);
SARN_EXPORT uint64_t sarn_prime_start(int bits);
SARN_EXPORT uint64_t sarn_prime_next(uint64_t p, sarn_prime_pred pred, void *ctx);
SARN_EXPORT uint64_t sarn_primes_draw(uint64_t *out, int k, uint64_t p, const bz *z);
SARN_EXPORT uint64_t sarn_prime_not_dividing(const bz *z);

SARN_EXPORT void zp32_mod_init(zp32_mod *m, unsigned p);
SARN_EXPORT void zp32_set_modulus(unsigned p);
SARN_EXPORT void zp64_mod_init(zp64_mod *m, uint64_t p);
SARN_EXPORT void zp64_set_modulus(uint64_t p);
SARN_EXPORT uint64_t sarn_inv_mod_ui(uint64_t a, uint64_t m);
SARN_EXPORT uint64_t zp64_powm(uint64_t a, uint64_t e, const zp64_mod *mod);

SARN_END_DECLS

#endif
