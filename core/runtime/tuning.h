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
// bytes of a heap's first page, and its smallest added page [bench/heap_bench]
constexpr uint64_t HEAP_FIRST_PAGE = 100000;
constexpr uint64_t HEAP_MAX_PAGE = 33554432;  // 2^25: its largest added page, large requests apart [bench/heap_bench]
// an added page: the heap's bytes over this, within those two [bench/heap_bench]
constexpr uint64_t HEAP_PAGE_SHARE = 4;
// a request above that page over this gets a page of its own [bench/heap_bench]
constexpr uint64_t HEAP_LARGE_SHARE = 2;
// holes up to this many bytes are not kept; larger requests reuse holes [bench/heap_bench]
constexpr uint64_t HEAP_HOLE_MIN = 255;
// a new heap's poll_every: a poll every this + 2 allocations [no benchmark]
constexpr int HEAP_POLL_EVERY = 100;

// The pool (sarn_pool.cpp).
// microseconds a waiting thread spins, SARN_SPIN_US unset [API: sarn_pool.h; bench/pool_bench]
constexpr int POOL_SPIN_US_DEFAULT = 200;
constexpr long POOL_PAUSE_NS = 100000;     // nanoseconds sarn_threads_pause sleeps [no benchmark]
// sarn_threads_for takes remaining / (this x participants) [API: sarn_pool.h; bench/pool_bench]
constexpr int POOL_FOR_SHARE = 4;
// a cache line: the loop's shared counter has one of its own [format: x86-64]
constexpr size_t POOL_CACHE_LINE = 64;

// The index sort (sarn_sort_impl.h).
// insertion-sorted runs; no scratch up to it [API: sarn_sort.h; bench/sort_bench]
constexpr size_t MSORT_RUN = 8;
// fewest items refused: the scratch must fit a heap block [API: sarn_sort.h]
constexpr size_t MSORT_MAX_ITEMS = (size_t)1 << 30;

// The machine queries (sarn_machine.cpp).
// most processors read from a list or affinity mask [no benchmark]
constexpr long MACHINE_MAX_CPUS = 1 << 20;
// a cgroup memory limit from this up is none (v1 writes ~2^63) [format]
constexpr uint64_t CGROUP_NO_LIMIT = (uint64_t)1 << 62;

// System blocks (sarn_sys.cpp).
// Zero-filled system blocks of at least this many bytes (header included) are anonymous mappings, zeroed by
// the system page by page on first touch [bench/first_call_bench: F4's hash tables start at 256 KiB].
constexpr size_t SYS_MAP_MIN = (size_t)64 << 10;
constexpr int SYS_CACHE_BLOCKS = 32;               // freed mappings kept for reuse, at most [bench/first_call_bench]
constexpr uint64_t SYS_CACHE_BYTES = (uint64_t)64 << 20;  // bytes of kept mappings, at most [bench/gb_f4c_bench]
constexpr size_t SYS_CACHE_BLOCK_MAX = (size_t)32 << 20;  // a longer freed mapping goes back at once [half the above]
constexpr size_t SYS_CACHE_FIT = 2;                 // a kept mapping serves requests of >= 1/this of its length [fixed]
constexpr size_t SYS_ZERO_BATCH = 1024;             // pages whose residency is asked at once when clearing [stack use]

}  // namespace sarn

#endif
