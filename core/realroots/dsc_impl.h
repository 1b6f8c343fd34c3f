/* The parts of the Descartes records (realroots/dsc.h) internal to the
 * library: nothing here is exported.
 *
 * dsc_stack_live: the live count of a stack (no lock taken).
 *
 * The live view: dsc_live_publish stores the result (release) when
 * sarn_dsc_live_wanted is nonzero; dsc_live_withdraw resets
 * sarn_dsc_live_result to null when it still holds result. */
#ifndef SARN_DSC_IMPL_H
#define SARN_DSC_IMPL_H

#include "realroots/dsc.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

static inline int dsc_stack_live(const dsc_stack *s) { return s->top - s->bottom; }

void dsc_live_publish(dsc_result *result);
void dsc_live_withdraw(dsc_result *result);

SARN_END_DECLS

#endif
