// The parts of the MPFI Descartes primitives (realroots/dsc_bfi.h) that the
// interval-coefficient engine shares: the exponents that stand for the
// magnitude of an endpoint that is zero, infinite or NaN.
//
// Internal: nothing here is exported.
#ifndef SARN_DSC_BFI_IMPL_H
#define SARN_DSC_BFI_IMPL_H

#include <stdint.h>

namespace sarn::dsc_bfi {

// The exponent a zero endpoint takes: below the exponent of any number a
// coefficient holds in practice, and passed over where a largest one is taken.
constexpr int64_t ZERO_EXP = -1000000000;
// The exponent of an infinite or NaN endpoint: above every finite one.
constexpr int64_t HUGE_EXP = (int64_t)1 << 40;

}  // namespace sarn::dsc_bfi

#endif
