/* The pool's internal queries and test hooks, and the first failure of a
 * parallel run's jobs.
 * Internal to the library: nothing here is exported. */
#ifndef SARN_POOL_IMPL_H
#define SARN_POOL_IMPL_H

#include "runtime/sarn_error.h"
#include "runtime/sarn_pool.h"

SARN_BEGIN_DECLS

/* The spin time of waiting threads in microseconds (reads SARN_SPIN_US once). */
int sarn_pool_spin_us(void);
/* Number of workers created and alive. */
int sarn_pool_nb_workers(void);
/* Who owns the pool, as sarn_pool_owned tells it. */
enum {
  SARN_POOL_FREE = 0,        /* no thread */
  SARN_POOL_OWNED_OTHER = 1, /* another thread */
  SARN_POOL_OWNED_HERE = 2   /* the calling thread */
};
int sarn_pool_owned(void);
/* The calling thread's ownership token (never 0, never given to another
 * thread). */
uint64_t sarn_pool_thread_token(void);
/* Number of private heaps alive (threads that compute beside the owner of
 * global heap 0 and have not ended yet). */
int sarn_pool_private_heaps(void);
/* Test hook: at most `allowed` further worker threads can be created (a
 * negative value lifts the limit); creations beyond fail as if the system
 * refused them. */
void sarn_pool_limit_creation(int allowed);

/* The first failure among the jobs of a parallel run.  Pool workers have no
 * error frame: a job that can fail runs its body through sarn_failure_catch,
 * which installs a frame, and the thread that started the run raises the
 * first failure again once the run is over (sarn_failure_rethrow).  The
 * record lives with the run (a local of the caller, in a job record) and
 * needs no clear. */
typedef struct sarn_failure {
  int stop;                    /* set by the first failure; read with sarn_failure_stopped */
  int claimed;                 /* taken by the participant that records the first failure */
  int code;                    /* its code: negative (a caught code that is not becomes -5) */
  char msg[SARN_MSG_LEN];      /* its message */
} sarn_failure;

void sarn_failure_init(sarn_failure *f);
/* body(data) under an error frame of its own.  A raise leaves through the
 * frame (its clean-ups, marks and system blocks undone as for any frame),
 * puts back the thread's host depth, records the code and message when no
 * participant has failed before, sets the stop flag and makes the call return
 * 0; otherwise 1.  The frame is taken on the current default heap: a caller
 * that switches heaps switches before the call. */
int sarn_failure_catch(sarn_failure *f, void (*body)(void *data), void *data);
/* Whether some participant has failed: long loops poll it to stop early. */
int sarn_failure_stopped(const sarn_failure *f);
/* After the run, on the thread that started it: raises the recorded failure
 * again; nothing when there is none. */
void sarn_failure_rethrow(const sarn_failure *f);

SARN_END_DECLS

#endif
