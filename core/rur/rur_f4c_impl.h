// The driver call shared by the entries from a learnt F4 trace (internal to
// the library).
#ifndef SARN_RUR_F4C_IMPL_H
#define SARN_RUR_F4C_IMPL_H

#include "groebner/gb_f4c.h"
#include "rur/rur_qq.h"
#include "types/polys.h"

extern "C" {

// The RUR over Q of the learnt object from its learnt support `shape`: -1 (out
// emptied) for the basis {1} or a support without variables; otherwise the
// driver's result on the trace's replays, checked against the input system,
// with an image batch of 1 and images in the workers for this run on the
// calling thread.  Frees shape.
int solve_learnt(rur_qq *out, gb_f4c_zp32 *obj, polys_zp32 *shape, int sep, int bits, int max_primes, int workers);

}  // extern "C"

#endif
