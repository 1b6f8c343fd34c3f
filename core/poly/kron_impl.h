/* The steps of the Taylor-shift calibration, for its tests, and the shift by
 * 1 on the fast route alone.
 * Internal to the library: nothing here is exported. */
#ifndef SARN_KRON_IMPL_H
#define SARN_KRON_IMPL_H

#include "poly/kron.h"

SARN_BEGIN_DECLS

/* Folds one sample (classical time over fast time) into a route. */
void kron_fold_sample(kron_route *block, double e);
/* The sample of two times: classical / fast when both are positive, else 1. */
double kron_sample(double classical, double fast);
/* kron_bz_shift_1 on FLINT's divide-and-conquer route whatever
 * sarn_kron_shift_threshold says (the power route for many low zeros kept):
 * for callers that decided by their own measure that the fast shift pays. */
void kron_bz_shift_1_flint(bz *c, int n);

SARN_END_DECLS

#endif
