// The prime-independent FGLM set-up (quotient/fglm_sym.h).
#include "quotient/fglm_sym.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

#include "groebner/f4_alloc_impl.h"
#include "quotient/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "runtime/sarn_sys.h"

namespace {

constexpr uint32_t kOpen = 0xffffffffu;  // a border monomial whose reducer is not chosen yet
constexpr int32_t kMaxExp = 32767;       // largest exponent and total degree of a packed row

// The temporaries of one build, freed at its end (a raise frees them with the
// region).
struct sym_build {
  uint32_t *term_idx;  // total_terms: each term's index in supp
  uint32_t *order;     // representatives of the distinct leading monomials, ascending DRL
  uint32_t norder;
  uint32_t *bucket_start;  // n w + 1
  uint32_t *bucket;        // elements by (entry, exact exponent)
  uint32_t *list;          // the row list: border monomials (indices in mons)
  uint32_t *list_elem;     // per list entry: reducer element or kOpen
  uint64_t *list_terms;    // per list entry: start of its product indices in terms
  uint32_t list_len, list_cap;
  uint32_t *terms;  // product indices of the reducer rows, one after another
  uint64_t terms_len, terms_cap;
  uint32_t *normal_idx;  // D: the normal monomials in mons, in the given order
  uint32_t *pos_of;      // mons index -> row list position
};

void build_free(sym_build *b) {
  f4_free(b->term_idx);
  f4_free(b->order);
  f4_free(b->bucket_start);
  f4_free(b->bucket);
  f4_free(b->list);
  f4_free(b->list_elem);
  f4_free(b->list_terms);
  f4_free(b->terms);
  f4_free(b->normal_idx);
  f4_free(b->pos_of);
  memset(b, 0, sizeof *b);
}

void sym_release(fglm_sym *s) {
  if (!s) return;
  mht_free(s->supp);  // shares the multipliers of mons: freed first
  mht_free(s->mons);
  f4_free(s->nterms);
  f4_free(s->term_start);
  f4_free(s->col_mon);
  f4_free(s->row_elem);
  f4_free(s->tail_start);
  f4_free(s->tails);
  f4_free(s->prod_col);
  f4_free(s->prod_bound);
  f4_free(s);
}

void put_msg(char *msg, size_t msgsize, const char *text) {
  if (msg && msgsize) snprintf(msg, msgsize, "%s", text);
}

// Ascending DRL of two monomial indices of supp.
int cmp_lm_asc(void *context, uint32_t a, uint32_t b) {
  const mht *t = (const mht *)context;
  return f4_mon_cmp_drl(t->rows + (uint64_t)a * t->row_len, t->rows + (uint64_t)b * t->row_len, t->nvars);
}

// Whether packed row a divides packed row c: four 16-bit entries per 64-bit
// word; entries are below 2^15, so (c | 2^15) - a keeps the top bit of an
// entry exactly when c >= a, and no borrow crosses an entry.
inline bool row_divides(const f4_mon *a, const f4_mon *c, int L) {
  constexpr uint64_t H = UINT64_C(0x8000800080008000);
  for (int i = 0; i < L; i += 4) {
    uint64_t x, y;
    memcpy(&x, a + i, 8);
    memcpy(&y, c + i, 8);
    if ((((y | H) - x) & H) != H) return false;
  }
  return true;
}

inline const f4_mon *row_of(const mht *t, uint32_t i) { return t->rows + (uint64_t)i * t->row_len; }

void list_push(sym_build *b, uint32_t mon, uint32_t elem) {
  if (b->list_len == b->list_cap) {
    const uint32_t cap = b->list_cap ? 2 * b->list_cap : 1024;
    b->list = (uint32_t *)f4_realloc(b->list, (uint64_t)cap * 4);
    b->list_elem = (uint32_t *)f4_realloc(b->list_elem, (uint64_t)cap * 4);
    b->list_terms = (uint64_t *)f4_realloc(b->list_terms, (uint64_t)cap * 8);
    b->list_cap = cap;
  }
  b->list[b->list_len] = mon;
  b->list_elem[b->list_len] = elem;
  b->list_terms[b->list_len] = 0;
  b->list_len++;
}

// Reads and checks the elements into supp; returns the message of a malformed
// input or null.
const char *read_elements(fglm_sym *s, sym_build *b, const int32_t *nterms, const int32_t *exps) {
  const int n = s->nvars, L = s->rowlen;
  s->nterms = (uint32_t *)f4_malloc((uint64_t)s->npolys * 4);
  s->term_start = (uint64_t *)f4_malloc(((uint64_t)s->npolys + 1) * 8);
  uint64_t total = 0;
  for (int32_t k = 0; k < s->npolys; k++) {
    if (nterms[k] < 1) return "fglm: invalid exponent or empty element";
    s->nterms[k] = (uint32_t)nterms[k];
    s->term_start[k] = total;
    total += (uint64_t)nterms[k];
  }
  s->term_start[s->npolys] = total;
  s->total_terms = total;
  b->term_idx = (uint32_t *)f4_malloc(total * 4);
  f4_mon row[FGLM_STACK_ROW];
  f4_mon prev[FGLM_STACK_ROW];
  f4_mon *cur = L <= FGLM_STACK_ROW ? row : (f4_mon *)f4_malloc((uint64_t)L * 2);
  f4_mon *before = L <= FGLM_STACK_ROW ? prev : (f4_mon *)f4_malloc((uint64_t)L * 2);
  const char *bad = nullptr;
  for (int32_t k = 0; k < s->npolys && !bad; k++) {
    for (uint64_t t = s->term_start[k]; t < s->term_start[k + 1]; t++) {
      const int32_t *e = exps + t * (uint64_t)n;
      memset(cur, 0, (size_t)L * 2);
      int64_t deg = 0;
      for (int l = 0; l < n; l++) {
        if (e[l] < 0 || e[l] > kMaxExp) {
          bad = "fglm: invalid exponent or empty element";
          break;
        }
        cur[n - l] = (f4_mon)e[l];
        deg += e[l];
      }
      if (!bad && deg > kMaxExp) bad = "fglm: invalid exponent or empty element";
      if (bad) break;
      cur[0] = (f4_mon)deg;
      if (t > s->term_start[k] && f4_mon_cmp_drl(before, cur, n) <= 0) {
        bad = "fglm: the terms of an element are not sorted by decreasing DRL";
        break;
      }
      b->term_idx[t] = mht_insert(s->supp, cur);
      f4_mon *x = before;
      before = cur;
      cur = x;
    }
  }
  if (L > FGLM_STACK_ROW) {
    f4_free(cur);
    f4_free(before);
  }
  return bad;
}

// The representatives of the distinct leading monomials in ascending DRL, and
// the buckets by (entry e, exact exponent x) of their leading monomials.
// Returns w, the largest exponent in a leading monomial.
uint32_t order_and_buckets(fglm_sym *s, sym_build *b) {
  const int n = s->nvars;
  mht *supp = s->supp;
  b->order = (uint32_t *)f4_malloc((uint64_t)s->npolys * 4);
  b->norder = 0;
  // supp's marks hold 1 + the first element of each leading monomial.
  for (int32_t k = 0; k < s->npolys; k++) {
    const uint32_t lm = b->term_idx[s->term_start[k]];
    if (supp->marks[lm] == 0) {
      supp->marks[lm] = (uint32_t)k + 1;
      b->order[b->norder++] = lm;
    }
  }
  sarn_msort_u32(b->order, b->norder, cmp_lm_asc, supp);
  uint32_t w = 0;
  for (uint32_t r = 0; r < b->norder; r++) {
    const f4_mon *m = row_of(supp, b->order[r]);
    for (int e = 1; e <= n; e++)
      if (m[e] > w) w = m[e];
    b->order[r] = supp->marks[b->order[r]] - 1;  // now the element
  }
  const uint64_t nb = (uint64_t)n * w;
  b->bucket_start = (uint32_t *)f4_calloc(nb + 1, 4);
  for (uint32_t r = 0; r < b->norder; r++) {
    const f4_mon *m = row_of(supp, b->term_idx[s->term_start[b->order[r]]]);
    for (int e = 1; e <= n; e++)
      if (m[e] > 0) b->bucket_start[(uint64_t)(e - 1) * w + (m[e] - 1) + 1]++;
  }
  for (uint64_t i = 0; i < nb; i++) b->bucket_start[i + 1] += b->bucket_start[i];
  b->bucket = (uint32_t *)f4_malloc((b->bucket_start[nb] > 0 ? b->bucket_start[nb] : 1) * 4ull);
  uint32_t *fill = (uint32_t *)f4_malloc((nb > 0 ? nb : 1) * 4);
  if (nb) memcpy(fill, b->bucket_start, nb * 4);
  for (uint32_t r = 0; r < b->norder; r++) {
    const f4_mon *m = row_of(supp, b->term_idx[s->term_start[b->order[r]]]);
    for (int e = 1; e <= n; e++)
      if (m[e] > 0) b->bucket[fill[(uint64_t)(e - 1) * w + (m[e] - 1)]++] = b->order[r];
  }
  f4_free(fill);
  return w;
}

inline const f4_mon *lead_row(const fglm_sym *s, const sym_build *b, uint32_t elem) {
  return row_of(s->supp, b->term_idx[s->term_start[elem]]);
}

// The reducer rows over the row list while it grows.
void reducer_rows(fglm_sym *s, sym_build *b) {
  const int n = s->nvars, L = s->rowlen;
  mht *mons = s->mons;
  f4_mon mrow[FGLM_STACK_ROW];
  f4_mon *mult = L <= FGLM_STACK_ROW ? mrow : (f4_mon *)f4_malloc((uint64_t)L * 2);
  uint32_t maxterms = 1;
  for (int32_t k = 0; k < s->npolys; k++)
    if (s->nterms[k] > maxterms) maxterms = s->nterms[k];
  uint32_t *out = (uint32_t *)f4_malloc((uint64_t)maxterms * 4);
  // Room for the rows known now and a quarter more: the closure rarely
  // outgrows it, so the array is seldom copied.
  uint64_t want = 0;
  for (uint32_t r = 0; r < b->list_len; r++)
    want += b->list_elem[r] == kOpen ? maxterms : s->nterms[b->list_elem[r]];
  want += want / 4 + 1024;
  b->terms = (uint32_t *)f4_malloc(want * 4);
  b->terms_cap = want;
  for (uint32_t r = 0; r < b->list_len; r++) {
    const uint32_t mon = b->list[r];
    uint32_t g = b->list_elem[r];
    if (g == kOpen) {
      const f4_mon *mr = row_of(mons, mon);
      const uint64_t mask = f4_mon_divmask(s->supp, mr);
      for (uint32_t q = 0; q < b->norder; q++) {
        const uint32_t e = b->order[q];
        const uint32_t lm = b->term_idx[s->term_start[e]];
        if ((s->supp->masks[lm] & ~mask) != 0) continue;
        if (row_divides(row_of(s->supp, lm), mr, L)) {
          g = e;
          break;
        }
      }
      if (g == kOpen) sarn_raise(SARN_EINTERNAL, "fglm: internal error (monomial without reducer)");
      b->list_elem[r] = g;
    }
    const f4_mon *mr = row_of(mons, mon);
    const f4_mon *lr = lead_row(s, b, g);
    uint32_t h = 0;
    for (int i = 0; i < L; i++) {
      mult[i] = (f4_mon)(mr[i] - lr[i]);
      h += (uint32_t)mult[i] * mons->mults[i];
    }
    const uint32_t before = mons->count;
    const uint32_t nt = s->nterms[g];
    mht_insert_product_row(mons, s->supp, mult, h, b->term_idx + s->term_start[g], nt, out);
    if (out[0] != mon) sarn_raise(SARN_EINTERNAL, "fglm: internal error (leading term of a reducer)");
    if (b->terms_len + nt > b->terms_cap) {
      uint64_t cap = b->terms_cap ? 2 * b->terms_cap : 4096;
      while (cap < b->terms_len + nt) cap *= 2;
      b->terms = (uint32_t *)f4_realloc(b->terms, cap * 4);
      b->terms_cap = cap;
    }
    b->list_terms[r] = b->terms_len;
    memcpy(b->terms + b->terms_len, out, (size_t)nt * 4);
    b->terms_len += nt;
    for (uint32_t t = 1; t < nt; t++)
      if (out[t] >= before) list_push(b, out[t], kOpen);
  }
  (void)n;
  f4_free(out);
  if (L > FGLM_STACK_ROW) f4_free(mult);
}

// The number of normal columns (increasing DRL) below the monomial row.
uint32_t normal_below(const fglm_sym *s, const f4_mon *row) {
  uint32_t lo = 0, hi = s->dim;  // answer in [lo, hi]
  const uint32_t R = s->nrows;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (f4_mon_cmp_drl(row_of(s->mons, s->col_mon[R + mid]), row, s->nvars) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void build_body(fglm_sym *s, sym_build *b, const int32_t *normal, uint32_t D) {
  const int n = s->nvars, L = s->rowlen;
  mht *mons = s->mons;
  const uint32_t w = order_and_buckets(s, b);
  if (D > FGLM_MAX_DIM) sarn_raise(SARN_EINPUT, "fglm: quotient of dimension above 2^27");
  s->dim = D;

  // Normal monomials, marked 1.
  b->normal_idx = (uint32_t *)f4_malloc((uint64_t)(D ? D : 1) * 4);
  f4_mon rowbuf[FGLM_STACK_ROW];
  f4_mon *row = L <= FGLM_STACK_ROW ? rowbuf : (f4_mon *)f4_malloc((uint64_t)L * 2);
  for (uint32_t j = 0; j < D; j++) {
    memset(row, 0, (size_t)L * 2);
    const int32_t *e = normal + (uint64_t)j * n;
    int32_t deg = 0;
    for (int l = 0; l < n; l++) {
      row[n - l] = (f4_mon)e[l];
      deg += e[l];
    }
    row[0] = (f4_mon)deg;
    const uint32_t i = mht_insert(mons, row);
    mons->marks[i] = 1;
    b->normal_idx[j] = i;
  }

  // Border monomials: products x_v m of normal monomials, with the reducer
  // from the bucket of the product's new exponent when one divides it.
  for (uint32_t j = 0; j < D; j++) {
    for (int e = 1; e <= n; e++) {
      memcpy(row, row_of(mons, b->normal_idx[j]), (size_t)L * 2);
      row[0]++;
      row[e]++;
      const uint32_t before = mons->count;
      const uint32_t i = mht_insert(mons, row);
      if (mons->count == before) continue;
      uint32_t g = kOpen;
      const uint32_t x = row[e];
      if (x <= w) {
        const uint64_t bk = (uint64_t)(e - 1) * w + (x - 1);
        for (uint32_t q = b->bucket_start[bk]; q < b->bucket_start[bk + 1]; q++)
          if (row_divides(lead_row(s, b, b->bucket[q]), row, L)) {
            g = b->bucket[q];
            break;
          }
      }
      list_push(b, i, g);
    }
  }
  if (L > FGLM_STACK_ROW) f4_free(row);

  reducer_rows(s, b);

  // Columns: border monomials by decreasing DRL, then the normal monomials by
  // increasing DRL.
  const uint32_t R = b->list_len;
  s->nrows = R;
  s->ncols = R + D;
  s->col_mon = (uint32_t *)f4_malloc(((uint64_t)R + D + 1) * 4);
  memcpy(s->col_mon, b->list, (size_t)R * 4);
  f4_mon_sort_desc(s->col_mon, R, mons);
  uint32_t *nsorted = (uint32_t *)f4_malloc((uint64_t)(D ? D : 1) * 4);
  memcpy(nsorted, b->normal_idx, (size_t)D * 4);
  f4_mon_sort_desc(nsorted, D, mons);
  for (uint32_t j = 0; j < D; j++) s->col_mon[R + j] = nsorted[D - 1 - j];
  f4_free(nsorted);
  for (uint32_t c = 0; c < R + D; c++) mons->marks[s->col_mon[c]] = c + 1;

  // Rows in column order.
  b->pos_of = (uint32_t *)f4_malloc((uint64_t)mons->count * 4);
  for (uint32_t r = 0; r < R; r++) b->pos_of[b->list[r]] = r;
  s->row_elem = (uint32_t *)f4_malloc((uint64_t)(R ? R : 1) * 4);
  s->tail_start = (uint64_t *)f4_malloc(((uint64_t)R + 1) * 8);
  uint64_t ntail = 0;
  for (uint32_t c = 0; c < R; c++) {
    const uint32_t g = b->list_elem[b->pos_of[s->col_mon[c]]];
    s->row_elem[c] = g;
    s->tail_start[c] = ntail;
    ntail += s->nterms[g] - 1;
  }
  s->tail_start[R] = ntail;
  s->tails = (uint32_t *)f4_malloc((ntail ? ntail : 1) * 4);
  for (uint32_t c = 0; c < R; c++) {
    const uint32_t r = b->pos_of[s->col_mon[c]];
    const uint32_t nt = s->nterms[s->row_elem[c]];
    const uint32_t *terms = b->terms + b->list_terms[r];
    uint32_t *dst = s->tails + s->tail_start[c];
    for (uint32_t t = 1; t < nt; t++) {
      dst[t - 1] = mons->marks[terms[t]] - 1;
      assert(dst[t - 1] > c);
    }
  }

  // Where the products land.
  const uint64_t nD = (uint64_t)n * D;
  s->prod_col = (uint32_t *)f4_malloc((nD ? nD : 1) * 4);
  s->prod_bound = (uint32_t *)f4_malloc((nD ? nD : 1) * 4);
  f4_mon pbuf[FGLM_STACK_ROW];
  f4_mon *prod = L <= FGLM_STACK_ROW ? pbuf : (f4_mon *)f4_malloc((uint64_t)L * 2);
  for (int v = 0; v < n; v++) {
    const uint32_t hv = mons->mults[0] + mons->mults[n - v];
    for (uint32_t j = 0; j < D; j++) {
      const uint32_t m = s->col_mon[R + j];
      memcpy(prod, row_of(mons, m), (size_t)L * 2);
      prod[0]++;
      prod[n - v]++;
      const uint32_t i = mht_find_h(mons, prod, mons->hashes[m] + hv);
      if (i == 0) sarn_raise(SARN_EINTERNAL, "fglm: internal error (border monomial not found)");
      const uint32_t col = mons->marks[i] - 1;
      s->prod_col[(uint64_t)v * D + j] = col;
      s->prod_bound[(uint64_t)v * D + j] = col >= R ? col - R : normal_below(s, prod);
    }
  }
  if (L > FGLM_STACK_ROW) f4_free(prod);
  s->bytes = mht_bytes(mons) + mht_bytes(s->supp) + 8 * nD + 4 * ntail;
}

}  // namespace

extern "C" {

fglm_sym *fglm_sym_new(int32_t nvars, int32_t npolys, const int32_t *nterms, const int32_t *exps, const int32_t *normal,
                       uint32_t D, char *msg, size_t msgsize) {
  if (nvars < 1 || npolys <= 0) {
    put_msg(msg, msgsize, "fglm: empty basis");
    return nullptr;
  }
  // An outer region would keep the blocks registered past this call, and a
  // later unwind would free a set-up that is cached and shared.
  assert(sarn_sys_region_depth() == 0);
  sarn_sysmem_begin();
  fglm_sym *s = (fglm_sym *)f4_calloc(1, sizeof(fglm_sym));
  s->nvars = nvars;
  s->npolys = npolys;
  s->mons = mht_new(nvars, FGLM_TABLE_FIRST, nullptr, 0);
  s->supp = mht_new(nvars, FGLM_TABLE_FIRST, s->mons->mults, 1);
  s->rowlen = s->mons->row_len;
  sym_build b;
  memset(&b, 0, sizeof b);
  const char *bad = read_elements(s, &b, nterms, exps);
  if (bad) {
    put_msg(msg, msgsize, bad);
    build_free(&b);
    sym_release(s);
    sarn_sysmem_end();
    return nullptr;
  }
  build_body(s, &b, normal, D);
  build_free(&b);
  sarn_sysmem_end();
  return s;
}

void fglm_sym_free(fglm_sym *sym) {
  if (!sym) return;
  sarn_sysmem_begin();
  sym_release(sym);
  sarn_sysmem_end();
}

uint32_t fglm_sym_dimension(const fglm_sym *sym) { return sym->dim; }

}  // extern "C"
