/* The parts of the interval-coefficient Descartes isolation engine
 * (realroots/dsc_bfi_engine.h) internal to the library: nothing here is
 * exported.  The scheduler's steal statistics of the engine. */
#ifndef SARN_DSC_BFI_ENGINE_IMPL_H
#define SARN_DSC_BFI_ENGINE_IMPL_H

#include "realroots/dsc_bfi_engine.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* Cells stolen by this engine's workers since the process started. */
long dsc_bfi_steal_total(void);
/* Forgets this engine's cached environment values and smoothed steal
 * statistics. */
void dsc_bfi_sched_forget(void);

SARN_END_DECLS

#endif
