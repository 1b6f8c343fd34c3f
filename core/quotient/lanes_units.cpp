// The cached processor level of each unit that runs on the lane kernels.
#include "groebner/simd_level_impl.h"
#include "quotient/lanes_units_impl.h"

namespace {

// -1 until the unit's first call; written without a lock by whichever thread
// comes first (every thread computes the same value), with relaxed atomics.
int chiech_cache = -1;
int fglm_cache = -1;

int cached(int *cache) {
  int v = __atomic_load_n(cache, __ATOMIC_RELAXED);
  if (v >= 0) return v;
  v = sarn_simd_level_uncached();
  __atomic_store_n(cache, v, __ATOMIC_RELAXED);
  return v;
}

}  // namespace

extern "C" {

int chiech_simd_level(void) { return cached(&chiech_cache); }
int fglm_simd_level(void) { return cached(&fglm_cache); }

__thread chiech_switch_counts chiech_switch_tally;

void chiech_switch_counts_take(chiech_switch_counts *out) {
  *out = chiech_switch_tally;
  chiech_switch_tally = chiech_switch_counts{0, 0, 0, 0};
}

}  // extern "C"
