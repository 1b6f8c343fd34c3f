/* The calling contract of the three Descartes isolation engines: exact
 * (dsc_bz_engine.h, prefix dsc_bz), double interval (dsc_fi64_engine.h,
 * dsc_fi64) and MPFI interval (dsc_bfi_engine.h, dsc_bfi).  Each engine
 * header defines its worker record and declares the same set of functions
 * with DSC_ENGINE_API(prefix, worker, poly, source): P is the polynomial of
 * type poly whose roots are sought, Z an integer polynomial (source) a worker
 * may be built from instead, prec the largest cell precision such a worker
 * uses (what a precision means is the engine's).  Below, _name stands for
 * prefix_name.
 *
 * Workers.  P (or Z) must stay alive and unchanged while the worker lives;
 * options null means defaults.  _worker_seed_cell pushes the cell
 * [c/2^k, (c+1)/2^k] (c null: 0) and _worker_seed_root the root cell [0, 1],
 * both without locking and with the option start_prec, clipped to the
 * worker's largest precision (that largest one when the option is not
 * positive), as the cell's prec; _worker_seed_node pushes a copy of the node
 * under the worker's mutex, after which the next step starts from the input.
 * _worker_step returns 1 when it processed a cell, 0 when the stack was empty
 * or the result already holds max_roots isolated cells; _worker_run steps
 * until 0, collecting the heap on the way; _worker_set_root registers what
 * the worker and its result hold on the heap with the collector.
 *
 * Drivers; c null means 0.  _isolate_01: the roots in the open (0, 1).
 * _mark_bounds: the ends c/2^k and (c+1)/2^k where P is exactly zero, as
 * exact roots.  _isolate_cell: the roots in the closed cell [c/2^k,
 * (c+1)/2^k].  _isolate_cell_par: its interior on the scheduler.  _isolate:
 * every real root, with the root-bound exponents in bound_pos and bound_neg;
 * 0 when a half-line has no root bound (DSC_NO_ROOT_BOUND), else 1.
 *
 * The scheduler's entries, on `threads` workers (one thread: a worker on the
 * calling thread): _isolate_01_par from the root cell, _isolate_01_par_from
 * from the live cells of a seed stack (null: the root cell), and
 * _isolate_01_par_from_z likewise with every worker built from Z at the
 * largest precision prec.  The results of all workers end up in `result`, in
 * no particular order.
 *
 * Concurrency: a worker belongs to one thread at a time.  When its `mutex` is
 * set (by the scheduler), every access to its `stack` happens under it, since
 * other workers steal from the stack's bottom; the result, the nodes and the
 * polynomials belong to the owning thread.
 *
 * Parallel runs (threads > 1): the calling thread first works alone for a
 * head start (DSC_SPAWN_MS milliseconds, default 0.5; 0 starts the workers as
 * soon as two cells are pending); work left then is spread over the pool,
 * each worker stealing the oldest pending cell of the fullest other worker.
 * A failure raised on any worker stops the run; the calling thread raises it
 * again once every worker has left. */
#ifndef SARN_DSC_ENGINE_API_H
#define SARN_DSC_ENGINE_API_H

#include "realroots/dsc.h"
#include "runtime/sarn_export.h"
#include "types/scalar.h"

/* The functions of one engine (the last declaration takes the semicolon of
 * the use). */
#define DSC_ENGINE_API(PREFIX, WORKER, POLY, SOURCE)                                                               \
  SARN_EXPORT void PREFIX##_worker_init(WORKER *w, const POLY *P, const dsc_options *options, dsc_result *result); \
  SARN_EXPORT void PREFIX##_worker_init_z(WORKER *w, const SOURCE *Z, int prec, const dsc_options *options,        \
                                          dsc_result *result);                                                     \
  SARN_EXPORT void PREFIX##_worker_clear(WORKER *w);                                                               \
  SARN_EXPORT void PREFIX##_worker_seed_cell(WORKER *w, const bz *c, int k);                                       \
  SARN_EXPORT void PREFIX##_worker_seed_root(WORKER *w);                                                           \
  SARN_EXPORT void PREFIX##_worker_seed_node(WORKER *w, const dsc_node *node);                                     \
  SARN_EXPORT int PREFIX##_worker_step(WORKER *w);                                                                 \
  SARN_EXPORT void PREFIX##_worker_set_root(WORKER *w);                                                            \
  SARN_EXPORT void PREFIX##_worker_run(WORKER *w);                                                                 \
  SARN_EXPORT void PREFIX##_isolate_01(dsc_result *result, const POLY *P, const dsc_options *options);             \
  SARN_EXPORT void PREFIX##_mark_bounds(dsc_result *result, const POLY *P, const bz *c, int k);                    \
  SARN_EXPORT void PREFIX##_isolate_cell(dsc_result *result, const POLY *P, const bz *c, int k,                    \
                                         const dsc_options *options);                                              \
  SARN_EXPORT void PREFIX##_isolate_cell_par(dsc_result *result, const POLY *P, const bz *c, int k,                \
                                             const dsc_options *options, int threads);                             \
  SARN_EXPORT int PREFIX##_isolate(dsc_result *result, const POLY *P, const dsc_options *options);                 \
  SARN_EXPORT void PREFIX##_isolate_01_par(dsc_result *result, const POLY *P, const dsc_options *options,          \
                                           int threads);                                                           \
  SARN_EXPORT void PREFIX##_isolate_01_par_from(dsc_result *result, const POLY *P, const dsc_options *options,     \
                                                int threads, const dsc_stack *seeds);                              \
  SARN_EXPORT void PREFIX##_isolate_01_par_from_z(dsc_result *result, const SOURCE *Z, int prec,                   \
                                                  const dsc_options *options, int threads, const dsc_stack *seeds)

#endif
