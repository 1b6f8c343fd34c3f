// Routes GMP's allocation (and with it MPFR's and MPFI's) to the calling
// thread's default heap while an object of GmpOnHeap lives, as a computation
// does.  Numbers made inside the scope must be cleared inside it.
#ifndef SARN_GMP_ON_HEAP_H
#define SARN_GMP_ON_HEAP_H

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <optional>

#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_heap.h"
#include "test_support.h"

namespace gmp_on_heap_detail {
inline void *alloc(size_t n) { return vemo_alloc((uint32_t)n, sarn_ts.vemo_default_heap); }
inline void *resize(void *p, size_t o, size_t n) {
  return vemo_realloc(p, (uint32_t)o, (uint32_t)n, sarn_ts.vemo_default_heap);
}
inline void release(void *p, size_t n) { vemo_free_sized(p, (uint32_t)n, sarn_ts.vemo_default_heap); }
}  // namespace gmp_on_heap_detail

struct GmpOnHeap {
  void *(*old_alloc)(size_t);
  void *(*old_realloc)(void *, size_t, size_t);
  void (*old_free)(void *, size_t);
  GmpOnHeap() {
    ensure_thread_heaps();
    mp_get_memory_functions(&old_alloc, &old_realloc, &old_free);
    sarn_mpfr_release();  // MPFR's caches were made with the old functions
    mp_set_memory_functions(gmp_on_heap_detail::alloc, gmp_on_heap_detail::resize, gmp_on_heap_detail::release);
  }
  ~GmpOnHeap() {
    sarn_mpfr_release();  // and these with the heap's
    mp_set_memory_functions(old_alloc, old_realloc, old_free);
  }
  GmpOnHeap(const GmpOnHeap &) = delete;
  GmpOnHeap &operator=(const GmpOnHeap &) = delete;
};

// A fixture whose every test computes inside a computation level of its own:
// SetUp routes GMP, MPFR and MPFI to the thread's default heap h and pushes a
// mark on it; TearDown restores and drops the mark, then routes GMP back.
// A fixture adding its own set-up calls HeapTest::SetUp() first, and
// HeapTest::TearDown() last.
class HeapTest : public ::testing::Test {
 protected:
  vemo_heap *h;
  void SetUp() override {
    routing.emplace();
    h = sarn_ts.vemo_default_heap;
    mark_heap(h);
  }
  void TearDown() override {
    restore_heap(h);
    unmark_heap(h);
    routing.reset();
  }

 private:
  std::optional<GmpOnHeap> routing;
};

// A HeapTest that also puts MPFR's default precision back after each test,
// for code that sets it.
class PrecHeapTest : public HeapTest {
 protected:
  mpfr_prec_t saved_prec;
  void SetUp() override {
    HeapTest::SetUp();
    saved_prec = mpfr_get_default_prec();
  }
  void TearDown() override {
    mpfr_set_default_prec(saved_prec);
    HeapTest::TearDown();
  }
};

#endif
