/* Hidden parts of the arc tracker: the curve part of a run context. */
#ifndef SARN_BIVARIATE_TRK_IMPL_H
#define SARN_BIVARIATE_TRK_IMPL_H

#include "bivariate/trk.h"

SARN_BEGIN_DECLS

/* ctx's curve fields from P on the calling thread's heap: the degree in x,
 * n, the x-derivatives, the dsc_poly records of the P_j and P_j' and the
 * double-image flag; the other fields zero.  trk_ctx_curve_clear frees the
 * records (their MPFI images are malloc'd). */
void trk_ctx_curve_init(trk_ctx *ctx, const bup_bz *P);
void trk_ctx_curve_clear(trk_ctx *ctx);

/* The pool job: trk_arc on arc index under its own frame (ctx is a trk_job). */
void track_one(int index, int thread, void *job);
/* Frees what the run context holds; also the clean-up while the arcs run. */
void track_clear(void *ctx);

SARN_END_DECLS

#endif
