// Rounding-mode guards: inside, only the rounding-control field differs from
// the caller's MXCSR and arithmetic rounds in the guard's mode; after leaving,
// and after a raise unwinds through one or several guards, the caller's word
// is back bit for bit.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <string>

#include "poly/fi_env_impl.h"
#include "poly/fi_round.h"
#include "test_support.h"

namespace {

constexpr unsigned rounding_field = 0x6000;
constexpr unsigned flush_to_zero = 0x8000;
constexpr unsigned inexact_flag = 0x0020;

struct CallerMode {
  const char *name;
  unsigned bits;
};
// The caller's rounding field, with other control and status bits of its own
// that a guard must neither change nor lose.
const CallerMode caller_modes[] = {
    {"nearest", 0x1F80},
    {"down", 0x1F80 | 0x2000 | flush_to_zero},
    {"up", 0x1F80 | 0x4000 | inexact_flag},
    {"toward zero", 0x1F80 | 0x6000 | flush_to_zero | inexact_flag},
};

struct GuardKind {
  const char *name;
  void (*enter)(fi_round_guard *);
  unsigned field;
  double indicator;  // fi_nearest_indicator() under that mode
};
const GuardKind guard_kinds[] = {
    {"upward", fi_round_up_enter, 0x4000, 0.0},
    {"nearest", fi_round_near_enter, 0x0000, 1.0},
};

// Every test starts from the process's word and puts it back.
class FiRound : public ::testing::Test {
 protected:
  unsigned process_word = 0;
  void SetUp() override { process_word = _mm_getcsr(); }
  void TearDown() override { _mm_setcsr(process_word); }
};

TEST_F(FiRound, EnterChangesOnlyTheRoundingFieldAndLeaveRestoresTheWord) {
  for (const CallerMode &m : caller_modes) {
    for (const GuardKind &k : guard_kinds) {
      std::string what = std::string(k.name) + " guard from a caller rounding " + m.name;
      _mm_setcsr(m.bits);
      fi_round_guard g;
      k.enter(&g);
      EXPECT_EQ(_mm_getcsr() & ~inexact_flag, (m.bits & ~rounding_field & ~inexact_flag) | k.field) << what;
      EXPECT_EQ(fi_nearest_indicator(), k.indicator) << what;
      fi_round_leave(&g);
      // The inexact operation above raised a status flag: it goes too.
      EXPECT_EQ(_mm_getcsr(), m.bits) << what;
      EXPECT_EQ(sarn_ts.cleanups, nullptr) << what;
    }
  }
}

TEST_F(FiRound, NestedGuardsRestoreInReverseOrder) {
  _mm_setcsr(caller_modes[3].bits);
  fi_round_guard outer, inner;
  fi_round_up_enter(&outer);
  fi_round_near_enter(&inner);
  EXPECT_EQ(fi_nearest_indicator(), 1.0);
  fi_round_leave(&inner);
  EXPECT_EQ(fi_nearest_indicator(), 0.0);
  EXPECT_EQ(_mm_getcsr() & rounding_field, 0x4000u);
  fi_round_leave(&outer);
  EXPECT_EQ(_mm_getcsr(), caller_modes[3].bits);
}

// longjmp leaves MXCSR as it was at the raise: the guards' clean-ups put the
// caller's word back, however many guards the raise leaves.
TEST_F(FiRound, ARaiseThroughGuardsRestoresTheCallersWord) {
  for (int depth = 1; depth <= 3; depth++) {
    for (const CallerMode &m : caller_modes) {
      _mm_setcsr(m.bits);
      volatile unsigned inside = 0;
      int code = catch_code([&] {
        fi_round_guard g[3];
        for (int i = 0; i < depth; i++) guard_kinds[i % 2].enter(&g[i]);
        inside = _mm_getcsr();
        sarn_raise(SARN_EINPUT, "raised under %d guards", depth);
      });
      EXPECT_EQ(code, SARN_EINPUT);
      EXPECT_EQ(inside & rounding_field, guard_kinds[(depth - 1) % 2].field) << depth;
      EXPECT_EQ(_mm_getcsr(), m.bits) << depth << " guards, caller rounding " << m.name;
      EXPECT_EQ(sarn_ts.cleanups, nullptr);
    }
  }
}

// A frame installed inside the guard catches the raise: the guard is still
// in force afterwards, and leaving it restores the caller's word.
TEST_F(FiRound, ARaiseCaughtInsideTheGuardKeepsItsMode) {
  _mm_setcsr(caller_modes[0].bits);
  fi_round_guard g;
  fi_round_up_enter(&g);
  int code = catch_code([] { sarn_raise(SARN_EINTERNAL, "inner"); });
  EXPECT_EQ(code, SARN_EINTERNAL);
  EXPECT_EQ(fi_nearest_indicator(), 0.0);
  EXPECT_EQ(sarn_ts.cleanups, &g.cleanup);
  fi_round_leave(&g);
  EXPECT_EQ(_mm_getcsr(), caller_modes[0].bits);
}

}  // namespace
