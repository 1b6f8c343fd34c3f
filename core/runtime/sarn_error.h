/* Errors, error frames, clean-ups and the host hooks.
 *
 * Every failure is a negative code with a message, raised by sarn_raise and
 * caught by a caller-owned sarn_error_frame through longjmp.  Before the jump
 * the raise runs the clean-ups pushed since the frame (newest first), frees
 * the system blocks registered since the frame, restores the no-interrupt and
 * system-memory depths and drops the heap marks pushed since the frame.
 *
 * RULE FOR EVERY FUNCTION OF THIS LIBRARY (C++ included):
 *   a raise unwinds with longjmp, which skips C++ destructors.  So there are
 *   no C++ exceptions, and no object with a non-trivial destructor
 *   (std::vector, std::string, smart pointers, lock guards, ...) may live in a
 *   stack frame that a raise can cross.  Records are plain structs with
 *   _init/_clear functions; resources that the paged heap does not own
 *   (malloc'd arrays, FLINT objects, held mutexes) are guarded by sarn_cleanup
 *   records; locals modified between setjmp and the jump back are volatile.
 *
 * The catching pattern:
 *
 *   sarn_error_frame f;
 *   vemo_heap *h = the thread's default heap;
 *   mark_heap(h);
 *   if (setjmp(f.jb) == 0) {
 *     sarn_error_install(&f);
 *     ... work ...
 *     sarn_error_clear(&f);
 *   } else {
 *     restore_heap(h); unmark_heap(h);   // f.code, f.msg hold the error
 *   }
 */
#ifndef SARN_ERROR_H
#define SARN_ERROR_H

#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>

#include "runtime/sarn_export.h"

SARN_BEGIN_DECLS

enum {
  SARN_OK = 0,
  SARN_ENOSOL = -1,          /* no solution */
  SARN_ENOTZERODIM = -2,     /* not zero-dimensional */
  SARN_EINPUT = -3,          /* bad input */
  SARN_EPRIME = -4,          /* bad prime */
  SARN_EINTERNAL = -5,       /* internal error */
  SARN_ENOMEM = -6,          /* out of memory */
  SARN_EINTR = -7            /* interrupted */
};

#define SARN_MSG_LEN 256
#define SARN_PRINTF_LEN 1024

typedef struct sarn_cleanup sarn_cleanup;

typedef struct sarn_error_frame {
  jmp_buf jb;                       /* filled by the caller's setjmp */
  int code;                         /* caught code, 0 after install */
  char msg[SARN_MSG_LEN];           /* caught message */
  struct sarn_error_frame *prev;    /* innermost frame at install */
  int heap_marks;                   /* mark count of the default heap at install */
  int sysmem_depth;                 /* system-memory depth at install */
  int sys_mark;                     /* system-block sequence counter at install */
  int region_depth;                 /* system-block region depth at install */
  sarn_cleanup *cleanups;           /* clean-up head at install */
  int nointr_depth;                 /* no-interrupt depth at install */
} sarn_error_frame;

typedef void (*sarn_cleanup_fn)(void *data);

struct sarn_cleanup {
  sarn_cleanup_fn fn;
  void *data;
  sarn_cleanup *next;               /* the record pushed before this one */
};

/* printf-like output callback: stream, format, the format's arguments. */
typedef void (*sarn_output_hook)(FILE *stream, const char *fmt, ...);
/* Host interrupt callback: raises -7 through sarn_raise to interrupt. */
typedef void (*sarn_interrupt_hook)(void);

/* A constant text ("unknown error" for codes outside the table); never null. */
SARN_EXPORT const char *sarn_error_name(int code);
/* Makes the frame the thread's innermost one; call it right after setjmp
 * returned 0.  The frame must live until it is cleared or caught. */
SARN_EXPORT void sarn_error_install(sarn_error_frame *frame);
/* Removes the frame only when it is the innermost one; otherwise nothing. */
SARN_EXPORT void sarn_error_clear(sarn_error_frame *frame);
SARN_EXPORT sarn_error_frame *sarn_error_current(void);
SARN_EXPORT int sarn_error_installed(void);
/* The thread's last raise; a successful call does not clear it. */
SARN_EXPORT int sarn_last_error_code(void);
/* The thread's own buffer: valid while the thread lives, overwritten by its
 * next raise. */
SARN_EXPORT const char *sarn_last_error_msg(void);
/* Never returns.  The message is cut at 255 characters.  Without a frame it
 * writes "fatal (name): message" through the output hook and aborts. */
SARN_EXPORT SARN_NORETURN void sarn_raise(int code, const char *fmt, ...) SARN_PRINTF(2, 3);

/* The record belongs to the caller and must stay alive until it is popped or
 * a raise has run it (a raise unlinks it before calling fn(data), once). */
SARN_EXPORT void sarn_cleanup_push(sarn_cleanup *rec, sarn_cleanup_fn fn, void *data);
/* Unlinks the newest record without running it; any other record aborts with
 * "fatal: a cleanup popped out of order". */
SARN_EXPORT void sarn_cleanup_pop(sarn_cleanup *rec);

/* Process-wide; null brings default_output back.  Set it before computing. */
SARN_EXPORT void sarn_set_output(sarn_output_hook hook);
/* Writes to the stream and flushes it. */
SARN_EXPORT void default_output(FILE *stream, const char *fmt, ...) SARN_PRINTF(2, 3);
/* Through the output hook to standard error, cut at 1023 characters; the
 * formatted text reaches the hook as one "%s" argument. */
SARN_EXPORT void sarn_printf(const char *fmt, ...) SARN_PRINTF(1, 2);
/* Process-wide; the hook interrupts by raising -7.  Also points the heap's
 * poll at sarn_check_interrupt, so that with a null hook polls do nothing. */
SARN_EXPORT void sarn_set_check_interrupt(sarn_interrupt_hook hook);
/* Calls the host hook unless the thread's no-interrupt depth is nonzero; may
 * raise -7. */
SARN_EXPORT void sarn_check_interrupt(void);

SARN_END_DECLS

#endif
