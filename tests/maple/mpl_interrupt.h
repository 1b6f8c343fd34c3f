// The interrupt check of a computing wrapper through the fake Maple.
// Include after fake_maple.h.
#ifndef SARN_TESTS_MPL_INTERRUPT_H
#define SARN_TESTS_MPL_INTERRUPT_H

#include <algorithm>
#include <functional>
#include <string>

#include "fake_maple.h"

namespace {

struct Run {
  std::function<int()> body;
  int h;
};

inline void run(void *data) {
  Run *w = (Run *)data;
  w->h = w->body();
}

// A wrapper stopped by Maple's interrupt at the n-th poll leaves through
// MapleCheckInterrupt, called once, and adopts nothing; the same call then
// succeeds.  With the interrupt announced beyond the computation's polls
// and a stale -7 behind it, the handle is returned.
inline void expect_interruptible(const char *name, const std::function<int()> &body, const std::function<int()> &flag) {
  SCOPED_TRACE(name);
  Run w = {body, 0};
  const long g0 = maplec_calls(kv, MAPLEC_GET_INTERRUPT_VALUE);
  ASSERT_EQ(maplec_run(kv, run, &w), MAPLEC_RETURNED);
  ASSERT_GE(w.h, 1);
  VK(vk_free)(w.h);
  const long polls = maplec_calls(kv, MAPLEC_GET_INTERRUPT_VALUE) - g0;
  ASSERT_GE(polls, 2);
  const int next = VK(vk_new_z)();
  VK(vk_free)(next);
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    const long checks = maplec_calls(kv, MAPLEC_CHECK_INTERRUPT);
    w.h = 0;
    maplec_interrupt(kv, n);
    EXPECT_EQ(maplec_run(kv, run, &w), MAPLEC_INTERRUPTED);
    EXPECT_EQ(w.h, 0);
    EXPECT_EQ(maplec_calls(kv, MAPLEC_CHECK_INTERRUPT), checks + 1);
    EXPECT_EQ(maplec_interrupt_pending(kv), 0);
    EXPECT_EQ(VK(vk_last_error_code)(), -7);
    // The library's message, after the name of the step it stopped.
    const std::string msg = VK(vk_last_error_msg)();
    EXPECT_EQ(msg.substr(msg.size() - std::min(msg.size(), (size_t)20)), "interrupted by Maple") << msg;
    if (flag) EXPECT_EQ(flag(), -7);
    EXPECT_EQ(VK(vk_new_z)(), next);
    VK(vk_free)(next);
  }
  const long checks = maplec_calls(kv, MAPLEC_CHECK_INTERRUPT);
  maplec_interrupt(kv, (int)polls * 4 + 10);
  ASSERT_EQ(maplec_run(kv, run, &w), MAPLEC_RETURNED);
  EXPECT_GE(w.h, 1);
  if (flag) EXPECT_EQ(flag(), 1);
  EXPECT_EQ(maplec_calls(kv, MAPLEC_CHECK_INTERRUPT), checks);
  maplec_interrupt(kv, 0);
  VK(vk_free)(w.h);
}

}  // namespace

#endif
