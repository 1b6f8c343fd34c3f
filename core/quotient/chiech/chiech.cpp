// The block echelon of Krylov chains and its fill (quotient/chiech.h).
// Compiled three times (quotient/lanes_units_impl.h); every definition here is
// static or in the build's namespace, the entries carry the build's suffix.
#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "groebner/f4_alloc_impl.h"
#include "quotient/chiech.h"
#include "quotient/lanes_units_impl.h"
#include "quotient/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"
#include "types/primes.h"

#ifndef SARN_LA_LEVEL
#error "the chain echelon's sources are compiled once per processor build"
#endif
#if SARN_LA_LEVEL == 512
#define FG_NS chiech_avx512
#elif SARN_LA_LEVEL == 256
#define FG_NS chiech_avx2
#else
#define FG_NS chiech_generic
#endif
#include "quotient/lanes_impl.h"

namespace FG_NS {
namespace {

constexpr double kDefaultBudget = CHIECH_BUDGET_DEFAULT;
constexpr uint32_t kAhead = CHIECH_AHEAD;
constexpr uint32_t kStoreFirst = CHIECH_STORE_FIRST;

// Which path an elimination call took, for the switch rule.
enum elim_path { PATH_LANES8, PATH_LANES4, PATH_SEQUENTIAL };

inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Ends the chain in progress: its multiplier arrays are released and the next
// chain starts at the current rows.
void chain_restart(chiech_zp32 *rec) {
  const uint32_t t = rec->rows - rec->chain_start;
  for (uint32_t s = 0; s < t; s++) {
    f4_free(rec->chain_mult[s]);
    rec->chain_mult[s] = nullptr;
  }
  rec->chain_start = rec->rows;
}

// Appends a row of D - rows residues (pivot entry 1), owned from now on, with
// its multipliers on the chain's earlier rows and the inverse of its pivot.
void chain_install(chiech_zp32 *rec, uint32_t *row, const uint32_t *mult, uint32_t inv) {
  const uint32_t D = rec->dim;
  if (rec->rows == rec->row_cap) {
    const uint32_t cap = rec->rows == 0 ? min_u32(D, CHIECH_ROWS_FIRST) : min_u32(D, 2 * rec->rows);
    rec->row = (uint32_t **)f4_realloc(rec->row, (uint64_t)cap * sizeof(uint32_t *));
    rec->row_cap = cap;
  }
  const uint32_t t = rec->rows - rec->chain_start;
  if (t == rec->chain_cap) {
    const uint32_t cap = t == 0 ? CHIECH_ROWS_FIRST : 2 * t;
    rec->chain_mult = (uint32_t **)f4_realloc(rec->chain_mult, (uint64_t)cap * sizeof(uint32_t *));
    rec->chain_inv = (uint32_t *)f4_realloc(rec->chain_inv, (uint64_t)cap * sizeof(uint32_t));
    rec->chain_cap = cap;
  }
  rec->chain_inv[t] = inv;
  uint32_t *m = (uint32_t *)f4_malloc((uint64_t)(t > 0 ? t : 1) * sizeof(uint32_t));
  if (t > 0) memcpy(m, mult, (size_t)t * sizeof(uint32_t));
  rec->chain_mult[t] = m;
  rec->row[rec->rows] = row;
  rec->rows++;
}

// Turns the multipliers that fully reduced a dependent vector u on the rows of
// the chain in progress into the relation on the chain's own vectors: u + sum
// relation[t] u_t lies in the span of the rows before the chain.  mult is
// overwritten.
void chain_relation(chiech_zp32 *rec, uint32_t *mult) {
  const zp32_mod *mod = &rec->mod;
  const uint32_t n = rec->rows - rec->chain_start;
  for (uint32_t t = n; t-- > 0;) {
    if (mult[t] == 0) {
      rec->relation[t] = 0;
      continue;
    }
    const uint32_t c = fg_reduce((uint64_t)mult[t] * rec->chain_inv[t], mod);
    rec->relation[t] = c;
    if (c == 0 || t == 0) continue;
    const uint32_t *cm = rec->chain_mult[t];
    for (uint32_t s = 0; s < t; s++)
      if (cm[s] != 0) mult[s] = fg_mul_add(c, cm[s], mult[s], mod);
  }
}

// The kernels of L lanes.
template <int L>
inline void addmul1(uint64_t *acc, const uint32_t *src, const uint32_t *m, size_t count) {
  if (L == 1) fg_addmul1_l1(acc, src, m, count);
  else if (L == 4) fg_addmul1_l4(acc, src, m, count);
  else fg_addmul1_l8(acc, src, m, count);
}
template <int L>
inline void addmul4(uint64_t *acc, const uint32_t *const *s, const uint32_t (*m)[8], size_t count) {
  if (L == 1) fg_addmul4_l1(acc, s[0], s[1], s[2], s[3], m[0], m[1], m[2], m[3], count);
  else if (L == 4) fg_addmul4_l4(acc, s[0], s[1], s[2], s[3], m[0], m[1], m[2], m[3], count);
  else fg_addmul4_l8(acc, s[0], s[1], s[2], s[3], m[0], m[1], m[2], m[3], count);
}

// Eliminates P <= L vectors in the L lanes of lane_buf against every row and
// installs the independent ones in order.  mult[k] has room for the chain's
// rows plus P.  Returns P, or the index of the first dependent vector (its
// relation written).  seq_stats counts rows as the one-vector path does.
template <int L>
uint32_t lane_pass(chiech_zp32 *rec, const uint32_t *const *vecs, uint32_t P, uint32_t **mult, bool seq_stats) {
  const zp32_mod *mod = &rec->mod;
  const uint32_t D = rec->dim, p = mod->p;
  const uint64_t B = mod->acc_bound;
  uint64_t *acc = rec->lane_buf;
  for (uint32_t i = 0; i < D; i++) {
    const uint32_t c = rec->perm[i];
    for (uint32_t k = 0; k < (uint32_t)L; k++) acc[(size_t)i * L + k] = k < P ? vecs[k][c] : 0;
  }

  // The sweep: no allocation, the rows in groups of four.
  uint64_t cnt = 0;
  const uint32_t *grow[4];
  uint32_t gidx[4];
  uint32_t gm[4][8];
  uint32_t gn = 0;
  const uint32_t rows = rec->rows, cs = rec->chain_start;
  for (uint32_t l = 0; l < rows; l++) {
    uint32_t m[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    bool any = false;
    uint64_t *a = acc + (size_t)l * L;
    for (uint32_t k = 0; k < (uint32_t)L; k++) {
      uint32_t v = fg_reduce(a[k], mod);
      for (uint32_t g = 0; g < gn; g++) v = fg_mul_add(grow[g][l - gidx[g]], gm[g][k], v, mod);
      a[k] = v;
      m[k] = v ? p - v : 0;
      any |= v != 0;
    }
    if (l >= cs)
      for (uint32_t k = 0; k < P; k++) mult[k][l - cs] = m[k];
    if (any) {
      grow[gn] = rec->row[l];
      gidx[gn] = l;
      memcpy(gm[gn], m, sizeof m);
      gn++;
    }
    if (gn == 4 || (gn > 0 && l + 1 == rows)) {
      const uint32_t from = l + 1;
      if (from < D) {
        cnt += gn;
        if (cnt > B) {
          fg_fold_range(acc + (size_t)from * L, (size_t)(D - from) * L, mod);
          cnt = gn;
        }
        const uint32_t *src[4];
        uint32_t mm[4][8];
        for (uint32_t g = 0; g < 4; g++) {
          const uint32_t h = g < gn ? g : 0;
          src[g] = grow[h] + (from - gidx[h]);
          for (uint32_t k = 0; k < 8; k++) mm[g][k] = g < gn ? gm[g][k] : 0;
        }
        addmul4<L>(acc + (size_t)from * L, src, mm, D - from);
        rec->row_updates += gn;
      }
      for (uint32_t g = 0; g < gn; g++) {
        if (seq_stats) {
          rec->stat_mult += 1;
          if (!rec->row_mark[gidx[g]]) {
            rec->row_mark[gidx[g]] = 1;
            rec->stat_rows += 1;
          }
        } else {
          rec->stat_rows += 1;
          for (uint32_t k = 0; k < P; k++) rec->stat_mult += gm[g][k] != 0;
        }
      }
      gn = 0;
    }
  }

  // The tail: one new row per independent vector, in order.
  for (uint32_t k = 0; k < P; k++) {
    const uint32_t r = rec->rows;
    uint32_t i = r, a = 0;
    for (; i < D; i++) {
      a = fg_reduce(acc[(size_t)i * L + k], mod);
      acc[(size_t)i * L + k] = a;
      if (a != 0) break;
    }
    if (i == D) {
      chain_relation(rec, mult[k]);
      return k;
    }
    if (i != r) {
      const uint32_t ci = rec->perm[i], cr = rec->perm[r];
      rec->perm[i] = cr;
      rec->perm[r] = ci;
      rec->iperm[cr] = i;
      rec->iperm[ci] = r;
      for (uint32_t s = 0; s < r; s++) {
        uint32_t *row = rec->row[s];
        const uint32_t x = row[r - s];
        row[r - s] = row[i - s];
        row[i - s] = x;
      }
      for (uint32_t q = 0; q < (uint32_t)L; q++) {
        const uint64_t x = acc[(size_t)i * L + q];
        acc[(size_t)i * L + q] = acc[(size_t)r * L + q];
        acc[(size_t)r * L + q] = x;
      }
    }
    const uint32_t inv = (uint32_t)sarn_inv_mod_ui(a, p);
    uint32_t *row = (uint32_t *)f4_malloc((uint64_t)(D - r) * sizeof(uint32_t));
    row[0] = 1;
    for (uint32_t t = 1; t < D - r; t++)
      row[t] = fg_reduce((uint64_t)inv * fg_reduce(acc[(size_t)(r + t) * L + k], mod), mod);
    chain_install(rec, row, mult[k], inv);
    if (k + 1 == P) break;
    uint32_t m[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    bool any = false;
    for (uint32_t q = k + 1; q < P; q++) {
      const uint32_t v = fg_reduce(acc[(size_t)r * L + q], mod);
      m[q] = v ? p - v : 0;
      mult[q][r - rec->chain_start] = m[q];
      any |= v != 0;
    }
    if (any && r + 1 < D) {
      cnt += 1;
      if (cnt > B) {
        fg_fold_range(acc + (size_t)(r + 1) * L, (size_t)(D - r - 1) * L, mod);
        cnt = 1;
      }
      addmul1<L>(acc + (size_t)(r + 1) * L, row + 1, m, D - r - 1);
      rec->row_updates += 1;
    }
  }
  return P;
}

// Eliminates the batch of w (1 .. 8) vectors: returns the number of leading
// vectors installed (w when all were); when it is k < w, vector k depends on
// the rows and the relation holds its relation on the chain.
uint32_t elim(chiech_zp32 *rec, const uint32_t *const *vecs, uint32_t w) {
  const double t0 = sarn_clock();
  rec->stat_mult = 0;
  rec->stat_rows = 0;
  // One block for the batch's multiplier arrays: the chain's rows plus the batch.
  const uint32_t cap = rec->rows - rec->chain_start + w + 1;
  uint32_t *mblock = (uint32_t *)f4_malloc((uint64_t)cap * w * sizeof(uint32_t));
  uint32_t *mult[8];
  for (uint32_t k = 0; k < w; k++) mult[k] = mblock + (size_t)k * cap;
  uint32_t done;
  elim_path path;
  if (rec->sequential && w > 1) {
    path = PATH_SEQUENTIAL;
    for (uint32_t s = 0; s < rec->rows; s++) rec->row_mark[s] = 0;
    done = w;
    for (uint32_t j = 0; j < w; j++)
      if (lane_pass<1>(rec, vecs + j, 1, mult + j, true) == 0) {
        done = j;
        break;
      }
  } else if (rec->lanes == 4) {
    path = PATH_LANES4;
    const uint32_t first = min_u32(4, w);
    done = lane_pass<4>(rec, vecs, first, mult, false);
    if (done == first && w > 4) done = 4 + lane_pass<4>(rec, vecs + 4, w - 4, mult + 4, false);
  } else {
    path = PATH_LANES8;
    done = lane_pass<8>(rec, vecs, w, mult, false);
  }
  f4_free(mblock);
  chiech_switch_tally.batches++;
  if (path == PATH_SEQUENTIAL) chiech_switch_tally.sequential++;
  if (w == kAhead && rec->stat_rows >= CHIECH_SWITCH_MIN_ROWS) {
    const uint64_t used = path == PATH_LANES4 ? rec->stat_rows / 2 : rec->stat_rows;
    const int32_t was = rec->sequential;
    rec->sequential = rec->stat_mult < CHIECH_SWITCH_USES * used;
    if (rec->sequential != was) (rec->sequential ? chiech_switch_tally.to_sequential : chiech_switch_tally.to_lanes)++;
  }
  rec->elim_seconds += sarn_clock() - t0;
  return done;
}

// One chain of the fill, in the list in order of creation (the first is the
// head, the only one eliminated): e_start, A e_start, ...; store[t] is its
// vector number consumed + t.
struct chiech_chain {
  chiech_chain *next;
  int32_t slot;        // lane it advances in, -1 once released
  uint32_t start;      // start column
  uint32_t generated;  // vectors computed
  uint32_t consumed;   // vectors eliminated
  uint32_t *store;     // stored vectors, D residues each
  uint32_t store_cap;  // capacity in vectors
};

// The work of one fill, freed on every return and by an unwind out of a
// callback.
struct fill_work {
  uint32_t *blocks;  // nine lane blocks of a x D residues
  chiech_chain *first, *last;
  uint32_t count;    // chains in the list
};

void chain_drop(chiech_chain *c) {
  f4_free(c->store);
  f4_free(c);
}

void fill_release(void *data) {
  fill_work *w = (fill_work *)data;
  for (chiech_chain *c = w->first; c;) {
    chiech_chain *n = c->next;
    chain_drop(c);
    c = n;
  }
  w->first = w->last = nullptr;
  w->count = 0;
  f4_free(w->blocks);
  w->blocks = nullptr;
}

double fill_budget(void) {
  const char *s = getenv("F4C_FGLM_MEM_MB");
  if (s) {
    const double v = atof(s);
    if (v > 0) return v * 1048576.0 * CHIECH_BUDGET_SHARE;
  }
  return kDefaultBudget;
}

// Look-ahead width: the largest power of two within lanes and the chains the
// remaining dimension can need, halved until the stored vectors of a chains
// fit in the budget.
uint32_t fill_width(uint32_t D, uint32_t rows, uint32_t d, int lanes, double budget) {
  const uint32_t rem = D - rows;
  const uint32_t need = (rem + d - 1) / d;
  uint32_t a = 1;
  while (2 * a <= (uint32_t)lanes && 2 * a <= need && 2 * a <= kAhead) a *= 2;
  const double per = (double)min_u32(d, rem) * 4.0 * (double)D;
  while (a > 1 && (double)a * per > budget) a /= 2;
  return a;
}

// The limit on a chain's vectors: it never needs more than d, nor more than
// the dimension left plus one (plus the rows it installed itself, for the
// head).
inline uint32_t chain_limit(const chiech_zp32 *rec, uint32_t d, uint32_t h_or_0) {
  const uint64_t v = (uint64_t)rec->dim + 1 - rec->rows + h_or_0;
  return v < d ? (uint32_t)v : d;
}

int fill_body(chiech_zp32 *rec, uint32_t d, const uint32_t *coeffs, int lanes, chiech_apply_fn apply,
              void *apply_ctx, chiech_close_fn close, void *close_ctx, fill_work *wk) {
  const uint32_t D = rec->dim;
  const uint32_t a = fill_width(D, rec->rows, d, lanes, fill_budget());
  const size_t bsz = (size_t)a * D;
  wk->blocks = (uint32_t *)f4_alloc_aligned((uint64_t)9 * bsz * sizeof(uint32_t));
  uint32_t *blk = wk->blocks;
  memset(blk, 0, bsz * sizeof(uint32_t));
  chiech_chain *slot[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  uint32_t s = 0, h = 0;
  bool in_progress = false;
  for (;;) {
    // Start chains at unit vectors of non-pivot columns.
    for (uint32_t j = 0; j < a; j++) {
      if (slot[j]) continue;
      if (wk->count + rec->rows >= D) break;
      while (s < D && rec->iperm[s] < rec->rows) s++;
      if (s >= D) break;
      chiech_chain *c = (chiech_chain *)f4_calloc(1, sizeof(chiech_chain));
      c->slot = (int32_t)j;
      c->start = s;
      if (wk->last) wk->last->next = c;
      else wk->first = c;
      wk->last = c;
      wk->count++;
      slot[j] = c;
      for (uint32_t i = 0; i < D; i++) blk[(size_t)i * a + j] = 0;
      blk[(size_t)s * a + j] = 1;
      rec->chains_started++;
      s++;
    }
    if (!wk->first) return -1;

    // Needs and products.
    uint32_t take[8] = {0, 0, 0, 0, 0, 0, 0, 0}, w = 0;
    for (uint32_t j = 0; j < a; j++) {
      chiech_chain *c = slot[j];
      if (!c) continue;
      const uint32_t lim = chain_limit(rec, d, c == wk->first ? h : 0);
      take[j] = c->generated < lim ? min_u32(kAhead, lim - c->generated) : 0;
      if (take[j] > w) w = take[j];
    }
    if (w > 1) {
      const double t0 = sarn_clock();
      for (uint32_t t = 0; t + 1 < w; t++) apply(apply_ctx, (int)a, blk + t * bsz, blk + (t + 1) * bsz);
      rec->apply_seconds += sarn_clock() - t0;
    }
    for (uint32_t j = 0; j < a; j++) {
      chiech_chain *c = slot[j];
      if (!c || take[j] == 0) continue;
      const uint32_t held = c->generated - c->consumed;
      if (held + take[j] > c->store_cap) {
        uint32_t cap = c->store_cap ? 2 * c->store_cap : kStoreFirst;
        if (cap < held + take[j]) cap = held + take[j];
        c->store = (uint32_t *)f4_realloc(c->store, (uint64_t)cap * D * sizeof(uint32_t));
        c->store_cap = cap;
      }
      for (uint32_t u = 0; u < take[j]; u++) {
        uint32_t *dst = c->store + (size_t)(held + u) * D;
        const uint32_t *src = blk + u * bsz + j;
        for (uint32_t i = 0; i < D; i++) dst[i] = src[(size_t)i * a];
      }
      c->generated += take[j];
    }

    // Eliminate the head chain.
    bool emptied = false;
    chiech_chain *H = wk->first;
    if (!in_progress) {
      chain_restart(rec);
      h = 0;
      in_progress = true;
    }
    uint32_t x = 0;
    while (H->consumed < H->generated) {
      const uint32_t b = min_u32(kAhead, H->generated - H->consumed);
      const uint32_t *vecs[8];
      for (uint32_t u = 0; u < b; u++) vecs[u] = H->store + (size_t)(x + u) * D;
      const uint32_t n = elim(rec, vecs, b);
      h += n;
      int r;
      if (n < b) {
        const uint32_t k = H->consumed + n;
        rec->relation[k] = 1;
        r = close(close_ctx, rec->relation, (int)k);
        rec->wasted += H->generated - k - 1;
      } else {
        H->consumed += b;
        if (H->consumed < d) {
          x += b;
          continue;
        }
        r = close(close_ctx, coeffs, (int)d);
      }
      // H is closed.
      wk->first = H->next;
      if (!wk->first) wk->last = nullptr;
      wk->count--;
      if (H->slot >= 0) {
        slot[H->slot] = nullptr;
        emptied = true;
      }
      chain_drop(H);
      if (rec->rows == D || r != 0) {
        for (chiech_chain *c = wk->first; c; c = c->next) rec->wasted += c->generated - c->consumed;
        return r != 0 ? -1 : 0;
      }
      if (!wk->first) {
        in_progress = false;
        h = 0;
        break;
      }
      H = wk->first;
      chain_restart(rec);
      h = 0;
      x = 0;
    }

    // Release the chains that have all they can need; advance the others.
    bool used = false;
    for (uint32_t j = 0; j < a; j++) {
      chiech_chain *c = slot[j];
      if (!c) continue;
      if (c->generated >= chain_limit(rec, d, c == wk->first ? h : 0)) {
        c->slot = -1;
        slot[j] = nullptr;
        emptied = true;
      } else {
        used = true;
      }
    }
    if (used) {
      const double t0 = sarn_clock();
      apply(apply_ctx, (int)a, blk + 7 * bsz, blk + 8 * bsz);
      rec->apply_seconds += sarn_clock() - t0;
      memcpy(blk, blk + 8 * bsz, bsz * sizeof(uint32_t));
      if (emptied)
        for (uint32_t j = 0; j < a; j++)
          if (!slot[j])
            for (uint32_t i = 0; i < D; i++) blk[(size_t)i * a + j] = 0;
    } else {
      memset(blk, 0, bsz * sizeof(uint32_t));
    }
    if (rec->rows == D && !wk->first) return 0;
  }
}

int lanes_from_env(void) {
  const char *s = getenv("F4C_FGLM_CHI_LANES");
  if (s) {
    const int v = atoi(s);
    if (v == 4 || v == 8) return v;
  }
  s = getenv("F4C_FGLM_LANES");
  if (s && atoi(s) == 8) return 8;
  return 4;
}

}  // namespace
}  // namespace FG_NS

using namespace FG_NS;

extern "C" {

chiech_zp32 *QB_ENTRY(chiech_zp32_new)(uint32_t D, const zp32_mod *mod, int lanes) {
  QB_FORWARD(chiech_simd_level, chiech_zp32_new, D, mod, lanes);
  chiech_zp32 *rec = (chiech_zp32 *)f4_calloc(1, sizeof(chiech_zp32));
  rec->mod = *mod;
  rec->dim = D;
  rec->lanes = lanes == 4 || lanes == 8 ? lanes : lanes_from_env();
  const uint32_t n = D > 0 ? D : 1;
  rec->perm = (uint32_t *)f4_malloc((uint64_t)n * sizeof(uint32_t));
  rec->iperm = (uint32_t *)f4_malloc((uint64_t)n * sizeof(uint32_t));
  for (uint32_t i = 0; i < n; i++) rec->perm[i] = rec->iperm[i] = i;
  rec->row_mark = (uint8_t *)f4_calloc((n + 3) / 4, 4);
  rec->lane_buf = (uint64_t *)f4_alloc_aligned((uint64_t)n * 64);
  rec->relation = (uint32_t *)f4_calloc((uint64_t)D + 1, sizeof(uint32_t));
  return rec;
}

void QB_ENTRY(chiech_zp32_free)(chiech_zp32 *rec) {
  QB_FORWARD(chiech_simd_level, chiech_zp32_free, rec);
  if (!rec) return;
  for (uint32_t t = 0; t < rec->rows; t++) f4_free(rec->row[t]);
  for (uint32_t t = 0; t < rec->rows - rec->chain_start; t++) f4_free(rec->chain_mult[t]);
  f4_free(rec->row);
  f4_free(rec->chain_mult);
  f4_free(rec->chain_inv);
  f4_free(rec->perm);
  f4_free(rec->iperm);
  f4_free(rec->row_mark);
  f4_free(rec->lane_buf);
  f4_free(rec->relation);
  f4_free(rec);
}

void QB_ENTRY(chiech_zp32_set_rows)(chiech_zp32 *rec, uint32_t count, const uint32_t *perm, uint32_t **rows) {
  QB_FORWARD(chiech_simd_level, chiech_zp32_set_rows, rec, count, perm, rows);
  const uint32_t D = rec->dim;
  for (uint32_t i = 0; i < D; i++) {
    rec->perm[i] = perm[i];
    rec->iperm[perm[i]] = i;
  }
  const uint32_t cap = min_u32(D, count + CHIECH_ROWS_FIRST);
  rec->row = (uint32_t **)f4_calloc(cap > 0 ? cap : 1, sizeof(uint32_t *));
  rec->row_cap = cap;
  for (uint32_t t = 0; t < count; t++) {
    assert(rows[t][0] == 1);
    rec->row[t] = rows[t];
  }
  rec->rows = rec->chain_start = count;
}

int QB_ENTRY(chiech_zp32_chain)(chiech_zp32 *rec, const uint32_t *const *vectors, uint32_t n, uint32_t *pos) {
  QB_FORWARD(chiech_simd_level, chiech_zp32_chain, rec, vectors, n, pos);
  chain_restart(rec);
  for (uint32_t i = 0; i < n;) {
    const uint32_t w = min_u32(8, n - i);
    const uint32_t k = elim(rec, vectors + i, w);
    if (k < w) {
      *pos = i + k;
      rec->relation[i + k] = 1;
      return 1;
    }
    i += w;
  }
  *pos = n;
  return 0;
}

int QB_ENTRY(chiech_zp32_fill)(chiech_zp32 *rec, int d, const uint32_t *coeffs, int lanes, chiech_apply_fn apply,
                               void *apply_ctx, chiech_close_fn close, void *close_ctx) {
  QB_FORWARD(chiech_simd_level, chiech_zp32_fill, rec, d, coeffs, lanes, apply, apply_ctx, close, close_ctx);
  if (rec->rows >= rec->dim) return 0;
  // Without a minimal polynomial of degree >= 1 no chain has a limit: refuse.
  if (d < 1) return -1;
  fill_work wk;
  memset(&wk, 0, sizeof wk);
  sarn_cleanup cl;
  sarn_cleanup_push(&cl, fill_release, &wk);
  const int r = fill_body(rec, (uint32_t)d, coeffs, lanes < 1 ? 1 : lanes, apply, apply_ctx, close, close_ctx, &wk);
  sarn_cleanup_pop(&cl);
  fill_release(&wk);
  return r;
}

}  // extern "C"
