// Packed monomials, monomial hash tables, the two monomial orders and the
// sort of index lists into decreasing monomials.
#include "groebner/f4_mon.h"

#include <emmintrin.h>
#include <string.h>

#include "groebner/f4_alloc_impl.h"
#include "groebner/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"

namespace {

// Largest capacity a table may grow to.
constexpr uint64_t MAX_ROWS = F4_MAX_TABLE_ROWS;

// The thread's generator of hash multipliers (SplitMix64); every thread
// starts from the same state.
__thread uint64_t rng_state = 0x92D68CA2u;

inline int row_length(int nvars) { return 8 * ((nvars + 8) / 8); }

inline __m128i load8(const f4_mon *p) { return _mm_loadu_si128((const __m128i *)p); }
inline void store8(f4_mon *p, __m128i v) { _mm_storeu_si128((__m128i *)p, v); }

// Rows of L entries (a multiple of 8) compared 128 bits at a time.
inline bool rows_equal(const f4_mon *a, const f4_mon *b, int L) {
  for (int j = 0; j < L; j += 8)
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(load8(a + j), load8(b + j))) != 0xFFFF) return false;
  return true;
}

inline uint64_t slots_for(uint64_t capacity) {
  uint64_t s = 128;
  while (s < 2 * capacity) s *= 2;
  return s;
}

// The slot of the row under hash h: the slot holding it (*found its index)
// or the empty slot that ends the search (*found 0).  Triangular probing:
// the k-th step adds k; stored hashes are compared before rows.
inline uint64_t probe(const mht *t, const f4_mon *row, uint32_t h, uint32_t *found) {
  const uint64_t mask = t->slot_count - 1;
  const int L = t->row_len;
  uint64_t pos = h & mask, k = 0;
  for (;;) {
    mht_slot s = t->slots[pos];
    if (s.index == 0) {
      *found = 0;
      return pos;
    }
    if (s.hash == h && rows_equal(t->rows + (uint64_t)s.index * L, row, L)) {
      *found = s.index;
      return pos;
    }
    pos = (pos + ++k) & mask;
  }
}

uint32_t hash_row(const mht *t, const f4_mon *row) {
  uint32_t h = 0;
  for (int j = 0; j < t->row_len; j++) h += (uint32_t)row[j] * t->mults[j];
  return h;
}

void reserve(mht *t, uint64_t extra) {
  const uint64_t need = (uint64_t)t->count + extra + 1;
  const uint64_t L = (uint64_t)t->row_len;
  if (t->capacity < need) {
    uint64_t cap = t->capacity;
    do cap *= 2;
    while (cap < need);
    if (cap > MAX_ROWS) sarn_raise(SARN_ENOMEM, "too many monomials");
    // Each array is stored back as soon as it is made, and the capacity only
    // at the end: a failed allocation leaves a valid table.
    f4_mon *rows = (f4_mon *)f4_alloc_aligned(cap * L * sizeof(f4_mon));
    memcpy(rows, t->rows, (uint64_t)t->count * L * sizeof(f4_mon));
    f4_free(t->rows);
    t->rows = rows;
    t->hashes = (uint32_t *)f4_realloc(t->hashes, cap * sizeof(uint32_t));
    t->marks = (uint32_t *)f4_realloc(t->marks, cap * sizeof(uint32_t));
    memset(t->marks + t->capacity, 0, (cap - t->capacity) * sizeof(uint32_t));
    if (t->masks) t->masks = (uint64_t *)f4_realloc(t->masks, cap * sizeof(uint64_t));
    t->capacity = (uint32_t)cap;
  }
  if (t->slot_count < 2 * (uint64_t)t->capacity) {
    uint64_t sc = t->slot_count;
    while (sc < 2 * (uint64_t)t->capacity) sc *= 2;
    mht_slot *slots = (mht_slot *)f4_calloc(sc, sizeof(mht_slot));
    f4_free(t->slots);
    t->slots = slots;
    t->slot_count = sc;
    // Re-entry by the stored hashes, in index order; no row is read.
    const uint64_t mask = sc - 1;
    for (uint32_t i = 1; i < t->count; i++) {
      uint32_t h = t->hashes[i];
      uint64_t pos = h & mask, k = 0;
      while (slots[pos].index != 0) pos = (pos + ++k) & mask;
      slots[pos].index = i;
      slots[pos].hash = h;
    }
  }
}

// Product insertion for rows of W * 8 entries, the multiplier row held in W
// vector registers.  W = 0 serves any row length through the general loop.
template <int W>
uint32_t insert_products(mht *d, const mht *s, const f4_mon *m, uint32_t mh, const uint32_t *idx, uint32_t n,
                         uint32_t *out) {
  const int L = W ? 8 * W : d->row_len;
  const int nw = L / 8;
  __m128i mv[W ? W : 1];
  if (W)
    for (int w = 0; w < W; w++) mv[w] = load8(m + 8 * w);
  const f4_mon *srows = s->rows;
  const uint32_t *shash = s->hashes;
  f4_mon *drows = d->rows;
  uint32_t *dhash = d->hashes;
  mht_slot *slots = d->slots;
  const uint64_t mask = d->slot_count - 1;
  uint32_t count = d->count;
  for (uint32_t i = 0; i < n; i++) {
    const f4_mon *src = srows + (uint64_t)idx[i] * L;
    f4_mon *row = drows + (uint64_t)count * L;
    __m128i p[W ? W : 1];
    if (W) {
      for (int w = 0; w < W; w++) {
        p[w] = _mm_add_epi16(mv[w], load8(src + 8 * w));
        store8(row + 8 * w, p[w]);
      }
    } else {
      for (int w = 0; w < nw; w++) store8(row + 8 * w, _mm_add_epi16(load8(m + 8 * w), load8(src + 8 * w)));
    }
    const uint32_t h = shash[idx[i]] + mh;
    uint64_t pos = h & mask, k = 0;
    uint32_t found = 0;
    for (;;) {
      mht_slot sl = slots[pos];
      if (sl.index == 0) break;
      if (sl.hash == h) {
        const f4_mon *c = drows + (uint64_t)sl.index * L;
        bool eq;
        if (W) {
          __m128i e = _mm_cmpeq_epi16(p[0], load8(c));
          for (int w = 1; w < W; w++) e = _mm_and_si128(e, _mm_cmpeq_epi16(p[w], load8(c + 8 * w)));
          eq = _mm_movemask_epi8(e) == 0xFFFF;
        } else {
          eq = rows_equal(row, c, L);
        }
        if (eq) {
          found = sl.index;
          break;
        }
      }
      pos = (pos + ++k) & mask;
    }
    if (found) {
      out[i] = found;  // the written row stays as scratch beyond count
    } else {
      dhash[count] = h;
      slots[pos].index = count;
      slots[pos].hash = h;
      out[i] = count++;
    }
  }
  d->count = count;
  return count;
}

// Keys of the radix sort: a 64-bit prefix of the order, larger for larger
// monomials.
inline uint64_t inv(const f4_mon *r, int j) { return 0xFFFFu - r[j]; }

uint64_t key_drl(const f4_mon *r, int n) {
  return (uint64_t)r[0] << 48 | (n >= 1 ? inv(r, 1) : 0) << 32 | (n >= 2 ? inv(r, 2) : 0) << 16 |
         (n >= 3 ? inv(r, 3) : 0);
}

uint64_t key_block(const f4_mon *r, int n, int k) {
  const int lo = n - k + 1;
  uint64_t d1 = 0;
  for (int j = lo; j <= n; j++) d1 += r[j];
  const uint64_t d2 = (uint64_t)(r[0] - d1) & 0xFFFF;
  uint64_t f2, f3;
  if (k >= 3) {
    f2 = inv(r, lo + 1);
    f3 = inv(r, lo + 2);
  } else if (k == 2) {
    f2 = inv(r, n);
    f3 = d2;
  } else {
    f2 = d2;
    f3 = inv(r, 1);
  }
  return (d1 & 0xFFFF) << 48 | inv(r, lo) << 32 | f2 << 16 | f3;
}

struct keyed {
  uint64_t key;
  uint64_t index;
};

}  // namespace

extern "C" {

mht *mht_new(int nvars, uint32_t capacity, uint32_t *shared_mults, int with_masks) {
  const uint64_t cap = capacity < 64 ? 64 : capacity;
  if (cap > MAX_ROWS) sarn_raise(SARN_ENOMEM, "too many monomials");
  const int L = row_length(nvars);
  mht *t = (mht *)f4_calloc(1, sizeof(mht));
  t->nvars = nvars;
  t->row_len = L;
  t->count = 1;
  t->capacity = (uint32_t)cap;
  t->slot_count = slots_for(cap);
  t->rows = (f4_mon *)f4_alloc_aligned(cap * L * sizeof(f4_mon));
  memset(t->rows, 0, L * sizeof(f4_mon));
  t->hashes = (uint32_t *)f4_malloc(cap * sizeof(uint32_t));
  t->hashes[0] = 0;
  t->marks = (uint32_t *)f4_calloc(cap, sizeof(uint32_t));
  if (with_masks) {
    t->masks = (uint64_t *)f4_malloc(cap * sizeof(uint64_t));
    t->masks[0] = 0;
  }
  t->slots = (mht_slot *)f4_calloc(t->slot_count, sizeof(mht_slot));
  if (shared_mults) {
    t->mults = shared_mults;
  } else {
    t->mults = (uint32_t *)f4_malloc((uint64_t)L * sizeof(uint32_t));
    t->owns_mults = 1;
    uint64_t s = rng_state;
    for (int j = 0; j < L; j++) {
      s += 0x9E3779B97F4A7C15u;
      uint64_t z = s;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
      z ^= z >> 31;
      t->mults[j] = (uint32_t)(z >> 32) | 1u;
    }
    rng_state = s;
  }
  return t;
}

void mht_free(mht *t) {
  if (!t) return;
  f4_free(t->rows);
  f4_free(t->hashes);
  f4_free(t->marks);
  f4_free(t->masks);
  f4_free(t->slots);
  if (t->owns_mults) f4_free(t->mults);
  f4_free(t);
}

uint64_t mht_bytes(const mht *t) {
  uint64_t per_row = 2 * (uint64_t)t->row_len + 8 + (t->masks ? 8 : 0);
  return per_row * t->capacity + 8 * t->slot_count;
}

void mht_clear(mht *t) {
  if ((uint64_t)t->count * F4_CLEAR_BY_ENTRY < t->slot_count) {
    // Few monomials in many slots: each one's slot is found again from its
    // stored hash and emptied, newest first (the probe of a monomial passes
    // only slots of older ones, still in place), so that the slots never used
    // are not written.  An empty slot met on the way means the table was
    // changed by hand: everything is cleared.
    const uint64_t mask = t->slot_count - 1;
    for (uint32_t i = t->count; i-- > 1;) {
      uint64_t pos = t->hashes[i] & mask, k = 0;
      while (t->slots[pos].index != i && t->slots[pos].index != 0) pos = (pos + ++k) & mask;
      if (t->slots[pos].index == 0) {
        memset(t->slots, 0, t->slot_count * sizeof(mht_slot));
        break;
      }
      t->slots[pos].index = 0;
      t->slots[pos].hash = 0;
    }
  } else {
    memset(t->slots, 0, t->slot_count * sizeof(mht_slot));
  }
  memset(t->marks, 0, (uint64_t)t->count * sizeof(uint32_t));
  t->count = 1;
}

void mht_reserve(mht *t, uint32_t extra) { reserve(t, extra); }

uint32_t mht_find_h(const mht *t, const f4_mon *row, uint32_t h) {
  uint32_t found;
  probe(t, row, h, &found);
  return found;
}

uint32_t mht_insert_h(mht *t, const f4_mon *row, uint32_t h) {
  const int L = t->row_len;
  uint32_t found;
  uint64_t pos = probe(t, row, h, &found);
  if (found) return found;
  if (t->count + 1 < t->capacity) {
    const uint32_t i = t->count;
    f4_mon *dst = t->rows + (uint64_t)i * L;
    if (dst != row) memcpy(dst, row, (uint64_t)L * sizeof(f4_mon));
    t->hashes[i] = h;
    t->marks[i] = 0;
    if (t->masks) t->masks[i] = f4_mon_divmask(t, dst);
    t->slots[pos].index = i;
    t->slots[pos].hash = h;
    t->count = i + 1;
    return i;
  }
  // Full: the row may live in the rows that the growth moves.
  f4_mon local[F4_STACK_ROW];
  f4_mon *copy = L <= F4_STACK_ROW ? local : (f4_mon *)f4_malloc((uint64_t)L * sizeof(f4_mon));
  memcpy(copy, row, (uint64_t)L * sizeof(f4_mon));
  reserve(t, F4_TABLE_FULL_EXTRA);
  uint32_t idx = mht_insert_h(t, copy, h);
  if (copy != local) f4_free(copy);
  return idx;
}

uint32_t mht_insert(mht *t, const f4_mon *row) { return mht_insert_h(t, row, hash_row(t, row)); }

uint32_t mht_insert_product_row(mht *d, const mht *s, const f4_mon *m, uint32_t mh, const uint32_t *idx, uint32_t n,
                                uint32_t *out) {
  reserve(d, (uint64_t)n + 1);
  switch (d->row_len) {
    case 8: return insert_products<1>(d, s, m, mh, idx, n, out);
    case 16: return insert_products<2>(d, s, m, mh, idx, n, out);
    case 24: return insert_products<3>(d, s, m, mh, idx, n, out);
    case 32: return insert_products<4>(d, s, m, mh, idx, n, out);
    default: return insert_products<0>(d, s, m, mh, idx, n, out);
  }
}

uint64_t f4_mon_divmask(const mht *t, const f4_mon *row) {
  const int n = t->nvars;
  const int w = 64 / (n > 1 ? n : 1);
  const int b = w == 0 ? 1 : (w < 8 ? w : 8);
  const int fields = n < 64 ? n : 64;
  uint64_t mask = 0;
  for (int i = 0; i < fields; i++) {
    const int e = row[1 + i] < b ? row[1 + i] : b;
    mask |= (((uint64_t)1 << e) - 1) << (i * b);
  }
  return mask;
}

int f4_mon_cmp_drl(const f4_mon *a, const f4_mon *b, int n) {
  // Entries 0 ... n, four per 64-bit word; the first differing entry decides.
  const int words = n / 4 + 1;
  for (int w = 0; w < words; w++) {
    uint64_t x, y;
    memcpy(&x, a + 4 * w, 8);
    memcpy(&y, b + 4 * w, 8);
    if (x == y) continue;
    const int j = 4 * w + __builtin_ctzll(x ^ y) / 16;
    if (j == 0) return a[0] > b[0] ? 1 : -1;
    if (j > n) return 0;
    return a[j] < b[j] ? 1 : -1;
  }
  return 0;
}

int f4_mon_cmp(const f4_mon *a, const f4_mon *b, int n, int k) {
  if (k <= 0 || k >= n) return f4_mon_cmp_drl(a, b, n);
  const int lo = n - k + 1;
  int da = 0, db = 0;
  for (int j = lo; j <= n; j++) {
    da += a[j];
    db += b[j];
  }
  if (da != db) return da > db ? 1 : -1;
  for (int j = lo; j <= n; j++)
    if (a[j] != b[j]) return a[j] < b[j] ? 1 : -1;
  const int sa = a[0] - da, sb = b[0] - db;
  if (sa != sb) return sa > sb ? 1 : -1;
  for (int j = 1; j < lo; j++)
    if (a[j] != b[j]) return a[j] < b[j] ? 1 : -1;
  return 0;
}

int mon_desc_full(void *ctx, uint32_t i, uint32_t j) {
  const mht *t = (const mht *)ctx;
  const uint64_t L = (uint64_t)t->row_len;
  return -f4_mon_cmp(t->rows + i * L, t->rows + j * L, t->nvars, t->block);
}

int term_desc(void *ctx, uint32_t i, uint32_t j) {
  const f4_term_order *o = (const f4_term_order *)ctx;
  const uint64_t L = (uint64_t)o->row_len;
  return -f4_mon_cmp(o->rows + i * L, o->rows + j * L, o->nvars, o->block);
}

void f4_mon_sort_desc(uint32_t *idx, uint64_t n, const mht *t) {
  if (n <= 1) return;
  if (n < F4_RADIX_SORT_MIN) {
    sarn_msort_u32(idx, n, mon_desc_full, (void *)t);
    return;
  }
  const int nv = t->nvars;
  const int k = t->block > 0 && t->block < nv ? t->block : 0;
  const uint64_t L = (uint64_t)t->row_len;
  keyed *a = (keyed *)f4_malloc(n * sizeof(keyed));
  keyed *b = (keyed *)f4_malloc(n * sizeof(keyed));
  // Complemented keys sorted ascending give decreasing monomials.  The
  // counts of all eight bytes are taken in one pass.
  static_assert(sizeof(keyed) == 16, "pairs of 16 bytes");
  // Distinct 32-bit indices: fewer than 2^32 of them, so 32-bit counts.
  uint32_t counts[8][256];
  memset(counts, 0, sizeof counts);
  for (uint64_t i = 0; i < n; i++) {
    const f4_mon *r = t->rows + idx[i] * L;
    const uint64_t key = ~(k ? key_block(r, nv, k) : key_drl(r, nv));
    a[i].key = key;
    a[i].index = idx[i];
    for (int byte = 0; byte < 8; byte++) counts[byte][(key >> (8 * byte)) & 0xFF]++;
  }
  // Least significant byte first; a byte that all keys share is skipped.
  for (int byte = 0; byte < 8; byte++) {
    uint32_t *c = counts[byte];
    const unsigned first = (unsigned)(a[0].key >> (8 * byte)) & 0xFF;
    if (c[first] == n) continue;
    uint32_t sum = 0;
    for (int v = 0; v < 256; v++) {
      const uint32_t cv = c[v];
      c[v] = sum;
      sum += cv;
    }
    const int shift = 8 * byte;
    for (uint64_t i = 0; i < n; i++) b[c[(a[i].key >> shift) & 0xFF]++] = a[i];
    keyed *s = a;
    a = b;
    b = s;
  }
  for (uint64_t i = 0; i < n; i++) idx[i] = (uint32_t)a[i].index;
  // The key is the whole monomial only for DRL in at most three variables:
  // otherwise runs of equal keys are ordered by the full comparison.
  if (nv > 3 || k) {
    uint64_t s = 0;
    while (s < n) {
      uint64_t e = s + 1;
      while (e < n && a[e].key == a[s].key) e++;
      if (e - s >= 2) sarn_msort_u32(idx + s, e - s, mon_desc_full, (void *)t);
      s = e;
    }
  }
  f4_free(b);
  f4_free(a);
}

}  // extern "C"
