// The coordinate passes of the real solutions and the services the signs at
// real solutions share.  Internal to the library.
#ifndef SARN_RUR_REAL_IMPL_H
#define SARN_RUR_REAL_IMPL_H

#include "rur/rur_real.h"

SARN_BEGIN_DECLS

/* Fills out with the n solutions at the given roots (isolating intervals of
 * simple roots of f); separation passes when sep is set.  Raises. */
void coords(rur_real *out, const dup_bz *f, const dup_bz *den, const bup_bz *nums, const bz *numdens, int bits,
            int opt17, int opt18, int threads, const dsc_root *roots, int n, int sep);
/* The signs of g at the exact ends of the interval (the lower one written to
 * sign when not null): for a point, 1 when g vanishes there, else 0;
 * otherwise -1 when g vanishes at an end, 1 when the signs differ, 0 when
 * they agree. */
int is_root_of(const bfi *interval, const dup_bz *g, int *sign);
/* Raises -3 at the first interval (0-based) that is reversed, a point that
 * is not a root of f, or a proper interval with the same sign of f just
 * inside both ends. */
void check_isolating(const dup_bz *f, const dsc_root *roots, int count);

SARN_END_DECLS

#endif
