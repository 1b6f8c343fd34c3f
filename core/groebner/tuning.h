// Tuning values and fixed limits of the Gröbner-basis layer (internal to the
// library), one line each: the value, what it means, and where it comes from.
//
//   [fixed: ...]  a value of the data format or of the documented interface
//                 (the header named); changing it changes what is promised.
//   [bench: ...]  a speed or memory trade-off, measured by the benchmark
//                 named: change it only with before/after figures from there.
//
// Plain macros: the row-reduction sources (la/) are compiled three times, and
// nothing here may give a definition that the linker would share between
// those builds.
#ifndef SARN_GROEBNER_TUNING_H
#define SARN_GROEBNER_TUNING_H

#include <stdint.h>

// ---- monomials and tables (f4_mon, f4_input, f4_pairs, f4_scan_impl.h) ----
#define F4_MAX_DEGREE 32767            // largest total degree of a monomial [fixed: 16-bit row entries]
#define F4_MAX_TABLE_ROWS 0xFFFFFFF0u  // largest capacity of a monomial table [fixed: 32-bit indices]
#define F4_CLEAR_BY_ENTRY 16           // mht_clear: slot by slot below 1/16 full, else all [bench: first_call_bench]
#define F4_TABLE_FULL_EXTRA 16         // room a full table makes for one more monomial [bench: f4_mon_bench]
#define F4_STACK_ROW 1024              // longest row copied to the stack while its table grows [fixed: stack use]
#define F4_RADIX_SORT_MIN 64           // fewest monomials sorted by keys, fewer by merging [bench: f4_mon_bench]
#define F4_MASK_ROUND 32               // masks per divisibility scan round; all-ones masks after a list [fixed: 32-bit]

// ---- pairs, basis and selection (f4_pairs) ----
#define F4_POLYS_FIRST_CAP 64          // run polynomials at the first growth, then doubled [fixed: f4_pairs.h]
#define F4_BASIS_FIRST_CAP 194         // first basis capacity 2 (64 + 33); then 2 (t + 33) [fixed: f4_pairs.h]
#define F4_LIST_FIRST_CAP 256          // pairs, symbolic rows at the first growth [fixed: f4_pairs.h, f4_sym.h]
#define F4_SCRATCH_SLACK 64            // a growing scratch list gets twice the need plus this [bench: f4_learn_bench]

// ---- symbolic preprocessing (f4_sym) ----
#define F4_TOUCHED_SLACK 512           // the touched list grows to twice (need + this) [bench: f4_learn_bench]
#define F4_RECYCLE_MIN_SHARE 5         // a kept table recycling < 1/5 of the non-zeros backs off [fixed: f4_sym.h]
#define F4_RECYCLE_MAX_BACKOFF 3       // steps cleared after a backoff: 1, 3, 7, 7, ... [fixed: f4_sym.h]
#define F4_KEEP_TABLE_FACTOR 4         // a step table over 4 x touched + slack is cleared [bench: f4_learn_bench]
#define F4_KEEP_TABLE_SLACK 65536      // the slack of the line above [bench: f4_learn_bench]
#define F4_ARENA_CHUNK ((uint64_t)16 << 20)  // arena chunk of a run or a replay, bytes [fixed: f4_sym.h]

// ---- learning run and replays (f4_learn, f4_apply) ----
#define F4_LANES_DEFAULT 8             // lanes of a step when the options leave it 0 [bench: f4_learn_bench]
#define F4_LANES_WIDE 16               // lanes of a step with many reducer terms, rows enough [bench: f4_learn_bench]
#define F4_WIDE_REDUCER_TERMS 9999999  // reducer terms above which wide lanes are taken [bench: f4_learn_bench]
#define F4_WIDE_ROWS_PER 40            // wide lanes want a row to reduce per 40 reducer rows [bench: f4_learn_bench]
#define F4_REGROUP_WINDOW 64           // rows (x lanes) a row-signature group looks ahead [bench: f4_learn_bench]
#define F4_TRACE_FIRST_STEPS 32        // step records of a trace at the first growth [bench: f4_learn_bench]

// ---- system object (gb_f4c) ----
#define F4_PRIME_BOUND 0x80000000u     // primes of runs, replays, images lie below 2^31 [fixed: f4_learn.h, gb_f4c.h]
#define F4C_TRACE_BUDGET_MIB 2048      // trace budget of the usual options, MiB [fixed: gb_f4c.h]
#define F4C_LEARN_ATTEMPTS 4           // learning attempts at primes going down [fixed: gb_f4c.h]
#define F4C_TWO_VALIDATIONS_BELOW 0x1000000u  // learning primes below 2^24 validate at the two primes below [bench: f4_unlucky_bench]

// ---- row reduction (la/) ----
#define LA_RUNMIN_BATCH 2              // shortest run of a batch's rows [fixed: f4_la.h, la_runmin_zp32]
#define LA_RUNMIN_SINGLE 4             // shortest run of the single-row path's rows [fixed: f4_la.h]
#define LA_RUNMIN_LANES 16             // shortest run of a lane reduction's rows [fixed: f4_la.h]
#define LA_FORM_RUNMIN 4               // shortest run of a new row's reducer form [bench: f4_la_bench]
#define LA_PLAIN_FORM_RUNMIN 16        // the same in a lane reduction [bench: f4_la_bench]
#define LA_IOTA_LEN 1024               // longest run chunk of the lane kernels [bench: f4_la_bench]
#define LA_WS_GROWTH_DIV 4             // a growing work-space buffer gets 1/4 more than asked [fixed: f4_la.h]
#define LA_RANDOM_FIRST_BLOCK 4        // rows (x lanes) of the first random-combination block [bench: f4_la_bench]
#define LA_RANDOM_MAX_BLOCK 64         // most rows (x lanes) of a later block [bench: f4_la_bench]
#define LA_RANDOM_FALSE_ZERO 1e-9      // accepted chance that vanishing ends a block early [bench: f4_la_bench]

#define F4_GIVE_BACK_MIN_BYTES (8u << 20)  // output size from which a basis modulo one prime returns freed memory to the system first [measured: gb_modp peak on katsura-10..12, first_call_bench later calls]

#endif
