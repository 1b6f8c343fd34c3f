// The one-time initialisation, the two start entries, the verbosity of the
// drivers and the reading of integer environment variables.
#include "runtime/sarn_init.h"

#include <mpfr.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "runtime/sarn_dispatch.h"
#include "runtime/sarn_machine.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"

extern "C" {
int sarn_alg_verbose = 1;
}

namespace {

pthread_once_t sarn_once = PTHREAD_ONCE_INIT;

void init_body() {
  sarn_thread_state *ts = &sarn_ts;
  // No host interrupt here: the heap's polls would raise out of
  // pthread_once (often with no frame installed yet), leaving the
  // initialisation half done and the once-control never released.
  ts->sarn_nointr_depth++;
  vemo_heap *d = ts->vemo_default_heap, *t = ts->vemo_temp_heap;
  if (!d->first && !t->first) {
    set_vemo_gc();
  } else {
    // A heap set up before (by a host, or a test) is kept as it is.
    if (!d->first) init_vemo_heap(d);
    if (!t->first) init_vemo_heap(t);
  }
  mark_heap(d);
  sarn_thread_heap_ensure();
  vemogc_interruptible = sarn_threads_interruptible;
  sarn_threads_init();
  if (!mpfr_buildopt_tls_p())
    fputs("TORVEL: this MPFR was built without thread-local storage (--enable-thread-safe): calls from "
          "several threads, and the parallel runs, are unsafe\n",
          stderr);
  ts->sarn_nointr_depth--;
}

}  // namespace

extern "C" {

void sarn_init_once(void) { pthread_once(&sarn_once, init_body); }

void sarn_init_threads_from(const char *name) {
  // The variable is read before the initialisation, which sets a count of its own.
  const char *s = name ? getenv(name) : nullptr;
  long v = s ? strtol(s, nullptr, 10) : 1;
  sarn_init_once();
  sarn_threads_set_nb(v < 0 || v > SARN_MAX_THREADS ? SARN_MAX_THREADS : (unsigned)v);
  set_vemo_gmp_alloc();
  initialize_dispatch_function();
}

void sarn_init(void) { sarn_init_threads_from("MY_PTHREAD_NUM_THREADS"); }

void pthread_init(void) __attribute__((alias("sarn_init")));

void set_verbose(int level) { sarn_alg_verbose = level; }

long sarn_env_long(const char *name, int def) {
  const char *s = getenv(name);
  if (!s) return def;
  long v = strtol(s, nullptr, 10);
  return v < 0 ? def : v;
}

}  // extern "C"
