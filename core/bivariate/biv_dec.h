/* Decomposition of two bivariate integer polynomials by the degree of their
 * gcd in y: the record, its form modulo one prime, its exact certification,
 * and the multi-modular computation over the integers with the resultant.
 *
 * P and Q are bup_bz (element j the coefficient of y^j, a polynomial in x).
 * R(x) = Res_y(F, G), F the longer polynomial (larger y-degree, P on a tie),
 * G the shorter one of y-degree q; R* its squarefree part; psc_j the j-th
 * principal subresultant coefficient (psc_0 = R, psc_q = lc_y(G)).  Level k
 * collects the roots a of R* at which gcd(P(a, y), Q(a, y)) has degree k in
 * y; its factor is given by a generic part (the roots at which the k-th
 * subresultant S_k(a, y) is s_k(a) (y - b)^k, one common ordinate) and a
 * non-generic part.  The roots of gcd(R*, lc_y(F)) times
 * gcd(R* / that, lc_y(G)) form the asymptotic factor; those of the first
 * gcd belong to no level.  Genericity test of level k, l = 0 .. k - 2:
 *   c_l = k (k - l) s_l s_k - (l + 1) s_(k-1) s_(l+1).
 *
 * Signed list (psc_signed), p = deg_y F, p + 1 entries: entry j < q is
 * (-1)^((p-j)(p-j-1)/2) psc_j (only for j below the length of the list
 * present), entry q is (-1)^((p-q)(p-q-1)/2) lc_y(G)^(p-q) (lc_y(G) when
 * p = q), entries q + 1 .. p - 1 are empty and entry p (when p > q) is
 * lc_y(F).  An empty G empties the list.
 *
 * Everything a record holds lives on the calling thread's default heap. */
#ifndef SARN_BIVARIATE_BIV_DEC_H
#define SARN_BIVARIATE_BIV_DEC_H

#include <stdint.h>

#include "poly/bup.h"
#include "runtime/sarn_export.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

/* A decomposition.  By producer:
 *   type 0: res the primitive part of R, the asymptotic factor, the levels,
 *     no psc;
 *   type 1: the same with the signed list;
 *   type 2: only the signed list (entry 0 carries +-R);
 *   type 3 and bup_bz_resultant: res = R itself, nothing else;
 *   bup_bz_decomposition_sheared: res the primitive resultant of the
 *     sheared pair, the levels (all generic), no asymptotic factor, no psc,
 *     shear s;
 *   bup_bz_decomposition_modp: everything modulo p (residues in [0, p), the
 *     level parts monic), the signed list when asked, nprimes 1. */
typedef struct biv_dec {
  vec_bz res;        /* the resultant R in x */
  vec_bz asym;       /* the asymptotic factor, primitive; empty when constant */
  int nlevels;       /* the largest level with a stratum; 0 when none */
  bup_bz generic;    /* element k - 1: the generic part of level k (may be empty) */
  bup_bz nongeneric; /* element k - 1: the non-generic part of level k (may be empty) */
  bup_bz *blocks;    /* nlevels records, element k - 1: S_k (k + 1 y-coefficients; empty without stratum) */
  bup_bz psc;        /* the signed principal coefficients when asked for, else empty */
  int nprimes;       /* lifting primes used (the confirming prime not counted) */
  int shear;         /* the shear of a sheared decomposition, else 0 */
} biv_dec;

/* What bup_bz_decomposition computes, by its type argument. */
enum {
  BIV_DEC_LEVELS = 0,     /* levels */
  BIV_DEC_LEVELS_PSC = 1, /* levels and the signed coefficients */
  BIV_DEC_PSC = 2,        /* the signed coefficients only */
  BIV_DEC_RESULTANT = 3   /* the resultant only */
};

/* Shear modes of bup_bz_decomposition_sheared. */
enum {
  BIV_NO_SHEAR = -2,    /* the pair as it is */
  BIV_SHEAR_SEARCH = -1 /* search a separating shear (any value but -2 does) */
};

/* Empty lists, no blocks, nlevels, nprimes and shear 0. */
SARN_EXPORT void biv_dec_init(biv_dec *dec);
/* Frees the vectors, lists, blocks and block array; nlevels 0 (nprimes and
 * shear stay). */
SARN_EXPORT void biv_dec_clear(biv_dec *dec);
/* Registers everything the record holds with the calling thread's
 * collector. */
SARN_EXPORT void biv_dec_set_root(biv_dec *dec);
/* Sets the process-wide certification switch to flag != 0 and returns it.
 * While it is on, every multi-modular decomposition lifts each entry to its
 * bit bound and certifies its result exactly (dec_check); it is off at start
 * and read once at the start of each decomposition. */
SARN_EXPORT int biv_set_certify(int flag);
/* The certification switch. */
SARN_EXPORT int biv_get_certify(void);
/* Replaces dec's psc list (psc_0 .. as computed) by the signed list of P and
 * Q (the polynomials the list was computed from). */
SARN_EXPORT void psc_signed(biv_dec *dec, const bup_bz *P, const bup_bz *Q);
/* out = c_l of the block S (k + 1 y-coefficients s_0 .. s_k), exactly; t and
 * z are scratch. */
SARN_EXPORT void cofactor(dup_bz *out, const bup_bz *S, int k, int l, dup_bz *t, bz *z);
/* The decomposition modulo the prime p into dec (cleared first), with the
 * signed list when psc is nonzero.  Returns 1, or the code of the error
 * raised inside (the message is the thread's last one; dec is then empty):
 * -4 "%llu is not a prime", -4 "the prime must exceed the degree %d in x_1",
 * -4 "the prime must exceed the degree %d of the resultant", and the regular
 * gcd's -3, -2 and -1.  The thread's 64-bit modulus is put back. */
SARN_EXPORT int bup_bz_decomposition_modp(biv_dec *dec, const bup_bz *P, const bup_bz *Q, uint64_t p, int psc);

/* Exact check of dec against P and Q: 1 when it holds, 0 when a test fails
 * (its message through sarn_printf at verbosity 2 and above), -1 when dec
 * carries too few principal coefficients to be checked.  with_asym: dec
 * computed its asymptotic factor.  Raises through the exact arithmetic. */
SARN_EXPORT int dec_check(const biv_dec *dec, const bup_bz *P, const bup_bz *Q, int with_asym);
/* dec_check with the asymptotic factor under a frame and a heap mark of its
 * own; an error raised inside gives its code. */
SARN_EXPORT int biv_dec_check(const biv_dec *dec, const bup_bz *P, const bup_bz *Q);

/* The decomposition over the integers by multi-modular lifting from primes
 * below 2^bits (8 <= bits <= 63), on threads threads (< 1: SARN_NB_THREADS),
 * type as in the enum above.  Returns 1, -3 for a type above 3 or bits out of
 * range (nothing touched), or the code of the error raised inside (dec then
 * empty, the message the thread's last one).  At verbosity 1 and above it
 * prints one report line. */
SARN_EXPORT int bup_bz_decomposition(biv_dec *dec, const bup_bz *P, const bup_bz *Q, unsigned type, int bits,
                                     int threads);
/* The sheared decomposition for the RUR: the pair P(x - s y, y),
 * Q(x - s y, y) decomposed over the integers with every level generic (one
 * common point over each root of a level's factor), res its primitive
 * resultant, no asymptotic factor and no psc, dec->shear = s.  shear_mode
 * BIV_NO_SHEAR keeps s = 0, any other value searches s = 0, -1, 1, -2,
 * 2, ... at each reference prime p, at most min(p, B(B - 1)/2 + d_P + d_Q
 * + 2) shears (B = d_P d_Q, total degrees) before the primes are revoked.
 * Returns 1; 0 without a shear when the strata are not separated (dec
 * empty); -3 for bits out of range; or the code raised inside, such as -1
 * "the resultant is a constant", -1 "no stratum: the system has no
 * solution", -4 "the primes were revoked %d times". */
SARN_EXPORT int bup_bz_decomposition_sheared(biv_dec *dec, const bup_bz *P, const bup_bz *Q, int shear_mode, int bits,
                                             int threads);
/* out = Res_y(F, G) (F the longer, P on a tie) by the decomposition driver on
 * 63-bit primes; zero when P or Q is zero.  A failure raises its code (-5 for
 * a code that is not negative) with "the resultant: %s". */
SARN_EXPORT void bup_bz_resultant(vec_bz *out, const bup_bz *P, const bup_bz *Q);

SARN_END_DECLS

#endif
