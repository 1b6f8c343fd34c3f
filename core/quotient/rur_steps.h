/* Step timers of the RUR modulo a prime: a process-wide switch and, per
 * thread, seven slots of seconds (internal, quotient/rur_steps_impl.h) to
 * which the table, the operators and the engines above them add the time of
 * their steps while the switch is on. */
#ifndef SARN_RUR_STEPS_H
#define SARN_RUR_STEPS_H

#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* The switch of the step timers, 0 at start: the timers run while it is not
 * 0.  A plain word that a host may read and write; the library reads it with
 * relaxed atomic loads, once at the start of each step. */
SARN_EXPORT extern int sarn_rur_steps_on;

/* Sets the switch of the step timers to 1 when flag is not 0, else to 0, and
 * returns the stored value. */
SARN_EXPORT int rur_steps_enable(int flag);

SARN_END_DECLS

#endif
