/* Functions of the integer bivariate polynomials (bup_bz, poly/bup.h) that
 * exist over the integers only: coefficient access by x- and y-exponents,
 * the degree in x, bit sizes, the shear F(x - a y, y), and bit bounds of the
 * coefficients of subresultants and resultants in y.
 *
 * Bit size of an integer: the size of its absolute value in base 2, 1 for
 * zero.  Exponents and indices are non-negative (not checked).  Everything
 * runs on the calling thread and allocates on its default heap.
 *
 * bup_bz_max_bits: the largest dup_bz_max_bits over the y-coefficients; 0
 *   when there is none.
 * bup_bz_get_coeff_xy: z = the coefficient of x^i y^j, 0 beyond the lengths.
 * bup_bz_set_coeff_xy: the coefficient of x^i y^j set to c, F grown to j + 1
 *   y-coefficients (new ones empty) and F_j to i + 1 coefficients; nothing is
 *   normalised.  c may be a coefficient of F.
 * bup_bz_degx: the largest (length - 1) over the y-coefficients; -1 when
 *   there is none or all are empty.
 * bup_bz_shear: G = F(x - a y, y), normalised in y and in x; G may be F.
 * bup_bz_subres_bound_bits: with nP, nQ the stored numbers of y-coefficients
 *   of P and Q, eP = max(0, nQ - 1 - k), eQ = max(0, nP - 1 - k), the row
 *   square r(F) = sum over j of (sum over i of |F_j,i|)^2 and
 *   M = r(P)^eP r(Q)^eQ: ceil(b / 2) for b the bit size of M, 0 when M = 0.
 *   It bounds the bit size of the coefficients of the k-th subresultant in y
 *   of P and Q (Hadamard's bound).
 * bup_bz_resultant_bound_bits: bup_bz_subres_bound_bits(P, Q, 0). */
#ifndef SARN_BUP_BZ_H
#define SARN_BUP_BZ_H

#include "poly/bup.h"

SARN_BEGIN_DECLS

SARN_EXPORT int bup_bz_max_bits(const bup_bz *F);
SARN_EXPORT void bup_bz_get_coeff_xy(bz *z, const bup_bz *F, int i, int j);
SARN_EXPORT void bup_bz_set_coeff_xy(bup_bz *F, int i, int j, const bz *c);
SARN_EXPORT int bup_bz_degx(const bup_bz *F);
SARN_EXPORT void bup_bz_shear(bup_bz *G, const bup_bz *F, int a);
SARN_EXPORT int bup_bz_subres_bound_bits(const bup_bz *P, const bup_bz *Q, int k);
SARN_EXPORT int bup_bz_resultant_bound_bits(const bup_bz *P, const bup_bz *Q);

SARN_END_DECLS

#endif
