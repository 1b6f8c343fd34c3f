/* Descartes primitives over double intervals (fi64): the enclosing twins of
 * the exact primitives of dsc_bz.h.  A polynomial is a dup_fi64 read as
 * c_0 .. c_{n-1}, constant first; its top coefficient may be zero and its
 * length is taken as given.  Every operation encloses: whatever real
 * polynomial lies inside the input intervals, its transform lies inside the
 * output intervals.
 *
 * Rounding: every operation but dsc_fi64_set_z expects the calling thread to
 * hold the SSE rounding mode toward +inf (fi_round_up_enter, poly/fi_round.h)
 * for its whole duration and never touches the mode; dsc_fi64_set_z sets it
 * and puts the caller's word back itself.
 *
 * Signs are codes: -1 (upper < 0), 1 (lower > 0), 0 (both words equal 0, a
 * stored -0.0 included) and DSC_SGN_UNSETTLED (undetermined, which includes
 * any NaN word).  Counts fill dsc_var01_count: lower = the variations between
 * coefficients of certain sign, unsettled = the coefficients of undetermined
 * sign (exact zeros are skipped), upper = min(d, lower + 2 unsettled), or d
 * when the count stopped above its bound (exit DSC_EXIT_OVER); exit
 * DSC_EXIT_TAIL when a tail of one certain sign ended the count.  A bound of
 * 0 or more stops a count as soon as lower exceeds it; the bound of the
 * descending count is compared unsigned, so a negative one never stops it.
 * A null scratch makes a count work on a vector of its own.
 *
 * Integers (shift amounts, powers of a scale, cell ends, binomials) enter as
 * enclosures rounded once from their exact GMP values.  Compared with the
 * exact family there is no removal of common powers of two, no division by
 * 2x - 1, no certified count and no fast Taylor shift; there are truncated
 * frames: a polynomial of length m + 1 whose first m coefficients are those
 * of the frame of a cell and whose last encloses the remainder over the whole
 * cell, so that the value of the frame at any x in [0, 1] lies in the value
 * set of the truncated one at x.
 *
 * Outputs may not be inputs unless stated.  Nothing here raises, locks or
 * allocates outside the calling thread's default paged heap. */
#ifndef SARN_DSC_FI64_H
#define SARN_DSC_FI64_H

#include "poly/dup.h"
#include "realroots/dsc.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* P = n intervals enclosing the integers src[0..n-1] (a one-limb integer of
 * at most 53 bits is an exact point; beyond the double range: [DBL_MAX, +inf]
 * or [-inf, -DBL_MAX]).  Sets and restores the rounding mode itself; the
 * precision is not used. */
SARN_EXPORT void dsc_fi64_set_z(dup_fi64 *P, const bz *src, int n, int prec);
/* out = P without its low coefficients that are exactly zero (at most n - 1
 * of them); returns how many were removed.  out may be P. */
SARN_EXPORT int dsc_fi64_deflate_zero(dup_fi64 *out, const dup_fi64 *P);
/* 1 when every coefficient is exactly zero or of certain sign, one at least
 * is not zero, and all those share one sign (P has no positive root); else 0.
 * The _left form tests P(-x). */
SARN_EXPORT int dsc_fi64_no_root_right(const dup_fi64 *P);
SARN_EXPORT int dsc_fi64_no_root_left(const dup_fi64 *P);
/* P(x) <- P(-x): the two words of every odd coefficient exchanged. */
SARN_EXPORT void dsc_fi64_negate_var(dup_fi64 *P);
/* P(x) <- P(x + 1) by the triangle of interval sums; P(x) <- P(x - 1). */
SARN_EXPORT void dsc_fi64_shift_1(dup_fi64 *P);
SARN_EXPORT void dsc_fi64_shift_m1(dup_fi64 *P);
/* P(x) <- P(q x), P(x) <- P(x / q): coefficient i times (divided by) the
 * enclosure of q^i; a quotient by 0 is the whole line. */
SARN_EXPORT void dsc_fi64_scale(dup_fi64 *P, const bz *q);
SARN_EXPORT void dsc_fi64_scale_div(dup_fi64 *P, const bz *q);
/* P(x) <- P(x + q): scale by q, shift by 1, divide by the powers of q. */
SARN_EXPORT void dsc_fi64_shift_scaled(dup_fi64 *P, const bz *q);
/* P(x) <- P(x + z) by Horner rounds c_j += Z c_{j+1}; the _trunc form makes
 * only the rounds that make c_0 .. c_{m-1} final, m = min(n, length - 1). */
SARN_EXPORT void dsc_fi64_shift_horner(dup_fi64 *P, const bz *z);
SARN_EXPORT void dsc_fi64_shift_horner_trunc(dup_fi64 *P, const bz *z, int n);
/* P(x) <- P(x + z): nothing for 0, the triangle for 1 and -1, else Horner. */
SARN_EXPORT void dsc_fi64_shift(dup_fi64 *P, const bz *z);
/* P(x) <- P(2^e x) up to a power of two: e > 0, c_i times 2^(e i); e < 0,
 * c_i times 2^(-e (n - 1 - i)). */
SARN_EXPORT void dsc_fi64_scale_2exp(dup_fi64 *P, int e);
/* Scale by 2^e, then shift by z. */
SARN_EXPORT void dsc_fi64_mobius_2exp(dup_fi64 *P, int e, const bz *z);
/* Applies a change of frame (dsc_transform): scale then shift when
 * scale_first is nonzero, else shift then scale. */
SARN_EXPORT void dsc_fi64_change_frame(dup_fi64 *P, int e, const bz *t, int scale_first);
/* Nothing: intervals carry no common power of two worth removing. */
SARN_EXPORT void dsc_fi64_simplify_content(dup_fi64 *P);
/* Sign codes of P(0), P(1) and P(2^-e), any e (0 for no coefficient). */
SARN_EXPORT int dsc_fi64_sgn_at_0(const dup_fi64 *P);
SARN_EXPORT int dsc_fi64_sgn_at_1(const dup_fi64 *P);
SARN_EXPORT int dsc_fi64_sgn_at_2exp(const dup_fi64 *P, int e);
/* out = an enclosure of 2^(a(n-1)) P(z / 2^a) (a >= 0); the scratch is not
 * used. */
SARN_EXPORT void dsc_fi64_eval_frac(fi64 *out, const dup_fi64 *P, const bz *z, int a, dup_fi64 *scratch);
/* Sign code of P(z / 2^a), any a; when scratch is given, its element 1
 * receives the value evaluated (it is grown to two elements when shorter). */
SARN_EXPORT int dsc_fi64_sgn_at_frac(const dup_fi64 *P, const bz *z, int a, dup_fi64 *scratch);
/* Truncated frames of order m = max(order, 1), 0 when none is made (m at
 * least the degree, or hi <= lo); T then holds nothing usable.  frame_trunc:
 * the cell [z/2^k, (z+1)/2^k]; frame_interval_trunc: [lo/2^k, hi/2^k];
 * trunc_frame: P already framed on [0, 1], its top term the sum of the hulls
 * with zero of c_m .. c_d (T may be P).  scratch is a work vector for the
 * remainder (grown to P's length when shorter). */
SARN_EXPORT int dsc_fi64_frame_trunc(dup_fi64 *T, const dup_fi64 *P, const bz *z, int k, int order, dup_fi64 *scratch);
SARN_EXPORT int dsc_fi64_trunc_frame(dup_fi64 *T, const dup_fi64 *P, int order);
SARN_EXPORT int dsc_fi64_frame_interval_trunc(dup_fi64 *T, const dup_fi64 *P, const bz *lo, const bz *hi, int k,
                                              int order, dup_fi64 *scratch);
/* T (uninitialised; the caller clears it) = the polynomial of [lo/2^k,
 * hi/2^k] on the unit frame: 2^(k d) P((lo + (hi - lo) x) / 2^k) for k >= 0,
 * P((lo + (hi - lo) x) / 2^k) for k < 0. */
SARN_EXPORT void dsc_fi64_frame_interval(dup_fi64 *T, const dup_fi64 *P, const bz *lo, const bz *hi, int k);
/* Pellet's test on interval magnitudes: the number of roots in the open unit
 * disc when the smallest magnitude of one coefficient of certain sign exceeds
 * the sum of the largest magnitudes of the others, else -1 (also when a word
 * is infinite or NaN).  The _tight form tests the disc with diameter [0, 1]
 * (scratch receives 2^d P((x + 1)/2)). */
SARN_EXPORT int dsc_fi64_pellet_unit(const dup_fi64 *P);
SARN_EXPORT int dsc_fi64_pellet_tight(const dup_fi64 *P, dup_fi64 *scratch);
/* e >= 1 with every positive root of every polynomial inside P below 2^e;
 * DSC_NO_ROOT_BOUND when none can be given: no coefficient, the top
 * coefficient not of certain sign, or some word infinite or NaN. */
SARN_EXPORT int dsc_fi64_root_bound_pos(const dup_fi64 *P);
/* The sign variations of (x+1)^d P(1/(x+1)): incremental (passes of the
 * Taylor shift of the reversed polynomial) and descending (from the top
 * coefficient down). */
SARN_EXPORT void dsc_fi64_var_01(dsc_var01_count *count, const dup_fi64 *P, int bound, dup_fi64 *scratch);
SARN_EXPORT void dsc_fi64_var_01_des(dsc_var01_count *count, const dup_fi64 *P, unsigned bound, dup_fi64 *scratch);

SARN_END_DECLS

#endif
