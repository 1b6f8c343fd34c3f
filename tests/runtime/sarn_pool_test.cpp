// The fork-join pool: who runs which index on which heap, serial fallbacks,
// ownership and the worker heaps, the parallel loop, thread-creation failure.
#include "runtime/sarn_pool_impl.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/sarn_dispatch.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_memory_impl.h"
#include "test_support.h"
#include "types/vec.h"

namespace {

vemo_heap *global(int i) { return &_vemo_global_heaps[i]; }

// What every index of a run saw.
struct call_log {
  std::atomic<int> calls[SARN_MAX_THREADS];
  pthread_t thread[SARN_MAX_THREADS];
  vemo_heap *heap[SARN_MAX_THREADS];
  int id[SARN_MAX_THREADS];
  void *ctx[SARN_MAX_THREADS];
  int interruptible[SARN_MAX_THREADS];
  int in_run[SARN_MAX_THREADS];
  char *block[SARN_MAX_THREADS];
  call_log() {
    for (auto &c : calls) c = 0;
    memset(thread, 0, sizeof thread);
    memset(block, 0, sizeof block);
  }
};

void logging_job(int t, void *d) {
  call_log *log = (call_log *)d;
  log->calls[t]++;
  log->thread[t] = pthread_self();
  log->heap[t] = sarn_ts.vemo_default_heap;
  log->id[t] = sarn_thread_id();
  log->ctx[t] = sarn_threads_run_context();
  log->interruptible[t] = sarn_threads_interruptible();
  log->in_run[t] = sarn_threads_in_run();
  // Something the job leaves on its heap, to be read after the run.
  log->block[t] = (char *)vemo_alloc(1000, sarn_ts.vemo_default_heap);
  memset(log->block[t], 'a' + t, 1000);
}

void count_job(int t, void *d) { ((std::atomic<int> *)d)[t]++; }

class Pool : public ::testing::Test {
 protected:
  void SetUp() override {
    sarn_init_once();
    sarn_pool_limit_creation(-1);
  }
  void TearDown() override {
    sarn_pool_limit_creation(-1);
    sarn_threads_release_heaps();
    EXPECT_EQ(sarn_pool_owned(), 0) << "the test left the pool owned";
  }
};

TEST(PoolCount, SetNbClampsToOneAndSixtyFour) {
  int saved = SARN_NB_THREADS;
  struct { unsigned in; int out; } table[] = {{0, 1}, {1, 1}, {7, 7}, {64, 64}, {65, 64}, {(unsigned)-1, 64}};
  for (auto &c : table) {
    EXPECT_EQ(sarn_threads_set_nb(c.in), c.out) << c.in;
    EXPECT_EQ(SARN_NB_THREADS, c.out) << c.in;
  }
  SARN_NB_THREADS = saved;
}

TEST_F(Pool, FourParticipantsRunEachIndexOnceOnItsOwnHeap) {
  int before[5];
  for (int i = 2; i <= 4; i++) before[i] = global(i)->nb_marks;
  int ctx_value = 42;
  sarn_threads_set_run_context(&ctx_value);

  call_log log;
  sarn_error_frame f;  // with a frame, the owner outside a run could be interrupted
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    EXPECT_EQ(sarn_threads_interruptible(), 1);
    sarn_threads_run(4, logging_job, &log);
    sarn_error_clear(&f);
  } else {
    FAIL() << "unexpected raise " << f.msg;
  }

  EXPECT_EQ(sarn_pool_owned(), 2);
  for (int t = 0; t < 4; t++) {
    EXPECT_EQ(log.calls[t].load(), 1) << t;
    EXPECT_EQ(log.id[t], t);
    EXPECT_EQ(log.ctx[t], &ctx_value) << t;
    EXPECT_EQ(log.interruptible[t], 0) << t;
    EXPECT_EQ(log.in_run[t], 1) << t;
  }
  EXPECT_EQ(log.calls[4].load(), 0);
  EXPECT_TRUE(pthread_equal(log.thread[0], pthread_self()));
  EXPECT_EQ(log.heap[0], sarn_ts.vemo_default_heap);
  for (int k = 1; k < 4; k++) {
    EXPECT_FALSE(pthread_equal(log.thread[k], pthread_self())) << k;
    for (int j = 1; j < k; j++) EXPECT_FALSE(pthread_equal(log.thread[k], log.thread[j])) << k << j;
    EXPECT_EQ(log.heap[k], global(k + 1)) << k;
    EXPECT_TRUE(in_heap(global(k + 1), log.block[k])) << k;
    EXPECT_EQ(global(k + 1)->nb_marks, before[k + 1] + 1) << k;
  }
  EXPECT_EQ(sarn_thread_id(), 0);
  EXPECT_EQ(sarn_threads_in_run(), 0);

  // What the workers left stays until the owner releases the worker heaps.
  for (int k = 0; k < 4; k++)
    for (int i = 0; i < 1000; i++) ASSERT_EQ(log.block[k][i], 'a' + k) << k;
  sarn_threads_release_heaps();
  for (int i = 2; i <= 4; i++) EXPECT_EQ(global(i)->nb_marks, before[i]) << i;
  EXPECT_EQ(sarn_pool_owned(), 0);
  sarn_threads_set_run_context(nullptr);
}

TEST_F(Pool, RunsWithoutReleaseShareOneMarkPerWorkerHeap) {
  // An owner that never releases (a host calling the pool outside any
  // computation) must be able to run any number of times: one mark per run
  // would exhaust a heap's 999 marks.
  int before = global(2)->nb_marks;
  std::atomic<int> calls[SARN_MAX_THREADS] = {};
  for (int r = 0; r < 1500; r++) sarn_threads_run(3, count_job, calls);
  for (int t = 0; t < 3; t++) EXPECT_EQ(calls[t].load(), 1500) << t;
  EXPECT_EQ(global(2)->nb_marks, before + 1);
  EXPECT_EQ(global(3)->nb_marks, before + 1);
  // A wider run marks the heaps it adds; the release takes every mark back.
  int before4 = global(4)->nb_marks;
  sarn_threads_run(4, count_job, calls);
  EXPECT_EQ(global(2)->nb_marks, before + 1);
  EXPECT_EQ(global(4)->nb_marks, before4 + 1);
  sarn_threads_release_heaps();
  EXPECT_EQ(global(2)->nb_marks, before);
  EXPECT_EQ(global(4)->nb_marks, before4);
}

// Inner runs record (outer index, inner index, thread) in call order.
struct nested_rec {
  std::mutex lock;
  std::vector<std::vector<int>> order;
  std::vector<pthread_t> outer_thread;
  std::vector<std::vector<pthread_t>> inner_thread;
  int current_outer;
};
thread_local int outer_index;
thread_local nested_rec *nested;

void inner_job(int t, void *) {
  std::lock_guard<std::mutex> g(nested->lock);
  nested->order[outer_index].push_back(t);
  nested->inner_thread[outer_index].push_back(pthread_self());
}

void outer_job(int t, void *d) {
  nested_rec *r = (nested_rec *)d;
  nested = r;
  outer_index = t;
  {
    std::lock_guard<std::mutex> g(r->lock);
    r->outer_thread[t] = pthread_self();
  }
  sarn_threads_run(3, inner_job, nullptr);
}

TEST_F(Pool, NestedRunsAreSerialInIndexOrder) {
  nested_rec r;
  r.order.resize(3);
  r.inner_thread.resize(3);
  r.outer_thread.resize(3);
  sarn_threads_run(3, outer_job, &r);
  for (int t = 0; t < 3; t++) {
    EXPECT_EQ(r.order[t], (std::vector<int>{0, 1, 2})) << "outer index " << t;
    for (pthread_t th : r.inner_thread[t]) EXPECT_TRUE(pthread_equal(th, r.outer_thread[t])) << t;
  }
}

// A run started by a second thread while the first owns the pool.
struct second_rec {
  std::vector<int> order;
  std::vector<pthread_t> threads;
  int owned_seen = -1;
};

void second_job(int t, void *d) {
  second_rec *r = (second_rec *)d;
  r->order.push_back(t);
  r->threads.push_back(pthread_self());
}

void run_from_second_thread(second_rec *r) {
  std::thread b([r] {
    sarn_threads_run(4, second_job, r);
    r->owned_seen = sarn_pool_owned();
  });
  b.join();
}

void job_starting_second_thread(int t, void *d) {
  if (t == 0) run_from_second_thread((second_rec *)d);
}

TEST_F(Pool, RunsFromAnotherThreadAreSerialWhileThePoolIsOwned) {
  // During a run of the owner.
  second_rec during;
  sarn_threads_run(2, job_starting_second_thread, &during);
  // Between runs of the owner, which has not released the pool.
  second_rec between;
  run_from_second_thread(&between);
  for (second_rec *r : {&during, &between}) {
    EXPECT_EQ(r->order, (std::vector<int>{0, 1, 2, 3}));
    ASSERT_EQ(r->threads.size(), 4u);
    for (size_t i = 1; i < 4; i++) EXPECT_TRUE(pthread_equal(r->threads[i], r->threads[0]));
    EXPECT_FALSE(pthread_equal(r->threads[0], pthread_self()));
    EXPECT_EQ(r->owned_seen, 1);  // owned, by the first thread
  }
}

TEST_F(Pool, ZeroParticipantsMeansTheThreadCount) {
  int saved = SARN_NB_THREADS;
  sarn_threads_set_nb(3);
  std::atomic<int> calls[SARN_MAX_THREADS] = {};
  sarn_threads_run(0, count_job, calls);
  sarn_threads_run(-5, count_job, calls);
  for (int t = 0; t < SARN_MAX_THREADS; t++) EXPECT_EQ(calls[t].load(), t < 3 ? 2 : 0) << t;
  SARN_NB_THREADS = saved;
}

// sarn_threads_for: (index, participant, thread) per call, in call order.
struct for_log {
  std::mutex lock;
  std::vector<int> index, part;
  std::vector<pthread_t> thread;
};

void for_body(int i, int t, void *d) {
  for_log *l = (for_log *)d;
  std::lock_guard<std::mutex> g(l->lock);
  l->index.push_back(i);
  l->part.push_back(t);
  l->thread.push_back(pthread_self());
}

TEST_F(Pool, ForRunsEveryIndexOnce) {
  struct { int count, threads; bool serial; } table[] = {
      {0, 4, true}, {-3, 4, true}, {1, 8, true}, {5, 1, true}, {6, 0, true}, {3, 8, false}, {10000, 4, false}};
  for (auto &c : table) {
    for_log l;
    sarn_threads_for(c.count, c.threads, for_body, &l);
    int n = c.count > 0 ? c.count : 0;
    ASSERT_EQ((int)l.index.size(), n) << c.count << " " << c.threads;
    std::vector<int> seen(n, 0);
    for (size_t k = 0; k < l.index.size(); k++) {
      seen[l.index[k]]++;
      int most = c.threads < c.count ? c.threads : c.count;
      EXPECT_LT(l.part[k], most > 1 ? most : 1);
      if (c.serial) {
        EXPECT_EQ(l.index[k], (int)k);
        EXPECT_EQ(l.part[k], 0);
        EXPECT_TRUE(pthread_equal(l.thread[k], pthread_self()));
      }
    }
    for (int i = 0; i < n; i++) EXPECT_EQ(seen[i], 1) << "index " << i;
    sarn_threads_release_heaps();
  }
}

// Every index exactly once whatever the chunks: sizes around the points
// where a chunk shrinks to one index (4 per participant left) and far above,
// thread counts up to beyond the pool's 64.  Each participant meets its
// indices in increasing order, since chunks are handed out from one counter
// that only grows.
struct chunk_log {
  std::vector<std::atomic<int>> hits;
  std::atomic<int> last[SARN_MAX_THREADS];
  std::atomic<int> bad_participant{0}, out_of_order{0};
  int participants;
  explicit chunk_log(int count, int participants) : hits(count), participants(participants) {
    for (auto &l : last) l = -1;
  }
};

void chunk_body(int i, int t, void *d) {
  chunk_log *l = (chunk_log *)d;
  l->hits[i]++;
  if (t < 0 || t >= l->participants) {
    l->bad_participant++;
    return;
  }
  // Only participant t writes last[t].
  if (l->last[t].load(std::memory_order_relaxed) >= i) l->out_of_order++;
  l->last[t].store(i, std::memory_order_relaxed);
}

TEST_F(Pool, ForHandsOutEveryIndexOnceAcrossSizesAndThreadCounts) {
  for (int threads : {2, 3, 8, 64, 100}) {
    for (int count : {2, 3, 7, 8, 9, 31, 32, 33, 255, 256, 257, 1000, 4099, 100003}) {
      int participants = std::min({threads, count, SARN_MAX_THREADS});
      chunk_log l(count, participants);
      sarn_threads_for(count, threads, chunk_body, &l);
      int wrong = 0;
      for (int i = 0; i < count; i++) wrong += l.hits[i].load() != 1;
      EXPECT_EQ(wrong, 0) << count << " items on " << threads;
      EXPECT_EQ(l.bad_participant.load(), 0) << count << " items on " << threads;
      EXPECT_EQ(l.out_of_order.load(), 0) << count << " items on " << threads;
      sarn_threads_release_heaps();
    }
  }
}

TEST_F(Pool, ForFromABusyPoolRunsInOrderOnParticipantZero) {
  std::atomic<int> calls[SARN_MAX_THREADS] = {};
  sarn_threads_run(2, count_job, calls);  // the main thread owns the pool
  for_log l;
  std::thread b([&l] { sarn_threads_for(5000, 4, for_body, &l); });
  b.join();
  ASSERT_EQ(l.index.size(), 5000u);
  for (int i = 0; i < 5000; i++) {
    EXPECT_EQ(l.index[i], i);
    EXPECT_EQ(l.part[i], 0);
  }
}

TEST_F(Pool, InterruptibleOnlyOutsideRunsUnderAFrame) {
  EXPECT_EQ(sarn_threads_interruptible(), 0);  // no frame
  sarn_error_frame f;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    EXPECT_EQ(sarn_threads_interruptible(), 1);
    sarn_ts.sarn_nointr_depth++;
    EXPECT_EQ(sarn_threads_interruptible(), 0);
    sarn_ts.sarn_nointr_depth--;
    call_log log;  // owner inside a run and workers in a job: 0 (checked per index)
    sarn_threads_run(3, logging_job, &log);
    for (int t = 0; t < 3; t++) EXPECT_EQ(log.interruptible[t], 0) << t;
    EXPECT_EQ(sarn_threads_interruptible(), 1);
    sarn_error_clear(&f);
  }
  // The heap asks the pool before it polls.
  EXPECT_EQ(vemogc_interruptible, sarn_threads_interruptible);
}

TEST_F(Pool, RunContextOfTheOwner) {
  int a = 1, b = 2;
  sarn_threads_set_run_context(&a);
  call_log log;
  sarn_threads_run(3, logging_job, &log);
  for (int t = 0; t < 3; t++) EXPECT_EQ(log.ctx[t], &a);
  sarn_threads_set_run_context(&b);
  EXPECT_EQ(sarn_threads_run_context(), &b);
  call_log log2;
  sarn_threads_run(3, logging_job, &log2);
  for (int t = 0; t < 3; t++) EXPECT_EQ(log2.ctx[t], &b);
  sarn_threads_set_run_context(nullptr);
}

void alloc_job(int t, void *d) {
  size_t n = ((size_t *)d)[t];
  if (n) memset(vemo_alloc((uint32_t)n, sarn_ts.vemo_default_heap), 1, n);
}

TEST_F(Pool, FootprintIsTheLargestHeapGrowthOfTheLastRun) {
  size_t sizes[SARN_MAX_THREADS] = {0, 3u << 20, 1u << 20};
  sarn_threads_run(3, alloc_job, sizes);
  EXPECT_GE(sarn_threads_run_footprint(), (uint64_t)3 << 20);
  EXPECT_LT(sarn_threads_run_footprint(), (uint64_t)4 << 20);
  size_t none[SARN_MAX_THREADS] = {};
  sarn_threads_run(3, alloc_job, none);
  EXPECT_EQ(sarn_threads_run_footprint(), 0u);
  size_t caller[SARN_MAX_THREADS] = {2u << 20};
  sarn_threads_run(1, alloc_job, caller);  // a run of one participant is measured too
  EXPECT_GE(sarn_threads_run_footprint(), (uint64_t)2 << 20);
  restore_heap(sarn_ts.vemo_default_heap);
}

// A thread that has no heap yet and starts a run measures the run on a heap
// of its own: global heap 0, this thread's, keeps its peak.
TEST_F(Pool, AFreshThreadsRunIsMeasuredOnItsOwnHeap) {
  vemo_heap *h0 = global(0);
  mark_heap(h0);
  vemo_alloc(4u << 20, h0);
  restore_heap(h0);
  unmark_heap(h0);
  uint64_t peak0 = vemo_heap_peak_bytes(h0);
  ASSERT_GT(peak0, vemo_heap_bytes(h0));
  uint64_t footprint = 0;
  vemo_heap *own = nullptr;
  std::thread b([&] {
    size_t sizes[SARN_MAX_THREADS] = {2u << 20, 0};
    sarn_threads_run(2, alloc_job, sizes);
    footprint = sarn_threads_run_footprint();
    own = sarn_ts.vemo_default_heap;
    sarn_threads_release_heaps();
  });
  b.join();
  EXPECT_NE(own, h0);
  EXPECT_GE(footprint, (uint64_t)2 << 20);
  EXPECT_EQ(vemo_heap_peak_bytes(h0), peak0);
}

void release_inside_job(int t, void *d) {
  if (t == 0) {
    sarn_threads_release_heaps();
    *(int *)d = sarn_pool_owned();
  }
}

TEST_F(Pool, ReleaseOnlyByTheOwnerOutsideARun) {
  int owned_inside = -1;
  sarn_threads_run(3, release_inside_job, &owned_inside);
  EXPECT_EQ(owned_inside, 2);  // refused inside the run
  int marks = global(2)->nb_marks;
  std::thread b([] { sarn_threads_release_heaps(); });  // not the owner
  b.join();
  EXPECT_EQ(sarn_pool_owned(), 2);
  EXPECT_EQ(global(2)->nb_marks, marks);
  sarn_threads_release_heaps();
  EXPECT_EQ(sarn_pool_owned(), 0);
  EXPECT_EQ(global(2)->nb_marks, marks - 1);
}

struct raise_rec {
  std::atomic<int> calls[SARN_MAX_THREADS];
  int host[SARN_MAX_THREADS];  // the host depth each index saw
  int raise_at;
};

void raising_job(int t, void *d) {
  raise_rec *r = (raise_rec *)d;
  r->calls[t]++;
  r->host[t] = sarn_ts._sarn_host_depth;
  if (t == r->raise_at) sarn_raise(SARN_EINPUT, "index %d refused", t);
}

TEST_F(Pool, ARaiseInTheCallersJobComesAfterTheWholeRun) {
  // Index 0 on the caller; index 2 with no worker at all, so the caller runs
  // it; index 0 with no worker, so the caller runs the others after the raise
  // (in the caller's own allocation mode: a raise resets the host depth).
  struct { int raise_at; int limit; } table[] = {{0, -1}, {2, 0}, {0, 0}};
  for (auto &c : table) {
    sarn_threads_shutdown();
    sarn_pool_limit_creation(c.limit);
    raise_rec r;
    for (auto &x : r.calls) x = 0;
    r.raise_at = c.raise_at;
    sarn_error_frame f;
    volatile int caught = 0;
    vemo_heap *h = sarn_ts.vemo_default_heap;
    int marks = h->nb_marks;
    if (setjmp(f.jb) == 0) {
      sarn_error_install(&f);
      sarn_ts._sarn_host_depth = 1;
      sarn_threads_run(4, raising_job, &r);
      sarn_error_clear(&f);
    } else {
      caught = f.code;
    }
    if (c.limit == 0)
      for (int t = 0; t < 4; t++) EXPECT_EQ(r.host[t], 1) << c.raise_at << " " << t;
    EXPECT_EQ(caught, SARN_EINPUT) << c.raise_at;
    EXPECT_EQ(std::string(f.msg), "index " + std::to_string(c.raise_at) + " refused");
    for (int t = 0; t < 4; t++) EXPECT_EQ(r.calls[t].load(), 1) << c.raise_at << " " << t;
    EXPECT_EQ(sarn_threads_in_run(), 0);
    EXPECT_EQ(sarn_thread_id(), 0);
    EXPECT_EQ(sarn_ts.vemo_default_heap, h);
    EXPECT_EQ(h->nb_marks, marks);
    sarn_threads_release_heaps();
  }
  sarn_pool_limit_creation(-1);
  sarn_threads_shutdown();
}

// A job that can fail installs a frame of its own: a raise drops the marks
// the job pushed since its frame on the heap it runs on (a worker's own heap)
// and hands the code back through the job record (a code that is not
// negative as -5); the thread that started the run raises it again after it.
struct framed_rec {
  int raise_at;
  int raise_code;
  int code[SARN_MAX_THREADS];
  int marks_at_start[SARN_MAX_THREADS], marks_at_end[SARN_MAX_THREADS];
  vemo_heap *heap[SARN_MAX_THREADS];
};

void framed_job(int t, void *d) {
  framed_rec *r = (framed_rec *)d;
  vemo_heap *h = sarn_ts.vemo_default_heap;
  r->heap[t] = h;
  r->marks_at_start[t] = h->nb_marks;
  r->code[t] = 0;
  sarn_error_frame f;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    mark_heap(h);
    memset(vemo_alloc(100, h), 1, 100);
    mark_heap(h);
    if (t == r->raise_at) sarn_raise(r->raise_code, "job %d", t);
    restore_heap(h);
    unmark_heap(h);
    restore_heap(h);
    unmark_heap(h);
    sarn_error_clear(&f);
  } else {
    r->code[t] = f.code < 0 ? f.code : SARN_EINTERNAL;
  }
  r->marks_at_end[t] = h->nb_marks;
}

TEST_F(Pool, AJobWithItsOwnFrameHandsItsCodeBackThroughTheJobRecord) {
  struct { int raise_at, raise_code, reported; } table[] = {
      {2, SARN_EINPUT, SARN_EINPUT}, {0, SARN_ENOSOL, SARN_ENOSOL}, {1, 4, SARN_EINTERNAL}, {-1, 0, 0}};
  for (auto &c : table) {
    SCOPED_TRACE(c.raise_at);
    framed_rec r;
    r.raise_at = c.raise_at;
    r.raise_code = c.raise_code;
    std::string msg;
    int code = catch_code(
        [&r] {
          sarn_threads_run(4, framed_job, &r);
          for (int t = 0; t < 4; t++)
            if (r.code[t]) sarn_raise(r.code[t], "index %d failed", t);
        },
        &msg);
    EXPECT_EQ(code, c.reported);
    if (c.reported) EXPECT_EQ(msg, "index " + std::to_string(c.raise_at) + " failed");
    for (int t = 0; t < 4; t++) {
      EXPECT_EQ(r.code[t], t == c.raise_at ? c.reported : 0) << t;
      EXPECT_EQ(r.marks_at_end[t], r.marks_at_start[t]) << t;
      EXPECT_EQ(r.heap[t], t == 0 ? sarn_ts.vemo_default_heap : global(t + 1)) << t;
    }
    // The dropped marks leave their memory to the run mark, which the release
    // takes back.
    sarn_threads_release_heaps();
  }
}

// An interrupt taken at the poll of one of the marks the owner pushes on the
// worker heaps before it publishes a run: the run does not start, the heaps
// marked so far are exactly those the release takes back, and the pool works
// on.
int interrupt_polls;
void interrupt_at_second_poll() {
  if (++interrupt_polls == 2) sarn_raise(SARN_EINTR, "interrupted at poll %d", interrupt_polls);
}

TEST_F(Pool, AnInterruptWhileTheOwnerMarksTheWorkerHeapsLeavesThemExact) {
  int before[5];
  for (int i = 2; i <= 4; i++) before[i] = global(i)->nb_marks;
  int users = sarn_memory_users();
  interrupt_polls = 0;
  sarn_set_check_interrupt(interrupt_at_second_poll);
  call_log log;
  std::string msg;
  int code = catch_code([&log] { sarn_threads_run(4, logging_job, &log); }, &msg);
  sarn_set_check_interrupt(nullptr);
  EXPECT_EQ(code, SARN_EINTR);
  EXPECT_EQ(msg, "interrupted at poll 2");
  for (int t = 0; t < 4; t++) EXPECT_EQ(log.calls[t].load(), 0) << t;
  EXPECT_EQ(global(2)->nb_marks, before[2] + 1);
  EXPECT_EQ(global(3)->nb_marks, before[3]);
  EXPECT_EQ(global(4)->nb_marks, before[4]);
  EXPECT_EQ(sarn_threads_in_run(), 0);
  EXPECT_EQ(sarn_memory_users(), users);
  sarn_threads_release_heaps();
  for (int i = 2; i <= 4; i++) EXPECT_EQ(global(i)->nb_marks, before[i]) << i;
  EXPECT_EQ(sarn_pool_owned(), 0);
  call_log again;
  sarn_threads_run(4, logging_job, &again);
  for (int t = 0; t < 4; t++) EXPECT_EQ(again.calls[t].load(), 1) << t;
  for (int i = 2; i <= 4; i++) EXPECT_EQ(global(i)->nb_marks, before[i] + 1) << i;
}

TEST_F(Pool, MissingWorkersLoseNoIndex) {
  sarn_threads_shutdown();
  EXPECT_EQ(sarn_pool_nb_workers(), 0);
  for (int allowed : {0, 1, 2}) {
    sarn_pool_limit_creation(allowed);
    call_log log;
    sarn_threads_run(5, logging_job, &log);
    EXPECT_EQ(sarn_pool_nb_workers(), allowed);
    for (int t = 0; t < 5; t++) {
      EXPECT_EQ(log.calls[t].load(), 1) << allowed << " " << t;
      // Every index keeps its heap and its index, whoever runs it.
      EXPECT_EQ(log.id[t], t);
      EXPECT_EQ(log.heap[t], t == 0 ? sarn_ts.vemo_default_heap : global(t + 1)) << allowed << " " << t;
      if (t > 0) EXPECT_TRUE(in_heap(global(t + 1), log.block[t]));
    }
    if (allowed == 0)
      for (int t = 0; t < 5; t++) EXPECT_TRUE(pthread_equal(log.thread[t], pthread_self())) << t;
    EXPECT_EQ(sarn_ts.vemo_default_heap, &_vemo_global_heaps[0]);
    for_log l;
    sarn_threads_for(1000, 5, for_body, &l);
    std::vector<int> seen(1000, 0);
    for (int i : l.index) seen[i]++;
    for (int i = 0; i < 1000; i++) ASSERT_EQ(seen[i], 1) << allowed << " index " << i;
    sarn_threads_release_heaps();
    sarn_threads_shutdown();
  }
  // Once threads can be made again, a run creates the missing workers.
  sarn_pool_limit_creation(-1);
  call_log log;
  sarn_threads_run(4, logging_job, &log);
  EXPECT_EQ(sarn_pool_nb_workers(), 3);
  for (int k = 1; k < 4; k++) EXPECT_FALSE(pthread_equal(log.thread[k], pthread_self()));
}

TEST_F(Pool, ShutdownJoinsTheWorkersAndALaterRunMakesThemAgain) {
  std::atomic<int> calls[SARN_MAX_THREADS] = {};
  sarn_threads_run(6, count_job, calls);
  EXPECT_GE(sarn_pool_nb_workers(), 5);
  sarn_threads_release_heaps();
  sarn_threads_shutdown();
  EXPECT_EQ(sarn_pool_nb_workers(), 0);
  sarn_threads_run(6, count_job, calls);
  EXPECT_EQ(sarn_pool_nb_workers(), 5);
  for (int t = 0; t < 6; t++) EXPECT_EQ(calls[t].load(), 2);
}

TEST_F(Pool, TheOutermostPopEmptiesTheWorkerHeapsAndGivesThePoolUp) {
  memory_push();
  memory_push();
  std::atomic<int> calls[SARN_MAX_THREADS] = {};
  sarn_threads_run(4, count_job, calls);
  EXPECT_EQ(memory_pop(), 1);
  EXPECT_EQ(sarn_pool_owned(), 2);  // an inner pop keeps it
  EXPECT_GT(global(3)->nb_marks, 0);
  EXPECT_EQ(memory_pop(), 0);
  EXPECT_EQ(sarn_pool_owned(), 0);
  for (int i = 2; i <= 4; i++) EXPECT_EQ(global(i)->nb_marks, 0) << i;
}

TEST_F(Pool, TheLastComputingThreadTakesAFreePoolToTrimIt) {
  // Thread b computes while the main thread runs and leaves without owning
  // the pool at its pop; b, the last to stop, empties the worker heaps.
  OtherComputingThread b;
  std::atomic<int> calls[SARN_MAX_THREADS] = {};
  sarn_threads_run(3, count_job, calls);
  // A mark that the release does not take back (it takes one per heap).
  mark_heap(global(2));
  sarn_threads_release_heaps();
  EXPECT_EQ(global(2)->nb_marks, 1);
  EXPECT_EQ(sarn_pool_owned(), 0);
  b.finish();
  EXPECT_EQ(global(2)->nb_marks, 0);
  EXPECT_EQ(sarn_pool_owned(), 0);
}

TEST_F(Pool, OtherComputingThreadsGetPrivateHeapsFreedAtTheirEnd) {
  sarn_thread_heap_ensure();
  EXPECT_EQ(sarn_ts.vemo_default_heap, global(0));  // the first thread keeps global heap 0
  EXPECT_EQ(sarn_thread_heap(0), global(0));
  EXPECT_EQ(sarn_thread_heap(3), global(4));
  int live = sarn_pool_private_heaps();
  vemo_heap *seen = nullptr;
  int marks = -1;
  std::thread b([&] {
    sarn_thread_heap_ensure();
    sarn_thread_heap_ensure();  // once only
    seen = sarn_ts.vemo_default_heap;
    marks = seen->nb_marks;
    EXPECT_EQ(sarn_pool_private_heaps(), live + 1);
    void *p = vemo_alloc(100, seen);
    EXPECT_TRUE(in_heap(seen, p));
  });
  b.join();
  EXPECT_NE(seen, nullptr);
  EXPECT_TRUE(seen < global(0) || seen >= global(VEMO_NB_GLOBAL_HEAPS));
  EXPECT_EQ((uintptr_t)seen % 128, 0u);
  EXPECT_EQ(marks, 1);
  EXPECT_EQ(sarn_pool_private_heaps(), live);
}

// A thread that ends while it owns the pool gives it up and empties the
// worker heaps; threads made after it, some of them in its place in memory,
// own nothing, and later runs are parallel again.
TEST_F(Pool, AThreadEndingWhileItOwnsThePoolGivesItUp) {
  int before[5];
  for (int i = 2; i <= 4; i++) before[i] = global(i)->nb_marks;
  void *dead_state = nullptr;
  uint64_t dead_token = 0;
  std::thread a([&] {
    call_log log;
    sarn_threads_run(3, logging_job, &log);
    EXPECT_EQ(sarn_pool_owned(), 2);
    EXPECT_EQ(global(3)->nb_marks, before[3] + 1);
    dead_state = &sarn_ts;
    dead_token = sarn_pool_thread_token();
  });
  a.join();
  EXPECT_EQ(sarn_pool_owned(), 0);
  for (int i = 2; i <= 4; i++) EXPECT_EQ(global(i)->nb_marks, before[i]) << i;

  std::vector<uint64_t> tokens{dead_token, sarn_pool_thread_token()};
  int same_place = 0;
  for (int i = 0; i < 8; i++) {
    int owned = -1;
    void *state = nullptr;
    std::thread b([&] {
      owned = sarn_pool_owned();
      state = &sarn_ts;
      tokens.push_back(sarn_pool_thread_token());
    });
    b.join();
    EXPECT_NE(owned, 2) << i;
    same_place += state == dead_state;
  }
  std::vector<uint64_t> sorted = tokens;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "a token was given twice";
  EXPECT_EQ(std::count(tokens.begin(), tokens.end(), 0u), 0);
  RecordProperty("threads_in_the_dead_threads_place", same_place);

  call_log log;
  sarn_threads_run(4, logging_job, &log);
  for (int k = 1; k < 4; k++) EXPECT_FALSE(pthread_equal(log.thread[k], pthread_self())) << k;
  for (int k = 1; k < 4; k++) EXPECT_EQ(global(k + 1)->nb_marks, before[k + 1] + 1) << k;
}

// Threads that allocate before any computation level of theirs, through the
// families and through the heap entry, each get their own heap at their first
// allocation: nothing lands on global heap 0 (which belongs to this thread),
// and what one writes the other does not overwrite.
TEST_F(Pool, EveryThreadAllocatesOnItsOwnHeapFromItsFirstAllocation) {
  struct Case {
    const char *name;
    int *(*make)(vec_intgr *v, int n);
  } table[] = {
      {"vectors of 16 ints",
       [](vec_intgr *v, int n) {
         vec_intgr_init2(v, n);
         return v->data;
       }},
      {"the heap entry", [](vec_intgr *, int n) { return (int *)sarn_heap_alloc((size_t)n * sizeof(int)); }},
  };
  const int count = 20000, len = 16;
  vemo_heap *h0 = global(0);
  for (auto &c : table) {
    SCOPED_TRACE(c.name);
    vemo_page *page0 = h0->current;
    char *cur0 = page0->cur;
    std::atomic<int> ready{0}, made{0};
    int bad[2] = {-1, -1};
    vemo_heap *heap[2] = {};
    auto body = [&](int me) {
      ready++;
      while (ready.load() < 2) std::this_thread::yield();
      std::vector<int *> rows(count);
      std::vector<vec_intgr> vecs(count);
      for (int i = 0; i < count; i++) {
        rows[i] = c.make(&vecs[i], len);
        for (int j = 0; j < len; j++) rows[i][j] = me * 1000000 + i * len + j;
      }
      made++;
      while (made.load() < 2) std::this_thread::yield();
      int wrong = 0;
      for (int i = 0; i < count; i++)
        for (int j = 0; j < len; j++) wrong += rows[i][j] != me * 1000000 + i * len + j;
      bad[me] = wrong;
      heap[me] = sarn_ts.vemo_default_heap;
    };
    std::thread a(body, 0), b(body, 1);
    a.join();
    b.join();
    EXPECT_EQ(bad[0], 0);
    EXPECT_EQ(bad[1], 0);
    EXPECT_NE(heap[0], h0);
    EXPECT_NE(heap[1], h0);
    EXPECT_NE(heap[0], heap[1]);
    EXPECT_EQ(h0->current, page0);
    EXPECT_EQ(h0->current->cur, cur0);
  }
}

// GMP's functions cannot change under a running pool: a run whose owner is
// outside any computation counts as a user of the routing until its workers
// have joined.  Worker 1 makes a number, waits until the computing thread
// (this one) has pushed or popped, and clears it: the functions that clear it
// must be those that made it.  The host parallel map takes the same path.
struct swap_rec {
  std::atomic<int> made{0}, switched{0};
  void *(*made_with)(size_t) = nullptr;
  void *(*cleared_with)(size_t) = nullptr;
  bool on_worker_heap = false;
};
swap_rec *swap_state;

void make_wait_clear(int t) {
  if (t != 1) return;
  swap_rec *r = swap_state;
  mpz_t z;
  mpz_init(z);
  mpz_ui_pow_ui(z, 7, 3000);
  mp_get_memory_functions(&r->made_with, nullptr, nullptr);
  r->on_worker_heap = in_heap(&_vemo_global_heaps[2], z->_mp_d);
  r->made = 1;
  while (!r->switched.load()) std::this_thread::yield();
  mp_get_memory_functions(&r->cleared_with, nullptr, nullptr);
  // A heap block must never reach malloc's free: the check is made first.
  if (r->cleared_with == r->made_with) mpz_clear(z);
}

void swap_job(int t, void *) { make_wait_clear(t); }

thread_local int swap_map_thread;
void swap_map_thread_fn(int t) { swap_map_thread = t; }
void swap_map_item(void *, void *, void *slot) {
  make_wait_clear(swap_map_thread);
  *(int *)slot = 1;
}

TEST_F(Pool, GmpsFunctionsStayAsTheyAreWhileAPoolRuns) {
  void *(*plain)(size_t);
  mp_get_memory_functions(&plain, nullptr, nullptr);
  ASSERT_NE(plain, VEMO_gmpalloc);
  struct Case {
    const char *name;
    bool computing_before;  // this thread computes when the run starts ...
    bool map;               // ... and the run is the host parallel map
  } table[] = {
      {"the last pop during the run", true, false},
      {"the first push during the run", false, false},
      {"the last pop during a parallel map", true, true},
      {"the first push during a parallel map", false, true},
  };
  for (auto &c : table) {
    SCOPED_TRACE(c.name);
    swap_rec r;
    swap_state = &r;
    if (c.computing_before) memory_push();
    std::thread b([&] {
      if (c.map) {
        int src = 0, out[2];
        void *pair[2] = {&src, &src};
        sarn_dispatch_by_thread(pair, out, 0, sizeof(int), 2, 2, swap_map_item, nullptr, nullptr,
                                swap_map_thread_fn);
      } else {
        sarn_threads_run(2, swap_job, nullptr);
        sarn_threads_release_heaps();
      }
    });
    while (!r.made.load()) std::this_thread::yield();
    if (c.computing_before)
      memory_pop();
    else
      memory_push();
    r.switched = 1;
    b.join();
    if (!c.computing_before) memory_pop();
    EXPECT_EQ(r.cleared_with, r.made_with);
    EXPECT_EQ(r.made_with, VEMO_gmpalloc);
    EXPECT_TRUE(r.on_worker_heap);
    void *(*now)(size_t);
    mp_get_memory_functions(&now, nullptr, nullptr);
    EXPECT_EQ(now, plain);
    EXPECT_EQ(sarn_memory_users(), 0);
  }
}

TEST(PoolDeath, ARaiseInAWorkersJobWithoutAFrameIsFatal) {
  fresh_children();
  EXPECT_DEATH(
      {
        sarn_init_once();
        sarn_threads_run(2, [](int t, void *) {
          if (t == 1) sarn_raise(SARN_EINTERNAL, "worker %d", t);
        }, nullptr);
      },
      "fatal \\(internal error\\): worker 1");
}

// 10,000 back-to-back tiny runs, in a child so that SARN_SPIN_US is read anew.
void many_tiny_runs(const char *spin) {
  set_env_or_unset("SARN_SPIN_US", spin);
  sarn_init_once();
  std::atomic<int> calls[SARN_MAX_THREADS] = {};
  for (int r = 0; r < 10000; r++) sarn_threads_run(4, count_job, calls);
  int bad = 0;
  for (int t = 0; t < SARN_MAX_THREADS; t++) bad += calls[t].load() != (t < 4 ? 10000 : 0);
  fprintf(stderr, "spin=%d bad=%d", sarn_pool_spin_us(), bad);
  exit(bad == 0 ? 0 : 1);
}

TEST(PoolSpin, TenThousandTinyRunsFinish) {
  fresh_children();
  EXPECT_EXIT(many_tiny_runs("0"), ::testing::ExitedWithCode(0), "spin=0 bad=0");
  EXPECT_EXIT(many_tiny_runs(nullptr), ::testing::ExitedWithCode(0), "spin=200 bad=0");
}

TEST(PoolSpin, SpinTimeFromTheEnvironment) {
  fresh_children();
  struct { const char *value; int us; } table[] = {
      {nullptr, 200}, {"0", 0}, {"abc", 0}, {"-4", 200}, {"50", 50}, {"75us", 75}};
  for (auto &c : table) {
    EXPECT_EXIT(
        {
          set_env_or_unset("SARN_SPIN_US", c.value);
          fprintf(stderr, "spin=%d", sarn_pool_spin_us());
          exit(0);
        },
        ::testing::ExitedWithCode(0), "spin=" + std::to_string(c.us) + "$")
        << (c.value ? c.value : "unset");
  }
}

}  // namespace
