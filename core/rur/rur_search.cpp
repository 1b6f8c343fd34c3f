// The separating-element search of the RUR modulo a prime: the variables of
// the input, then linear forms by the plan's strategy, on the calling thread
// or, for two strategies, on the pool.
#include "rur/rur_search.h"

#include <limits.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "quotient/krylov.h"
#include "quotient/mulop.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_gc.h"
#include "runtime/vemo_heap.h"
#include "rur/rur_modp.h"
#include "rur/rur_modp_impl.h"
#include "rur/rur_zp_log_impl.h"
#include "rur/tuning.h"
#include "types/primes.h"

extern "C" {

// The row index is the plan number taken by rur_zp32_search and returned by the name lookup, so
// reordering rows changes the meaning of stored numbers. The two integers are first phase and
// strategy: random_last {1, 3} tries the last variable if it is free, then random forms, while
// variables {0, 0} tries no form at all.
const sep_plan sarn_sep_plans[RUR_SEP_PLANS] = {{"sparse", 0, 1},        {"random_free", 0, 3}, {"variables", 0, 0},
                                                {"incremental", 0, 2},   {"adaptive", 0, 4},    {"random_last", 1, 3},
                                                {"random_direct", 2, 3}, {"l0_norm", 0, 5},     {"mron_0l", 0, 6},
                                                {"deterministic", 1, 7}};

// Starting coefficient bound of the random strategy and fixed bound of the support strategies.
int sarn_rur_bound = 100;
// The bound grows eightfold per round, so six rounds from 100 end at 3276800. Coefficients are
// stored as int, which limits how far the two settings can be raised together.
int sarn_rur_random_rounds = 6;

}  // extern "C"

namespace {

// The strategies of the plans.
enum {
  STRAT_NONE = 0,
  STRAT_SPARSE = 1,
  STRAT_INCREMENTAL = 2,
  STRAT_RANDOM = 3,
  STRAT_ADAPTIVE = 4,
  STRAT_SUPPORT_UP = 5,
  STRAT_SUPPORT_DOWN = 6,
  STRAT_POWERS = 7
};

// The first phases.
enum { PHASE_ALL_FREE = 0, PHASE_LAST = 1, PHASE_NONE = 2 };

// A coefficient uniform on [-a, -1] and [1, a] from the SplitMix64 state.
int64_t rng_coeff(uint64_t *state, int64_t a) {
  *state += 0x9e3779b97f4a7c15ull;
  uint64_t z = *state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  z ^= z >> 31;
  // The residue lies in [0, 2a - 1], the difference in [-a, a - 1], and shifting the non-negative
  // half up by one leaves out zero. With a = 2 the residues 0, 1, 2, 3 give -2, -1, 1, 2. The
  // bound a must be at least 1.
  int64_t v = (int64_t)(z % (uint64_t)(2 * a)) - a;
  return v >= 0 ? v + 1 : v;
}

// The next value of a coefficient in the walk 0, -1, 1, -2, 2, ...
int walk(int c) { return c >= 0 ? -c - 1 : -c; }

// The state of one search.
struct search {
  const polys_zp32 *basis;
  int n;
  // Dimension of the input's quotient, -1 until search_body has built it.
  int D;
  int *free_vars;  // the free variables, increasing
  int k;
  // Holds the input's quotient and table only until the first form is tried: build_form clears the
  // record and reuses it for the extended system. Whatever needs the input's table must run before
  // that.
  rurwork_zp32 work;   // the search's own work record
  rurwork_zp32 work2;  // the confirmation of the adaptive strategy
  rurparam_zp32 param;
  int *form;
  // Prune bound handed by address to the candidate tests, so one bound serves the variables of the
  // first phase and the later forms.
  int best;
  // Seeded with a constant, so a search draws the same coefficients on every run.
  uint64_t rng;
  int filled;  // the input's table holds the basis rows
};

// Tries the search's form with the shared prune bound (or none).
int try_current(search *s, bool prune) {
  return try_form(&s->param, s->basis, s->form, &s->work, prune ? &s->best : nullptr);
}

// Strategy 1 from the current form: w is the variable changed last (-1 none).
int sparse_loop(search *s) {
  int w = -1, cycle = 0;
  for (;;) {
    const int st = try_current(s, true);
    if (st == RUR_CAND_KEPT) return 1;
    // A form that was pruned leaves w alone, so the walk goes on changing the variable last
    // blamed. If the form itself (extended index 0) is blamed, w becomes -1 and the cyclic choice
    // below takes over.
    if (st == RUR_CAND_REFUSED) w = s->param.fail_var - 1;  // extended index -> input index
    int target = -1;
    for (int i = 0; i < s->k; i++)
      if (w >= 0 && s->free_vars[i] == w) target = w;
    if (target < 0) {
      // With no free variable to blame, the free variables take turns; for k = 3 the positions run
      // 0, 1, 2, 0.
      target = s->free_vars[cycle];
      cycle = (cycle + 1) % s->k;
    }
    // Only one coefficient moves per trial; starting from 1 it goes to -2, 2, -3, 3. The loop has
    // no trial limit and ends when a form is kept or a raise leaves it.
    s->form[target] = walk(s->form[target]);
  }
}

int strategy_sparse(search *s) {
  memset(s->form, 0, (size_t)s->n * sizeof(int));
  // The start is the last free variable minus the one before it: with x1, x2, x3 all free, x3 -
  // x2.
  s->form[s->free_vars[s->k - 1]] = 1;
  if (s->k > 1) s->form[s->free_vars[s->k - 2]] = -1;
  return sparse_loop(s);
}

int strategy_random(search *s) {
  const int rounds = sarn_rur_random_rounds;
  if (rounds < 1) return 0;
  int64_t bound = sarn_rur_bound;
  for (int r = 0; r < rounds; r++, bound *= 8) {
    memset(s->form, 0, (size_t)s->n * sizeof(int));
    // Every free variable gets a nonzero coefficient. The other variables keep the zero set just
    // above.
    for (int i = 0; i < s->k; i++) s->form[s->free_vars[i]] = (int)rng_coeff(&s->rng, bound);
    if (try_current(s, true) == RUR_CAND_KEPT) return 1;
  }
  return 0;
}

int strategy_supports(search *s, bool down) {
  const int k = s->k;
  // Supports start at size 2, because single variables belong to the first phase; one free
  // variable therefore leaves nothing to try.
  if (k == 1) return 0;
  int *pos = (int *)vemo_alloc((uint32_t)((size_t)k * sizeof(int)), sarn_default_heap());
  // Small supports come first, with one random form per subset. For k = 3 the positions are {0,1},
  // {0,2}, {1,2}, {0,1,2}; with down set they count from the last free variable backwards.
  for (int sz = 2; sz <= k; sz++) {
    for (int i = 0; i < sz; i++) pos[i] = i;
    for (;;) {
      memset(s->form, 0, (size_t)s->n * sizeof(int));
      for (int i = 0; i < sz; i++) {
        const int v = down ? s->free_vars[k - 1 - pos[i]] : s->free_vars[pos[i]];
        s->form[v] = (int)rng_coeff(&s->rng, sarn_rur_bound);
      }
      if (try_current(s, true) == RUR_CAND_KEPT) return 1;
      // The next sz-subset in lexicographic order.
      int i = sz - 1;
      while (i >= 0 && pos[i] == k - sz + i) i--;
      // No position can advance, so all subsets of this size are done. Otherwise position i moves
      // up and those after it follow closely: for k = 4 and size 2, {0,3} becomes {1,2}.
      if (i < 0) break;
      pos[i]++;
      for (int j = i + 1; j < sz; j++) pos[j] = pos[j - 1] + 1;
    }
  }
  return 0;
}

int strategy_powers(search *s) {
  const int64_t k = s->k, D = s->D;
  // The forms are x + a y + a^2 z + ... in the free variables. Two points that differ in a free
  // variable collide for at most k - 1 values of a, and there are D(D-1)/2 pairs, so N values
  // outnumber the bad ones while they stay distinct modulo p. For k = 3 and D = 4, N is 18 against
  // at most 12.
  const int64_t twice = k * D * (D - 1);
  if (twice < 2) return 0;
  const int64_t N = twice / 2;
  const uint32_t p = sarn_ts.sarn_zp32_mod.p;
  for (int64_t a = 1; a <= N; a++) {
    memset(s->form, 0, (size_t)s->n * sizeof(int));
    s->form[s->free_vars[0]] = 1;
    int64_t pw = 1;
    bool modular = false;
    for (int j = 1; j < s->k; j++) {
      // Powers stay exact integers while the product fits an int. For a = 2000 these are 1, 2000,
      // 4000000, and the next one would overflow.
      if (!modular && pw <= INT_MAX / a) {
        pw *= a;
      } else {
        // From here on pw is a residue and no longer the true power, so the exact branch must not
        // be entered again for this a.
        modular = true;
        pw = (int64_t)(((uint64_t)(pw % p) * (uint64_t)(a % p)) % p);
      }
      s->form[s->free_vars[j]] = (int)pw;
    }
    if (try_current(s, true) == RUR_CAND_KEPT) return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Pool items of the parallel strategies.

struct pool_job;
typedef int (*pool_fn)(pool_job *job, int slot, int item);

// One batch on the pool: the caller's prime, the job function, a work record
// and a form buffer per slot, a result per item.
struct pool_job {
  // The modulus is per-thread state, so each item sets it on its worker before doing arithmetic.
  uint32_t p;
  pool_fn fn;
  const polys_zp32 *basis;
  int n;
  rurwork_zp32 *works;  // one per slot (malloc)
  int *forms;           // n ints per slot (strategy 2) or per item (strategy 4) (malloc)
  int *results;         // one per item (malloc)
  // Strategy 2: the current form, the variable and the first trial.
  const int *form;
  int var;
  int j0;
  // Strategy 4: the parameterizations of the items (malloc).
  rurparam_zp32 *params;
};

// Runs one item under an error frame of its own, because a raise is a long jump and must not leave
// the worker's stack. The raise becomes a negative result that the calling thread examines after
// the batch.
int pool_guarded(pool_job *job, int slot, int item) {
  sarn_error_frame fr;
  volatile int result = 0;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    result = job->fn(job, slot, item);
    sarn_error_clear(&fr);
    return result;
  }
  // The raise may have left the slot's record partly built; its flags tell the clear which parts
  // exist.
  rurwork_zp32_clear(&job->works[slot]);
  // A code that is not negative is replaced, so that a failed item cannot be read as a refusal or
  // an acceptance.
  return fr.code < 0 ? fr.code : SARN_EINTERNAL;
}

void pool_item(int item, int slot, void *data) {
  pool_job *job = (pool_job *)data;
  zp32_set_modulus(job->p);
  job->results[item] = pool_guarded(job, slot, item);
}

// Strategy 2: trial j0 + item for the job's variable.
int trial_one(pool_job *job, int slot, int item) {
  // Items run at the same time with different coefficients for the same variable, so each works on
  // its slot's copy of the form.
  int *form = job->forms + (size_t)slot * job->n;
  memcpy(form, job->form, (size_t)job->n * sizeof(int));
  const int j = job->j0 + item;
  // Trials 0, 1, 2, 3, 4 give 0, 1, -1, 2, -2, the same numbering as in incremental_choose.
  form[job->var] = j % 2 ? (j + 1) / 2 : -(j / 2);
  return form_separates_var(job->basis, form, job->var, &job->works[slot]);
}

// Strategy 4: form item with a prune bound of its own.
int fbatch_one(pool_job *job, int slot, int item) {
  // A bound shared between workers would make the outcome depend on their timing.
  int best = 0;
  return try_form(&job->params[item], job->basis, job->forms + (size_t)item * job->n, &job->works[slot], &best);
}

// The malloc'd parts of a batch, freed by a clean-up on a raise.
struct batch_mem {
  pool_job job;
  int slots;
  // Links this struct into the thread's clean-up list, so the struct must stay in place until
  // batch_close pops it.
  sarn_cleanup node;
};

void batch_free(void *data) {
  batch_mem *m = (batch_mem *)data;
  free(m->job.works);
  free(m->job.forms);
  free(m->job.results);
  free(m->job.params);
  m->job.works = nullptr;
  m->job.forms = nullptr;
  m->job.results = nullptr;
  m->job.params = nullptr;
}

void batch_open(batch_mem *m, search *s, int slots, int items, int form_rows, bool params) {
  memset(m, 0, sizeof *m);
  m->slots = slots;
  m->job.p = sarn_ts.sarn_zp32_mod.p;
  m->job.basis = s->basis;
  m->job.n = s->n;
  // Pushed before the first allocation, so a raise on a failed calloc frees what was obtained. The
  // memset above leaves the remaining pointers null, which free accepts.
  sarn_cleanup_push(&m->node, batch_free, m);
  m->job.works = (rurwork_zp32 *)calloc((size_t)slots, sizeof(rurwork_zp32));
  m->job.forms = (int *)calloc((size_t)form_rows * (size_t)s->n, sizeof(int));
  m->job.results = (int *)calloc((size_t)items, sizeof(int));
  if (params) m->job.params = (rurparam_zp32 *)calloc((size_t)items, sizeof(rurparam_zp32));
  if (!m->job.works || !m->job.forms || !m->job.results || (params && !m->job.params))
    sarn_raise(SARN_ENOMEM, "out of memory");
}

void batch_close(batch_mem *m) {
  // Popped before freeing: the node lies in the caller's stack frame and must not stay listed once
  // that frame is gone.
  sarn_cleanup_pop(&m->node);
  batch_free(m);
}

// After a batch: every slot's work record cleared, the worker heaps released.
void batch_settle(batch_mem *m) {
  // After this call anything the items left on the worker heaps is gone, while the malloc'd
  // results can still be read.
  for (int i = 0; i < m->slots; i++) rurwork_zp32_clear(&m->job.works[i]);
  sarn_threads_release_heaps();
}

// The coefficient of variable w: the first trial of 0, 1, -1, 2, ... that
// form_separates_var accepts; returns that test's result.
int incremental_choose(search *s, int w, int threads, int *trials) {
  if (threads <= 1) {
    for (int j = 0;; j++) {
      s->form[w] = j % 2 ? (j + 1) / 2 : -(j / 2);
      (*trials)++;
      const int r = form_separates_var(s->basis, s->form, w, &s->work);
      if (r != 0) return r;
    }
  }
  batch_mem m;
  batch_open(&m, s, threads, threads, threads, false);
  m.job.fn = trial_one;
  m.job.form = s->form;
  m.job.var = w;
  // Each round tests one block of consecutive trials. With 4 threads the second block is trials 4
  // to 7, the coefficients -2, 3, -3, 4.
  for (int j0 = 0;; j0 += threads) {
    m.job.j0 = j0;
    sarn_threads_for(threads, threads, pool_item, &m.job);
    batch_settle(&m);
    *trials += threads;
    for (int i = 0; i < threads; i++) {
      // Scanning in trial order picks the lowest accepted trial, the one the serial loop would
      // stop at. A failure raises only if no lower trial was accepted; later ones are ignored.
      const int r = m.job.results[i];
      if (r == 0) continue;
      if (r < 0) sarn_raise(r, "a candidate of the incremental search failed");
      const int j = j0 + i;
      s->form[w] = j % 2 ? (j + 1) / 2 : -(j / 2);
      batch_close(&m);
      return r;
    }
  }
}

int strategy_incremental(search *s) {
  const int k = s->k;
  int64_t *weight = (int64_t *)vemo_alloc((uint32_t)((size_t)k * sizeof(int64_t)), sarn_default_heap());
  int *order = (int *)vemo_alloc((uint32_t)((size_t)k * sizeof(int)), sarn_default_heap());
  // The weights below need the input's table, so it is filled here if the first phase did not do
  // so, and before any form reuses the work record.
  if (!s->filled) table_zp32_fill(&s->work.t, s->basis);
  s->filled = 1;
  for (int i = 0; i < k; i++) {
    const int v = s->free_vars[i];
    table_zp32_cyclic(&s->work.t, v);
    mulop_zp32 op;
    mulop_zp32_assemble(&op, &s->work.t, v);
    mulop_shape shape;
    mulop_zp32_shape(&shape, &op);
    mulop_zp32_clear(&op);
    // Variables whose multiplication operator has fewer entries enter the form first.
    weight[i] = shape.entries;
    order[i] = i;
  }
  // Increasing weight; equal weights keep the higher index first.
  for (int i = 1; i < k; i++)
    for (int j = i; j > 0; j--) {
      const int a = order[j - 1], b = order[j];
      // Weights 5, 3, 3 for positions 0, 1, 2 give the order 2, 1, 0.
      if (weight[b] < weight[a] || (weight[b] == weight[a] && b > a)) {
        order[j - 1] = b;
        order[j] = a;
      } else {
        break;
      }
    }
  const bool talk = sarn_alg_verbose > 1;
  if (talk) {
    sarn_printf("(sparsity:");
    for (int i = 0; i < k; i++) sarn_printf(" x%d %ld", s->free_vars[order[i]] + 1, (long)weight[order[i]]);
    sarn_printf(") ");
  }
  memset(s->form, 0, (size_t)s->n * sizeof(int));
  // The lightest variable has coefficient 1; the others join one at a time, each coefficient fixed
  // before the next is chosen.
  s->form[s->free_vars[order[0]]] = 1;
  if (talk) sarn_printf("(incremental: x%d", s->free_vars[order[0]] + 1);
  const int threads = rur_zp_search_threads();
  int trials = 0;
  for (int i = 1; i < k; i++) {
    const int w = s->free_vars[order[i]];
    const int r = incremental_choose(s, w, threads, &trials);
    if (talk) sarn_printf(" %+d x%d", s->form[w], w + 1);
    // Result 2 means the form already generates the whole quotient, so the remaining variables
    // keep coefficient 0.
    if (r == 2) break;
  }
  if (talk) sarn_printf(", %d candidates on %d threads) ", trials, threads);
  // The steps above tested one variable at a time, so the finished form still needs the full test.
  // It runs without a prune bound, so a bound left by the first phase cannot reject it.
  if (try_current(s, false) == RUR_CAND_KEPT) return 1;
  if (sarn_alg_verbose > 0)
    sarn_printf("(incremental search: the form does not separate modulo p, sparse escalation from it) ");
  // The walk continues from the form just built, not from the usual start of the sparse strategy.
  return sparse_loop(s);
}

// At most 24 * 8 = 192 forms, with a coefficient bound that doubles from 2 to 2^24 and so fits an
// int.
enum { ADAPTIVE_ROUNDS = 24, ADAPTIVE_FORMS = 8 };

int strategy_adaptive(search *s) {
  const int threads = rur_zp_search_threads();
  int64_t bound = 2;
  for (int r = 0; r < ADAPTIVE_ROUNDS; r++, bound *= 2) {
    int *forms = (int *)vemo_alloc((uint32_t)((size_t)ADAPTIVE_FORMS * s->n * sizeof(int)), sarn_default_heap());
    memset(forms, 0, (size_t)ADAPTIVE_FORMS * s->n * sizeof(int));
    // All forms of a round are drawn before any is tested, so the random sequence does not depend
    // on the thread count.
    for (int b = 0; b < ADAPTIVE_FORMS; b++)
      for (int i = 0; i < s->k; i++) forms[(size_t)b * s->n + s->free_vars[i]] = (int)rng_coeff(&s->rng, bound);
    if (threads <= 1) {
      for (int b = 0; b < ADAPTIVE_FORMS; b++) {
        memcpy(s->form, forms + (size_t)b * s->n, (size_t)s->n * sizeof(int));
        if (try_current(s, true) == RUR_CAND_KEPT) return 1;
      }
      continue;
    }
    const int slots = threads < ADAPTIVE_FORMS ? threads : ADAPTIVE_FORMS;
    batch_mem m;
    batch_open(&m, s, slots, ADAPTIVE_FORMS, ADAPTIVE_FORMS, true);
    memcpy(m.job.forms, forms, (size_t)ADAPTIVE_FORMS * s->n * sizeof(int));
    m.job.fn = fbatch_one;
    sarn_threads_for(ADAPTIVE_FORMS, slots, pool_item, &m.job);
    int win = -1, error = 0;
    for (int b = 0; b < ADAPTIVE_FORMS; b++) {
      const int st = m.job.results[b];
      if (st == RUR_CAND_KEPT) {
        // The lowest-numbered kept form wins, whichever worker finished first.
        if (win < 0) win = b;
      } else if (st < 0 && st != RUR_CAND_PRUNED && win < 0 && error == 0) {
        // Being pruned is a normal refusal, not an error. A real error counts only when no
        // lower-numbered form was kept; it then raises even if a later form was kept, just as the
        // serial loop would have stopped there.
        error = st;
      }
    }
    // The items' parameterizations live on the worker heaps, which go now.
    batch_settle(&m);
    batch_close(&m);
    if (error) sarn_raise(error, "a form of the adaptive random search failed");
    if (win < 0) continue;
    memcpy(s->form, forms + (size_t)win * s->n, (size_t)s->n * sizeof(int));
    int best = 0;
    // The winner is computed again so that its parameterization lies on the calling thread's heap.
    // The bound starts at 0 as it did on the worker, so a different outcome is treated as an
    // internal error.
    const int st = try_form(&s->param, s->basis, s->form, &s->work2, &best);
    rurwork_zp32_clear(&s->work2);
    if (st != RUR_CAND_KEPT) sarn_raise(SARN_EINTERNAL, "a form separates on a worker, not on the calling thread");
    return 1;
  }
  return 0;
}

int run_strategy(search *s, int strategy) {
  switch (strategy) {
    case STRAT_SPARSE: return strategy_sparse(s);
    case STRAT_INCREMENTAL: return strategy_incremental(s);
    case STRAT_RANDOM: return strategy_random(s);
    case STRAT_ADAPTIVE: return strategy_adaptive(s);
    case STRAT_SUPPORT_UP: return strategy_supports(s, false);
    case STRAT_SUPPORT_DOWN: return strategy_supports(s, true);
    case STRAT_POWERS: return strategy_powers(s);
    // Covers STRAT_NONE: no form is tried and the search reports that nothing was found.
    default: return 0;
  }
}

// The extended system of a form and its quotient and table in work, under
// the caller's heap mark.
void build_form(polys_zp32 *ext, const polys_zp32 *basis, const int *form, rurwork_zp32 *work) {
  rurwork_zp32_clear(work);
  // The form becomes variable 0 of the extended system and input variable v becomes v + 1, hence
  // the index shifts in the callers.
  polys_zp32_adjoin_form(ext, basis, form);
  vec_intgr lead;
  vec_intgr_init(&lead);
  polys_zp32_leading(&lead, ext);
  const int qs = quotient_build(&work->q, ext->nvars, &lead, ext->npolys);
  // Set before the status is checked, so that a failed build is still cleared after the raise. The
  // table built next keeps to this same quotient record.
  work->q_built = 1;
  if (qs != QUOTIENT_BUILT) sarn_raise(qs, "the basis extended by a form is not zero-dimensional");
  table_zp32_init(&work->t, &work->q);
  work->t_built = 1;
}

// The search between its heap mark and its error frame; the state is the
// caller's (volatile where read after a raise).
int search_body(rur_zp32 *rur, search *s, const sep_plan *plan) {
  const int n = s->n;
  vec_intgr lead;
  vec_intgr_init(&lead);
  polys_zp32_leading(&lead, s->basis);
  const int qs = quotient_build(&s->work.q, n, &lead, s->basis->npolys);
  s->work.q_built = 1;
  // Returned as a plain code, not raised; the dimension in the result then stays -1.
  if (qs != QUOTIENT_BUILT) return qs;
  s->D = s->work.q.dim;
  int *flags = (int *)vemo_alloc((uint32_t)((size_t)n * sizeof(int)), sarn_default_heap());
  s->k = quotient_free_variables(flags, n, &lead, s->basis->npolys);
  s->free_vars = (int *)vemo_alloc((uint32_t)((size_t)(n > 0 ? n : 1) * sizeof(int)), sarn_default_heap());
  s->form = (int *)vemo_alloc((uint32_t)((size_t)(n > 0 ? n : 1) * sizeof(int)), sarn_default_heap());
  for (int i = 0, j = 0; i < n; i++)
    if (flags[i]) s->free_vars[j++] = i;
  table_zp32_init(&s->work.t, &s->work.q);
  s->work.t_built = 1;
  // The candidate variables.
  int *cands = flags;  // reused
  int nc = 0;
  if (s->k == 0) {
    // Without free variables the last variable is the sole candidate under every plan, and no
    // strategy follows if it fails.
    cands[nc++] = n - 1;
  } else if (plan->first_phase == PHASE_ALL_FREE) {
    // Reuses the flags array, which is possible because free_vars has already been extracted; the
    // last free variable is tried first.
    for (int i = s->k - 1; i >= 0; i--) cands[nc++] = s->free_vars[i];
  } else if (plan->first_phase == PHASE_LAST && s->free_vars[s->k - 1] == n - 1) {
    // If the last variable is not free there is no candidate, and the search goes straight to the
    // strategy.
    cands[nc++] = n - 1;
  }
  int kept_var = -1;
  if (nc > 0) {
    table_zp32_fill(&s->work.t, s->basis);
    s->filled = 1;
    vemo_heap *h = sarn_default_heap();
    for (int i = 0; i < nc && kept_var < 0; i++) {
      const int v = cands[i];
      // Each candidate works above a heap mark of its own. The table and the parameterization are
      // registered before the collection, so they survive it while the candidate's scratch memory
      // goes; the table then serves the next candidate.
      mark_heap(h);
      if (sarn_alg_verbose > 1) sarn_printf("[x%d]", v + 1);
      int st;
      if (rur_zp_engine() == RUR_ENGINE_FGLM && s->D > 1)
        st = rur_zp32_fglm_candidate(&s->param, s->basis, &s->work.t, v, -1, 1, &s->best);
      else
        st = candidate_steps(&s->param, s->basis, &s->work.t, v, -1, 1, &s->best, 0);
      if (st == RUR_CAND_KEPT) kept_var = v;
      table_zp32_set_root(&s->work.t);
      rurparam_zp32_set_root(&s->param);
      collecte_heap(h);
      unmark_heap(h);
    }
  }
  // Stored before the outcome is known, so the caller learns the dimension even when no separating
  // element is found.
  rur->D = s->D;
  int found = kept_var >= 0;
  if (!found && s->k > 0) found = run_strategy(s, plan->strategy);
  if (!found) return 0;
  rur->nvars = n;
  vec_intgr_resize(&rur->form, n, 0);
  // A kept variable is written as a unit form: with n = 3 and kept_var = 1 the form is 0, 1, 0.
  for (int i = 0; i < n; i++) rur->form.data[i] = kept_var >= 0 ? (i == kept_var) : s->form[i];
  rur->sep_var = kept_var;
  assemble_result_zp32(rur, &s->param, n, kept_var);
  rurparam_zp32_clear(&s->param);
  return 1;
}

}  // namespace

extern "C" {

void rurwork_zp32_clear(rurwork_zp32 *work) {
  // The table goes before the quotient it was built on. Resetting the flags makes a second call do
  // nothing.
  if (work->t_built) table_zp32_clear(&work->t);
  if (work->q_built) quotient_clear(&work->q);
  work->t_built = 0;
  work->q_built = 0;
}

int rur_sep_strategy_of_name(const char *name) {
  if (!name) return -1;
  for (int i = 0; i < RUR_SEP_PLANS; i++)
    if (strcmp(name, sarn_sep_plans[i].name) == 0) return i;
  return -1;
}

const char *rur_sep_strategy_name(int index) {
  // The string belongs to the static plan table, so the caller must not free it.
  return index >= 0 && index < RUR_SEP_PLANS ? sarn_sep_plans[index].name : nullptr;
}

// Tests a form by making it variable 0 of an extended system and running the ordinary candidate
// test on that variable. On success param survives on the caller's heap; on refusal all heap
// memory of the trial is dropped. The work record ends up cleared either way.
int try_form(rurparam_zp32 *param, const polys_zp32 *basis, const int *form, rurwork_zp32 *work, int *best) {
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  polys_zp32 ext;
  build_form(&ext, basis, form, work);
  rur_zp_note_form(form, basis->nvars);
  const int st = rur_zp32_candidate(param, &ext, &work->t, 0, -1, 1, best);
  rurwork_zp32_clear(work);
  if (st == RUR_CAND_KEPT) {
    rurparam_zp32_set_root(param);
    collecte_heap(h);
    unmark_heap(h);
    return st;
  }
  // Saved before the heap is restored, because param must then be initialised afresh while the
  // sparse walk still needs to know which variable failed.
  const int fail_var = param->fail_var;
  restore_heap(h);
  unmark_heap(h);
  rurparam_zp32_init(param);
  param->fail_var = fail_var;
  return st;
}

// A cheaper test than try_form: it asks only whether var can be expressed through the form. It
// returns 2 when the form generates the whole quotient, which includes D <= 1, and otherwise the
// verdict for that one variable.
int form_separates_var(const polys_zp32 *basis, const int *form, int var, rurwork_zp32 *work) {
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  polys_zp32 ext;
  build_form(&ext, basis, form, work);
  table_zp32 *t = &work->t;
  const int D = work->q.dim;
  int r = 2;
  if (D > 1) {
    table_zp32_fill(t, &ext);
    table_zp32_cyclic(t, 0);
    krylov_zp32 k;
    krylov_zp32_first_variable(&k, t, 0);
    // A minimal polynomial shorter than D means the powers of the form do not span the quotient,
    // so var is tested against the squarefree part.
    if (k.minpoly.dim < D) {
      table_zp32_full(t);
      dup_zp32 f;
      vec_zp32_init(&f);
      rur_zp32_squarefree_minpoly(&f, &k.minpoly);
      bivlex_zp32 biv;
      krylov_zp32_biv_lex(&biv, t, &k, var + 1);
      dup_zp32 g;
      vec_zp32_init(&g);
      r = level_accepted(rur_zp32_coord_from_bivlex(&g, &f, &biv, 1), var);
    }
    krylov_zp32_clear(&k);
  }
  rurwork_zp32_clear(work);
  // Just an integer leaves this function, so everything allocated since the mark can be dropped.
  restore_heap(h);
  unmark_heap(h);
  return r;
}

int rur_zp32_search(rur_zp32 *rur, const polys_zp32 *basis, int plan) {
  // The result is initialised before the plan number is checked, so it is well-formed even when
  // the plan is rejected.
  rur->nvars = 0;
  rur->sep_var = -1;
  rur->D = -1;
  vec_intgr_init(&rur->form);
  bup_zp32_init(&rur->polys);
  bup_zp32_init(&rur->mfac);
  vec_intgr_init(&rur->mfac_exps);
  if (plan < 0 || plan >= RUR_SEP_PLANS) return SARN_EINPUT;
  vemo_heap *h = sarn_default_heap();
  mark_heap(h);
  search s;
  // Zeroes the built flags of both work records, which the clears on every exit path rely on.
  memset(&s, 0, sizeof s);
  s.basis = basis;
  s.n = basis->nvars;
  s.D = -1;
  s.best = 0;
  s.rng = sarn::RUR_SEARCH_SEED;
  rurparam_zp32_init(&s.param);
  search *volatile sp = &s;
  sarn_error_frame fr;
  int result;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    result = search_body(rur, &s, &sarn_sep_plans[plan]);
    rurwork_zp32_clear(&s.work);
    rurwork_zp32_clear(&s.work2);
    sarn_error_clear(&fr);
  } else {
    search *st = sp;
    // Recovers the dimension after a raise. The record may hold an extended system by then, but
    // adjoining a variable equal to a linear form does not change the dimension.
    if (st->work.t_built) rur->D = st->work.q.dim;
    rurwork_zp32_clear(&st->work);
    rurwork_zp32_clear(&st->work2);
    restore_heap(h);
    unmark_heap(h);
    // The vectors may point into heap memory that was just restored, so they are initialised
    // again, not cleared.
    vec_intgr_init(&rur->form);
    bup_zp32_init(&rur->polys);
    bup_zp32_init(&rur->mfac);
    vec_intgr_init(&rur->mfac_exps);
    rur->nvars = 0;
    rur->sep_var = -1;
    return fr.code < 0 ? fr.code : SARN_EINTERNAL;
  }
  if (result != 1) {
    rur->nvars = 0;
    rur->sep_var = -1;
    vec_intgr_init(&rur->form);
    bup_zp32_init(&rur->polys);
    bup_zp32_init(&rur->mfac);
    vec_intgr_init(&rur->mfac_exps);
  }
  // Registering the result first lets it survive the collection down to the mark; the search's
  // other heap memory is released.
  rur_zp32_set_root(rur);
  collecte_heap(h);
  unmark_heap(h);
  return result;
}

}  // extern "C"
