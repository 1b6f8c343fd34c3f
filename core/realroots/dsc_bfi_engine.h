/* The interval-coefficient Descartes isolation engine: a worker that walks
 * the bisection tree of (0, 1) for a polynomial whose coefficients are MPFI
 * intervals, optionally backed by the integers those intervals round (then
 * read to more bits whenever a cell needs them), and the drivers that run it
 * on the unit interval, on one dyadic cell or on the whole real line, alone
 * or on the work-stealing scheduler.
 *
 * The walk is that of the exact engine (dsc_bz_engine.h): changes of frame from
 * the previous cell, counts with bound 2, quick split, Newton-Descartes jumps,
 * pruning after a root-free cell, depth limit.  What differs:
 * - every cell carries its own precision (`prec`), doubled up to the maximal
 *   precision M whenever a decision about it is uncertain; a cell whose prec
 *   is 0 or less is never raised;
 * - counts give lower and upper bounds, signs may be unsettled
 *   (DSC_SGN_UNSETTLED);
 * - cells may be decided on a truncated frame (a few Taylor coefficients and
 *   a remainder enclosure), cached and carried down to descendants;
 * - the Newton-Descartes jump tests its flanks with an exclusion test that
 *   may answer that it cannot tell; an optional Pellet test settles cells
 *   whose count stays uncertain;
 * - cells still uncertain at M (or at the depth limit) go to the result's
 *   `undecided` stack with their count bounds in var_lo and var_hi.
 * Isolated cells carry var_lo = var_hi = 1; each holds exactly one root of
 * every polynomial inside the coefficient intervals.  Midpoint roots are
 * recorded only where the sign is exactly zero (or, with integers attached,
 * exactly zero for the integer polynomial).
 *
 * The calling contract (workers, drivers, the scheduler's entries,
 * concurrency and parallel runs) is that of every engine, described in
 * realroots/dsc_engine_api.h, with P a polynomial of MPFI intervals and Z an
 * integer one.  What is this engine's: the largest precision M is P's
 * precision, or prec for a worker built from Z, which reads Z at precisions
 * up to M; the integer polynomial is shared read-only, each worker keeping
 * its own rounded copy and buffers; _mark_bounds records an end only where P
 * is exactly zero; _isolate finds no root bound for a half-line when P's top
 * coefficient interval holds 0. */
#ifndef SARN_DSC_BFI_ENGINE_H
#define SARN_DSC_BFI_ENGINE_H

#include <pthread.h>

#include "realroots/dsc.h"
#include "realroots/dsc_engine_api.h"
#include "runtime/sarn_export.h"
#include "types/scalar.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

typedef struct dsc_bfi_worker {
  dsc_stack stack;              /* pending cells */
  dsc_node prev;                /* the cell whose polynomial `work` holds */
  dsc_node cur;                 /* the cell being processed */
  dsc_node child;               /* scratch cell for children, jumps and roots */
  dsc_transform tr;             /* change of frame from prev (or the input) to cur */
  vec_bfi work;                 /* the working polynomial (full frame of prev) */
  vec_bfi scratch;              /* scratch for counts and signs at fractions */
  vec_bfi deriv_frame;          /* truncated frame of the input derivative */
  vec_bfi excl;                 /* truncated frame of the exclusion test */
  vec_bfi tail;                 /* scratch of the truncated frames */
  vec_bfi trunc;                /* the cached truncated frame T */
  dsc_node trunc_node;          /* the cell T frames */
  int trunc_valid;              /* T may be used */
  int trunc_order;              /* T's order m */
  int trunc_prec;               /* the cell precision T was made at */
  int trunc_reuse;              /* times T moved to a descendant since made */
  bz jump;                      /* numerator of the target of the last jump */
  int jump_bits;                /* the target has width 2^-jump_bits inside cur */
  int have_prev;                /* work holds the polynomial of prev */
  int prec;                     /* working precision of the work vectors */
  int start_prec;               /* maximal precision M */
  int max_bits;                 /* largest bit size of the integers, else 0 */
  dsc_result *result;           /* where cells and roots go */
  const vec_bfi *input;         /* the polynomial whose roots in (0, 1) are sought */
  vec_bfi input_deriv;          /* its derivative */
  int input_len;                /* length of input */
  int deriv_len;                /* length of input_deriv */
  const vec_bz *input_src;      /* the integer polynomial, or null */
  vec_bfi own_input;            /* its rounded copy (the input when attached) */
  const dsc_options *options;   /* the caller's options, or &own_options */
  dsc_options own_options;      /* defaults when the caller gives none */
  int max_roots;                /* effective options */
  int depth_limit;
  int newton_streak;
  pthread_mutex_t *mutex;       /* guards stack; null when the worker runs alone */
} dsc_bfi_worker;

/* The functions of the MPFI interval engine: workers, drivers and scheduler
 * entries over an interval polynomial P or the integers Z read to precision
 * prec (dsc_engine_api.h states the contract). */
DSC_ENGINE_API(dsc_bfi, dsc_bfi_worker, vec_bfi, vec_bz);

SARN_END_DECLS

#endif
