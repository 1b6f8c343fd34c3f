// Errors, frames, clean-ups and hooks.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/sarn_error.h"
#include "test_support.h"

namespace {

// Log of the clean-ups in the order they ran. It is shared by the tests, so each one that reads it
// clears it first.
std::vector<int> order;
// The pointer argument carries a small integer and is never dereferenced.
void note(void *d) { order.push_back((int)(intptr_t)d); }

TEST(Errors, NamesOfCodes) {
  struct { int code; const char *name; } table[] = {
      {0, "ok"}, {-1, "no solution"}, {-2, "not zero-dimensional"}, {-3, "bad input"},
      {-4, "bad prime"}, {-5, "internal error"}, {-6, "out of memory"}, {-7, "interrupted"},
      {-8, "unknown error"}, {1, "unknown error"}};
  for (auto &t : table) EXPECT_STREQ(sarn_error_name(t.code), t.name) << t.code;
}

TEST(Errors, LongMessageIsCutAt255AndKeptAsLastError) {
  std::string long_msg(300, 'x');
  long_msg[10] = 'A';
  std::string caught;
  int code = catch_code([&] { sarn_raise(-3, "%s", long_msg.c_str()); }, &caught);
  EXPECT_EQ(code, -3);
  EXPECT_EQ(sarn_last_error_code(), -3);
  EXPECT_EQ(std::string(sarn_last_error_msg()), long_msg.substr(0, 255));
  EXPECT_EQ(caught, long_msg.substr(0, 255));
  EXPECT_FALSE(sarn_error_installed());
  // A successful call leaves the last error as it was.
  EXPECT_EQ(catch_code([] {}), 0);
  EXPECT_EQ(sarn_last_error_code(), -3);
}

// Codes are not limited to the named negative ones: 4 has no name, yet it reaches both the frame
// and the last error as it is.
TEST(Errors, PositiveCodeIsStoredUnchanged) {
  EXPECT_EQ(catch_code([] { sarn_raise(4, "four"); }), 4);
  EXPECT_EQ(sarn_last_error_code(), 4);
}

TEST(Errors, NestedFramesCatchInnermostFirst) {
  sarn_error_frame outer, inner;
  // inner_caught is written after setjmp(outer.jb) and read after the jump back to it. Without
  // volatile its value would be indeterminate there.
  volatile int inner_caught = 0, outer_caught = 0;
  if (setjmp(outer.jb) == 0) {
    sarn_error_install(&outer);
    if (setjmp(inner.jb) == 0) {
      sarn_error_install(&inner);
      EXPECT_EQ(sarn_error_current(), &inner);
      sarn_raise(-1, "inner %d", 1);
    } else {
      inner_caught = inner.code;
    }
    // The raise has already unlinked the inner frame, so the catching branch needs no
    // sarn_error_clear, and the next raise lands in the outer frame.
    EXPECT_EQ(sarn_error_current(), &outer);
    sarn_raise(-2, "outer");
  } else {
    outer_caught = outer.code;
  }
  EXPECT_EQ(inner_caught, -1);
  EXPECT_STREQ(inner.msg, "inner 1");
  EXPECT_EQ(outer_caught, -2);
  EXPECT_EQ(sarn_error_current(), nullptr);
}

TEST(Errors, ClearOfAFrameThatIsNotInnermostChangesNothing) {
  sarn_error_frame a, b;
  sarn_error_install(&a);
  sarn_error_install(&b);
  // Frames form a stack and only the innermost can be cleared, so this call leaves both a and b
  // installed.
  sarn_error_clear(&a);
  EXPECT_EQ(sarn_error_current(), &b);
  sarn_error_clear(&b);
  EXPECT_EQ(sarn_error_current(), &a);
  sarn_error_clear(&a);
  EXPECT_EQ(sarn_error_current(), nullptr);
}

TEST(Errors, CleanupsRunNewestFirstOnlySinceTheFrame) {
  order.clear();
  sarn_cleanup before, c1, c2, c3;
  sarn_cleanup_push(&before, note, (void *)0);
  // The frame is installed after the push of before, so the raise stops unwinding at that record
  // and 0 never enters the log.
  int code = catch_code([&] {
    sarn_cleanup_push(&c1, note, (void *)1);
    sarn_cleanup_push(&c2, note, (void *)2);
    sarn_cleanup_push(&c3, note, (void *)3);
    sarn_raise(-5, "x");
  });
  EXPECT_EQ(code, -5);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  sarn_cleanup_pop(&before);  // still the head: not run, not unlinked
  EXPECT_EQ(order.size(), 3u);
}

void raise_from_cleanup(void *) {
  order.push_back(20);
  sarn_raise(-6, "second");
}

// The first raise takes c off the list and leaves the inner frame before it calls c. The raise
// inside c therefore neither runs c again nor jumps to inner: it carries on with b and a and lands
// in outer with code -6.
TEST(Errors, CleanupThatRaisesGoesToTheEnclosingFrame) {
  order.clear();
  sarn_error_frame outer, inner;
  sarn_cleanup a, b, c;
  volatile int outer_code = 0, inner_reached = 0;
  if (setjmp(outer.jb) == 0) {
    sarn_error_install(&outer);
    sarn_cleanup_push(&a, note, (void *)1);  // between the frames
    if (setjmp(inner.jb) == 0) {
      sarn_error_install(&inner);
      sarn_cleanup_push(&b, note, (void *)2);
      sarn_cleanup_push(&c, raise_from_cleanup, nullptr);
      sarn_raise(-3, "first");
    } else {
      inner_reached = 1;
    }
  } else {
    outer_code = outer.code;
  }
  EXPECT_EQ(inner_reached, 0);
  EXPECT_EQ(outer_code, -6);
  // c raised; the second raise ran what the first had not (b), then a.
  EXPECT_EQ(order, (std::vector<int>{20, 2, 1}));
  EXPECT_EQ(sarn_ts.cleanups, nullptr);
}

// A callback may use the clean-up list while a raise is walking it. The record it pushes is popped
// before it returns, so 9 is never logged, and the walk goes on with a.
TEST(Errors, CleanupPushedAndPoppedByACallbackIsRespected) {
  order.clear();
  static sarn_cleanup inner_rec;
  struct Local {
    static void pushes_and_pops(void *) {
      sarn_cleanup_push(&inner_rec, note, (void *)9);
      sarn_cleanup_pop(&inner_rec);
      order.push_back(5);
    }
  };
  sarn_cleanup a, b;
  catch_code([&] {
    sarn_cleanup_push(&a, note, (void *)1);
    sarn_cleanup_push(&b, Local::pushes_and_pops, nullptr);
    sarn_raise(-1, "x");
  });
  EXPECT_EQ(order, (std::vector<int>{5, 1}));
}

TEST(ErrorsDeathTest, CleanupPoppedOutOfOrderAborts) {
  EXPECT_DEATH(
      {
        sarn_cleanup a;
        sarn_cleanup b;
        sarn_cleanup_push(&a, note, nullptr);
        sarn_cleanup_push(&b, note, nullptr);
        sarn_cleanup_pop(&a);
      },
      "fatal: a cleanup popped out of order");
}

TEST(ErrorsDeathTest, RaiseWithoutFrameIsFatal) {
  // The pattern is a regular expression, hence the escaped parentheses. With no frame to jump to,
  // the output holds the name of code -3 and the formatted message.
  EXPECT_DEATH(sarn_raise(-3, "no frame %d", 7), "fatal \\(bad input\\): no frame 7");
}

// The frame keeps the two depths found when it was installed, 1 and 2, and the raise puts them
// back in place of 5 and 7. The host depth is not restored but set to 0.
TEST(Errors, RaiseResetsHostDepthAndRestoresDepths) {
  sarn_ts.sarn_nointr_depth = 1;
  sarn_ts._sarn_sysmem_depth = 2;
  catch_code([] {
    sarn_ts._sarn_host_depth = 2;
    sarn_ts.sarn_nointr_depth = 5;
    sarn_ts._sarn_sysmem_depth = 7;
    sarn_raise(-7, "stop");
  });
  EXPECT_EQ(sarn_ts._sarn_host_depth, 0);
  EXPECT_EQ(sarn_ts.sarn_nointr_depth, 1);
  EXPECT_EQ(sarn_ts._sarn_sysmem_depth, 2);
  // The thread state outlives the test, so the depths are put back to zero for the tests that
  // follow.
  sarn_ts.sarn_nointr_depth = 0;
  sarn_ts._sarn_sysmem_depth = 0;
}

TEST(Errors, MarksPushedAfterTheFrameAreDropped) {
  ensure_thread_heaps();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  int marks0 = h->nb_marks;
  mark_heap(h);  // the frame owner's own mark
  vemo_mark *own = h->top;
  char *pos = own->pos;
  static sarn_error_frame f;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    mark_heap(h);
    vemo_alloc(1000, h);
    mark_heap(h);
    vemo_alloc(1000, h);
    sarn_raise(-1, "x");
  }
  // The two marks made under the frame are gone, while the one made before it stays on top, still
  // the owner's to restore and unmark.
  EXPECT_EQ(h->nb_marks, marks0 + 1);
  EXPECT_EQ(h->top, own);
  restore_heap(h);
  EXPECT_EQ(h->current->cur, pos);
  unmark_heap(h);
  EXPECT_EQ(h->nb_marks, marks0);
}

TEST(Errors, PrintfPassesItsTextAsOneStringArgument) {
  captured_output.clear();
  sarn_set_output(capture_output);
  // The argument "%d" must come out literally. If the finished text were used as a format again,
  // its %d would read an argument that was never passed.
  sarn_printf("%s and %d", "%d", 5);
  EXPECT_EQ(captured_output, "%d and 5");
  std::string big(2000, 'y');
  captured_output.clear();
  sarn_printf("%s", big.c_str());
  // Output of one call is cut at 1023 characters, so 977 of the 2000 are dropped.
  EXPECT_EQ(captured_output.size(), 1023u);
  sarn_set_output(nullptr);
  testing::internal::CaptureStderr();
  sarn_printf("back to %s\n", "stderr");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "back to stderr\n");
}

int interrupts = 0;
void count_interrupt() { interrupts++; }

TEST(Errors, CheckInterruptHonoursTheNoInterruptDepth) {
  sarn_set_check_interrupt(count_interrupt);
  // The heap's poll pointer leads to sarn_check_interrupt, which tests the depth before calling
  // the host's hook. It stays so after the hook is set to null, when a poll does nothing and the
  // count remains 1.
  EXPECT_EQ(vemogc_check_interrupt, sarn_check_interrupt);
  interrupts = 0;
  sarn_ts.sarn_nointr_depth = 1;
  sarn_check_interrupt();
  EXPECT_EQ(interrupts, 0);
  sarn_ts.sarn_nointr_depth = 0;
  sarn_check_interrupt();
  EXPECT_EQ(interrupts, 1);
  sarn_set_check_interrupt(nullptr);
  sarn_check_interrupt();
  EXPECT_EQ(interrupts, 1);
  EXPECT_EQ(vemogc_check_interrupt, sarn_check_interrupt);
}

void interrupt_now() { sarn_raise(-7, "interrupted by host"); }

TEST(Errors, HostInterruptDuringAllocationReachesTheFrame) {
  ensure_thread_heaps();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  mark_heap(h);  // marks poll too: install the hook after it
  sarn_set_check_interrupt(interrupt_now);
  int code = catch_code([&] {
    // The hook raises at the first poll made by an allocation. The loop is long so that the test
    // need not know which allocation polls.
    for (int i = 0; i < 1000; i++) vemo_alloc(16, h);
  });
  // The hook goes before the heap is restored: the frame is gone by now, and a raise from a later
  // poll would be fatal.
  sarn_set_check_interrupt(nullptr);
  restore_heap(h);
  unmark_heap(h);
  EXPECT_EQ(code, -7);
  EXPECT_STREQ(sarn_last_error_msg(), "interrupted by host");
}

TEST(Errors, FreshThreadStartsWithItsDefaults) {
  sarn_thread_state copy;
  // The state is thread-local, so the new thread copies its own out before it ends, and the join
  // makes the copy complete before it is read.
  std::thread([&] { copy = sarn_ts; }).join();
  EXPECT_EQ(copy.vemo_default_heap, &_vemo_global_heaps[0]);
  EXPECT_EQ(copy.vemo_temp_heap, &_vemo_global_heaps[1]);
  EXPECT_EQ(copy.sarn_zp32_mod.p, 2u);
  EXPECT_EQ(copy.sarn_zp64_mod.n, 2u);
  EXPECT_EQ(copy.handler, nullptr);
  EXPECT_EQ(copy.depth, 0);
  EXPECT_EQ(copy.last_code, 0);
}

}  // namespace
