// Packed polynomial systems modulo a prime and over the integers, variable
// name lists, monomial sets and the degree reverse lexicographic sort.
#include "types/polys.h"

#include <stdlib.h>
#include <string.h>

#include "runtime/sarn_sort_impl.h"
#include "types/polys_impl.h"
#include "types/tuning.h"
#include "types/vec_impl.h"

namespace {

using sarn::heap;

// A vector length computed in 64 bits; one that no vector can have takes the
// vectors' allocation-failure path.
int checked_len(int64_t n) {
  if (n < 0 || n > INT32_MAX) sarn::vec_alloc_error();
  return (int)n;
}

// A scratch array of n ints on the default heap (null for n = 0).
int *scratch_ints(int64_t n) {
  if (n == 0) return nullptr;
  return (int *)sarn_heap_alloc((size_t)checked_len(n) * sizeof(int));
}

// The record of each kind of packed system; the coefficients follow the
// element rules (residues modulo the calling thread's current prime, or
// integers).
template <class E>
struct SysRec;
template <>
struct SysRec<zp32> {
  using S = polys_zp32;
};
template <>
struct SysRec<bz> {
  using S = polys_bz;
};

template <class E>
struct Sys {
  using D = sarn::Elem<E>;
  using S = typename SysRec<E>::S;

  static void init(S *s, int n, int m, const int *counts) {
    s->nvars = n;
    s->npolys = m;
    checked_len(m);  // a negative count has no storage
    vec_intgr_init2(&s->offsets, checked_len((int64_t)m + 1));
    int64_t t = 0;
    for (int i = 0; i < m; i++) {
      s->offsets.data[i] = (int)t;
      t += counts[i];
    }
    s->offsets.data[m] = (int)t;
    vec_intgr_init2(&s->exps, checked_len((int64_t)n * t));
    sarn::Vec<E>::init2(&s->coeffs, checked_len(t));
  }

  static void clear(S *s) {
    vec_intgr_clear(&s->offsets);
    vec_intgr_clear(&s->exps);
    sarn::Vec<E>::clear(&s->coeffs);
    s->nvars = 0;
    s->npolys = 0;
  }

  static void leading(vec_intgr *out, const S *s) {
    int n = s->nvars, m = s->npolys;
    vec_intgr_resize(out, checked_len((int64_t)m * n), 0);
    for (int i = 0; i < m; i++)
      if (n > 0) memcpy(out->data + (size_t)i * n, s->exps.data + (size_t)s->offsets.data[i] * n, (size_t)n * sizeof(int));
  }

  static void project(S *out, const S *in, const int *sel, int k, const int *vars, int nv) {
    int *counts = scratch_ints(k);
    for (int j = 0; j < k; j++) counts[j] = in->offsets.data[sel[j] + 1] - in->offsets.data[sel[j]];
    init(out, nv, k, counts);
    const int n = in->nvars;
    for (int j = 0; j < k; j++) {
      int src = in->offsets.data[sel[j]], dst = out->offsets.data[j];
      for (int t = 0; t < counts[j]; t++) {
        D::copy(&out->coeffs.data[dst + t], &in->coeffs.data[src + t]);
        const int *er = in->exps.data + (size_t)(src + t) * n;
        int *ow = out->exps.data + (size_t)(dst + t) * nv;
        for (int l = 0; l < nv; l++) ow[l] = er[vars[l]];
      }
    }
    vemo_free(counts, heap());
  }

  static void adjoin_form(S *out, const S *in, const int *c) {
    const int n = in->nvars, m = in->npolys;
    int z = 0;
    for (int i = 0; i < n; i++) z += c[i] != 0;
    int *counts = scratch_ints((int64_t)m + 1);
    for (int i = 0; i < m; i++) counts[i] = in->offsets.data[i + 1] - in->offsets.data[i];
    counts[m] = z + 1;
    init(out, n + 1, m + 1, counts);
    const int nn = n + 1;
    const int terms = in->offsets.data[m];
    // The old terms: t has exponent 0 (the rows are zero already), variable j
    // moves to column j + 1.
    for (int t = 0; t < terms; t++) {
      D::copy(&out->coeffs.data[t], &in->coeffs.data[t]);
      if (n > 0) memcpy(out->exps.data + (size_t)t * nn + 1, in->exps.data + (size_t)t * n, (size_t)n * sizeof(int));
    }
    // t - sum c_i x_i, with t first.
    int t = terms;
    D::set_ui(&out->coeffs.data[t], 1);
    out->exps.data[(size_t)t * nn] = 1;
    t++;
    for (int i = 0; i < n; i++) {
      if (c[i] == 0) continue;
      E *co = &out->coeffs.data[t];  // -c[i], exact or modulo the current prime
      D::set_si(co, c[i]);
      D::neg(co, co);
      out->exps.data[(size_t)t * nn + i + 1] = 1;
      t++;
    }
    vemo_free(counts, heap());
  }
};

using Z = Sys<zp32>;
using B = Sys<bz>;

// ---------------------------------------------------------------------------
// Monomial sets

inline uint64_t hash_vec(const int *v, int n) {
  uint64_t h = UINT64_C(0x14650fb0739d0383);
  for (int j = 0; j < n; j++) h = (h ^ (uint64_t)(uint32_t)v[j]) * UINT64_C(0x100000001b3);
  uint64_t x = h ^ (h >> 33);
  x *= UINT64_C(0xff51afd7ed558ccd);
  return x ^ (x >> 33);
}

// A zeroed slot array; the heap refuses one beyond its block length.
uint32_t *new_slots(uint64_t slots) {
  size_t b = (size_t)slots * sizeof(uint32_t);
  uint32_t *s = (uint32_t *)sarn_heap_alloc(b);
  memset(s, 0, b);
  return s;
}

// Doubles the table and puts every stored vector back, in index order, at the
// first empty slot from its home slot: the vectors are distinct, so no
// comparison is needed.
void monset_grow(monset *set) {
  uint64_t slots = (set->mask + 1) * 2;
  // The new table first: if its allocation raises, the set is left whole.
  uint32_t *fresh = new_slots(slots);
  vemo_free_sized(set->slots, (uint32_t)((set->mask + 1) * sizeof(uint32_t)), heap());
  set->slots = fresh;
  set->mask = slots - 1;
  const int n = set->nvars;
  const int stored = set->rows.dim / n;
  for (int r = 0; r < stored; r++) {
    uint64_t s = hash_vec(set->rows.data + (size_t)r * n, n) & set->mask;
    while (set->slots[s] != 0) s = (s + 1) & set->mask;
    set->slots[s] = (uint32_t)r + 1;
  }
}

}  // namespace

extern "C" {

void polys_zp32_init(polys_zp32 *sys, int nvars, int npolys, const int *counts) { Z::init(sys, nvars, npolys, counts); }
void polys_zp32_clear(polys_zp32 *sys) { Z::clear(sys); }
void polys_zp32_leading(vec_intgr *out, const polys_zp32 *sys) { Z::leading(out, sys); }
void polys_zp32_project(polys_zp32 *out, const polys_zp32 *in, const int *sel, int k, const int *vars, int nv) {
  Z::project(out, in, sel, k, vars, nv);
}
void polys_zp32_adjoin_form(polys_zp32 *out, const polys_zp32 *in, const int *c) { Z::adjoin_form(out, in, c); }

void polys_bz_init(polys_bz *sys, int nvars, int npolys, const int *counts) { B::init(sys, nvars, npolys, counts); }
void polys_bz_clear(polys_bz *sys) { B::clear(sys); }
void polys_bz_leading(vec_intgr *out, const polys_bz *sys) { B::leading(out, sys); }
void polys_bz_project(polys_bz *out, const polys_bz *in, const int *sel, int k, const int *vars, int nv) {
  B::project(out, in, sel, k, vars, nv);
}
void polys_bz_adjoin_form(polys_bz *out, const polys_bz *in, const int *c) { B::adjoin_form(out, in, c); }

void polys_names_clear(polys_names *names) {
  vemo_heap *h = heap();
  for (int i = 0; i < names->count; i++) vemo_free(names->names[i], h);
  vemo_free(names->names, h);
  names->count = 0;
  names->names = nullptr;
}

void monset_init(monset *set, int nvars, int expected) {
  // Rows for at least as many vectors as the smallest table takes half full.
  if (expected < (int)(sarn::POLYS_HASH_MIN_SLOTS / 2)) expected = (int)(sarn::POLYS_HASH_MIN_SLOTS / 2);
  uint64_t slots = sarn::POLYS_HASH_MIN_SLOTS;
  while (slots < 2 * (uint64_t)expected) slots *= 2;
  set->nvars = nvars;
  set->slots = new_slots(slots);
  set->mask = slots - 1;
  set->count = 0;
  vec_intgr_init(&set->rows);
  int64_t reserve = (int64_t)nvars * expected;
  vec_intgr_fit(&set->rows, reserve > INT32_MAX ? INT32_MAX : (int)reserve, 0);
}

void monset_clear(monset *set) {
  vec_intgr_clear(&set->rows);
  if (set->slots) vemo_free_sized(set->slots, (uint32_t)((set->mask + 1) * sizeof(uint32_t)), heap());
  set->slots = nullptr;
  set->mask = 0;
  set->count = 0;
}

uint64_t monset_probe(const monset *set, const int *v, int *index) {
  const int n = set->nvars;
  uint64_t s = hash_vec(v, n) & set->mask;
  for (;;) {
    uint32_t e = set->slots[s];
    if (e == 0) {
      *index = MONSET_ABSENT;
      return s;
    }
    int r = (int)(e - 1);
    if (memcmp(set->rows.data + (size_t)r * n, v, (size_t)n * sizeof(int)) == 0) {
      *index = r;
      return s;
    }
    s = (s + 1) & set->mask;
  }
}

int monset_find(const monset *set, const int *v) {
  int index;
  monset_probe(set, v, &index);
  return index;
}

int monset_intern(monset *set, const int *v, int *added) {
  // Growth first, present or not: the table stays at most half full.
  if (set->mask + 1 < 2 * ((uint64_t)set->count + 1)) monset_grow(set);
  int index;
  uint64_t s = monset_probe(set, v, &index);
  if (index != MONSET_ABSENT) {
    if (added) *added = 0;
    return index;
  }
  const int n = set->nvars;
  int r = set->rows.dim / n;
  vec_intgr_resize(&set->rows, checked_len((int64_t)n * (r + 1)), 0);
  memcpy(set->rows.data + (size_t)r * n, v, (size_t)n * sizeof(int));
  set->slots[s] = (uint32_t)r + 1;
  set->count++;
  if (added) *added = 1;
  return r;
}

int mons_push(vec_intgr *rows, int n, const int *v) {
  int r = rows->dim / n;
  int old = rows->dim;
  // A vector taken from the list itself moves with it when the list grows.
  uintptr_t p = (uintptr_t)v, lo = (uintptr_t)rows->data;
  bool inside = rows->data && p >= lo && p < lo + (uintptr_t)old * sizeof(int);
  ptrdiff_t at = inside ? v - rows->data : 0;
  vec_intgr_resize(rows, checked_len((int64_t)old + n), 0);
  if (inside) v = rows->data + at;
  memcpy(rows->data + old, v, (size_t)n * sizeof(int));
  return r;
}

int cmp_drl(void *context, uint32_t a, uint32_t b) {
  const sarn_drl_ctx *c = (const sarn_drl_ctx *)context;
  const int n = c->n;
  const int *x = c->rows + (size_t)a * n, *y = c->rows + (size_t)b * n;
  // The degrees in 64 bits: a sum of int exponents cannot wrap there.
  int64_t dx = 0, dy = 0;
  for (int i = 0; i < n; i++) {
    dx += x[i];
    dy += y[i];
  }
  if (dx != dy) return dx < dy ? -1 : 1;
  for (int i = n - 1; i >= 0; i--)
    if (x[i] != y[i]) return x[i] > y[i] ? -1 : 1;
  return 0;
}

void mons_sort_drl(const vec_intgr *rows, int n, uint32_t *idx, size_t len) {
  if (len < 2) return;
  sarn_drl_ctx c = {rows->data, n};
  sarn::msort_u32(idx, len, [&c](uint32_t a, uint32_t b) { return cmp_drl(&c, a, b); });
}

}  // extern "C"
