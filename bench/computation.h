// A computation level with a heap mark of its own for one benchmark: GMP,
// MPFR and MPFI allocate on the thread's paged heap until end(), which
// reports the heap's peak in bytes as the counter `heap_peak`.
#ifndef SARN_BENCH_COMPUTATION_H
#define SARN_BENCH_COMPUTATION_H

#include <benchmark/benchmark.h>

#include "runtime/sarn_init.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"

struct Computation {
  vemo_heap *h;
  Computation() {
    sarn_init_once();
    memory_push();
    h = sarn_ts.vemo_default_heap;
    mark_heap(h);
    vemo_heap_peak_reset(h);
  }
  void end(benchmark::State &st) {
    st.counters["heap_peak"] = (double)vemo_heap_peak_bytes(h);
    restore_heap(h);
    unmark_heap(h);
    memory_pop();
  }
};

#endif
