// Settings, candidate figures, candidate log and step totals of the RUR
// modulo a prime.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "quotient/mulop_impl.h"
#include "rur/rur_zp_log_impl.h"

namespace {

// Process settings, read and written with relaxed atomics (a host may change
// them while other threads compute).
int process_engine = -1;  // -1: not yet decided
int process_multiplicities = 0;

// Minus 1 means no override in both thread settings; 0 is a real choice that hides a process value
// of 1 or more.
__thread int thread_engine = -1;
__thread int thread_multiplicities = -1;

// Process totals, under steps_lock.
pthread_mutex_t steps_lock = PTHREAD_MUTEX_INITIALIZER;
double total_steps[RUR_STEP_SLOTS];
int total_candidates = 0;
int total_computed = 0;
double total_wall = 0.0;

// The flag is read afresh on each call, so it may change between the opening and the closing of a
// candidate.
inline bool steps_on() { return __atomic_load_n(&sarn_rur_steps_on, __ATOMIC_RELAXED) != 0; }

// Writes the form text into out (cap bytes, cap >= 1) and stops once stop
// characters are written; every print is limited to what is left.
void form_text(char *out, int cap, int stop, const int *coefs, int n) {
  int len = 0;
  out[0] = 0;
  for (int i = 0; i < n && len < stop; i++) {
    // snprintf returns the length the text would have had, so len can pass cap when a print is
    // cut; the test below then leaves the loop before cap - len turns negative. Coefficients 3,
    // -1, 12 give "3,-1,12".
    int w = snprintf(out + len, (size_t)(cap - len), "%s%d", i == 0 ? "" : ",", coefs[i]);
    if (w < 0) break;
    len += w;
    if (len >= cap - 1) break;
  }
}

}  // namespace

extern "C" {

__thread int sarn_cur_deg_minpoly = -1;
__thread int sarn_cur_deg_squarefree = -1;
__thread int sarn_cur_dim = 0;
__thread int sarn_cur_w_degree = -1;
__thread int sarn_cur_w_certified = 0;
__thread long sarn_cur_w_products = 0;
__thread int sarn_have_next_form_t = 0;
__thread char sarn_next_form_t[RUR_FORM_TEXT];
__thread int sarn_search_threads = 1;
__thread double sarn_t_src_mult = 0.0;
__thread rur_zp_times sarn_search_times;
// Each thread grows and empties its own array, so the log needs no lock; tlog_n entries are in use
// out of tlog_cap allocated.
__thread rur_zp_cand_entry *tlog = nullptr;
__thread long tlog_n = 0;
__thread long tlog_cap = 0;

// The cast folds both range checks into one: -1 becomes the largest unsigned value and fails the
// comparison.
int rur_zp_has_engine(int e) { return (unsigned)e < RUR_ENGINE_COUNT; }

int rur_zp_set_engine(int e) {
  if (!rur_zp_has_engine(e)) return 0;
  __atomic_store_n(&process_engine, e, __ATOMIC_RELAXED);
  return 1;
}

void rur_zp_set_thread_engine(int e) { thread_engine = rur_zp_has_engine(e) ? e : -1; }

// A thread override returns before the environment is looked at and leaves the process engine
// undecided. Once a value of 0 or more is stored, nothing here brings back -1, because the setter
// refuses it.
int rur_zp_engine(void) {
  if (thread_engine >= 0) return thread_engine;
  int e = __atomic_load_n(&process_engine, __ATOMIC_RELAXED);
  if (e >= 0) return e;
  const char *env = getenv("RUR_MODP_ENGINE");
  int v = RUR_ENGINE_TABLE;
  if (env && strcmp(env, "fglm") == 0) v = RUR_ENGINE_FGLM;
  if (env && strcmp(env, "wiedemann") == 0) v = RUR_ENGINE_WIEDEMANN;
  // A setting made meanwhile by another thread wins over the variable.
  int expected = -1;
  // Several threads may get this far together, but one exchange succeeds. A failed exchange writes
  // the stored engine into expected, so the losers return the same engine as the winner.
  if (!__atomic_compare_exchange_n(&process_engine, &expected, v, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
    return expected;
  return v;
}

int rur_zp_set_multiplicities(int flag) {
  const int v = flag != 0;
  __atomic_store_n(&process_multiplicities, v, __ATOMIC_RELAXED);
  return v;
}

int rur_zp_set_thread_multiplicities(int flag) {
  // A flag of 5 becomes 1, 0 stays 0 and forces the setting off for this thread, and -7 becomes
  // -1, which hands the choice back to the process value.
  thread_multiplicities = flag < 0 ? -1 : flag != 0;
  return thread_multiplicities;
}

int rur_zp_multiplicities(void) {
  if (thread_multiplicities >= 0) return thread_multiplicities;
  return __atomic_load_n(&process_multiplicities, __ATOMIC_RELAXED);
}

void rur_zp_set_search_threads(int count) { sarn_search_threads = count <= 0 ? 1 : count; }

int rur_zp_search_threads(void) { return sarn_search_threads; }

void cand_begin(rur_cand_start *s) {
  sarn_cur_deg_minpoly = -1;
  sarn_cur_deg_squarefree = -1;
  sarn_cur_dim = 0;
  sarn_cur_w_degree = -1;
  sarn_cur_w_certified = 0;
  sarn_cur_w_products = 0;
  // Cleared so that a candidate that records no operator shape is logged with zeros and not with
  // its predecessor's counts.
  memset(&sarn_mulop_last_shape, 0, sizeof sarn_mulop_last_shape);
  s->on = steps_on();
  s->t0 = s->on ? rur_steps_clock() : 0.0;
  for (int i = 0; i < RUR_STEP_SLOTS; i++) s->slots[i] = sarn_rur_steps[i];
}

void cand_note_degrees(int deg_minpoly, int deg_squarefree, int D) {
  sarn_cur_deg_minpoly = deg_minpoly;
  sarn_cur_deg_squarefree = deg_squarefree;
  sarn_cur_dim = D;
}

// The values last until the next cand_begin on this thread; before any cand_note_degrees they read
// -1, -1 and 0.
void rur_zp_last_degrees(int *deg_minpoly, int *deg_squarefree, int *D) {
  if (deg_minpoly) *deg_minpoly = sarn_cur_deg_minpoly;
  if (deg_squarefree) *deg_squarefree = sarn_cur_deg_squarefree;
  if (D) *D = sarn_cur_dim;
}

double cand_end(const rur_cand_start *s, int computed) {
  rur_zp_times *st = &sarn_search_times;
  st->candidates++;
  if (computed) st->computed++;
  // The test uses the state saved at the start, not the current flag: had the timers been off
  // then, t0 would be 0.0 and the difference would be the whole clock reading.
  if (s->on) {
    const double wall = rur_steps_clock() - s->t0;
    st->wall += wall;
    st->last_wall = wall;
    // The slots are running totals, so a share is a difference: 1.2 at the start and 1.5 now give
    // 0.3. Zeroing the slots between cand_begin and cand_end would make shares negative.
    for (int i = 0; i < RUR_STEP_SLOTS; i++) st->last[i] = sarn_rur_steps[i] - s->slots[i];
  }
  return st->last[RUR_STEP_ELIM];
}

void rur_zp_note_form(const int *coefs, int n) {
  // The loop starts a print only below 240 characters, and a comma with an int takes at most 12,
  // so the text ends by 251 and fits the 256 bytes uncut. A second call before the next log entry
  // replaces the first text.
  form_text(sarn_next_form_t, RUR_FORM_TEXT, RUR_FORM_STOP, coefs, n);
  sarn_have_next_form_t = 1;
}

void rur_zp_form_string(char *out, int size, const int *coefs, int n) {
  if (size <= 0) return;
  if (size < RUR_FORM_MARGIN) {
    out[0] = 0;
    return;
  }
  // A size of 16 gives a stop of 0 and thus an empty string; a size of 17 leaves room for the
  // first coefficient alone.
  form_text(out, size, size - RUR_FORM_MARGIN, coefs, n);
}

// The log owns the returned entry and its extra text. The pointer holds until the next append,
// which may move the array, or until the log is reset.
rur_zp_cand_entry *rur_zp_cand_log(int var, int outcome, int fail_var, int deg_minpoly, int deg_squarefree, double wall,
                                   double sym, double minpoly, double bivlex, double charpoly, double coord,
                                   const char *extra) {
  if (!steps_on()) {
    // The pending text is dropped here too, or it would be attached to an unrelated candidate once
    // the timers are on again.
    sarn_have_next_form_t = 0;
    return nullptr;
  }
  if (tlog_n == tlog_cap) {
    const long cap = tlog_cap == 0 ? (long)RUR_LOG_FIRST : 2 * tlog_cap;
    // The result goes to a separate pointer because a failed realloc leaves the old array valid,
    // and the entries logged so far must stay reachable. Capacities run 16, 32, 64 and so on.
    void *grown = realloc(tlog, (size_t)cap * sizeof *tlog);
    if (!grown) return nullptr;
    tlog = (rur_zp_cand_entry *)grown;
    tlog_cap = cap;
  }
  rur_zp_cand_entry *e = &tlog[tlog_n++];
  // Neither fresh memory from realloc nor an entry reused after a reset is blank; zeroing gives
  // has_form 0 and a null extra, which the writer and the reset rely on.
  memset(e, 0, sizeof *e);
  if (sarn_have_next_form_t) {
    memcpy(e->form, sarn_next_form_t, sizeof e->form);
    e->form[sizeof e->form - 1] = 0;
    e->has_form = 1;
    sarn_have_next_form_t = 0;
  }
  e->var = var;
  e->outcome = outcome;
  e->fail_var = fail_var;
  e->deg_minpoly = deg_minpoly;
  e->deg_squarefree = deg_squarefree;
  e->wall = wall;
  e->sym = sym;
  e->minpoly = minpoly;
  e->bivlex = bivlex;
  e->charpoly = charpoly;
  // A negative coord is logged as zero seconds.
  e->coord = coord < 0 ? 0.0 : coord;
  if (extra) {
    const size_t n = strlen(extra) + 1;
    e->extra = (char *)malloc(n);
    // The entry is already counted at this point and stays in the log without its extra text,
    // which the writer prints as empty.
    if (!e->extra) return nullptr;
    memcpy(e->extra, extra, n);
  }
  return e;
}

// Call it after cand_end, which fills the step shares read here, and before the next cand_begin,
// which clears the degrees and the operator shape. The extra text can live on the stack because
// rur_zp_cand_log copies it.
void cand_log(int outcome, int var, int fail_var, double wall) {
  if (!steps_on()) {
    sarn_have_next_form_t = 0;
    return;
  }
  const rur_zp_times *st = &sarn_search_times;
  char extra[RUR_LOG_EXTRA];
  snprintf(extra, sizeof extra,
           "products=%.3f elim=%.3f op_single=%ld op_dense=%ld op_entries=%ld op_nnz=%ld D=%d w_products=%ld "
           "w_certified=%d w_degree=%d",
           st->last[RUR_STEP_PRODUCTS], st->last[RUR_STEP_ELIM], (long)sarn_mulop_last_shape.singletons,
           (long)sarn_mulop_last_shape.dense, (long)sarn_mulop_last_shape.entries, (long)sarn_mulop_last_shape.nonzeros,
           sarn_cur_dim, sarn_cur_w_products, sarn_cur_w_certified, sarn_cur_w_degree);
  rur_zp_cand_log(var, outcome, fail_var, sarn_cur_deg_minpoly, sarn_cur_deg_squarefree, wall, st->last[RUR_STEP_SYM],
                  st->last[RUR_STEP_MINPOLY], st->last[RUR_STEP_BIVLEX], st->last[RUR_STEP_CHARPOLY],
                  st->last[RUR_STEP_COORD], extra);
}

const char *rur_zp_outcome_name(int status) {
  switch (status) {
    case RUR_CAND_KEPT: return "kept";
    case RUR_CAND_PRUNED: return "pruned";
    case RUR_CAND_REFUSED: return "refused";
    // Any other status lands here, RUR_CAND_UNDECIDED included.
    default: return "error";
  }
}

void rur_zp_write_candidates(FILE *stream) {
  for (long i = 0; i < tlog_n; i++) {
    const rur_zp_cand_entry *e = &tlog[i];
    // Variables are printed from 1: var 0 shows as sep=1, and a fail_var of -1 shows as 0, meaning
    // none.
    fprintf(stream,
            "cand: i=%ld of=%ld kind=%s sep=%d form=%s outcome=%s fail_var=%d deg_minpoly=%d deg_squarefree=%d "
            "wall=%.3f sym=%.3f minpoly=%.3f bivlex=%.3f charpoly=%.3f coord=%.3f %s\n",
            i + 1, tlog_n, e->has_form ? "form" : "var", e->var + 1, e->has_form ? e->form : "-",
            rur_zp_outcome_name(e->outcome), e->fail_var + 1, e->deg_minpoly, e->deg_squarefree, e->wall, e->sym,
            e->minpoly, e->bivlex, e->charpoly, e->coord, e->extra ? e->extra : "");
  }
}

void rur_zp_cand_reset(void) {
  for (long i = tlog_n - 1; i >= 0; i--) {
    free(tlog[i].extra);
    tlog[i].extra = nullptr;
  }
  // The capacity is kept, so the next entries reuse the array without a new allocation.
  tlog_n = 0;
  sarn_have_next_form_t = 0;
}

void rur_zp32_search_times_reset(void) {
  memset(&sarn_search_times, 0, sizeof sarn_search_times);
  for (int i = 0; i < RUR_STEP_SLOTS; i++) sarn_rur_steps[i] = 0.0;
  memset(&sarn_mulop_last_shape, 0, sizeof sarn_mulop_last_shape);
  rur_zp_cand_reset();
}

void rur_zp_search_times(rur_zp_times *out) {
  if (!out) return;
  *out = sarn_search_times;
  // The live slots overwrite the steps field of the copy, since the functions here accumulate step
  // time in sarn_rur_steps and not in that field.
  for (int i = 0; i < RUR_STEP_SLOTS; i++) out->steps[i] = sarn_rur_steps[i];
}

double rur_zp_src_multiplicities_time(void) { return sarn_t_src_mult; }

void rur_zp_steps_flush(void) {
  // With the timers off the thread's figures stay as they are, and a later flush with the timers
  // on still adds them.
  if (!steps_on()) return;
  rur_zp_times *st = &sarn_search_times;
  pthread_mutex_lock(&steps_lock);
  for (int i = 0; i < RUR_STEP_SLOTS; i++) total_steps[i] += sarn_rur_steps[i];
  total_candidates += st->candidates;
  total_computed += st->computed;
  total_wall += st->wall;
  pthread_mutex_unlock(&steps_lock);
  // Zeroing after the addition keeps a second flush from counting the same work twice. It needs no
  // lock because these figures belong to the calling thread; the candidate log is left alone.
  for (int i = 0; i < RUR_STEP_SLOTS; i++) sarn_rur_steps[i] = 0.0;
  memset(st, 0, sizeof *st);
}

// One lock covers the whole copy, so the slots, counts and wall time come from the same set of
// flushes. A non-null steps needs room for RUR_STEP_SLOTS values.
void rur_zp_steps_global(double *steps, int *candidates, int *computed, double *wall) {
  pthread_mutex_lock(&steps_lock);
  if (steps)
    for (int i = 0; i < RUR_STEP_SLOTS; i++) steps[i] = total_steps[i];
  if (candidates) *candidates = total_candidates;
  if (computed) *computed = total_computed;
  if (wall) *wall = total_wall;
  pthread_mutex_unlock(&steps_lock);
}

// Figures that threads have not flushed yet are untouched and enter the new totals at their next
// flush.
void rur_zp_steps_global_reset(void) {
  pthread_mutex_lock(&steps_lock);
  for (int i = 0; i < RUR_STEP_SLOTS; i++) total_steps[i] = 0.0;
  total_candidates = 0;
  total_computed = 0;
  total_wall = 0.0;
  pthread_mutex_unlock(&steps_lock);
}

}  // extern "C"
