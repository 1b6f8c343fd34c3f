/* Univariate integer and interval polynomials evaluated at MPFR points and
 * MPFI intervals, the sign of an integer polynomial at a point with a
 * precision that rises until it is decided, a quadratic solver, and two
 * rewriters of systems of interval polynomials.
 *
 * A univariate pol_bz or pol_bfi reads the exponent of its first variable in
 * each term (a term without variables is a constant).  The evaluations work
 * under a heap mark of their own and leave only their output on the heap. */
#ifndef SARN_REALROOTS_UNI_EVAL_H
#define SARN_REALROOTS_UNI_EVAL_H

#include "runtime/sarn_export.h"
#include "types/pol.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

/* out (initialised) is reset to MPFR's default precision and set to f(x):
 * the powers x, x^2, ... at x's precision, then the terms from last to
 * first, each coefficient times its power added into out.  x may be out. */
SARN_EXPORT void pol_bz_uni_eval_at_bfi(const pol_bz *f, const bfi *x, bfi *out);

/* The same at the point x, taken as a point interval at MPFR's default
 * precision (x's own when larger), at which its powers are computed. */
SARN_EXPORT void pol_bz_uni_eval_at_bfr(const pol_bz *f, const bfr *x, bfi *out);

/* pol_bfi_uni_eval at the point x, taken as for pol_bz_uni_eval_at_bfr
 * (out at MPFR's default precision). */
SARN_EXPORT void pol_bfi_uni_eval_at_bfr(const pol_bfi *f, const bfr *x, bfi *out);

/* When f' has no zero in X (its enclosure over X excludes 0), f is monotone
 * on X and out is the hull of f at both endpoints, each evaluated at its
 * point; otherwise out = f(X).  out at MPFR's default precision. */
SARN_EXPORT void pol_bz_uni_eval_at_bfi_monotone(const pol_bz *f, const bfi *X, bfi *out);

/* The sign (-1, 0 or 1) of f at the point x.  *prec (at least the
 * precision of x rounded up to a multiple of 64) is the precision of the
 * first attempt; it rises by steps of 64 bits until the enclosure of f(x)
 * decides the sign, and receives the precision that decided.  MPFR's default
 * precision is left at that value.  A NaN point gives 0. */
SARN_EXPORT int sign_eval_uni_bz_at_bfr_dynprec(const bfr *x, const pol_bz *f, int *prec);

/* The signs of f at both endpoints of X (sign_eval_uni_bz_at_bfr_dynprec,
 * from MPFR's default precision, the precision carried from the left to the
 * right endpoint): their common sign, or 0 when they differ.  For f monotone
 * on X (the caller's knowledge) that is the sign of f over X. */
SARN_EXPORT int sign_pol_bz_uni_eval_at_bfi_monotone(const pol_bz *f, const bfi *X);

/* The roots of p = a x^2 + b x + c (a the coefficient of the first term,
 * b that of a later term of total degree 1, c that of a later term of
 * another degree; a missing one is 0): with D = b^2 - 4ac excluding 0,
 * r1 = (-b + sqrt D)/2a and r2 = (-b - sqrt D)/2a (NaN when D < 0), at the
 * precisions of r1 and r2.  Otherwise prints "The discriminant contains
 * zero" and D on standard output (whatever the verbosity) and leaves r1 and
 * r2 as they were. */
SARN_EXPORT void quad_pol_bfi_solve(const pol_bfi *p, bfi *r1, bfi *r2);

/* Divides every coefficient of each of the count polynomials by the largest
 * absolute midpoint of its coefficients; a polynomial whose coefficients all
 * have midpoint 0 (or NaN) is left as it is. */
SARN_EXPORT void pols_bfi_normalize(pol_bfi *F, int count);

/* For each of the count polynomials: X[i - first] is substituted for
 * variable i, first <= i <= last (pol_bfi_subs), then every present term of
 * total degree 0 is divided by X[0]^2.  X holds at least
 * max(1, last - first + 1) intervals. */
SARN_EXPORT void pols_bfi_specialize_temp(pol_bfi *F, int count, const vec_bfi *X, int first, int last);

SARN_END_DECLS

#endif
