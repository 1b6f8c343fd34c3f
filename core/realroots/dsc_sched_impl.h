// The work-stealing scheduler of the Descartes isolators, written once over
// an engine-traits type and instantiated by each engine in its own source.
//
// A run: the calling thread works alone on slot 0 for a head start (most
// isolations end there).  When work remains, every pool index i runs
// worker_main(i) on slot i: it steps its own worker; when that runs dry it
// takes the run mutex, probes the other slots by try-lock and steals the
// bottom (oldest, widest) cell of the fullest stack holding at least the
// steal width; the run ends when no slot is busy and every stack is empty.
// The workers' results are merged into the caller's before the worker heaps
// are released.
//
// Locks: the run mutex (statistics, steal decision, busy flags, termination)
// is taken before any slot mutex, and slot mutexes are only tried while it is
// held, so no thread waits for a slot mutex while holding the run mutex.  A
// slot's mutex guards its worker's stack: the owner's pops, pushes, pruning
// and collections, and thieves' probes and steals.  A worker collects its
// heap only under its own slot mutex, so thieves never see a stack array move.
//
// Failures: worker_main runs its loop through the run's failure record
// (sarn_failure_catch), under an error frame of its own on every index.  A
// raise there releases the mutexes it held (each held lock is guarded by a
// clean-up record), keeps the first code and message and sets the stop flag,
// which every worker checks after each step and when idle.  par_from then
// cleans up, skips the merge and raises that code again on the calling
// thread.  The slots and mutexes are guarded by a clean-up record from their
// allocation to their release, so an interrupt during the head start leaks
// nothing.
//
// The engine traits E supply:
//   worker, poly, source                     the engine's types
//   init(w, P, options, result), init_z(w, Z, prec, options, result), clear(w)
//   seed_root(w), seed_node(w, node), step(w), set_root(w), run(w)
//   isolate_01(result, P, options)           the sequential unit-interval run
//   poly_len(P), source_len(Z)
//   stats()                                  the engine's dsc_steal_stats
// and the worker record has the fields `stack`, `result`, `max_roots` and
// `mutex` of the exact engine's dsc_worker.
#ifndef SARN_DSC_SCHED_IMPL_H
#define SARN_DSC_SCHED_IMPL_H

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "realroots/dsc.h"
#include "realroots/dsc_impl.h"
#include "realroots/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool_impl.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"

// Process-wide steal statistics and cached environment values of one engine.
// The smoothed values change under `lock` (runs of the same engine on
// different threads update them concurrently); the cached values are read
// once and kept atomically.
struct dsc_steal_stats {
  pthread_mutex_t lock;
  double steal_nb;                 // smoothed number of steals
  double steal_work;               // smoothed seconds of work after a steal
  double steal_first;              // smoothed seconds of the stolen cell's first step
  std::atomic<long> min_width;     // DSC_STEAL_MIN_WIDTH; -2 unread
  std::atomic<long> yield;         // DSC_STEAL_YIELD; -1 unread
  std::atomic<long> backoff_max;   // DSC_IDLE_BACKOFF_MAX; -1 unread
  std::atomic<long> steals;        // cells stolen, in all
};

#define DSC_STEAL_STATS_INITIALIZER {PTHREAD_MUTEX_INITIALIZER, 0.0, 0.0, 0.0, {-2}, {-1}, {-1}, {0}}

inline void dsc_steal_stats_forget(dsc_steal_stats *s) {
  pthread_mutex_lock(&s->lock);
  s->steal_nb = s->steal_work = s->steal_first = 0.0;
  pthread_mutex_unlock(&s->lock);
  s->min_width.store(-2);
  s->yield.store(-1);
  s->backoff_max.store(-1);
}

// Test hooks of the scheduler, shared by every engine.  When set,
// dsc_sched_step_hook(index, steps) is called after each step of a pool run,
// with the slot's own mutex held; a raise from it is a failure of the worker.
// dsc_sched_busy_mutexes counts mutexes found still locked when a run
// destroys them.
inline void (*dsc_sched_step_hook)(int index, long steps) = nullptr;
inline std::atomic<long> dsc_sched_busy_mutexes{0};

namespace dsc_sched_detail {

inline void unlock_fn(void *m) { pthread_mutex_unlock((pthread_mutex_t *)m); }

// A mutex held across code that may raise: a clean-up record releases it when
// a raise unwinds past.
inline void lock_guarded(sarn_cleanup *rec, pthread_mutex_t *m) {
  pthread_mutex_lock(m);
  sarn_cleanup_push(rec, unlock_fn, m);
}
inline int trylock_guarded(sarn_cleanup *rec, pthread_mutex_t *m) {
  if (pthread_mutex_trylock(m) != 0) return 0;
  sarn_cleanup_push(rec, unlock_fn, m);
  return 1;
}
inline void unlock_guarded(sarn_cleanup *rec, pthread_mutex_t *m) {
  sarn_cleanup_pop(rec);
  pthread_mutex_unlock(m);
}

inline void destroy_mutex(pthread_mutex_t *m) {
  if (pthread_mutex_destroy(m) != 0) dsc_sched_busy_mutexes.fetch_add(1);
}

inline double smooth(double v, double x) { return v * 7 * 0.125 + x; }

// Heap limit of a mark: B + max(B, DSC_HEAP_SLACK) with B the bytes in use.
inline uint64_t heap_limit(vemo_heap *h) {
  uint64_t b = vemo_heap_bytes(h);
  return b + (b > DSC_HEAP_SLACK ? b : DSC_HEAP_SLACK);
}

inline long env_cached(std::atomic<long> *v, long unread, const char *name, int def) {
  long x = v->load(std::memory_order_relaxed);
  if (x == unread) {
    x = sarn_env_long(name, def);
    v->store(x, std::memory_order_relaxed);
  }
  return x;
}

}  // namespace dsc_sched_detail

template <class E>
struct dsc_sched {
  typedef typename E::worker W;
  typedef typename E::poly P;
  typedef typename E::source Z;

  struct slot {
    W worker;              // this slot's worker
    dsc_result result;     // its own result (slot 0 writes into the caller's)
    pthread_mutex_t mutex; // guards the worker's stack
    int busy;              // working on cells of its own stack
    int ready;             // worker, result and mutex initialised
  };

  struct par {
    int count;             // workers = pool indices
    slot *slots;
    pthread_mutex_t mutex; // the run mutex
    int done;              // the run is finished
    const P *input;
    const Z *input_src;
    int prec;
    dsc_options *options;  // the run's copy
    dsc_result *result;    // the caller's
    int mutex_ready;       // the run mutex is initialised
    sarn_failure failure;  // the first failure; once set, everyone leaves
    sarn_cleanup guard;    // releases slots and mutexes on an unwind
  };

  static int live(const W *w) { return dsc_stack_live(&w->stack); }

  static void init_worker(par *p, W *w, dsc_result *r) {
    if (p->input_src)
      E::init_z(w, p->input_src, p->prec, p->options, r);
    else
      E::init(w, p->input, p->options, r);
  }

  // The clean-up record of the slots and mutexes (unwinds only).
  static void release(void *d) {
    par *p = (par *)d;
    if (p->slots) {
      for (int s = 0; s < p->count; s++)
        if (p->slots[s].ready) dsc_sched_detail::destroy_mutex(&p->slots[s].mutex);
      free(p->slots);
      p->slots = nullptr;
    }
    if (p->mutex_ready) dsc_sched_detail::destroy_mutex(&p->mutex);
    p->mutex_ready = 0;
  }

  // Registers the worker's roots (and the extra node), collects the heap and
  // removes its mark, under the slot's mutex.
  static void collect(slot *s, vemo_heap *h, dsc_node *extra) {
    sarn_cleanup rec;
    dsc_sched_detail::lock_guarded(&rec, &s->mutex);
    E::set_root(&s->worker);
    if (extra) dsc_node_set_root(extra);
    collecte_heap(h);
    unmark_heap(h);
    dsc_sched_detail::unlock_guarded(&rec, &s->mutex);
  }

  // Steal width: DSC_STEAL_MIN_WIDTH when set (0 acts as 1), else adaptive.
  static int steal_width(dsc_steal_stats *st) {
    long mw = dsc_sched_detail::env_cached(&st->min_width, -2, "DSC_STEAL_MIN_WIDTH", -1);
    if (mw >= 0) return mw < 1 ? 1 : mw > 1000000000 ? 1000000000 : (int)mw;
    long y = dsc_sched_detail::env_cached(&st->yield, -1, "DSC_STEAL_YIELD", DSC_STEAL_YIELD_DEFAULT);
    pthread_mutex_lock(&st->lock);
    double nb = st->steal_nb, work = st->steal_work, first = st->steal_first;
    pthread_mutex_unlock(&st->lock);
    if (nb < DSC_STEAL_WARMUP) return DSC_STEAL_WIDE;
    double ratio = first > 0 ? work / first : 0;
    return ratio >= (double)y ? DSC_STEAL_NARROW : DSC_STEAL_WIDE;
  }

  // Under the run mutex: the slot to rob, or -1.  A slot qualifies with at
  // least w pending cells, or with any pending cell once its owner has
  // stopped (its roots cap reached), so that no cell is left behind.
  static int pick_victim(par *p, int i, int w) {
    int best = -1, most = 0;
    for (int a = 1; a < p->count; a++) {
      int j = (i + a) % p->count;
      slot *s = &p->slots[j];
      if (pthread_mutex_trylock(&s->mutex) != 0) continue;
      int n = live(&s->worker);
      pthread_mutex_unlock(&s->mutex);
      int need = s->busy ? w : 1;
      if (n >= need && n > most) {
        best = j;
        most = n;
      }
    }
    return best;
  }

  // Under the run mutex: every other slot idle, unlocked and empty.
  static int all_done(par *p, int i) {
    for (int j = 0; j < p->count; j++) {
      if (j == i) continue;
      slot *s = &p->slots[j];
      if (s->busy) return 0;
      if (pthread_mutex_trylock(&s->mutex) != 0) return 0;
      int n = live(&s->worker);
      pthread_mutex_unlock(&s->mutex);
      if (n > 0) return 0;
    }
    return 1;
  }

  static int capped(const W *w) { return dsc_stack_live(&w->result->isolated) >= w->max_roots; }

  // The body of worker_main, under its frame.
  static void work_loop(par *p, int i, dsc_node *tmp) {
    slot *me = &p->slots[i];
    W *w = &me->worker;
    dsc_steal_stats *st = E::stats();
    vemo_heap *h = sarn_default_heap();
    mark_heap(h);
    uint64_t limit = dsc_sched_detail::heap_limit(h);
    long r = 0, steps = 0;
    int stolen = 0;
    double t_steal = 0, t_first = 0, f = 0;
    sarn_cleanup rec;
    for (;;) {
      // 2. Work on the own stack.
      int first = stolen;
      for (;;) {
        int did = E::step(w);
        steps++;
        if (dsc_sched_step_hook) {
          dsc_sched_detail::lock_guarded(&rec, &me->mutex);
          dsc_sched_step_hook(i, steps);
          dsc_sched_detail::unlock_guarded(&rec, &me->mutex);
        }
        if (vemo_heap_bytes(h) > limit) {
          collect(me, h, tmp);
          mark_heap(h);
          limit = dsc_sched_detail::heap_limit(h);
        }
        if (first) {
          t_first = sarn_clock();
          f = t_first - t_steal;
          first = 0;
        }
        if (sarn_failure_stopped(&p->failure) || !did) break;
      }
      if (sarn_failure_stopped(&p->failure)) break;
      // 3. Ran dry.
      dsc_sched_detail::lock_guarded(&rec, &p->mutex);
      if (stolen) {
        double x = sarn_clock() - t_first;
        pthread_mutex_lock(&st->lock);
        st->steal_first = dsc_sched_detail::smooth(st->steal_first, f);
        st->steal_work = dsc_sched_detail::smooth(st->steal_work, x);
        st->steal_nb = dsc_sched_detail::smooth(st->steal_nb, 1);
        pthread_mutex_unlock(&st->lock);
      }
      me->busy = 0;
      if (p->done) {
        dsc_sched_detail::unlock_guarded(&rec, &p->mutex);
        break;
      }
      // 4, 5. Steal, unless this worker has reached its roots cap.
      if (!capped(w)) {
        int width = steal_width(st);
        int v = pick_victim(p, i, width);
        if (v >= 0) {
          slot *vs = &p->slots[v];
          sarn_cleanup vrec;
          int got = 0;
          if (dsc_sched_detail::trylock_guarded(&vrec, &vs->mutex)) {
            int n = live(&vs->worker);
            if (n >= (vs->busy ? width : 1)) got = dsc_stack_steal(tmp, &vs->worker.stack);
            dsc_sched_detail::unlock_guarded(&vrec, &vs->mutex);
          }
          if (got) {
            me->busy = 1;
            dsc_sched_detail::unlock_guarded(&rec, &p->mutex);
            st->steals.fetch_add(1, std::memory_order_relaxed);
            E::seed_node(w, tmp);
            t_steal = sarn_clock();
            r = 0;
            stolen = 1;
            continue;
          }
        }
      }
      // 6. Termination.
      if (all_done(p, i)) {
        p->done = 1;
        dsc_sched_detail::unlock_guarded(&rec, &p->mutex);
        break;
      }
      // 7. Idle.
      dsc_sched_detail::unlock_guarded(&rec, &p->mutex);
      if (sarn_failure_stopped(&p->failure)) break;
      r++;
      long bmax =
          dsc_sched_detail::env_cached(&st->backoff_max, -1, "DSC_IDLE_BACKOFF_MAX", DSC_IDLE_BACKOFF_MAX_DEFAULT);
      long pauses = r == 1 ? 1 : (bmax <= 0 ? 0 : (r < bmax ? r : bmax));
      for (long k = 0; k < pauses; k++) sarn_threads_pause();
      stolen = 0;
    }
    // 8. Exit.
    collect(me, h, tmp);
  }

  // The pool job: one worker per index, under an error frame of its own.
  // The body of worker_main under the run's failure record: a raise there
  // releases the held mutexes by their clean-up records and drops the marks
  // pushed since; what the worker made stays on its heap until the worker
  // heaps are released.
  struct work_arg {
    par *p;
    int i;
  };
  static void work_body(void *data) {
    work_arg *a = (work_arg *)data;
    dsc_node tmp;
    dsc_node_init(&tmp);
    work_loop(a->p, a->i, &tmp);
    dsc_node_clear(&tmp);
  }
  static void worker_main(int i, void *data) {
    par *p = (par *)data;
    work_arg a = {p, i};
    sarn_failure_catch(&p->failure, work_body, &a);
  }

  // One worker on the calling thread: from the seeds' live cells (the bottom
  // one processed first) or from the root cell.
  static void run_alone(dsc_result *result, const P *input, const Z *src, int prec, const dsc_options *o,
                        const dsc_stack *seeds) {
    W w;
    if (src)
      E::init_z(&w, src, prec, o, result);
    else
      E::init(&w, input, o, result);
    if (seeds) {
      for (int j = seeds->top - 1; j >= seeds->bottom; j--) E::seed_node(&w, &seeds->nodes[j]);
    } else {
      E::seed_root(&w);
    }
    E::run(&w);
    E::clear(&w);
  }

  // The head start of slot 0 on the calling thread, DSC_HEAD_START_MS long
  // unless DSC_SPAWN_MS in the environment says otherwise; 1 when work is
  // left.
  static int head_start(par *p) {
    slot *s0 = &p->slots[0];
    W *w = &s0->worker;
    double t0 = sarn_clock();
    double H = DSC_HEAD_START_MS * 0.001;
    int spawn = 0;
    const char *env = getenv("DSC_SPAWN_MS");
    if (env) {
      double v = atof(env);
      if (v >= 0) {
        H = v * 0.001;
        if (v == 0) spawn = 1;
      }
    }
    vemo_heap *h = sarn_default_heap();
    mark_heap(h);
    uint64_t limit = dsc_sched_detail::heap_limit(h);
    long n = 1, i = 0;
    int did;
    for (;;) {
      did = E::step(w);
      if (vemo_heap_bytes(h) > limit) {
        collect(s0, h, nullptr);
        mark_heap(h);
        limit = dsc_sched_detail::heap_limit(h);
      }
      i++;
      if (spawn) {
        if (!did || live(w) > 1) break;
        continue;
      }
      if (i < n) {
        if (!did) break;
        continue;
      }
      double e = sarn_clock() - t0;
      if (e >= H) {
        if (!did || live(w) > 1) break;
        spawn = 1;
        continue;
      }
      long g = 1;
      if (e > 0 && (double)i / e > 0) {
        double x = (H - e) * (double)i / e;
        g = x < 1 ? 1 : x > DSC_HEAD_START_STEPS_MAX ? DSC_HEAD_START_STEPS_MAX : (long)x;
      }
      n = i + g;
      if (!did) break;
    }
    collect(s0, h, nullptr);
    return did;
  }

  static void par_from(dsc_result *result, const P *input, const Z *src, int prec, const dsc_options *options,
                       int threads, const dsc_stack *seeds) {
    // 1.
    if ((src ? E::source_len(src) : E::poly_len(input)) < 2) return;
    dsc_options copy;
    if (options)
      copy = *options;
    else
      dsc_options_default(&copy);
    // 2.
    if (threads < 2) {
      copy.threads = 1;
      if (!src && !seeds)
        E::isolate_01(result, input, &copy);
      else
        run_alone(result, input, src, prec, &copy, seeds);
      return;
    }
    if (threads > SARN_MAX_THREADS) threads = SARN_MAX_THREADS;
    // 3.
    copy.max_roots = 0;
    copy.threads = 1;
    par p;
    p.count = threads;
    p.done = 0;
    p.input = input;
    p.input_src = src;
    p.prec = prec;
    p.options = &copy;
    p.result = result;
    p.mutex_ready = 0;
    sarn_failure_init(&p.failure);
    // 4.
    p.slots = (slot *)malloc((size_t)threads * sizeof(slot));
    if (!p.slots) {
      run_alone(result, input, src, prec, &copy, seeds);
      return;
    }
    sarn_cleanup_push(&p.guard, release, &p);
    pthread_mutex_init(&p.mutex, nullptr);
    p.mutex_ready = 1;
    for (int s = 0; s < threads; s++) p.slots[s].ready = p.slots[s].busy = 0;
    // 5.
    slot *s0 = &p.slots[0];
    init_worker(&p, &s0->worker, result);
    pthread_mutex_init(&s0->mutex, nullptr);
    s0->worker.mutex = &s0->mutex;
    s0->ready = 1;
    if (seeds) {
      for (int j = seeds->bottom; j < seeds->top; j++) E::seed_node(&s0->worker, &seeds->nodes[j]);
    } else {
      E::seed_root(&s0->worker);
    }
    s0->busy = 1;
    // 6, 7.
    if (head_start(&p)) {
      for (int s = 1; s < threads; s++) {
        slot *sl = &p.slots[s];
        dsc_result_init(&sl->result);
        init_worker(&p, &sl->worker, &sl->result);
        pthread_mutex_init(&sl->mutex, nullptr);
        sl->worker.mutex = &sl->mutex;
        sl->ready = 1;
      }
      sarn_threads_run(threads, worker_main, &p);
    }
    // 8.
    if (!sarn_failure_stopped(&p.failure))
      for (int s = 1; s < threads; s++)
        if (p.slots[s].ready) dsc_result_accumulate(result, &p.slots[s].result, 0, 0);
    // 9.
    sarn_cleanup_pop(&p.guard);
    for (int s = 0; s < threads; s++) {
      slot *sl = &p.slots[s];
      if (!sl->ready) continue;
      E::clear(&sl->worker);
      if (s > 0) dsc_result_clear(&sl->result);
      dsc_sched_detail::destroy_mutex(&sl->mutex);
    }
    dsc_sched_detail::destroy_mutex(&p.mutex);
    free(p.slots);
    sarn_threads_release_heaps();
    sarn_failure_rethrow(&p.failure);
  }
};

#endif
