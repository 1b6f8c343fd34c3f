// The F4 learning run: input polynomials through the update, the loop of
// steps by degree, or by sugar under the two-block order (selection,
// symbolic preprocessing, matrix, row reduction, new basis elements, trace
// records), the final reduction into the reduced basis, and the completion
// of the trace.
#include "groebner/f4_learn.h"

#include <string.h>
#include <stdlib.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "groebner/f4_alloc_impl.h"
#include "groebner/f4_engine_impl.h"
#include "groebner/f4_scan_impl.h"
#include "groebner/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys_impl.h"
#include "runtime/sarn_sys.h"
#include "types/polys.h"
#include "types/primes.h"

namespace {
void give_back_memory();

// Whether some polynomial has merged terms of different total degrees
// (terms that vanish modulo the prime count too).
bool inhomogeneous(const f4_input *in) {
  for (int i = 0; i < in->npolys; i++)
    for (int t = 1; t < in->nterms[i]; t++)
      if (in->rows[i][t][0] != in->rows[i][0][0]) return true;
  return false;
}

// Number of equal 32-bit words of two row signatures.
int signature_score(const f4_row_sig &a, const f4_row_sig &b) {
  int s = 0;
  for (size_t w = 0; w < sizeof a.h / sizeof a.h[0]; w++) s += a.h[w] == b.h[w];
  return s;
}

// The recorded rows regrouped by their signatures: each row not yet taken
// starts a group, which takes, while it has fewer than `lanes` rows, the
// untaken row of the next F4_REGROUP_WINDOW x lanes with the most words equal
// to the starter's (the first on a tie).  rec is rewritten in the order taken.
void regroup(uint32_t *rec, uint32_t n, const f4_row_sig *sigs, int lanes, sarn_arena *arena) {
  if (n < 2 || lanes < 2) return;
  const uint32_t window = F4_REGROUP_WINDOW * (uint32_t)lanes;
  uint8_t *taken = arena_array<uint8_t>(arena, n);
  memset(taken, 0, n);
  uint32_t *out = arena_array<uint32_t>(arena, n);
  int *score = arena_array<int>(arena, window);
  uint32_t m = 0;
  for (uint32_t a = 0; a < n; a++) {
    if (taken[a]) continue;
    taken[a] = 1;
    out[m++] = rec[a];
    const uint32_t end = n - a - 1 < window ? n : a + 1 + window;
    for (uint32_t b = a + 1; b < end; b++) score[b - a - 1] = signature_score(sigs[rec[a]], sigs[rec[b]]);
    for (int g = 1; g < lanes; g++) {
      int64_t best = -1;
      for (uint32_t b = a + 1; b < end; b++)
        if (!taken[b] && (best < 0 || score[b - a - 1] > score[best - a - 1])) best = b;
      if (best < 0) break;
      taken[best] = 1;
      out[m++] = rec[best];
    }
  }
  memcpy(rec, out, (uint64_t)n * sizeof(uint32_t));
}

uint32_t *words(uint64_t n) { return (uint32_t *)f4_malloc((n ? n : 1) * sizeof(uint32_t)); }

// Row indices by decreasing lead column (context: the f4_row array).
int lowrow_cmp(void *ctx, uint32_t i, uint32_t j) {
  const f4_row *rows = (const f4_row *)ctx;
  const uint32_t a = rows[i].lead, b = rows[j].lead;
  return a > b ? -1 : (a < b ? 1 : 0);
}

// Everything a learning run holds from its inputs to the hand-over of its
// trace.  Table A, the run's monomial table, is the symbolic state's table.
struct run {
  const f4_input *in;
  uint32_t p;
  const f4_options *opt;
  f4_stats *st;
  f4_trace *tr;        // the trace being recorded, or null
  f4_valid *V;         // the validations at other primes, or null
  int nV;              // their number
  f4_sym S;            // the symbolic state and table A
  f4_polys P;          // the run polynomials and the basis
  f4_pairs Q;          // the pairs left
  f4_update_ws W;      // the update's work record
  f4_conv_scratch SC;  // the row conversion's scratch
  f4_selection SEL;    // the rows selected for a step
};

// One reduction step of a run: its matrix, the reduction request and the
// new run polynomials it gave, first ... first + count - 1.
struct step {
  uint32_t *colmon;       // per column, its monomial in the step table
  f4_matrix M;            // the matrix, in the symbolic state's arena
  uint64_t red_terms;     // terms of the reducer rows
  int lanes;              // lanes of the reduction
  la_params_zp32 req;     // the reduction request
  newrows_zp32 nr;        // the new rows it found
  uint32_t *map;          // per column, its table-A index once used, else 0
  uint32_t first, count;  // the new run polynomials
};

// A run on the input at p with its trace when `record`: the trace header,
// the symbolic state (it makes table A), the polynomial table, empty pairs.
void run_init(run *R, const f4_input *in, uint32_t p, const f4_options *opt, int record, f4_stats *st) {
  memset(R, 0, sizeof *R);
  R->in = in;
  R->p = p;
  R->opt = opt;
  R->st = st;
  if (record) {
    f4_trace *tr = (f4_trace *)f4_calloc(1, sizeof(f4_trace));
    tr->nvars = (uint32_t)in->nvars;
    tr->prime = p;
    tr->budget = opt->trace_budget << 20;
    R->tr = tr;
  }
  const bool inh = inhomogeneous(in);
  f4_sym_init(&R->S, in->nvars, in->block, record, inh && !opt->no_recycling);
  f4_polys_init(&R->P, R->S.table->row_len, in->block > 0 && inh);
  if (record) {
    f4_trace *tr = R->tr;
    tr->ninputs = (uint32_t)in->npolys;
    tr->kept_counts = (uint32_t *)f4_calloc((uint64_t)in->npolys + 1, sizeof(uint32_t));
    tr->kept_positions = (uint32_t **)f4_calloc((uint64_t)in->npolys + 1, sizeof(uint32_t *));
  }
}

// Releases the run's working records, all but the polynomial table and
// table A: the pairs, the update's record, the scratch, the selection and
// the symbolic state with its arena, step table and rows.  Done before the
// basis is built, so that the basis takes memory these records gave back.
void run_free_work(run *R) {
  f4_pairs_free(&R->Q);
  f4_update_ws_free(&R->W);
  f4_conv_scratch_free(&R->SC);
  f4_selection_free(&R->SEL);
  f4_sym_free(&R->S);
}

// Releases the polynomial table (table A stays: the trace took it, or the
// caller of the hand-over freed it).
void run_free(run *R) { f4_polys_free(&R->P, 1); }

// Input polynomials: the terms non-zero modulo p, made monic, become run
// polynomials (those without any are dropped); with a trace, their kept
// positions.  Returns per run polynomial its input index.
uint32_t *enter_inputs(run *R) {
  const f4_input *in = R->in;
  const uint32_t p = R->p;
  f4_trace *tr = R->tr;
  mht *A = R->S.table;
  const int npolys = in->npolys;
  uint32_t *input_of = words((uint64_t)npolys + 1);
  for (int i = 0; i < npolys; i++) {
    const uint32_t nt = (uint32_t)in->nterms[i];
    uint32_t *m = words(nt), *c = words(nt), *pos = tr ? words(nt) : nullptr;
    uint32_t kept = 0;
    for (uint32_t j = 0; j < nt; j++) {
      const uint32_t v = in_coeff_mod_zp32(in, i, (int)j, p);
      if (!v) continue;
      m[kept] = mht_insert(A, in->rows[i][j]);
      c[kept] = v;
      if (pos) pos[kept] = j;
      kept++;
    }
    if (tr) {
      tr->kept_counts[i] = kept;
      tr->kept_positions[i] = pos;
    }
    if (!kept) {
      f4_free(m);
      f4_free(c);
      continue;
    }
    if (c[0] != 1) {
      const uint64_t inv = sarn_inv_mod_ui(c[0], p);
      for (uint32_t j = 0; j < kept; j++) c[j] = (uint32_t)(c[j] * inv % p);
    }
    input_of[f4_polys_append(&R->P, kept, m, c)] = (uint32_t)i;
  }
  return input_of;
}

// Run order: the run polynomials by increasing leading monomial, stable; the
// trace takes the input index of each.  Releases input_of.
void order_inputs(run *R, uint32_t *input_of) {
  f4_polys *P = &R->P;
  const uint32_t nin = P->count;
  uint32_t *perm = words(nin);
  for (uint32_t k = 0; k < nin; k++) perm[k] = k;
  f4_lead_ctx ctx = {R->S.table, P};
  sarn_msort_u32(perm, nin, lead_asc_cmp, &ctx);
  uint32_t *terms = words(nin), *inputs = words(nin);
  uint32_t **ms = (uint32_t **)f4_malloc((uint64_t)(nin ? nin : 1) * sizeof(uint32_t *));
  uint32_t **cs = (uint32_t **)f4_malloc((uint64_t)(nin ? nin : 1) * sizeof(uint32_t *));
  for (uint32_t k = 0; k < nin; k++) {
    terms[k] = P->terms[perm[k]];
    ms[k] = P->mons[perm[k]];
    cs[k] = P->coeffs[perm[k]];
    inputs[k] = input_of[perm[k]];
  }
  for (uint32_t k = 0; k < nin; k++) {
    P->terms[k] = terms[k];
    P->mons[k] = ms[k];
    P->coeffs[k] = cs[k];
  }
  if (R->tr) {
    R->tr->nparticipating = nin;
    R->tr->input_of = inputs;
  } else {
    f4_free(inputs);
  }
  f4_free(terms);
  f4_free(ms);
  f4_free(cs);
  f4_free(perm);
  f4_free(input_of);
}

// Enters run polynomials first ... end - 1 into the basis and the pairs.
void enter_polys(run *R, uint32_t first, uint32_t end) {
  const double t = sarn_clock();
  for (uint32_t k = first; k < end; k++) update(&R->P, &R->Q, R->S.table, &R->W, k);
  R->st->update += sarn_clock() - t;
}

// The columns of the step: its monomials, pivots (reducer leads) first, each
// part in decreasing order; every mark becomes its column number.
void step_columns(run *R, step *K) {
  f4_sym *S = &R->S;
  mht *T = S->step;
  const uint32_t *mons;
  uint32_t nm;
  if (S->active && S->touched) {
    mons = S->touched;
    nm = S->ntouched;
  } else {
    nm = T->count - 1;
    uint32_t *all = arena_array<uint32_t>(&S->arena, nm);
    for (uint32_t i = 0; i < nm; i++) all[i] = i + 1;
    mons = all;
  }
  K->colmon = arena_array<uint32_t>(&S->arena, (uint64_t)nm + 1);
  const uint32_t npiv = f4_number_columns(T, mons, nm, K->colmon);
  if (npiv != S->nred) sarn_raise(SARN_EINTERNAL, "internal error (pivot count)");
  K->M.ncols = nm;
  K->M.npiv = npiv;
  K->M.nred = S->nred;
  K->M.nlow = S->nlow;
}

// The matrix of the step: reducers by lead column, rows by decreasing lead
// column.
void step_matrix(run *R, step *K) {
  f4_sym *S = &R->S;
  const mht *T = S->step;
  sarn_arena *arena = &S->arena;
  f4_matrix *M = &K->M;
  const uint32_t npiv = M->npiv, nred = M->nred, nlow = M->nlow;
  M->reducers = arena_array<f4_row>(arena, (uint64_t)npiv + 1);
  M->rows = arena_array<f4_row>(arena, (uint64_t)nlow + 1);
  const uint32_t runmin = la_runmin_zp32(1, R->opt->lanes ? R->opt->lanes : F4_LANES_DEFAULT);
  uint64_t red_terms = 0, low_terms = 0;
  for (uint32_t i = 0; i < nred; i++) {
    const f4_symrow *r = S->red + i;
    sym_convert_row(M->reducers + T->marks[r->columns[0]], r, T->marks, npiv, R->P.coeffs[r->poly], runmin, &R->SC,
                    arena, R->st);
    red_terms += r->terms;
  }
  f4_row *tmp = arena_array<f4_row>(arena, nlow);
  uint32_t *order = arena_array<uint32_t>(arena, nlow);
  for (uint32_t i = 0; i < nlow; i++) {
    const f4_symrow *r = S->low + i;
    sym_convert_row(tmp + i, r, T->marks, npiv, R->P.coeffs[r->poly], runmin, &R->SC, arena, R->st);
    low_terms += r->terms;
    // A row to reduce is never recycled: its stream replaces its columns.
    f4_free(r->columns);
    S->low[i].columns = nullptr;
    order[i] = i;
  }
  sarn_msort_u32(order, nlow, lowrow_cmp, tmp);
  for (uint32_t i = 0; i < nlow; i++) M->rows[i] = tmp[order[i]];
  f4_stats *st = R->st;
  st->reducer_rows += nred;
  st->rows_to_reduce += nlow;
  st->columns += M->ncols;
  st->reducer_terms += red_terms;
  st->row_terms += low_terms;
  K->red_terms = red_terms;
}

// The reduction request of the step: one prime, the step's lanes, the used
// reducers, outcomes and leads of the rows kept for the trace, row
// signatures when asked for.
void step_request(run *R, step *K) {
  const f4_options *opt = R->opt;
  sarn_arena *arena = &R->S.arena;
  const uint32_t npiv = K->M.npiv, nlow = K->M.nlow;
  K->lanes = f4_lanes(opt->lanes, K->red_terms, K->M.nred, nlow);
  la_params_zp32 *req = &K->req;
  memset(req, 0, sizeof *req);
  req->k = 1;
  req->lanes = K->lanes;
  req->primes[0] = R->p;
  req->keep_used = R->tr ? 1 : opt->random_combinations == 0;
  req->random_allowed = !R->tr && opt->random_combinations;
  req->stats = R->st;
  req->ws = &R->S.ws;
  req->used_reducers = arena_array<uint8_t>(arena, (uint64_t)npiv + 1);
  memset(req->used_reducers, 0, (uint64_t)npiv + 1);
  req->row_outcomes = arena_array<uint8_t>(arena, (uint64_t)nlow + 1);
  memset(req->row_outcomes, 0, (uint64_t)nlow + 1);
  req->row_leads = arena_array<uint32_t>(arena, (uint64_t)nlow + 1);
  memset(req->row_leads, 0, ((uint64_t)nlow + 1) * sizeof(uint32_t));
  if ((opt->lanes > 1 || opt->lanes == 0) && R->tr && opt->row_signatures) {
    req->row_sigs = arena_array<f4_row_sig>(arena, (uint64_t)nlow + 1);
    memset(req->row_sigs, 0xFF, ((uint64_t)nlow + 1) * sizeof(f4_row_sig));
  }
}

// The table-A index of the monomial of column c, inserted at the first use.
uint32_t column_to_a(run *R, step *K, uint32_t c) {
  if (!K->map[c]) {
    const mht *T = R->S.step;
    K->map[c] = mht_insert_h(R->S.table, row_of(T, K->colmon[c]), T->hashes[K->colmon[c]]);
  }
  return K->map[c];
}

// The new rows of the step become run polynomials, their columns mapped to
// table A.
void step_new_polys(run *R, step *K) {
  K->first = R->P.count;
  K->count = K->nr.rows;
  K->map = (uint32_t *)f4_calloc((uint64_t)K->M.ncols + 1, sizeof(uint32_t));
  for (uint32_t r = 0; r < K->count; r++) {
    const uint32_t nt = K->nr.terms[r];
    mht_reserve(R->S.table, nt + 1);
    uint32_t *m = words(nt);
    for (uint32_t t = 0; t < nt; t++) m[t] = column_to_a(R, K, K->nr.columns[r][t]);
    f4_polys_append(&R->P, nt, m, K->nr.coeffs[r]);
    K->nr.coeffs[r] = nullptr;
  }
}

// The step record of the trace: the reducers used, the rows that became new
// rows (regrouped when the reduction gave signatures) and their new leads.
void record_step(run *R, step *K) {
  f4_trace *tr = R->tr;
  const f4_matrix *M = &K->M;
  const la_params_zp32 *req = &K->req;
  sarn_arena *arena = &R->S.arena;
  if (tr->nsteps == 0 || (tr->nsteps >= F4_TRACE_FIRST_STEPS && (tr->nsteps & (tr->nsteps - 1)) == 0)) {
    const uint64_t cap = tr->nsteps ? 2 * (uint64_t)tr->nsteps : F4_TRACE_FIRST_STEPS;
    tr->steps = resized(tr->steps, cap);
  }
  f4_trace_step *s = tr->steps + tr->nsteps++;
  memset(s, 0, sizeof *s);
  uint32_t nused = 0;
  for (uint32_t c = 0; c < M->npiv; c++) nused += req->used_reducers[c] != 0;
  s->nred = nused;
  s->red_sources = words(nused);
  s->red_mults = words(nused);
  for (uint32_t c = 0, j = 0; c < M->npiv; c++) {
    if (!req->used_reducers[c]) continue;
    s->red_sources[j] = M->reducers[c].source;
    s->red_mults[j] = M->reducers[c].mult;
    j++;
  }
  uint32_t *rec = arena_array<uint32_t>(arena, M->nlow);
  uint32_t nrec = 0;
  for (uint32_t i = 0; i < M->nlow; i++)
    if (req->row_outcomes[i] == F4_ROW_NEW) rec[nrec++] = i;
  if (req->row_sigs) regroup(rec, nrec, req->row_sigs, K->lanes, arena);
  s->nlow = nrec;
  s->row_sources = words(nrec);
  s->row_mults = words(nrec);
  s->new_leads = words(nrec);
  for (uint32_t q = 0; q < nrec; q++) {
    const f4_row *r = M->rows + rec[q];
    s->row_sources[q] = r->source;
    s->row_mults[q] = r->mult;
    s->new_leads[q] = req->row_sigs ? 0 : column_to_a(R, K, req->row_leads[rec[q]]);
  }
  s->leads_known = req->row_sigs ? 0 : 1;
  s->nnew = K->count;
  s->first_new = K->first;
}

// The step after its symbolic preprocessing: columns, matrix, row reduction,
// new run polynomials and the trace record.  Returns the new polynomials.
step reduce_step(run *R) {
  f4_stats *st = R->st;
  const double t0 = sarn_clock();
  step K;
  memset(&K, 0, sizeof K);
  step_columns(R, &K);
  step_matrix(R, &K);
  st->matrix += sarn_clock() - t0;

  step_request(R, &K);
  const double t1 = sarn_clock();
  if (!la_reduce_zp32(&K.M, &K.req, &K.nr, &R->S.arena))
    sarn_raise(SARN_EINTERNAL, "internal error (row reduction refused, status %d)", K.req.statuses[0]);
  const double t2 = sarn_clock();
  st->reduction += t2 - t1;

  step_new_polys(R, &K);
  for (int v = 0; v < R->nV; v++)
    valid_step(R->V + v, &K.M, K.req.row_outcomes, &K.nr, K.first, K.lanes, &R->S.ws, &R->S.arena);
  if (R->tr) record_step(R, &K);
  if (R->opt->verbosity >= 2) {
    const f4_matrix *M = &K.M;
    sarn_printf("   matrix %7u x %-7u  up %7u  low %6u  new %6u  zero %6u\n", M->nred + M->nlow, M->ncols, M->nred,
                M->nlow, K.count, M->nlow - K.count);
  }
  newrows_free_zp32(&K.nr);
  f4_free(K.map);
  K.map = nullptr;
  st->after_reduction += sarn_clock() - t2;
  return K;
}

// The rows of a degree step: per selected pair row, its polynomial times
// lcm / lead, the reducer row of each lcm group marked as such.
void step_rows(run *R) {
  f4_sym *S = &R->S;
  const f4_polys *P = &R->P;
  mht *A = S->table;
  const int L = A->row_len;
  for (uint32_t r = 0; r < R->SEL.count; r++) {
    const f4_sel_row sr = R->SEL.rows[r];
    const uint32_t lead = P->mons[sr.poly][0];
    const f4_mon *l = row_of(A, sr.lcm), *g = row_of(A, lead);
    for (int j = 0; j < L; j++) S->scratch[j] = (f4_mon)(l[j] - g[j]);
    const uint32_t mh = A->hashes[sr.lcm] - A->hashes[lead];
    const uint32_t mi = R->tr ? mht_insert_h(A, S->scratch, mh) : 0;
    f4_symrow *row = sym_add_row(S, (int)sr.reducer, sr.poly, P->mons[sr.poly], P->terms[sr.poly], S->scratch, mh, mi);
    if (sr.reducer) S->step->marks[row->columns[0]] = F4_MARK_REDUCER;
  }
}

// The steps, while pairs are left: selection, symbolic preprocessing,
// reduction, and the update with the new polynomials.  Under the two-block
// order the lcm degree does not follow the order, and a step selects by
// sugar instead (f4_selection): an input polynomial's sugar is its total
// degree; a new polynomial's is the step's sugar, or its own total degree
// when that is larger (the reducers a row met are not told apart row by
// row).
void run_steps(run *R) {
  f4_stats *st = R->st;
  const bool sugar = R->in->block > 0;
  if (sugar) f4_note_sugar(&R->SEL, &R->P, R->S.table, 0, R->P.count, 0);
  while (R->Q.count > 0) {
    st->steps++;
    sym_reset(&R->S);
    double t = sarn_clock();
    const uint32_t before = R->Q.count;
    const uint32_t d = f4_select_pairs(&R->Q, &R->P, R->S.table, &R->SEL);
    step_rows(R);
    st->selection += sarn_clock() - t;
    if (R->opt->verbosity >= 2) sarn_printf("step %3u  deg %3u  pairs %6u/%-7u", st->steps, d, R->SEL.npairs, before);
    t = sarn_clock();
    sym_preprocess(&R->S, &R->P, R->SEL.excess);
    st->symbolic += sarn_clock() - t;
    const step K = reduce_step(R);
    if (sugar) f4_note_sugar(&R->SEL, &R->P, R->S.table, K.first, K.first + K.count, d);
    enter_polys(R, K.first, K.first + K.count);
  }
}

// Final reduction: every basis element (with keep redundant, those whose
// lead no other lead divides; of equal leads the earlier) is a row to
// reduce by the reducers of all its other monomials.  Returns the step,
// whose new polynomials are the reduced basis.
step final_reduction(run *R) {
  f4_sym *S = &R->S;
  const f4_polys *P = &R->P;
  const int L = S->table->row_len;
  sym_reset(S);
  const double t = sarn_clock();
  memset(S->scratch, 0, (uint64_t)L * sizeof(f4_mon));
  const uint32_t one = R->tr ? mht_insert_h(S->table, S->scratch, 0) : 0;
  for (uint32_t b = 0; b < P->nbasis; b++) {
    if (P->keep_redundant) {
      const f4_mon *lb = P->basis_leads + (uint64_t)b * L;
      bool out = false;
      for (uint32_t o = 0; o < P->nbasis && !out; o++) {
        if (o == b || (P->basis_masks[o] & ~P->basis_masks[b]) != 0) continue;
        const f4_mon *lo = P->basis_leads + (uint64_t)o * L;
        if (!rows_divide(lo, lb, L)) continue;
        out = o < b || memcmp(lo, lb, (uint64_t)L * sizeof(f4_mon)) != 0;
      }
      if (out) continue;
    }
    const uint32_t g = P->basis[b];
    sym_add_row(S, 0, g, P->mons[g], P->terms[g], S->scratch, 0, one);
  }
  for (uint32_t i = 0; i < S->nlow; i++) S->step->marks[S->low[i].columns[0]] = F4_MARK_NO_REDUCER;
  symbolic_preprocessing(S, P);
  R->st->symbolic += sarn_clock() - t;
  if (R->opt->verbosity >= 2) sarn_printf("final reduction              ");
  return reduce_step(R);
}

// The reduced basis from the final step's polynomials; with a trace, the
// trace takes table A, the term counts and the monomial arrays, the last use
// of each run polynomial and the outputs, else table A is freed.
f4_gb *hand_over(run *R, const step &fin) {
  f4_polys *P = &R->P;
  mht *A = R->S.table;
  uint32_t *outputs = words(fin.count);
  for (uint32_t i = 0; i < fin.count; i++) outputs[i] = fin.first + i;
  f4_gb *gb = gb_build(A, R->p, fin.count, outputs, P->terms, P->mons, P->coeffs, 0, R->opt->keep_zero_terms);
  f4_trace *tr = R->tr;
  if (!tr) {
    f4_free(outputs);
    mht_free(A);
    return gb;
  }
  tr->table = A;
  tr->npolys = P->count;
  tr->terms = words((uint64_t)P->count + 1);
  tr->mons = (uint32_t **)f4_calloc((uint64_t)P->count + 1, sizeof(uint32_t *));
  for (uint32_t k = 0; k < P->count; k++) {
    tr->terms[k] = P->terms[k];
    tr->mons[k] = P->mons[k];
    P->mons[k] = nullptr;
  }
  tr->last_use = (uint32_t *)f4_calloc((uint64_t)P->count + 1, sizeof(uint32_t));
  for (uint32_t s = 0; s < tr->nsteps; s++) {
    const f4_trace_step *ts = tr->steps + s;
    for (uint32_t i = 0; i < ts->nred; i++) tr->last_use[ts->red_sources[i]] = s + 1;
    for (uint32_t i = 0; i < ts->nlow; i++) tr->last_use[ts->row_sources[i]] = s + 1;
  }
  for (uint32_t i = 0; i < fin.count; i++) tr->last_use[outputs[i]] = F4_LAST_USE_OUTPUT;
  tr->noutputs = fin.count;
  tr->outputs = outputs;
  return gb;
}

// Returns to the system the memory freed so far: the kept mappings of the
// system blocks, and the free pages of the C library's allocator.
void give_back_memory() {
  sarn_sys_cache_drop();
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// The reduced basis from the final step's polynomials written to out
// (exponents x1 ... xn, a zero coefficient taken only with keep zero
// terms); table A is freed.
void hand_over_flat(run *R, const step &fin, polys_zp32 *out) {
  f4_polys *P = &R->P;
  mht *A = R->S.table;
  const int n = A->nvars, keep_zero = R->opt->keep_zero_terms;
  // Only the final step's polynomials are written: the others go first, and
  // the memory the run gave back returns to the system before the output
  // takes its own.
  for (uint32_t k = 0; k < fin.first; k++) {
    f4_free(P->mons[k]);
    f4_free(P->coeffs[k]);
    P->mons[k] = P->coeffs[k] = nullptr;
  }
  // Giving memory back costs the next call its kept mappings and fresh page
  // faults: worth it only when the output is large enough to raise the peak.
  uint64_t out_terms = 0;
  for (uint32_t i = 0; i < fin.count; i++) out_terms += P->terms[fin.first + i];
  if (out_terms * (uint64_t)(n + 1) * sizeof(int) >= F4_GIVE_BACK_MIN_BYTES) give_back_memory();
  int *counts = (int *)words((uint64_t)fin.count + 1);
  for (uint32_t i = 0; i < fin.count; i++) {
    const uint32_t k = fin.first + i;
    uint32_t kept = 0;
    for (uint32_t t = 0; t < P->terms[k]; t++) kept += keep_zero || P->coeffs[k][t] != 0;
    counts[i] = (int)kept;
  }
  polys_zp32_init(out, n, (int)fin.count, counts);
  f4_free(counts);
  int *e = out->exps.data;
  uint32_t *c = out->coeffs.data;
  for (uint32_t i = 0; i < fin.count; i++) {
    const uint32_t k = fin.first + i;
    for (uint32_t t = 0; t < P->terms[k]; t++) {
      if (!keep_zero && P->coeffs[k][t] == 0) continue;
      const f4_mon *row = row_of(A, P->mons[k][t]);
      for (int v = 0; v < n; v++) *e++ = row[n - v];
      *c++ = P->coeffs[k][t];
    }
  }
  mht_free(A);
}

// The learning run: inputs, run order, degree steps, final reduction,
// hand-over; then the self-check of a fresh trace, which completes it.
f4_gb *learn(const f4_input *in, uint32_t p, const f4_options *opt, f4_trace **trace_out, f4_valid *V, int nV,
            polys_zp32 *flat, f4_stats *stats) {
  f4_stats local;
  f4_stats *st = stats ? stats : &local;
  memset(st, 0, sizeof *st);
  const double t_start = sarn_clock();
  run R;
  run_init(&R, in, p, opt, opt->record_trace && trace_out, st);
  order_inputs(&R, enter_inputs(&R));
  if (V && R.tr) {
    R.V = V;
    R.nV = nV;
    for (int v = 0; v < nV; v++) valid_begin(V + v, R.tr, in);
  }
  enter_polys(&R, 0, R.P.count);
  run_steps(&R);
  const step fin = final_reduction(&R);
  if (opt->verbosity >= 2 && R.S.recycling)
    sarn_printf(
        "recycled rows: %.0f%% of the non-zeros of the reducers\n",
        100.0 * (double)(R.S.total_recycled + R.S.step_recycled) / ((double)(R.S.total_nz + R.S.step_nz) + 1.0));
  run_free_work(&R);
  f4_gb *gb = nullptr;
  if (flat && !R.tr)
    hand_over_flat(&R, fin, flat);
  else
    gb = hand_over(&R, fin);
  run_free(&R);
  st->total = sarn_clock() - t_start;
  if (R.tr && !opt->skip_check) f4_self_check(R.tr, in, p, gb, opt, st);
  if (trace_out) *trace_out = R.tr;
  return gb;
}

}  // namespace

extern "C" {

uint32_t f4_number_columns(mht *T, const uint32_t *mons, uint32_t n, uint32_t *colmon) {
  uint32_t npiv = 0;
  for (uint32_t i = 0; i < n; i++) npiv += T->marks[mons[i]] == F4_MARK_REDUCER;
  for (uint32_t i = 0, a = 0, b = npiv; i < n; i++)
    colmon[T->marks[mons[i]] == F4_MARK_REDUCER ? a++ : b++] = mons[i];
  f4_mon_sort_desc(colmon, npiv, T);
  f4_mon_sort_desc(colmon + npiv, n - npiv, T);
  for (uint32_t c = 0; c < n; c++) T->marks[colmon[c]] = c;
  return npiv;
}

int f4_lanes(int wanted, uint64_t reducer_terms, uint32_t nred, uint32_t nlow) {
  if (wanted) return wanted;
  return reducer_terms > F4_WIDE_REDUCER_TERMS && nlow >= 1 && F4_WIDE_ROWS_PER * (uint64_t)nlow >= nred
             ? F4_LANES_WIDE
             : F4_LANES_DEFAULT;
}

f4_gb *gb_build(const mht *A, uint32_t p, uint32_t n, const uint32_t *index, const uint32_t *terms,
                uint32_t *const *mons, uint32_t *const *coeffs, uint64_t offset, int keep_zero) {
  const int L = A->row_len;
  f4_gb *gb = (f4_gb *)f4_calloc(1, sizeof(f4_gb));
  gb->prime = p;
  gb->nvars = A->nvars;
  gb->row_len = L;
  gb->npolys = n;
  gb->terms = (uint32_t *)f4_calloc((uint64_t)n + 1, sizeof(uint32_t));
  gb->rows = (f4_mon **)f4_calloc((uint64_t)n + 1, sizeof(f4_mon *));
  gb->coeffs = (uint32_t **)f4_calloc((uint64_t)n + 1, sizeof(uint32_t *));
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t k = index[i];
    const uint32_t *c = coeffs[k] + offset;
    uint32_t kept = 0;
    for (uint32_t t = 0; t < terms[k]; t++) kept += keep_zero || c[t] != 0;
    f4_mon *rows = (f4_mon *)f4_malloc((uint64_t)(kept ? kept : 1) * L * sizeof(f4_mon));
    uint32_t *out = words(kept);
    for (uint32_t t = 0, j = 0; t < terms[k]; t++) {
      if (!keep_zero && c[t] == 0) continue;
      memcpy(rows + (uint64_t)j * L, row_of(A, mons[k][t]), (uint64_t)L * sizeof(f4_mon));
      out[j++] = c[t];
    }
    gb->terms[i] = kept;
    gb->rows[i] = rows;
    gb->coeffs[i] = out;
  }
  return gb;
}

SARN_EXPORT f4_gb *f4_learn_zp32(const f4_input *in, uint32_t p, const f4_options *options, f4_trace **trace,
                                 f4_stats *stats) {
  require_run_prime(p);
  f4_options none;
  memset(&none, 0, sizeof none);
  sarn_sysmem_begin();
  f4_gb *gb = learn(in, p, options ? options : &none, trace, nullptr, 0, nullptr, stats);
  sarn_sysmem_end();
  return gb;
}

void f4_learn_flat_zp32(const f4_input *in, uint32_t p, const f4_options *options, polys_zp32 *out,
                        f4_stats *stats) {
  require_run_prime(p);
  f4_options none;
  memset(&none, 0, sizeof none);
  sarn_sysmem_begin();
  learn(in, p, options ? options : &none, nullptr, nullptr, 0, out, stats);
  sarn_sysmem_end();
}

f4_gb *f4_learn_validated_zp32(const f4_input *in, uint32_t p, const uint32_t *e, int ne, const f4_options *options,
                               f4_trace **trace, int *status, uint32_t *at, double *seconds, f4_stats *stats) {
  require_run_prime(p);
  if (ne < 1 || ne > F4_VALIDATIONS_MAX) sarn_raise(SARN_EINTERNAL, "internal error (validations)");
  f4_valid V[F4_VALIDATIONS_MAX];
  memset(V, 0, sizeof V);
  for (int v = 0; v < ne; v++) {
    require_run_prime(e[v]);
    V[v].p = e[v];
  }
  sarn_sysmem_begin();
  f4_gb *gb = learn(in, p, options, trace, V, ne, nullptr, stats);
  for (int v = 0; v < ne; v++) valid_free(V + v);
  sarn_sysmem_end();
  *status = F4_STATUS_NONE;
  *at = e[0];
  double t = 0;
  for (int v = 0; v < ne; v++) {
    t += V[v].seconds;
    if (*status == F4_STATUS_NONE && V[v].status != F4_STATUS_NONE) {
      *status = V[v].status;
      *at = e[v];
    }
  }
  if (seconds) *seconds = t;
  return gb;
}

SARN_EXPORT void f4_gb_free_zp32(f4_gb *gb) {
  if (!gb) return;
  sarn_sysmem_begin();
  for (uint32_t i = 0; i < gb->npolys; i++) {
    f4_free(gb->rows[i]);
    f4_free(gb->coeffs[i]);
  }
  f4_free(gb->terms);
  f4_free(gb->rows);
  f4_free(gb->coeffs);
  f4_free(gb);
  sarn_sysmem_end();
}

SARN_EXPORT int f4_gb_equal_zp32(const f4_gb *a, const f4_gb *b) {
  if (a->npolys != b->npolys || a->nvars != b->nvars) return 0;
  for (uint32_t i = 0; i < a->npolys; i++) {
    const uint32_t n = a->terms[i];
    if (n != b->terms[i]) return 0;
    if (n == 0) continue;
    if (a->row_len != b->row_len) return 0;
    if (memcmp(a->rows[i], b->rows[i], (uint64_t)n * a->row_len * sizeof(f4_mon)) != 0) return 0;
    if (memcmp(a->coeffs[i], b->coeffs[i], (uint64_t)n * sizeof(uint32_t)) != 0) return 0;
  }
  return 1;
}

}  // extern "C"
