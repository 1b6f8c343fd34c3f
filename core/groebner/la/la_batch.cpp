// Row reduction modulo a batch of k primes at once (k = 2, 4, 8, 16).
//
// The matrix's columns, streams and pivots are shared by the primes; every
// coefficient is a vector of k residues, one per prime in the batch's order,
// stored together: in the rows' coefficient arrays, in the new rows and in
// the output.  The single-row reduction runs once for all primes: per column
// k adjacent 64-bit accumulators, accumulator i in [0, p_i^2), and per term
// of a subtracted row k multiply-subtracts on them.  A flag byte per column
// marks the columns that may hold a non-zero accumulator, so that the scans
// for pivots and the gathers touch only those.
//
// A batch succeeds only when its primes agree on the structure of the
// result (the same rows vanish, the new rows have the same leads).  When they
// do not, the first prime that diverged gets status 2 (a zero residue at a
// new lead) or 3 (a residue outside an expected support) and every other
// prime 5 (the f4_status values).
#include <string.h>

#include "groebner/la/la_build_impl.h"
#include "groebner/la/la_kernels_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"
#include "types/primes.h"

namespace LA_NS {
namespace {

// The named members of each batch size.
template <int K>
struct members;

#define LA_BATCH_USES(k)                                                                                   \
  template <>                                                                                              \
  struct members<k> {                                                                                      \
    static void range(uint64_t *acc, uint32_t n, const zp32_batch_mod *mod) { reduce_range_k##k(acc, n, mod); } \
    static void reducer(f4_row *r, const uint32_t *cols, const uint32_t *vals, uint32_t terms,             \
                        sarn_arena *arena) {                                                               \
      build_reducer_k##k(r, cols, vals, terms, arena);                                                     \
    }                                                                                                      \
  };

LA_BATCH_USES(2)
LA_BATCH_USES(4)
LA_BATCH_USES(8)
LA_BATCH_USES(16)

// The per-call state of a batch: the parts of state_k1 (its value scratch
// and its new rows, reducer forms and copies with k residues per term; its
// single-prime constants unused), the batch's moduli, and the dense buffer
// with its flags.
struct batch_state {
  state_k1 s;
  zp32_batch_mod mod;
  uint64_t *acc;    // ncols + 1 groups of k accumulators
  uint8_t *flags;   // ncols + 16: the column may hold a non-zero accumulator
};

void batch_mod_init(zp32_batch_mod *mod, const uint32_t *primes, int k) {
  memset(mod, 0, sizeof *mod);
  const int c = 32 - __builtin_clz(primes[0]);
  mod->shift1 = c - 1;
  mod->shift2 = c + 1;
  for (int i = 0; i < k; i++) {
    mod->p[i] = primes[i];
    mod->m[i] = (uint32_t)(((unsigned __int128)1 << (2 * c)) / primes[i]);
    mod->p2[i] = (uint64_t)primes[i] * primes[i];
  }
}

template <int K>
void batch_init(batch_state *st, const f4_matrix *mat, la_params_zp32 *req, sarn_arena *arena) {
  state_init_k1(&st->s, mat, req, arena);
  f4_free(st->s.val_scratch);
  st->s.val_scratch = (uint32_t *)f4_malloc(((uint64_t)st->s.nnew + 2) * 4 * K);
  batch_mod_init(&st->mod, req->primes, K);
  for (int i = 0; i < K; i++) req->statuses[i] = F4_STATUS_NONE;
  const uint64_t acc_bytes = ((uint64_t)mat->ncols + 1) * 8 * K;
  st->acc = (uint64_t *)f4_alloc_aligned(acc_bytes);
  memset(st->acc, 0, acc_bytes);
  st->flags = (uint8_t *)f4_malloc((uint64_t)mat->ncols + 16);
  memset(st->flags, 0, (size_t)mat->ncols + 16);
}

void batch_free(batch_state *st) {
  state_free_k1(&st->s);
  f4_free(st->acc);
  f4_free(st->flags);
}

// The columns from `from` on where some residue is non-zero, increasing,
// into the column scratch, with their K residues into the value scratch;
// the accumulators and flags become zero there.  Returns their number.
template <int K>
uint32_t gather(batch_state *st, uint32_t from) {
  typedef Grp<K> B;
  uint64_t *acc = st->acc;
  uint8_t *flags = st->flags;
  const uint32_t ncols = st->s.ncols;
  uint32_t t = 0;
  for (uint32_t x = next_flag(flags, from, ncols), y; x < ncols; x = next_flag(flags, y, ncols)) {
    for (y = x + 1; y < ncols && flags[y];) y++;
    members<K>::range(acc + (size_t)x * K, y - x, &st->mod);
    for (uint32_t c = x; c < y; c++) {
      uint64_t *g = acc + (size_t)c * K;
      flags[c] = 0;
      if (!B::any(g)) continue;
      st->s.col_scratch[t] = c;
      B::narrow(g, st->s.val_scratch + (size_t)t * K);
      B::zero(g);
      t++;
    }
  }
  return t;
}

// Turns the gathered row (t columns) into a new row; returns an la_registered
// value (refused: statuses set).
template <int K>
int register_row(batch_state *st, uint32_t row, uint32_t t, const typename Grp<K>::BatchMod &k) {
  la_params_zp32 *req = st->s.req;
  if (t == 0) {
    if (req->strict) {
      set_statuses(req, K, ALL_PRIMES, F4_STATUS_ZERO_ROW);
      return LA_ROW_REFUSED;
    }
    if (req->row_outcomes) req->row_outcomes[row] = F4_ROW_VANISHED;
    if (req->stats) req->stats->zero_rows++;
    return LA_ROW_ZERO;
  }
  const uint32_t lead = st->s.col_scratch[0];
  if (req->expected_leads && lead != req->expected_leads[row]) {
    set_statuses(req, K, ALL_PRIMES, F4_STATUS_LEAD);
    return LA_ROW_REFUSED;
  }
  uint32_t *v = st->s.val_scratch;
  bool monic = true;
  for (int i = 0; i < K; i++) {
    if (v[i] == 0) {
      // This column leads the row for another prime only.
      set_statuses(req, K, i, F4_STATUS_LEAD);
      return LA_ROW_REFUSED;
    }
    monic &= v[i] == 1;
  }
  if (!monic) {
    uint32_t w[K];
    for (int i = 0; i < K; i++) w[i] = (uint32_t)sarn_inv_mod_ui(v[i], st->mod.p[i]);
    typename Grp<K>::T wv[Grp<K>::R];
    Grp<K>::widen(w, wv);
    Grp<K>::scale(v, t, wv, k);
  }
  // The new row's values are those of its reducer form (its terms are in
  // stream order): one copy serves both.
  const uint32_t d = lead - st->s.npiv;
  la_newrow *slot = &st->s.new_rows[d];
  members<K>::reducer(&st->s.new_reducers[d], st->s.col_scratch, v, t, st->s.arena);
  slot->terms = t;
  slot->cols = arena_copy(st->s.arena, st->s.col_scratch, t);
  slot->vals = st->s.new_reducers[d].coeffs;
  st->s.new_leads[d >> 6] |= (uint64_t)1 << (d & 63);
  st->s.count++;
  if (req->keep_used && req->row_outcomes) req->row_outcomes[row] = F4_ROW_NEW;
  if (req->row_leads) req->row_leads[row] = lead;
  return LA_ROW_REGISTERED;
}

// The new rows in reduced echelon form, in decreasing order of lead column,
// into nr; false when an output row fails its expectation.
template <int K>
bool final_phase(batch_state *st, newrows_zp32 *nr, const typename Grp<K>::BatchMod &k, const uint32_t *iota) {
  typedef Grp<K> B;
  la_params_zp32 *req = st->s.req;
  const uint32_t n = st->s.count, npiv = st->s.npiv;
  newrows_alloc(nr, n);
  nr->rows = n;
  // Bit d: some new row has a later term at the lead column npiv + d, so
  // that the row of slot d will be subtracted and its reducer form must
  // follow its interreduction.
  uint64_t *wanted = (uint64_t *)f4_calloc(((uint64_t)st->s.nnew + 64) / 64 + 1, 8);
  for_new_leads(st->s.new_leads, st->s.nnew, 0, [&](uint32_t d) {
    const la_newrow *slot = &st->s.new_rows[d];
    for (uint32_t s = 1; s < slot->terms; s++)
      if (is_new_lead(&st->s, slot->cols[s])) {
        const uint32_t e = slot->cols[s] - npiv;
        wanted[e >> 6] |= (uint64_t)1 << (e & 63);
      }
  });
  uint32_t j = 0;
  bool ok = true;
  for_new_leads_down(st->s.new_leads, st->s.nnew, [&](uint32_t d) {
    if (!ok) return;
    const uint32_t c = npiv + d;
    la_newrow *slot = &st->s.new_rows[d];
    bool inter = false;
    for (uint32_t s = 1; s < slot->terms && !inter; s++) inter = is_new_lead(&st->s, slot->cols[s]);
    if (!inter) {
      ok = emit_row_k<K>(req, nr, j++, c, slot->cols, slot->vals, slot->terms);
      return;
    }
    // The rows at the later new leads are final and zero at every other
    // new lead: one pass, with the row's own residues as multipliers,
    // removes every such term.
    for (uint32_t s = 0; s < slot->terms; s++) {
      B::put(st->acc + (size_t)slot->cols[s] * K, slot->vals + (size_t)s * K);
      st->flags[slot->cols[s]] = 1;
    }
    for (uint32_t s = 1; s < slot->terms; s++) {
      const uint32_t x = slot->cols[s];
      if (!is_new_lead(&st->s, x)) continue;
      const uint32_t *u = slot->vals + (size_t)s * K;
      bool some = false;
      for (int i = 0; i < K; i++) some |= u[i] != 0;
      if (some) {
        const f4_row *form = &st->s.new_reducers[x - npiv];
        if constexpr (K == 2) {
          axpy_row_k2(st->acc, st->flags, form, u, &st->mod);
        } else {
          typename B::T uv[B::R];
          B::widen(u, uv);
          B::template axpy_row<K>(st->acc, st->flags, form, uv, k.p2, iota);
        }
      }
      B::zero(st->acc + (size_t)x * K);
      st->flags[x] = 0;
    }
    const uint32_t t = gather<K>(st, c);
    ok = emit_row_k<K>(req, nr, j++, c, st->s.col_scratch, st->s.val_scratch, t);
    // The walk reads each slot once, at its turn: only the reducer form of
    // a row that others still subtract needs the interreduced row.
    if (ok && (wanted[d >> 6] >> (d & 63)) & 1)
      members<K>::reducer(&st->s.new_reducers[d], st->s.col_scratch, st->s.val_scratch, t, st->s.arena);
  });
  f4_free(wanted);
  return ok;
}

template <int K>
int batch_reduce(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena) {
  typedef Grp<K> B;
  const uint32_t *iota = iota_ready();
  batch_state st;
  batch_init<K>(&st, mat, req, arena);
  memset(nr, 0, sizeof *nr);
  const uint32_t ncols = st.s.ncols, npiv = st.s.npiv;
  const bool keep = req->keep_used && req->used_reducers;
  uint32_t *used = keep ? (uint32_t *)f4_malloc(((uint64_t)npiv + 1) * 4) : nullptr;
  const typename B::BatchMod k(&st.mod);
  uint64_t *acc = st.acc;
  uint8_t *flags = st.flags;
  typename B::T u[B::R];
  double t0 = sarn_clock();
  int ok = 1;
  for (uint32_t i = 0; i < mat->nlow && ok; i++) {
    const f4_row *row = &mat->rows[i];
    B::scatter(acc, flags, row, iota);
    // Old pivots, increasing: reducer rows only write columns to the right
    // of their pivot column.
    uint32_t nused = 0;
    for (uint32_t j = next_flag(flags, row->start, npiv); j < npiv; j = next_flag(flags, j + 1, npiv)) {
      uint64_t *g = acc + (size_t)j * K;
      if (B::reduce_any(g, u, k)) {
        B::template axpy_row<K>(acc, flags, &mat->reducers[j], u, k.p2, iota);
        if (keep) used[nused++] = j;
      }
      B::zero(g);
      flags[j] = 0;
    }
    const uint32_t l = row->lead > npiv ? row->lead : npiv;
    if (l < ncols)
      for_new_leads(st.s.new_leads, st.s.nnew, l - npiv, [&](uint32_t d) {
        const uint32_t x = npiv + d;
        if (!flags[x]) return;
        uint64_t *g = acc + (size_t)x * K;
        if (B::reduce_any(g, u, k)) B::template axpy_row<K>(acc, flags, &st.s.new_reducers[d], u, k.p2, iota);
        B::zero(g);
        flags[x] = 0;
      });
    const int r = register_row<K>(&st, i, gather<K>(&st, l), k);
    if (r == LA_ROW_REFUSED) ok = 0;
    if (r == LA_ROW_REGISTERED)
      for (uint32_t q = 0; q < nused; q++) req->used_reducers[used[q]] = 1;
  }
  if (req->stats) req->stats->la_seconds[0] += sarn_clock() - t0;
  t0 = sarn_clock();
  if (ok && !final_phase<K>(&st, nr, k, iota)) ok = 0;
  if (req->stats) req->stats->la_seconds[1] += sarn_clock() - t0;
  f4_free(used);
  batch_free(&st);
  if (!ok) newrows_free(nr);
  return ok;
}

}  // namespace

#define LA_BATCH_MEMBERS(k)                                                                          \
  void reduce_range_k##k(uint64_t *acc, uint32_t n, const zp32_batch_mod *mod) {                     \
    const Grp<k>::BatchMod km(mod);                                                                  \
    for (uint32_t i = 0; i < n; i++) Grp<k>::normalize(acc + (size_t)i * k, km);                     \
  }                                                                                                  \
  void build_reducer_k##k(f4_row *r, const uint32_t *cols, const uint32_t *vals, uint32_t terms,     \
                          sarn_arena *arena) {                                                       \
    reducer_form(r, cols, vals, terms, k, arena);                                                    \
  }

LA_BATCH_MEMBERS(2)
LA_BATCH_MEMBERS(4)
LA_BATCH_MEMBERS(8)
LA_BATCH_MEMBERS(16)

void axpy_row_k2(uint64_t *acc, uint8_t *flags, const f4_row *row, const uint32_t *mults, const zp32_batch_mod *mod) {
  const Grp<2>::BatchMod k(mod);
  Grp<2>::T u[Grp<2>::R];
  Grp<2>::widen(mults, u);
  Grp<2>::axpy_row<2>(acc, flags, row, u, k.p2, iota_ready());
}

int la_reduce_zp32_k8(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena) {
  return batch_reduce<8>(mat, req, nr, arena);
}

int la_reduce_zp32_k16(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena) {
  return batch_reduce<16>(mat, req, nr, arena);
}

int la_reduce_batch(const f4_matrix *mat, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena) {
  switch (req->k) {
    case 2: return batch_reduce<2>(mat, req, nr, arena);
    case 4: return batch_reduce<4>(mat, req, nr, arena);
    case 8: return la_reduce_zp32_k8(mat, req, nr, arena);
    case 16: return la_reduce_zp32_k16(mat, req, nr, arena);
    default: sarn_raise(SARN_EINPUT, "unsupported batch size %d", req->k);
  }
}

}  // namespace LA_NS
