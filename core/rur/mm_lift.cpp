// The multi-modular lift: queued or direct blocks of images combined into
// the open entries, and reconstruction passes that settle entries from the
// top of each vector down, sequentially or in waves on the pool.
#include "rur/mm_lift.h"

#include <gmp.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/sarn_error.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_pool_impl.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"
#include "rur/crt.h"
#include "rur/crt_impl.h"
#include "rur/mm_lift_impl.h"
#include "rur/tuning.h"
#include "types/elem_impl.h"
#include "types/primes.h"

namespace {

// Rebuilds vectors of rationals or integers from their residues modulo many primes. Blocks of
// images, queued or passed directly, go through combine, which extends the remainders of the open
// entries and multiplies the modulus M. mm_lift_try then derives fresh bounds from M and settles
// entries from the top of each vector, and lift_vector joins a finished vector over one
// denominator. The mm_lift object carries the shared state: settling an entry lowers the vector's
// open count and may enlarge L, which helps the entries below it. When a pass leaves entries open,
// the caller adds more primes and tries again.
int g_ratrec_par_bits = sarn::RATREC_PAR_BITS_DEFAULT;
int g_crt_par_min = sarn::CRT_PAR_MIN_DEFAULT;

// Indices of the work integers.
enum { W_PROD, W_GCD, W_N1, W_D1, W_N2, W_D2, W_N3, W_D3, W_N4, W_D4, W_H, W_NUM, W_DEN, W_ONE };

inline bz *acc_of(mm_lift *l, int i, int j) { return &l->acc.data[i].data[j]; }

// --------------------------------------------------------------------------
// Combining images.

// Combines k primes into the open entries; residue(j, i, e) gives the
// residue of entry e of vector i at prime j.  Routing is suspended by the
// caller.
template <class R>
void combine(mm_lift *l, const uint64_t *primes, int k, int workers, R residue) {
  // The open entries of the vectors are laid out as one flat list, so slices can be cut without
  // regard to vector borders. The arrays are scratch on the default heap, given back by
  // restore_heap. With no open entry the arrays still get one slot, and M still has to advance.
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  int E = 0;
  for (int i = 0; i < l->nvecs; i++) E += l->open.data[i];
  bz **x = (bz **)vemo_alloc((uint32_t)(sizeof(bz *) * (size_t)(E ? E : 1)), h);
  uint64_t **rows = (uint64_t **)vemo_alloc((uint32_t)(sizeof(uint64_t *) * (size_t)k), h);
  for (int j = 0; j < k; j++) rows[j] = (uint64_t *)vemo_alloc((uint32_t)(sizeof(uint64_t) * (size_t)(E ? E : 1)), h);
  int e = 0;
  for (int i = 0; i < l->nvecs; i++)
    for (int c = 0; c < l->open.data[i]; c++, e++) {
      x[e] = acc_of(l, i, c);
      for (int j = 0; j < k; j++) rows[j][e] = residue(j, i, c);
    }
  int par_min = __atomic_load_n(&g_crt_par_min, __ATOMIC_RELAXED);
  // Each worker should get at least par_min entries: 4 workers at 64 need 256 open entries. The
  // second test covers par_min = 0, where every worker must still have one entry.
  long need = (long)workers * par_min;
  if (need < workers) need = workers;
  if (workers > 1 && E >= need) {
    crt_slice_job job = {x, (const uint64_t *const *)rows, primes, &l->M, E, k, workers, 0};
    sarn_threads_run(workers, crt_slice, &job);
    sarn_threads_release_heaps();
    if (job.code) sarn_raise(job.code, "a slice of the CRT failed");
    // The slices work against the old M, so its product is taken here once they have finished, and
    // a failed slice raises before M moves. The other branch hands M to bz_crt_block and must not
    // multiply it again here.
    for (int j = 0; j < k; j++) mpz_mul_ui(&l->M, &l->M, primes[j]);
  } else {
    bz_crt_block(x, E, &l->M, primes, (const uint64_t *const *)rows, k);
  }
  l->nprimes += k;
  restore_heap(h);
  unmark_heap(h);
}

// --------------------------------------------------------------------------
// Reconstruction.

// The four pairs of bounds from h = floor(M / 2).
void compute_bounds(mm_lift *l) {
  // The bounds depend on M alone, so one computation serves a whole pass, and they are stale as
  // soon as more primes are combined. For the second pair, an M of 1001 bits gives the exponent
  // (1001 + 999) / 1000 = 2 and D = 101 * 4 = 404.
  bz *w = l->work;
  mpz_fdiv_q_2exp(&w[W_H], &l->M, 1);
  mm_root_pow(&w[W_N1], &w[W_H], 9, 10);
  mm_root_pow(&w[W_D1], &w[W_H], 1, 10);
  long bits = (long)mpz_sizeinbase(&l->M, 2);
  mpz_set_ui(&w[W_D2], 101);
  mpz_mul_2exp(&w[W_D2], &w[W_D2], (mp_bitcnt_t)((bits + 999) / 1000));
  mpz_fdiv_q(&w[W_N2], &l->M, &w[W_D2]);
  mpz_fdiv_q_2exp(&w[W_N2], &w[W_N2], 1);
  mpz_sqrt(&w[W_N3], &w[W_H]);
  if (mpz_sgn(&w[W_N3]) == 0) mpz_set_ui(&w[W_N3], 1);
  mpz_fdiv_q(&w[W_D3], &l->M, &w[W_N3]);
  mm_root_pow(&w[W_N4], &w[W_H], 99, 100);
  mm_root_pow(&w[W_D4], &w[W_H], 1, 100);
}

// Accepts an integer candidate x when it matches the confirming image.
bool matches(const mm_lift *l, int i, int j, const bz *n, const bz *d) {
  // Compares n / d with the image modulo pc, a prime kept out of M and therefore an independent
  // check. A denominator divisible by pc has no inverse and is refused. For n = -1, d = 2, pc = 7:
  // n becomes 6, the inverse of 2 is 4, and 24 mod 7 = 3 must equal the image.
  uint64_t pc = l->pc;
  uint64_t dm = mpz_fdiv_ui(d, pc);
  if (dm == 0) return false;
  zp64_mod mod;
  nmod_init(&mod, pc);
  uint64_t v = nmod_mul(mpz_fdiv_ui(n, pc), sarn_inv_mod_ui(dm, pc), mod);
  return v == l->conf->data[i].data[j] % pc;
}

// Commits n / d as entry (i, j), the top open entry of vector i.
void commit(mm_lift *l, int i, int j, const bz *n, const bz *d) {
  mpz_set(&l->nums.data[i].data[j], n);
  mpz_set(&l->dens.data[i].data[j], d);
  // Most denominators divide L already: a division is cheaper than a gcd.
  if (!mpz_divisible_p(&l->L, d)) mpz_lcm(&l->L, &l->L, d);
  // Lowering the count to j settles exactly this entry only if j was open - 1; any other order
  // would mark entries settled that have no value yet.
  l->open.data[i] = j;
}

// Settles entry (i, j) against the lift as it stands; 1 when it settled.
int settle_one(mm_lift *l, int i, int j) {
  bz *w = l->work;
  const bz *a = acc_of(l, i, j);
  if (l->integer_mode) {
    // Residues above h = floor(M / 2) stand for negative numbers: with M = 15 and h = 7, a
    // remainder of 13 becomes -2 while 7 stays 7.
    mpz_set(&w[W_NUM], a);
    if (mpz_cmp(&w[W_NUM], &w[W_H]) > 0) mpz_sub(&w[W_NUM], &w[W_NUM], &l->M);
    mpz_set_ui(&w[W_DEN], 1);
    bool ok;
    if (l->bits) {
      long bound = l->bits[l->bits_off[i] + j];
      // Reaching the bit bound does not waive the confirming image; it only lifts the strict ban.
      // Without strict, a match is accepted at any size of M.
      if ((long)mpz_sizeinbase(&l->M, 2) >= bound)
        ok = matches(l, i, j, &w[W_NUM], &w[W_DEN]);
      else
        ok = !l->strict && matches(l, i, j, &w[W_NUM], &w[W_DEN]);
    } else {
      ok = !l->strict && matches(l, i, j, &w[W_NUM], &w[W_DEN]);
    }
    if (!ok) return 0;
    commit(l, i, j, &w[W_NUM], &w[W_DEN]);
    return 1;
  }
  for (int t = 1; t <= 4; t++) {
    // The fourth try borrows the denominator of entry j + 1, which is settled because j is the top
    // open entry. The last entry of a vector has no such neighbour.
    if (t == 4 && j + 1 >= l->lengths.data[i]) break;
    const bz *m = t <= 2 ? &l->L : t == 3 ? &w[W_ONE] : &l->dens.data[i].data[j + 1];
    // The bounds are found by position, so the N and D indices must stay adjacent and in try
    // order: t = 3 gives W_N1 + 4 = W_N3.
    const bz *N = &w[W_N1 + 2 * (t - 1)], *D = &w[W_D1 + 2 * (t - 1)];
    if (mm_try_one(l, i, j, m, N, D, &w[W_PROD], &w[W_GCD], &w[W_NUM], &w[W_DEN])) {
      commit(l, i, j, &w[W_NUM], &w[W_DEN]);
      return 1;
    }
  }
  return 0;
}

// One job of a wave: entry (vec, col), with try 4 when top.
struct ratrec_job {
  int vec, col, top, ok;
  // The candidate, valid only when ok is set. Both numbers are kept initialised and reused from
  // wave to wave.
  bz n, d;
};

// Shared by the workers of one wave. While it runs, they only read the lift and write to the jobs
// they have drawn; commits wait until the run is over, so L and the bounds hold still.
struct ratrec_wave {
  mm_lift *lift;
  ratrec_job *jobs;
  int njobs;
  int next;          // atomic job counter
  sarn_failure fail;
};

void ratrec_worker_body(void *data) {
  ratrec_wave *wv = (ratrec_wave *)data;
  mm_lift *l = wv->lift;
  bz *w = l->work;
  // Each worker has its own temporaries, since W_PROD and W_GCD of the lift would be shared
  // between threads.
  mpz_t t, g;
  mpz_init(t);
  mpz_init(g);
  for (;;) {
    // The counter only has to hand out each index once, so relaxed order is enough. After a
    // failure in any worker the others stop before their next job.
    int k = __atomic_fetch_add(&wv->next, 1, __ATOMIC_RELAXED);
    if (k >= wv->njobs || sarn_failure_stopped(&wv->fail)) break;
    ratrec_job *jb = &wv->jobs[k];
    jb->ok = 0;
    for (int tr = 1; tr <= 4 && !jb->ok; tr++) {
      // Below the top job of a batch, the entry above is itself still open and its denominator is
      // just the initial 1, so the fourth try is left out.
      if (tr == 4 && !(jb->top && jb->col + 1 < l->lengths.data[jb->vec])) break;
      const bz *m = tr <= 2 ? &l->L : tr == 3 ? &w[W_ONE] : &l->dens.data[jb->vec].data[jb->col + 1];
      if (mm_try_one(l, jb->vec, jb->col, m, &w[W_N1 + 2 * (tr - 1)], &w[W_D1 + 2 * (tr - 1)], t, g, &jb->n, &jb->d))
        jb->ok = 1;
    }
  }
  mpz_clear(t);
  mpz_clear(g);
}

// Pool job: the whole run with routing suspended, so that the numerators
// and denominators handed back have malloc'd limbs.
void ratrec_worker(int, void *data) {
  ratrec_wave *wv = (ratrec_wave *)data;
  memory_suspend();
  sarn_failure_catch(&wv->fail, ratrec_worker_body, wv);
  memory_resume();
}

// The job arrays of the parallel pass, freed on every way out.
struct wave_arrays {
  ratrec_job *jobs;
  int njobs;       // initialised numbers
  int *batch;      // per vector
  int *active;     // per vector
};

void wave_arrays_free(void *data) {
  wave_arrays *a = (wave_arrays *)data;
  // The limbs were allocated with routing suspended and have to be released the same way. njobs
  // counts the initialised jobs, not the requested ones, so this works after a raise halfway
  // through growing the array.
  memory_suspend();
  for (int k = 0; k < a->njobs; k++) {
    mpz_clear(&a->jobs[k].n);
    mpz_clear(&a->jobs[k].d);
  }
  memory_resume();
  free(a->jobs);
  free(a->batch);
  free(a->active);
  a->jobs = nullptr;
  a->batch = a->active = nullptr;
  a->njobs = 0;
}

// Sequential settling of vector i down to `floor`; 0 at the first rejection.
int settle_down(mm_lift *l, int i, int floor) {
  while (l->open.data[i] > floor)
    if (!settle_one(l, i, l->open.data[i] - 1)) return 0;
  return 1;
}

// The waves of the parallel pass over the active vectors.
void run_waves(mm_lift *l, int workers, wave_arrays *a) {
  int n = l->nvecs;
  for (;;) {
    int total = 0;
    for (int i = 0; i < n; i++)
      if (a->active[i]) {
        if (a->batch[i] > l->open.data[i]) a->batch[i] = l->open.data[i];
        total += a->batch[i];
      }
    if (total == 0) return;
    if (total > a->njobs) {
      // Moving the jobs bytewise is fine for GMP integers, which refer to their limbs by pointer.
      // The new block is stored at once so that the cleanup frees it if something raises later.
      ratrec_job *nj = (ratrec_job *)realloc(a->jobs, sizeof(ratrec_job) * (size_t)total);
      if (!nj) sarn_raise(SARN_ENOMEM, "out of memory");
      a->jobs = nj;
      for (int k = a->njobs; k < total; k++) {
        mpz_init(&a->jobs[k].n);
        mpz_init(&a->jobs[k].d);
        a->njobs = k + 1;
      }
    }
    int k = 0;
    for (int i = 0; i < n; i++)
      if (a->active[i])
        for (int b = 0; b < a->batch[i]; b++, k++) {
          a->jobs[k].vec = i;
          a->jobs[k].col = l->open.data[i] - 1 - b;
          a->jobs[k].top = b == 0;
          a->jobs[k].ok = 0;
        }
    ratrec_wave wv;
    wv.lift = l;
    wv.jobs = a->jobs;
    wv.njobs = total;
    wv.next = 0;
    sarn_failure_init(&wv.fail);
    sarn_threads_run(workers, ratrec_worker, &wv);
    sarn_threads_release_heaps();
    sarn_failure_rethrow(&wv.fail);
    vemo_poll_interrupt();
    // Commit top down, vector by vector.
    k = 0;
    for (int i = 0; i < n; i++) {
      if (!a->active[i]) continue;
      int nb = a->batch[i], retried = 0, dead = 0;
      for (int b = 0; b < nb; b++, k++) {
        // The loop keeps counting k through the jobs of a dead vector, because the next vector's
        // jobs start right behind them. Candidates below a rejected entry are dropped even if they
        // matched, or the open entries would no longer be a prefix.
        if (dead) continue;
        ratrec_job *jb = &a->jobs[k];
        if (jb->ok) {
          commit(l, i, jb->col, &jb->n, &jb->d);
        } else {
          retried = 1;
          // A second attempt can succeed where the worker failed: L may have grown through the
          // commits just made, and the entry above is now settled, which opens the fourth try.
          if (!settle_one(l, i, jb->col)) dead = 1;
        }
      }
      if (dead) {
        a->active[i] = 0;
        continue;
      }
      if (!retried) {
        a->batch[i] *= 2;
      } else {
        // Goes on sequentially for a stretch, each entry profiting from the denominators just
        // settled, before parallel batches resume.
        int floor = l->open.data[i] - sarn::LIFT_EXTEND_PER_WORKER * workers;
        if (!settle_down(l, i, floor > 0 ? floor : 0)) a->active[i] = 0;
        a->batch[i] = workers;
      }
      if (l->open.data[i] == 0) a->active[i] = 0;
    }
  }
}

void parallel_pass(mm_lift *l, int workers) {
  int n = l->nvecs;
  wave_arrays a = {nullptr, 0, nullptr, nullptr};
  sarn_cleanup cl;
  // Registered before the first allocation, so a raise while allocating or while settling the top
  // entries also frees the arrays.
  sarn_cleanup_push(&cl, wave_arrays_free, &a);
  a.batch = (int *)calloc((size_t)(n ? n : 1), sizeof(int));
  a.active = (int *)calloc((size_t)(n ? n : 1), sizeof(int));
  if (!a.batch || !a.active) sarn_raise(SARN_ENOMEM, "out of memory");
  // Each vector's top entry on this thread; a vector that settled it and
  // has more open entries takes part in the waves.
  for (int i = 0; i < n; i++) {
    if (l->open.data[i] == 0) continue;
    // A vector whose top entry is rejected cannot progress in this pass, so it costs one attempt
    // and no pool work.
    if (settle_one(l, i, l->open.data[i] - 1) && l->open.data[i] > 0) {
      a.active[i] = 1;
      a.batch[i] = workers;
    }
  }
  // The waves under a frame of their own: a raise frees the job arrays and
  // is passed on with its code and text.
  sarn_error_frame f;
  sarn_thread_state *ts = &sarn_ts;
  int own_host = ts->_sarn_host_depth;
  if (setjmp(f.jb) == 0) {
    sarn_error_install(&f);
    run_waves(l, workers, &a);
    sarn_error_clear(&f);
  } else {
    // The jump may have left calls that had raised the depth, so the value saved before setjmp is
    // put back before the error is raised again.
    ts->_sarn_host_depth = own_host;
    sarn_cleanup_pop(&cl);
    wave_arrays_free(&a);
    sarn_raise(f.code, "%s", f.msg);
  }
  sarn_cleanup_pop(&cl);
  wave_arrays_free(&a);
}

}  // namespace

// Gives about x^(a/b) + 1, computed through the base 2 logarithm so that x may exceed the range of
// a double. The fraction of the logarithm yields a fixed-point mantissa, which is then shifted by
// the whole part. For x = 1024 and 9/10: the logarithm is 10, l = 9, and the result is 513. A
// non-positive x gives 1, and l < 1 gives 2.
void mm_root_pow(bz *r, const bz *x, int a, int b) {
  if (mpz_sgn(x) <= 0) {
    mpz_set_ui(r, 1);
    return;
  }
  long e;
  double d = mpz_get_d_2exp(&e, x);  // x = d 2^e, d in [1/2, 1)
  double l = ((double)e + __builtin_log2(d)) * a / b;
  if (l < 1) {
    mpz_set_ui(r, 2);
    return;
  }
  double fl = __builtin_floor(l);
  unsigned long mant = (unsigned long)__builtin_floor(__builtin_exp2(l - fl) * (double)(1UL << sarn::LIFT_ROOT_POW_FRAC_BITS));
  mpz_set_ui(r, mant);
  mpz_mul_2exp(r, r, (mp_bitcnt_t)fl);
  mpz_fdiv_q_2exp(r, r, sarn::LIFT_ROOT_POW_FRAC_BITS);
  mpz_add_ui(r, r, 1);
}

// Reconstructs m a instead of a, so a good guess m leaves a smaller denominator to find. For the
// entry 5/6 and m = 2 the reconstruction only has to find 5/3, and multiplying by m restores 6. If
// m holds too much, the gcd removes it: 1/3 with m = 6 gives 2/1, then 2/6, then 1/3. n and d must
// not alias m, which is read again after they are written.
int mm_try_one(const mm_lift *l, int i, int j, const bz *m, const bz *N, const bz *D, bz *t, bz *g, bz *n, bz *d) {
  const bz *a = &l->acc.data[i].data[j];
  if (mpz_cmp_ui(m, 1) == 0) {
    mpz_set(t, a);
  } else {
    mpz_mul(t, m, a);
    mpz_mod(t, t, &l->M);
  }
  if (!bz_ratrec(n, d, t, &l->M, N, D)) return 0;
  mpz_mul(d, d, m);
  mpz_gcd(g, n, d);
  if (mpz_cmp_ui(g, 1) > 0) {
    mpz_divexact(n, n, g);
    mpz_divexact(d, d, g);
  }
  return matches(l, i, j, n, d);
}

void mm_lift_init(mm_lift *l, const bup_zp64 *conf, int n, uint64_t pc) {
  memset(l, 0, sizeof *l);
  l->nvecs = n;
  l->pc = pc;
  l->conf = conf;
  l->host_mem = 1;
  // Running sums with one extra slot for the total: lengths 3, 0, 2 give offsets 0, 3, 3, 5.
  l->offsets = (int *)malloc(sizeof(int) * (size_t)(n + 1));
  if (!l->offsets) sarn_raise(SARN_ENOMEM, "out of memory");
  memory_suspend();
  vec_intgr_init(&l->lengths);
  vec_intgr_init(&l->open);
  bup_bz_init(&l->acc);
  bup_bz_init(&l->nums);
  bup_bz_init(&l->dens);
  mpz_init_set_ui(&l->M, 1);
  mpz_init_set_ui(&l->L, 1);
  for (int k = 0; k < MM_LIFT_WORK; k++) mpz_init(&l->work[k]);
  mpz_set_ui(&l->work[W_ONE], 1);
  vec_intgr_resize(&l->lengths, n, 0);
  vec_intgr_resize(&l->open, n, 0);
  bup_bz_resize(&l->acc, n, 0);
  bup_bz_resize(&l->nums, n, 0);
  bup_bz_resize(&l->dens, n, 0);
  int off = 0;
  for (int i = 0; i < n; i++) {
    int len = conf->data[i].dim;
    l->lengths.data[i] = l->open.data[i] = len;
    l->offsets[i] = off;
    off += len;
    vec_bz_resize(&l->acc.data[i], len, 0);
    vec_bz_resize(&l->nums.data[i], len, 0);
    vec_bz_resize(&l->dens.data[i], len, 0);
    for (int j = 0; j < len; j++) mpz_set_ui(&l->dens.data[i].data[j], 1);
  }
  l->offsets[n] = off;
  l->total = off;
  memory_resume();
}

void mm_lift_clear(mm_lift *l) {
  // The integers must be released under the routing they were made with, which host_mem records.
  // The plain arrays below come from malloc in either case.
  if (l->host_mem) memory_suspend();
  vec_intgr_clear(&l->lengths);
  vec_intgr_clear(&l->open);
  bup_bz_clear(&l->acc);
  bup_bz_clear(&l->nums);
  bup_bz_clear(&l->dens);
  mpz_clear(&l->M);
  mpz_clear(&l->L);
  for (int k = 0; k < MM_LIFT_WORK; k++) mpz_clear(&l->work[k]);
  if (l->host_mem) memory_resume();
  free(l->bits);
  free(l->bits_off);
  free(l->offsets);
  free(l->qrows);
  free(l->qprimes);
  free(l->qtags);
  memset(l, 0, sizeof *l);
}

void mm_lift_set_integer(mm_lift *l, const int *bounds, int strict) {
  l->integer_mode = 1;
  l->strict = strict;
  free(l->bits);
  free(l->bits_off);
  l->bits = l->bits_off = nullptr;
  if (bounds) {
    // Needs an initialised lift, since the total and the offsets size and index the copy. Calling
    // again replaces the earlier bounds, and null removes them.
    l->bits = (int *)malloc(sizeof(int) * (size_t)(l->total ? l->total : 1));
    l->bits_off = (int *)malloc(sizeof(int) * (size_t)(l->nvecs ? l->nvecs : 1));
    if (!l->bits || !l->bits_off) sarn_raise(SARN_ENOMEM, "out of memory");
    memcpy(l->bits, bounds, sizeof(int) * (size_t)l->total);
    for (int i = 0; i < l->nvecs; i++) l->bits_off[i] = l->offsets[i];
  }
}

void mm_lift_set_root(mm_lift *l) {
  vec_intgr_set_root(&l->lengths);
  vec_intgr_set_root(&l->open);
  bup_bz_set_root(&l->acc);
  bup_bz_set_root(&l->nums);
  bup_bz_set_root(&l->dens);
  // The integers' limbs are malloc'd: registered for form, the collector
  // leaves limbs outside its heap alone.
  bz_set_root(&l->M);
  bz_set_root(&l->L);
  for (int k = 0; k < MM_LIFT_WORK; k++) bz_set_root(&l->work[k]);
}

int mm_lift_mostly_open(const mm_lift *l) {
  if (l->nvecs == 0) return 0;
  long len = 0, open = 0;
  for (int i = 0; i < l->nvecs; i++) {
    len += l->lengths.data[i];
    open += l->open.data[i];
  }
  // The comparison is strict: of 10 entries, 6 open give 1 and 5 open give 0.
  return len < 2 * open;
}

int mm_next_block(int n, int batch) {
  if (batch < 1) batch = 1;
  // For n = 250 and batch = 8, want is 25, which is rounded up to 32.
  int want = n / 10 > batch ? n / 10 : batch;
  return (want + batch - 1) / batch * batch;
}

int mm_set_lift_thresholds(int ratrec_bits, int crt_per_thread) {
  __atomic_store_n(&g_ratrec_par_bits, ratrec_bits < 0 ? sarn::RATREC_PAR_BITS_DEFAULT : ratrec_bits,
                   __ATOMIC_RELAXED);
  __atomic_store_n(&g_crt_par_min, crt_per_thread < 0 ? sarn::CRT_PAR_MIN_DEFAULT : crt_per_thread, __ATOMIC_RELAXED);
  return 0;
}

uint32_t *mm_lift_queue(mm_lift *l, uint64_t p, int tag) {
  if (l->qcount == l->qcap) {
    int cap = l->qcap ? 2 * l->qcap : sarn::LIFT_QUEUE_START;
    size_t rows = sizeof(uint32_t) * (size_t)cap * (size_t)(l->total ? l->total : 1);
    uint32_t *r = (uint32_t *)realloc(l->qrows, rows);
    if (!r) sarn_raise(SARN_ENOMEM, "out of memory (%zu bytes for the images awaiting the lift)", rows);
    l->qrows = r;
    uint64_t *qp = (uint64_t *)realloc(l->qprimes, sizeof(uint64_t) * (size_t)cap);
    if (!qp) sarn_raise(SARN_ENOMEM, "out of memory (%zu bytes for the images awaiting the lift)", sizeof(uint64_t) * (size_t)cap);
    l->qprimes = qp;
    int *qt = (int *)realloc(l->qtags, sizeof(int) * (size_t)cap);
    if (!qt) sarn_raise(SARN_ENOMEM, "out of memory (%zu bytes for the images awaiting the lift)", sizeof(int) * (size_t)cap);
    l->qtags = qt;
    // The capacity is raised only after all three arrays have grown, so a failed allocation leaves
    // a queue that is still usable at its old size.
    l->qcap = cap;
  }
  int k = l->qcount++;
  l->qprimes[k] = p;
  l->qtags[k] = tag;
  // The row already counts as queued, so it must be filled before the next flush. The pointer
  // holds only until the queue grows or a flush shifts the rows.
  return l->qrows + (size_t)k * (size_t)l->total;
}

void mm_lift_flush(mm_lift *l, int k, int workers) {
  if (k > l->qcount) k = l->qcount;
  if (k <= 0) return;
  memory_suspend();
  const uint32_t *rows = l->qrows;
  const int *off = l->offsets;
  size_t tot = (size_t)l->total;
  combine(l, l->qprimes, k, workers,
          [rows, off, tot](int j, int i, int c) { return (uint64_t)rows[(size_t)j * tot + (size_t)off[i] + (size_t)c]; });
  memory_resume();
  int rest = l->qcount - k;
  if (rest > 0) {
    // Source and target overlap when more rows remain than were combined, as with k = 1 and 3
    // left, hence memmove. The three arrays shift together to keep prime, tag and row matched.
    memmove(l->qrows, l->qrows + (size_t)k * tot, sizeof(uint32_t) * (size_t)rest * tot);
    memmove(l->qprimes, l->qprimes + k, sizeof(uint64_t) * (size_t)rest);
    memmove(l->qtags, l->qtags + k, sizeof(int) * (size_t)rest);
  }
  l->qcount = rest;
}

void mm_lift_add_block(mm_lift *l, const uint64_t *primes, int k, const void *images, int wide, long stride,
                       const int *voffs, int workers) {
  if (k <= 0) return;
  memory_suspend();
  if (wide) {
    const uint64_t *im = (const uint64_t *)images;
    // Rows keep their full layout although settled entries are skipped: residue c of vector i
    // under prime j sits at j * stride + voffs[i] + c.
    combine(l, primes, k, workers, [im, stride, voffs](int j, int i, int c) { return im[j * stride + voffs[i] + c]; });
  } else {
    const uint32_t *im = (const uint32_t *)images;
    combine(l, primes, k, workers,
            [im, stride, voffs](int j, int i, int c) { return (uint64_t)im[j * stride + voffs[i] + c]; });
  }
  memory_resume();
}

int mm_lift_try(mm_lift *l, int workers) {
  if (mpz_cmp_ui(&l->M, 2) < 0) return 0;
  memory_suspend();
  compute_bounds(l);
  int par_bits = __atomic_load_n(&g_ratrec_par_bits, __ATOMIC_RELAXED);
  if (workers < 2 || (long)mpz_sizeinbase(&l->M, 2) < par_bits) {
    for (int i = 0; i < l->nvecs; i++) {
      // A rejection ends the work on this vector only; the others are still tried, and the final
      // loop finds out whether anything is left open.
      settle_down(l, i, 0);
      vemo_poll_interrupt();
    }
  } else {
    parallel_pass(l, workers);
  }
  memory_resume();
  for (int i = 0; i < l->nvecs; i++)
    if (l->open.data[i] > 0) return 0;
  return 1;
}

// Meant for a settled vector: entries 1/2 and 5/6 give q = 6 and P = 3, 5. The divisions are exact
// because q is a multiple of each denominator. Routing is not suspended here, so the results are
// allocated under whatever the caller has in force.
void lift_vector(dup_bz *P, bz *q, const mm_lift *l, int i) {
  int n = l->lengths.data[i];
  mpz_set_ui(q, 1);
  for (int j = 0; j < n; j++) mpz_lcm(q, q, &l->dens.data[i].data[j]);
  vec_bz_resize(P, n, 0);
  mpz_t t;
  mpz_init(t);
  for (int j = 0; j < n; j++) {
    mpz_divexact(t, q, &l->dens.data[i].data[j]);
    mpz_mul(&P->data[j], t, &l->nums.data[i].data[j]);
  }
  mpz_clear(t);
  dup_bz_normalize(P);
}
