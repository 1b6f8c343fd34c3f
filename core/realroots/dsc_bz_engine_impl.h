/* The parts of the exact Descartes isolation engine
 * (realroots/dsc_bz_engine.h) internal to the library: nothing here is
 * exported.  The scheduler's steal statistics of the engine, read by tests
 * and benchmarks. */
#ifndef SARN_DSC_BZ_ENGINE_IMPL_H
#define SARN_DSC_BZ_ENGINE_IMPL_H

#include "realroots/dsc_bz_engine.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* Cells stolen by the exact engine's workers since the process started. */
long dsc_bz_steal_total(void);
/* The exact engine's smoothed steal statistics (number, work after a steal,
 * cost of the stolen cell's first step). */
void dsc_bz_steal_stats(double *nb, double *work, double *first);
/* Forgets the exact engine's cached environment values and smoothed steal
 * statistics, so that the next run reads DSC_STEAL_MIN_WIDTH,
 * DSC_STEAL_YIELD and DSC_IDLE_BACKOFF_MAX again. */
void dsc_bz_sched_forget(void);

SARN_END_DECLS

#endif
