// The tuning values of the runtime, in one place: the sizes of the heap's
// pages and caches, the pool's waits and shares, the sort's runs and the
// limits of the machine queries.
// One line each: the value, what it means, and in brackets where it comes
// from: "API" where a public header states it (changing it changes what the
// library promises), "format" where a data layout or a system file format
// fixes it, else the benchmark that measures it, or "no benchmark".
// Internal to the library.
//
// Values that public headers define, as the API fixes them (not repeated here):
//   SARN_ARENA_CHUNK = 4 MiB      default chunk of an arena (runtime/sarn_arena.h)
//   SARN_ARENA_RETAIN = 256 MiB   chunk bytes a reset keeps (runtime/sarn_arena.h)
//   SARN_MAX_THREADS = 64         participants of a pool run (runtime/sarn_pool.h)
//   VEMO_NB_GLOBAL_HEAPS = 66     global heaps: the caller's, and one per worker (runtime/vemo_heap.h)
//   VEMO_MARK_RECORDS = 1000      mark records of a heap, its base mark included (runtime/vemo_heap.h)
//   VEMO_NB_HOLES = 64            cached holes of a heap (runtime/vemo_heap.h)
//   VEMO_ROOTS_START = 1024       first size of a heap's root table (runtime/vemo_heap.h)
//   SARN_MSG_LEN = 256            bytes of an error message (runtime/sarn_error.h)
//   SARN_PRINTF_LEN = 1024        bytes of one sarn_printf text (runtime/sarn_error.h)
#ifndef SARN_RUNTIME_TUNING_H
#define SARN_RUNTIME_TUNING_H

#include <stddef.h>
#include <stdint.h>

namespace sarn {

// The arena (sarn_arena.cpp).
constexpr uint64_t ARENA_GRANULE = 64;  // every allocation is a multiple of this many bytes [API: runtime/sarn_arena.h]

// The paged heap (vemo_heap.cpp).
constexpr uint64_t HEAP_FIRST_PAGE = 100000;  // bytes of a heap's first page, and its smallest added page [bench/heap_bench]
constexpr uint64_t HEAP_MAX_PAGE = 33554432;  // 2^25: its largest added page, large requests apart [bench/heap_bench]
constexpr uint64_t HEAP_PAGE_SHARE = 4;       // an added page: the heap's bytes over this, within those two [bench/heap_bench]
constexpr uint64_t HEAP_LARGE_SHARE = 2;      // a request above that page over this gets a page of its own [bench/heap_bench]
constexpr uint64_t HEAP_HOLE_MIN = 255;       // holes up to this many bytes are not kept; larger requests reuse holes [bench/heap_bench]
constexpr int HEAP_POLL_EVERY = 100;          // a new heap's poll_every: a poll every this + 2 allocations [no benchmark]

// The pool (sarn_pool.cpp).
constexpr int POOL_SPIN_US_DEFAULT = 200;  // microseconds a waiting thread spins, SARN_SPIN_US unset [API: sarn_pool.h; bench/pool_bench]
constexpr long POOL_PAUSE_NS = 100000;     // nanoseconds sarn_threads_pause sleeps [no benchmark]
constexpr int POOL_FOR_SHARE = 4;          // sarn_threads_for takes remaining / (this x participants) [API: sarn_pool.h; bench/pool_bench]
constexpr size_t POOL_CACHE_LINE = 64;     // a cache line: the loop's shared counter has one of its own [format: x86-64]

// The index sort (sarn_sort_impl.h).
constexpr size_t MSORT_RUN = 8;                      // insertion-sorted runs; no scratch up to it [API: sarn_sort.h; bench/sort_bench]
constexpr size_t MSORT_MAX_ITEMS = (size_t)1 << 30;  // fewest items refused: the scratch must fit a heap block [API: sarn_sort.h]

// The machine queries (sarn_machine.cpp).
constexpr long MACHINE_MAX_CPUS = 1 << 20;               // most processors read from a list or affinity mask [no benchmark]
constexpr uint64_t CGROUP_NO_LIMIT = (uint64_t)1 << 62;  // a cgroup memory limit from this up is none (v1 writes ~2^63) [format]

}  // namespace sarn

#endif
