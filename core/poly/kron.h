/* Kronecker substitution, products of integer polynomials through FLINT,
 * the Taylor shift P(x) -> P(x + 1) and the measurement that decides, while a
 * computation runs, whether the fast shift pays.
 *
 * Packing: for coefficients c_0 .. c_{n-1} (either sign) and a slot width w
 * in bits, the packed integer is sum c_i 2^(w i).  Unpacking an integer Z into
 * n digits of width w gives d_0 .. d_{n-1} with Z = sum d_i 2^(w i), d_i in
 * [-2^(w-1), 2^(w-1)) below the top, the top digit taking all that remains.
 *
 * Every FLINT section runs with the thread's no-interrupt depth raised and
 * GMP allocating with malloc (memory_suspend); its results are copied onto
 * the heap after memory_resume and the FLINT objects are cleared in host mode
 * again, so FLINT's integers never live on the paged heap.
 *
 * Run state: every thread has one (kron_state() without a published
 * context); kron_forget publishes the thread's own as its run context, which
 * the workers of the thread's pool runs then share.  Counters and work are
 * 64-bit and change by atomic additions; due flags, ratios and the enabled
 * flag are read and written atomically (relaxed).  One measurement at a time
 * holds the state's lock, taken by try-lock only: a thread never waits for
 * it.  A measurement is guarded by a clean-up record: an error that unwinds
 * between kron_calibrate_begin and its end or abort marks the measurement due
 * again and releases the lock.  Clean-ups the caller pushes after
 * kron_calibrate_begin are popped before its end or abort.
 *
 * Settings, plain ints written only by a host and read at every use:
 *   sarn_kron_shift_threshold (1024): the fast routes are considered only for
 *     more than this many coefficients; 0 or less turns them off;
 *   sarn_kron_shift_min (-1): Taylor shift: 0 never fast; positive: fast from
 *     that many coefficients (and above the threshold); negative: measured;
 *   sarn_kron_var_min (-1): the same switch for the sign-variation counts;
 *   sarn_kron_var_passes (-1): 0 or more: that percentage (rounded down) of
 *     the classical passes of a count, used when at least the threshold's
 *     number of passes remain; negative: decided by the measured ratio. */
#ifndef SARN_KRON_H
#define SARN_KRON_H

#include <pthread.h>
#include <stdint.h>

#include "poly/dup.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

/* What one route (the Taylor shift, or the sign-variation counts) has
 * measured. */
typedef struct kron_route {
  double ratio;       /* classical time over fast time; 0 before any sample */
  int64_t samples;    /* samples folded in */
  double log_sum;     /* sum of the logarithms of the first three samples */
  int64_t calls;      /* decisions asked of this route */
  int due;            /* a measurement is wanted */
} kron_route;

typedef struct kron_run_state {
  kron_route shift;     /* the Taylor shift */
  kron_route count;     /* the sign-variation counts */
  int64_t done_work;    /* coefficient additions the counts performed */
  int64_t full_work;    /* additions they would have performed run to the end */
  int enabled;          /* measurements may start */
  pthread_mutex_t lock; /* held by the one running measurement */
  sarn_cleanup guard;   /* that measurement's clean-up record */
  kron_route *measured; /* and the route it measures */
} kron_run_state;

/* One running measurement, on the measuring thread's heap. */
typedef struct kron_calibrate {
  bz *copy;              /* the n coefficients to shift by the fast route */
  int n;
  double start;          /* sarn_clock() when the caller's classical work began */
  kron_route *block;     /* the route measured */
  kron_run_state *state; /* the state whose lock the measurement holds */
} kron_calibrate;

SARN_EXPORT extern int sarn_kron_shift_threshold;
SARN_EXPORT extern int sarn_kron_shift_min;
SARN_EXPORT extern int sarn_kron_var_min;
SARN_EXPORT extern int sarn_kron_var_passes;

/* Z = the packed integer of c_0 .. c_{n-1} with width w; 0 when n < 1.  Z may
 * be one of the c_i. */
SARN_EXPORT void kron_bz_pack(bz *Z, const bz *c, int n, unsigned w);
/* Writes the n digits of Z into the n initialised integers d; nothing when
 * n < 1.  Z may be one of the d_i. */
SARN_EXPORT void kron_bz_unpack(bz *d, const bz *Z, int n, unsigned w);
/* r = a b through FLINT; the zero polynomial when either has length 0.  r may
 * be a or b. */
SARN_EXPORT void kron_bz_mul(dup_bz *r, const dup_bz *a, const dup_bz *b);
/* Replaces c_0 .. c_{n-1} (constant first) by the coefficients of P(x + 1):
 * x^k P with many low zeros by a power of (1 + x), else classically in place
 * up to sarn_kron_shift_threshold coefficients and by FLINT's
 * divide-and-conquer shift above it.  Zero top coefficients stay zero. */
SARN_EXPORT void kron_bz_shift_1(bz *c, int n);

/* The run state in force: the published run context (on a pool worker the
 * owner's), else the thread's own. */
SARN_EXPORT kron_run_state *kron_state(void);
/* Outside a pool run: publishes the thread's own state as its run context,
 * enables it and zeroes its ratios, counts, sums, flags and work.  Inside a
 * run: nothing. */
SARN_EXPORT void kron_forget(void);
/* Adds the work a count did and the work it would have done run to the end. */
SARN_EXPORT void kron_observe(int64_t done, int64_t full);
/* Observed work / full work; 0 when the full work is 0 or less. */
SARN_EXPORT double kron_fraction_observed(void);
/* 1 when a Taylor shift of n coefficients should call kron_bz_shift_1. */
SARN_EXPORT int kron_shift1_fast(int n);
/* How many of the b classical passes of a sign-variation count of n
 * coefficients to do before kron_bz_shift_1 finishes: b, fewer, or 0. */
SARN_EXPORT int kron_var01_passes(int n, int b, kron_route *block);
/* Starts a measurement of the fast shift on a copy of c_0 .. c_{n-1}, or
 * returns null when none starts (never waits for the lock).  The caller then
 * runs its classical work and calls kron_calibrate_end or _abort. */
SARN_EXPORT kron_calibrate *kron_calibrate_begin(const bz *c, int n, kron_route *block);
/* Times kron_bz_shift_1 on the copy, folds classical time / fast time into the
 * route, frees the measurement and releases the lock; null does nothing. */
SARN_EXPORT void kron_calibrate_end(kron_calibrate *m);
/* Marks the route due again, frees the measurement, releases the lock; null
 * does nothing. */
SARN_EXPORT void kron_calibrate_abort(kron_calibrate *m);

SARN_END_DECLS

#endif
