/* Test-only control of the stand-in of Maple's `maplec` library: what Maple
 * itself does around an external call, for the tests that play Maple.
 *
 * One session at a time: maplec_session_start makes the kernel vector and
 * takes the calling thread as Maple's own; maplec_session_end frees every
 * value of the session.  Every function of maplec.h counts its calls, and a
 * call from any other thread than the session's is logged (Maple's interface
 * is for its own threads).
 *
 * External calls: maplec_call calls an entry with Maple's convention
 * (kernel vector and argument array; arguments 1-based, slot 0 holds a value
 * that is not an integer) and maplec_run any C function, both under a landing
 * for the jumps of a Maple error and of Maple's interrupt.  A jump without a
 * landing aborts the process. */
#ifndef MAPLEC_CONTROL_H
#define MAPLEC_CONTROL_H

#include "maplec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The outcome of an external call. */
enum maplec_outcome {
  MAPLEC_RETURNED = 0,   /* the call returned */
  MAPLEC_ERROR = 1,      /* it left through a Maple error */
  MAPLEC_INTERRUPTED = 2 /* it left through Maple's interrupt */
};

/* The functions of maplec.h, for the call counts. */
enum maplec_function {
  MAPLEC_TO_M_INT,
  MAPLEC_TO_MAPLE_INTEGER,
  MAPLEC_TO_GMP_INTEGER,
  MAPLEC_GMP_INTEGER_TO_MAPLE,
  MAPLEC_PRINTF,
  MAPLEC_GET_INTERRUPT_VALUE,
  MAPLEC_CHECK_INTERRUPT,
  MAPLEC_NB_FUNCTIONS
};

/* An entry with Maple's calling convention. */
typedef ALGEB (*maplec_entry)(MKernelVector kv, ALGEB *args);

/* Starts the session on the calling thread; null when one is running. */
MKernelVector maplec_session_start(void);
/* Ends the session and frees its values.  Returns the number of values
 * whose integer was written through a view of MapleToGMPInteger. */
int maplec_session_end(MKernelVector kv);

/* A Maple integer from decimal text (optional sign, digits); null for any
 * other text. */
ALGEB maplec_integer(MKernelVector kv, const char *decimal);
/* A value that is not an integer (a name). */
ALGEB maplec_name(MKernelVector kv, const char *name);
/* The decimal text of an integer in a buffer of the session valid until the
 * next call; null for a value that is not an integer. */
const char *maplec_text(MKernelVector kv, ALGEB v);

/* Calls fn with the nargs values of args as arguments 1..nargs; *result is
 * its value when it returned, else null.  Returns the outcome. */
int maplec_call(MKernelVector kv, maplec_entry fn, int nargs, const ALGEB *args, ALGEB *result);
/* Calls body(data) under the same landing; returns the outcome. */
int maplec_run(MKernelVector kv, void (*body)(void *data), void *data);
/* The message of the last Maple error (empty when none). */
const char *maplec_error_message(MKernelVector kv);

/* An interrupt pending from now on (polls = 1), or from the polls-th poll
 * on (a poll is a call of MapleGetInterruptValue or MapleCheckInterrupt);
 * polls <= 0 withdraws a pending or announced interrupt. */
void maplec_interrupt(MKernelVector kv, int polls);
/* 1 when an interrupt is pending. */
int maplec_interrupt_pending(MKernelVector kv);

/* Calls of a function of maplec.h in this session, from any thread. */
long maplec_calls(MKernelVector kv, int function);
/* Everything MaplePrintf wrote in this session, and its clearing. */
const char *maplec_transcript(MKernelVector kv);
void maplec_transcript_clear(MKernelVector kv);
/* Calls from other threads than the session's: their number, and one line
 * per call naming the function. */
long maplec_foreign_calls(MKernelVector kv);
const char *maplec_foreign_log(MKernelVector kv);

#ifdef __cplusplus
}
#endif

#endif
