/* Powers, Euclidean quotients and remainders, exact division, monic
 * associates and squarefree decompositions of dense polynomials modulo the
 * calling thread's current prime (dup_zp64_<op>, dup_zp32_<op>), built on
 * the FLINT-backed products, divisions and gcds of poly/dup_zp.h.
 *
 * Outputs are caller-initialised records and may be the same record as an
 * input; every polynomial written is normalised.  Failures raise
 * (sarn_raise):
 *   -3 "division by the zero polynomial": a zero divisor in div, rem and
 *      divexact, and squarefree_part of the zero polynomial;
 *   -3 "inexact polynomial division": a non-zero remainder in divexact (the
 *      Euclidean quotient is already in q), squarefree_part and
 *      squarefree_decomposition;
 *   -4 "squarefree decomposition: the prime must exceed the degree %d";
 *   -3 "squarefree decomposition: more than %d factors" (the factors written
 *      before stay written).
 *
 * pow_ui: r = a^e; e = 0 gives 1, also for a = 0.
 * div, rem: the quotient and the remainder of the Euclidean division.
 * monic: r = a divided by its top coefficient; returns the degree, -1 for 0.
 * squarefree_part: r = f / gcd(f, f'), monic; the squarefree part whenever
 *   deg f < p (the degree is not checked; a polynomial in x^p gives 1).
 * squarefree_decomposition: f normalised, of degree n < p.  Writes monic,
 *   squarefree, pairwise coprime factors g_1 .. g_k of degree >= 1 into
 *   factors[0 .. k-1] (c initialised records) with increasing multiplicities
 *   m_1 < .. < m_k into mult[0 .. k-1], so that f = lc(f) * prod g_i^m_i, and
 *   returns k; a constant f (or zero) gives 0 and writes nothing. */
#ifndef SARN_DUP_ZP_SQF_H
#define SARN_DUP_ZP_SQF_H

#include "poly/dup.h"

SARN_BEGIN_DECLS

#define SARN_DUP_ZP_SQF_DECLARE(dom)                                                                        \
  SARN_EXPORT void dup_##dom##_pow_ui(dup_##dom *r, const dup_##dom *a, unsigned e);                        \
  SARN_EXPORT void dup_##dom##_div(dup_##dom *q, const dup_##dom *a, const dup_##dom *b);                   \
  SARN_EXPORT void dup_##dom##_rem(dup_##dom *r, const dup_##dom *a, const dup_##dom *b);                   \
  SARN_EXPORT void dup_##dom##_divexact(dup_##dom *q, const dup_##dom *a, const dup_##dom *b);              \
  SARN_EXPORT int dup_##dom##_monic(dup_##dom *r, const dup_##dom *a);                                      \
  SARN_EXPORT void dup_##dom##_squarefree_part(dup_##dom *r, const dup_##dom *f);                           \
  SARN_EXPORT int dup_##dom##_squarefree_decomposition(dup_##dom *factors, int *mult, int c, const dup_##dom *f);

SARN_DUP_ZP_SQF_DECLARE(zp64)
SARN_DUP_ZP_SQF_DECLARE(zp32)

SARN_END_DECLS

#endif
