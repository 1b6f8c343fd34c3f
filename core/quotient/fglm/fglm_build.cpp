// The FGLM run's build: its lane kernels and the entry that reports which
// build ran.  Compiled three times (quotient/lanes_units_impl.h).
#include "quotient/lanes_units_impl.h"

#include "quotient/fglm_ns_impl.h"

namespace FG_NS {
namespace {
const fg_kernel_set kernel_set = QB_KERNEL_SET;
}  // namespace
}  // namespace FG_NS

extern "C" {

int QB_ENTRY(fglm_zp32_build)(void) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_build);
  return SARN_LA_LEVEL;
}

const fg_kernel_set *QB_ENTRY(fglm_zp32_kernels)(void) { return &FG_NS::kernel_set; }

}  // extern "C"
