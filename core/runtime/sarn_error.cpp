// Errors, error frames, clean-ups, the output and interrupt hooks, and the
// thread-local runtime state.
#include "runtime/sarn_error.h"

#include <stdlib.h>
#include <string.h>

#include "runtime/sarn_state_impl.h"

extern "C" {

__thread sarn_thread_state sarn_ts = {
    0, nullptr, 0, 0, 0, {0}, 0, nullptr, nullptr, 0, 0, {0}, nullptr, 0, 0, 0,
    ZP64_MOD_TWO, ZP32_MOD_TWO, &_vemo_global_heaps[1], &_vemo_global_heaps[0]};

static sarn_output_hook output_hook = default_output;
static sarn_interrupt_hook interrupt_hook = nullptr;

const char *sarn_error_name(int code) {
  switch (code) {
    case SARN_OK: return "ok";
    case SARN_ENOSOL: return "no solution";
    case SARN_ENOTZERODIM: return "not zero-dimensional";
    case SARN_EINPUT: return "bad input";
    case SARN_EPRIME: return "bad prime";
    case SARN_EINTERNAL: return "internal error";
    case SARN_ENOMEM: return "out of memory";
    case SARN_EINTR: return "interrupted";
    default: return "unknown error";
  }
}

void sarn_error_install(sarn_error_frame *frame) {
  sarn_thread_state *ts = &sarn_ts;
  // The heap whose marks the frame counts is settled before the frame is in.
  vemo_heap *h = sarn_default_heap();
  frame->code = 0;
  frame->msg[0] = '\0';
  frame->prev = ts->handler;
  frame->sys_mark = sarn_sys_mark();
  frame->region_depth = sarn_sys_region_depth();
  ts->handler = frame;
  frame->cleanups = ts->cleanups;
  frame->nointr_depth = ts->sarn_nointr_depth;
  frame->heap_marks = h ? h->nb_marks : 0;
  frame->sysmem_depth = ts->_sarn_sysmem_depth;
}

void sarn_error_clear(sarn_error_frame *frame) {
  if (sarn_ts.handler == frame) sarn_ts.handler = frame->prev;
}

sarn_error_frame *sarn_error_current(void) { return sarn_ts.handler; }

int sarn_error_installed(void) { return sarn_ts.handler != nullptr; }

int sarn_last_error_code(void) { return sarn_ts.last_code; }

const char *sarn_last_error_msg(void) { return sarn_ts.last_msg; }

void sarn_raise(int code, const char *fmt, ...) {
  sarn_thread_state *ts = &sarn_ts;
  char msg[SARN_MSG_LEN];
  msg[0] = '\0';  // stays a string even if the formatting fails
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);  // cuts at 255 characters
  va_end(ap);

  ts->last_code = code;
  memcpy(ts->last_msg, msg, sizeof msg);
  sarn_mpfr_release();
  memory_flint_reset();

  sarn_error_frame *frame = ts->handler;
  if (!frame) {
    output_hook(stderr, "fatal (%s): %s\n", sarn_error_name(code), msg);
    abort();
  }
  frame->code = code;
  memcpy(frame->msg, msg, sizeof msg);
  // A raise from a clean-up callback goes to the enclosing frame.
  ts->handler = frame->prev;

  // Newest first; each record is unlinked before its callback runs, and the
  // head is read again after each callback.
  while (ts->cleanups && ts->cleanups != frame->cleanups) {
    sarn_cleanup *rec = ts->cleanups;
    ts->cleanups = rec->next;
    rec->fn(rec->data);
  }

  sarn_sys_unwind(frame->sys_mark, frame->region_depth);
  ts->sarn_nointr_depth = frame->nointr_depth;
  // Drop the marks pushed since the frame; the frame owner's restore of its
  // own mark reclaims their memory.
  for (;;) {
    vemo_heap *h = ts->vemo_default_heap;
    if (!h || !h->top || h->nb_marks <= frame->heap_marks) break;
    unmark_heap(h);
  }
  ts->_sarn_sysmem_depth = frame->sysmem_depth;
  longjmp(frame->jb, 1);
}

void sarn_cleanup_push(sarn_cleanup *rec, sarn_cleanup_fn fn, void *data) {
  rec->fn = fn;
  rec->data = data;
  rec->next = sarn_ts.cleanups;
  sarn_ts.cleanups = rec;
}

void sarn_cleanup_pop(sarn_cleanup *rec) {
  if (sarn_ts.cleanups != rec) {
    output_hook(stderr, "fatal: a cleanup popped out of order\n");
    abort();
  }
  sarn_ts.cleanups = rec->next;
}

void default_output(FILE *stream, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stream, fmt, ap);
  va_end(ap);
  fflush(stream);
}

void sarn_set_output(sarn_output_hook hook) { output_hook = hook ? hook : default_output; }

void sarn_printf(const char *fmt, ...) {
  char buf[SARN_PRINTF_LEN];
  buf[0] = '\0';
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  output_hook(stderr, "%s", buf);
}

void sarn_check_interrupt(void) {
  sarn_interrupt_hook hook = interrupt_hook;
  if (hook && sarn_ts.sarn_nointr_depth == 0) hook();
}

void sarn_set_check_interrupt(sarn_interrupt_hook hook) {
  interrupt_hook = hook;
  vemogc_check_interrupt = sarn_check_interrupt;
}

}  // extern "C"
