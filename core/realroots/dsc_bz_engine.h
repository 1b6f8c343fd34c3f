/* The exact Descartes isolation engine: a worker that walks the bisection
 * tree of (0, 1) for an integer polynomial, and the drivers that run it on
 * the unit interval, on one dyadic cell or on the whole real line, alone or
 * on the work-stealing scheduler.
 *
 * A worker keeps the polynomial of the last cell it processed (`work`) and
 * moves it to the next cell by one change of frame.  Each step takes one cell
 * from the worker's stack and decides it by a sign-variation count with bound
 * 2: no variation drops it (and prunes pending cells beyond it when the
 * polynomial shows no root there), one isolates it, two may be split on the
 * signs at its ends and midpoint; otherwise the cell is bisected, or replaced
 * by the target of a Newton-Descartes jump once its count has stayed the same
 * for `newton_streak` generations, or handed over undecided at the depth
 * limit.  A dyadic root found at a cell's midpoint is recorded as an exact
 * root and divided out of `work`.
 *
 * Results are appended to the caller's dsc_result; isolated cells and exact
 * roots of one run are disjoint, and no isolated cell holds an exact root in
 * its interior.  Cells still pending when the result holds `max_roots`
 * isolated cells are not reported.
 *
 * The calling contract (workers, drivers, the scheduler's entries,
 * concurrency and parallel runs) is that of every engine, described in
 * realroots/dsc_engine_api.h; with P and Z both integer polynomials.  What
 * is this engine's: cells carry no precision (prec is ignored, and 0 in the
 * worker and its cells); _worker_init_z copies Z and uses the copy; _isolate
 * finds no root bound for a half-line when P's top coefficient is zero. */
#ifndef SARN_DSC_BZ_ENGINE_H
#define SARN_DSC_BZ_ENGINE_H

#include <pthread.h>

#include "realroots/dsc.h"
#include "realroots/dsc_engine_api.h"
#include "runtime/sarn_export.h"
#include "types/scalar.h"
#include "types/vec.h"

SARN_BEGIN_DECLS

typedef struct dsc_worker {
  dsc_stack stack;              /* pending cells */
  dsc_node prev;                /* the cell whose polynomial `work` holds */
  dsc_node cur;                 /* the cell being processed */
  dsc_node child;               /* scratch cell for children, jumps and roots */
  dsc_transform tr;             /* change of frame from prev (or the input) to cur */
  vec_bz work;                  /* the working polynomial */
  vec_bz scratch;               /* scratch for counts and signs at fractions */
  bz jump;                      /* numerator of the target of the last jump */
  int jump_bits;                /* the target has width 2^-jump_bits inside cur */
  int have_prev;                /* work holds the polynomial of prev */
  int prec;                     /* 0 in this engine */
  int start_prec;               /* 0 in this engine */
  int max_bits;                 /* largest coefficient size of the source array, else 0 */
  dsc_result *result;           /* where cells and roots go */
  const vec_bz *input;          /* the polynomial whose roots in (0, 1) are sought */
  const vec_bz *input_src;      /* the caller's source array, or null */
  vec_bz own_input;             /* the worker's copy of that array */
  const dsc_options *options;   /* the caller's options, or &own_options */
  dsc_options own_options;      /* defaults when the caller gives none */
  int max_roots;                /* effective options */
  int depth_limit;
  int newton_streak;
  pthread_mutex_t *mutex;       /* guards stack; null when the worker runs alone */
} dsc_worker;

/* The functions of the exact engine: workers, drivers and scheduler entries
 * over an integer polynomial P (dsc_engine_api.h states the contract). */
DSC_ENGINE_API(dsc_bz, dsc_worker, vec_bz, vec_bz);

SARN_END_DECLS

#endif
