/* Descartes primitives over MPFI intervals: the operations of dsc_bz.h on
 * polynomials whose coefficients are intervals (transforms, changes of frame,
 * signs at 0, 1, 2^-a and r/2^a, the frame of a subinterval, the
 * sign-variation counts on (0, 1), the positive-root bound, Pellet's test),
 * and the truncated frames: a few Taylor coefficients of a cell's frame and
 * one last coefficient enclosing the Taylor remainder.
 *
 * A polynomial P is a vec_bfi (dup_bfi) read as c_0 .. c_d, constant first,
 * n = d + 1 coefficients.  Every result encloses the exact result of the
 * operation for every choice of points inside the input intervals.
 *
 * Precision: the precision of P is that of c_0 (MPFR's default when P is
 * empty); temporaries take it.  Results go into the caller's vectors, whose
 * intervals keep their own precision: a copy of P into an existing vector
 * rounds outward into its elements, and elements a vector must add take the
 * precision of the source.  Scratch vectors hold temporaries: the elements
 * an operation uses take the precision of P.
 *
 * Signs: 1 or -1 when both endpoints are nonzero with that sign, 0 when both
 * endpoints are zero (an exact zero), DSC_SGN_UNSETTLED otherwise, a NaN
 * endpoint included.  Signs are read from the endpoints directly, never through MPFI's
 * process-wide error flag.
 *
 * Transforms make no removal of powers of two (simplify_content does
 * nothing); shifts by 1 and by t use the classical triangle only.
 *
 * Counts: lower = variations among the settled coefficients (exact zeros
 * skipped), unsettled = the unsettled coefficients met, upper = min(d, lower
 * + 2 unsettled); exit DSC_EXIT_COMPLETE, DSC_EXIT_TAIL (complete through a
 * one-sign tail) or DSC_EXIT_OVER (stopped because lower passed the bound;
 * upper = d).  A bound >= 0 stops
 * the count; a negative one counts to the end (the descending count compares
 * it unsigned).  The scratch polynomial, when given, is overwritten.
 *
 * Truncated frames of order m (raised to at least 1): m + 1 coefficients q_0
 * .. q_{m-1}, R with Q(x) in q_0 + .. + q_{m-1} x^{m-1} + R x^m for every x
 * in [0, 1], Q the full frame.  They return 1 when made, 0 (output untouched)
 * when m >= d or, for the subinterval, when hi <= lo.  Their scratch receives
 * d + 1 elements at least; it must be neither P nor out.
 *
 * Nothing here raises errors. */
#ifndef SARN_DSC_BFI_H
#define SARN_DSC_BFI_H

#include "poly/dup.h"
#include "realroots/dsc.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* P = the n integers as intervals of precision prec (MPFR's default when
 * prec < 1). */
SARN_EXPORT void dsc_bfi_set_z(vec_bfi *P, const bz *src, int n, int prec);
/* out = P / x^m, m the number of low coefficients that are exactly zero;
 * returns m (0 and a copy when P has fewer than two coefficients or is
 * exactly zero).  out may be P. */
SARN_EXPORT int dsc_bfi_deflate_zero(vec_bfi *out, const vec_bfi *P);
/* 1 when every coefficient is settled, the nonzero ones share a sign and one
 * at least is nonzero; the _left form tests the coefficients of P(-x). */
SARN_EXPORT int dsc_bfi_no_root_right(const vec_bfi *P);
SARN_EXPORT int dsc_bfi_no_root_left(const vec_bfi *P);
SARN_EXPORT void dsc_bfi_negate_var(vec_bfi *P);
/* P(x) <- P(x + 1), P(x - 1). */
SARN_EXPORT void dsc_bfi_shift_1(vec_bfi *P);
SARN_EXPORT void dsc_bfi_shift_m1(vec_bfi *P);
/* P(x) <- P(s x); P(x) <- P(x / s) (interval division). */
SARN_EXPORT void dsc_bfi_scale(vec_bfi *P, const bz *s);
SARN_EXPORT void dsc_bfi_scale_div(vec_bfi *P, const bz *s);
/* P(x) <- P(x + s) through a scaling by s, a shift by 1 and a division. */
SARN_EXPORT void dsc_bfi_shift_scaled(vec_bfi *P, const bz *s);
/* P(x) <- P(x + s) by the classical triangle with multiplier s; the _trunc
 * form makes its first min(m, d) passes only, after which c_0 .. c_{m-1} are
 * final. */
SARN_EXPORT void dsc_bfi_shift_horner(vec_bfi *P, const bz *s);
SARN_EXPORT void dsc_bfi_shift_horner_trunc(vec_bfi *P, const bz *s, int m);
/* P(x) <- P(x + t). */
SARN_EXPORT void dsc_bfi_shift(vec_bfi *P, const bz *t);
/* e > 0: c_i <- c_i 2^(e i); e < 0: c_i <- c_i 2^(-e (d - i)). */
SARN_EXPORT void dsc_bfi_scale_2exp(vec_bfi *P, int e);
/* Scale by 2^e, then shift by t. */
SARN_EXPORT void dsc_bfi_mobius_2exp(vec_bfi *P, int e, const bz *t);
/* Applies a change of frame (dsc_transform): scale then shift when
 * scale_first is nonzero, else shift then scale. */
SARN_EXPORT void dsc_bfi_change_frame(vec_bfi *P, int e, const bz *t, int scale_first);
/* Does nothing (interval frames keep their powers of two). */
SARN_EXPORT void dsc_bfi_simplify_content(vec_bfi *P);
/* Signs (-1, 0, 1, or DSC_SGN_UNSETTLED) of P(0), P(1) and P(2^-a) (any
 * a), the last from c_0 2^(a d) + c_1 2^(a (d-1)) + .. + c_d by Horner. */
SARN_EXPORT int dsc_bfi_sgn_at_0(const vec_bfi *P);
SARN_EXPORT int dsc_bfi_sgn_at_1(const vec_bfi *P);
SARN_EXPORT int dsc_bfi_sgn_at_2exp(const vec_bfi *P, int a);
/* out = 2^(a d) P(r / 2^a); scratch element 0 is a temporary (the scratch is
 * grown to one element when shorter). */
SARN_EXPORT void dsc_bfi_eval_frac(bfi *out, const vec_bfi *P, const bz *r, int a, vec_bfi *scratch);
/* Sign of P(r / 2^a); the value goes to scratch element 1 (grown to two
 * elements when shorter). */
SARN_EXPORT int dsc_bfi_sgn_at_frac(const vec_bfi *P, const bz *r, int a, vec_bfi *scratch);
/* Truncated frame of order m of P on the cell [c/2^k, (c+1)/2^k]. */
SARN_EXPORT int dsc_bfi_frame_trunc(vec_bfi *out, const vec_bfi *P, const bz *c, int k, int m, vec_bfi *scratch);
/* Truncation of order m of a polynomial Q already framed on [0, 1] (out may
 * be Q). */
SARN_EXPORT int dsc_bfi_trunc_frame(vec_bfi *out, const vec_bfi *Q, int m);
/* Truncated frame of order m of P on [lo/2^e, hi/2^e]. */
SARN_EXPORT int dsc_bfi_frame_interval_trunc(vec_bfi *out, const vec_bfi *P, const bz *lo, const bz *hi, int e, int m,
                                             vec_bfi *scratch);
/* Pellet's test: the number of roots in the open unit disc when one
 * sign-definite coefficient's magnitude exceeds the sum of the others' for
 * every choice inside the intervals, else -1.  The _tight form tests the
 * disc with diameter [0, 1] (scratch receives 2^d P((x + 1)/2)). */
SARN_EXPORT int dsc_bfi_pellet_unit(const vec_bfi *P);
SARN_EXPORT int dsc_bfi_pellet_tight(const vec_bfi *P, vec_bfi *scratch);
/* out (uninitialised; the caller clears it) = the polynomial of [lo/2^e,
 * hi/2^e] on the unit frame: 2^(e d) P((lo + (hi - lo) x) / 2^e) for e >= 0,
 * P((lo + (hi - lo) x) / 2^e) for e < 0. */
SARN_EXPORT void dsc_bfi_frame_interval(vec_bfi *out, const vec_bfi *P, const bz *lo, const bz *hi, int e);
/* e >= 1 with every positive root of P below 2^e; DSC_NO_ROOT_BOUND when the
 * top coefficient is not sign-definite (or P is empty). */
SARN_EXPORT int dsc_bfi_root_bound_pos(const vec_bfi *P);
/* The sign variations of (x+1)^d P(1/(x+1)): incremental (passes of the
 * Taylor shift of the reversed polynomial) and descending (from the top
 * coefficient down), both by classical passes. */
SARN_EXPORT void dsc_bfi_var_01(dsc_var01_count *count, const vec_bfi *P, int bound, vec_bfi *scratch);
SARN_EXPORT void dsc_bfi_var_01_des(dsc_var01_count *count, const vec_bfi *P, unsigned bound, vec_bfi *scratch);

SARN_END_DECLS

#endif
