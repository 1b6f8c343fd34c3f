// A computation level with a heap mark of its own for one benchmark: GMP,
// MPFR and MPFI allocate on the thread's paged heap until end(), which
// reports the heap's peak in bytes as the counter `heap_peak`.
#ifndef SARN_BENCH_COMPUTATION_H
#define SARN_BENCH_COMPUTATION_H

#include <benchmark/benchmark.h>
#include <setjmp.h>

#include "runtime/sarn_error.h"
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

// Installs the error frame f in the calling benchmark (a macro: setjmp must
// run in that function's frame): a raise skips the benchmark with its
// message and ends the computation level comp.
#define BENCH_RAISE_SKIPS(f, st, comp) \
  do {                                 \
    if (setjmp((f).jb) != 0) {         \
      (st).SkipWithError((f).msg);     \
      (comp).end(st);                  \
      return;                          \
    }                                  \
    sarn_error_install(&(f));          \
  } while (0)

#endif
