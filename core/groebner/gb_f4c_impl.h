// The F4 system object's own routines that the library's drivers use
// (internal to the library).
#ifndef SARN_GB_F4C_IMPL_H
#define SARN_GB_F4C_IMPL_H

#include <stdint.h>

#include "groebner/f4_learn.h"
#include "groebner/gb_f4c.h"

extern "C" {

// Raises code with "f4: <what>: <message>" inside an error frame of its own
// and returns code: the message becomes the thread's last error while the
// caller goes on.
__attribute__((visibility("hidden"))) int fail(int code, const char *what, const char *message);

// What one learning attempt holds, released by learnt_cleanup when an error
// passes through.
typedef struct f4c_learnt {
  f4_gb *basis;
  f4_trace *trace;
} f4c_learnt;

// Clean-up callback over an f4c_learnt: releases whichever of the two is
// present.
void learnt_cleanup(void *learnt);

// f4_learn_zp32 under an error frame, its statistics into the thread's last
// ones; null when the run raised (the thread's last error holds why).  With
// ne > 0 the run is validated at e[0 ... ne - 1] as it goes
// (f4_learn_validated_zp32): *status and *at receive the outcome and the
// thread's timings the seconds spent.
f4_gb *guarded_learn(const f4_input *in, uint32_t p, const f4_options *options, f4_trace **trace, const uint32_t *e,
                     int ne, int *status, uint32_t *at);

// The size of a trace in MiB as the learning reports it: stored matrices,
// monomial table, monomial lists and step records.
double f4c_trace_mib(const f4_trace *trace);

// The thread's last statistics of a learning run made through the object.
extern __thread f4_stats f4c_last_stats __attribute__((visibility("hidden")));

// Timings of the calling thread, read by gb_f4c_zp32_learn_seconds and
// gb_f4c_zp32_system_times; zero in a new thread.
typedef struct f4c_times {
  double learn_last;  // seconds of the last gb_f4c_zp32_learn_at (0 from its start until it succeeds)
  double sys_learn;   // seconds of the learning of the last solve from a whole system
  double sys_search;  // seconds of that solve's separating-form search
  double validation;  // seconds of the validation inside the last learning validated at a second prime
} f4c_times;

// The calling thread's timings: the drivers that solve from a whole system
// write sys_learn and sys_search here.
__attribute__((visibility("hidden"))) f4c_times *f4c_thread_times(void);

}  // extern "C"

#endif
