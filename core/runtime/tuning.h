/* Tuning values of the runtime (internal to the library): one line each, the
 * value, what it means, and what set it. */
#ifndef SARN_RUNTIME_TUNING_H
#define SARN_RUNTIME_TUNING_H

#include <stddef.h>
#include <stdint.h>

/* Zero-filled system blocks of at least this many bytes (header included) are anonymous mappings, zeroed by the system page by page on first touch (bench/first_call_bench: F4's hash tables start at 256 KiB). */
#define SARN_SYS_MAP_MIN ((size_t)64 << 10)
/* Freed mappings kept for reuse, at most (bench/first_call_bench, bench/gb_f4c_bench: an F4 run on one thread maps 6, learning and replays on 8 threads 13). */
#define SARN_SYS_CACHE_BLOCKS 32
/* Bytes of freed mappings kept for reuse, at most (bench/gb_f4c_bench keeps 5 MiB on katsura-9; room for tables grown to 2^20 monomials). */
#define SARN_SYS_CACHE_BYTES ((uint64_t)64 << 20)
/* A freed mapping longer than this goes back to the system at once (half of SARN_SYS_CACHE_BYTES). */
#define SARN_SYS_CACHE_BLOCK_MAX ((size_t)32 << 20)
/* A kept mapping serves requests of at least 1/SARN_SYS_CACHE_FIT of its length (fixed: a kept mapping wastes at most half of itself). */
#define SARN_SYS_CACHE_FIT 2
/* Pages whose residency is asked for at once when a kept mapping is cleared (a stack buffer of that many bytes). */
#define SARN_SYS_ZERO_BATCH 1024

#endif
