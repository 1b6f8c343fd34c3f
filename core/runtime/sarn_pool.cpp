// The fork-join pool: persistent workers woken by a generation counter,
// ownership by compare-and-swap, the worker heaps with their run marks, the
// parallel loop, and the heaps of the computing threads.
#include "runtime/sarn_pool_impl.h"

#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "runtime/sarn_error.h"
#include "runtime/sarn_memory_impl.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/tuning.h"

extern "C" {
int SARN_NB_THREADS = 1;
}

namespace {

// The pool.  The mutex guards the handle array, the number of workers and
// the published job; the generation, pending count and shutdown flag are
// atomic because waiting threads read them without the mutex while they spin.
struct pool_t {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t work = PTHREAD_COND_INITIALIZER;   // wakes the workers
  pthread_cond_t done = PTHREAD_COND_INITIALIZER;   // wakes the owner
  pthread_t *workers = nullptr;                     // by worker number; slot 0 unused
  int capacity = 0;                                 // slots of `workers`
  int nb_workers = 0;
  std::atomic<unsigned> generation{0};              // +1 at every publication
  int participants = 0;                             // of the published job
  int total = 0;                                    // indices of the published job
  sarn_job_fn job = nullptr;
  void *data = nullptr;
  std::atomic<int> pending{0};                      // workers still in the job
  std::atomic<int> spare{0};                        // next index without a participant
  std::atomic<int> shutdown{0};
};

pool_t pool;

// Ownership tokens of the pool and of global heap 0: a 64-bit id that each
// thread draws once from a counter, so that no two threads ever hold the same
// token (an address would be reused by a thread made after one that ended);
// 0 means none.
std::atomic<uint64_t> next_token{1};
__thread uint64_t thread_token = 0;
std::atomic<uint64_t> pool_owner{0};
std::atomic<uint64_t> heap0_owner{0};

inline uint64_t my_token() {
  uint64_t t = thread_token;
  if (t == 0) t = thread_token = next_token.fetch_add(1, std::memory_order_relaxed);
  return t;
}

// Written by the owner before it publishes a job, read by the workers during it.
void *current_run_context = nullptr;

// Touched only by the thread that owns the pool.
int heaps_ready = 1;    // pool slots whose heaps are initialised (slot 0: the caller's)
int heaps_marked = 0;   // slots 1 .. heaps_marked - 1 carry a run mark on their heaps

// The generation each worker was created in (before the job it joins was
// published): its first wait compares with it, so a new worker takes part
// in the job being published even when the counter wraps around.
unsigned created_generation[SARN_MAX_THREADS + 1];

std::atomic<int> spin_us{-1};
std::atomic<int> create_limit{-1};
std::atomic<int> private_heaps{0};

pthread_once_t key_once = PTHREAD_ONCE_INIT;
pthread_key_t heap_key;
bool key_ok = false;

// A thread that takes the pool registers under this key, whose destructor
// releases the worker heaps and gives the pool up if the thread ends owning it.
pthread_once_t owner_key_once = PTHREAD_ONCE_INIT;
pthread_key_t owner_key;
bool owner_key_ok = false;

inline vemo_heap *global_heap(int i) { return &_vemo_global_heaps[i]; }

inline uint64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

// Yields the processor until ready() holds or the spin time has passed.
template <class F>
void spin_until(F ready) {
  int us = sarn_pool_spin_us();
  if (us <= 0 || ready()) return;
  uint64_t start = now_ns(), limit = (uint64_t)us * 1000u;
  while (!ready()) {
    if (now_ns() - start >= limit) return;
    sched_yield();
  }
}

void owner_exit(void *) { sarn_threads_release_heaps(); }

void make_owner_key() { owner_key_ok = pthread_key_create(&owner_key, owner_exit) == 0; }

bool take_pool() {
  uint64_t token = my_token();
  uint64_t cur = pool_owner.load();
  if (cur == token) return true;
  if (cur != 0 || !pool_owner.compare_exchange_strong(cur, token)) return false;
  pthread_once(&owner_key_once, make_owner_key);
  if (owner_key_ok && !pthread_getspecific(owner_key)) pthread_setspecific(owner_key, (void *)1);
  return true;
}

inline bool own_pool() { return pool_owner.load() == my_token(); }

void give_up_pool() {
  uint64_t cur = my_token();
  pool_owner.compare_exchange_strong(cur, 0);
}

// Runs index t of a job on the calling thread as if it were worker t: on
// global heap t + 1 with thread index t.  Used for the indices whose worker
// could not be created.  MPFR's caches follow the heap, so they are released
// at both switches.
void run_as(int t, sarn_job_fn job, void *data) {
  sarn_thread_state *ts = &sarn_ts;
  vemo_heap *own = ts->vemo_default_heap;
  int own_id = ts->thread_id;
  sarn_mpfr_release();
  ts->vemo_default_heap = global_heap(t + 1);
  ts->thread_id = t;
  job(t, data);
  sarn_mpfr_release();
  ts->vemo_default_heap = own;
  ts->thread_id = own_id;
}

// Calls a job on the owner under a frame of its own, so that a raise cannot
// leave the run half done (workers still running, `in_run` set).  As a
// worker's stand-in the job runs on that worker's heap, switched before the
// frame so that a raise drops the marks pushed there since.
struct caught_job {
  int t;
  bool as_worker;
  sarn_job_fn job;
  void *data;
};

void caught_body(void *data) {
  caught_job *c = static_cast<caught_job *>(data);
  c->job(c->t, c->data);
  if (c->as_worker) sarn_mpfr_release();
}

void call_caught(int t, bool as_worker, sarn_job_fn job, void *data, sarn_failure *err) {
  sarn_thread_state *ts = &sarn_ts;
  vemo_heap *own = ts->vemo_default_heap;
  int own_id = ts->thread_id;
  if (as_worker) {
    sarn_mpfr_release();
    ts->vemo_default_heap = global_heap(t + 1);
    ts->thread_id = t;
  }
  caught_job c = {t, as_worker, job, data};
  sarn_failure_catch(err, caught_body, &c);
  ts->vemo_default_heap = own;
  ts->thread_id = own_id;
}

// Indices that have no worker of their own, taken by whoever is free.
void run_spares_worker(sarn_job_fn job, void *data, int total) {
  for (;;) {
    int t = pool.spare.fetch_add(1);
    if (t >= total) return;
    run_as(t, job, data);
  }
}

void run_spares_owner(sarn_job_fn job, void *data, int total, sarn_failure *err) {
  for (;;) {
    int t = pool.spare.fetch_add(1);
    if (t >= total) return;
    call_caught(t, true, job, data, err);
  }
}

void *worker_main(void *arg) {
  int k = (int)(intptr_t)arg;
  sarn_thread_state *ts = &sarn_ts;
  unsigned seen = created_generation[k];  // written before the thread was created
  for (;;) {
    spin_until([&] { return pool.generation.load() != seen || pool.shutdown.load(); });
    pthread_mutex_lock(&pool.lock);
    while (pool.generation.load() == seen && !pool.shutdown.load())
      pthread_cond_wait(&pool.work, &pool.lock);
    if (pool.shutdown.load()) {
      pthread_mutex_unlock(&pool.lock);
      return nullptr;
    }
    seen = pool.generation.load();
    int participants = pool.participants, total = pool.total;
    sarn_job_fn job = pool.job;
    void *data = pool.data;
    pthread_mutex_unlock(&pool.lock);
    if (k >= participants) continue;

    ts->thread_id = k;
    ts->vemo_default_heap = global_heap(k + 1);
    memory_worker_enter();
    job(k, data);
    if (total > participants) run_spares_worker(job, data, total);
    memory_worker_leave();
    ts->thread_id = 0;

    pthread_mutex_lock(&pool.lock);
    if (pool.pending.fetch_sub(1) == 1) pthread_cond_signal(&pool.done);
    pthread_mutex_unlock(&pool.lock);
  }
}

bool creation_allowed() {
  int lim = create_limit.load();
  if (lim < 0) return true;
  if (lim == 0) return false;
  create_limit.store(lim - 1);
  return true;
}

// Under the pool mutex: grows the handle array to want + 1 slots and creates
// workers up to number `want`; stops at the first failure.
void create_workers(int want) {
  if (pool.capacity < want + 1) {
    pthread_t *a = (pthread_t *)realloc(pool.workers, (size_t)(want + 1) * sizeof(pthread_t));
    if (!a) return;
    pool.workers = a;
    pool.capacity = want + 1;
  }
  while (pool.nb_workers < want) {
    int k = pool.nb_workers + 1;
    created_generation[k] = pool.generation.load();
    if (!creation_allowed() ||
        pthread_create(&pool.workers[k], nullptr, worker_main, (void *)(intptr_t)k) != 0)
      return;
    pool.nb_workers = k;
  }
}

// Largest growth of a participant's heap beyond its size at the run's start.
void measure_footprint(sarn_thread_state *ts, int m) {
  uint64_t peak = 0;
  for (int s = 0; s < m; s++) {
    vemo_heap *h = s == 0 ? ts->vemo_default_heap : global_heap(s + 1);
    uint64_t p = vemo_heap_peak_bytes(h);
    if (p > ts->run_start_bytes[s] && p - ts->run_start_bytes[s] > peak) peak = p - ts->run_start_bytes[s];
  }
  ts->last_run_peak = peak;
}

void run_serial(int m, sarn_job_fn job, void *data) {
  for (int t = 0; t < m; t++) job(t, data);
}

void free_private_heap(void *p) {
  vemo_heap *h = (vemo_heap *)p;
  sarn_thread_state *ts = &sarn_ts;
  if (ts->vemo_default_heap == h) {
    // The thread is ending: whatever it still asks of GMP goes to malloc.
    ts->vemo_default_heap = nullptr;
    ts->have_heap = 0;
    ts->depth = 0;
  }
  free_heap(h);
  free(h);
  private_heaps.fetch_sub(1);
}

void make_heap_key() { key_ok = pthread_key_create(&heap_key, free_private_heap) == 0; }

}  // namespace

extern "C" {

void sarn_failure_init(sarn_failure *f) {
  f->stop = 0;
  f->claimed = 0;
  f->code = 0;
  f->msg[0] = '\0';
}

int sarn_failure_catch(sarn_failure *f, void (*body)(void *data), void *data) {
  sarn_thread_state *ts = &sarn_ts;
  // A raise resets the host depth; the rest of the run keeps the caller's mode.
  volatile int own_host = ts->_sarn_host_depth;
  sarn_error_frame frame;
  if (setjmp(frame.jb) == 0) {
    sarn_error_install(&frame);
    body(data);
    sarn_error_clear(&frame);
    return 1;
  }
  ts->_sarn_host_depth = own_host;
  int none = 0;
  if (__atomic_compare_exchange_n(&f->claimed, &none, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    f->code = frame.code < 0 ? frame.code : SARN_EINTERNAL;
    memcpy(f->msg, frame.msg, sizeof f->msg);
    f->msg[SARN_MSG_LEN - 1] = '\0';
  }
  __atomic_store_n(&f->stop, 1, __ATOMIC_RELEASE);
  return 0;
}

int sarn_failure_stopped(const sarn_failure *f) { return __atomic_load_n(&f->stop, __ATOMIC_ACQUIRE); }

void sarn_failure_rethrow(const sarn_failure *f) {
  if (__atomic_load_n(&f->claimed, __ATOMIC_ACQUIRE)) sarn_raise(f->code, "%s", f->msg);
}

int sarn_threads_set_nb(unsigned n) {
  int v = n == 0 ? 1 : n > SARN_MAX_THREADS ? SARN_MAX_THREADS : (int)n;
  SARN_NB_THREADS = v;
  return v;
}

void sarn_threads_run(int n, sarn_job_fn job, void *data) {
  sarn_thread_state *ts = &sarn_ts;
  int m = n >= 1 ? n : SARN_NB_THREADS;
  if (m < 1) return;
  if (ts->in_run || !take_pool()) {
    run_serial(m, job, data);
    return;
  }
  if (m > SARN_MAX_THREADS) m = SARN_MAX_THREADS;
  if (m > heaps_ready) {
    for (int s = heaps_ready; s < m; s++) init_vemo_heap(global_heap(s + 1));
    heaps_ready = m;
  }

  sarn_failure err;
  sarn_failure_init(&err);
  // The owner's heap is measured: a thread without a heap of its own gets it
  // now, not global heap 0 of another thread.
  vemo_heap *own = sarn_default_heap();

  if (m == 1) {
    ts->run_start_bytes[0] = vemo_heap_peak_reset(own);
    current_run_context = ts->run_context;
    ts->in_run = 1;
    ts->thread_id = 0;
    call_caught(0, false, job, data, &err);
    ts->in_run = 0;
    measure_footprint(ts, 1);
    sarn_failure_rethrow(&err);
    return;
  }

  // One run mark per worker heap until the owner releases them: later runs
  // allocate above the same mark, so any number of runs may follow each other
  // without a release.  heaps_marked moves with each mark, so that an
  // interrupt taken at a mark's poll leaves it exact.
  for (int s = heaps_marked > 1 ? heaps_marked : 1; s < m; s++) {
    mark_heap(global_heap(s + 1));
    heaps_marked = s + 1;
  }
  ts->run_start_bytes[0] = vemo_heap_peak_reset(own);
  for (int s = 1; s < m; s++) ts->run_start_bytes[s] = vemo_heap_peak_reset(global_heap(s + 1));
  current_run_context = ts->run_context;
  ts->in_run = 1;
  // An owner outside any computation counts as a user of the routing until
  // the workers have joined, so that GMP's functions cannot be swapped under
  // the numbers the workers make and clear on their heaps.  Nothing from here
  // to the join raises: the jobs run under frames of their own.
  bool routing = ts->depth <= 0;
  if (routing) sarn_routing_enter();

  pthread_mutex_lock(&pool.lock);
  if (pool.nb_workers < m - 1) create_workers(m - 1);
  int workers = pool.nb_workers < m - 1 ? pool.nb_workers : m - 1;
  int participants = workers + 1;
  pool.participants = participants;
  pool.total = m;
  pool.spare.store(participants);
  pool.job = job;
  pool.data = data;
  pool.pending.store(workers);
  pool.generation.fetch_add(1);
  pthread_cond_broadcast(&pool.work);
  pthread_mutex_unlock(&pool.lock);

  ts->thread_id = 0;
  call_caught(0, false, job, data, &err);
  if (m > participants) run_spares_owner(job, data, m, &err);
  ts->thread_id = 0;

  spin_until([] { return pool.pending.load() == 0; });
  if (pool.pending.load() > 0) {
    pthread_mutex_lock(&pool.lock);
    while (pool.pending.load() > 0) pthread_cond_wait(&pool.done, &pool.lock);
    pthread_mutex_unlock(&pool.lock);
  }
  if (routing) sarn_routing_leave();
  ts->in_run = 0;
  measure_footprint(ts, m);
  sarn_failure_rethrow(&err);
}

namespace {
// The shared record of a parallel loop.  The counter, written by every
// participant, has a cache line of its own, away from the fields they read.
struct for_rec {
  int count;
  int participants;
  sarn_for_fn body;
  void *data;
  alignas(sarn::POOL_CACHE_LINE) std::atomic<int> next;  // first index not handed out; never passes count
  char pad[sarn::POOL_CACHE_LINE - sizeof(std::atomic<int>)];
};

// Guided chunks: a participant takes max(1, remaining / (4 * participants))
// indices at once and runs them in increasing order.  Chunks shrink as the
// loop ends, so its last items go one at a time and a few heavy ones there
// spread over the participants; a serial run takes chunk after chunk in
// increasing order.
void for_job(int t, void *d) {
  for_rec *r = (for_rec *)d;
  const int count = r->count, share = sarn::POOL_FOR_SHARE * r->participants;
  int i = r->next.load(std::memory_order_relaxed);
  for (;;) {
    int chunk;
    do {
      if (i >= count) return;
      chunk = (count - i) / share;
      if (chunk < 1) chunk = 1;
    } while (!r->next.compare_exchange_weak(i, i + chunk, std::memory_order_relaxed));
    for (int end = i + chunk; i < end; i++) r->body(i, t, r->data);
    i = r->next.load(std::memory_order_relaxed);
  }
}
}  // namespace

void sarn_threads_for(int count, int threads, sarn_for_fn body, void *data) {
  if (count <= 0) return;
  if (threads < 2 || count == 1) {
    for (int i = 0; i < count; i++) body(i, 0, data);
    return;
  }
  int m = threads < count ? threads : count;
  for_rec r;
  r.count = count;
  r.participants = m < SARN_MAX_THREADS ? m : SARN_MAX_THREADS;
  r.next.store(0, std::memory_order_relaxed);
  r.body = body;
  r.data = data;
  sarn_threads_run(m, for_job, &r);
}

void sarn_threads_release_heaps(void) {
  sarn_thread_state *ts = &sarn_ts;
  if (ts->in_run || !own_pool()) return;
  for (int s = 1; s < heaps_marked; s++) {
    vemo_heap *h = global_heap(s + 1);
    if (h->nb_marks > 0) {
      restore_heap(h);
      unmark_heap(h);
    }
  }
  heaps_marked = 0;
  give_up_pool();
}

void sarn_threads_trim_heaps(int last) {
  sarn_thread_state *ts = &sarn_ts;
  vemo_heap *d = ts->vemo_default_heap;
  vemo_trim_heap(d);
  if (d == global_heap(0)) vemo_trim_heap(global_heap(1));
  if (ts->in_run) return;
  if (!own_pool()) {
    if (!last || !take_pool()) return;
  }
  for (int s = 1; s < heaps_ready; s++) {
    vemo_heap *h = global_heap(s + 1);
    while (h->nb_marks > 0) {
      restore_heap(h);
      unmark_heap(h);
    }
    vemo_trim_heap(h);
  }
  heaps_marked = 0;
  give_up_pool();
}

void memory_worker_enter(void) {
  sarn_thread_state *ts = &sarn_ts;
  if (ts->depth == 0) sarn_mpfr_release();
  ts->depth++;
}

void memory_worker_leave(void) {
  sarn_thread_state *ts = &sarn_ts;
  if (ts->depth == 1) sarn_release_level_caches();
  if (ts->depth > 0) ts->depth--;
}

void sarn_thread_heap_ensure(void) {
  sarn_thread_state *ts = &sarn_ts;
  if (ts->have_heap) return;
  uint64_t token = my_token();
  if (ts->vemo_default_heap != global_heap(0) || heap0_owner.load() == token) {
    ts->have_heap = 1;
    return;
  }
  uint64_t none = 0;
  if (heap0_owner.compare_exchange_strong(none, token)) {
    ts->have_heap = 1;
    return;
  }
  // Global heap 0 belongs to another thread: a private heap, freed when this
  // thread ends.
  pthread_once(&key_once, make_heap_key);
  vemo_heap *h = (vemo_heap *)aligned_alloc(alignof(vemo_heap), sizeof(vemo_heap));
  if (!h) sarn_raise(SARN_ENOMEM, "the private heap of a thread");
  memset((void *)h, 0, sizeof *h);
  init_vemo_heap(h);
  if (!key_ok || pthread_setspecific(heap_key, h) != 0) {
    free_heap(h);
    free(h);
    sarn_raise(SARN_ENOMEM, "the private heap of a thread");
  }
  private_heaps.fetch_add(1);
  // Marked before it becomes the default heap, with no interrupt taken at the
  // mark's poll: the thread never sees its heap without its base level.
  ts->sarn_nointr_depth++;
  mark_heap(h);
  ts->sarn_nointr_depth--;
  ts->vemo_default_heap = h;
  ts->have_heap = 1;
}

vemo_heap *sarn_thread_heap(int i) {
  if (i == 0) return sarn_ts.vemo_default_heap;
  if (i < 0 || i + 1 >= VEMO_NB_GLOBAL_HEAPS) return nullptr;
  return global_heap(i + 1);
}

int sarn_thread_id(void) { return sarn_ts.thread_id; }

// A worker running a job has its worker index (never 0); the owner inside a
// run has `in_run` set.
static inline bool worker_in_job(const sarn_thread_state *ts) { return ts->thread_id != 0 && !ts->in_run; }

int sarn_threads_in_run(void) {
  sarn_thread_state *ts = &sarn_ts;
  return ts->in_run || worker_in_job(ts);
}

int sarn_threads_interruptible(void) {
  sarn_thread_state *ts = &sarn_ts;
  if (worker_in_job(ts) || ts->in_run || ts->sarn_nointr_depth != 0) return 0;
  return sarn_error_installed();
}

void sarn_threads_set_run_context(void *ctx) { sarn_ts.run_context = ctx; }

void *sarn_threads_run_context(void) {
  sarn_thread_state *ts = &sarn_ts;
  return worker_in_job(ts) ? current_run_context : ts->run_context;
}

uint64_t sarn_threads_run_footprint(void) { return sarn_ts.last_run_peak; }

void sarn_threads_shutdown(void) {
  pthread_mutex_lock(&pool.lock);
  pool.shutdown.store(1);
  pthread_cond_broadcast(&pool.work);
  int nb = pool.nb_workers;
  pthread_t *w = pool.workers;
  pthread_mutex_unlock(&pool.lock);
  for (int k = 1; k <= nb; k++) pthread_join(w[k], nullptr);
  pthread_mutex_lock(&pool.lock);
  free(pool.workers);
  pool.workers = nullptr;
  pool.capacity = 0;
  pool.nb_workers = 0;
  pool.shutdown.store(0);
  pool.generation.store(0);
  pthread_mutex_unlock(&pool.lock);
}

void sarn_threads_pause(void) {
  timespec t = {0, sarn::POOL_PAUSE_NS};
  nanosleep(&t, nullptr);
}

// ---------------------------------------------------------------------------
// Internal

int sarn_pool_spin_us(void) {
  int v = spin_us.load(std::memory_order_relaxed);
  if (v < 0) {
    const char *s = getenv("SARN_SPIN_US");
    if (!s) {
      v = sarn::POOL_SPIN_US_DEFAULT;
    } else {
      char *end;
      long x = strtol(s, &end, 10);
      if (end == s)
        v = 0;  // not a number: no spinning
      else if (x < 0)
        v = sarn::POOL_SPIN_US_DEFAULT;
      else
        v = x > INT_MAX ? INT_MAX : (int)x;
    }
    spin_us.store(v, std::memory_order_relaxed);
  }
  return v;
}

int sarn_pool_nb_workers(void) {
  pthread_mutex_lock(&pool.lock);
  int n = pool.nb_workers;
  pthread_mutex_unlock(&pool.lock);
  return n;
}

int sarn_pool_owned(void) {
  uint64_t o = pool_owner.load();
  return o == 0 ? SARN_POOL_FREE : o == my_token() ? SARN_POOL_OWNED_HERE : SARN_POOL_OWNED_OTHER;
}

uint64_t sarn_pool_thread_token(void) { return my_token(); }

int sarn_pool_private_heaps(void) { return private_heaps.load(); }

void sarn_pool_limit_creation(int allowed) { create_limit.store(allowed); }

}  // extern "C"
