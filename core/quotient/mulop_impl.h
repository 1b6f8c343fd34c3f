// Internal state of the multiplication operators.
#ifndef SARN_MULOP_IMPL_H
#define SARN_MULOP_IMPL_H

#include "quotient/mulop.h"

#ifdef __cplusplus
extern "C" {
#endif

// The shape of the operator the calling thread's Krylov or Wiedemann engine
// (or separating-element search) assembled last; the RUR code resets it per
// candidate and reads it for its statistics.
extern __thread mulop_shape sarn_mulop_last_shape __attribute__((visibility("hidden")));

#ifdef __cplusplus
}
#endif

#endif
