/* The double-interval Descartes isolation engine: the worker of the exact
 * engine (realroots/dsc_bz_engine.h) driven by the double-interval primitives
 * (realroots/dsc_fi64.h), its drivers, and its entries on the work-stealing
 * scheduler.
 *
 * The engine does cheaply what double intervals can prove and hands the rest
 * over: a cell is dropped only when an enclosure proves it root-free,
 * isolated only when an enclosure proves it holds exactly one root, and a
 * point is recorded as an exact root only when an enclosure of the value
 * there is exactly zero.  Any other cell is examined again (on its full
 * frame, or at a higher notional precision) or pushed, with its count bounds
 * in var_lo and var_hi, onto the result's `undecided` stack.  A worker built
 * from the integer polynomial (dsc_fi64_worker_init_z) decides an
 * undetermined midpoint sign exactly.
 *
 * Precision: the arithmetic is always double; a cell's `prec` (bits, at most
 * the worker's `start_prec`, the maximum) is notional: a cell with an
 * unsettled count, an undetermined midpoint sign or a depth of at least its
 * `prec` is examined again at twice that `prec`, from a frame recomputed from
 * the input, until the maximum is reached, and then handed over.  A cell of
 * `prec` 0 or less is never raised.
 *
 * Truncated frames (option trunc_mode, cell field trunc_order m): a cached
 * polynomial of length m + 1 enclosing the frame of a cell, moved down a
 * branch up to 48 times before it is rebuilt, decides many cells at O(m d)
 * cost; what it cannot decide goes to the full frame.
 *
 * Rounding: every entry point that computes sets the calling thread's SSE
 * rounding mode toward +inf for its own duration and puts the caller's word
 * back on return, and through a clean-up record when a raise unwinds past it
 * (an interrupt polled by the heap, an exhausted heap).  dsc_fi64_worker_run
 * sets it around each step only.  Nothing here raises an error of its own.
 *
 * The calling contract (workers, drivers, the scheduler's entries,
 * concurrency and parallel runs) is that of every engine, described in
 * realroots/dsc_engine_api.h, with P a double-interval polynomial and Z an
 * integer one.  What is this engine's: _worker_init_z encloses Z and takes
 * prec as the largest precision; _mark_bounds records an end only where the
 * enclosure of P's value is exactly zero; _isolate finds no root bound for a
 * half-line when P's top coefficient is not of certain sign or not finite. */
#ifndef SARN_DSC_FI64_ENGINE_H
#define SARN_DSC_FI64_ENGINE_H

#include <pthread.h>

#include "poly/dup.h"
#include "realroots/dsc.h"
#include "realroots/dsc_engine_api.h"
#include "runtime/sarn_export.h"
#include "types/scalar.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

typedef struct dsc_fi64_worker {
  dsc_stack stack;            /* pending cells */
  dsc_node prev;              /* the cell whose full frame `work` holds */
  dsc_node cur;               /* the cell being processed */
  dsc_node child;             /* scratch cell for children, jumps and roots */
  dsc_transform tr;           /* change of frame from prev (or the input) to cur */
  dup_fi64 work;              /* the full frame of prev, valid when have_prev */
  dup_fi64 scratch;           /* scratch of counts, Pellet and signs at fractions */
  bz jump;                    /* numerator of the target of the last jump */
  int jump_bits;              /* the target has width 2^-jump_bits inside cur */
  int have_prev;              /* work holds the frame of prev */
  int prec;                   /* notional precision the buffers were made for */
  int start_prec;             /* the maximum precision (53; 0 for no input) */
  int max_bits;               /* largest coefficient size of input_src, else 0 */
  dsc_result *result;         /* where cells and roots go */
  const dup_fi64 *input;      /* the polynomial whose roots in (0, 1) are sought */
  const dup_bz *input_src;    /* the integer polynomial of init_z, or null */
  dup_fi64 own_input;         /* the enclosure of input_src */
  const dsc_options *options; /* the caller's options, or &own_options */
  dsc_options own_options;    /* defaults when the caller gives none */
  int max_roots;              /* effective options */
  int depth_limit;
  int newton_streak;
  pthread_mutex_t *mutex;     /* guards stack; null when the worker runs alone */
  /* Buffers of this engine. */
  dup_fi64 dinput;            /* the derivative of the input */
  dup_fi64 trunc;             /* the cached truncated frame T */
  dsc_node trunc_node;        /* the cell T frames */
  int trunc_valid;            /* T may be used */
  int trunc_order;            /* the order m of T */
  int trunc_prec;             /* the prec of the cell T was made for */
  int trunc_reuse;            /* moves of T to a descendant since it was made */
  dup_fi64 dframe;            /* the truncated frame of the derivative */
  dup_fi64 excl;              /* the truncated frame of the exclusion test */
  dup_fi64 tail;              /* work vector of the truncated frames' remainder */
} dsc_fi64_worker;

/* The functions of the double-interval engine: workers, drivers and
 * scheduler entries over a double-interval polynomial P or the integers Z
 * (dsc_engine_api.h states the contract). */
DSC_ENGINE_API(dsc_fi64, dsc_fi64_worker, dup_fi64, vec_bz);

SARN_END_DECLS

#endif
