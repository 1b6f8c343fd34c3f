/* The thread-local state of the runtime.  Every thread has its own copy; a
 * new thread starts with every field zero except the two current moduli
 * (p = 2) and the two heap pointers (global heaps 0 and 1). */
#ifndef SARN_STATE_IMPL_H
#define SARN_STATE_IMPL_H

#include <stdint.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_gc.h"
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

/* A region of long-lived data in system blocks: between begin and end the
 * thread's system-memory depth is raised by one (so the arena and the
 * long-lived arrays of the engines take system blocks) and a system-block
 * region is open (so a raise to a frame installed before begin frees what
 * was made, and the end of the outermost region hands it to the caller).
 * A raise needs no end: the frame it reaches puts both depths back.  Pairs
 * nest; a block must be freed inside such a region as well, so that it is
 * released on the side of the rule it was made on. */
static inline void sarn_sysmem_begin(void) {
  sarn_ts._sarn_sysmem_depth++;
  sarn_sys_region_begin();
}
static inline void sarn_sysmem_end(void) {
  sarn_sys_region_end();
  sarn_ts._sarn_sysmem_depth--;
}

/* The status of an entry whose own error frame caught a raise: the raised
 * code (SARN_EINTERNAL for a non-negative one), with the thread's host depth
 * put back to what it was when the frame was installed. */
static inline int sarn_frame_status(const sarn_error_frame *fr, int own_host) {
  sarn_ts._sarn_host_depth = own_host;
  return fr->code < 0 ? fr->code : SARN_EINTERNAL;
}

/* Ends an entry's heap level (its mark_heap): kept, the registered results
 * are collected and lie packed where the mark was; otherwise everything made
 * since the mark is dropped. */
static inline void sarn_level_end(vemo_heap *h, int keep) {
  if (keep)
    collecte_heap(h);
  else
    restore_heap(h);
  unmark_heap(h);
}
#ifdef __cplusplus
}
#endif

#endif
