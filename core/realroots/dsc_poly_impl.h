/* The parts of the polynomial images (realroots/dsc_poly.h) internal to the
 * library: nothing here is exported.  The sign requests of one caller share a
 * dsc_sgn_ctx, which carries the guard bits of the escalation from request to
 * request; the approximate evaluation proposes points to the refiners. */
#ifndef SARN_REALROOTS_DSC_POLY_IMPL_H
#define SARN_REALROOTS_DSC_POLY_IMPL_H

#include "realroots/dsc_poly.h"
#include "runtime/sarn_export.h"
#include "types/dyad.h"
#include "types/scalar.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

/* The work record of one caller's sign requests: the current point, the
 * guard bits carried from request to request (64 at creation), and the
 * counts of interval attempts and exact evaluations. */
typedef struct dsc_sgn_ctx {
  bfr pt;
  int guard;
  int n_interval;
  int n_exact;
} dsc_sgn_ctx;

/* A context with the point at 64 bits, the given guard (64 when not
 * positive) and zero counts; cleared by dsc_sgn_ctx_clear. */
void dsc_sgn_ctx_init(dsc_sgn_ctx *ctx, int guard);
void dsc_sgn_ctx_clear(dsc_sgn_ctx *ctx);
/* The double Horner test: -1 or 1 when decided, 0 when not. */
int sgn_hw(const dsc_poly *poly, const dyad *x);
/* The sign of f(x) by the escalation from the double test to the exact
 * evaluation, with the guard carried in ctx; scratch as for
 * dsc_bz_sgn_dyad_exact. */
int sgn_at_dyad(dsc_poly *poly, const dyad *x, vec_bz *scratch, dsc_sgn_ctx *ctx);
/* An approximation of f(x) into y (at y's precision p), without an error
 * bound: the double Horner sum when p <= 128, else the midpoint of the
 * fi128 enclosure when p <= 256, else MPFR's Horner sum over the lower ends
 * of the MPFI image for p, each image taken only when usable and falling
 * through to the next when its result is not finite. */
void dsc_poly_approx_eval(bfr *y, const bfr *x, dsc_poly *poly);
/* dsc_poly_clear as a clean-up callback. */
void poly_cleanup(void *poly);

SARN_END_DECLS

#endif
