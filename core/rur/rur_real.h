/* The real solutions of one component of a rational univariate
 * representation: the real roots of the eliminant f isolated, each
 * certified for Newton refinement, and every solution as a box of MPFI
 * intervals: the root, the value of the denominator D there, and every
 * coordinate num_j(t) / (d_j D(t)) to a requested number of significant
 * bits.  Coordinates that vanish are exactly [0, 0], proved by the gcd of f
 * with their numerator; with the separation passes of the all-roots
 * entries the working bits double until the boxes of any two solutions are
 * disjoint (at most 2^20 bits).  Roots are handled in parallel on the pool.
 *
 * The parts of a component: f (degree at least 1, distinct real roots), the
 * denominator polynomial den (not vanishing at a real root of f), a list of
 * numerators (a bup_bz used as a list of dup_bz: an empty numerator stands
 * for the root t itself, a constant multiple of f for an exact 0) and one
 * integer denominator per numerator, or null for 1.  Options of the
 * isolation (dsc_options) are read as the isolators read them; besides,
 * spare17 (default 1) computes every coordinate to the working bits (0:
 * only the first, the others to 1 significant bit) and spare18 (default 0)
 * refines roots by Newton steps certified with Kantorovich balls (nonzero:
 * by interval Newton).
 *
 * Results: 1 with out filled; 0 when nothing was isolated (the isolator
 * failed, or the interval of rur_real_solve_at does not isolate exactly one
 * root: two, none, reversed or non-numeric ends, or a root of f at an end);
 * -3 without a message for bits below 1 (and a component whose counts do
 * not match), out untouched; else the negative code of a raise, with the
 * thread's last error message: -3 "the eliminant is constant", -3 "a
 * negative number of roots", -3 "interval %d: ..." (bad caller intervals),
 * -5 "root %d cannot be certified", -5 "no sign of the denominator at root
 * %d", -5 "solutions not separated at %ld bits", -5 "the coordinate does
 * not reach %ld bits (%ld after %d rounds)".  After a failure out is freshly
 * initialised.  Every entry runs under a heap mark and error frame of its
 * own; out's vectors end on the calling thread's heap, packed at that mark. */
#ifndef SARN_RUR_REAL_H
#define SARN_RUR_REAL_H

#include "poly/bup.h"
#include "poly/dup.h"
#include "realroots/dsc.h"
#include "runtime/sarn_export.h"
#include "rur/rur_qq.h"

SARN_BEGIN_DECLS

/* The real solutions of one component. */
typedef struct rur_real {
  int nsols;            /* number of real solutions */
  int nvars;            /* coordinates per solution */
  vec_bfi roots;        /* the isolating interval of each real root of f */
  vec_bfi den_values;   /* the denominator's value at each root */
  vec_bfi coordinates;  /* nsols rows of nvars boxes */
  int bits;             /* the significant bits asked for */
} rur_real;

/* Counts and bits 0, vectors empty. */
SARN_EXPORT void rur_real_init(rur_real *r);
/* Frees the vectors and zeroes both counts (not bits). */
SARN_EXPORT void rur_real_clear(rur_real *r);
/* Registers the three vectors with the calling thread's heap collector. */
SARN_EXPORT void rur_real_set_root(rur_real *r);
/* Zeroes the calling thread's three timers. */
SARN_EXPORT void rur_real_times_reset(void);
/* The calling thread's seconds spent in squarefree parts, isolation and
 * coordinate passes since the last reset; null pointers are skipped. */
SARN_EXPORT void rur_real_times(double *sqfree, double *isol, double *coord);
/* All real solutions (threads < 1: SARN_NB_THREADS), rows in increasing
 * order of the roots; f is replaced by its squarefree part unless the
 * options declare it squarefree. */
SARN_EXPORT int rur_real_solve(rur_real *out, const dup_bz *f, const dup_bz *den, const bup_bz *nums,
                               const bz *numdens, int bits, const dsc_options *opts, int threads);
/* The one solution whose root of f lies in the MPFI interval, on the
 * calling thread. */
SARN_EXPORT int rur_real_solve_at(rur_real *out, const bfi *interval, const dup_bz *f, const dup_bz *den,
                                  const bup_bz *nums, const bz *numdens, int bits, const dsc_options *opts);
/* All real solutions of a component: N variables; f and N - 1 numerators
 * when sep >= 0 (the separating coordinate is the root), N numerators when
 * sep = -1; D = f' unless a denominator polynomial is stored. */
SARN_EXPORT int rur_real_solve_rur(rur_real *out, const rur_qq *q, int bits, const dsc_options *opts, int threads);
/* The solutions at count roots of f the caller isolated, rows in the
 * caller's order, no separation passes; with check, the intervals are
 * checked first. */
SARN_EXPORT int rur_coords(rur_real *out, const dsc_root *roots, int count, const dup_bz *f, const dup_bz *den,
                           const bup_bz *nums, const bz *numdens, int bits, const dsc_options *opts, int threads,
                           int check);

SARN_END_DECLS

#endif
