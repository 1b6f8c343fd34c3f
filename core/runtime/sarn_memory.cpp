// Routing of GMP's allocation by the calling thread's mode, the process-wide
// swap of GMP's memory functions, and the installers for other hosts.
#include "runtime/sarn_memory_impl.h"

#include <flint/fmpz.h>
#include <gmp.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>

#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"

namespace {

// Guards `users`, the saved functions, the hooks and every swap of GMP's
// functions.
pthread_mutex_t exchange_lock = PTHREAD_MUTEX_INITIALIZER;

// Threads inside a computation entered with memory_push, and pool runs in
// progress whose owner is outside a computation.
int users = 0;

// GMP's functions saved by the push that found no thread computing; none when
// GMP already had the routing functions.  Read without the lock by the
// routing of threads that are outside a computation.
std::atomic<sarn_gmp_alloc_fn> saved_alloc{nullptr};
std::atomic<sarn_gmp_realloc_fn> saved_realloc{nullptr};
std::atomic<sarn_gmp_free_fn> saved_free{nullptr};

sarn_gmp_push_hook push_hook = nullptr;
sarn_gmp_pop_hook pop_hook = nullptr;

// GMP's three memory functions.
struct gmp_fns {
  sarn_gmp_alloc_fn alloc;
  sarn_gmp_realloc_fn realloc_fn;
  sarn_gmp_free_fn free_fn;
};

// The functions GMP has now.
gmp_fns gmp_current() {
  gmp_fns g;
  mp_get_memory_functions(&g.alloc, &g.realloc_fn, &g.free_fn);
  return g;
}

// The second saved set, shared by memory_init/memory_restore and
// set_vemo_gmp_alloc/restore_gmp_alloc.
gmp_fns host = {nullptr, nullptr, nullptr};

void *sys_alloc(size_t size) {
  void *p = malloc(size ? size : 1);
  if (!p) sarn_raise(SARN_ENOMEM, "a block of %zu bytes from the system", size);
  return p;
}

void *sys_realloc(void *block, size_t new_size) {
  void *p = realloc(block, new_size ? new_size : 1);
  if (!p) sarn_raise(SARN_ENOMEM, "a block of %zu bytes from the system", new_size);
  return p;
}

inline bool heap_mode(const sarn_thread_state *ts) { return ts->depth > 0 && ts->_sarn_host_depth == 0; }

void install_routing() { mp_set_memory_functions(VEMO_gmpalloc, VEMO_gmprealloc, VEMO_gmpfree); }

// The failure-testing allocators of memory_init.
void *checked_alloc(size_t size) {
  void *p = malloc(size);
  if (!p) {
    fprintf(stderr, "TORVEL: malloc(%zu) failed\n", size);
    exit(1);
  }
  return p;
}

void *checked_realloc(void *block, size_t old_size, size_t new_size) {
  void *p = realloc(block, new_size);
  if (!p) {
    fprintf(stderr, "TORVEL: realloc(%zu -> %zu) failed\n", old_size, new_size);
    exit(1);
  }
  return p;
}

void checked_free(void *block, size_t) { free(block); }

}  // namespace

extern "C" {

void *VEMO_gmpalloc(size_t size) {
  sarn_thread_state *ts = &sarn_ts;
  if (heap_mode(ts)) {
    if (size > SARN_HEAP_MAX) sarn_raise(SARN_ENOMEM, "a block of %zu bytes in the heap", size);
    return vemo_alloc((uint32_t)size, ts->vemo_default_heap);
  }
  if (ts->depth <= 0) {
    sarn_gmp_alloc_fn a = saved_alloc.load(std::memory_order_acquire);
    if (a) return a(size);
  }
  return sys_alloc(size);
}

void *VEMO_gmprealloc(void *block, size_t old_size, size_t new_size) {
  sarn_thread_state *ts = &sarn_ts;
  if (heap_mode(ts)) {
    if (new_size > SARN_HEAP_MAX) sarn_raise(SARN_ENOMEM, "a block of %zu bytes in the heap", new_size);
    // A block longer than any heap block is not the heap's: shrinking a
    // foreign block leaves it as it is.
    if (old_size > SARN_HEAP_MAX) return block;
    return vemo_realloc(block, (uint32_t)old_size, (uint32_t)new_size, ts->vemo_default_heap);
  }
  if (ts->depth <= 0) {
    sarn_gmp_realloc_fn r = saved_realloc.load(std::memory_order_acquire);
    if (r) return r(block, old_size, new_size);
  }
  return sys_realloc(block, new_size);
}

void VEMO_gmpfree(void *block, size_t size) {
  sarn_thread_state *ts = &sarn_ts;
  if (heap_mode(ts)) {
    if (size <= SARN_HEAP_MAX) vemo_free_sized(block, (uint32_t)size, ts->vemo_default_heap);
    return;
  }
  if (ts->depth <= 0) {
    sarn_gmp_free_fn f = saved_free.load(std::memory_order_acquire);
    if (f) {
      f(block, size);
      return;
    }
  }
  free(block);
}

void sarn_routing_enter(void) {
  pthread_mutex_lock(&exchange_lock);
  if (users++ == 0) {
    gmp_fns g = gmp_current();
    if (g.alloc == VEMO_gmpalloc) g = {nullptr, nullptr, nullptr};
    saved_alloc.store(g.alloc, std::memory_order_release);
    saved_realloc.store(g.realloc_fn, std::memory_order_release);
    saved_free.store(g.free_fn, std::memory_order_release);
    if (push_hook)
      push_hook(VEMO_gmpalloc, VEMO_gmprealloc, VEMO_gmpfree);
    else
      install_routing();
  }
  pthread_mutex_unlock(&exchange_lock);
}

int sarn_routing_leave(void) {
  pthread_mutex_lock(&exchange_lock);
  int last = --users == 0;
  if (last) {
    if (pop_hook) {
      pop_hook();
    } else {
      sarn_gmp_alloc_fn a = saved_alloc.load();
      if (a) mp_set_memory_functions(a, saved_realloc.load(), saved_free.load());
    }
  }
  pthread_mutex_unlock(&exchange_lock);
  return last;
}

void memory_push(void) {
  sarn_thread_state *ts = &sarn_ts;
  if (ts->depth > 0) {
    ts->depth++;
    return;
  }
  // Still outside a computation: both caches go back to where they came from.
  sarn_mpfr_release();
  _fmpz_cleanup();
  // The heap first: a thread that cannot have one raises before it counts.
  sarn_thread_heap_ensure();
  ts->depth = 1;
  sarn_routing_enter();
}

int memory_pop(void) {
  sarn_thread_state *ts = &sarn_ts;
  if (ts->depth <= 0) return ts->depth;
  if (ts->depth > 1) return --ts->depth;

  sarn_release_level_caches();
  ts->depth = 0;
  sarn_threads_trim_heaps(sarn_routing_leave());
  return 0;
}

int memory_depth(void) { return sarn_ts.depth; }

int memory_suspend(void) {
  sarn_thread_state *ts = &sarn_ts;
  if (ts->depth > 0) {
    if (ts->_sarn_host_depth == 0) sarn_mpfr_release();
    ts->_sarn_host_depth++;
  }
  return ts->_sarn_host_depth;
}

void memory_resume(void) {
  sarn_thread_state *ts = &sarn_ts;
  if (ts->depth > 0 && ts->_sarn_host_depth > 0) {
    if (ts->_sarn_host_depth == 1) sarn_mpfr_release();
    ts->_sarn_host_depth--;
  }
}

int memory_suspended(void) { return !heap_mode(&sarn_ts); }

void sarn_set_gmp_alloc_hooks(sarn_gmp_push_hook push, sarn_gmp_pop_hook pop) {
  pthread_mutex_lock(&exchange_lock);
  push_hook = push;
  pop_hook = pop;
  pthread_mutex_unlock(&exchange_lock);
}

void set_vemo_gmp_alloc(void) {
  pthread_mutex_lock(&exchange_lock);
  gmp_fns g = gmp_current();
  if (g.alloc != VEMO_gmpalloc) {
    host = g;
    install_routing();
  }
  pthread_mutex_unlock(&exchange_lock);
}

void restore_gmp_alloc(void) {
  pthread_mutex_lock(&exchange_lock);
  mp_set_memory_functions(host.alloc, host.realloc_fn, host.free_fn);
  pthread_mutex_unlock(&exchange_lock);
}

vemo_heap *julia_thread_init(void) {
  sarn_init_once();
  sarn_thread_heap_ensure();
  pthread_mutex_lock(&exchange_lock);
  install_routing();
  pthread_mutex_unlock(&exchange_lock);
  return sarn_ts.vemo_default_heap;
}

void memory_init(void) {
  pthread_mutex_lock(&exchange_lock);
  host = gmp_current();
  mp_set_memory_functions(checked_alloc, checked_realloc, checked_free);
  pthread_mutex_unlock(&exchange_lock);
}

void memory_restore(void) { restore_gmp_alloc(); }

void print_mem_funcs(void) {
  gmp_fns g = gmp_current();
  printf("allocate functions BEFORE  %p %p %p \n", reinterpret_cast<void *>(g.alloc),
         reinterpret_cast<void *>(g.realloc_fn), reinterpret_cast<void *>(g.free_fn));
}

void sarn_release_level_caches(void) {
  sarn_thread_state *ts = &sarn_ts;
  sarn_mpfr_release();
  ts->_sarn_host_depth++;
  _fmpz_cleanup();
  ts->_sarn_host_depth--;
}

int sarn_memory_users(void) {
  pthread_mutex_lock(&exchange_lock);
  int n = users;
  pthread_mutex_unlock(&exchange_lock);
  return n;
}

}  // extern "C"
