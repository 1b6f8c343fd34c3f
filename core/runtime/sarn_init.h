/* The one-time initialisation, the two start entries, the verbosity of the
 * drivers and integer environment variables.
 *
 * sarn_init_once runs once per process (every computation entry calls it
 * first): it sets up the calling thread's default and temporary heaps and
 * marks the default heap, makes the thread the owner of global heap 0, lets
 * the heap poll for interrupts only where the pool allows it, and computes the
 * thread count (sarn_threads_init), replacing any count set before; so a host
 * initialises first and sets the count afterwards. */
#ifndef SARN_INIT_H
#define SARN_INIT_H

#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* Verbosity of the drivers' reports (initially 1). */
SARN_EXPORT extern int sarn_alg_verbose;

/* Runs the initialisation once per process; a second thread arriving while
 * it runs waits for it. */
SARN_EXPORT void sarn_init_once(void);
/* The alternative start, which runs in full at every call: reads the
 * variable `name` (1 when unset or not a number, 64 above 64 or negative),
 * runs sarn_init_once, sets that thread count, installs the routing of GMP's
 * allocation for the rest of the process (set_vemo_gmp_alloc) and sets
 * sarn_dispatch. */
SARN_EXPORT void sarn_init_threads_from(const char *name);
/* sarn_init_threads_from("MY_PTHREAD_NUM_THREADS"); pthread_init is the same
 * function under a second name. */
SARN_EXPORT void sarn_init(void);
SARN_EXPORT void pthread_init(void);
SARN_EXPORT void set_verbose(int level);
/* The variable's leading decimal digits; `def` when it is unset or negative
 * (and 0 when it does not start with a number). */
SARN_EXPORT long sarn_env_long(const char *name, int def);

SARN_END_DECLS

#endif
