/* The count of users of GMP's allocation routing.
 * Internal to the library: nothing here is exported. */
#ifndef SARN_MEMORY_IMPL_H
#define SARN_MEMORY_IMPL_H

#include "runtime/sarn_memory.h"

SARN_BEGIN_DECLS

/* Counts one more user of the routing (a thread entering a computation, or a
 * pool run whose owner is outside one): the first installs the routing
 * functions into GMP (or calls the host push hook). */
void sarn_routing_enter(void);
/* Counts one user less; the last puts GMP's saved functions back (or calls
 * the host pop hook) and makes the call return 1. */
int sarn_routing_leave(void);
/* Number of users of the routing. */
int sarn_memory_users(void);
/* As the calling thread leaves its outermost computation level: releases its
 * MPFR caches and FLINT's integer cache, whose blocks were made with malloc
 * (host mode) and are freed in host mode. */
void sarn_release_level_caches(void);

SARN_END_DECLS

#endif
