/* The rational univariate representation over the rationals of two
 * bivariate integer polynomials, read off their sheared decomposition
 * (bup_bz_decomposition_sheared): every level k of it is generic, so over
 * each root t of the level's factor f_k the pair has one common point of
 * multiplicity at least k, with coordinates given by two y-coefficients of
 * the level's subresultant S_k = s_k y^k + s_(k-1) y^(k-1) + ...:
 *   x_1 = y = -s_(k-1)(t) / (k s_k(t)),  x_2 = x = t - s x_1,
 * where s is the shear and t = s x_1 + x_2.  The host's first variable x_1
 * is the eliminated y, x_2 is x. */
#ifndef SARN_BIVARIATE_BIV_RUR_H
#define SARN_BIVARIATE_BIV_RUR_H

#include "bivariate/biv_dec.h"
#include "poly/bup.h"
#include "runtime/sarn_export.h"
#include "rur/rur_qq.h"
#include "types/polys.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

/* The components of the RUR of P and Q into *out (an array on the calling
 * thread's heap, one component per level with a generic factor) and their
 * number into *count.  shear_mode BIV_NO_SHEAR tries the pair as it is, any
 * other value searches a shear; bits and threads as in
 * bup_bz_decomposition.  Returns 1; otherwise the decomposition's result (0
 * when the pair needs a shear that was not allowed, or an error code such
 * as -1 "the resultant is a constant") with *out null and *count 0.
 * A component with shear s = 0: sep 1 (x_2), form (0, 1), polys f_k and
 * -s_(k-1); with s != 0: sep -1, form (s, 1), polys f_k, -s_(k-1) and
 * t k s_k + s s_(k-1).  Every denominator is 1, the denominator polynomial
 * k s_k, mult k.  mult is the degree of the common factor of P and Q over a
 * root, a lower bound of the intersection multiplicity (y - x^2 and y meet
 * with multiplicity 2 and give 1). */
SARN_EXPORT int rur_biv_qq(rur_qq **out, int *count, const bup_bz *P, const bup_bz *Q, int shear_mode, int bits,
                           int threads);
/* P and Q (initialised here) from the first two polynomials of the packed
 * system sys with the coefficient vector coeffs: a term with exponents
 * (e_1, e_2, ...) gives the coefficient of x^(e_2) y^(e_1) (terms of one
 * monomial add up).  Returns Q's degree in y (-1 for zero), or -1 with P and
 * Q zero when sys does not have two variables, has fewer than two
 * polynomials, a negative exponent or fewer coefficients than terms. */
SARN_EXPORT int rur_biv_pair_of_basis(bup_bz *P, bup_bz *Q, const polys_bz *sys, const vec_bz *coeffs);

SARN_END_DECLS

#endif
