/* Bivariate polynomials over the residues modulo a 64- or 32-bit prime and
 * over the integers (bup_zp64, bup_zp32, bup_bz): polynomials in y whose
 * coefficients are dense polynomials in x of the same domain.
 *
 * A bup_<dom> is the vector record over dup_<dom> elements: dim is the number
 * of y-coefficients, data[j] the coefficient of y^j as a polynomial in x
 * (constant term first).  The record owns its buffer and every element; the
 * buffer and the elements' storage live on the calling thread's default heap.
 *
 * Container operations (bup_<dom>_init ... bup_<dom>_out) behave as those of
 * the vectors (types/vec.h) with a polynomial as the element: a new element is
 * the empty polynomial, copy is vec_<dom>_set, zero keeps each element's
 * length and zeroes its coefficients, the zero test accepts an element whose
 * coefficients are all zero (an empty one included), set_root registers the
 * buffer and then every element, and out prints nested lists
 * ("[ [ 1, 2 ], [ 3 ] ]").
 *
 * Ring operations (bup_<dom>_normalize ... bup_<dom>_mul_add) are those of
 * the dense univariate polynomials (poly/dup.h) with coefficients in D[x]:
 * normalised in y (top y-coefficient non-zero, the zero polynomial has
 * dim 0), the elements normalised in x by their own operations.  A zero the
 * operations write into a slot that already held a polynomial keeps its
 * length with zero coefficients; a new slot holds the empty polynomial.
 * Products of y-coefficients are FLINT's products modulo p and dup_bz_mul
 * over the integers; the products in y are schoolbook.  The residue
 * instances read the calling thread's current modulus in every element
 * operation, so the modulus must stay the same while a polynomial is
 * computed with.
 *
 * Notes on single operations (the rest as in poly/dup.h):
 * get_coeff: out = the coefficient of y^j, zero when j >= dim.
 * set_coeff, set_coeff_si: the coefficient of y^j becomes a copy of c / the
 *   constant s; no normalisation.
 * scalar_mul, scalar_mul_add: the scalar is a polynomial c(x).
 * derivative: R_j = (j + 1) A_{j+1}, the factor a constant polynomial (zero
 *   modulo p when p divides j + 1).
 * eval: out = F(x, q(x)) by Horner's rule in y.
 * pseudo_divrem, pseudo_rem: in y; -3 "pseudo-division by the zero
 *   polynomial" when every y-coefficient of b is zero.
 * subresultants: in y; divisions by powers are dup_<dom>_div (the Euclidean
 *   quotient) modulo p and dup_bz_div over the integers (-3 "inexact
 *   polynomial division" when a remainder is left); -3 "subresultants need
 *   deg x > deg y >= 0, got %d and %d" unless deg_y a > deg_y b >= 0.
 * mul_add: r = a + b*c with the full schoolbook product in y. */
#ifndef SARN_BUP_H
#define SARN_BUP_H

#include "poly/dup.h"

SARN_BEGIN_DECLS

#define SARN_BUP_DECLARE(dom)                       \
  SARN_VEC_DECLARE_AS(bup_##dom, dup_##dom)         \
  SARN_POLY_DECLARE(bup_##dom, dup_##dom)           \
  SARN_EXPORT void bup_##dom##_get_coeff(dup_##dom *out, const bup_##dom *a, int j);

SARN_BUP_DECLARE(zp64)
SARN_BUP_DECLARE(zp32)
SARN_BUP_DECLARE(bz)

SARN_END_DECLS

#endif
