// The Wiedemann RUR (quotient/wiedemann.h).
#include "quotient/wiedemann.h"

#include <string.h>

#include "poly/dup_zp.h"
#include "poly/dup_zp_sqf.h"
#include "quotient/check_impl.h"
#include "quotient/mulop.h"
#include "quotient/mulop_impl.h"
#include "quotient/tuning.h"
#include "quotient/wiedemann_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/vemo_heap.h"
#include "types/primes.h"

// The name must be set before lanes_impl.h is included: the fg_ helpers come from there, and the
// using directive below brings them into this file.
#define FG_NS wiedemann_lanes
#include "quotient/lanes_impl.h"

extern "C" {
__thread wiedemann_stats sarn_wiedemann_stats;
}

namespace {

using namespace wiedemann_lanes;

// Sizes are passed on as 32-bit numbers, so a larger one is refused before the cast could cut it
// short: a T of 32767 x 32767 words passes, one of 32768 x 32768 raises. A request for 0 bytes
// becomes 8.
void *heap_alloc(uint64_t bytes) {
  if (bytes > UINT32_MAX - 4096)
    sarn_raise(SARN_ENOMEM, "wiedemann: a buffer of %llu bytes", (unsigned long long)bytes);
  return vemo_alloc((uint32_t)(bytes > 0 ? bytes : 8), sarn_default_heap());
}
void heap_free(void *p) {
  if (p) vemo_free(p, sarn_default_heap());
}

// The dense columns of an operator as rows: T row k holds the k-th entry of
// every dense column, the columns sorted by decreasing length, and active[k]
// the number of columns longer than k.
struct transposed {
  int ndense;
  int nrows;    // the longest dense column
  int *cols;    // per sorted dense column, its column j
  // Non-increasing in k, because the columns are sorted by decreasing length. A product therefore
  // touches only a prefix of each row.
  int *active;  // per row of T
  uint32_t *T;  // nrows x ndense, row-major
};

// Dense lengths 3, 5, 3 give the order 1, 0, 2, nrows = 5 and active = 3, 3, 3, 1, 1. Lengths must
// lie in 0..D, since they index the counting arrays.
void transposed_build(transposed *tr, const mulop_zp32 *op) {
  const int D = op->dim, nd = op->ndense;
  tr->ndense = nd;
  int maxlen = 0;
  for (int c = 0; c < nd; c++)
    if (op->dense_len.data[c] > maxlen) maxlen = op->dense_len.data[c];
  tr->nrows = maxlen;
  // Stable counting sort by decreasing length.
  int *count = (int *)heap_alloc((uint64_t)(D + 2) * sizeof(int));
  memset(count, 0, (size_t)(D + 2) * sizeof(int));
  for (int c = 0; c < nd; c++) count[op->dense_len.data[c]]++;
  int *start = (int *)heap_alloc((uint64_t)(D + 2) * sizeof(int));
  int at = 0;
  // Walking down from D puts the longest columns first; equal lengths keep their operator order
  // because start[len] advances by one per column placed.
  for (int len = D; len >= 0; len--) {
    start[len] = at;
    at += count[len];
  }
  int *order = (int *)heap_alloc((uint64_t)(nd > 0 ? nd : 1) * sizeof(int));
  tr->cols = (int *)heap_alloc((uint64_t)(nd > 0 ? nd : 1) * sizeof(int));
  for (int c = 0; c < nd; c++) {
    const int s = start[op->dense_len.data[c]]++;
    order[s] = c;
    tr->cols[s] = op->dense_col.data[c];
  }
  // active[k]: the columns longer than k form a prefix of the order.
  tr->active = (int *)heap_alloc((uint64_t)(maxlen > 0 ? maxlen : 1) * sizeof(int));
  // s only moves down as k grows, so the whole pass costs maxlen + nd steps.
  for (int k = 0, s = nd; k < maxlen; k++) {
    while (s > 0 && op->dense_len.data[order[s - 1]] <= k) s--;
    tr->active[k] = s;
  }
  const uint64_t cells = (uint64_t)maxlen * (uint64_t)nd;
  tr->T = (uint32_t *)heap_alloc(cells * sizeof(uint32_t));
  // The padding below short columns is read: the product takes four rows at a time with the count
  // of the first one. With lengths 5, 3, 3, row 3 is added over three columns and must hold zeros
  // in the last two.
  memset(tr->T, 0, (size_t)cells * sizeof(uint32_t));
  const int tile = WIEDEMANN_TILE;
  // Source columns are contiguous and T is row-major, so a plain copy would stride across all of T
  // for each column; tiles keep the reads and writes of a step close together.
  for (int r0 = 0; r0 < maxlen; r0 += tile)
    for (int s0 = 0; s0 < nd; s0 += tile) {
      const int s1 = s0 + tile < nd ? s0 + tile : nd;
      for (int s = s0; s < s1; s++) {
        const int c = order[s], len = op->dense_len.data[c];
        const uint32_t *col = op->block.data + (int64_t)c * D;
        const int r1 = r0 + tile < len ? r0 + tile : len;
        for (int k = r0; k < r1; k++) tr->T[(int64_t)k * nd + s] = col[k];
      }
    }
  heap_free(order);
  heap_free(start);
  heap_free(count);
}

void transposed_clear(transposed *tr) {
  heap_free(tr->T);
  heap_free(tr->active);
  heap_free(tr->cols);
}

// y = M^T x (D residues each; y must not be x); acc holds ndense words.
void transposed_product(uint32_t *y, const uint32_t *x, const mulop_zp32 *op, const transposed *tr, uint64_t *acc,
                        const zp32_mod *mod) {
  // A singleton column src of M has its single 1 in row dst, so entry src of M^T x is just x[dst].
  // y is not cleared first: singleton and dense columns together must cover all D positions.
  for (int s = 0; s < op->nsingle; s++) y[op->single_src.data[s]] = x[op->single_dst.data[s]];
  const int nd = tr->ndense, nrows = tr->nrows;
  if (nd == 0) return;
  memset(acc, 0, (size_t)nd * sizeof(uint64_t));
  const uint64_t bound = mod->acc_bound;
  const uint32_t *T = tr->T;
  uint64_t counter = 0;
  int k = 0;
  for (; k + 4 <= nrows; k += 4) {
    const int n = tr->active[k];
    // Only the first n entries are folded. Later rows are no longer than this one, so the entries
    // past n receive no more products and wait for the final reduction. The counter restarts at 4
    // for the products added next.
    if (counter + 4 > bound) {
      fg_fold_range(acc, (size_t)n, mod);
      counter = 4;
    } else {
      counter += 4;
    }
    const uint32_t *r = T + (int64_t)k * nd;
    fg_addmul4_l1(acc, r, r + nd, r + 2 * (int64_t)nd, r + 3 * (int64_t)nd, &x[k], &x[k + 1], &x[k + 2], &x[k + 3], 0,
                  (size_t)n);
  }
  for (; k < nrows; k++) {
    const int n = tr->active[k];
    if (counter + 1 > bound) {
      fg_fold_range(acc, (size_t)n, mod);
      counter = 1;
    } else {
      counter += 1;
    }
    fg_addmul1_l1(acc, T + (int64_t)k * nd, &x[k], 0, (size_t)n);
  }
  for (int s = 0; s < nd; s++) y[tr->cols[s]] = fg_reduce(acc[s], mod);
}

// The form's stream: each draw adds the increment to the state and returns
// the mix of the new state.
inline uint64_t draw(uint64_t *state) {
  uint64_t x = (*state += WIEDEMANN_STREAM);
  x ^= x >> 30;
  x *= UINT64_C(0xbf58476d1ce4e5b9);
  x ^= x >> 27;
  x *= UINT64_C(0x94d049bb133111eb);
  x ^= x >> 31;
  return x;
}

// g(T) = sum_(k < D) (sum_(i < D - k) seq_i f_(i + k + 1)) T^k.
void numerator(dup_zp32 *g, const uint32_t *seq, const uint32_t *f, int D, const zp32_mod *mod) {
  const uint64_t bound = mod->acc_bound;
  vec_zp32_resize(g, D, 0);
  for (int k = 0; k < D; k++) {
    uint64_t acc = 0, n = 0;
    for (int i = 0; i < D - k; i++) {
      if (n == bound) {
        acc = fg_reduce(acc, mod);
        n = 0;
      }
      acc += (uint64_t)seq[i] * f[i + k + 1];
      n++;
    }
    g->data[k] = fg_reduce(acc, mod);
  }
  // The top coefficient is seq_0 f_D, which vanishes when seq_0 = 0, so the length may have to
  // shrink.
  dup_zp32_normalize(g);
}

inline void add_seconds(double *slot, double t0) { *slot += sarn_clock() - t0; }

// The buffers of one call (heap blocks, released at the end).
struct work {
  mulop_zp32 op;
  transposed tr;
  uint64_t *acc;
  uint32_t *x, *y, *a, *bseq;
  int *extra;
  wiedemann_bm bm;
};

// Rather than applying M to 1, it applies the transpose to the form: after i products x holds the
// values of u M^i on the normal basis. One chain of products thus serves the sequence of t and
// those of all the coordinates.
int run(dup_zp32 *elim, dup_zp32 *minpoly, dup_zp32 *coords, const int *positions, int nvars, table_zp32 *t, int v,
        work *wk) {
  wiedemann_stats *st = &sarn_wiedemann_stats;
  const int D = t->quotient->dim;
  const zp32_mod *mod = &t->mod;
  const uint32_t p = mod->p;

  double t0 = sarn_clock();
  mulop_zp32_assemble(&wk->op, t, v);
  transposed_build(&wk->tr, &wk->op);
  add_seconds(&st->t_assemble, t0);
  mulop_zp32_shape(&sarn_mulop_last_shape, &wk->op);
  st->singletons = sarn_mulop_last_shape.singletons;
  st->dense = sarn_mulop_last_shape.dense;
  st->entries = sarn_mulop_last_shape.entries;

  int nextra = 0;
  wk->extra = (int *)heap_alloc((uint64_t)(nvars > 0 ? nvars : 1) * sizeof(int));
  for (int j = 0; j < nvars; j++)
    if (j != v && positions[j] > 0) wk->extra[nextra++] = j;
  wk->acc = (uint64_t *)heap_alloc((uint64_t)(wk->tr.ndense > 0 ? wk->tr.ndense : 1) * sizeof(uint64_t));
  wk->x = (uint32_t *)heap_alloc((uint64_t)D * sizeof(uint32_t));
  wk->y = (uint32_t *)heap_alloc((uint64_t)D * sizeof(uint32_t));
  wk->a = (uint32_t *)heap_alloc((uint64_t)2 * D * sizeof(uint32_t));
  wk->bseq = (uint32_t *)heap_alloc((uint64_t)(nextra > 0 ? nextra : 1) * D * sizeof(uint32_t));
  const uint64_t cap = (uint64_t)(D + 2) * sizeof(uint32_t);
  wk->bm.C = (uint32_t *)heap_alloc(cap);
  wk->bm.B = (uint32_t *)heap_alloc(cap);
  wk->bm.T = (uint32_t *)heap_alloc(cap);

  // Set once outside the loop, so a further attempt continues the stream and draws a different
  // form.
  uint64_t state = WIEDEMANN_STREAM;
  int result = 0;
  for (int attempt = 0; attempt < WIEDEMANN_ATTEMPTS; attempt++) {
    uint32_t *x = wk->x, *y = wk->y;
    for (int i = 0; i < D; i++) x[i] = (uint32_t)(draw(&state) % p);
    wiedemann_bm *bm = &wk->bm;
    wiedemann_bm_start(bm, D);
    for (int i = 0; i < 2 * D; i++) {
      // Coordinate 0 belongs to the monomial 1, so x[0] is u(M^i 1); likewise the entry at
      // positions[j] - 1 is u(x_j M^i 1). The latter is kept for i < D only, which is all that
      // numerator reads.
      wk->a[i] = x[0];
      if (i < D)
        for (int e = 0; e < nextra; e++) wk->bseq[(int64_t)e * D + i] = x[positions[wk->extra[e]] - 1];
      t0 = sarn_clock();
      const int r = wiedemann_bm_step(bm, wk->a, i, D, mod);
      add_seconds(&st->t_bm, t0);
      // A generator stuck at L = 10 ends the run at i = 68 instead of going on to 2D terms. This
      // ends the call without trying another form; the buffers stay in wk for the caller to
      // release.
      if (r == WIEDEMANN_BM_GAVE_UP || bm->L > D || i - 2 * bm->L > WIEDEMANN_STALL) {
        st->degree = bm->L;
        return 0;
      }
      // The product after the last term would not be read, so a complete sequence costs 2D - 1
      // products. Swapping the local pointers leaves wk's own pointers in place for the release.
      if (i + 1 < 2 * D) {
        t0 = sarn_clock();
        transposed_product(y, x, &wk->op, &wk->tr, wk->acc, mod);
        add_seconds(&st->t_products, t0);
        st->products++;
        uint32_t *sw = x;
        x = y;
        y = sw;
      }
    }
    st->degree = bm->L;
    if (bm->L != D) break;
    st->full++;
    t0 = sarn_clock();
    // f, the reversal of C, and its squarefree part.
    dup_zp32 f, fd, g, fsq, g1, inv, gj, num, fsqd;
    vec_zp32_init2(&f, D + 1);
    // C[0] stays 1 throughout the steps, so f comes out monic: for D = 2, C = (1, c1, c2) gives f
    // = c2 + c1 T + T^2.
    for (int k = 0; k <= D; k++) f.data[k] = bm->C[D - k];
    vec_zp32_init(&fd);
    vec_zp32_init(&g);
    vec_zp32_init(&fsq);
    vec_zp32_init(&g1);
    vec_zp32_init(&inv);
    vec_zp32_init(&gj);
    vec_zp32_init(&num);
    vec_zp32_init(&fsqd);
    dup_zp32_derivative(&fd, &f);
    dup_zp32_gcd(&g, &f, &fd);
    if (g.dim == 1)
      vec_zp32_set(&fsq, &f);
    else
      dup_zp32_divexact(&fsq, &f, &g);
    numerator(&g1, wk->a, f.data, D, mod);
    // Outputs are written only once the inverse exists. Otherwise the loop goes on to the next
    // form with elim, minpoly and coords unchanged.
    const int invertible = dup_zp32_invmod(&inv, &g1, &f);
    if (invertible) {
      const int dsq = fsq.dim - 1;
      dup_zp32_derivative(&fsqd, &fsq);
      for (int e = 0; e < nextra; e++) {
        numerator(&gj, wk->bseq + (int64_t)e * D, f.data, D, mod);
        // gj / g1 modulo f is x_j as a polynomial in t; multiplying by f_sq' gives the numerator
        // over that derivative. With f = T^2 - 3T + 2 and x_j = t, the result is T(2T - 3) = 3T -
        // 4 modulo f: at the root 2 it gives 2 / 1 = 2, at the root 1 it gives -1 / -1 = 1.
        dup_zp32_mulmod(&num, &gj, &inv, &f);
        if (dsq != D) dup_zp32_rem(&num, &num, &fsq);
        dup_zp32_mulmod(&coords[wk->extra[e]], &num, &fsqd, &fsq);
      }
      vec_zp32_set(elim, &fsq);
      if (minpoly) vec_zp32_set(minpoly, &f);
      result = 1;
    }
    vec_zp32_clear(&fsqd);
    vec_zp32_clear(&num);
    vec_zp32_clear(&gj);
    vec_zp32_clear(&inv);
    vec_zp32_clear(&g1);
    vec_zp32_clear(&fsq);
    vec_zp32_clear(&g);
    vec_zp32_clear(&fd);
    vec_zp32_clear(&f);
    add_seconds(&st->t_rur, t0);
    if (result) break;
  }
  return result;
}

}  // namespace

extern "C" {

// T needs no clearing: a step copies L + 1 entries into it before it becomes B, and len_b limits
// later reads to those.
void wiedemann_bm_start(wiedemann_bm *s, int D) {
  const size_t cap = (size_t)(D + 2) * sizeof(uint32_t);
  memset(s->C, 0, cap);
  memset(s->B, 0, cap);
  s->C[0] = s->B[0] = 1;
  s->L = 0;
  s->len_b = 1;
  s->m = 1;
  s->b = 1;
}

// Must be called with i = 0, 1, 2, ... in turn and a[0..i] filled; L <= i then keeps a[i - k] in
// range. For a = 1, 1, 2, 3, step 0 gives C = 1 - T and L = 1, step 1 finds d = 0 and raises m to
// 2, step 2 finds d = 1 and gives C = 1 - T - T^2 and L = 2, and step 3 confirms it with d = 0.
int wiedemann_bm_step(wiedemann_bm *s, const uint32_t *a, int i, int D, const zp32_mod *mod) {
  const uint64_t bound = mod->acc_bound;
  uint64_t acc = 0, n = 0;
  for (int k = 0; k <= s->L; k++) {
    if (n == bound) {
      acc = fg_reduce(acc, mod);
      n = 0;
    }
    acc += (uint64_t)s->C[k] * a[i - k];
    n++;
  }
  const uint32_t d = fg_reduce(acc, mod);
  if (d == 0) {
    s->m++;
    return WIEDEMANN_BM_GO_ON;
  }
  // The update writes C[m] to C[m + len_b - 1], and C has D + 2 entries; the test comes before
  // anything is changed.
  if (s->m + s->len_b > D + 2) return WIEDEMANN_BM_GAVE_UP;
  // b is 1 at the start and later a non-zero d, so the inverse exists.
  const uint32_t c = fg_reduce((uint64_t)d * sarn_inv_mod_ui(s->b, mod->p), mod);
  if (2 * s->L > i) {
    sub_mul_shift(s->C, s->B, s->len_b, s->m, c, mod);
    s->m++;
  } else {
    const int L = s->L;
    // The old C must be saved before it is updated, as it becomes the next B. B and T then trade
    // blocks, so nothing is allocated and both remain owned by the record.
    memcpy(s->T, s->C, (size_t)(L + 1) * sizeof(uint32_t));
    sub_mul_shift(s->C, s->B, s->len_b, s->m, c, mod);
    uint32_t *old = s->B;
    s->B = s->T;
    s->T = old;
    s->len_b = L + 1;
    s->L = i + 1 - L;
    s->b = d;
    s->m = 1;
  }
  return WIEDEMANN_BM_GO_ON;
}

// Adding (p - c) B[i] avoids a negative difference: with p = 7, c = 3, B[i] = 2 and C[m + i] = 5,
// 4 * 2 + 5 = 13 reduces to 6, which is 5 - 6 modulo 7. For residues of a 32-bit p the sum fits in
// 64 bits.
void sub_mul_shift(uint32_t *C, const uint32_t *B, int n, int m, uint32_t c, const zp32_mod *mod) {
  const uint32_t p = mod->p, nc = c ? p - c : 0;
  for (int i = 0; i < n; i++) C[m + i] = fg_reduce((uint64_t)nc * B[i] + C[m + i], mod);
}

int wiedemann_zp32_rur(dup_zp32 *elim, dup_zp32 *minpoly, dup_zp32 *coords, const int *positions, int nvars,
                       table_zp32 *t, int v) {
  QUOTIENT_CHECK(v >= 0 && v < t->quotient->nvars && nvars == t->quotient->nvars);
  wiedemann_stats *st = &sarn_wiedemann_stats;
  const int D = t->quotient->dim;
  st->calls++;
  st->dim = D;
  // Reset before the early return, so that a call with D < 2 does not report the degree of an
  // earlier one.
  st->degree = 0;
  if (D < 2) return 0;
  work wk;
  memset(&wk, 0, sizeof wk);
  const int r = run(elim, minpoly, coords, positions, nvars, t, v, &wk);
  // Freed through the record because the steps may have exchanged B and T; each block is still
  // held by exactly one of the pointers.
  heap_free(wk.bm.T);
  heap_free(wk.bm.B);
  heap_free(wk.bm.C);
  heap_free(wk.bseq);
  heap_free(wk.a);
  heap_free(wk.y);
  heap_free(wk.x);
  heap_free(wk.acc);
  heap_free(wk.extra);
  transposed_clear(&wk.tr);
  mulop_zp32_clear(&wk.op);
  return r;
}

void wiedemann_zp32_stats(wiedemann_stats *out) {
  if (out) *out = sarn_wiedemann_stats;
}

// Clears the last-call values, such as dim and degree, along with the running totals, for the
// calling thread only.
void wiedemann_zp32_stats_reset(void) { memset(&sarn_wiedemann_stats, 0, sizeof sarn_wiedemann_stats); }

}  // extern "C"
