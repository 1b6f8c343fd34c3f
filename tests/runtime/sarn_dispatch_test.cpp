// The parallel map for hosts.
#include "runtime/sarn_dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/sarn_init.h"
#include "runtime/sarn_pool_impl.h"
#include "test_support.h"

namespace {

// The parallel map: the source is an array of ints read with a stride of two
// ints; each result records the value and the participant that computed it.
struct item {
  int value;
  int thread;
};
// Stays -1 on a thread until on_thread runs there, so a result with thread -1 would mean that its
// item was computed before the hook.
thread_local int map_thread = -1;
std::atomic<int> thread_calls;
void on_thread(int t) {
  map_thread = t;
  thread_calls++;
}
// The shared base and the element are combined so that a result shows which element was read: with
// base 7, element 4 gives 4 * 10 + 7 = 47.
void compute(void *p0, void *p1, void *slot) {
  item *r = (item *)slot;
  r->value = *(int *)p1 * 10 + *(int *)p0;
  r->thread = map_thread;
}
// Adds 1000 so that a result shows it was moved by this function and not by a plain copy.
void move_marked(void *dst, void *slot) {
  *(item *)dst = *(item *)slot;
  ((item *)dst)->value += 1000;
}

class Map : public ::testing::Test {
 protected:
  int base = 7;
  int src[40];
  item out[20];
  // The first pointer reaches each item unchanged, while the second advances by the stride from
  // item to item.
  void *pair[2] = {&base, src};
  void SetUp() override {
    sarn_init_once();
    for (int i = 0; i < 40; i++) src[i] = i;
    for (auto &o : out) o = {-1, -1};
    thread_calls = 0;
  }
  // The map releases the worker heaps and with them the pool.
  void TearDown() override { EXPECT_EQ(sarn_pool_owned(), 0); }
};

TEST_F(Map, TenItemsOnFourThreads) {
  sarn_dispatch_by_thread(pair, out, 2 * sizeof(int), sizeof(item), 4, 10, compute, nullptr, nullptr, on_thread);
  // Ten items on four participants leave a remainder of two, so the first two take three items and
  // the others two, in contiguous runs. Item 3 reads src[6] on participant 1 and gives 67.
  int owner_of[10] = {0, 0, 0, 1, 1, 1, 2, 2, 3, 3};
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(out[i].value, 2 * i * 10 + 7) << i;
    EXPECT_EQ(out[i].thread, owner_of[i]) << i;
  }
  EXPECT_EQ(out[10].value, -1);
  EXPECT_EQ(thread_calls.load(), 4);
}

TEST_F(Map, MoveFunctionAndPlainDispatch) {
  initialize_dispatch_function();
  sarn_dispatch(pair, out, sizeof(int), sizeof(item), 3, 20, compute, move_marked, nullptr);
  for (int i = 0; i < 20; i++) EXPECT_EQ(out[i].value, 1000 + i * 10 + 7) << i;
  EXPECT_EQ(thread_calls.load(), 0);
}

TEST_F(Map, ThreadCountIsClampedAndEmptyMapsWriteNothing) {
  // Counts of 0 and -3 act as one participant and 100 is cut to 64. The hook runs once per
  // participant even if it has no items, as with 64 participants for 5 items or 4 for none.
  struct { int threads; size_t count; int calls; } table[] = {{0, 5, 1}, {-3, 5, 1}, {100, 5, 64}, {4, 0, 4}};
  for (auto &c : table) {
    thread_calls = 0;
    for (auto &o : out) o = {-1, -1};
    sarn_dispatch_by_thread(pair, out, sizeof(int), sizeof(item), c.threads, c.count, compute, nullptr, nullptr,
                            on_thread);
    EXPECT_EQ(thread_calls.load(), c.calls) << c.threads;
    for (size_t i = 0; i < 20; i++) EXPECT_EQ(out[i].value, i < c.count ? (int)i * 10 + 7 : -1) << c.threads;
  }
}

TEST_F(Map, FromAThreadThatDoesNotOwnThePoolItRunsSerially) {
  std::atomic<int> calls{0};
  sarn_threads_run(2, [](int, void *d) { (*(std::atomic<int> *)d)++; }, &calls);  // the main thread owns it
  // The map on b still calls the hook for all four participant numbers, although no worker takes
  // part.
  std::thread b([&] {
    sarn_dispatch_by_thread(pair, out, 2 * sizeof(int), sizeof(item), 4, 10, compute, nullptr, nullptr, on_thread);
  });
  b.join();
  for (int i = 0; i < 10; i++) EXPECT_EQ(out[i].value, 2 * i * 10 + 7) << i;
  EXPECT_EQ(thread_calls.load(), 4);
  sarn_threads_release_heaps();
}

TEST_F(Map, SlotArraysBeyondAHeapBlockRaiseBeforeAnyWork) {
  sarn_error_frame f;
  volatile int code = 0;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    // Eight items on four participants need two slots each, and 2 x 2147483648 is 4294967296
    // bytes, one more than a 32-bit size can hold.
    sarn_dispatch_by_thread(pair, out, 0, (size_t)1 << 31, 4, 8, compute, nullptr, nullptr, on_thread);
    sarn_error_clear(&f);
  } else {
    code = f.code;
  }
  EXPECT_EQ(code, SARN_ENOMEM);
  EXPECT_STREQ(f.msg, "a slot array of 2 x 2147483648 bytes");
  EXPECT_EQ(thread_calls.load(), 0);
}

// A raise in an item computed by the caller unwinds through the map: the
// clean-up frees its arrays and releases the worker heaps.
void compute_or_raise(void *p0, void *p1, void *slot) {
  if (*(int *)p1 == 1) sarn_raise(SARN_EINPUT, "item %d", *(int *)p1);
  compute(p0, p1, slot);
}

TEST_F(Map, ARaiseInAnItemUnwindsThroughTheMap) {
  sarn_error_frame f;
  volatile int code = 0;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    // Three items go to each of the two participants, so item 1 falls in the caller's run and the
    // raise happens on the thread that installed the frame.
    sarn_dispatch_by_thread(pair, out, sizeof(int), sizeof(item), 2, 6, compute_or_raise, nullptr, nullptr,
                            on_thread);
    sarn_error_clear(&f);
  } else {
    code = f.code;
  }
  EXPECT_EQ(code, SARN_EINPUT);
  EXPECT_STREQ(f.msg, "item 1");
  EXPECT_EQ(thread_calls.load(), 2);
}

}  // namespace
