/* The thread-local state of the runtime.  Every thread has its own copy; a
 * new thread starts with every field zero except the two current moduli
 * (p = 2) and the two heap pointers (global heaps 0 and 1). */
#ifndef SARN_STATE_H
#define SARN_STATE_H

#include <stdint.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_heap.h"
#include "runtime/zp_mod.h"

typedef struct sarn_thread_state {
  int sys_depth;                       /* system-block region depth */
  sarn_sys_registry *sys_reg;          /* created on first need */
  int _sarn_host_depth;                /* nonzero: GMP allocations go to malloc */
  int depth;                           /* computation depth */
  int _sarn_sysmem_depth;              /* positive: long-lived data in system blocks */
  char last_msg[SARN_MSG_LEN];
  int last_code;
  sarn_cleanup *cleanups;              /* newest clean-up record */
  sarn_error_frame *handler;           /* innermost error frame */
  int have_heap;                       /* the thread's heap is settled */
  uint64_t last_run_peak;
  uint64_t run_start_bytes[VEMO_NB_GLOBAL_HEAPS];
  void *run_context;
  int in_run;
  int thread_id;                       /* worker index in a job, else 0 */
  int sarn_nointr_depth;               /* nonzero: no host interrupt */
  zp64_mod sarn_zp64_mod;
  zp32_mod sarn_zp32_mod;
  vemo_heap *vemo_temp_heap;
  vemo_heap *vemo_default_heap;
  double t_learn_last;                 /* seconds of the thread's last F4 learning through its system object */
  double t_sys_learn;                  /* seconds of the learning of the thread's last solve from a system */
  double t_sys_search;                 /* seconds of that solve's separating-form search */
} sarn_thread_state;

#ifdef __cplusplus
extern "C" {
#endif
/* The calling thread's state (internal to the library). */
extern __thread sarn_thread_state sarn_ts __attribute__((visibility("hidden")));

/* The calling thread's default heap, for allocating on it: a thread that has
 * no heap of its own yet gets it here, at its first allocation, so that no
 * thread but its owner ever allocates on global heap 0. */
static inline vemo_heap *sarn_default_heap(void) {
  sarn_thread_state *ts = &sarn_ts;
  if (__builtin_expect(!ts->have_heap, 0)) sarn_thread_heap_ensure();
  return ts->vemo_default_heap;
}
#ifdef __cplusplus
}
#endif

#endif
