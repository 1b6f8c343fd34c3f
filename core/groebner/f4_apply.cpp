// Replays of an F4 trace: the input check, the monic input coefficients,
// the matrices rebuilt from the recorded rows or copied from the trace, the
// strict reductions with the learnt leads and supports, the warm-up that a
// learning run's self-check performs on a fresh trace, and the output as a
// flat image or a basis.
#include "groebner/f4_apply.h"

#include <string.h>

#include <numeric>

#include "groebner/f4_alloc_impl.h"
#include "groebner/f4_engine_impl.h"
#include "groebner/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "types/primes.h"

namespace {

// Everything a replay makes; released at its end, whatever the outcome.
struct replay {
  // Slots are filled by f4_input_coeffs for the inputs and by replay_step for the new rows, and go
  // back to null once their last reading step is done.
  uint32_t **coeffs;      // per run polynomial: its residues at p, monic
  mht *step;              // the step table, made at the first rebuilt step
  sarn_arena products;    // per step: the products' monomial lists
  sarn_arena matrix;      // per step: the matrix, its rows, streams and lists
  la_ws_zp32 ws;          // the lane reduction's work space
  f4_conv_scratch scratch;
};

// Works from whatever stage the replay reached, because the struct and the pointer array start
// zeroed and f4_free ignores null. The loop covers the npolys + 1 slots allocated.
void replay_free(replay *R, uint32_t npolys) {
  if (R->coeffs)
    for (uint32_t k = 0; k <= npolys; k++) f4_free(R->coeffs[k]);
  f4_free(R->coeffs);
  mht_free(R->step);
  sarn_arena_clear(&R->products);
  sarn_arena_clear(&R->matrix);
  la_ws_free_zp32(&R->ws);
  f4_conv_scratch_free(&R->scratch);
  R->coeffs = nullptr;
  R->step = nullptr;
}

// Copies of a step's matrix, leads and supports into the trace (warm-up).
void store_step(f4_trace *tr, f4_trace_step *ts, const f4_matrix *M, const uint32_t *leads,
                uint32_t *const *supports, uint64_t size) {
  auto copy_rows = [](const f4_row *rows, uint32_t n) {
    f4_row *out = (f4_row *)f4_calloc((uint64_t)n + 1, sizeof(f4_row));
    for (uint32_t i = 0; i < n; i++) {
      out[i] = rows[i];
      // Coefficients belong to one prime, so the trace keeps none; copy_stored attaches those of
      // the current replay. The streams are copied because the originals sit in an arena that is
      // reset at the next step.
      out[i].coeffs = nullptr;
      out[i].stream = (uint32_t *)f4_malloc((uint64_t)(rows[i].stream_len ? rows[i].stream_len : 1) * 4);
      memcpy(out[i].stream, rows[i].stream, (uint64_t)rows[i].stream_len * 4);
    }
    return out;
  };
  ts->stored_reducers = copy_rows(M->reducers, ts->nred);
  ts->stored_rows = copy_rows(M->rows, ts->nlow);
  ts->stored_leads = (uint32_t *)f4_calloc((uint64_t)ts->nlow + 1, sizeof(uint32_t));
  // On a first warm-up the leads are not known yet; the zeros stay until replay_step fills them in
  // after the reduction.
  if (leads) memcpy(ts->stored_leads, leads, (uint64_t)ts->nlow * 4);
  ts->stored_supports = (uint32_t **)f4_calloc((uint64_t)ts->nnew + 1, sizeof(uint32_t *));
  for (uint32_t j = 0; j < ts->nnew; j++) {
    const uint32_t n = tr->terms[ts->first_new + j];
    ts->stored_supports[j] = (uint32_t *)f4_malloc((uint64_t)(n ? n : 1) * 4);
    memcpy(ts->stored_supports[j], supports[j], (uint64_t)n * 4);
  }
  // Set after the last copy, so a step whose copying was cut short is still rebuilt from its rows.
  ts->rows_stored = 1;
  tr->stored_bytes += size;
}

// The stored matrix of a step: the row records copied into the replay's
// arena (their streams stay the trace's, read only), the coefficients of
// this prime attached.
void copy_stored(const f4_trace_step *ts, replay *R, f4_matrix *M, uint64_t *red_terms) {
  M->ncols = ts->ncols;
  M->npiv = ts->npiv;
  M->nred = ts->nred;
  M->nlow = ts->nlow;
  M->reducers = arena_array<f4_row>(&R->matrix, (uint64_t)ts->npiv + 1);
  M->rows = arena_array<f4_row>(&R->matrix, (uint64_t)ts->nlow + 1);
  // The records are copied so that attaching coefficients changes the replay's matrix and not the
  // trace. Their order is kept, so the reducer of pivot column c stays at index c.
  memcpy(M->reducers, ts->stored_reducers, (uint64_t)ts->nred * sizeof(f4_row));
  memcpy(M->rows, ts->stored_rows, (uint64_t)ts->nlow * sizeof(f4_row));
  for (uint32_t i = 0; i < ts->nred; i++) {
    M->reducers[i].coeffs = R->coeffs[M->reducers[i].source];
    *red_terms += M->reducers[i].terms;
  }
  for (uint32_t i = 0; i < ts->nlow; i++) M->rows[i].coeffs = R->coeffs[M->rows[i].source];
}

// The matrix of a step rebuilt from its recorded rows: products in the step
// table, columns numbered (or the recorded numbering applied), rows
// converted.  Returns F4_STATUS_NONE, or the refusal status of a learnt lead
// (F4_STATUS_LEAD) or support monomial (F4_STATUS_SUPPORT) missing from the
// step's monomials.
int rebuild(f4_trace *tr, f4_trace_step *ts, const f4_options *opt, replay *R, f4_matrix *M, uint64_t *red_terms,
            uint32_t **leads_out, uint32_t ***supports_out, f4_stats *st) {
  const double t0 = sarn_clock();
  const mht *A = tr->table;
  if (!R->step) {
    // The step table shares the hash multipliers of the trace's table, so a monomial has the same
    // hash in both. The lookups below, and the one back into the trace in replay_step, pass stored
    // hashes across on that ground.
    R->step = mht_new((int)tr->nvars, 65536, A->mults, 0);
    R->step->block = A->block;
  } else {
    mht_clear(R->step);
  }
  mht *T = R->step;
  const uint32_t nred = ts->nred, nlow = ts->nlow, n = nred + nlow;
  f4_symrow *rows = arena_array<f4_symrow>(&R->products, n);
  // Reducers go in first, then the rows to reduce. This order fixes the index of each monomial in
  // the cleared table, and the recorded column_mons are such indices, so changing the order would
  // make a recorded numbering wrong.
  for (uint32_t i = 0; i < n; i++) {
    const bool red = i < nred;
    const uint32_t src = red ? ts->red_sources[i] : ts->row_sources[i - nred];
    const uint32_t mult = red ? ts->red_mults[i] : ts->row_mults[i - nred];
    const uint32_t nt = tr->terms[src];
    uint32_t *cols = arena_array<uint32_t>(&R->products, nt);
    mht_insert_product_row(T, A, row_of(A, mult), A->hashes[mult], tr->mons[src], nt, cols);
    rows[i] = {src, mult, cols, nt};
    // Marks the product's first monomial as a pivot for the column numbering. Later the marks are
    // overwritten with column numbers.
    if (red && nt) T->marks[cols[0]] = F4_MARK_REDUCER;
  }
  const double t1 = sarn_clock();
  st->symbolic += t1 - t0;

  // Entry 0 is not a monomial, since a lookup returns 0 for "missing". A count of 6 therefore
  // gives 5 columns, for entries 1 to 5.
  const uint32_t ncols = T->count - 1;
  uint32_t npiv;
  if (!ts->columns_recorded) {
    uint32_t *all = arena_array<uint32_t>(&R->matrix, ncols);
    for (uint32_t c = 0; c < ncols; c++) all[c] = c + 1;
    uint32_t *colmon = (uint32_t *)f4_malloc(((uint64_t)ncols + 1) * sizeof(uint32_t));
    npiv = f4_number_columns(T, all, ncols, colmon);
    ts->ncols = ncols;
    ts->npiv = npiv;
    ts->column_mons = colmon;
    ts->columns_recorded = 1;
  } else {
    if (ncols != ts->ncols) sarn_raise(SARN_EINTERNAL, "internal error (columns)");
    npiv = ts->npiv;
    for (uint32_t c = 0; c < ncols; c++) T->marks[ts->column_mons[c]] = c;
  }
  // Each pivot column needs exactly one reducer. Two reducers with the same lead would mark one
  // column only and leave nred above npiv.
  if (nred != npiv) sarn_raise(SARN_EINTERNAL, "internal error (pivots)");

  M->ncols = ncols;
  M->npiv = npiv;
  M->nred = nred;
  M->nlow = nlow;
  M->reducers = arena_array<f4_row>(&R->matrix, (uint64_t)npiv + 1);
  M->rows = arena_array<f4_row>(&R->matrix, (uint64_t)nlow + 1);
  const uint32_t runmin = la_runmin_zp32(1, opt->lanes ? opt->lanes : F4_LANES_DEFAULT);
  for (uint32_t i = 0; i < n; i++) {
    const f4_symrow *r = rows + i;
    f4_row *out;
    if (i < nred) {
      // A reducer is stored at the index of its lead column, not in recorded order. An empty one
      // gets npiv and is caught by the next test.
      const uint32_t lead = r->terms ? T->marks[r->columns[0]] : npiv;
      if (lead >= npiv) sarn_raise(SARN_EINTERNAL, "internal error (pivots)");
      out = M->reducers + lead;
      *red_terms += r->terms;
    } else {
      out = M->rows + (i - nred);
    }
    sym_convert_row(out, r, T->marks, npiv, R->coeffs[r->poly], runmin, &R->scratch, &R->matrix, st);
  }

  // Expected leads (when known) and supports, as columns of this matrix.
  int status = F4_STATUS_NONE;
  if (ts->leads_known) {
    uint32_t *leads = arena_array<uint32_t>(&R->matrix, nlow);
    for (uint32_t i = 0; i < nlow && !status; i++) {
      const uint32_t m = ts->new_leads[i], x = mht_find_h(T, row_of(A, m), A->hashes[m]);
      if (!x) status = F4_STATUS_LEAD;
      // When x is 0 this entry is meaningless, but the loop ends and the caller drops the matrix
      // on the returned status.
      leads[i] = T->marks[x];
    }
    *leads_out = leads;
  }
  uint32_t **supports = arena_array<uint32_t *>(&R->matrix, ts->nnew);
  for (uint32_t j = 0; j < ts->nnew && !status; j++) {
    const uint32_t k = ts->first_new + j, nt = tr->terms[k];
    uint32_t *sup = arena_array<uint32_t>(&R->matrix, nt);
    for (uint32_t t = 0; t < nt && !status; t++) {
      const uint32_t m = tr->mons[k][t], x = mht_find_h(T, row_of(A, m), A->hashes[m]);
      if (!x) status = F4_STATUS_SUPPORT;
      sup[t] = T->marks[x];
    }
    supports[j] = sup;
  }
  *supports_out = supports;
  st->matrix += sarn_clock() - t1;
  return status;
}

// Step s of the trace; returns F4_STATUS_NONE or a refusal status.
int replay_step(f4_trace *tr, uint32_t s, uint32_t p, int warm, const f4_options *opt, replay *R, f4_stats *st) {
  f4_trace_step *ts = tr->steps + s;
  // A plain replay must not write to the trace, so the two things a warm-up records have to be
  // there already.
  if (!warm && (!ts->columns_recorded || !ts->leads_known))
    sarn_raise(SARN_EINTERNAL, "trace used before its warm-up");
  st->steps++;
  // Ends the life of the previous step's matrix and products. Coefficients needed by later steps
  // must therefore live outside these arenas, in R->coeffs.
  sarn_arena_reset(&R->products);
  sarn_arena_reset(&R->matrix);
  f4_matrix M;
  memset(&M, 0, sizeof M);
  const uint32_t nred = ts->nred, nlow = ts->nlow, nnew = ts->nnew;
  uint64_t red_terms = 0;
  uint32_t *leads = nullptr, **supports = nullptr;
  if (ts->rows_stored) {
    const double t0 = sarn_clock();
    copy_stored(ts, R, &M, &red_terms);
    leads = ts->stored_leads;
    supports = ts->stored_supports;
    st->symbolic += sarn_clock() - t0;
  } else {
    const int status = rebuild(tr, ts, opt, R, &M, &red_terms, &leads, &supports, st);
    if (status != F4_STATUS_NONE) return status;
    if (warm && tr->budget) {
      // The step's share of the budget: row records, expected leads,
      // streams and supports.
      uint64_t size = sizeof(f4_row) * ((uint64_t)nred + nlow) + 4 * (uint64_t)nlow;
      for (uint32_t i = 0; i < nred; i++) size += 4 * (uint64_t)M.reducers[i].stream_len;
      for (uint32_t i = 0; i < nlow; i++) size += 4 * (uint64_t)M.rows[i].stream_len;
      for (uint32_t j = 0; j < nnew; j++) size += 4 * (uint64_t)tr->terms[ts->first_new + j];
      // A step that would exceed the budget stays unstored and is rebuilt at each replay; a later,
      // smaller step may still fit. A stream of 100 words counts as 400 bytes.
      if (tr->stored_bytes + size <= tr->budget) store_step(tr, ts, &M, leads, supports, size);
    }
  }
  st->reducer_rows += nred;
  st->rows_to_reduce += nlow;
  st->columns += M.ncols;

  la_params_zp32 Q;
  memset(&Q, 0, sizeof Q);
  Q.k = 1;
  Q.lanes = f4_lanes(opt->lanes, red_terms, nred, nlow);
  Q.primes[0] = p;
  Q.strict = 1;
  Q.stats = st;
  Q.ws = &R->ws;
  // With known leads the reduction checks against them. Otherwise it reports the column each row
  // reached, which is turned into trace monomials below.
  if (ts->leads_known) {
    Q.expected_leads = leads;
  } else {
    Q.row_leads = arena_array<uint32_t>(&R->matrix, nlow);
    memset(Q.row_leads, 0, (uint64_t)(nlow ? nlow : 1) * 4);
  }
  Q.expected_supports = supports;
  // Shifted so that entry j is the support length of new row j.
  Q.expected_counts = tr->terms + ts->first_new;
  newrows_zp32 NR;
  memset(&NR, 0, sizeof NR);
  const double t0 = sarn_clock();
  const int ok = la_reduce_zp32(&M, &Q, &NR, &R->matrix);
  st->reduction += sarn_clock() - t0;
  if (!ok) {
    // A failure without a refusal status does not point to an unsuitable prime or input, so it is
    // raised instead of returned.
    if (Q.statuses[0] == F4_STATUS_NONE) sarn_raise(SARN_EINTERNAL, "internal error (new rows)");
    return Q.statuses[0];
  }
  if (NR.rows != nnew) sarn_raise(SARN_EINTERNAL, "internal error (new rows)");

  if (!ts->leads_known) {
    // Warm-up: the leads the rows reached, as monomials of the trace.
    const mht *A = tr->table, *T = R->step;
    for (uint32_t i = 0; i < nlow; i++) {
      // Goes from column to step monomial to trace monomial. The step table must still hold this
      // step's products, so this has to happen before the next rebuild clears it.
      const uint32_t x = ts->column_mons[Q.row_leads[i]];
      const uint32_t m = mht_find_h(A, row_of(T, x), T->hashes[x]);
      if (!m) sarn_raise(SARN_EINTERNAL, "internal error (lead)");
      ts->new_leads[i] = m;
      if (ts->rows_stored) ts->stored_leads[i] = Q.row_leads[i];
    }
    ts->leads_known = 1;
  }
  for (uint32_t j = 0; j < nnew; j++) {
    R->coeffs[ts->first_new + j] = NR.coeffs[j];
    // Ownership has moved to R->coeffs; the null keeps newrows_free_zp32 from releasing the array.
    NR.coeffs[j] = nullptr;
  }
  newrows_free_zp32(&NR);
  // Arrays read for the last time.
  for (uint32_t i = 0; i < nred + nlow; i++) {
    const uint32_t src = i < nred ? ts->red_sources[i] : ts->row_sources[i - nred];
    // last_use counts steps from 1, so 5 means the step with s = 4. The same source may occur in
    // several rows, and the null test keeps it from being freed twice. Outputs are read after the
    // last step, so their last_use must not name a step.
    if (tr->last_use[src] == s + 1 && R->coeffs[src]) {
      f4_free(R->coeffs[src]);
      R->coeffs[src] = nullptr;
    }
  }
  if (opt->verbosity > 2) sarn_printf("   apply step %3u: %7u x %-7u\n", s + 1, nred + nlow, M.ncols);
  return F4_STATUS_NONE;
}

}  // namespace

extern "C" {

int f4_input_status(const f4_trace *tr, const f4_input *in, uint32_t p) {
  // The shape is compared first because the term check indexes the input by the trace's ninputs.
  if ((uint32_t)in->npolys != tr->ninputs || (uint32_t)in->nvars != tr->nvars || in->block != tr->table->block)
    return F4_STATUS_INPUT;
  return f4_dropped_terms_status(tr, in, p);
}

int f4_dropped_terms_status(const f4_trace *tr, const f4_input *in, uint32_t p) {
  for (uint32_t i = 0; i < tr->ninputs; i++) {
    const uint32_t kept = tr->kept_counts[i], nt = (uint32_t)in->nterms[i];
    const uint32_t *pos = tr->kept_positions[i];
    // The kept positions ascend, so testing the last one bounds them all.
    if (kept > nt || (kept && pos[kept - 1] >= nt)) return F4_STATUS_INPUT;
    // Terms that the trace dropped are not read by the replay, so they must vanish at p as well.
    // With five terms and kept positions 0, 2, 3, the coefficients at 1 and 4 have to be 0 mod p.
    for (uint32_t j = 0, q = 0; j < nt; j++) {
      if (q < kept && pos[q] == j) {
        q++;
        continue;
      }
      if (in_coeff_mod_zp32(in, (int)i, (int)j, p) != 0) return F4_STATUS_INPUT;
    }
  }
  return F4_STATUS_NONE;
}

int f4_input_coeffs(const f4_trace *tr, const f4_input *in, uint32_t p, uint32_t **coeffs) {
  for (uint32_t k = 0; k < tr->nparticipating; k++) {
    const uint32_t i = tr->input_of[k], n = tr->kept_counts[i];
    const uint32_t *pos = tr->kept_positions[i];
    uint32_t *c = (uint32_t *)f4_malloc((uint64_t)(n ? n : 1) * sizeof(uint32_t));
    // Stored before the checks below, so that replay_free releases the array when the input is
    // refused.
    coeffs[k] = c;
    for (uint32_t j = 0; j < n; j++) c[j] = in_coeff_mod_zp32(in, (int)i, (int)pos[j], p);
    // The trace assumes the learnt lead monomial is still present, and making the row monic needs
    // an invertible lead.
    if (n == 0 || c[0] == 0 || std::gcd(c[0], p) != 1) return F4_STATUS_LEAD;
    if (c[0] == 1) continue;
    const uint64_t inv = sarn_inv_mod_ui(c[0], p);
    // Both factors are below p, which fits 32 bits, so the 64-bit product cannot overflow. For p =
    // 7 and coefficients 3, 5 the inverse is 5 and the result is 1, 4.
    for (uint32_t j = 0; j < n; j++) c[j] = (uint32_t)(c[j] * inv % p);
  }
  return F4_STATUS_NONE;
}

int apply_run(f4_trace *tr, const f4_input *in, uint32_t p, uint32_t *flat, f4_gb **gb, int *status,
              const f4_options *opt, f4_stats *st) {
  const double t_start = sarn_clock();
  memset(st, 0, sizeof *st);
  // Asking for a basis is what makes a run a warm-up, which may write columns, leads and stored
  // steps into the trace.
  const int warm = gb != nullptr;
  replay R;
  memset(&R, 0, sizeof R);
  sarn_arena_init(&R.products, F4_ARENA_CHUNK);
  sarn_arena_init(&R.matrix, F4_ARENA_CHUNK);
  int s = f4_input_status(tr, in, p);
  if (s == F4_STATUS_NONE) {
    R.coeffs = (uint32_t **)f4_calloc((uint64_t)tr->npolys + 1, sizeof(uint32_t *));
    s = f4_input_coeffs(tr, in, p, R.coeffs);
  }
  // The first refusal ends the replay; the steps after it would read coefficients that were not
  // made.
  for (uint32_t k = 0; k < tr->nsteps && s == F4_STATUS_NONE; k++) s = replay_step(tr, k, p, warm, opt, &R, st);
  if (s == F4_STATUS_NONE) {
    if (flat) {
      // Outputs are laid end to end in the order of tr->outputs: lengths 3 and 2 start at offsets
      // 0 and 3. The caller's array must hold the sum of the output lengths.
      uint64_t off = 0;
      for (uint32_t o = 0; o < tr->noutputs; o++) {
        const uint32_t k = tr->outputs[o];
        memcpy(flat + off, R.coeffs[k], (uint64_t)tr->terms[k] * sizeof(uint32_t));
        off += tr->terms[k];
      }
    }
    if (gb) *gb = gb_build(tr->table, p, tr->noutputs, tr->outputs, tr->terms, tr->mons, R.coeffs, 0,
                           opt->keep_zero_terms);
  }
  replay_free(&R, tr->npolys);
  st->total = sarn_clock() - t_start;
  *status = s;
  return s == F4_STATUS_NONE;
}

void f4_self_check(f4_trace *tr, const f4_input *in, uint32_t p, const f4_gb *learnt, const f4_options *opt,
                   f4_stats *st) {
  const double t0 = sarn_clock();
  f4_stats local;
  f4_gb *replayed = nullptr;
  int status = F4_STATUS_NONE;
  // Passing &replayed makes this a warm-up, so besides the comparison it leaves the trace ready
  // for f4_apply_flat_zp32. The replay's own statistics stay in local; only the elapsed time
  // reaches st.
  apply_run(tr, in, p, nullptr, &replayed, &status, opt, &local);
  const int same = status == F4_STATUS_NONE && replayed && f4_gb_equal_zp32(replayed, learnt);
  // Released before the test, so the raise below does not leave the basis behind.
  f4_gb_free_zp32(replayed);
  if (!same)
    sarn_raise(SARN_EINTERNAL, "internal error, the trace does not reproduce the basis (status %d)", status);
  st->self_check += sarn_clock() - t0;
}

SARN_EXPORT int f4_apply_flat_zp32(const f4_trace *trace, const f4_input *in, uint32_t p, uint32_t *out,
                                   int *status, const f4_options *options, f4_stats *stats) {
  require_run_prime(p);
  f4_options none;
  memset(&none, 0, sizeof none);
  f4_stats local;
  int s = F4_STATUS_NONE;
  // Without a basis output no warm-up happens: the trace is only read.
  const int ok = apply_run(const_cast<f4_trace *>(trace), in, p, out, nullptr, &s, options ? options : &none,
                           stats ? stats : &local);
  if (status) *status = s;
  return ok;
}

}  // extern "C"
