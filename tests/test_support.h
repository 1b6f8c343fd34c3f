// Helpers shared by the unit tests.
#ifndef SARN_TEST_SUPPORT_H
#define SARN_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include "runtime/sarn_state.h"
#include "runtime/vemo_gc.h"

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

#endif
