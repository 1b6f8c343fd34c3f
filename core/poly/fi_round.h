/* Rounding-mode guards of the interval computations.
 *
 * The double and double-double interval operations round every bound with
 * the processor's SSE rounding mode and never change it: a computation sets
 * the mode once around its work.  A guard saves the calling thread's MXCSR,
 * changes only its rounding-control field, and puts the saved word back when
 * it is left, or, through a clean-up record, when a raise unwinds past it
 * (longjmp does not restore MXCSR).  Guards nest; they are left in the
 * reverse order of entry, like clean-ups.
 *
 *   fi_round_guard g;
 *   fi_round_up_enter(&g);
 *   ... fi64 work ...
 *   fi_round_leave(&g);
 */
#ifndef SARN_FI_ROUND_H
#define SARN_FI_ROUND_H

#include "runtime/sarn_error.h"

SARN_BEGIN_DECLS

typedef struct fi_round_guard {
  unsigned int mxcsr;   /* the caller's control and status word */
  sarn_cleanup cleanup; /* puts it back when a raise unwinds */
} fi_round_guard;

/* Rounding toward +inf (the fi64 and fi128 operations). */
SARN_EXPORT void fi_round_up_enter(fi_round_guard *g);
/* Rounding to nearest (fi128 evaluations made in that mode). */
SARN_EXPORT void fi_round_near_enter(fi_round_guard *g);
/* Puts back the word saved by the matching enter. */
SARN_EXPORT void fi_round_leave(fi_round_guard *g);

SARN_END_DECLS

#endif
