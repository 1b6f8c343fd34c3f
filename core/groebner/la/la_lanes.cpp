// Row reduction by lanes: blocks of b rows to reduce share one pass over
// each reducer row, in b adjacent accumulators per column (b = 2, 4, 8, 16).
// The final phase interreduces the new rows b at a time and emits them.
#include <string.h>

#include "groebner/la/la_build_impl.h"
#include "groebner/la/la_kernels_impl.h"
#include "runtime/sarn_sort.h"

namespace LA_NS {
namespace {

// Reduces a matrix block by block, keeping for column x and lane l a 64-bit accumulator at acc[x *
// B + l] and for the column one touched byte at flags[x]. work_init sets up the state and the
// workspace, lane_reduce eliminates each block and registers its lanes as new rows, and
// work_finish interreduces, emits and frees. The calls must come in that order, and each block or
// batch has to leave acc and flags zero for the next. The macro at the end exports the steps per
// width, so that the random variant can run its own elimination between work_init and work_finish.
template <int B>
void work_init(lane_work *w, state_k1 *st, const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr,
               sarn_arena *arena) {
  iota_ready();
  state_init_k1(st, mat, req, arena);
  // Makes register_row_k1 build its reducers with plain_reducer, whose form shares the coefficient
  // array of the stored row.
  st->plain = 1;
  memset(nr, 0, sizeof *nr);
  memset(w, 0, sizeof *w);
  w->ws = req->ws ? req->ws : &w->local;
  ws_reserve(w->ws, ((uint64_t)st->ncols + 2) * 8 * B, (uint64_t)st->ncols + 16);
  // Dirty until the call ends cleanly: an error unwinding through the call
  // may leave values behind, and the next reservation must clear them.
  w->ws->dirty = 1;
  // Groups start on a multiple of their size (of 64 bytes from 8 lanes on)
  // inside the buffer, whose two spare groups leave room for the shift.
  const uintptr_t align = B < 8 ? 8 * B : 64;
  // Rounds up to a multiple of align: with B = 2 an address ending in 0x08 moves to 0x10, and an
  // aligned one stays.
  w->acc = (uint64_t *)(((uintptr_t)w->ws->acc + align - 1) & ~(align - 1));
  w->flags = w->ws->flags;
  w->vals = (uint64_t *)f4_alloc_aligned((uint64_t)st->nnew * 8 + 8);
  w->list = (uint32_t *)f4_malloc((uint64_t)st->nnew * 4 + 8);
}

// Interreduces the flagged positions pos[0 .. nb) (increasing) of the final
// phase in the lanes; leads[q] is the lead column of position q, n the number
// of positions.  Returns false on refusal.
template <int B>
bool interreduce_batch(lane_work *w, state_k1 *st, la_params_zp32 *req, newrows_zp32 *nr, const uint32_t *leads,
                       uint32_t n, const uint32_t *pos, uint32_t nb, const typename Grp<B>::Mod &k) {
  typedef Grp<B> G;
  uint64_t *acc = w->acc;
  uint8_t *flags = w->flags;
  // Positions run from the highest lead down, so last is the batch row with the lowest lead, and
  // only rows before it can have their lead among the batch's other columns.
  const uint32_t npiv = st->npiv, last = pos[nb - 1];
  for (uint32_t l = 0; l < nb; l++) {
    const la_newrow *slot = &st->new_rows[leads[pos[l]] - npiv];
    for (uint32_t i = 0; i < slot->terms; i++) {
      acc[(size_t)slot->cols[i] * B + l] = slot->vals[i];
      flags[slot->cols[i]] = 1;
    }
  }
  // Every earlier position outside the batch is final: zero at every other
  // new row's lead, so the order of these subtractions does not matter.
  typename G::T u[G::R];
  for (uint32_t m = 0, b = 0; m < last; m++) {
    // Batch rows are not final yet; they are applied lane by lane after the extraction below.
    if (b < nb && pos[b] == m) {
      b++;
      continue;
    }
    const uint32_t x = leads[m];
    if (!flags[x]) continue;
    uint64_t *g = acc + (size_t)x * B;
    if (G::reduce(g, u, k)) G::template axpy_row<1>(acc, flags, &st->new_reducers[x - npiv], u, k.p2, f4_iota);
    // The column cancels only modulo p, so a multiple of p may remain and is cleared to an exact
    // zero.
    G::zero(g);
  }
  // Neither the batch rows nor the subtracted rows reach left of leads[last], so this list covers
  // the touched columns completely.
  const uint32_t nl = collect_flagged(flags, leads[last], st->ncols, w->list);
  bool ok = true;
  for (uint32_t l = 0; l < nb && ok; l++) {
    const uint32_t q = pos[l], x = leads[q];
    const uint32_t t = extract<B>(st, acc, w->list, nl, w->vals, l);
    // Rows subtracted with a non-zero multiplier start right of the lane's lead, so the lead must
    // survive; anything else is refused.
    if (t == 0 || st->col_scratch[0] != x) {
      req->statuses[0] = F4_STATUS_LEAD;
      ok = false;
      break;
    }
    if (!emit_row_b2(req, nr, q, x, st->col_scratch, st->val_scratch, t)) {
      ok = false;
      break;
    }
    // Position n - 1 has the lowest lead, so no other row can need it as a reducer.
    if (q + 1 == n) break;
    la_newrow *slot = &st->new_rows[x - npiv];
    slot->terms = t;
    // Later batches subtract this row, so its slot and reducer must hold the reduced form, not the
    // registered one.
    slot->cols = arena_copy(st->arena, st->col_scratch, t);
    slot->vals = arena_copy(st->arena, st->val_scratch, t);
    plain_reducer(&st->new_reducers[x - npiv], slot->cols, slot->vals, t, st->arena);
    // Lanes after l have lower leads and may still hold a term at x. The row's columns come from
    // w->list, so the list stays complete for the cleaning.
    if (l + 1 < nb) reduce_lanes_after<B>(acc, flags, x, l, &st->new_reducers[x - npiv], k, f4_iota);
  }
  clean_listed<B>(acc, flags, w->list, nl);
  return ok;
}

// Runs the final phase if ok is set and frees the working memory in either case. Rows without a
// term at another new lead are emitted at once, the others go through interreduce_batch. Returns 0
// on refusal, with nr freed.
template <int B>
int work_finish(lane_work *w, state_k1 *st, la_params_zp32 *req, newrows_zp32 *nr, int ok, double t0) {
  if (req->stats) req->stats->la_seconds[0] += sarn_clock() - t0;
  const double t1 = sarn_clock();
  if (ok) {
    const uint32_t n = st->count, npiv = st->npiv;
    newrows_alloc(nr, n);
    uint32_t *leads = (uint32_t *)f4_malloc(((uint64_t)n + 1) * 4);
    uint32_t *flagged = (uint32_t *)f4_malloc(((uint64_t)n + 1) * 4);
    uint8_t *needs = (uint8_t *)f4_calloc(((uint64_t)n + 8) / 8, 8);
    // Positions: the new leads from the highest column down.
    uint32_t q = 0;
    for_new_leads_down(st->new_leads, st->nnew, [&](uint32_t d) { leads[q++] = npiv + d; });
    uint32_t nf = 0;
    for (q = 0; q < n && ok; q++) {
      const la_newrow *slot = &st->new_rows[leads[q] - npiv];
      // Starts at 1 to skip the row's own lead. The other columns are looked up in the bitmap,
      // where d = 70 is bit 6 of word 1.
      for (uint32_t s = 1; s < slot->terms && !needs[q]; s++) {
        const uint32_t d = slot->cols[s] - npiv;
        needs[q] = (st->new_leads[d >> 6] >> (d & 63)) & 1;
      }
      if (needs[q])
        flagged[nf++] = q;
      else if (!emit_row_b2(req, nr, q, leads[q], slot->cols, slot->vals, slot->terms))
        ok = 0;
    }
    const typename Grp<B>::Mod k(st);
    // Flagged positions are in increasing order, so each batch finds the rows before it final.
    // With nf = 10 and B = 4 the batches hold 4, 4 and 2 rows.
    for (uint32_t f = 0; f < nf && ok; f += B)
      if (!interreduce_batch<B>(w, st, req, nr, leads, n, flagged + f, nf - f < B ? nf - f : B, k)) ok = 0;
    if (nr->rows < n) nr->rows = n;
    f4_free(leads);
    f4_free(flagged);
    f4_free(needs);
  }
  if (req->stats) req->stats->la_seconds[1] += sarn_clock() - t1;
  w->ws->dirty = !ok;
  if (!ok) newrows_free(nr);
  f4_free(w->vals);
  f4_free(w->list);
  state_free_k1(st);
  // A workspace given in req->ws stays with the caller for reuse.
  if (w->ws == &w->local) ws_free(&w->local);
  return ok;
}

template <int B>
int lane_reduce(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena) {
  state_k1 st;
  lane_work w;
  work_init<B>(&w, &st, mat, req, nr, arena);
  const uint32_t npiv = st.npiv, nlow = mat->nlow;
  used_book ub = {};
  used_book *book = nullptr;
  // The book lists the reducers a block used, with one bit per lane, so that use can be credited
  // to single rows.
  if (req->keep_used) {
    ub.masks = (uint32_t *)f4_calloc((uint64_t)npiv + 1, 4);
    ub.list = (uint32_t *)f4_malloc(((uint64_t)npiv + 1) * 4);
    ub.sigs = req->row_sigs;
    book = &ub;
  }
  const typename Grp<B>::Mod k(&st);
  uint64_t *acc = w.acc;
  uint8_t *flags = w.flags;
  const double t0 = sarn_clock();
  int ok = 1;
  for (uint32_t s = 0; s < nlow && ok; s += B) {
    // The last block may be short: nlow = 10 with B = 4 gives blocks of 4, 4 and 2 rows.
    const uint32_t y = nlow - s < B ? nlow - s : B;
    uint32_t c0, w0;
    block_bounds(mat, s, y, &c0, &w0);
    for (uint32_t j = 0; j < y; j++) load_row<B>(acc, flags, &mat->rows[s + j], j);
    ub.n = 0;
    ub.first_row = s;
    // Pivot rows also fill new columns, so the known new rows can be subtracted only after them.
    eliminate_pivots<B>(mat, acc, flags, c0, k, f4_iota, book);
    eliminate_new<B>(&st, acc, flags, w0, k, f4_iota);
    const uint32_t nl = collect_flagged(flags, w0, st.ncols, w.list);
    // Lanes that hold zeros only (rows depending on the reducer rows and the
    // new rows) need no extraction.
    uint32_t live[B];
    normalize_listed<B>(acc, w.list, nl, k, live);
    unsigned found = 0;
    for (uint32_t j = 0; j < y; j++) {
      const uint32_t t = live[j] ? extract<B>(&st, acc, w.list, nl, w.vals, j) : 0;
      // A zero lane is passed on as well, with t = 0, so that a strict request refuses it and
      // another one can record it as vanished.
      const int r = register_row_k1(&st, s + j, t);
      if (r == LA_ROW_REFUSED) {
        ok = 0;
        break;
      }
      if (r == LA_ROW_REGISTERED) {
        found |= 1u << j;
        // Two lanes may share a lead, say column 12. Once lane 0 has registered it, lane 1 must
        // lose its term there, or it would register the same lead again.
        if (j + 1 < y) reduce_lanes_counted<B>(acc, &st.new_rows[st.col_scratch[0] - npiv], j, k, live);
      }
    }
    // A refusal breaks out of the loop to this point, so the block is cleaned in that case too.
    clean_listed<B>(acc, flags, w.list, nl);
    for (uint32_t i = 0; i < ub.n; i++) {
      const uint32_t c = ub.list[i];
      // A reducer counts as used only through a lane that gave a new row: mask 0b0010 with found
      // 0b0101 marks nothing.
      if ((ub.masks[c] & found) && req->used_reducers) req->used_reducers[c] = 1;
      ub.masks[c] = 0;
    }
  }
  f4_free(ub.masks);
  f4_free(ub.list);
  return work_finish<B>(&w, &st, req, nr, ok, t0);
}

}  // namespace

// Gives the templates of the unnamed namespace external names, one set per width. The axpy wrapper
// takes 32-bit multipliers and widens them to the lane type first.
#define LA_LANE_MEMBERS(b)                                                                                    \
  int lr_reduce_b##b(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena) {        \
    return lane_reduce<b>(mat, req, nr, arena);                                                               \
  }                                                                                                           \
  void work_init_b##b(lane_work *w, state_k1 *st, const f4_matrix *mat, la_params_zp32 *req,                  \
                      newrows_zp32 *nr, sarn_arena *arena) {                                                  \
    work_init<b>(w, st, mat, req, nr, arena);                                                                 \
  }                                                                                                           \
  void axpy_row_b##b(uint64_t *acc, uint8_t *flags, const f4_row *row, const uint32_t *mults, uint64_t p2) {   \
    typename Grp<b>::T u[Grp<b>::R];                                                                          \
    Grp<b>::widen(mults, u);                                                                                  \
    Grp<b>::template axpy_row<1>(acc, flags, row, u, Grp<b>::v::set64(p2), iota_ready());                      \
  }                                                                                                           \
  uint32_t extract_lane_b##b(state_k1 *st, const uint64_t *acc, const uint32_t *list, uint32_t n,             \
                             uint64_t *vals, uint32_t lane) {                                                 \
    return extract<b>(st, acc, list, n, vals, lane);                                                          \
  }                                                                                                           \
  int work_finish_b##b(lane_work *w, state_k1 *st, la_params_zp32 *req, newrows_zp32 *nr, int ok, double t0) { \
    return work_finish<b>(w, st, req, nr, ok, t0);                                                            \
  }

LA_LANE_MEMBERS(2)
LA_LANE_MEMBERS(4)
LA_LANE_MEMBERS(8)
LA_LANE_MEMBERS(16)

uint32_t next_touched_b2(const uint8_t *flags, uint32_t first, uint32_t limit) {
  return next_flag(flags, first, limit);
}

// The scan does not depend on the width, because flags hold one byte per column whatever the
// number of lanes.
uint32_t next_touched_b8(const uint8_t *flags, uint32_t first, uint32_t limit) {
  return next_flag(flags, first, limit);
}

}  // namespace LA_NS
