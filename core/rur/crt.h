/* Chinese remaindering of GMP integers against word-size primes, symmetric
 * representatives, conversions between integer polynomials and polynomials
 * over the thread's 64-bit prime field, and rational reconstruction.
 *
 * Primes are 64-bit words in [2, 2^63); a residue may be any word and is
 * reduced modulo its prime first.  An accumulated value x lies in [0, M), M
 * the product of the primes combined so far (the caller's modulus); after
 * combining prime p it is the unique value in [0, M p) congruent to its old
 * value modulo M and to the residue modulo p.
 *
 * Blocks: images of k primes are k row pointers, row j holding one residue
 * per value in the order of the values.  Blocks of at most 7 primes run a
 * word loop prime by prime; blocks of 8 or more go through a product tree of
 * the block's primes (one multi-modular reduction of each value, one
 * recombination of its corrections).  Both give the same values and M.
 *
 * Failures: a prime that divides M (combined before), or a prime repeated
 * within one block, raises -4 "prime %llu already in the modulus". */
#ifndef SARN_CRT_H
#define SARN_CRT_H

#include <stdint.h>

#include "poly/bup.h"
#include "poly/dup.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* x += M t with t = (r - x) (M mod p)^-1 mod p, so that x = r mod p; M is not
 * changed (the caller multiplies it by p afterwards). */
SARN_EXPORT void bz_crt(bz *x, const bz *M, uint64_t p, uint64_t r);
/* bz_crt coefficientwise: P gets max(length P, length image) coefficients (a
 * missing one counts as 0) and is normalised; M is not changed. */
SARN_EXPORT void dup_bz_crt(dup_bz *P, const bz *M, uint64_t p, const dup_zp64 *image);
/* Combines the E values x[i] with the k primes (rows[j][i] the residue of
 * value i modulo primes[j]) and multiplies M by the k primes; k <= 0 does
 * nothing.  Polls for an interrupt first. */
SARN_EXPORT void bz_crt_block(bz **x, int E, bz *M, const uint64_t *primes, const uint64_t *const *rows, int k);
/* P = the integer polynomial with coefficients in [0, M) congruent to the k
 * images modulo their primes (shorter images padded with zeros), M = the
 * product of the primes; k < 1 gives the zero polynomial and M = 1. */
SARN_EXPORT void dup_bz_crt_multi(dup_bz *P, bz *M, const dup_zp64 *const *images, const uint64_t *primes, int k);
/* x -= M when x > floor(M / 2). */
SARN_EXPORT void bz_symmetric(bz *x, const bz *M);
/* bz_symmetric coefficientwise, then normalised. */
SARN_EXPORT void dup_bz_symmetric(dup_bz *P, const bz *M);
/* R = P modulo the thread's current 64-bit prime, residues in [0, p),
 * normalised. */
SARN_EXPORT void dup_zp64_set_bz(dup_zp64 *R, const dup_bz *P);
/* P = the residues of R taken as integers in [0, p), normalised. */
SARN_EXPORT void dup_bz_set_zp64(dup_bz *P, const dup_zp64 *R);
/* R = P modulo the thread's current 64-bit prime, y-coefficient by
 * y-coefficient, each normalised, then R normalised in y. */
SARN_EXPORT void bup_zp64_set_bz(bup_zp64 *R, const bup_bz *P);
/* Rational reconstruction of a in [0, m) with |n| <= N and 0 < d <= D:
 * nonzero on success, with n / d in lowest terms written; 0 leaves n and d
 * untouched.  The bounds are the caller's: 2 N D < m is not checked, and
 * with larger bounds a reconstruction need not be unique.  Never raises. */
SARN_EXPORT int bz_ratrec(bz *n, bz *d, const bz *a, const bz *m, const bz *N, const bz *D);
/* "flint". */
SARN_EXPORT const char *bz_ratrec_backend(void);

SARN_END_DECLS

#endif
