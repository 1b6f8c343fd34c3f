// The multi-modular lift's internal steps, reachable by the tests.
// Internal to the library.
#ifndef SARN_MM_LIFT_IMPL_H
#define SARN_MM_LIFT_IMPL_H

#include "rur/mm_lift.h"

SARN_BEGIN_DECLS

/* r ~ x^(a / b): 1 when x <= 0; else with l = log2(x) a / b, 2 when l < 1,
 * else floor(2^floor(l) floor(2^(l - floor(l)) 2^30) / 2^30) + 1. */
void mm_root_pow(bz *r, const bz *x, int a, int b);
/* The acceptance test of entry (i, j) with multiplier m and bounds (N, D):
 * the reconstruction of m a mod M, its denominator times m, reduced, must
 * have a denominator prime to the confirming prime and agree with the
 * confirming image.  1 with n / d written on acceptance; t and g are
 * temporaries. */
int mm_try_one(const mm_lift *l, int i, int j, const bz *m, const bz *N, const bz *D, bz *t, bz *g, bz *n, bz *d);

SARN_END_DECLS

#endif
