// The FGLM run (quotient/fglm.h): the run record, the window echelon, the
// operators computed on demand, the lane-blocked elimination and the minimal
// polynomial.  Compiled three times (quotient/lanes_units_impl.h); every
// definition here is static or in the build's namespace, the entries carry
// the build's suffix.
//
// Memory: every block follows the allocation rule of groebner/f4_alloc_impl.h
// at the moment it is made or released.  Paged-heap blocks are only 8-byte
// aligned, so every kernel here loads and stores unaligned.
#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "groebner/f4_alloc_impl.h"
#include "quotient/fglm.h"
#include "quotient/fglm_impl.h"
#include "quotient/lanes_units_impl.h"
#include "quotient/tuning.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"
#include "types/primes.h"

#include "quotient/fglm_ns_impl.h"

namespace FG_NS {
namespace {

// Marks a coordinate that has no window position in coord_win. op_batch also uses it as the
// starting value when it looks for a smallest column.
constexpr uint32_t kNone = FGLM_NO_POSITION;

inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }
// Rounds up to a multiple of FGLM_WIN_ALIGN. With an alignment of 16, 17 gives 32 and 32 stays 32.
inline uint32_t round16(uint32_t x) { return (x + FGLM_WIN_ALIGN - 1) / FGLM_WIN_ALIGN * FGLM_WIN_ALIGN; }

// The kernels of L lanes over [start, end).
template <int L>
inline void am1(uint64_t *acc, const uint32_t *src, const uint32_t *m, size_t start, size_t end) {
  // L is a template constant, so the choice is settled at compile time. An L other than 1, 2 or 4
  // takes the eight-lane kernel.
  if (L == 1)
    fg_addmul1_l1(acc, src, m, start, end);
  else if (L == 2)
    fg_addmul1_l2(acc, src, m, start, end);
  else if (L == 4)
    fg_addmul1_l4(acc, src, m, start, end);
  else
    fg_addmul1_l8(acc, src, m, start, end);
}
template <int L>
inline void am4(uint64_t *acc, const uint32_t *s0, const uint32_t *s1, const uint32_t *s2, const uint32_t *s3,
                const uint32_t *m0, const uint32_t *m1, const uint32_t *m2, const uint32_t *m3, size_t start,
                size_t end) {
  if (L == 1)
    fg_addmul4_l1(acc, s0, s1, s2, s3, m0, m1, m2, m3, start, end);
  else if (L == 2)
    fg_addmul4_l2(acc, s0, s1, s2, s3, m0, m1, m2, m3, start, end);
  else if (L == 4)
    fg_addmul4_l4(acc, s0, s1, s2, s3, m0, m1, m2, m3, start, end);
  else
    fg_addmul4_l8(acc, s0, s1, s2, s3, m0, m1, m2, m3, start, end);
}

// ===========================================================================
// Window echelon.

void ech_own_rows(fglm_echelon *E, uint32_t cap) {
  // Gives the echelon private copies of the window rows it borrowed in ech_init_from, each with
  // room for cap words; cap must not be below the width. It must run before anything writes to a
  // row or reallocates one, or the lender's rows would change too.
  for (uint32_t i = 0; i < E->shared_rows; i++) {
    uint32_t *r = (uint32_t *)f4_malloc((uint64_t)(cap ? cap : 1) * 4);
    memcpy(r, E->rows[i], (size_t)E->width * 4);
    // The words past the width are cleared, so a row's unused capacity reads as zero, as it does
    // in rows made by eliminate.
    memset(r + E->width, 0, (size_t)(cap - E->width) * 4);
    E->rows[i] = r;
  }
  // Only the window rows become private. shared_rows keeps its value because coefs and full of
  // those rows are still borrowed, and ech_clear relies on that to leave them alone.
  E->rows_shared = 0;
}

void ech_grow(fglm_echelon *E) {
  // Doubling keeps the number of reallocations logarithmic in the row count. The caller gets here
  // only when nrows equals rows_cap, so twice nrows is twice the capacity.
  const uint32_t cap = E->nrows == 0 ? FGLM_ROWS_FIRST : 2 * E->nrows;
  E->rows = (uint32_t **)f4_realloc(E->rows, (uint64_t)cap * sizeof(uint32_t *));
  E->coefs = (uint32_t **)f4_realloc(E->coefs, (uint64_t)cap * sizeof(uint32_t *));
  E->span_lo = (uint32_t *)f4_realloc(E->span_lo, (uint64_t)cap * 4);
  E->span_hi = (uint32_t *)f4_realloc(E->span_hi, (uint64_t)cap * 4);
  E->scale = (uint32_t *)f4_realloc(E->scale, (uint64_t)cap * 4);
  E->full = (uint32_t **)f4_realloc(E->full, (uint64_t)cap * sizeof(uint32_t *));
  E->rows_cap = cap;
}

// Appends row i, whose pivot is window position i. On the window the row equals scale times (full
// + the sum of coefs[k] * rows[k] over k < i), and ech_relation and ech_add_columns both depend on
// that identity. The echelon takes over the row pointer, which must have width_cap words, but
// copies coefs and full, so the caller may reuse those buffers.
void ech_install(fglm_echelon *E, uint32_t *row, const uint32_t *coefs, uint32_t scale, const uint32_t *full) {
  if (E->nrows == E->rows_cap) ech_grow(E);
  const uint32_t i = E->nrows;
  E->rows[i] = row;
  uint32_t *c = (uint32_t *)f4_malloc((uint64_t)(i ? i : 1) * 4);
  if (i)
    memcpy(c, coefs, (size_t)i * 4);
  else
    c[0] = 0;
  E->coefs[i] = c;
  // The span [lo, hi) encloses the nonzero coefficients, with lo rounded down to a multiple of
  // four. Nonzeros at 5 and 9 give lo = 4 and hi = 10; with no nonzeros both stay 0 and the row is
  // skipped later.
  uint32_t lo = 0, hi = 0;
  bool any = false;
  for (uint32_t k = 0; k < i; k++)
    if (coefs[k]) {
      if (!any) lo = k & ~3u;
      any = true;
      hi = k + 1;
    }
  E->span_lo[i] = lo;
  E->span_hi[i] = hi;
  uint32_t *f = (uint32_t *)f4_alloc_aligned((uint64_t)(E->dim ? E->dim : 1) * 4);
  memcpy(f, full, (size_t)E->dim * 4);
  E->full[i] = f;
  E->scale[i] = scale;
  E->nrows = i + 1;
}

// Exchanges window positions a and b in both coordinate maps and in the rows. eliminate uses it to
// bring a pivot to position nrows, and must swap its own lanes in the same way.
void ech_swap(fglm_echelon *E, uint32_t a, uint32_t b) {
  // The column exchange below writes into the rows, so borrowed ones have to be copied first.
  if (E->rows_shared) ech_own_rows(E, E->width_cap);
  const uint32_t ca = E->win_coord[a], cb = E->win_coord[b];
  E->win_coord[a] = cb;
  E->win_coord[b] = ca;
  E->coord_win[cb] = a;
  E->coord_win[ca] = b;
  for (uint32_t i = 0; i < E->nrows; i++) {
    uint32_t *r = E->rows[i];
    const uint32_t x = r[a];
    r[a] = r[b];
    r[b] = x;
  }
}

// Turns a combination of echelon rows into one of the original vectors. Given coefs with v + sum
// coefs[k] * rows[k] = 0 on the window, it fills out so that v + sum out[k] * full[k] = 0 there.
// With no rows out is left untouched.
void ech_relation(const fglm_echelon *E, const zp32_mod *mod, const uint32_t *coefs, uint32_t *out) {
  const uint32_t n = E->nrows;
  if (n == 0) return;
  uint64_t *q = (uint64_t *)f4_malloc((uint64_t)n * 8);
  for (uint32_t k = 0; k < n; k++) q[k] = coefs[k];
  uint64_t cnt = 0;
  const uint64_t B = mod->acc_bound;
  // Rows are expanded from the last down. Row r stands for scale[r] * (full[r] + earlier rows), so
  // its multiple e contributes e * scale[r] to out[r] and pushes that amount times coefs[r] onto
  // entries below r. Once r is reached, no later step can change q[r].
  for (uint32_t r = n; r-- > 0;) {
    const uint32_t e = fg_reduce(q[r], mod);
    out[r] = e ? fg_reduce((uint64_t)e * E->scale[r], mod) : 0;
    if (out[r] != 0 && r > 0 && E->span_hi[r] > E->span_lo[r]) {
      cnt += 1;
      // acc_bound is the number of products an accumulator may take between folds. Only entries
      // below r are still needed, so only they are folded, and the count restarts at 1 for the
      // product about to be added.
      if (cnt > B) {
        fg_fold_range(q, r, mod);
        cnt = 1;
      }
      fg_addmul1_l1(q, E->coefs[r], out + r, E->span_lo[r], E->span_hi[r]);
    }
  }
  f4_free(q);
}

#if FG_LEVEL >= 256
// The wide column kernel: W accumulators of columns held in registers while
// every listed row adds its multiple, folded before a row whenever B rows
// were added since the block was loaded or last folded.
#if FG_LEVEL >= 512
constexpr uint32_t kWide = 128;
typedef __m512i wvec;
constexpr int kPer = 8;
static inline wvec w_load(const uint64_t *a) { return _mm512_loadu_si512(a); }
static inline void w_store(uint64_t *a, wvec x) { _mm512_storeu_si512(a, x); }
static inline wvec w_src(const uint32_t *s) { return _mm512_cvtepu32_epi64(_mm256_loadu_si256((const __m256i *)s)); }
static inline wvec w_set(uint64_t x) { return _mm512_set1_epi64((long long)x); }
static inline wvec w_madd(wvec a, wvec m, wvec s) { return _mm512_add_epi64(a, _mm512_mul_epu32(m, s)); }
// Splits a word x into high and low halves and returns high * pow32 + low, which has the same
// residue when pow32 is congruent to 2^32. The value becomes small enough to take further products
// without a full reduction.
static inline wvec w_fold(wvec a, wvec pow32, wvec low) {
  return _mm512_add_epi64(_mm512_mul_epu32(_mm512_srli_epi64(a, 32), pow32), _mm512_and_si512(a, low));
}
#else
constexpr uint32_t kWide = 64;
typedef __m256i wvec;
constexpr int kPer = 4;
static inline wvec w_load(const uint64_t *a) { return _mm256_loadu_si256((const __m256i *)a); }
static inline void w_store(uint64_t *a, wvec x) { _mm256_storeu_si256((__m256i *)a, x); }
static inline wvec w_src(const uint32_t *s) { return _mm256_cvtepu32_epi64(_mm_loadu_si128((const __m128i *)s)); }
static inline wvec w_set(uint64_t x) { return _mm256_set1_epi64x((long long)x); }
static inline wvec w_madd(wvec a, wvec m, wvec s) { return _mm256_add_epi64(a, _mm256_mul_epu32(m, s)); }
static inline wvec w_fold(wvec a, wvec pow32, wvec low) {
  return _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), pow32), _mm256_and_si256(a, low));
}
#endif
// This comes to 16 vectors in either build: 128 / 8 or 64 / 4.
constexpr int kRegs = (int)kWide / kPer;

// Adds mult[r] * rows[r][offset + k] to acc[k] for each r in list, but only for whole blocks of
// kWide columns. It returns the number of columns done; for n = 150 that is 128 at either width,
// and the caller must finish the other 22.
uint32_t fg_addcols(uint64_t *acc, uint32_t *const *rows, uint32_t offset, const uint32_t *mult, const uint32_t *list,
                    uint32_t count, uint32_t n, const zp32_mod *mod) {
  const uint64_t B = mod->acc_bound;
  const wvec pow32 = w_set(mod->pow32), low = w_set(0xffffffffu);
  uint32_t c0 = 0;
  for (; c0 + kWide <= n; c0 += kWide) {
    wvec a[kRegs];
    for (int q = 0; q < kRegs; q++) a[q] = w_load(acc + c0 + q * kPer);
    uint64_t since = 0;
    for (uint32_t t = 0; t < count; t++) {
      const uint32_t r = list[t];
      // The count is tested before the addition, so a block takes at most B products between
      // folds. It starts again with each block because each block loads fresh accumulators.
      if (++since > B) {
        for (int q = 0; q < kRegs; q++) a[q] = w_fold(a[q], pow32, low);
        since = 1;
      }
      const wvec m = w_set(mult[r]);
      const uint32_t *s = rows[r] + offset + c0;
      for (int q = 0; q < kRegs; q++) a[q] = w_madd(a[q], m, w_src(s + q * kPer));
    }
    for (int q = 0; q < kRegs; q++) w_store(acc + c0 + q * kPer, a[q]);
  }
  return c0;
}
#endif

// Columns [from, n) of row j's extension by the four-row kernel: acc[k] +=
// coefs_j[l] row_l[w + k] over the row's coefficient span, four at a time.
void add_columns_rows4(const fglm_echelon *E, const zp32_mod *mod, uint32_t j, uint32_t w, uint64_t *acc, uint32_t from,
                       uint32_t n) {
  // acc[from, n) must already hold the starting values. Columns before from were finished by the
  // wide kernel and are neither folded nor added to here.
  const uint64_t B = mod->acc_bound;
  const uint32_t *c = E->coefs[j];
  const uint32_t lo = E->span_lo[j], hi = E->span_hi[j];
  uint64_t cnt = 0;
  for (uint32_t l = lo; l < hi; l += 4) {
    uint32_t m[4];
    bool any = false;
    for (uint32_t i = 0; i < 4; i++) {
      // A last group shorter than four is padded with zero multipliers. With lo = 4 and hi = 10
      // the groups are 4..7 and 8..9 plus two pads.
      m[i] = l + i < hi ? c[l + i] : 0;
      any |= m[i] != 0;
    }
    if (!any) continue;
    // A group counts as four products even when some multipliers are zero, which may fold early
    // but cannot fold late.
    cnt += 4;
    if (cnt > B) {
      fg_fold_range(acc + from, n - from, mod);
      cnt = 4;
    }
    const uint32_t *s[4];
    // Padded slots point at row l, a valid row, because the kernel takes four sources even where
    // the multiplier is zero.
    for (uint32_t i = 0; i < 4; i++) s[i] = E->rows[l + i < hi ? l + i : l] + w;
    fg_addmul4_l1(acc, s[0], s[1], s[2], s[3], m, m + 1, m + 2, m + 3, from, n);
  }
}

// Appends n coordinates to the window and computes each row's entries there from its full vector
// and its recorded coefficients, so the elimination need not be repeated. The coordinates must be
// distinct and not yet in the window.
void ech_add_columns(fglm_echelon *E, const zp32_mod *mod, const uint32_t *coords, uint32_t n, uint64_t *stats) {
  const uint32_t w = E->width, need = w + n, D = E->dim;
  if (E->width_cap < need) {
    uint32_t cap;
    if (E->width_cap) {
      cap = E->width_cap;
      while (cap < need) cap *= 2;
    } else {
      cap = need <= FGLM_WIN_FIRST ? FGLM_WIN_FIRST : FGLM_WIN_FIRST_BIG;
      while (cap < need) cap *= 2;
    }
    // The window cannot need more than D positions, so doubling is cut off at D before rounding.
    // With an alignment of 16, a capacity of 64, a need of 70 and D = 100, doubling gives 128, the
    // cut 100 and the rounding 112.
    cap = round16(min_u32(cap, D));
    uint32_t from = 0;
    // Borrowed rows are copied straight into blocks of the new size and must not be passed to
    // realloc, as they belong to another echelon. The loop that follows then resizes just the rows
    // this echelon made itself.
    if (E->rows_shared) {
      ech_own_rows(E, cap);
      from = E->shared_rows;
    }
    for (uint32_t i = from; i < E->nrows; i++) {
      E->rows[i] = (uint32_t *)f4_realloc(E->rows[i], (uint64_t)cap * 4);
      memset(E->rows[i] + w, 0, (size_t)(cap - w) * 4);
    }
    E->win_coord = (uint32_t *)f4_realloc(E->win_coord, (uint64_t)cap * 4);
    E->width_cap = cap;
  } else if (E->rows_shared) {
    // Even without growth the new columns are written into the rows, so borrowed ones need private
    // copies first.
    ech_own_rows(E, E->width_cap);
  }
  for (uint32_t k = 0; k < n; k++) {
    E->win_coord[w + k] = coords[k];
    E->coord_win[coords[k]] = w + k;
  }
  uint64_t *acc = (uint64_t *)f4_malloc((uint64_t)(n ? n : 1) * 8);
#if FG_LEVEL >= 256
  uint32_t *list = n >= kWide && E->nrows ? (uint32_t *)f4_malloc((uint64_t)E->nrows * 4) : nullptr;
#endif
  // Rows must be extended in ascending order: row j uses the new columns of rows l < j, which have
  // to be final by then.
  for (uint32_t j = 0; j < E->nrows; j++) {
    const uint32_t *f = E->full[j];
    // The sum starts from the original vector's entries at the new coordinates; the coefficient
    // combination is added to it and the result is multiplied by the row's scale.
    for (uint32_t k = 0; k < n; k++) acc[k] = f[coords[k]];
    uint32_t done = 0;
#if FG_LEVEL >= 256
    if (list) {
      uint32_t cnt = 0;
      for (uint32_t l = E->span_lo[j]; l < E->span_hi[j]; l++)
        if (E->coefs[j][l]) list[cnt++] = l;
      done = fg_addcols(acc, E->rows, w, E->coefs[j], list, cnt, n, mod);
    }
#endif
    // Handles what the wide kernel left over, or all columns when n is below kWide or the build
    // has no wide kernel.
    if (done < n) add_columns_rows4(E, mod, j, w, acc, done, n);
    uint32_t *r = E->rows[j] + w;
    const uint64_t s = E->scale[j];
    for (uint32_t k = 0; k < n; k++) r[k] = fg_reduce(s * fg_reduce(acc[k], mod), mod);
  }
#if FG_LEVEL >= 256
  f4_free(list);
#endif
  f4_free(acc);
  // The width is raised only after the rows are filled, since the code above uses the old width as
  // the offset of the new columns.
  E->width = need;
  stats[FGLM_N_WINDOW_COLUMNS] += n;
}

// Tests v + sum rel[r] * full[r] on all D coordinates. It returns 0 when the relation holds
// everywhere; otherwise it adds up to FGLM_CHECK_MAX failing coordinates to the window and returns
// how many, and the caller must then extend its lanes to match.
uint32_t ech_residual(fglm_echelon *E, const zp32_mod *mod, const uint32_t *v, const uint32_t *rel, uint64_t *stats) {
  stats[FGLM_N_FULL_CHECKS] += 1;
  const uint32_t D = E->dim, n = E->nrows;
  const uint64_t B = mod->acc_bound;
  uint32_t found[FGLM_CHECK_MAX];
  uint32_t nf = 0;
  uint64_t *acc = (uint64_t *)f4_malloc((uint64_t)min_u32(D ? D : 1, FGLM_CHECK_BLOCK) * 8);
  // Working in blocks keeps the accumulator array short. The scan stops early once enough failing
  // coordinates are found, because one is already enough to disprove the relation.
  for (uint32_t base = 0; base < D && nf < FGLM_CHECK_MAX; base += FGLM_CHECK_BLOCK) {
    const uint32_t bs = min_u32(FGLM_CHECK_BLOCK, D - base);
    for (uint32_t i = 0; i < bs; i++) acc[i] = v[base + i];
    uint64_t cnt = 0;
    for (uint32_t r = 0; r < n; r += 4) {
      uint32_t m[4];
      bool any = false;
      for (uint32_t i = 0; i < 4; i++) {
        m[i] = r + i < n ? rel[r + i] : 0;
        any |= m[i] != 0;
      }
      if (!any) continue;
      cnt += 4;
      if (cnt > B) {
        fg_fold_range(acc, bs, mod);
        cnt = 4;
      }
      const uint32_t *s[4];
      for (uint32_t i = 0; i < 4; i++) s[i] = E->full[r + i < n ? r + i : r] + base;
      fg_addmul4_l1(acc, s[0], s[1], s[2], s[3], m, m + 1, m + 2, m + 3, 0, bs);
    }
    for (uint32_t i = 0; i < bs && nf < FGLM_CHECK_MAX; i++)
      if (fg_reduce(acc[i], mod) != 0) found[nf++] = base + i;
  }
  f4_free(acc);
  if (nf == 0) return 0;
  // rel was derived from a combination that vanishes on the window, so a failure at a window
  // coordinate means the echelon's state is inconsistent. Adding such a coordinate again would
  // also give it two positions.
  for (uint32_t k = 0; k < nf; k++)
    if (E->coord_win[found[k]] != kNone) sarn_raise(SARN_EINTERNAL, "fglm: internal error (window)");
  ech_add_columns(E, mod, found, nf, stats);
  return nf;
}

// Makes C a working copy of S that borrows its rows, coefs and full vectors instead of duplicating
// them. S must outlive C, and S must not swap or widen its window while C still shares the rows,
// since that changes or moves the very blocks C points to.
void ech_init_from(fglm_echelon *C, const fglm_echelon *S) {
  memset(C, 0, sizeof *C);
  C->dim = S->dim;
  C->width = S->width;
  C->width_cap = S->width_cap;
  C->nrows = S->nrows;
  // The spare slots let the copy take some new rows before ech_grow has to reallocate the pointer
  // arrays.
  C->rows_cap = S->nrows + FGLM_COPY_ROWS_EXTRA;
  C->shared_rows = S->nrows;
  C->rows_shared = 1;
  C->win_coord = (uint32_t *)f4_malloc((uint64_t)(S->width_cap ? S->width_cap : 1) * 4);
  memcpy(C->win_coord, S->win_coord, (size_t)S->width * 4);
  C->coord_win = (uint32_t *)f4_malloc((uint64_t)(S->dim ? S->dim : 1) * 4);
  memcpy(C->coord_win, S->coord_win, (size_t)S->dim * 4);
  const uint64_t cap = C->rows_cap;
  C->rows = (uint32_t **)f4_malloc(cap * sizeof(uint32_t *));
  C->coefs = (uint32_t **)f4_malloc(cap * sizeof(uint32_t *));
  C->span_lo = (uint32_t *)f4_malloc(cap * 4);
  C->span_hi = (uint32_t *)f4_malloc(cap * 4);
  C->scale = (uint32_t *)f4_malloc(cap * 4);
  C->full = (uint32_t **)f4_malloc(cap * sizeof(uint32_t *));
  const size_t n = S->nrows;
  // Only the pointers are copied here. New rows go in at index shared_rows and above, which is how
  // ech_clear tells owned blocks from borrowed ones.
  memcpy(C->rows, S->rows, n * sizeof(uint32_t *));
  memcpy(C->coefs, S->coefs, n * sizeof(uint32_t *));
  memcpy(C->full, S->full, n * sizeof(uint32_t *));
  memcpy(C->span_lo, S->span_lo, n * 4);
  memcpy(C->span_hi, S->span_hi, n * 4);
  memcpy(C->scale, S->scale, n * 4);
}

void ech_clear(fglm_echelon *E) {
  for (uint32_t i = 0; i < E->nrows; i++) {
    // A window row below shared_rows is freed only if ech_own_rows has replaced it with a private
    // copy. Its coefs and full are not freed here in either case, as they still belong to the
    // lender.
    if (!(i < E->shared_rows && E->rows_shared)) f4_free(E->rows[i]);
    if (i >= E->shared_rows) {
      f4_free(E->coefs[i]);
      if (E->full[i]) f4_free(E->full[i]);
    }
  }
  f4_free(E->rows);
  f4_free(E->coefs);
  f4_free(E->span_lo);
  f4_free(E->span_hi);
  f4_free(E->scale);
  f4_free(E->full);
  f4_free(E->win_coord);
  f4_free(E->coord_win);
  memset(E, 0, sizeof *E);
}

// An empty echelon of dimension D: no window.
void ech_start(fglm_echelon *E, uint32_t D) {
  // With width 0 the first vector is trivially zero on the window, so ech_residual looks at the
  // vector itself and its nonzero coordinates become the first window columns.
  memset(E, 0, sizeof *E);
  E->dim = D;
  E->coord_win = (uint32_t *)f4_malloc((uint64_t)(D ? D : 1) * 4);
  for (uint32_t i = 0; i < D; i++) E->coord_win[i] = kNone;
}

// ===========================================================================
// Lane-blocked elimination.

template <int L>
uint32_t eliminate(fglm_echelon *E, const uint32_t *const *vecs, uint32_t k, uint64_t *A, const zp32_mod *mod,
                   uint32_t *rel, uint64_t *stats) {
  // Reduces k vectors (k <= L) together against the echelon, then adds them as new rows in order.
  // It returns the index of the first vector that depends on the earlier ones, with rel holding
  // its relation, or k if all were independent. A holds the window values, one group of L lanes
  // per position, and needs room for the widest window that can arise.
  const uint32_t n = E->nrows, p = mod->p;
  const uint64_t B = mod->acc_bound;
  uint32_t w = E->width;
  for (uint32_t q = 0; q < w; q++) {
    const uint32_t c = E->win_coord[q];
    for (uint32_t l = 0; l < (uint32_t)L; l++) A[(size_t)q * L + l] = l < k ? vecs[l][c] : 0;
  }
  // Each lane records one coefficient per existing row and one per row that may be added during
  // this call.
  const uint32_t ccap = n + L;
  uint32_t *cblock = (uint32_t *)f4_malloc((uint64_t)ccap * L * 4);
  uint32_t *coef[L];
  for (int l = 0; l < L; l++) coef[l] = cblock + (size_t)l * ccap;

  // The existing rows, in batches of up to four with delayed updates.
  uint64_t cnt = 0;
  const uint32_t *brow[4];
  uint32_t bm[4][8];
  uint32_t bn = 0;
  // Column e is the pivot of row e, where that row holds 1, so the multiple that clears a lane is
  // simply the negated value: for p = 7 and a value of 3 it is 4, as 3 + 4 = 7.
  for (uint32_t e = 0; e < n; e++) {
    uint32_t m[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    bool any = false;
    uint64_t *a = A + (size_t)e * L;
    for (uint32_t l = 0; l < (uint32_t)L; l++) {
      uint32_t h = fg_reduce(a[l], mod);
      // Up to three earlier rows may still be waiting in the batch, and A does not contain their
      // effect yet. Their contribution to column e is added here; without it the multiplier would
      // be wrong.
      for (uint32_t b = 0; b < bn; b++) h = fg_mul_add(brow[b][e], bm[b][l], h, mod);
      const uint32_t c = h ? p - h : 0;
      if (l < k) coef[l][e] = c;
      m[l] = c;
      any |= c != 0;
    }
    if (any) {
      brow[bn] = E->rows[e];
      memcpy(bm[bn], m, sizeof m);
      bn++;
    }
    // The batch is applied when full or after the last existing row. Only columns after e are
    // updated, because earlier ones are already settled and are not read again.
    if (bn == 4 || (bn > 0 && e + 1 == n)) {
      const uint32_t from = e + 1;
      if (from < w) {
        cnt += 4;
        if (cnt > B) {
          fg_fold_range(A + (size_t)from * L, (size_t)(w - from) * L, mod);
          cnt = 4;
        }
        static const uint32_t zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        const uint32_t *s[4], *mm[4];
        for (uint32_t g = 0; g < 4; g++) {
          s[g] = g < bn ? brow[g] : brow[0];
          // A short final batch is filled up with its first row and zero multipliers, which add
          // nothing.
          mm[g] = g < bn ? bm[g] : zero;
        }
        am4<L>(A, s[0], s[1], s[2], s[3], mm[0], mm[1], mm[2], mm[3], from, w);
        stats[FGLM_N_ROW_UPDATES] += bn;
      }
      bn = 0;
    }
  }

  // The vectors in order: a pivot on the window, or a relation checked on
  // every coordinate.
  for (uint32_t j = 0; j < k; j++) {
    // Runs until vector j yields a pivot or a confirmed relation. A failed check adds a coordinate
    // where the reduced vector is nonzero, so the next pass finds a pivot among the new columns.
    for (;;) {
      const uint32_t nr = E->nrows;
      w = E->width;
      uint32_t q = nr;
      for (; q < w; q++)
        if (fg_reduce(A[(size_t)q * L + j], mod) != 0) break;
      if (q < w) {
        // The pivot of row nr has to sit at position nr. The lanes are exchanged along with the
        // echelon's columns, or A and the window would refer to different coordinates.
        if (q != nr) {
          ech_swap(E, nr, q);
          for (uint32_t l = 0; l < (uint32_t)L; l++) {
            const uint64_t x = A[(size_t)q * L + l];
            A[(size_t)q * L + l] = A[(size_t)nr * L + l];
            A[(size_t)nr * L + l] = x;
          }
        }
        const uint32_t piv = fg_reduce(A[(size_t)nr * L + j], mod);
        const uint32_t s = (uint32_t)sarn_inv_mod_ui(piv, p);
        // Allocated at the full capacity and zeroed: positions before nr must be zero, and the
        // tail is spare room for columns added later.
        uint32_t *row = (uint32_t *)f4_calloc(E->width_cap, 4);
        row[nr] = 1;
        for (uint32_t i = nr + 1; i < w; i++)
          row[i] = fg_reduce((uint64_t)s * fg_reduce(A[(size_t)i * L + j], mod), mod);
        // By now coef[j] holds nr entries, one for each row before this one, including those added
        // earlier in this call.
        ech_install(E, row, coef[j], s, vecs[j]);
        if (j + 1 < k) {
          uint32_t m[8] = {0, 0, 0, 0, 0, 0, 0, 0};
          bool any = false;
          // Later vectors are cleared at the new pivot at once, and the multiplier is recorded as
          // their coefficient for row nr. Vectors up to j keep a zero multiplier and do not
          // change.
          for (uint32_t l = j + 1; l < k; l++) {
            const uint32_t x = fg_reduce(A[(size_t)nr * L + l], mod);
            m[l] = x ? p - x : 0;
            coef[l][nr] = m[l];
            any |= x != 0;
          }
          if (any && nr + 1 < w) {
            cnt += 1;
            if (cnt > B) {
              fg_fold_range(A + (size_t)(nr + 1) * L, (size_t)(w - nr - 1) * L, mod);
              cnt = 1;
            }
            am1<L>(A, row, m, nr + 1, w);
            stats[FGLM_N_ROW_UPDATES] += 1;
          }
        }
        break;
      }
      // Zero on the window: the relation on the full vectors.
      ech_relation(E, mod, coef[j], rel);
      // A zero on the window proves nothing about the other coordinates, so dependence is accepted
      // only after the check on the full vectors.
      if (ech_residual(E, mod, vecs[j], rel, stats) == 0) {
        f4_free(cblock);
        return j;
      }
      const uint32_t w2 = E->width;
      // The window grew, so the lanes still in use need values in the new columns. They are
      // rebuilt as the original entry plus the recorded multiples of the rows, which is what the
      // elimination would have produced had those columns been there from the start.
      for (uint32_t q2 = w; q2 < w2; q2++) {
        const uint32_t c = E->win_coord[q2];
        for (uint32_t l = 0; l < (uint32_t)L; l++) {
          // Lanes already finished or not in use are set to zero so that the lane kernels and
          // folds read defined values.
          if (l < j || l >= k) {
            A[(size_t)q2 * L + l] = 0;
            continue;
          }
          uint64_t acc = vecs[l][c];
          uint32_t t = 0;
          for (uint32_t r = 0; r < nr; r++) {
            const uint32_t cr = coef[l][r];
            if (!cr) continue;
            acc += (uint64_t)cr * E->rows[r][q2];
            // Reducing after every fourth product keeps the 64-bit sum bounded.
            if (++t == 4) {
              acc = fg_reduce(acc, mod);
              t = 0;
            }
          }
          A[(size_t)q2 * L + l] = fg_reduce(acc, mod);
        }
      }
    }
  }
  f4_free(cblock);
  return k;
}

uint32_t fg_eliminate_l4(fglm_echelon *E, const uint32_t *const *vecs, uint32_t k, uint64_t *lanes, const zp32_mod *mod,
                         uint32_t *rel, uint64_t *stats) {
  return eliminate<4>(E, vecs, k, lanes, mod, rel, stats);
}
uint32_t fg_eliminate_l8(fglm_echelon *E, const uint32_t *const *vecs, uint32_t k, uint64_t *lanes, const zp32_mod *mod,
                         uint32_t *rel, uint64_t *stats) {
  return eliminate<8>(E, vecs, k, lanes, mod, rel, stats);
}

// ===========================================================================
// Operators.

void op_init(fglm_operator *op, const fglm_sym *sym, int32_t v) {
  // Sorts the products of variable v with the basis into two kinds. A product column below R is a
  // reducer row, so its image must be computed and is listed in stored; a column of R or more is
  // itself a basis element. With R = 10, column 13 is the single entry at basis index 3. No stored
  // column is computed yet.
  memset(op, 0, sizeof *op);
  const uint32_t D = sym->dim, R = sym->nrows;
  op->dim = D;
  op->var = v;
  const uint32_t *pc = sym->prod_col + (uint64_t)v * D;
  const uint32_t *pb = sym->prod_bound + (uint64_t)v * D;
  uint32_t ns = 0;
  for (uint32_t i = 0; i < D; i++) ns += pc[i] < R;
  op->stored = (uint32_t *)f4_malloc((uint64_t)(ns ? ns : 1) * 4);
  op->single_src = (uint32_t *)f4_malloc((uint64_t)(D - ns ? D - ns : 1) * 4);
  op->single_dst = (uint32_t *)f4_malloc((uint64_t)(D - ns ? D - ns : 1) * 4);
  for (uint32_t i = 0; i < D; i++) {
    if (pc[i] < R) {
      op->stored[op->nstored++] = i;
      op->bound_total += pb[i];
    } else {
      op->single_src[op->nsingle] = i;
      op->single_dst[op->nsingle++] = pc[i] - R;
    }
  }
  // One flag per position in stored, not per basis index; op_batch and op_need_k use the same
  // numbering.
  op->computed = (uint8_t *)f4_calloc(ns ? ns : 1, 1);
}

void op_clear(fglm_operator *op) {
  for (uint32_t d = 0; d < op->ndense; d++) f4_free(op->dense[d]);
  for (uint32_t g = 0; g < op->ngroups; g++) f4_free(op->group_block[g]);
  for (uint32_t s = 0; s < op->nsparse; s++) {
    f4_free(op->sparse_pos[s]);
    f4_free(op->sparse_val[s]);
  }
  f4_free(op->single_src);
  f4_free(op->single_dst);
  f4_free(op->stored);
  f4_free(op->computed);
  f4_free(op->dense);
  f4_free(op->group_len);
  f4_free(op->group_block);
  f4_free(op->group_cols);
  f4_free(op->sparse_col);
  f4_free(op->sparse_nnz);
  f4_free(op->sparse_pos);
  f4_free(op->sparse_val);
  f4_free(op->kernel_coef);
  f4_free(op->kernel_idx);
  // Zeroing drops the freed pointers and counts, so a later op_init starts from an empty operator.
  memset(op, 0, sizeof *op);
}

// Ascending basis index of two dense column records {index, length, values}.
int col_by_q(const void *a, const void *b) {
  const uint32_t x = (*(uint32_t *const *)a)[0], y = (*(uint32_t *const *)b)[0];
  return x < y ? -1 : x > y ? 1 : 0;
}

// Packs the dense columns, including those grouped before, into blocks of four that the four-row
// kernel can take together. The single records in dense are kept, since the next regrouping is
// built from them again. Six columns give two groups, the second with two empty slots.
void op_regroup(fglm_operator *op) {
  for (uint32_t g = 0; g < op->ngroups; g++) f4_free(op->group_block[g]);
  qsort(op->dense, op->ndense, sizeof(uint32_t *), col_by_q);
  const uint32_t ng = (op->ndense + 3) / 4;
  const uint64_t cap = ng ? ng : 1;
  op->group_len = (uint32_t *)f4_realloc(op->group_len, cap * 4);
  op->group_cols = (uint32_t *)f4_realloc(op->group_cols, cap * 16);
  op->group_block = (uint32_t **)f4_realloc(op->group_block, cap * sizeof(uint32_t *));
  uint64_t entries = 0;
  for (uint32_t s = 0; s < op->nsparse; s++) entries += op->sparse_nnz[s];
  for (uint32_t g = 0; g < ng; g++) {
    uint32_t l = 1;
    // The group takes the length of its longest column. Shorter ones are padded with zeros, so the
    // kernel can run all four over one range.
    for (uint32_t r = 0; r < 4; r++)
      if (4 * g + r < op->ndense && op->dense[4 * g + r][1] > l) l = op->dense[4 * g + r][1];
    l = round16(l);
    uint32_t *blk = (uint32_t *)f4_alloc_aligned((uint64_t)4 * l * 4);
    memset(blk, 0, (size_t)4 * l * 4);
    for (uint32_t r = 0; r < 4; r++) {
      if (4 * g + r < op->ndense) {
        const uint32_t *col = op->dense[4 * g + r];
        memcpy(blk + (size_t)r * l, col + 2, (size_t)col[1] * 4);
        op->group_cols[4 * g + r] = col[0];
      } else {
        op->group_cols[4 * g + r] = FGLM_EMPTY_SLOT;
      }
    }
    op->group_block[g] = blk;
    op->group_len[g] = l;
    entries += (uint64_t)4 * l;
  }
  op->ngroups = ng;
  op->ngrouped = op->ndense;
  // The total is recomputed, because padding and empty slots now count as entries the product has
  // to go through.
  op->entries = entries;
}

void fg_nf_reduce_l8(const fglm_sym *sym, const uint32_t *coeffs, const zp32_mod *mod, uint64_t *acc, uint32_t first,
                     uint64_t *counter) {
  // Reduces eight vectors at once. Each reducer column is cleared by subtracting its value times
  // the row's tail, which leaves the normal forms in the columns from R on. The ascending sweep
  // needs tails that lead to later columns only, and a leading coefficient of 1, since K[0] is not
  // used.
  const uint32_t R = sym->nrows;
  const uint64_t p2 = mod->p2;
  uint64_t nonzero = 0;
  // Starting at first skips reducer columns that the caller knows to be zero in all eight lanes.
  for (uint32_t i = first; i < R; i++) {
    uint64_t *a = acc + (size_t)i * 8;
    uint32_t e[8], any = 0;
    for (int k = 0; k < 8; k++) {
      e[k] = fg_reduce(a[k], mod);
      // Clearing the column as it is consumed leaves the reducer part of the scratch zero for the
      // next batch.
      a[k] = 0;
      any |= e[k];
    }
    if (!any) continue;
    nonzero++;
    const uint32_t g = sym->row_elem[i];
    const uint32_t nt = sym->nterms[g];
    const uint32_t *K = coeffs + sym->term_start[g];
    const uint32_t *tl = sym->tails + sym->tail_start[i];
    for (uint32_t t = 1; t < nt; t++) {
      uint64_t *x = acc + (size_t)tl[t - 1] * 8;
      const uint64_t kk = K[t];
      for (int k = 0; k < 8; k++) {
        const int64_t r = (int64_t)(x[k] - e[k] * kk);
        // The shift gives all ones for a negative difference and zero otherwise, so p2 is added
        // back only when needed and without a branch.
        x[k] = (uint64_t)(r + ((r >> 63) & (int64_t)p2));
      }
    }
  }
  *counter += nonzero;
}

void op_append_dense(fglm_operator *op, uint32_t index, const uint32_t *vals, uint32_t G) {
  if (op->ndense == op->dense_cap) {
    op->dense_cap = op->dense_cap ? 2 * op->dense_cap : FGLM_OP_CAP_FIRST;
    op->dense = (uint32_t **)f4_realloc(op->dense, (uint64_t)op->dense_cap * sizeof(uint32_t *));
  }
  // The record is {index, length, values}, so the values start at word 2. op_regroup and
  // fg_mul_apply read this layout directly.
  uint32_t *col = (uint32_t *)f4_malloc(((uint64_t)G + 2) * 4);
  col[0] = index;
  col[1] = G;
  memcpy(col + 2, vals, (size_t)G * 4);
  op->dense[op->ndense++] = col;
  op->entries += G;
}

void op_append_sparse(fglm_operator *op, uint32_t index, const uint32_t *vals, uint32_t G, uint32_t nnz) {
  if (op->nsparse == op->sparse_cap) {
    const uint64_t cap = op->sparse_cap ? 2 * op->sparse_cap : FGLM_OP_CAP_FIRST;
    op->sparse_col = (uint32_t *)f4_realloc(op->sparse_col, cap * 4);
    op->sparse_nnz = (uint32_t *)f4_realloc(op->sparse_nnz, cap * 4);
    op->sparse_pos = (uint32_t **)f4_realloc(op->sparse_pos, cap * sizeof(uint32_t *));
    op->sparse_val = (uint32_t **)f4_realloc(op->sparse_val, cap * sizeof(uint32_t *));
    op->sparse_cap = (uint32_t)cap;
  }
  // nnz must be the exact number of nonzeros in vals[0, G), as it sizes both arrays. A zero column
  // is stored with nnz = 0 and so still counts as computed.
  uint32_t *pos = (uint32_t *)f4_malloc((uint64_t)(nnz ? nnz : 1) * 4);
  uint32_t *val = (uint32_t *)f4_malloc((uint64_t)(nnz ? nnz : 1) * 4);
  uint32_t t = 0;
  for (uint32_t j = 0; j < G; j++)
    if (vals[j]) {
      pos[t] = j;
      val[t++] = vals[j];
    }
  const uint32_t s = op->nsparse++;
  op->sparse_col[s] = index;
  op->sparse_nnz[s] = nnz;
  op->sparse_pos[s] = pos;
  op->sparse_val[s] = val;
  op->entries += nnz;
}

// Computes the stored columns at list positions batch[0 .. nb) in one sweep
// of the reducer; vals has room for D residues.
void op_batch(fglm_zp32_run *run, fglm_operator *op, const uint32_t *batch, uint32_t nb, uint32_t *vals) {
  // Each lane starts as the unit vector at its product's column. nb must be from 1 to 8, the
  // number of lanes, and the scratch must be zero on entry.
  const fglm_sym *sym = run->sym;
  const uint32_t D = sym->dim, R = sym->nrows;
  const uint32_t *pc = sym->prod_col + (uint64_t)op->var * D;
  const uint32_t *pb = sym->prod_bound + (uint64_t)op->var * D;
  uint64_t *S = run->reduce_scratch;
  uint32_t start = kNone, t = 0;
  for (uint32_t q = 0; q < nb; q++) {
    const uint32_t i = op->stored[batch[q]];
    S[(size_t)pc[i] * 8 + q] = 1;
    if (pc[i] < start) start = pc[i];
    if (pb[i] > t) t = pb[i];
  }
  fg_nf_reduce_l8(sym, run->coeffs, &run->mod, S, start, run->counters + FGLM_N_SPARSE_ROWS);
  const uint64_t *N = S + (size_t)R * 8;
  for (uint32_t q = 0; q < nb; q++) {
    const uint32_t i = op->stored[batch[q]];
    const uint32_t b = pb[i];
    uint32_t G = 0, nnz = 0;
    // Only the first pb[i] basis entries are read, so prod_bound has to cover every position where
    // the normal form can be nonzero. G ends up one past the last nonzero.
    for (uint32_t j = 0; j < b; j++) {
      const uint32_t x = fg_reduce(N[(size_t)j * 8 + q], &run->mod);
      vals[j] = x;
      if (x) {
        nnz++;
        G = j + 1;
      }
    }
    // A column is stored densely if it is long enough and at least a quarter of its entries up to
    // G are nonzero: G = 100 needs 25 nonzeros.
    if (4 * (uint64_t)nnz >= G && G >= FGLM_DENSE_MIN)
      op_append_dense(op, i, vals, G);
    else
      op_append_sparse(op, i, vals, G, nnz);
    op->computed[batch[q]] = 1;
    op->ncomputed++;
  }
  // The reducer has cleared its own columns, so only the basis part is left, up to the largest
  // bound in the batch. Anything left behind would leak into the next batch.
  memset(S + (size_t)R * 8, 0, (size_t)t * 8 * 8);
  run->counters[FGLM_N_OPERATOR_COLUMNS] += nb;
}

template <int K>
void op_need_k(fglm_zp32_run *run, fglm_operator *op, const uint32_t *in) {
  // Computes just the stored columns that some lane of the input multiplies by a nonzero value.
  // With all columns present there is nothing to do, because the call that completed them also
  // regrouped and sized the kernel scratch.
  if ((uint32_t)op->ncomputed == op->nstored) return;
  const double t0 = sarn_clock();
  uint32_t batch[FGLM_BATCH], nb = 0;
  uint32_t *vals = nullptr;
  for (uint32_t pos = 0; pos < op->nstored; pos++) {
    if (op->computed[pos]) continue;
    const uint32_t *x = in + (size_t)op->stored[pos] * K;
    bool any = false;
    for (int l = 0; l < K; l++) any |= x[l] != 0;
    if (!any) continue;
    batch[nb++] = pos;
    if (nb == FGLM_BATCH) {
      if (!vals) vals = (uint32_t *)f4_malloc((uint64_t)op->dim * 4);
      op_batch(run, op, batch, nb, vals);
      nb = 0;
    }
  }
  if (nb) {
    if (!vals) vals = (uint32_t *)f4_malloc((uint64_t)op->dim * 4);
    op_batch(run, op, batch, nb, vals);
  }
  f4_free(vals);
  // Regrouping rebuilds all blocks, so it waits until the operator is complete or the loose
  // columns exceed about a quarter of the grouped ones plus a constant. This keeps the repeated
  // copying in proportion to the growth.
  if (op->ndense != op->ngrouped &&
      ((uint32_t)op->ncomputed == op->nstored || op->ndense - op->ngrouped >= op->ngrouped / 4 + FGLM_REGROUP_EXTRA))
    op_regroup(op);
  // One slot is needed per group and per loose dense column. A slot is 128 bytes: four multipliers
  // for each of eight lanes, at four bytes each.
  const uint32_t n = (op->ndense - op->ngrouped) + op->ngroups + 1;
  if (op->kernel_cap < n) {
    op->kernel_cap = n + n / 2 + 16;
    op->kernel_coef = (uint32_t *)f4_realloc(op->kernel_coef, (uint64_t)op->kernel_cap * 128);
    op->kernel_idx = (uint32_t *)f4_realloc(op->kernel_idx, (uint64_t)op->kernel_cap * 4);
  }
  run->seconds[FGLM_T_OPERATOR] += sarn_clock() - t0;
}

void op_need(fglm_zp32_run *run, fglm_operator *op, const uint32_t *in, int k) {
  switch (k) {
    case 1: op_need_k<1>(run, op, in); break;
    case 2: op_need_k<2>(run, op, in); break;
    case 4: op_need_k<4>(run, op, in); break;
    default: op_need_k<8>(run, op, in); break;
  }
}

// out = the operator times in on L lanes; acc holds D x L words, coef and idx
// are the operator's kernel scratch.
template <int L>
void fg_mul_apply(const fglm_operator *op, const zp32_mod *mod, const uint32_t *in, uint32_t *out, uint64_t *acc,
                  uint32_t *coef, uint32_t *idx) {
  // Applies single entries, then sparse columns, then dense ones, and reduces at the end. The
  // columns the input needs must already be computed and the scratch sized, which op_need does.
  const uint32_t D = op->dim;
  const uint64_t B = mod->acc_bound;
  memset(acc, 0, (size_t)D * L * 8);
  for (uint32_t s = 0; s < op->nsingle; s++) {
    const uint32_t *x = in + (size_t)op->single_src[s] * L;
    uint64_t *a = acc + (size_t)op->single_dst[s] * L;
    // This assigns and does not add, so it has to come before the sparse and dense passes.
    for (int k = 0; k < L; k++) a[k] = x[k];
  }
  bool applied = false;
  for (uint32_t c = 0; c < op->nsparse; c++) {
    const uint32_t *x = in + (size_t)op->sparse_col[c] * L;
    bool any = false;
    for (int k = 0; k < L; k++) any |= x[k] != 0;
    if (!any) continue;
    applied = true;
    const uint32_t nnz = op->sparse_nnz[c];
    const uint32_t *pos = op->sparse_pos[c], *val = op->sparse_val[c];
    for (uint32_t e = 0; e < nnz; e++) {
      uint64_t *a = acc + (size_t)pos[e] * L;
      for (int k = 0; k < L; k++) a[k] = fg_sub_mul(a[k], x[k], val[e], mod);
    }
  }
  // Accumulators touched by the sparse pass are no longer small single values, so they enter the
  // dense pass charged as if two products had been added.
  const uint64_t cnt0 = applied ? 2 : 0;
  uint32_t nslots = 0;
  for (uint32_t g = 0; g < op->ngroups; g++) {
    // Multipliers are laid out by column and then by eight lanes whatever L is. Unused lanes and
    // empty slots get zero, and a group whose multipliers are all zero is left out of idx.
    uint32_t *slot = coef + (size_t)g * 32;
    uint32_t any = 0;
    for (int r = 0; r < 4; r++) {
      const uint32_t gc = op->group_cols[4 * g + r];
      for (int k = 0; k < 8; k++) {
        const uint32_t m = gc != FGLM_EMPTY_SLOT && k < L ? in[(size_t)gc * L + k] : 0;
        slot[r * 8 + k] = m;
        any |= m;
      }
    }
    if (any) idx[nslots++] = g;
  }
  for (uint32_t d = op->ngrouped; d < op->ndense; d++) {
    // Loose columns take the slots after the groups. With 3 groups covering 12 columns, dense
    // column 13 uses slot 3 + (13 - 12) = 4.
    const uint32_t s = op->ngroups + (d - op->ngrouped);
    uint32_t *slot = coef + (size_t)s * 32;
    const uint32_t gi = op->dense[d][0];
    uint32_t any = 0;
    for (int k = 0; k < 8; k++) {
      const uint32_t m = k < L ? in[(size_t)gi * L + k] : 0;
      slot[k] = m;
      any |= m;
    }
    if (any) idx[nslots++] = s;
  }
  constexpr uint32_t RB = FGLM_ROW_BLOCK_WORDS / L;
  // Finishing one range of rows at a time, across all columns, keeps the accumulators in use few.
  // The product count starts again for each range because its accumulators have taken only the
  // sparse and single contributions so far.
  for (uint32_t j0 = 0; j0 < D; j0 += RB) {
    const uint32_t e = min_u32(D, j0 + RB);
    uint64_t cnt = cnt0;
    for (uint32_t t = 0; t < nslots; t++) {
      const uint32_t s = idx[t];
      const uint32_t *m = coef + (size_t)s * 32;
      if (s < op->ngroups) {
        const uint32_t len = op->group_len[s];
        // Columns that end before this range add nothing and are not charged to the count.
        if (len <= j0) continue;
        cnt += 4;
        if (cnt > B) {
          fg_fold_range(acc + (size_t)j0 * L, (size_t)(e - j0) * L, mod);
          cnt = 4;
        }
        const uint32_t *blk = op->group_block[s];
        am4<L>(acc, blk, blk + len, blk + 2 * (size_t)len, blk + 3 * (size_t)len, m, m + 8, m + 16, m + 24, j0,
               min_u32(len, e));
      } else {
        const uint32_t *col = op->dense[op->ngrouped + (s - op->ngroups)];
        const uint32_t len = col[1];
        if (len <= j0) continue;
        cnt += 1;
        if (cnt > B) {
          fg_fold_range(acc + (size_t)j0 * L, (size_t)(e - j0) * L, mod);
          cnt = 1;
        }
        am1<L>(acc, col + 2, m, j0, min_u32(len, e));
      }
    }
    for (size_t i = (size_t)j0 * L; i < (size_t)e * L; i++) out[i] = fg_reduce(acc[i], mod);
  }
}

void mul_apply(fglm_zp32_run *run, fglm_operator *op, int k, const uint32_t *in, uint32_t *out, uint64_t *acc) {
  // Lane counts other than 1, 2 and 4 are run as 8, so for k = 3 the caller's in, out and acc must
  // still be laid out for eight lanes.
  const int K = k == 1 || k == 2 || k == 4 ? k : 8;
  // This has to precede the product: it computes missing columns and may move kernel_coef and
  // kernel_idx, which are read from the operator only afterwards.
  op_need(run, op, in, K);
  const double t0 = sarn_clock();
  switch (K) {
    case 1: fg_mul_apply<1>(op, &run->mod, in, out, acc, op->kernel_coef, op->kernel_idx); break;
    case 2: fg_mul_apply<2>(op, &run->mod, in, out, acc, op->kernel_coef, op->kernel_idx); break;
    case 4: fg_mul_apply<4>(op, &run->mod, in, out, acc, op->kernel_coef, op->kernel_idx); break;
    default: fg_mul_apply<8>(op, &run->mod, in, out, acc, op->kernel_coef, op->kernel_idx); break;
  }
  run->counters[FGLM_N_PRODUCTS] += (uint64_t)K;
  run->seconds[FGLM_T_PRODUCTS] += sarn_clock() - t0;
}

// ===========================================================================
// The run.

void kept_drop(fglm_kept_chains *kc) {
  for (uint32_t i = 0; i < kc->nvec; i++) f4_free(kc->vectors[i]);
  f4_free(kc->vectors);
  f4_free(kc->lengths);
  memset(kc, 0, sizeof *kc);
}

// Drops all that belongs to the current variable and sets var to -1, so the next request builds
// again. The symbolic data, coefficients, settings and scratch blocks stay, as does the kept array
// itself, whose entries are only emptied.
void run_reset(fglm_zp32_run *run) {
  if (run->chiech) chiech_zp32_free(run->chiech);
  run->chiech = nullptr;
  f4_free(run->cp_coeffs);
  run->cp_coeffs = nullptr;
  run->chi_begun = run->chi_complete = 0;
  run->cp_degree = 0;
  if (run->kept)
    for (int32_t v = 0; v < run->sym->nvars; v++) kept_drop(run->kept + v);
  ech_clear(&run->ech);
  if (run->op_built) op_clear(&run->op);
  run->op_built = 0;
  f4_free(run->mp_coeffs);
  run->mp_coeffs = nullptr;
  run->var = -1;
  run->mp_degree = 0;
}

int lanes_env(const char *name) {
  // Returns 0 for an unset variable or text that is not a number; callers compare with the values
  // they accept and fall back otherwise.
  const char *s = getenv(name);
  return s ? atoi(s) : 0;
}

// The minimal polynomial of v (not current) and the echelon of its powers.
void minpoly(fglm_zp32_run *run, int32_t v) {
  // Forms the vectors 1, v, v^2, ... in blocks by repeated products and eliminates each block
  // until one vector depends on those before it. With D = 0 the first vector is already dependent
  // and the result is the constant 1.
  const double t0 = sarn_clock();
  run_reset(run);
  const fglm_sym *sym = run->sym;
  const uint32_t D = sym->dim;
  op_init(&run->op, sym, v);
  run->op_built = 1;
  ech_start(&run->ech, D);
  const uint32_t nv = FGLM_BLOCK_VECTORS;
  const uint64_t Dn = D ? D : 1;
  // nv vectors and the start of the next block.
  uint32_t *block = (uint32_t *)f4_alloc_aligned(Dn * (nv + 1) * 4);
  uint64_t *lanes = (uint64_t *)f4_alloc_aligned(Dn * nv * 8);
  uint64_t *acc = (uint64_t *)f4_malloc(Dn * 8);
  uint32_t *rel = (uint32_t *)f4_malloc(Dn * 4);
  const uint32_t *vecs[FGLM_BLOCK_VECTORS];
  for (uint32_t i = 0; i < nv; i++) vecs[i] = block + (size_t)i * D;
  memset(block, 0, (size_t)D * 4);
  if (D) block[0] = 1;
  uint32_t c = 0, j;
  for (;;) {
    // Each vector is the operator applied to the one before, so these products run one lane at a
    // time; the lanes are used in the elimination.
    for (uint32_t i = 1; i < nv; i++) mul_apply(run, &run->op, 1, vecs[i - 1], block + (size_t)i * D, acc);
    const double te = sarn_clock();
    if (run->lanes == 8) {
      j = fg_eliminate_l8(&run->ech, vecs, nv, lanes, &run->mod, rel, run->counters);
    } else {
      j = fg_eliminate_l4(&run->ech, vecs, 4, lanes, &run->mod, rel, run->counters);
      // The second half is tried only if the first four were independent. Its index is offset by 4
      // to count within the whole block.
      if (j == 4) j = 4 + fg_eliminate_l4(&run->ech, vecs + 4, 4, lanes, &run->mod, rel, run->counters);
    }
    run->seconds[FGLM_T_ELIMINATION] += sarn_clock() - te;
    if (j < nv) break;
    // The next block starts at t times the last vector.
    mul_apply(run, &run->op, 1, vecs[nv - 1], block + (size_t)nv * D, acc);
    // The last product becomes vector 0 of the next block, so the powers continue without a gap.
    memcpy(block, block + (size_t)nv * D, (size_t)D * 4);
    c += nv;
  }
  // Each earlier power was independent and became one row. With blocks of 8, c = 16 and j = 3 give
  // degree 19, and the 8 - 1 - 3 = 4 powers formed after the dependent one are counted as wasted.
  const uint32_t deg = c + j;
  run->mp_degree = deg;
  run->counters[FGLM_N_WASTED] += nv - 1 - j;
  run->mp_coeffs = (uint32_t *)f4_calloc((uint64_t)deg + 1, 4);
  // rel satisfies v^deg + sum rel[i] * v^i = 0, so its entries are the lower coefficients in
  // ascending order and the leading one is 1.
  memcpy(run->mp_coeffs, rel, (size_t)deg * 4);
  run->mp_coeffs[deg] = 1;
  f4_free(block);
  f4_free(lanes);
  f4_free(acc);
  f4_free(rel);
  // Set last: if the build is interrupted, var is still -1 and the partial state is not taken for
  // a finished result.
  run->var = v;
  run->seconds[FGLM_T_MINPOLY] += sarn_clock() - t0;
}

// The initialisers are positional, so their order must follow fglm_unit_ops. The wide column
// kernel is null in builds below level 256, and users of the table have to check for that.
const fglm_unit_ops unit_ops = {
    SARN_LA_LEVEL,   ech_install,     ech_swap,        ech_relation, ech_residual,
    ech_add_columns, ech_init_from,   ech_own_rows,    ech_clear,
#if FG_LEVEL >= 256
    fg_addcols,
#else
    nullptr,
#endif
    fg_eliminate_l4, fg_eliminate_l8, op_init,         op_need,      op_regroup,
    op_clear,        mul_apply,       fg_nf_reduce_l8, run_reset,    kept_drop,
};

}  // namespace
}  // namespace FG_NS

using namespace FG_NS;

extern "C" {

// Unlike the entries below, this one does not forward, so each build hands out its own table.
const fglm_unit_ops *QB_ENTRY(fglm_zp32_units)(void) { return &unit_ops; }

// Creates a run for the given symbolic data and coefficients modulo p, or returns null if a
// leading coefficient is zero modulo p. The run keeps the sym pointer, and the coeffs pointer too
// when all leading coefficients are 1, so the caller must keep these alive until the run is freed.
fglm_zp32_run *QB_ENTRY(fglm_zp32_run_new)(const fglm_sym *sym, uint32_t p, const uint32_t *coeffs) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_run_new, sym, p, coeffs);
  // Everything that can refuse comes before the first allocation: a raise
  // then leaves nothing behind, also without an open region.
  zp32_mod mod;
  zp32_mod_init(&mod, p);
  bool monic = true;
  for (int32_t k = 0; k < sym->npolys; k++) monic = monic && coeffs[sym->term_start[k]] == 1;
  if (!monic)
    for (int32_t k = 0; k < sym->npolys; k++) {
      const uint32_t l = coeffs[sym->term_start[k]] % p;
      if (l == 0) return nullptr;
      (void)sarn_inv_mod_ui(l, p);
    }
  fglm_zp32_run *run = (fglm_zp32_run *)f4_calloc(1, sizeof(fglm_zp32_run));
  run->sym = sym;
  run->mod = mod;
  run->var = -1;
  run->coeffs = coeffs;
  if (!monic) {
    uint32_t *own = (uint32_t *)f4_malloc((sym->total_terms ? sym->total_terms : 1) * 4);
    for (int32_t k = 0; k < sym->npolys; k++) {
      const uint64_t s = sym->term_start[k], e = sym->term_start[k + 1];
      // Divides each polynomial by its leading coefficient, since the reducer assumes that
      // coefficient is 1. For p = 7, the terms 3, 6, 1 are multiplied by 5 and become 1, 2, 5.
      const uint64_t inv = sarn_inv_mod_ui(coeffs[s] % p, p);
      for (uint64_t t = s; t < e; t++) own[t] = fg_reduce(inv * (coeffs[t] % p), &mod);
    }
    run->own_coeffs = own;
    run->coeffs = own;
  }
  const char *m = getenv("F4C_FGLM_MODE");
  run->mode = m && strcmp(m, "along") == 0 ? 1 : m && strcmp(m, "across") == 0 ? 2 : 0;
  const char *a = getenv("F4C_FGLM_AHEAD");
  run->no_ahead = a && strcmp(a, "0") == 0;
  // Anything but 8 means 4 lanes. The chain lanes accept 4 or 8 and otherwise follow this setting.
  run->lanes = lanes_env("F4C_FGLM_LANES") == 8 ? 8 : 4;
  const int cl = lanes_env("F4C_FGLM_CHI_LANES");
  run->chain_lanes = cl == 4 || cl == 8 ? cl : run->lanes;
  const uint64_t words = (uint64_t)(sym->ncols ? sym->ncols : 1) * 8;
  run->reduce_scratch = (uint64_t *)f4_alloc_aligned(words * 8);
  // op_batch expects zeroed scratch on entry and restores it afterwards, so this one clearing
  // lasts for the life of the run.
  memset(run->reduce_scratch, 0, (size_t)words * 8);
  return run;
}

void QB_ENTRY(fglm_zp32_run_free)(fglm_zp32_run *run) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_run_free, run);
  if (!run) return;
  // Must come before the blocks are freed, as it walks run->kept and reads the variable count from
  // sym, which therefore has to be still alive.
  run_reset(run);
  f4_free(run->kept);
  f4_free(run->apply_scratch);
  f4_free(run->own_coeffs);
  f4_free(run->reduce_scratch);
  f4_free(run);
}

int32_t QB_ENTRY(fglm_zp32_minpoly)(fglm_zp32_run *run, int32_t v) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_minpoly, run, v);
  if (v < 0 || v >= run->sym->nvars) return FGLM_BAD_VARIABLE;
  // The result for the current variable is kept, so asking for it again costs nothing; another
  // variable discards it.
  if (v == run->var) return FGLM_OK;
  minpoly(run, v);
  return FGLM_OK;
}

int32_t QB_ENTRY(fglm_zp32_minpoly_degree)(const fglm_zp32_run *run) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_minpoly_degree, run);
  // This is 0 until a minimal polynomial has been built.
  return (int32_t)run->mp_degree;
}

const uint32_t *QB_ENTRY(fglm_zp32_minpoly_coeffs)(const fglm_zp32_run *run) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_minpoly_coeffs, run);
  // Holds degree + 1 coefficients, constant term first. The run owns the array, and building
  // another variable or freeing the run releases it.
  return run->mp_coeffs;
}

const uint32_t *QB_ENTRY(fglm_zp32_power)(const fglm_zp32_run *run, uint32_t i) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_power, run, i);
  // Powers were installed as rows in order, so row i's full vector is the i-th power of the
  // current variable, in D basis coordinates. Only exponents below the degree have a row; others
  // give null.
  if (run->var < 0 || i >= run->mp_degree) return nullptr;
  return run->ech.full[i];
}

int32_t QB_ENTRY(fglm_zp32_apply)(fglm_zp32_run *run, int32_t v, const uint32_t *in, uint32_t *out) {
  QB_FORWARD(fglm_simd_level, fglm_zp32_apply, run, v, in, out);
  assert(in != out);
  // Applying v first makes it the current variable. That can mean a whole minimal polynomial
  // computation, and it invalidates pointers obtained earlier for another variable.
  if (QB_ENTRY(fglm_zp32_minpoly)(run, v) != FGLM_OK) return FGLM_BAD_VARIABLE;
  // One lane needs D words. The block is made on first use and kept for later calls, since D is
  // the same for all variables of the run.
  if (!run->apply_scratch)
    run->apply_scratch = (uint64_t *)f4_malloc((uint64_t)(run->sym->dim ? run->sym->dim : 1) * 8);
  mul_apply(run, &run->op, 1, in, out, run->apply_scratch);
  return FGLM_OK;
}

}  // extern "C"
