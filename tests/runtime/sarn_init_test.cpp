// The one-time initialisation, the two start entries, the verbosity and
// integer environment variables.
#include "runtime/sarn_init.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <thread>

#include "runtime/sarn_dispatch.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"
#include "test_support.h"

namespace {

// Checks the one-time initialisation, the alternative start and the integer environment reader.
// Work that runs once per process cannot be repeated in the test process, so the tests of starting
// values and of the alternative start do it in a child made by EXPECT_EXIT. A child reports
// through its exit code and stderr, and the parent compares both. Tables pair each environment
// value with its expected result, a null pointer standing for an unset variable.
TEST(Init, OnceSetsUpTheFirstThread) {
  sarn_init_once();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  EXPECT_EQ(h, &_vemo_global_heaps[0]);
  EXPECT_NE(h->first, nullptr);
  EXPECT_NE(sarn_ts.vemo_temp_heap->first, nullptr);
  EXPECT_EQ(h->nb_marks, 1);
  EXPECT_EQ(sarn_ts.have_heap, 1);
  EXPECT_EQ(vemogc_interruptible, sarn_threads_interruptible);
  EXPECT_GE(SARN_NB_THREADS, 1);
  EXPECT_LE(SARN_NB_THREADS, 64);
  // A repeated initialisation would compute the count again, so the 5 must survive the second
  // call.
  sarn_threads_set_nb(5);
  sarn_init_once();  // once only: nothing is redone
  EXPECT_EQ(h->nb_marks, 1);
  EXPECT_EQ(SARN_NB_THREADS, 5);
  // A second thread finds the work done and gets a heap of its own.
  vemo_heap *other = nullptr;
  std::thread b([&] {
    sarn_init_once();
    sarn_thread_heap_ensure();
    other = sarn_ts.vemo_default_heap;
  });
  // The join orders the thread's write of other before the read below. The pointer is only
  // compared, since a private heap goes when its thread ends.
  b.join();
  EXPECT_NE(other, h);
  set_verbose(0);
  EXPECT_EQ(sarn_alg_verbose, 0);
  // Back to 1, the value a fresh process starts with.
  set_verbose(1);
  EXPECT_EQ(initialize_dispatch_function(), dispatch_plain);
  EXPECT_EQ(sarn_dispatch, dispatch_plain);
}

// Exit code 2 means a wrong starting value, 3 that the initialisation chose a dispatch function.
// The pattern "^$" demands an empty stderr.
TEST(InitChild, StartingValuesAndNothingWrittenWhenMpfrHasThreadLocalStorage) {
  fresh_children();
  ASSERT_TRUE(mpfr_buildopt_tls_p());
  EXPECT_EXIT(
      {
        if (sarn_alg_verbose != 1 || sarn_dispatch != nullptr || SARN_NB_THREADS != 1) exit(2);
        sarn_init_once();
        exit(sarn_dispatch == nullptr ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// Leading digits count and text without any reads as 0, but a negative number gives the default:
// "-5" yields 9.
TEST(Env, LongFromTheEnvironment) {
  struct { const char *value; long out; } table[] = {
      {nullptr, 9}, {"12", 12}, {"12abc", 12}, {"abc", 0}, {"-5", 9}, {"0", 0}, {" 7", 7}};
  for (auto &c : table) {
    set_env_or_unset("SARN_TEST_LONG", c.value);
    EXPECT_EQ(sarn_env_long("SARN_TEST_LONG", 9), c.out) << (c.value ? c.value : "unset");
  }
  unsetenv("SARN_TEST_LONG");
}

// The alternative start, in a fresh child for each value.
void start_with(const char *value, bool twice) {
  set_env_or_unset("MY_PTHREAD_NUM_THREADS", value);
  setenv("SARN_NB_THREADS", "7", 1);  // the initialisation's own count is replaced
  if (twice) {
    // With "9" first and "3" set afterwards, a final count of 3 shows that the second call read
    // the variable again.
    sarn_init();  // it runs in full at every call
    setenv("MY_PTHREAD_NUM_THREADS", "3", 1);
  }
  sarn_init();
  fprintf(stderr, "count=%d routed=%d dispatch=%d", SARN_NB_THREADS, gmp_routed(), sarn_dispatch == dispatch_plain);
  exit(0);
}

TEST(Start, SarnInitTakesTheThreadCountFromItsVariable) {
  fresh_children();
  // Two names for one function: the addresses must be equal.
  EXPECT_EQ((void *)pthread_init, (void *)sarn_init);
  struct { const char *value; bool twice; int count; } table[] = {
      {nullptr, false, 1}, {"abc", false, 1}, {"0", false, 1}, {"5", false, 5},
      {"64", false, 64}, {"200", false, 64}, {"-2", false, 64}, {"9", true, 3}};
  for (auto &c : table) {
    EXPECT_EXIT(start_with(c.value, c.twice), ::testing::ExitedWithCode(0),
                "count=" + std::to_string(c.count) + " routed=1 dispatch=1")
        << (c.value ? c.value : "unset");
  }
}

}  // namespace
