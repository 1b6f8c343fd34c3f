/* The approximate route of the real-root isolation (internal to the
 * library): the roots of an integer polynomial on (0, 1), approximated
 * numerically and then certified by exact sign changes.
 *
 * dsc_approx_isolate_01(R, P, nroots, threads, stats): P holds d + 1 >= 2
 * coefficients, is squarefree, P(0) != 0, every positive root lies in (0, 1)
 * and nroots >= 1 is an upper bound on the number of positive roots (the
 * sign variations of P's coefficients).  The roots are found one after the
 * other, from the right, by Laguerre steps with the roots already found
 * divided out, on a fixed-point image of P whose truncation error is
 * bounded; then each approximation gets a dyadic cell [c/2^k, (c+1)/2^k]
 * of at most a quarter of the distance to its neighbours, and the signs of P
 * at the cells' ends are decided (by the image when its error bound allows,
 * else exactly).  When nroots cells show a sign change or a root at one of
 * their ends, the count proves that each such cell holds exactly one root
 * and that there is no other: the cells go to R's `isolated` stack, the
 * roots at ends to R's `exact` stack, in increasing order, and the result
 * is 1.  Otherwise (a root missed or found twice, an iteration that did not
 * converge within its budget, roots closer than the image resolves) R is
 * left unchanged and the result is 0: the caller isolates on its usual
 * route.  stats may be null; it receives the work done (also on failure).
 * With threads > 1 (and at least DSC_APPROX_PAR_MIN_ROOTS roots) the roots
 * are sought on the pool in ranges of (0, 1) that need nothing from each
 * other, and the cells' signs in chunks; the result is the same kind.
 *
 * The route pays on polynomials with many real roots and large
 * coefficients, where the work of Descartes' bisection is dominated by
 * Taylor shifts of the full coefficients at every cell: here each root
 * costs a few evaluations on a truncated image and two signs. */
#ifndef SARN_REALROOTS_DSC_APPROX_IMPL_H
#define SARN_REALROOTS_DSC_APPROX_IMPL_H

#include "realroots/dsc.h"
#include "runtime/sarn_export.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

typedef struct dsc_approx_stats {
  long iterations;  /* Laguerre steps (each one evaluation of P, P', P'') */
  long raises;      /* times the image's precision was raised */
  long image_signs; /* cell-end signs decided on the image */
  long exact_signs; /* cell-end signs decided exactly */
  int prec_bits;    /* bits of the image's largest coefficient at the end */
  int failed;       /* 0 on success, else the reason (DSC_APPROX_FAIL_*) */
  long predicted;   /* iterations started at a predicted place */
  long residues;    /* roots taken at their predicted place by the residue test */
} dsc_approx_stats;

/* Reasons for giving up, in stats->failed. */
#define DSC_APPROX_FAIL_DIVERGED 1 /* a step left (0, 1) or went the wrong way */
#define DSC_APPROX_FAIL_BUDGET 2   /* the iteration budget ran out */
#define DSC_APPROX_FAIL_CLOSE 3    /* two approximations too close to separate */
#define DSC_APPROX_FAIL_SIGNS 4    /* a cell without a sign change */
#define DSC_APPROX_FAIL_MISSED 5   /* fewer roots found than the bound */

/* The prime of the residue test that takes a predicted place for a root
 * (2^64 - 59). */
#define DSC_APPROX_RESIDUE_PRIME 18446744073709551557ull

int dsc_approx_isolate_01(dsc_result *R, const vec_bz *P, int nroots, int threads, dsc_approx_stats *stats);

/* The sign variations of P's coefficients (zeros skipped), and those of
 * P(-x). */
int dsc_approx_variations(const vec_bz *P, int negate);

SARN_END_DECLS

#endif
