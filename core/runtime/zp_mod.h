/* Modulus records of the word-size prime fields.  Every thread's state holds
 * its current two (runtime/sarn_state_impl.h); types/primes.h makes and sets them. */
#ifndef SARN_ZP_MOD_H
#define SARN_ZP_MOD_H

#include <stdint.h>
#include <flint/nmod.h>

/* A prime 2 <= p < 2^30 held in 32-bit words, with the constants of the
 * accumulating kernels. */
typedef struct zp32_mod {
  uint32_t p;
  uint64_t pinv;        /* floor(2^64 / p) */
  uint64_t acc_bound;   /* 2^min(63 - 2b, 30), b the bit length of p - 1 */
  uint64_t red62;       /* 2^62 - (2^62 mod p) */
  uint64_t p2;          /* p^2 */
  uint64_t pow32;       /* 2^32 mod p */
  nmod_t mod;           /* FLINT's record of p */
} zp32_mod;

/* A prime 2 <= p < 2^63 in FLINT's nmod_t layout. */
typedef nmod_t zp64_mod;

/* The records of p = 2, every thread's starting moduli. */
#define ZP32_MOD_TWO {2u, UINT64_C(1) << 63, UINT64_C(1) << 30, UINT64_C(1) << 62, 4u, 0u, {2u, ~UINT64_C(0), 62u}}
#define ZP64_MOD_TWO {2u, ~UINT64_C(0), 62u}

#endif
