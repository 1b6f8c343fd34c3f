/* Replays of an F4 trace: the reduced basis of the input a trace was learnt
 * on, at another prime, without symbolic work.
 *
 * A replay rebuilds each step's matrix from the recorded (source, multiplier)
 * lists, or copies it from the trace when the learning run stored it, and
 * reduces only the rows that gave new basis elements, against the reducers
 * they used, refusing any row that vanishes; the new rows must have the
 * learnt leads and stay inside the learnt supports.  The result, one image,
 * is for each output polynomial of the trace in its order all its
 * coefficients (the leading 1 included) in the order of its monomials.
 *
 * Refusals (the replay returns 0 with a status of groebner/f4_la.h, the
 * output untouched):
 *   F4_STATUS_ZERO_ROW (1) a row of the trace vanished at this prime;
 *   F4_STATUS_LEAD (2) a leading coefficient of an input vanished, or a new
 *     row's lead differs from the learnt one;
 *   F4_STATUS_SUPPORT (3) a coefficient appeared outside the learnt support
 *     of a new polynomial;
 *   F4_STATUS_INPUT (4) the input does not match the trace (another number
 *     of polynomials or of variables, another order, fewer terms, or a term
 *     that vanished at the learning prime is non-zero here).
 *
 * The trace is only read: replays of one trace may run on many threads at
 * once.  Working memory follows the F4 allocation rule of the calling
 * thread (its paged heap at system-memory depth 0); a raise leaves it to the
 * caller's heap mark. */
#ifndef SARN_F4_APPLY_H
#define SARN_F4_APPLY_H

#include <stddef.h>
#include <stdint.h>

#include "groebner/f4_input.h"
#include "groebner/f4_la.h"
#include "groebner/f4_learn.h"
#include "groebner/f4_trace.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* Replays the trace on the input at p.  Returns 1 with *status
 * F4_STATUS_NONE (0) when the image was written to out (out null: the replay
 * only validates the prime), 0 with *status one of the refusals above (1 to
 * 4) when the prime is refused; *status (null accepted) is written only on
 * return.  Null options mean all zero (lanes chosen per step); stats (or
 * null) receives the replay's statistics.  Raises SARN_EINPUT (-3) "not an
 * odd prime below 2^31" unless p is odd and 3 <= p < 2^31 (primality is the
 * caller's contract), SARN_EINTERNAL (-5) "trace used before its warm-up"
 * for a trace whose learning skipped its self-check, SARN_EINTERNAL
 * "internal error (...)" for an inconsistent trace, and the errors of the
 * services it calls. */
SARN_EXPORT int f4_apply_flat_zp32(const f4_trace *trace, const f4_input *in, uint32_t p, uint32_t *out,
                                   int *status, const f4_options *options, f4_stats *stats);

SARN_END_DECLS

#endif
