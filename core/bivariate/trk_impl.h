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

/* Counters of the arc tracker, for the benchmark.  While off (the start)
 * they cost one relaxed load per box, per refinement and per arc.  Each
 * thread counts on its own and adds its counts to the process totals at the
 * end of every arc (an arc left by a raise adds nothing). */
typedef struct trk_counts {
  uint64_t arcs;         /* arcs finished */
  uint64_t boxes;        /* trk_box calls */
  uint64_t fi64_boxes;   /* of them tested on double intervals */
  uint64_t fi64_settled; /* of those decided there (any result but undecided) */
  uint64_t roots;        /* trk_root calls */
  uint64_t box_ns;       /* nanoseconds in trk_box */
  uint64_t fi64_ns;      /* of them in the double-interval test */
  uint64_t root_ns;      /* nanoseconds in trk_root */
  uint64_t arc_ns;       /* nanoseconds in trk_arc */
} trk_counts;
/* Turns the counters on (1) or off (0) and zeroes the totals.  Call it while
 * no arc runs. */
void trk_counts_enable(int on);
/* The totals of the arcs finished since trk_counts_enable. */
void trk_counts_get(trk_counts *out);
/* For trk_box: whether the counters are on, the monotonic clock in
 * nanoseconds, and the calling thread's counts. */
int trk_counts_on(void);
uint64_t trk_counts_clock(void);
extern __thread trk_counts trk_counts_thread __attribute__((visibility("hidden")));

/* The pool job: trk_arc on arc index under its own frame (ctx is a trk_job). */
void track_one(int index, int thread, void *job);
/* Frees what the run context holds; also the clean-up while the arcs run. */
void track_clear(void *ctx);

SARN_END_DECLS

#endif
