/* The parts of the double-interval Descartes isolation engine
 * (realroots/dsc_fi64_engine.h) internal to the library: nothing here is
 * exported.  The scheduler's steal statistics of the engine. */
#ifndef SARN_DSC_FI64_ENGINE_IMPL_H
#define SARN_DSC_FI64_ENGINE_IMPL_H

#include "realroots/dsc_fi64_engine.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* Cells stolen by this engine's workers since the process started. */
long dsc_fi64_steal_total(void);
/* Forgets this engine's cached environment values and smoothed steal
 * statistics. */
void dsc_fi64_sched_forget(void);

SARN_END_DECLS

#endif
