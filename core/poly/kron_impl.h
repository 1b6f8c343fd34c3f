/* The steps of the Taylor-shift calibration, for its tests.
 * Internal to the library: nothing here is exported. */
#ifndef SARN_KRON_IMPL_H
#define SARN_KRON_IMPL_H

#include "poly/kron.h"

SARN_BEGIN_DECLS

/* Folds one sample (classical time over fast time) into a route. */
void kron_fold_sample(kron_route *block, double e);
/* The sample of two times: classical / fast when both are positive, else 1. */
double kron_sample(double classical, double fast);

SARN_END_DECLS

#endif
