/* Certification of approximate solutions of square polynomial systems
 * F = (F_1, ..., F_n) in n variables with MPFI interval coefficients: the
 * interval Newton iteration (with its classic variant and the inflation of a
 * point start), the Kantorovich constants at a point or box, and the small
 * interval-vector routines they use.
 *
 * A system is a plain array of pol_bfi records; a box is a vec_bfi of n
 * intervals.  Every routine works on the calling thread's default paged heap
 * under a mark of its own: it registers its outputs as collector roots,
 * collects and unmarks, so that only its outputs stay behind (the
 * Kantorovich test restores the heap to its mark when it fails).
 *
 * The Newton routines and the Kantorovich test set MPFR's default precision
 * to their working precision and leave it set.  Their traces go to standard
 * output directly (puts and printf, not through the output hook), only while
 * sarn_alg_verbose > 0.  Nothing here raises: the results are the statuses
 * below.  A box or point whose dimension differs from the variable count of
 * the system ends the process after "Error. Vector dimension mismatch. ",
 * like every misuse of a vector.  Precisions are valid MPFR precisions (the
 * caller's contract). */
#ifndef SARN_REALROOTS_NEWTON_H
#define SARN_REALROOTS_NEWTON_H

#include "runtime/sarn_export.h"
#include "types/mat.h"
#include "types/pol.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

/* Newton statuses: 0 a pivot of the interval Jacobian contains 0 (no
 * conclusion); 1 every coordinate has the target precision and a zero of F
 * in the box is proven; 2 the box stopped changing short of the target; 3
 * the steps ran out (or the limit was <= 0), or the inflation found no
 * enclosure or one short of the target with no step left; 4 the Newton image
 * misses the box: F has no zero in it; 5 the target was reached at some step
 * without a proof, then the box stopped changing or the steps ran out.
 *
 * Kantorovich flags: 1 second derivatives bounded per polynomial; 2 a
 * floating approximate inverse A of the midpoint Jacobian with
 * delta = ||I - A.J||, and the second bound; 4 (with 2) one refinement
 * A <- A(2I - mid(J)A) when delta > 0.1. */

/* One interval Newton step on the box X (n coordinates).  dF is the n x n
 * array of partial derivatives, dF[i*n + j] = dF_i/dx_j.  Writes J = the
 * Jacobian over X, m = the midpoint of X (point intervals at MPFR's default
 * precision), res = -F(m) after the elimination, and d = the correction, so
 * that m + d is the Newton image of X.  J, m, res and d hold n entries
 * (J: n rows of n).  Returns 1, or 0 when a pivot of the elimination
 * contains 0 (d is then not written). */
SARN_EXPORT int newton_step(const pol_bfi *F, const pol_bfi *dF, int n, const vec_bfi *X, vec_bfi *m,
                            vec_bfi *res, mat_bfi *J, vec_bfi *d);

/* The interval Newton iteration from the box X0 (n = its dimension), at
 * working precision b with target precision a (correct bits of every
 * coordinate, true_prec_mpfi), for at most N steps.  c: intersect every
 * image with the box; classic: the plain iteration that never intersects nor
 * tests inclusion or precision (statuses 0, 2, 3 only); enclosed: a zero of
 * F in X0 is already proven.  X receives a copy of X0 and then every
 * accepted box; it ends with the last accepted box on statuses 0, 2, 4 and
 * 5-after-a-stall, with the last Newton image on statuses 1, 3 and
 * 5-at-the-limit.  Prints "Finished after %d iteration(s)" at the end. */
SARN_EXPORT int newton_loop(const pol_bfi *F, const vec_bfi *X0, vec_bfi *X, int a, int b, int N, int c,
                            int classic, int enclosed);

/* newton_loop in classic mode. */
SARN_EXPORT int classic_newton_pol_bfi(const pol_bfi *F, const vec_bfi *X0, vec_bfi *X, int a, int b, int N);

/* newton_loop from X0 when some coordinate of X0 has two distinct
 * endpoints; otherwise X0 is a point x, and a box around it is inflated
 * until its Newton image lies strictly inside it (at most N steps), the
 * iteration then going on from that image with the remaining steps when it
 * falls short of the target.  When no step succeeded X holds NaN intervals. */
SARN_EXPORT int newton_pol_bfi(const pol_bfi *F, const vec_bfi *X0, vec_bfi *X, int a, int b, int N, int c);

/* The Kantorovich constants of F at X0 (a point or a box; n = the variable
 * count of F[0]) at precision prec into P[0..4]: P[0] = r, P[1] = the better
 * of P[2] and P[3], P[2] and P[3] the two bounds of the product of the
 * second-derivative bound, the inverse bound and r (+inf when not computed),
 * P[4] = delta with flag 2, else -1.  Returns 1 when they were computed, 0
 * when the inverse of the Jacobian could not be formed or delta >= 1 (P is
 * then untouched).  P is made 5 long when shorter. */
SARN_EXPORT int kanto_test_pol_opts(vec_bfi *P, const pol_bfi *F, const vec_bfi *X0, int prec, int flags);

/* kanto_test_pol_opts with flags 0; on success P[0] and P[1] go to out[0]
 * and out[1] (out is made 2 long when shorter).  unused is ignored. */
SARN_EXPORT int kanto_test_pol(vec_bfi *out, const pol_bfi *F, const vec_bfi *X0, int unused, int prec);

/* delta = ||I - A.J||_inf, computed in interval arithmetic at precision
 * prec; A floating and J interval, both n x n. */
SARN_EXPORT void kanto_delta(bfi *delta, const mat_bfr *A, const mat_bfi *J, int prec);

/* out_i = the point interval at the midpoint of in_i, the midpoint taken at
 * MPFR's default precision.  out is made as long as in; it may be in. */
SARN_EXPORT void vec_bfi_midp(vec_bfi *out, const vec_bfi *in);

/* out_i = a_i intersected with b_i when that intersection has left < right,
 * else a_i.  Returns the number of coordinates in which out differs from b
 * (either endpoint; a NaN endpoint always differs).  out is made as long as
 * a; it may be a or b. */
SARN_EXPORT int vec_bfi_intersect2(vec_bfi *out, const vec_bfi *a, const vec_bfi *b);

/* 1 when every coordinate contains 0 (a NaN one does not), or v is empty. */
SARN_EXPORT int vec_has_zero(const vec_bfi *v);

/* out = sum of |v_i| (at out's precision), collapsed to the point at its
 * upper bound.  0 for an empty v. */
SARN_EXPORT void vec_bfi_1_norm(bfi *out, const vec_bfi *v);

/* out = [max_i lower |v_i|, max_i upper |v_i|]; NaN when a coordinate is
 * NaN, 0 for an empty v. */
SARN_EXPORT void vec_bfi_inf_norm(bfi *out, const vec_bfi *v);

/* out = the point interval at the largest row 1-norm (upper bounds) of M. */
SARN_EXPORT void mat_bfi_inf_norm(bfi *out, const mat_bfi *M);

/* 1 when u and v have the same dimension and every endpoint is equal (a NaN
 * endpoint equals nothing); two empty vectors are equal. */
SARN_EXPORT int vec_bfi_exactly_equal(const vec_bfi *u, const vec_bfi *v);

SARN_END_DECLS

#endif
