/* Exact Descartes primitives over GMP integers: the transforms that move an
 * integer polynomial from cell to cell of the bisection tree of (0, 1)
 * (shifts, scalings, changes of frame, removal of common powers of two),
 * divisions by the roots 0 and 1/2, signs at 0, 1, 2^-a and r/2^a, the bound
 * of the positive roots, Pellet's test, the frame of a subinterval, and the
 * sign-variation counts of (x+1)^d P(1/(x+1)).
 *
 * A polynomial P is a vec_bz read as c_0 .. c_d, constant first, n = d + 1
 * coefficients; the operations change P in place and keep its length except
 * the deflations.  Transforms are exact up to a positive power of two.
 *
 * Shifts by 1 take the fast Taylor shift of poly/kron.h when its calibrated
 * crossover says so, and otherwise run the classical triangle, measuring the
 * fast shift beside it when a measurement is due.  The counts make classical
 * passes first (they often stop early) and finish with one fast shift of the
 * remaining tail when kron_var01_passes says so; the incremental and the
 * certified counts that end classically report their work with kron_observe
 * (a count that took the fast tail reports nothing).
 *
 * Counts: bound >= 0 stops as soon as the count exceeds it (exit
 * DSC_EXIT_OVER, upper = d); a negative bound counts to the end.  The scratch polynomial, when
 * given, is resized and overwritten; without one the count works on a vector
 * of its own.  dsc_bz_var_01_cert returns 1 (record valid), 0 (a sign stayed
 * unsettled: the record holds zeros) or -1 (the coefficients are too short
 * for truncation to pay, or d < 1).
 *
 * Nothing here raises errors of its own. */
#ifndef SARN_DSC_BZ_H
#define SARN_DSC_BZ_H

#include "poly/dup.h"
#include "realroots/dsc.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* P = the n integers (the precision is not used). */
SARN_EXPORT void dsc_bz_set_z(vec_bz *P, const bz *src, int n, int prec);
/* out = P / x^m, m the number of low zero coefficients; returns m (0 and a
 * copy when P has fewer than two coefficients or is zero).  out may be P. */
SARN_EXPORT int dsc_bz_deflate_zero(vec_bz *out, const vec_bz *P);
/* 1 when P has a nonzero coefficient and all nonzero ones share a sign. */
SARN_EXPORT int dsc_bz_no_root_right(const vec_bz *P);
/* The same test on the coefficients of P(-x). */
SARN_EXPORT int dsc_bz_no_root_left(const vec_bz *P);
SARN_EXPORT void dsc_bz_negate_var(vec_bz *P);
/* P(x) <- P(x + 1), P(x - 1). */
SARN_EXPORT void dsc_bz_shift_1(vec_bz *P);
SARN_EXPORT void dsc_bz_shift_m1(vec_bz *P);
/* P(x) <- P(s x); P(x) <- P(x / s) (s^i must divide c_i). */
SARN_EXPORT void dsc_bz_scale(vec_bz *P, const bz *s);
SARN_EXPORT void dsc_bz_scale_div(vec_bz *P, const bz *s);
/* P(x) <- P(x + s) through a scaling by s and a shift by 1. */
SARN_EXPORT void dsc_bz_shift_scaled(vec_bz *P, const bz *s);
/* P(x) <- P(x + s) by the classical triangle with multiplier s; the _trunc
 * form makes its first min(m, d) passes only, after which c_0 .. c_{m-1} are
 * final. */
SARN_EXPORT void dsc_bz_shift_horner(vec_bz *P, const bz *s);
SARN_EXPORT void dsc_bz_shift_horner_trunc(vec_bz *P, const bz *s, int m);
/* P(x) <- P(x + t). */
SARN_EXPORT void dsc_bz_shift(vec_bz *P, const bz *t);
/* P(x) <- P(2^e x) up to a power of two (common power of two removed). */
SARN_EXPORT void dsc_bz_scale_2exp(vec_bz *P, int e);
/* Scale by 2^e, shift by t, common power of two removed. */
SARN_EXPORT void dsc_bz_mobius_2exp(vec_bz *P, int e, const bz *t);
/* Applies a change of frame (dsc_transform): scale then shift when
 * scale_first is nonzero, else shift then scale; common power of two
 * removed. */
SARN_EXPORT void dsc_bz_change_frame(vec_bz *P, int e, const bz *t, int scale_first);
/* Divides out the largest power of two dividing every nonzero coefficient. */
SARN_EXPORT void dsc_bz_simplify_content(vec_bz *P);
/* Signs (-1, 0, 1) of P(0), P(1) and P(2^-a) (any a). */
SARN_EXPORT int dsc_bz_sgn_at_0(const vec_bz *P);
SARN_EXPORT int dsc_bz_sgn_at_1(const vec_bz *P);
SARN_EXPORT int dsc_bz_sgn_at_2exp(const vec_bz *P, int a);
/* When P(1/2) = 0: P <- P / (2x - 1), result 1; else P unchanged, 0. */
SARN_EXPORT int dsc_bz_deflate_half(vec_bz *P);
/* out = 2^(a d) P(r / 2^a) (a >= 0); scratch element 0 is a temporary (the
 * scratch is grown to one element when shorter). */
SARN_EXPORT void dsc_bz_eval_frac(bz *out, const vec_bz *P, const bz *r, int a, vec_bz *scratch);
/* Sign of P(r / 2^a) (any a); the value goes to scratch element 1 (grown to
 * two elements when shorter). */
SARN_EXPORT int dsc_bz_sgn_at_frac(const vec_bz *P, const bz *r, int a, vec_bz *scratch);
/* No truncated frames over exact integers: these return 0 and touch
 * nothing. */
SARN_EXPORT int dsc_bz_frame_trunc(vec_bz *out, const vec_bz *P, const bz *c, int k, int m, vec_bz *scratch);
SARN_EXPORT int dsc_bz_trunc_frame(vec_bz *out, const vec_bz *Q, int m);
SARN_EXPORT int dsc_bz_frame_interval_trunc(vec_bz *out, const vec_bz *P, const bz *lo, const bz *hi, int e, int m,
                                            vec_bz *scratch);
/* Pellet's test: the number of roots in the open unit disc when one
 * coefficient's magnitude exceeds the sum of the others', else -1.  The
 * _tight form tests the disc with diameter [0, 1] (scratch receives
 * 2^d P((x + 1)/2) with its common power of two removed). */
SARN_EXPORT int dsc_bz_pellet_unit(const vec_bz *P);
SARN_EXPORT int dsc_bz_pellet_tight(const vec_bz *P, vec_bz *scratch);
/* out (uninitialised) = the polynomial of [a/2^k, b/2^k] on the unit frame:
 * out(x) proportional to P((a + (b - a) x) / 2^k), common power of two
 * removed. */
SARN_EXPORT void dsc_bz_frame_interval(vec_bz *out, const vec_bz *P, const bz *a, const bz *b, int k);
/* e >= 1 with every positive root of P below 2^e; DSC_NO_ROOT_BOUND when the
 * top coefficient is zero (or P is empty). */
SARN_EXPORT int dsc_bz_root_bound_pos(const vec_bz *P);
/* The sign variations of (x+1)^d P(1/(x+1)): incremental (passes of the
 * Taylor shift of the reversed polynomial, fast tail when it pays),
 * descending (from the top coefficient down, classical only; the bound is
 * compared unsigned, so a negative one never stops it), and certified on
 * coefficients truncated to about `bits` bits (0 or less: 2n). */
SARN_EXPORT void dsc_bz_var_01(dsc_var01_count *count, const vec_bz *P, int bound, vec_bz *scratch);
SARN_EXPORT void dsc_bz_var_01_des(dsc_var01_count *count, const vec_bz *P, unsigned bound, vec_bz *scratch);
SARN_EXPORT int dsc_bz_var_01_cert(dsc_var01_count *count, const vec_bz *P, int bits, int bound, vec_bz *scratch);

SARN_END_DECLS

#endif
