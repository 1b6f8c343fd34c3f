// The FGLM engine of the RUR modulo a prime: the symbolic FGLM set-up cached
// on the quotient for every prime and thread, the candidate that binds it to
// the table's prime, and the source whose bivariate levels and characteristic
// polynomial come from the FGLM run (or, for the characteristic polynomial,
// from the chains the bivariate pass kept), with the per-thread figures.
#include <pthread.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "poly/bup_zp.h"
#include "poly/dup_zp.h"
#include "quotient/fglm.h"
#include "quotient/fglm_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"
#include "runtime/vemo_heap.h"
#include "rur/rur_fglm_impl.h"
#include "rur/rur_modp.h"
#include "rur/rur_zp_log_impl.h"

namespace {

constexpr char OUT_OF_MEMORY[] = "out of memory";
constexpr char CHAINS_SHORT[] = "fglm: chains that do not fill the quotient";

// The cached part attached to a quotient: the set-up and the term counts of
// the basis it was built from (both malloc'd, the set-up in system blocks).
struct fglm_aux {
  // Owned here and released through fglm_aux_free; runs for any prime and any thread only read it.
  fglm_sym *sym;
  int32_t *nterms;
};

// Guards the creation of the cached parts of every quotient.
pthread_mutex_t aux_lock = PTHREAD_MUTEX_INITIALIZER;
// Set-ups built so far (every quotient, every thread).
long sym_builds = 0;

// -1 until read from RUR_FGLM_CHI or set: 1 takes the characteristic
// polynomial from the kept chains, 0 from the run.
int chi_route = -1;

// The figures of the calling thread.
struct fglm_figures {
  int deg_minpoly, deg_squarefree;  // current candidate, -1 unset
  // The last_ figures mean something only while have_last is 1; a reset clears the flag and leaves
  // the values.
  int have_last, last_dmin, last_dsqf;
  fglm_run_stats last_fst;
  // The t_ fields add up over the thread's candidates until a reset; the l_ fields hold the share
  // of the latest candidate.
  double t_wall, t_chi, t_biv, t_min, t_sym;
  double l_wall, l_chi, l_biv, l_min, l_sym;
  // n_cand counts candidates that obtained a run, n_param those of them that went on to the
  // parameterization instead of being pruned.
  int n_param, n_cand;
  fglm_op_times t_ops, l_ops;
};
__thread fglm_figures fig = {-1, -1, 0, -1, -1, {}, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}};

// Settles the route at the first call that finds -1, so a later change of the environment has no
// effect. Only the exact value "krylov" gives 1; an unset variable or any other text gives 0.
int route() {
  int r = __atomic_load_n(&chi_route, __ATOMIC_RELAXED);
  if (r < 0) {
    const char *e = getenv("RUR_FGLM_CHI");
    r = e && strcmp(e, "krylov") == 0 ? 1 : 0;
    __atomic_store_n(&chi_route, r, __ATOMIC_RELAXED);
  }
  return r;
}

// The cached set-up of q when this unit attached it, else null.
const fglm_sym *attached(const quotient *q) {
  // The function pointer doubles as a type tag: aux is read as fglm_aux only when this unit's
  // release function sits beside it. The acquire load pairs with the release store in
  // symbolic_part, so a thread that sees the tag also sees the finished set-up.
  if (__atomic_load_n(&q->aux_free, __ATOMIC_ACQUIRE) != fglm_aux_free) return nullptr;
  const fglm_aux *a = (const fglm_aux *)__atomic_load_n(&q->aux, __ATOMIC_ACQUIRE);
  return a ? a->sym : nullptr;
}

// Never asks for zero bytes: an empty request becomes 8.
void *heap_block(size_t bytes) { return vemo_alloc((uint32_t)(bytes > 0 ? bytes : 8), sarn_default_heap()); }

void src_free(void *user) {
  fglm_src *s = (fglm_src *)user;
  fglm_src_clear(s);
  free(s);
}

}  // namespace

extern "C" {

void fglm_aux_free(void *aux) {
  fglm_aux *a = (fglm_aux *)aux;
  if (!a) return;
  fglm_sym_free(a->sym);
  free(a->nterms);
  free(a);
}

long rur_fglm_sym_builds(void) { return __atomic_load_n(&sym_builds, __ATOMIC_RELAXED); }

// Double-checked creation: the first look takes no lock, and a miss is checked again under
// aux_lock, which stays held during the build so that one thread builds and the others wait. The
// basis is read only when nothing is cached; afterwards each call gets the set-up of the first
// basis, whatever basis it passes.
const fglm_sym *symbolic_part(quotient *q, const polys_zp32 *basis) {
  const fglm_sym *ready = attached(q);
  if (ready) return ready;
  pthread_mutex_lock(&aux_lock);
  // Another thread may have attached its set-up while this one waited for the lock.
  ready = attached(q);
  if (ready) {
    pthread_mutex_unlock(&aux_lock);
    return ready;
  }
  const double t0 = sarn_clock();
  const int m = basis->npolys;
  fglm_aux *a = (fglm_aux *)calloc(1, sizeof(fglm_aux));
  int32_t *nterms = (int32_t *)malloc((size_t)(m > 0 ? m : 1) * sizeof(int32_t));
  if (!a || !nterms) {
    free(a);
    free(nterms);
    // Each failing path unlocks before it raises: a raise jumps out of this function, and the lock
    // would stay held.
    pthread_mutex_unlock(&aux_lock);
    sarn_raise(SARN_ENOMEM, OUT_OF_MEMORY);
  }
  a->nterms = nterms;
  // Offsets 0, 3, 7 give the term counts 3 and 4.
  for (int k = 0; k < m; k++) nterms[k] = basis->offsets.data[k + 1] - basis->offsets.data[k];
  // The set-up outlives this frame and is shared: it is built outside any
  // open system-block region, so that no later unwind of this thread frees
  // it under the quotient.
  const int depth = sarn_sys_region_depth();
  sarn_sys_unwind(sarn_sys_mark(), 0);
  char msg[256];
  msg[0] = 0;
  fglm_sym *volatile sym = nullptr;
  sarn_error_frame fr;
  // A private frame catches a raise from the build, so that the region depth, the half-made part
  // and the lock are put right before the error is raised again to the caller.
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    sym = fglm_sym_new(q->nvars, m, nterms, basis->exps.data, q->normal.data, (uint32_t)q->dim, msg, sizeof msg);
    sarn_error_clear(&fr);
  } else {
    sarn_sys_unwind(sarn_sys_mark(), depth);
    fglm_aux_free(a);
    pthread_mutex_unlock(&aux_lock);
    // The text goes through "%s" because a percent sign in it must not be read as a format.
    sarn_raise(fr.code < 0 ? fr.code : SARN_EINTERNAL, "%s", fr.msg);
  }
  sarn_sys_unwind(sarn_sys_mark(), depth);
  // A null result without a raise is the other way to fail: the reason is then in msg, which
  // starts as an empty string, and it is reported as bad input.
  if (!sym) {
    fglm_aux_free(a);
    pthread_mutex_unlock(&aux_lock);
    sarn_raise(SARN_EINPUT, "%s", msg);
  }
  a->sym = sym;
  // The data pointer goes first and the tag second. In the opposite order a reader in attached
  // could match the tag and still load the old aux.
  __atomic_store_n(&q->aux, (void *)a, __ATOMIC_RELEASE);
  __atomic_store_n(&q->aux_free, (quotient_aux_free_fn)fglm_aux_free, __ATOMIC_RELEASE);
  __atomic_add_fetch(&sym_builds, 1, __ATOMIC_RELAXED);
  // The clock started after the lock was taken, so time spent waiting for another thread's build
  // is charged to nobody here.
  fig.t_sym += sarn_clock() - t0;
  pthread_mutex_unlock(&aux_lock);
  return sym;
}

// Builds the set-up ahead of the candidates and turns a raise into a return value: 0 on success,
// else the negative error code.
int rur_zp32_fglm_prepare(quotient *q, const polys_zp32 *basis) {
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    symbolic_part(q, basis);
    sarn_error_clear(&fr);
    return 0;
  }
  return fr.code < 0 ? fr.code : SARN_EINTERNAL;
}

// Overrides the environment, since route reads it only while the value is -1. Any nonzero flag
// counts as 1, and the stored value is returned.
int rur_zp32_fglm_set_charpoly_krylov(int flag) {
  const int v = flag != 0 ? 1 : 0;
  __atomic_store_n(&chi_route, v, __ATOMIC_RELAXED);
  return v;
}

// Works on a partly filled source too, because candidate starts from zeroed memory. The entries of
// per_var point into the batches, so only the array itself is freed; the kept bases are owned and
// cleared one by one.
void fglm_src_clear(fglm_src *s) {
  for (int b = 0; b < s->nbatches; b++) {
    for (int i = 0; i < s->batch_count[b]; i++) fglm_zp32_biv_clear(&s->batch[b][i]);
    free(s->batch[b]);
    s->batch[b] = nullptr;
    s->batch_count[b] = 0;
  }
  s->nbatches = 0;
  for (int i = 0; i < s->nkept; i++) bivlex_zp32_clear(&s->kept[i]);
  free(s->kept);
  s->kept = nullptr;
  s->nkept = s->kept_cap = 0;
  free(s->per_var);
  s->per_var = nullptr;
  vec_zp32_clear(&s->minpoly);
  if (s->run) {
    // The variable only has to exist; its value is not looked at. The report must come before the
    // run is freed.
    if (getenv("F4C_FGLM_VERBOSE")) fglm_zp32_run_report(s->run, stderr);
    fglm_zp32_run_free(s->run);
    s->run = nullptr;
  }
}

// Answers from per_var when w was computed before, otherwise runs a batch over vars first. The
// caller must have w among the variables of that batch, which means vars[0] when the batch holds
// one variable.
void src_bivlex(void *user, bivlex_zp32 *out, int w, const int *vars, int count) {
  fglm_src *s = (fglm_src *)user;
  if (w < 0 || w >= s->nvars) sarn_raise(SARN_EINTERNAL, "fglm: variable out of range, or w == v");
  if (!s->per_var[w]) {
    // Two batches are enough: in a search the first variable alone and then the rest, outside a
    // search everything at once. A third one means the requests did not follow that pattern.
    if (s->nbatches >= 2) sarn_raise(SARN_EINTERNAL, "fglm: unexpected request");
    // In the search a candidate that fails on its first variable costs that
    // variable only.
    const int all = !(s->search && s->nbatches == 0);
    // With count 3, the first request of a search computes 1 variable; outside a search it
    // computes all 3.
    const int nch = all ? count : 1;
    // Must be asked for before the bivariate run below. The chains are kept on each batch, whereas
    // the characteristic polynomial is not requested with the lone first variable of a search.
    if (rur_zp_multiplicities()) {
      if (route() == 1)
        fglm_zp32_keep_chains(s->run, 1);
      else if (all)
        fglm_zp32_want_charpoly(s->run, 1);
    }
    fglm_zp32_biv *res = (fglm_zp32_biv *)calloc((size_t)(nch > 0 ? nch : 1), sizeof(fglm_zp32_biv));
    if (!res) sarn_raise(SARN_ENOMEM, OUT_OF_MEMORY);
    // Recorded before the computation, so that a raise below still lets fglm_src_clear release the
    // zeroed or partly filled results.
    s->batch[s->nbatches] = res;
    s->batch_count[s->nbatches] = nch;
    s->nbatches++;
    const double t0 = sarn_clock();
    if (fglm_zp32_bivariate(s->run, s->var, nch, vars, res) != FGLM_OK) {
      if (fglm_zp32_chi_failed(s->run)) sarn_raise(SARN_EINTERNAL, CHAINS_SHORT);
      sarn_raise(SARN_EINTERNAL, "fglm: variable out of range, or w == v");
    }
    for (int i = 0; i < nch; i++) s->per_var[vars[i]] = &res[i];
    fig.t_biv += sarn_clock() - t0;
  }
  const fglm_zp32_biv *b = s->per_var[w];
  // Raised one at a time as generators are initialised, so the count never covers an uninitialised
  // one.
  out->ngens = 0;
  out->var = w;
  out->gens = (bup_zp32 *)heap_block((size_t)b->ngens * sizeof(bup_zp32));
  for (uint32_t g = 0; g < b->ngens; g++) {
    const fglm_biv_gen *gen = &b->gens[g];
    bup_zp32 *G = &out->gens[g];
    bup_zp32_init(G);
    out->ngens++;
    for (uint32_t k = 0; k < gen->nterms; k++)
      if (gen->coeffs[k]) bup_zp32_set_coeff_xy(G, (int)gen->t_degrees[k], (int)gen->w_degrees[k], gen->coeffs[k]);
    // Coefficients were set one by one in the order of the run's terms; each inner polynomial is
    // normalised once they are all in.
    for (int j = 0; j < G->dim; j++) dup_zp32_normalize(&G->data[j]);
  }
}

// On 1 the source takes over the basis by a plain struct copy, and the caller must no longer clear
// it. On 0, when memory runs out, neither the basis nor the list has changed. Capacity goes 8, 16,
// 32 and so on.
int src_keep_basis(void *user, bivlex_zp32 *biv, int, int) {
  fglm_src *s = (fglm_src *)user;
  if (s->nkept == s->kept_cap) {
    const int cap = s->kept_cap ? 2 * s->kept_cap : 8;
    bivlex_zp32 *k = (bivlex_zp32 *)realloc(s->kept, (size_t)cap * sizeof(bivlex_zp32));
    if (!k) return 0;
    s->kept = k;
    s->kept_cap = cap;
  }
  s->kept[s->nkept++] = *biv;
  return 1;
}

// Copies the run's characteristic polynomial with all its coefficients: degree 4 gives dim 5.
void src_charpoly(void *user, dup_zp32 *chi) {
  fglm_src *s = (fglm_src *)user;
  const double before = fglm_zp32_charpoly_seconds(s->run);
  if (fglm_zp32_charpoly(s->run, s->var) != FGLM_OK) sarn_raise(SARN_EINTERNAL, CHAINS_SHORT);
  const int dc = fglm_zp32_charpoly_degree(s->run);
  if (dc <= 0) sarn_raise(SARN_EINTERNAL, "fglm: characteristic polynomial of degree %d", dc);
  // The seconds already spent on this polynomial before the call, that is during the bivariate
  // pass; candidate moves them from that figure to this one.
  s->chi_seconds = before;
  vec_zp32_fit(chi, dc + 1, 0);
  chi->dim = dc + 1;
  memcpy(chi->data, fglm_zp32_charpoly_coeffs(s->run), (size_t)(dc + 1) * sizeof(uint32_t));
}

// out needs D + 1 words: word 0 is set to 0 and the D coordinates follow from word 1. src_rows
// lays its rows out the same way.
void src_power(void *user, uint32_t *out, int k) {
  fglm_src *s = (fglm_src *)user;
  const uint32_t *v = k < 0 ? nullptr : fglm_zp32_power(s->run, (uint32_t)k);
  if (!v) sarn_raise(SARN_EINTERNAL, "fglm: no vector for the power %d of the separating element", k);
  out[0] = 0;
  memcpy(out + 1, v, (size_t)s->D * sizeof(uint32_t));
}

void src_rows(void *user, bivrows_zp32 *rows, int w) {
  fglm_src *s = (fglm_src *)user;
  uint32_t *lengths = nullptr;
  uint32_t **vectors = nullptr;
  const int nl = fglm_zp32_chain(s->run, w, &lengths, &vectors);
  if (nl < 0) sarn_raise(SARN_EINTERNAL, "fglm: the chains of variable %d were not kept", w + 1);
  int total = 0;
  for (int c = 0; c < nl; c++) total += (int)lengths[c];
  const int D = s->D;
  rows->count = 0;
  rows->rows = (uint32_t **)heap_block((size_t)(total > 0 ? total : 1) * sizeof(uint32_t *));
  rows->prefix = (uint32_t **)heap_block((size_t)(total > 0 ? total : 1) * sizeof(uint32_t *));
  rows->pivinv = (uint32_t *)heap_block((size_t)(total > 0 ? total : 1) * sizeof(uint32_t));
  vec_intgr_init(&rows->per_level);
  vec_intgr_fit(&rows->per_level, nl + 1, 0);
  int i = 0;
  for (int c = 0; c <= nl; c++) {
    const int len = (int)lengths[c];
    rows->per_level.data[rows->per_level.dim++] = len;
    for (int k = 0; k < len; k++, i++) {
      uint32_t *r = (uint32_t *)heap_block((size_t)(D + 1) * sizeof(uint32_t));
      r[0] = 0;
      memcpy(r + 1, vectors[i], (size_t)D * sizeof(uint32_t));
      uint32_t *pre = (uint32_t *)heap_block((size_t)(k > 0 ? k : 1) * sizeof(uint32_t));
      memset(pre, 0, (size_t)(k > 0 ? k : 1) * sizeof(uint32_t));
      rows->rows[i] = r;
      rows->prefix[i] = pre;
      // The rows are handed over with a zero prefix and a pivot inverse of 1, so the chain vectors
      // stand as they are.
      rows->pivinv[i] = 1;
      rows->count = i + 1;
    }
  }
  // Each vector has been copied to the heap by now; the run's own chain is not needed for the rows
  // any more.
  fglm_zp32_drop_chain(s->run, w);
}

// Multiplies by the separating variable; in and out must be different buffers.
void src_apply(void *user, const uint32_t *in, uint32_t *out) {
  fglm_src *s = (fglm_src *)user;
  if (in == out || fglm_zp32_apply(s->run, s->var, in, out) != FGLM_OK)
    sarn_raise(SARN_EINTERNAL, "fglm: product by x_%d", s->var + 1);
}

// Uses what the bivariate pass left behind: the bases taken by src_keep_basis and, through the
// callbacks, the run's powers, chains and products.
void src_charpoly_krylov(void *user, dup_zp32 *chi) {
  fglm_src *s = (fglm_src *)user;
  rur_zp32_charpoly_from_chains(chi, s->table, &s->minpoly, s->kept, s->nkept, src_power, src_rows, src_apply, s);
}

// Tries var as separating element and returns the candidate's status. A non-null best means a
// search: it holds the degree to beat, and a candidate that cannot exceed it is pruned after its
// minimal polynomial, before any bivariate work.
int rur_zp32_fglm_candidate(rurparam_zp32 *param, const polys_zp32 *basis, table_zp32 *table, int var, int want_degree,
                            int test, int *best) {
  const double t0 = sarn_clock();
  // Totals at entry; the figures of this candidate are the differences taken at the end.
  const double c_chi = fig.t_chi, c_biv = fig.t_biv, c_min = fig.t_min, c_sym = fig.t_sym;
  quotient *q = table->quotient;
  const fglm_sym *sym = symbolic_part(q, basis);
  const int n = q->nvars;
  fglm_src *s = (fglm_src *)calloc(1, sizeof(fglm_src));
  fglm_zp32_biv **per_var = (fglm_zp32_biv **)calloc((size_t)(n > 0 ? n : 1), sizeof(fglm_zp32_biv *));
  if (!s || !per_var) {
    free(s);
    free(per_var);
    sarn_raise(SARN_ENOMEM, OUT_OF_MEMORY);
  }
  s->per_var = per_var;
  s->var = var;
  s->nvars = n;
  s->D = q->dim;
  s->search = best != nullptr;
  s->table = table;
  vec_zp32_init(&s->minpoly);
  const uint32_t p = table->mod.p;
  s->run = fglm_zp32_run_new(sym, p, basis->coeffs.data);
  if (!s->run) {
    // The clean-up is not registered yet, so this path frees the source itself.
    src_free(s);
    sarn_raise(SARN_EPRIME, "a leading coefficient of the basis vanishes modulo %u", p);
  }
  fig.n_cand++;
  fig.deg_minpoly = fig.deg_squarefree = -1;
  // An error from here on frees the source and its run before it travels on.
  sarn_cleanup cl;
  sarn_cleanup_push(&cl, src_free, s);
  const double tm = sarn_clock();
  if (fglm_zp32_minpoly(s->run, var) != FGLM_OK) sarn_raise(SARN_EINTERNAL, "fglm: variable %d out of range", var + 1);
  const int d = fglm_zp32_minpoly_degree(s->run);
  if (d < 1) sarn_raise(SARN_EINTERNAL, "fglm: minimal polynomial of degree %d", d);
  fig.deg_minpoly = d;
  fig.t_min += sarn_clock() - tm;
  // Only d of the d + 1 coefficients of a polynomial of degree d are stored, unlike the
  // characteristic polynomial in src_charpoly.
  vec_zp32_fit(&s->minpoly, d, 0);
  s->minpoly.dim = d;
  memcpy(s->minpoly.data, fglm_zp32_minpoly_coeffs(s->run), (size_t)d * sizeof(uint32_t));
  int st = RUR_CAND_PRUNED;
  int u = -1;
  if (best) {
    dup_zp32 sq;
    vec_zp32_init(&sq);
    rur_zp32_squarefree_minpoly(&sq, &s->minpoly);
    u = sq.dim - 1;
    vec_zp32_clear(&sq);
    fig.deg_squarefree = u;
  }
  cand_note_degrees(d, u, s->D);
  // With *best = 6, a squarefree degree of 6 is pruned and 7 goes on. The pruned candidate still
  // leaves param initialised, with its variable noted.
  if (best && *best >= u) {
    rurparam_zp32_init(param);
    param->sep = var;
  } else {
    fig.n_param++;
    const int r = route();
    const int mult = rur_zp_multiplicities();
    // Bases are kept only when multiplicities are wanted and the route is the chains; otherwise
    // the callback is null.
    rur_src src = {&s->minpoly, src_bivlex, mult && r == 1 ? src_keep_basis : nullptr,
                   r == 1 ? src_charpoly_krylov : src_charpoly, s};
    const double m0 = rur_zp_src_multiplicities_time();
    st = rur_zp32_parameterization_src(param, table, &src, want_degree, test, var);
    // If 0.2 s of the bivariate pass went into the characteristic polynomial, they are added here
    // and taken off t_biv below, so nothing counts twice. On the chains route chi_seconds stays 0.
    fig.t_chi += rur_zp_src_multiplicities_time() - m0 + s->chi_seconds;
    fig.t_biv -= s->chi_seconds;
    // A refused candidate still raises the bar: later ones must have a larger squarefree degree.
    if (best && st == RUR_CAND_REFUSED && *best < u) *best = u;
  }
  // Unregistered before the normal release below, or a later raise would free the source a second
  // time. The statistics are copied out first because they live in the run.
  sarn_cleanup_pop(&cl);
  fglm_zp32_operation_seconds(s->run, &fig.l_ops);
  fig.t_ops.t_operator += fig.l_ops.t_operator;
  fig.t_ops.t_products += fig.l_ops.t_products;
  fig.t_ops.t_elimination += fig.l_ops.t_elimination;
  fig.t_ops.t_level_starts += fig.l_ops.t_level_starts;
  fglm_run_stats rs;
  memset(&rs, 0, sizeof rs);
  fglm_zp32_run_stats_fill(s->run, &rs);
  src_free(s);
  fig.l_sym = fig.t_sym - c_sym;
  fig.l_min = fig.t_min - c_min;
  fig.l_biv = fig.t_biv - c_biv;
  fig.l_chi = fig.t_chi - c_chi;
  fig.l_wall = sarn_clock() - t0;
  fig.t_wall += fig.l_wall;
  fig.last_fst = rs;
  fig.last_dmin = fig.deg_minpoly;
  // A kept candidate reports the degree of its first polynomial, so dim 5 gives 4. This also
  // covers a call outside a search, where deg_squarefree is still -1.
  fig.last_dsqf = st == RUR_CAND_KEPT ? param->polys.data[0].dim - 1 : fig.deg_squarefree;
  fig.have_last = 1;
  char extra[1024];
  snprintf(extra, sizeof extra,
           "chi_f4c=%.3f ops=%.3f products=%.3f elim=%.3f starts=%.3f n_products=%llu n_starts=%llu "
           "op_columns=%llu nf_rows=%llu elim_rows=%llu wasted=%llu checks=%llu window_cols=%llu across=%llu "
           "chi_folded=%llu chi_chains=%llu chi_rows=%llu chi_degree=%d op_var=%d op_single=%d op_dense=%d "
           "op_sparse=%d op_nnz=%llu op_bound=%llu D=%d ncols=%d sym_bytes=%llu lanes=%d chi_lanes=%d",
           rs.t_charpoly, rs.t_operator, rs.t_products, rs.t_elimination, rs.t_level_starts,
           (unsigned long long)rs.n_products, (unsigned long long)rs.n_level_starts,
           (unsigned long long)rs.n_operator_columns, (unsigned long long)rs.n_sparse_rows,
           (unsigned long long)rs.n_row_updates, (unsigned long long)rs.n_wasted, (unsigned long long)rs.n_full_checks,
           (unsigned long long)rs.n_window_columns, (unsigned long long)rs.n_across, (unsigned long long)rs.n_folded,
           (unsigned long long)rs.n_chains, (unsigned long long)rs.n_chi_row_updates, (int)rs.cp_degree, rs.op_var + 1,
           (int)rs.op_singletons, (int)rs.op_dense, (int)rs.op_sparse, (unsigned long long)rs.op_entries,
           (unsigned long long)rs.op_bound, (int)rs.dim, (int)rs.ncols, (unsigned long long)rs.sym_bytes, rs.lanes,
           rs.chain_lanes);
  rur_zp_cand_log(var, st, st == RUR_CAND_REFUSED ? param->fail_var : -1, fig.last_dmin, fig.last_dsqf, fig.l_wall,
                  fig.l_sym, fig.l_min, fig.l_biv, fig.l_chi,
                  fig.l_wall - fig.l_sym - fig.l_min - fig.l_biv - fig.l_chi, extra);
  return st;
}

// Without a candidate since the last reset the statistics are zeroed and both degrees are -1. Null
// pointers are skipped.
void rur_zp32_fglm_last_stats(struct fglm_run_stats *stats, int *deg_minpoly, int *deg_squarefree) {
  if (stats) {
    if (fig.have_last)
      *stats = fig.last_fst;
    else
      memset(stats, 0, sizeof *stats);
  }
  if (deg_minpoly) *deg_minpoly = fig.have_last ? fig.last_dmin : -1;
  if (deg_squarefree) *deg_squarefree = fig.have_last ? fig.last_dsqf : -1;
}

void rur_zp32_fglm_times(double *t_sym, double *t_min, double *t_biv, int *n_cand) {
  if (t_sym) *t_sym = fig.t_sym;
  if (t_min) *t_min = fig.t_min;
  if (t_biv) *t_biv = fig.t_biv;
  if (n_cand) *n_cand = fig.n_cand;
}

double rur_zp32_fglm_charpoly_time(void) { return fig.t_chi; }

void rur_zp32_fglm_last_times(double *l_wall, double *l_sym, double *l_min, double *l_biv, double *l_chi) {
  if (l_wall) *l_wall = fig.l_wall;
  if (l_sym) *l_sym = fig.l_sym;
  if (l_min) *l_min = fig.l_min;
  if (l_biv) *l_biv = fig.l_biv;
  if (l_chi) *l_chi = fig.l_chi;
}

double rur_zp32_fglm_candidates_time(int *n_param) {
  if (n_param) *n_param = fig.n_param;
  return fig.t_wall;
}

// Each non-null pointer must have room for a whole fglm_op_times, which is copied byte for byte in
// field order.
void rur_zp32_fglm_operation_times(double *total, double *last) {
  if (total) memcpy(total, &fig.t_ops, sizeof fig.t_ops);
  if (last) memcpy(last, &fig.l_ops, sizeof fig.l_ops);
}

// Touches the calling thread's figures only; the cached set-ups, their build count and the chosen
// route stay.
void rur_zp32_fglm_times_reset(void) {
  fig.t_wall = fig.t_chi = fig.t_biv = fig.t_min = fig.t_sym = 0;
  fig.l_wall = fig.l_chi = fig.l_biv = fig.l_min = fig.l_sym = 0;
  fig.n_param = fig.n_cand = 0;
  fig.have_last = 0;
  memset(&fig.t_ops, 0, sizeof fig.t_ops);
  memset(&fig.l_ops, 0, sizeof fig.l_ops);
  rur_zp_cand_reset();
}

}  // extern "C"
