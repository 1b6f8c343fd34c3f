// The candidate of the RUR modulo a prime on a table the caller has already
// filled (internal to the library): the separating-element search fills the
// table of its input once and tries every variable on it.
#ifndef SARN_RUR_MODP_IMPL_H
#define SARN_RUR_MODP_IMPL_H

#include "rur/rur_modp.h"

extern "C" {

// rur_zp32_candidate, filling the table from the basis only when fill is set.
int candidate_steps(rurparam_zp32 *param, const polys_zp32 *basis, table_zp32 *table, int var, int want_degree,
                    int test, int *best, int fill);

}  // extern "C"

#endif
