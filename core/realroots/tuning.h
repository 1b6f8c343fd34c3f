/* Tuning values of the real-root layer (internal to the library): one entry
 * each, the value, what it means, and where it comes from: a fixed format or
 * a documented API value, or the benchmark that shows its effect (the one to
 * run again before changing it). */
#ifndef SARN_REALROOTS_TUNING_H
#define SARN_REALROOTS_TUNING_H

#include <stdint.h>

/* ----- The Descartes engines (dsc_engine_impl.h and the engines) */

/* Moves of a cached truncated frame to a descendant cell before it is made
 * again (documented in dsc_fi64_engine.h); bench/dsc_fi64_engine_bench,
 * bench/dsc_bfi_engine_bench. */
#define DSC_TRUNC_REUSE 48
/* Bisections in a row decided on a truncated frame's signs alone; same
 * benchmarks. */
#define DSC_SPLITS_MAX 8
/* A truncated frame of order m is made from the input only when
 * q (m + 2)^2 < DSC_TRUNC_SIZE_RATIO d^2 (q the cell's precision); same
 * benchmarks. */
#define DSC_TRUNC_SIZE_RATIO 64
/* Orders above d / DSC_TRUNC_ORDER_DIV go to the full frame; same
 * benchmarks. */
#define DSC_TRUNC_ORDER_DIV 4
/* Doublings of a cell path's truncation order before truncation is given up
 * on that path; same benchmarks. */
#define DSC_TRUNC_DOUBLINGS_MAX 2
/* The truncation order of a seeded cell under trunc_mode 1, and of the cells
 * the cascade hands to the interval engine under trunc_mode 2 (documented in
 * dsc.h). */
#define DSC_TRUNC_SEED_ORDER 4
/* The order of the truncated frame the interval engines' exclusion test
 * tries first; bench/dsc_bfi_engine_bench. */
#define DSC_EXCLUSION_ORDER 4
/* Equal counts in a row before a Newton-Descartes attempt when the option
 * newton_streak is not positive (documented in dsc.h). */
#define DSC_NEWTON_STREAK 3
/* Opportunities skipped after failed attempts at the lowest Newton level:
 * doubled up to this; bench/dsc_isolate_bench. */
#define DSC_NEWTON_BACKOFF_MAX 64

/* ----- The work-stealing scheduler (dsc_sched_impl.h) */

/* Milliseconds the calling thread works alone before the pool starts
 * (documented in dsc_bz_engine.h; DSC_SPAWN_MS overrides it at run time);
 * bench/dsc_isolate_bench and bench/dsc_hyb_bench with all threads. */
#define DSC_HEAD_START_MS 0.5
/* Most steps between two reads of the clock during the head start; same
 * benchmarks. */
#define DSC_HEAD_START_STEPS_MAX 1000
/* A worker collects its heap once it holds max(B, this) bytes more than the
 * B in use at its mark; same benchmarks. */
#define DSC_HEAP_SLACK ((uint64_t)4 << 20)
/* The steal width (cells a busy victim must hold): DSC_STEAL_WIDE while the
 * smoothed number of steals is below DSC_STEAL_WARMUP or the work after a
 * steal stays below DSC_STEAL_YIELD_DEFAULT times the stolen cell's first
 * step (DSC_STEAL_YIELD overrides that factor at run time), else
 * DSC_STEAL_NARROW; same benchmarks. */
#define DSC_STEAL_NARROW 2
#define DSC_STEAL_WIDE 4
#define DSC_STEAL_WARMUP 4
#define DSC_STEAL_YIELD_DEFAULT 2
/* Most pauses of an idle worker between two steal attempts
 * (DSC_IDLE_BACKOFF_MAX overrides it at run time); same benchmarks. */
#define DSC_IDLE_BACKOFF_MAX_DEFAULT 5

/* ----- The hybrid cascade (dsc_hyb.cpp, documented in dsc_hyb.h) */

/* Coefficients of more bits than this skip the double-interval pass (their
 * frames overflow the double exponent range); bench/dsc_hyb_bench. */
#define DSC_HYB_FI64_MAX_BITS 999
/* The exact-pass depth D: 0 when DSC_HYB_DEPTH_SKIP d < tau, else
 * max(DSC_HYB_DEPTH_MIN, DSC_HYB_DEPTH_FACTOR tau / d); bench/dsc_hyb_bench. */
#define DSC_HYB_DEPTH_SKIP 32
#define DSC_HYB_DEPTH_FACTOR 16
#define DSC_HYB_DEPTH_MIN 16
/* The least default bitstream precision; bench/dsc_hyb_bench. */
#define DSC_HYB_PREC_MIN 4096

/* ----- The approximate route of the cascade (dsc_approx.cpp) */

/* A half-line whose polynomial has at least this degree and as many sign
 * variations on both half-lines together as its degree (all roots may be
 * real) is first isolated by approximation and certification;
 * bench/dsc_hyb_bench, one thread, ms, route / cascade alone: Wilkinson 100
 * 9.8 / 5.4, 200 40.7 / 41.0; Chebyshev 100 11.0 / 10.1, 200 31.4 / 56.6;
 * Legendre 100 5.2 / 10.7; close rationals 100 6.3 / 8.3 (shared machine). */
#define DSC_APPROX_MIN_DEGREE 128
/* Bits kept of the largest coefficient in the first fixed-point image;
 * bench/dsc_hyb_bench. */
#define DSC_APPROX_START_BITS 256
/* The first root's start: from the roots' power sums of this order. */
#define DSC_APPROX_START_POWER 64
/* A converged root must be resolved to 2^(this - 64); else the image keeps
 * DSC_APPROX_RAISE_SLACK bits more than needed from then on;
 * bench/dsc_hyb_bench, one thread, degree 1000, slack 32 / 96 (with
 * DSC_APPROX_LOWER_BITS 64 / 160): image truncations Wilkinson 54 / 20,
 * Legendre 39 / 18, close rationals 374 / 169; the close rationals'
 * approximation 1.17 / 0.93 s, the others within noise (shared machine). */
#define DSC_APPROX_RESOLUTION_BITS 8
#define DSC_APPROX_RAISE_SLACK 96
/* A step longer than 2^(DSC_APPROX_CONVERGED_BITS - 64) is taken only from a
 * value of P known to this many bits beyond the image's error; else the
 * image's precision is raised. */
#define DSC_APPROX_VALUE_BITS 24
/* When the divided-out roots' terms exceed 2^this times what is left of H,
 * the step is Newton's instead of Laguerre's. */
#define DSC_APPROX_H_LOSS_BITS 24
/* The image keeps at most -DSC_APPROX_L_MIN fraction bits. */
#define DSC_APPROX_L_MIN (-4096)
/* A Laguerre step shorter than 2^(this - 64) ends a root's iteration. */
#define DSC_APPROX_CONVERGED_BITS 8
/* The next root's iteration starts left of a root r found with error e by
 * the largest of 2^DSC_APPROX_RESTART_MARGIN_BITS e, 2^DSC_APPROX_RESTART_BITS
 * units of 2^-64, the last spacing of roots over 2^DSC_APPROX_RESTART_GAP_BITS
 * and (first root) r over 2^DSC_APPROX_RESTART_ROOT_BITS: far enough that the
 * divided-out root's terms do not drown G and H in rounding; a root closer
 * than that is missed and the route falls back; bench/dsc_hyb_bench. */
#define DSC_APPROX_RESTART_MARGIN_BITS 16
#define DSC_APPROX_RESTART_BITS 32
#define DSC_APPROX_RESTART_GAP_BITS 2
#define DSC_APPROX_RESTART_ROOT_BITS 24
/* Cells narrower than 2^(this - 64) are not made (approximations that close
 * are not trusted to be distinct roots). */
#define DSC_APPROX_MIN_CELL_BITS 12
/* The iteration budget: DSC_APPROX_ITERS_PER_ROOT per root plus
 * DSC_APPROX_ITERS_EXTRA in all, and at most DSC_APPROX_ITERS_ROOT_MAX on
 * one root; bench/dsc_hyb_bench (the failing families give up early). */
#define DSC_APPROX_ITERS_PER_ROOT 10
#define DSC_APPROX_ITERS_EXTRA 64
#define DSC_APPROX_ITERS_ROOT_MAX 64
/* The first root's budget: DSC_APPROX_ITERS_ROOT_MAX plus this times
 * sqrt(d) (the first steps from the far right shrink like 1/j). */
#define DSC_APPROX_ITERS_FIRST_FACTOR 8
/* With several threads: the route's pool runs from this many roots on, with
 * this many ranges (and chunks of cells) per thread; bench/dsc_hyb_bench at
 * 8 threads. */
#define DSC_APPROX_PAR_MIN_ROOTS 64
#define DSC_APPROX_RANGES_PER_THREAD 4
/* A range's iteration budget is that of this many times its fair share of
 * the roots (the rest is then sought on the calling thread). */
#define DSC_APPROX_RANGE_SHARE 4
/* With several threads, this many roots are first sought on the calling
 * thread; when the residue test took all but four, the rest too
 * (bench/dsc_hyb_bench, Wilkinson 2000, 8 threads: 1004 ms on the pool
 * against 365 ms on one thread, shared machine). */
#define DSC_APPROX_PROBE_ROOTS 12
/* The calling thread goes on after the pool only when at most this percent
 * of the roots is left; else the route gives up.  Once the route's single
 * thread got faster (predicted starts, the joint root test), going on alone
 * always won: close rationals, 8 threads, 500 / 1000: 491 / 5281 ms at 50
 * (the cascade on the pool) against 218 / 1518 ms at 100; Chebyshev,
 * Legendre, Laguerre never reach the test (bench/dsc_hyb_bench, load ~3). */
#define DSC_APPROX_CONTINUE_PERCENT 100
/* Most raises of the image's precision in one run. */
#define DSC_APPROX_RAISES_MAX 256
/* From this many cell ends the image leaves undecided on, they are tested
 * as roots together, by one division of P by the product of their linear
 * factors (else each is evaluated exactly); bench/dsc_hyb_bench, Wilkinson
 * 1000, one thread: the certification 0.91 s one by one, 0.29 s together,
 * 0.03 s in z = 2^K x (shared machine). */
#define DSC_APPROX_BATCH_MIN 2
/* The next root's iteration starts at this percent of the predicted
 * spacing left of the last root; bench/dsc_hyb_bench, degree 1000, one
 * thread, iterations before / after predicting: Wilkinson 5049 / 1079,
 * Chebyshev (a half-line) 2593 / 1219, Legendre 5060 / 2297. */
#define DSC_APPROX_PREDICT_PERCENT 100
/* After a root resolved finer than needed by this many bits and more, the
 * image keeps fewer bits for the next ones (see DSC_APPROX_RAISE_SLACK). */
#define DSC_APPROX_LOWER_BITS 160
/* From a predicted start, the first step is Newton's (two Horner passes,
 * not three), taken when shorter than the predicted spacing over 2^this;
 * bench/dsc_hyb_bench, Wilkinson 1000, one thread: the approximation
 * 0.166 / 0.121 s without / with (shared machine). */
#define DSC_APPROX_NEWTON_BITS 2
/* A Laguerre step shorter than the spacing to the last root over
 * 2^DSC_APPROX_ACCEPT_BITS (a Newton step: over 2^(2 DSC_APPROX_ACCEPT_BITS))
 * ends the root's iteration when the root lies farther than four times its
 * estimated error (the step's cube over the spacing's square, or its
 * square over the spacing, times 2^DSC_APPROX_ACCEPT_BITS) from the
 * multiples of 2^-64 times the spacing over 2^DSC_APPROX_ACCEPT_CELL_BITS
 * (where its cell may end); bench/dsc_hyb_bench, degree 1000, one thread,
 * iterations Legendre 3120 (steps under 2^8 only) / 1707 (8), Chebyshev (a
 * half-line) 1613 / 906; 10 and 12 gave the same counts within 1%. */
#define DSC_APPROX_ACCEPT_BITS 8
#define DSC_APPROX_ACCEPT_CELL_BITS 5

/* ----- The exact primitives (dsc_bz.cpp) */

/* Bytes in all up to which the classical triangle gives its coefficients
 * room for their final size up front; bench/dsc_bz_bench. */
#define DSC_ROOM_BYTES_MAX ((uint64_t)256 << 20)
/* Shifts by at most this many bits go through a scaling and a shift by 1;
 * bench/dsc_isolate_bench. */
#define DSC_SMALL_SHIFT_BITS 16
/* Beyond this degree a certified count whose top truncated entries vanish
 * starts on the fast route; bench/dsc_isolate_bench. */
#define DSC_CERT_FAST_DEGREE 510
/* From DSC_CERT_FLINT_DEGREE to DSC_CERT_FLINT_DEGREE_MAX (and below the
 * shift threshold) a certified count shifts its truncated entries on FLINT's
 * divide-and-conquer route from the start (unless the host has set the
 * count settings); bench/dsc_hyb_bench, one
 * thread, CPU ms, medians of five interleaved runs on a machine at load
 * 13-17, without -> with the rule at 256, degree 500: Chebyshev 1493 ->
 * 1393, Legendre 1934 -> 1369, close rationals 2370 -> 2093, Wilkinson 495
 * -> 527 (within the spread of its runs, 377-582); two runs each at degree
 * 500 gave the same picture for Laguerre (1252, 1693 -> 1034, 1082) and the
 * Mignotte-like a = 2^32 (507, 768 -> 454, 533).  At 128 nothing was gained
 * at degree 200; at 400 less than at 256 at degree 500.  Rerun with the
 * upper bound below, medians of three at load 7-9: Chebyshev 1475 -> 1287,
 * Legendre 1940 -> 1540, Laguerre 1631 -> 1457, close rationals 2530 ->
 * 2333, Wilkinson 408 -> 398; Mignotte-like (a = 16, 2^32) and random
 * (64, 1000 bits), whose counts the rule does not reach, within noise. */
#define DSC_CERT_FLINT_DEGREE 256
/* The rule above up to degree 510 only: at degree 1000 it lost on
 * Chebyshev (task-clock ms, two runs each: 17117, 14920 without, 21075,
 * 20922 with; classical passes before the fast tail, 15% or 29% of the
 * degree, lost too: 22590, 26393 and 28151, 25652 against 21942, 19868),
 * the counts' early exits on cells with many roots outweighing the cheaper
 * shift. */
#define DSC_CERT_FLINT_DEGREE_MAX 510
/* Passes and offsets per tile of the triangle by 1 (about 15% less time once
 * the coefficients outgrow the second-level cache); bench/dsc_bz_bench. */
#define DSC_SHIFT_TILE 16

/* ----- Signs at dyadic points (dsc_poly.cpp) */

/* MPFR scratch numbers of at most this many bits keep their limbs on the
 * stack; bench/dsc_poly_bench. */
#define DSC_SGN_STACK_BITS 1024
/* Interval attempts of the sign escalation before the exact evaluation;
 * bench/dsc_poly_bench. */
#define DSC_SGN_ROUNDS 3
/* A guard above this many bits that decided at the first attempt shrinks by
 * a quarter; bench/dsc_poly_bench. */
#define DSC_SGN_GUARD_KEEP 128
/* The fixed part of the cost of an MPFI Horner sum at 64 bits (the first
 * slot) and above, beside 4 times the slot's precision, in the units of the
 * exact evaluation's 3 (tau + sigma d / 2): the exact sign is taken when it
 * is not dearer; bench/dsc_poly_bench. */
#define DSC_SGN_MPFI_COST_64 49408
#define DSC_SGN_MPFI_COST 49152

/* ----- Refinement (dsc_refine.cpp) */

/* Targets of more bits than this take the Kantorovich gate and the Newton
 * phase (documented in dsc_refine.h); bench/dsc_refine_bench. */
#define DSC_REFINE_KANTO_BITS 1500
/* Iterations of one interval's refinement loop; bench/dsc_refine_bench. */
#define DSC_REFINE_BUDGET 4096
/* Most steps of one Newton run; bench/dsc_refine_bench. */
#define DSC_REFINE_NEWTON_STEPS 200
/* Most halvings of one bisection run of the MPFI refiners;
 * bench/dsc_refine_bench. */
#define DSC_REFINE_HALVINGS 16
/* Steps of the fast path's Newton iteration (bisections included) before it
 * hands the interval to the loop; bench/dsc_hyb_bench (hyb_refine*): from
 * the cascade's cells the path ends in 4 to 12 steps per root at 128 to
 * 10000 bits (Chebyshev, Legendre, Laguerre, close rationals at degree 500:
 * 5 to 12 steps on average), so 64 only bounds the cost of a decline. */
#define DSC_REFINE_FAST_STEPS 64
/* Steps of the fast path that find x near a cluster of roots (Newton's steps
 * shrinking linearly) before it hands the interval to the loop, whose
 * bisections separate such roots sooner; bench/dsc_hyb_bench
 * (hyb_refine10000/MIGNOTTE_16/500: 64 steps without this limit cost 1.75 s
 * against 1.18 s with it, the loop alone 1.64 s). */
#define DSC_REFINE_FAST_CLUSTER 4
/* Newton steps on f' toward the critical point between a pair of close roots
 * before the fast path gives up that search; the steps converge
 * quadratically, from the pair's first sighting 2 (x^d - 2 (2^32 x - 1)^2,
 * d = 200 and 500, at 10000 bits; bench/dsc_hyb_bench
 * hyb_refine10000/MIGNOTTE_4294967296) to about log2(bits / 32) when the
 * pair shows itself far from it. */
#define DSC_REFINE_FAST_PAIR_STEPS 20
/* Bits of accuracy of the fast path's point at which it looks for a
 * rational root near it (denominators to about half as many bits), and again
 * at four times as many; bench/dsc_hyb_bench (the refinement runs on CLOSE,
 * whose roots are (2i + 2)/(2i + 1): at 10000 bits and degree 500, 12.1 s
 * without the look, 1.9 s with it at 96 bits). */
#define DSC_REFINE_FAST_RATIONAL_BITS 48

#endif
