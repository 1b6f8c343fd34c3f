// The switch and the per-thread slots of the step timers.
#include "quotient/rur_steps_impl.h"

#include "runtime/sarn_sort.h"

extern "C" {

int sarn_rur_steps_on = 0;
__thread double sarn_rur_steps[RUR_STEP_SLOTS];
double (*rur_steps_clock)(void) = sarn_clock;

int rur_steps_enable(int flag) {
  const int v = flag != 0;
  __atomic_store_n(&sarn_rur_steps_on, v, __ATOMIC_RELAXED);
  return v;
}

}  // extern "C"
