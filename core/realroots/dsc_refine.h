/* Refinement of isolating intervals of the simple real roots of an integer
 * polynomial f: to a width of at most 2^-bits (one interval, or an array of
 * roots on the thread pool), or until a Kantorovich test at the interval's
 * midpoint certifies the root; and two refiners of MPFI intervals.
 *
 * Every move of an end is decided by certified signs of f at dyadic points
 * (dsc_poly.h), or by an interval Newton step that proves the root inside,
 * so the root never leaves the interval; approximate arithmetic only
 * proposes the points.  A width target is first sought by Newton's
 * iteration at doubling precision on point evaluations with certified error
 * balls, closed by one interval Newton step (or the signs at two grid
 * points); where that declines, one loop combines secant steps that land on
 * a dyadic grid, bisection as the fallback, and for targets above 1500 bits
 * (and certification) interval Newton iteration after a passing Kantorovich
 * test.
 *
 * A dsc_refine_ctx holds f (not owned), f' and f'' with the images of all
 * three; it is built and cleared by one thread and may be read by any number
 * of workers meanwhile.  An interval (lo, hi) given to the refiners isolates
 * exactly one root of f, a simple one, with lo <= hi; it collapses to a
 * point (lo = hi) only onto the root itself. */
#ifndef SARN_REALROOTS_DSC_REFINE_H
#define SARN_REALROOTS_DSC_REFINE_H

#include "realroots/dsc_poly.h"

SARN_BEGIN_DECLS

typedef struct dsc_refine_ctx {
  const dup_bz *f; /* not owned */
  dup_bz df;       /* f' */
  dup_bz ddf;      /* f'' */
  dsc_poly img_f;
  dsc_poly img_df;
  dsc_poly img_ddf;
  int max_bits; /* the largest coefficient bit length of f (0 for f = 0) */
} dsc_refine_ctx;

/* Counters of a refinement, zeroed at its start. */
typedef struct dsc_refine_stats {
  int iterations;       /* loop iterations plus Newton-phase steps */
  int fast_steps;       /* secant steps whose grid cell held the root, plus Newton steps */
  int bisections;       /* bisections, with secant cells that missed the root */
  int early_bisections; /* bisections while fast_steps was 0 */
  int interval_signs;   /* sign evaluations decided or tried with intervals */
  int exact_signs;      /* exact sign evaluations */
} dsc_refine_stats;

SARN_EXPORT void dsc_refine_ctx_init(dsc_refine_ctx *ctx, const dup_bz *f);
SARN_EXPORT void dsc_refine_ctx_clear(dsc_refine_ctx *ctx);

/* Narrows (lo, hi), overwriting both ends, to a width of at most 2^-bits:
 * 1 on success, 0 on failure (f has fewer than two coefficients, f and f'
 * vanish at lo, or the limits of the loop were reached; the ends then hold
 * the narrowest interval reached).  stats may be null. */
SARN_EXPORT int dsc_refine_root_ctx(dyad *lo, dyad *hi, dsc_refine_ctx *ctx, int bits, dsc_refine_stats *stats);

/* Narrows (lo, hi) until a Kantorovich test at its midpoint passes (the
 * Newton iteration from the midpoint then converges to the root, which the
 * test's ball, inside the interval, holds): 1 when certified or when the
 * interval collapsed onto the root, else 0. */
SARN_EXPORT int dsc_refine_root_certify_ctx(dyad *lo, dyad *hi, dsc_refine_ctx *ctx, dsc_refine_stats *stats);

/* Narrows the n roots to widths of at most 2^-bits on up to `threads` pool
 * threads, overwriting their ends (on the calling thread's heap) and exact
 * flags: 1 when every root met the target or is exact, else 0.  An error
 * raised in a job (an interrupt, a refused allocation) is raised again on
 * the calling thread after every job has ended, the roots copied and the
 * images freed.  stats (the sums over the threads) may be null. */
SARN_EXPORT int dsc_refine_roots(dsc_root *roots, int n, const dup_bz *f, int bits, int threads,
                                 dsc_refine_stats *stats);

/* Narrows the MPFI interval I around its simple root by Newton steps from
 * x0 certified with Kantorovich balls (bisecting when they fail); I ends at
 * precision prec.  A constant f gives [0, 0], a linear one the enclosure of
 * its root at prec + 1 bits.  Raises SARN_EINTERNAL (-5) when a certified
 * ball misses the interval. */
SARN_EXPORT void dsc_newton_kanto(bfi *I, const bfi *x0, dsc_poly *img_f, dsc_poly *img_df, dsc_poly *img_ddf,
                                  int prec);

/* Narrows I by a Kantorovich test at its midpoint and then interval Newton
 * iteration to about prec bits, bisecting while the test fails (at most four
 * tests); I ends at precision prec. */
SARN_EXPORT void dsc_newton_interval(bfi *I, dsc_poly *img_f, dsc_poly *img_df, dsc_poly *img_ddf, int prec);

SARN_END_DECLS

#endif
