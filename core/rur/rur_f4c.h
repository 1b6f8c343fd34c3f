/* The rational univariate representation of a whole integer system, from
 * its F4 system object (groebner/gb_f4c.h): the F4 trace is learnt at the
 * largest prime below 2^bits (or the lower prime where the learning settles),
 * a separating element is chosen modulo that prime, and the multi-modular
 * driver (rur/rur_drv.h) lifts the RUR from replays of the trace at further
 * primes, checked against the input system modulo a further prime.
 *
 * The driver wants the separating element to be the last variable of the
 * system the trace is learnt on: when the search chooses another variable,
 * that variable and the last one exchange places, and when it chooses a
 * linear form, the form is adjoined as a new last variable t, named "_Z",
 * with the polynomial t - sum c_i x_i; the trace is then learnt again on a
 * second object, and the result is put back into the caller's variables.
 *
 * Results: 1 with one component in out; 0 when the witness prime gives no
 * parameterization or no separating element was found; -1 when the basis is
 * {1} (no solution); -3 for bits outside 8..30 or an object without F4 input
 * (nothing learnt then); otherwise the code of the failing step, its message
 * left as the thread's last error.  out is emptied (rur_qq_init) on every
 * result but 1.  No raise leaves these functions.
 *
 * The driver runs with an image batch of 1 and images computed in the
 * workers, set for the calling thread only: the process-wide settings that
 * other threads read are not written.  The object's trace is shared
 * read-only by the workers; its refused-prime count is updated atomically. */
#ifndef SARN_RUR_F4C_H
#define SARN_RUR_F4C_H

#include "groebner/gb_f4c.h"
#include "runtime/sarn_export.h"
#include "rur/rur_qq.h"

SARN_BEGIN_DECLS

/* Learns the object's trace, searches a separating element by plan (a row of
 * sarn_sep_plans, rur/rur_search.h) modulo the learn prime with `workers`
 * search threads (workers < 1: SARN_NB_THREADS), and solves.  When the
 * element is not the last variable, the object's trace is freed and a second
 * object is learnt and solved; its refused primes are added to the
 * object's.  The component is in the object's variables: sep the chosen
 * variable, or -1 with form the chosen coefficients. */
SARN_EXPORT int rur_qq_zp32_system_f4c(rur_qq *out, gb_f4c_zp32 *obj, int plan, int bits, int max_primes, int workers);
/* Learns the object's trace at the largest prime below 2^bits and solves
 * with the given separating variable (0-based; negative: the last). */
SARN_EXPORT int rur_qq_zp32_solve_f4c(rur_qq *out, gb_f4c_zp32 *obj, int sep, int bits, int max_primes, int workers);

SARN_END_DECLS

#endif
