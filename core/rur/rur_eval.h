/* Evaluation of a rational univariate representation handed over as sparse
 * univariate polynomials (each term's single exponent is its degree; terms of
 * equal degree add up): an eliminant f(t), a denominator d(t) and count
 * numerators g_j(t), the coordinates being g_j(t) / d(t).  Two entries take
 * the one real root of f inside a caller's MPFI interval and return its
 * coordinates with the refined interval; one takes every real root.
 *
 * Interval coefficients must be exact: points whose endpoints are finite
 * dyadic numbers.  f is scaled by the power of 2 of its smallest 2-adic
 * valuation, d and the numerators by one common power, so dyadic
 * coefficients at any scales give the result of their integer forms.  A
 * numerator that is zero gives the coordinate [0, 0] without computation.
 *
 * Results live on the calling thread's paged heap, packed where the heap's
 * top mark was at the call (registered, collected, unmarked), until the host
 * releases that mark; each entry runs as a computation level of its own
 * (GMP, MPFR and MPFI allocate on that heap meanwhile).  Failures are
 * reported by status, never by a raise: inexact coefficients (with "The
 * coefficients are not exact numbers!" on standard output), an interval that
 * does not isolate exactly one root of f or any failure of the real solving
 * (with "Interval is not isolating or polynomial not squarefree!"), both
 * lines written only at nonzero verbosity; and, silently, a negative count
 * or a raise of the conversions (a term of huge degree: -6, a negative
 * exponent: -3), whose code and message stay the thread's last error. */
#ifndef SARN_RUR_EVAL_H
#define SARN_RUR_EVAL_H

#include "runtime/sarn_export.h"
#include "types/pol.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

/* The coordinates of the root of f in the interval, to bits significant bits
 * (at least 2; below that 1), from interval coefficients.  Writes 1 or 0 to
 * status.  result (a record the caller need not have initialised) receives
 * count intervals on success and is left alone otherwise.  Returns a copy
 * of the interval on the calling thread's heap: the refined root interval
 * on success, the unchanged copy otherwise (null only when the heap cannot
 * hold the copy). */
SARN_EXPORT bfi *jl_eval_rur_at_bfi(int *status, vec_bfi *result, const pol_bfi *f, const pol_bfi *d,
                                    const pol_bfi *nums, int count, const bfi *interval, int bits);
/* The same from integer coefficients; with prec_flag 0 the coordinates carry
 * 1 significant bit whatever bits asks.  The ninth argument is ignored. */
SARN_EXPORT bfi *jl_eval_bz_rur_at_bfi(int *status, vec_bfi *result, const pol_bz *f, const pol_bz *d,
                                       const pol_bz *nums, int count, const bfi *interval, int bits, int unused,
                                       int prec_flag);
/* Every real solution, to max(bits, 1) significant bits, on threads pool
 * threads (below 1: SARN_NB_THREADS); f is replaced by its squarefree part.
 * roots (initialised by the caller) is resized to the n solutions and holds
 * the root intervals in increasing order; coords is resized to n * count,
 * row i holding the count coordinates of solution i.  Returns n, or -1 when
 * the real solving failed (the vectors are then left alone). */
SARN_EXPORT int eval_bz_rur_all(vec_bfi *roots, vec_bfi *coords, const pol_bz *f, const pol_bz *d, const pol_bz *nums,
                                int count, int bits, int threads);

SARN_END_DECLS

#endif
