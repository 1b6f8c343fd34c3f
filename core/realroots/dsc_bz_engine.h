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
 * Concurrency: a worker belongs to one thread at a time.  When `mutex` is
 * set (by the scheduler), every access to `stack` happens under it, since
 * other workers steal from the stack's bottom; the result, the nodes and the
 * polynomials belong to the owning thread.
 *
 * Parallel runs (threads > 1): the calling thread first works alone for a
 * head start (DSC_SPAWN_MS milliseconds, default 0.5; 0 starts the workers as
 * soon as two cells are pending); work left then is spread over the pool,
 * each worker stealing the oldest pending cell of the fullest other worker.
 * A failure raised on any worker stops the run; the calling thread raises it
 * again once every worker has left. */
#ifndef SARN_DSC_BZ_ENGINE_H
#define SARN_DSC_BZ_ENGINE_H

#include <pthread.h>

#include "realroots/dsc.h"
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

/* Workers.  P (or the source) must stay alive and unchanged while the worker
 * lives; options null means defaults.  dsc_bz_worker_init_z copies the
 * source's coefficients (the precision is ignored in this engine).  The seed
 * calls push a cell: _seed_cell and _seed_root without locking, _seed_node a
 * copy under `mutex`, after which the next step recomputes from the input.
 * dsc_bz_worker_step returns 1 when it processed a cell, 0 when the stack was
 * empty or the result already holds max_roots isolated cells.
 * dsc_bz_worker_run steps until 0, collecting the heap on the way. */
SARN_EXPORT void dsc_bz_worker_init(dsc_worker *w, const vec_bz *P, const dsc_options *options,
                                    dsc_result *result);
SARN_EXPORT void dsc_bz_worker_init_z(dsc_worker *w, const vec_bz *source, int prec,
                                      const dsc_options *options, dsc_result *result);
SARN_EXPORT void dsc_bz_worker_clear(dsc_worker *w);
SARN_EXPORT void dsc_bz_worker_seed_cell(dsc_worker *w, const bz *c, int k);
SARN_EXPORT void dsc_bz_worker_seed_root(dsc_worker *w);
SARN_EXPORT void dsc_bz_worker_seed_node(dsc_worker *w, const dsc_node *node);
SARN_EXPORT int dsc_bz_worker_step(dsc_worker *w);
SARN_EXPORT void dsc_bz_worker_set_root(dsc_worker *w);
SARN_EXPORT void dsc_bz_worker_run(dsc_worker *w);

/* Drivers; c null means 0.  dsc_bz_isolate_01: the roots in the open (0, 1).
 * dsc_bz_mark_bounds: the ends c/2^k and (c+1)/2^k that are roots, as exact
 * roots.  dsc_bz_isolate_cell: the roots in the closed cell.
 * dsc_bz_isolate_cell_par: its interior on the scheduler.  dsc_bz_isolate:
 * every real root, with the root-bound exponents in bound_pos and bound_neg;
 * 0 when a half-line has no root bound (a zero top coefficient), else 1. */
SARN_EXPORT void dsc_bz_isolate_01(dsc_result *result, const vec_bz *P, const dsc_options *options);
SARN_EXPORT void dsc_bz_mark_bounds(dsc_result *result, const vec_bz *P, const bz *c, int k);
SARN_EXPORT void dsc_bz_isolate_cell(dsc_result *result, const vec_bz *P, const bz *c, int k,
                                     const dsc_options *options);
SARN_EXPORT void dsc_bz_isolate_cell_par(dsc_result *result, const vec_bz *P, const bz *c, int k,
                                         const dsc_options *options, int threads);
SARN_EXPORT int dsc_bz_isolate(dsc_result *result, const vec_bz *P, const dsc_options *options);

/* The scheduler's entries: from the root cell, from the live cells of a seed
 * stack (null: the root cell), and with every worker built from a source
 * array.  The results of all workers end up in `result`, in no particular
 * order. */
SARN_EXPORT void dsc_bz_isolate_01_par(dsc_result *result, const vec_bz *P, const dsc_options *options,
                                       int threads);
SARN_EXPORT void dsc_bz_isolate_01_par_from(dsc_result *result, const vec_bz *P, const dsc_options *options,
                                            int threads, const dsc_stack *seeds);
SARN_EXPORT void dsc_bz_isolate_01_par_from_z(dsc_result *result, const vec_bz *source, int prec,
                                              const dsc_options *options, int threads,
                                              const dsc_stack *seeds);

SARN_END_DECLS

#endif
