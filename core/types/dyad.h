/* Dyadic numbers m * 2^e, always canonical: m odd, or m = 0 and e = 0. */
#ifndef SARN_DYAD_H
#define SARN_DYAD_H

#include <stdio.h>

#include "runtime/sarn_export.h"
#include "types/scalar.h"

SARN_BEGIN_DECLS

typedef struct dyad {
  mpz_t m;  /* mantissa */
  int e;    /* binary exponent */
} dyad;

/* The result r of every operation may be an operand.  Exponents are ints and
 * are not checked for overflow.
 * dyad_set_root: registers m's limbs (bz_set_root).
 * dyad_cmp_z_2exp, dyad_cmp: the operands need not be canonical; the result
 *   is of the sign of the difference, not necessarily -1, 0 or 1.  They
 *   allocate nothing (so never poll for an interrupt, never raise).
 * dyad_prec_needed: the MPFR precision that holds d exactly (1 for 0).
 * dyad_get_mpfr: the ternary value of the rounding (0: exact).
 * dyad_set_mpfr: exact; NaN and infinities give 0.
 * dyad_get_d: the mantissa truncated to a double, then scaled (overflow
 *   gives an infinity, underflow 0).
 * dyad_out: "0", or m, followed by "*2^e" when e is not 0; no newline. */

SARN_EXPORT void dyad_init(dyad *d);
SARN_EXPORT void dyad_clear(dyad *d);
SARN_EXPORT void dyad_set(dyad *r, const dyad *a);
SARN_EXPORT void dyad_init_copy(dyad *r, const dyad *a);
SARN_EXPORT void dyad_swap(dyad *a, dyad *b);
SARN_EXPORT void dyad_set_root(dyad *d);
SARN_EXPORT void dyad_canonicalize(dyad *d);
SARN_EXPORT int dyad_is_canonical(const dyad *d);
SARN_EXPORT void dyad_set_z_2exp(dyad *d, const bz *z, int e);
SARN_EXPORT void dyad_set_si_2exp(dyad *d, int s, int e);
SARN_EXPORT void dyad_set_si(dyad *d, int s);
SARN_EXPORT void dyad_set_zero(dyad *d);
SARN_EXPORT int dyad_is_zero(const dyad *d);
SARN_EXPORT int dyad_cmp_z_2exp(const bz *m1, int e1, const bz *m2, int e2);
SARN_EXPORT int dyad_cmp(const dyad *a, const dyad *b);
SARN_EXPORT void dyad_add(dyad *r, const dyad *a, const dyad *b);
SARN_EXPORT void dyad_sub(dyad *r, const dyad *a, const dyad *b);
SARN_EXPORT void dyad_neg(dyad *r, const dyad *a);
SARN_EXPORT void dyad_mul_2exp(dyad *r, const dyad *a, int k);
SARN_EXPORT void dyad_midpoint(dyad *r, const dyad *a, const dyad *b);
SARN_EXPORT int dyad_prec_needed(const dyad *d);
SARN_EXPORT int dyad_get_mpfr(bfr *f, const dyad *d, mpfr_rnd_t rnd);
SARN_EXPORT void dyad_set_mpfr(dyad *d, const bfr *f);
SARN_EXPORT double dyad_get_d(const dyad *d);
SARN_EXPORT void dyad_out(FILE *stream, const dyad *d);

SARN_END_DECLS

#endif
