/* The process-wide fork-join pool, the parallel loop and the heaps of the
 * computing threads.
 *
 * One pool of at most 64 participants, the calling thread included.  Workers
 * are created at the first run that needs them and then wait for jobs,
 * spinning with yields for SARN_SPIN_US microseconds (default 200) before
 * they block.  The first thread whose parallel run finds the pool free owns
 * it until it releases the worker heaps (sarn_threads_release_heaps), its
 * outermost memory_pop trims them, or it ends; a run nested inside a run, or
 * started by any other thread meanwhile, calls the job for every index in
 * turn on the calling thread.
 *
 * A run whose owner is outside any computation counts as a user of GMP's
 * routing (sarn_memory.h) until its workers have joined: the workers' numbers
 * live on their heaps, and GMP's functions cannot change under them.
 *
 * Index 0 runs on the calling thread; index k on worker k, whose default heap
 * is global heap k + 1.  The worker heaps carry a run mark from the first run
 * after a release, so what a job allocates there stays valid until the owner
 * releases the worker heaps.  Every index of a run is run exactly once: when a
 * worker cannot be created, the participants that exist run the missing
 * indices (each still on its own heap k + 1).
 *
 * Workers have no error frame: a job that can fail installs its own frame and
 * reports through its job record.  A raise in a job run by the calling thread
 * is caught, the run is completed and the raise is repeated afterwards.
 *
 * MPFR's default precision and rounding mode are per thread: workers do not
 * inherit the owner's; a job that needs them sets them itself. */
#ifndef SARN_POOL_H
#define SARN_POOL_H

#include <stdint.h>

#include "runtime/sarn_export.h"
#include "runtime/vemo_heap.h"

SARN_BEGIN_DECLS

#define SARN_MAX_THREADS 64

/* A job of sarn_threads_run: (participant index, data). */
typedef void (*sarn_job_fn)(int t, void *data);
/* The body of sarn_threads_for: (item index, participant index, data). */
typedef void (*sarn_for_fn)(int index, int t, void *data);

/* The thread count runs use by default: 1 to 64 once set (initially 1). */
SARN_EXPORT extern int SARN_NB_THREADS;

/* Stores and returns the count: 1 for 0, 64 above 64. */
SARN_EXPORT int sarn_threads_set_nb(unsigned n);
/* job(t, data) for t in 0 .. m - 1 (m = n, or SARN_NB_THREADS when n < 1;
 * at most 64 on the pool).  A job raising on a worker without a frame of its
 * own ends the process; a raise on the calling thread is repeated after the
 * whole run. */
SARN_EXPORT void sarn_threads_run(int n, sarn_job_fn job, void *data);
/* body(index, t, data) exactly once for every index below count, on up to
 * `threads` participants; which participant takes which index is decided at
 * run time (in increasing order on participant 0 when the run is serial).
 * Participants take runs of consecutive indices, max(1, remaining / (4 x
 * participants)) at a time, so the last items still go one by one. */
SARN_EXPORT void sarn_threads_for(int count, int threads, sarn_for_fn body, void *data);
/* By the owner outside a run: ends every block the workers made since the
 * last release and gives the pool up; by any other thread, nothing. */
SARN_EXPORT void sarn_threads_release_heaps(void);
/* Called by the outermost memory_pop; `last` when no user of the routing is
 * left (then a free pool is taken to empty the worker heaps). */
SARN_EXPORT void sarn_threads_trim_heaps(int last);
SARN_EXPORT void memory_worker_enter(void);
SARN_EXPORT void memory_worker_leave(void);
/* Gives the calling thread its heap once: global heap 0 to its first taker,
 * a private heap (freed when the thread ends) to any other.  Raises -6 when
 * the private heap cannot be had. */
SARN_EXPORT void sarn_thread_heap_ensure(void);
/* The calling thread's default heap for i = 0, worker i's global heap
 * otherwise; null outside 0 .. 64. */
SARN_EXPORT vemo_heap *sarn_thread_heap(int i);
SARN_EXPORT int sarn_thread_id(void);
SARN_EXPORT int sarn_threads_in_run(void);
SARN_EXPORT int sarn_threads_interruptible(void);
/* The context is the caller's: it must outlive the runs that publish it. */
SARN_EXPORT void sarn_threads_set_run_context(void *ctx);
/* On a worker in a job, the owner's published context; else the caller's. */
SARN_EXPORT void *sarn_threads_run_context(void);
SARN_EXPORT uint64_t sarn_threads_run_footprint(void);
/* Stops and joins every worker; never while a run is in progress. */
SARN_EXPORT void sarn_threads_shutdown(void);
SARN_EXPORT void sarn_threads_pause(void);

SARN_END_DECLS

#endif
