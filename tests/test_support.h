// Helpers shared by the unit tests.
#ifndef SARN_TEST_SUPPORT_H
#define SARN_TEST_SUPPORT_H

#include <gmp.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/sarn_error.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/sarn_sys_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"

// A heap of the test's own, initialised for one test and freed after it.
struct OwnHeap {
  vemo_heap *h;
  OwnHeap() {
    h = static_cast<vemo_heap *>(aligned_alloc(128, sizeof(vemo_heap)));
    memset(h, 0, sizeof *h);
    init_vemo_heap(h);
  }
  ~OwnHeap() {
    free_heap(h);
    free(h);
  }
  OwnHeap(const OwnHeap &) = delete;
  OwnHeap &operator=(const OwnHeap &) = delete;
};

// Makes sure the calling thread's default and temporary heaps exist.
inline void ensure_thread_heaps() {
  if (!sarn_ts.vemo_default_heap->first) set_vemo_gc();
}

// What the library writes through its output hook, collected while
// capture_output is the hook (sarn_set_output(capture_output)).
inline std::string captured_output;
inline void capture_output(FILE *, const char *fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  captured_output += buf;
}

// What fn prints on standard output.
template <class F>
std::string stdout_of(F fn) {
  testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// A fixture whose tests run on the thread's default heap, marked for each
// test and restored after it.
class MarkedHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_thread_heaps();
    mark_heap(sarn_ts.vemo_default_heap);
  }
  void TearDown() override {
    restore_heap(sarn_ts.vemo_default_heap);
    unmark_heap(sarn_ts.vemo_default_heap);
  }
};

// Runs fn under a frame of its own; returns the caught code (0 when nothing
// was raised) and copies the frame's message.  The frame is static, one per
// instantiation (that is per lambda), so that what the raise wrote into it is
// still well defined after the longjmp back here.
template <class F>
int catch_code(F fn, std::string *msg = nullptr) {
  static sarn_error_frame f;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    fn();
    sarn_error_clear(&f);
    return 0;
  }
  if (msg) *msg = f.msg;
  return f.code;
}

// Whether GMP's memory functions are the routing functions.
inline bool gmp_routed() {
  void *(*a)(size_t);
  void *(*r)(void *, size_t, size_t);
  void (*f)(void *, size_t);
  mp_get_memory_functions(&a, &r, &f);
  return a == VEMO_gmpalloc && r == VEMO_gmprealloc && f == VEMO_gmpfree;
}

// Sets an environment variable, or removes it when value is null.
inline void set_env_or_unset(const char *name, const char *value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// Death tests start their child afresh (exec, not a bare fork: the pool's
// threads would be missing in a forked child), so that variables read once
// are read again.
inline void fresh_children() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

// Heap blocks: fp(n) is the footprint of an n-byte block (its 8-byte header
// included, rounded up to 8 bytes); len_of and guard_of read the length and
// guard words of the header before the data at b, and hdr gives its address.
inline uint64_t fp(uint64_t n) { return (n + 15) & ~(uint64_t)7; }
inline uint32_t len_of(void *b) { return ((uint32_t *)b)[-1]; }
inline uint32_t guard_of(void *b) { return ((uint32_t *)b)[-2]; }
inline char *hdr(void *b) { return (char *)b - 8; }

// A heap as seen from above: its marks, its current page and bump position,
// the bytes of its pages and its pending roots.  An operation that leaves
// nothing behind leaves it equal.
struct HeapState {
  int marks;
  vemo_mark *top;
  vemo_page *page;
  char *cur;
  uint64_t bytes;
  uint32_t roots;
  static HeapState of(vemo_heap *h) { return {h->nb_marks, h->top, h->current, h->current->cur, h->bytes, h->nb_objects}; }
  bool operator==(const HeapState &) const = default;
};
inline void PrintTo(const HeapState &s, std::ostream *os) {
  *os << "{marks " << s.marks << ", top " << (void *)s.top << ", page " << (void *)s.page << ", cur "
      << (void *)s.cur << ", bytes " << s.bytes << ", roots " << s.roots << "}";
}

// Whether p lies in one of h's pages.
inline bool in_heap(vemo_heap *h, const void *p) {
  for (vemo_page *pg = h->first; pg; pg = pg->next_page)
    if ((const char *)p >= pg->start && (const char *)p < pg->end) return true;
  return false;
}

// Data addresses of the system blocks registered with the calling thread,
// newest first.
inline std::vector<void *> registered() {
  std::vector<void *> out;
  sarn_sys_registry *r = sarn_ts.sys_reg;
  if (!r) return out;
  for (sarn_sys_block *b = r->head.next; b != &r->head; b = b->next) out.push_back((char *)b + SARN_SYS_HEADER);
  return out;
}

// A second thread inside a computation (between memory_push and memory_pop)
// from construction until finish().
struct OtherComputingThread {
  std::atomic<int> stage{0};
  std::thread t;
  OtherComputingThread()
      : t([this] {
          memory_push();
          stage = 1;
          while (stage != 2) std::this_thread::yield();
          memory_pop();
        }) {
    while (stage != 1) std::this_thread::yield();
  }
  void finish() {
    stage = 2;
    t.join();
  }
};

// Runs fn in a child process whose address space may grow by only `extra`
// bytes beyond what it holds at the start (its registry of system blocks
// made before, large blocks mapped on their own, and free memory and the
// kept mappings of freed system blocks given back, so that the parent's
// earlier work leaves no room); fn's result is the
// child's exit status.  Returns that status, or -1 when the child did not
// exit normally.
template <class F>
int in_limited_child(uint64_t extra, F fn) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    sarn_sys_region_begin();
    sarn_sys_free(sarn_sys_alloc(8));
    sarn_sys_region_end();
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    malloc_trim(0);
    sarn_sys_cache_drop();
    long pages = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f || fscanf(f, "%ld", &pages) != 1) _exit(100);
    fclose(f);
    struct rlimit lim;
    lim.rlim_cur = lim.rlim_max = (rlim_t)pages * sysconf(_SC_PAGESIZE) + (rlim_t)extra;
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(101);
    _exit(fn());
  }
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

#endif
