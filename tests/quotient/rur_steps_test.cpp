// The step timers: the switch, and the slots of the calling thread, which
// stay 0 with no clock read while the switch is off.  The charging by the
// table and the operators is tested with them (table_test, mulop_test).
#include "quotient/rur_steps_impl.h"

#include <gtest/gtest.h>

#include <thread>

#include "runtime/sarn_sort.h"

namespace {

int clock_reads = 0;
double counting_clock() {
  clock_reads++;
  return sarn_clock();
}

TEST(RurSteps, Switch) {
  EXPECT_EQ(sarn_rur_steps_on, 0);
  EXPECT_EQ(rur_steps_enable(5), 1);
  EXPECT_EQ(sarn_rur_steps_on, 1);
  EXPECT_EQ(rur_steps_enable(-1), 1);
  EXPECT_EQ(rur_steps_enable(0), 0);
  EXPECT_EQ(sarn_rur_steps_on, 0);
}

TEST(RurSteps, ChargesOnlyWhileOn) {
  rur_steps_clock = counting_clock;
  rur_steps_enable(0);
  clock_reads = 0;
  rur_step s = rur_step_begin();
  rur_steps_enable(1);  // a change during a step counts from the next one
  rur_step_end(&s, RUR_STEP_SYM);
  EXPECT_EQ(clock_reads, 0);
  for (int i = 0; i < RUR_STEP_SLOTS; i++) EXPECT_EQ(sarn_rur_steps[i], 0.0);
  s = rur_step_begin();
  volatile double x = 0;
  for (int i = 0; i < 100000; i++) x = x + 1;
  rur_step_end(&s, RUR_STEP_PRODUCTS);
  EXPECT_EQ(clock_reads, 2);
  EXPECT_GT(sarn_rur_steps[RUR_STEP_PRODUCTS], 0.0);
  EXPECT_EQ(sarn_rur_steps[RUR_STEP_SYM], 0.0);
  // The slots are the thread's own.
  double other = -1;
  std::thread([&] { other = sarn_rur_steps[RUR_STEP_PRODUCTS]; }).join();
  EXPECT_EQ(other, 0.0);
  rur_steps_enable(0);
  rur_steps_clock = sarn_clock;
}

}  // namespace
