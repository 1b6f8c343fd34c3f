// The reduction modulo one prime: its state, the registration of new rows
// with their two reducer forms, the emission of output rows, the single-row
// path and the entry that dispatches to the paths.
#include <string.h>

#include "groebner/la/la_build_impl.h"
#include "groebner/la/la_kernels_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"
#include "types/primes.h"

namespace LA_NS {

// Checks a request, picks a reduction path by its fields, and holds the state that the one-prime
// paths share. A path calls state_init_k1, eliminates its rows, leaves residues in the scratch
// arrays and calls register_row_k1, which stores a normalised row with its reducer form; a final
// phase then removes terms at other new leads and emits the rows. new_rows, new_reducers and the
// new_leads bitmap are indexed by column minus npiv, and a set bit means that both slots are
// filled. Stored rows and forms live in the arena, the index arrays until state_free_k1.
void state_init_k1(state_k1 *st, const f4_matrix *mat, la_params_zp32 *req, sarn_arena *arena) {
  memset(st, 0, sizeof *st);
  st->mat = mat;
  st->req = req;
  st->arena = arena;
  st->ncols = mat->ncols;
  st->npiv = mat->npiv;
  st->nnew = mat->ncols - mat->npiv;
  const uint32_t p = req->primes[0];
  // Bit length of p, from which the Barrett constants follow: p = 7 gives c = 3, shifts 2 and 4,
  // and m = 64 / 7 = 9. p must not be zero, as __builtin_clz(0) is undefined.
  const int c = 32 - __builtin_clz(p);
  st->p = p;
  st->shift1 = c - 1;
  st->shift2 = c + 1;
  st->p2 = (uint64_t)p * p;
  st->m = (uint32_t)(((uint64_t)1 << (2 * c)) / p);
  req->statuses[0] = F4_STATUS_NONE;
  // The extra slot keeps the allocations non-empty when there are no new columns.
  const uint64_t slots = (uint64_t)st->nnew + 1;
  st->new_reducers = (f4_row *)f4_calloc(slots, sizeof(f4_row));
  st->new_rows = (la_newrow *)f4_calloc(slots, sizeof(la_newrow));
  st->new_leads = (uint64_t *)f4_calloc(((uint64_t)st->nnew + 64) / 64 + 1, 8);
  // A row has at most one entry per new column, so nnew bounds what a gather can write here.
  st->col_scratch = (uint32_t *)f4_malloc(((uint64_t)st->nnew + 2) * 4);
  st->val_scratch = (uint32_t *)f4_malloc(((uint64_t)st->nnew + 2) * 4);
}

void state_free_k1(state_k1 *st) {
  f4_free(st->new_reducers);
  f4_free(st->new_rows);
  f4_free(st->new_leads);
  f4_free(st->col_scratch);
  f4_free(st->val_scratch);
  st->new_reducers = nullptr;
  st->new_rows = nullptr;
  st->new_leads = nullptr;
  st->col_scratch = st->val_scratch = nullptr;
}

// Keeps stream and vals by pointer, so both must live as long as the form.
static void fill_form(f4_row *r, uint32_t terms, uint32_t len, uint32_t *stream, uint32_t *vals, uint32_t lead) {
  r->terms = terms;
  r->stream_len = len;
  r->stream = stream;
  r->coeffs = vals;
  r->lead = r->start = lead;
  r->source = r->mult = 0;
}

// Builds a form that owns a copy of its coefficients, k of them per term. The stream is reserved
// at two words per term plus two, and arena_keep_words then gets the length really written;
// nothing else may be taken from the arena in between.
void reducer_form(f4_row *r, const uint32_t *cols, const uint32_t *vals, uint32_t terms, uint32_t k,
                  sarn_arena *arena) {
  uint32_t *copy = arena_copy(arena, vals, (size_t)terms * k);
  const size_t size = ((size_t)terms * 2 + 2) * 4;
  uint32_t *stream = (uint32_t *)sarn_arena_alloc(arena, size);
  const uint32_t len = stream_build(stream, cols, terms, LA_FORM_RUNMIN, nullptr, nullptr);
  arena_keep_words(arena, stream, size, len);
  fill_form(r, terms, len, stream, copy, terms ? cols[0] : 0);
}

void build_reducer_k1(f4_row *r, const uint32_t *cols, const uint32_t *vals, uint32_t terms, sarn_arena *arena) {
  reducer_form(r, cols, vals, terms, 1, arena);
}

// Unlike reducer_form, this one shares vals with the caller, so the array must stay unchanged
// while the form is in use. Returns the stream length in words.
uint32_t plain_reducer(f4_row *r, const uint32_t *cols, uint32_t *vals, uint32_t terms, sarn_arena *arena) {
  const size_t size = (size_t)terms * 8 + 16;
  uint32_t *stream = (uint32_t *)sarn_arena_alloc(arena, size);
  const uint32_t len = stream_build(stream, cols, terms, LA_PLAIN_FORM_RUNMIN, nullptr, nullptr);
  arena_keep_words(arena, stream, size, len);
  fill_form(r, terms, len, stream, vals, terms ? cols[0] : 0);
  return len;
}

// Takes the row from the scratch arrays, its residues reduced and its columns increasing. The
// checks come before any store, so a refusal adds no row. The columns stay in the scratch, where
// the lane paths read the lead after the call.
int register_row_k1(state_k1 *st, uint32_t row, uint32_t terms) {
  la_params_zp32 *req = st->req;
  if (terms == 0) {
    if (req->strict) {
      req->statuses[0] = F4_STATUS_ZERO_ROW;
      return LA_ROW_REFUSED;
    }
    if (req->row_outcomes) req->row_outcomes[row] = F4_ROW_VANISHED;
    if (req->stats) req->stats->zero_rows++;
    return LA_ROW_ZERO;
  }
  const uint32_t lead = st->col_scratch[0];
  if (req->expected_leads && lead != req->expected_leads[row]) {
    req->statuses[0] = F4_STATUS_LEAD;
    return LA_ROW_REFUSED;
  }
  uint32_t *v = st->val_scratch;
  // Scales the lead to 1, since elimination uses the residue at a lead directly as the multiplier.
  // With p = 7 the values 3, 5, 1 are multiplied by 5, the inverse of 3, and become 1, 4, 5.
  if (v[0] != 1) {
    const uint32_t w = (uint32_t)sarn_inv_mod_ui(v[0] % st->p, st->p);
    for (uint32_t i = 0; i < terms; i++) v[i] = barrett(st, (uint64_t)v[i] * w);
  }
  const uint32_t d = lead - st->npiv;
  la_newrow *slot = &st->new_rows[d];
  slot->terms = terms;
  // The scratch is overwritten by the next row, so the stored row needs its own copies.
  slot->cols = arena_copy(st->arena, st->col_scratch, terms);
  slot->vals = arena_copy(st->arena, v, terms);
  if (st->plain)
    plain_reducer(&st->new_reducers[d], slot->cols, slot->vals, terms, st->arena);
  else
    build_reducer_k1(&st->new_reducers[d], slot->cols, slot->vals, terms, st->arena);
  // From here on the elimination of later rows finds this lead.
  st->new_leads[d >> 6] |= (uint64_t)1 << (d & 63);
  st->count++;
  if (req->keep_used && req->row_outcomes) req->row_outcomes[row] = F4_ROW_NEW;
  if (req->row_leads) req->row_leads[row] = lead;
  return LA_ROW_REGISTERED;
}

bool emit_row_b2(la_params_zp32 *req, newrows_zp32 *nr, uint32_t pos, uint32_t lead, const uint32_t *cols,
                 const uint32_t *vals, uint32_t terms) {
  return emit_row_k<1>(req, nr, pos, lead, cols, vals, terms);
}

// Zero-filled, so positions not yet emitted have no terms and null pointers. The row count is left
// to the caller.
void newrows_alloc(newrows_zp32 *nr, uint32_t n) {
  nr->terms = (uint32_t *)f4_calloc((uint64_t)n + 1, 4);
  nr->columns = (uint32_t **)f4_calloc((uint64_t)n + 1, 8);
  nr->coeffs = (uint32_t **)f4_calloc((uint64_t)n + 1, 8);
  nr->leads = (uint32_t *)f4_calloc((uint64_t)n + 1, 4);
}

// ---------------------------------------------------------------------------
// Single-row path.

// buf -= u times the row, every accumulator kept in [0, p^2).
static void sub_row(uint64_t *buf, const f4_row *row, uint32_t u, uint64_t p2) {
  // The stream yields single terms and runs of adjacent columns. With p = 7, 5 - 3 * 4 = -7 is
  // kept as -7 + 49 = 42, the same residue without a division.
  walk_stream(
      row, [&](uint32_t x, uint32_t a) { buf[x] = mulsub(buf[x], u, a, p2); },
      [&](uint32_t x0, const uint32_t *cf, uint32_t n) {
        uint64_t *b = buf + x0;
        for (uint32_t i = 0; i < n; i++) b[i] = mulsub(b[i], u, cf[i], p2);
      });
}

// The non-zero residues of buf over [from, ncols) into the scratch, the
// buffer zeroed there; returns their number.
static uint32_t gather_k1(state_k1 *st, uint64_t *buf, uint32_t from) {
  uint32_t t = 0;
  for (uint32_t x = from; x < st->ncols; x++) {
    const uint64_t a = buf[x];
    if (!a) continue;
    // Cleared before the residue is known, because a multiple of p must not stay behind for the
    // next row either.
    buf[x] = 0;
    const uint32_t r = barrett(st, a);
    st->col_scratch[t] = x;
    st->val_scratch[t] = r;
    // Advances only past a non-zero residue: for p = 7 the value 14 gives r = 0, and the next
    // column overwrites the entry.
    t += r != 0;
  }
  return t;
}

// The new rows in reduced echelon form, in decreasing order of lead column,
// into nr; false when an output row fails its expectation.
static bool final_k1(state_k1 *st, uint64_t *buf, newrows_zp32 *nr) {
  la_params_zp32 *req = st->req;
  const uint32_t n = st->count;
  newrows_alloc(nr, n);
  nr->rows = n;
  uint32_t j = 0;
  bool ok = true;
  for_new_leads_down(st->new_leads, st->nnew, [&](uint32_t d) {
    // The walk goes on after a failure, so the remaining calls return at once.
    if (!ok) return;
    const uint32_t c = st->npiv + d;
    la_newrow *slot = &st->new_rows[d];
    bool inter = false;
    // Columns increase within a row, so its terms at other new leads belong to rows this walk has
    // already finished.
    for (uint32_t s = 1; s < slot->terms && !inter; s++) inter = is_new_lead(st, slot->cols[s]);
    if (!inter) {
      ok = emit_row_b2(req, nr, j, c, slot->cols, slot->vals, slot->terms);
    } else {
      // The rows at the later columns are final: one pass removes every
      // term at another new lead.
      for (uint32_t s = 0; s < slot->terms; s++) buf[slot->cols[s]] = slot->vals[s];
      // The multiplier may come from the stored row instead of buf: the finished rows are zero at
      // each other's leads, so earlier subtractions have not changed the value at x.
      for (uint32_t s = 1; s < slot->terms; s++) {
        const uint32_t x = slot->cols[s];
        if (!is_new_lead(st, x)) continue;
        sub_row(buf, &st->new_reducers[x - st->npiv], slot->vals[s], st->p2);
        buf[x] = 0;
      }
      const uint32_t t = gather_k1(st, buf, c);
      ok = emit_row_b2(req, nr, j, c, st->col_scratch, st->val_scratch, t);
      if (!ok) return;
      // Rows with lower leads subtract this one later and need its reduced form.
      slot->terms = t;
      slot->cols = arena_copy(st->arena, st->col_scratch, t);
      slot->vals = arena_copy(st->arena, st->val_scratch, t);
      build_reducer_k1(&st->new_reducers[d], slot->cols, slot->vals, t, st->arena);
    }
    j++;
  });
  return ok;
}

// Reduces one row at a time in a dense buffer of one accumulator per column. The buffer must be
// all zero before each row, which the elimination loops and gather_k1 ensure by clearing what they
// visit.
int la_reduce_zp32_k1(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena) {
  state_k1 st;
  state_init_k1(&st, mat, req, arena);
  memset(nr, 0, sizeof *nr);
  const uint32_t ncols = st.ncols, npiv = st.npiv;
  uint64_t *buf = (uint64_t *)f4_alloc_aligned(((uint64_t)ncols + 1) * 8);
  memset(buf, 0, ((size_t)ncols + 1) * 8);
  const bool keep = req->keep_used && req->used_reducers;
  uint32_t *used = keep ? (uint32_t *)f4_malloc(((uint64_t)npiv + 1) * 4) : nullptr;
  double t = sarn_clock();
  int ok = 1;
  for (uint32_t i = 0; i < mat->nlow && ok; i++) {
    const f4_row *row = &mat->rows[i];
    walk_stream(
        row, [&](uint32_t x, uint32_t a) { buf[x] = a; },
        [&](uint32_t x0, const uint32_t *cf, uint32_t n) {
          for (uint32_t k = 0; k < n; k++) buf[x0 + k] = cf[k];
        });
    uint32_t nused = 0;
    // Goes from left to right because a subtraction can fill columns further right, which are then
    // tested in their turn.
    for (uint32_t j = row->start; j < npiv; j++) {
      if (!buf[j]) continue;
      const uint32_t u = barrett(&st, buf[j]);
      if (u) {
        sub_row(buf, &mat->reducers[j], u, st.p2);
        if (keep) used[nused++] = j;
      }
      // With p = 7, an entry 17 gives u = 3 and leaves 14, zero modulo p but not in the buffer, so
      // it is cleared explicitly.
      buf[j] = 0;
    }
    // New columns start at npiv: with npiv = 10 a row with lead 4 is gathered from 10, one with
    // lead 13 from 13.
    const uint32_t l = row->lead > npiv ? row->lead : npiv;
    if (l < ncols)
      for_new_leads(st.new_leads, st.nnew, l - npiv, [&](uint32_t d) {
        const uint32_t x = npiv + d;
        if (!buf[x]) return;
        const uint32_t u = barrett(&st, buf[x]);
        if (u) sub_row(buf, &st.new_reducers[d], u, st.p2);
        buf[x] = 0;
      });
    const int r = register_row_k1(&st, i, gather_k1(&st, buf, l));
    if (r == LA_ROW_REFUSED) ok = 0;
    // Reducers are marked only when the row gave a new row; without keep the list is empty and
    // used_reducers is not touched.
    if (r == LA_ROW_REGISTERED)
      for (uint32_t k = 0; k < nused; k++) req->used_reducers[used[k]] = 1;
  }
  if (req->stats) req->stats->la_seconds[0] += sarn_clock() - t;
  t = sarn_clock();
  if (ok && !final_k1(&st, buf, nr)) ok = 0;
  if (req->stats) req->stats->la_seconds[1] += sarn_clock() - t;
  f4_free(buf);
  f4_free(used);
  state_free_k1(&st);
  if (!ok) newrows_free(nr);
  return ok;
}

// ---------------------------------------------------------------------------
// Entry.

int la_reduce(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena) {
  // The kernels take f4_iota as an argument, so it has to be set up before any path runs.
  iota_ready();
  const int k = req->k;
  if (k != 1 && k != 2 && k != 4 && k != 8 && k != 16) sarn_raise(SARN_EINPUT, "unsupported batch size %d", k);
  for (int i = 0; i < k; i++) {
    // Checked before the bit lengths are taken below and before any state is allocated.
    const uint32_t p = req->primes[i];
    if (p < 3 || !(p & 1) || p >= F4_PRIME_BOUND) sarn_raise(SARN_EINPUT, "unsupported prime %u", p);
  }
  if (k > 1) {
    // The Barrett constants of a batch share the first prime's bit length;
    // with another length the residues would not be fully reduced.
    const int c = __builtin_clz(req->primes[0]);
    for (int i = 1; i < k; i++)
      if (__builtin_clz(req->primes[i]) != c) sarn_raise(SARN_EINPUT, "primes of different bit lengths in one batch");
    return la_reduce_batch(mat, req, nr, arena);
  }
  // A strict request never takes the random combinations: they do not
  // register vanishing rows, so a refusal would pass unseen.
  if (req->random_allowed && !req->strict) {
    // Here any width other than 2, 4 or 16 falls back to 8 lanes.
    switch (req->lanes) {
      case 2: return lr_reduce_random_b2(mat, req, nr, arena);
      case 4: return lr_reduce_random_b4(mat, req, nr, arena);
      case 16: return lr_reduce_random_b16(mat, req, nr, arena);
      default: return lr_reduce_random_b8(mat, req, nr, arena);
    }
  }
  // Here an unlisted width, such as 0 or 1, selects the single-row path instead.
  switch (req->lanes) {
    case 2: return lr_reduce_b2(mat, req, nr, arena);
    case 4: return lr_reduce_b4(mat, req, nr, arena);
    case 8: return lr_reduce_b8(mat, req, nr, arena);
    case 16: return lr_reduce_b16(mat, req, nr, arena);
    default: return la_reduce_zp32_k1(mat, req, nr, arena);
  }
}

}  // namespace LA_NS

extern "C" {

// Returns 1 on success and 0 when a row is refused, while unsupported input is raised as an error.
// A refusal in register_row_k1 leaves its reason in req->statuses[0].
int LA_ENTRY(la_reduce_zp32)(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena) {
  LA_FORWARD(la_reduce_zp32, mat, req, nr, arena);
  return LA_NS::la_reduce(mat, req, nr, arena);
}

}  // extern "C"
