/* Integer polynomials (dup_bz) beyond the dense template: products that go
 * to FLINT above a size, exact division with an exactness test, content and
 * primitive part, gcd, coprimality and squarefree tests modulo a large prime,
 * the squarefree part; and functions on bare arrays of GMP integers.
 *
 * Inputs may have zero top coefficients (a degree is found by skipping them);
 * every polynomial written is normalised; outputs are records the caller has
 * initialised and may be inputs.  Bit size: the size of the absolute value in
 * base 2, 1 for zero.
 *
 * Products: FLINT's when both operands have more than 23 coefficients, the
 * schoolbook product otherwise.  Exact division: one big-integer division of
 * packed values when quotient and divisor both have degree 23 or more, whose
 * quotient is accepted after a bound on its coefficients (no trial
 * product); coefficient by coefficient otherwise.
 *
 * Failures: a zero divisor raises -3 "division by the zero polynomial"; an
 * inexact dup_bz_div raises -3 "inexact polynomial division"; in both cases
 * nothing is written.
 *
 * dup_bz_coprime_mod_p and dup_bz_squarefree_part work modulo a prime just
 * below 2^62 that does not divide the top coefficient, as the thread's
 * current 64-bit modulus, and put the caller's modulus back afterwards, also
 * when an error unwinds through them. */
#ifndef SARN_DUP_BZ_H
#define SARN_DUP_BZ_H

#include "poly/dup.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* "native". */
SARN_EXPORT const char *dup_bz_backend(void);
/* r = a b; FLINT's product when the shorter operand has more than 23
 * coefficients. */
SARN_EXPORT void dup_bz_mul(dup_bz *r, const dup_bz *a, const dup_bz *b);
/* r = a^2, likewise. */
SARN_EXPORT void dup_bz_sqr(dup_bz *r, const dup_bz *a);
/* q = a / b when b divides a in Z[x]; raises -3 otherwise. */
SARN_EXPORT void dup_bz_div(dup_bz *q, const dup_bz *a, const dup_bz *b);
/* 1 when b divides a in Z[x], else 0; raises -3 for b zero. */
SARN_EXPORT int dup_bz_divides(const dup_bz *a, const dup_bz *b);

/* Index of the last non-zero element, -1 when none. */
SARN_EXPORT int bz_array_degree(const bz *c, int n);
/* z = gcd of the n elements, non-negative; 0 when n <= 0 or all are 0. */
SARN_EXPORT void bz_array_content(bz *z, const bz *c, int n);
/* Largest bit size among the non-zero elements; 0 when none. */
SARN_EXPORT int bz_array_max_bits(const bz *c, int n);

/* z = gcd of a's coefficients, non-negative, 0 for the zero polynomial. */
SARN_EXPORT void dup_bz_content(bz *z, const dup_bz *a);
/* r_i = a_i / c exactly (c must divide every coefficient); returns the degree
 * of r.  c may be a coefficient of a or r. */
SARN_EXPORT int dup_bz_scalar_divexact(dup_bz *r, const dup_bz *a, const bz *c);
/* r = a / content with positive top coefficient; zero for zero. */
SARN_EXPORT void dup_bz_primitive_part(dup_bz *r, const dup_bz *a);
/* Largest bit size among the non-zero coefficients; 0 for zero. */
SARN_EXPORT int dup_bz_max_bits(const dup_bz *a);
/* g = gcd(a, b) with positive top coefficient; gcd(0, 0) = 0. */
SARN_EXPORT void dup_bz_gcd(dup_bz *g, const dup_bz *a, const dup_bz *b);
/* 1 when a and b (null: a and a') have gcd 1 modulo a prime that does not
 * divide the top coefficient of a, which proves them coprime; 0 proves
 * nothing.  0 when a is empty, or b is given and empty.  a is taken as
 * normalised: a zero top coefficient raises -3 (no such prime). */
SARN_EXPORT int dup_bz_coprime_mod_p(const dup_bz *a, const dup_bz *b);
/* r = the squarefree part of the primitive part of a; returns 1 when that
 * primitive part is squarefree already (r is it), 0 when a factor was
 * removed. */
SARN_EXPORT int dup_bz_squarefree_part(dup_bz *r, const dup_bz *a);
/* a = its squarefree part when a factor was removed; otherwise a stays
 * exactly as it was (not made primitive). */
SARN_EXPORT void dup_bz_make_squarefree(dup_bz *a);

SARN_END_DECLS

#endif
