// The validation of a learning run at a second prime, step by step as the
// run goes: the inputs at that prime on their kept terms, then each step's
// matrix reduced there: the rows that gave new rows at the learning prime,
// and in place of the rows that vanished there a few random combinations of
// them, which must vanish too.  The new rows are compared with the learnt
// ones.  A learning prime at which a row vanishes that does not vanish
// elsewhere shows here as a combination that does not vanish.
#include <string.h>

#include "groebner/f4_alloc_impl.h"
#include "groebner/f4_engine_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_sort.h"

namespace {

// Room for the residues of run polynomials 0 ... n - 1.
void reserve(f4_valid *V, uint64_t n) {
  if (n <= V->cap) return;
  uint64_t cap = V->cap ? 2 * (uint64_t)V->cap : F4_POLYS_FIRST_CAP;
  while (cap < n) cap *= 2;
  V->coeffs = (uint32_t **)f4_realloc(V->coeffs, cap * sizeof(uint32_t *));
  memset(V->coeffs + V->cap, 0, (cap - V->cap) * sizeof(uint32_t *));
  V->cap = (uint32_t)cap;
}

// One draw of the validation's generator (SplitMix64).
uint64_t draw(f4_valid *V) {
  uint64_t z = V->rng += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The number of random combinations of the vanished rows: enough that a row
// that does not vanish at p leaves them all vanishing with a chance below
// LA_RANDOM_FALSE_ZERO (each does with a chance of at most 1 / (p - 1)).
uint32_t combinations(uint32_t p) {
  uint32_t c = 1;
  for (double x = LA_RANDOM_FALSE_ZERO * (double)(p - 1); x < 1.0; x *= (double)(p - 1)) c++;
  return c;
}

// The rows of a matrix with the residues at the second prime of their
// source polynomials, in the arena; the streams are shared.  With `keep`,
// only the rows whose outcome is F4_ROW_NEW.  Returns the number copied.
uint32_t rows_at(const f4_valid *V, f4_row *out, const f4_row *rows, uint32_t n, const uint8_t *keep) {
  uint32_t m = 0;
  for (uint32_t i = 0; i < n; i++) {
    if (keep && keep[i] != F4_ROW_NEW) continue;
    out[m] = rows[i];
    out[m++].coeffs = V->coeffs[rows[i].source];
  }
  return m;
}

// c random combinations of the rows that vanished at the learning prime,
// at the second prime, as rows of the matrix into out.  Returns how many are
// not zero before any reduction.
uint32_t vanished_combinations(f4_valid *V, const f4_matrix *M, const uint8_t *outcome, uint32_t c, f4_row *out,
                               sarn_arena *arena) {
  const uint32_t p = V->p, ncols = M->ncols;
  uint32_t *acc = arena_array<uint32_t>(arena, (uint64_t)c * ncols);
  memset(acc, 0, (uint64_t)(c ? c : 1) * ncols * sizeof(uint32_t));
  uint64_t *u = arena_array<uint64_t>(arena, c);
  for (uint32_t i = 0; i < M->nlow; i++) {
    if (outcome[i] == F4_ROW_NEW) continue;
    const f4_row *r = M->rows + i;
    for (uint32_t l = 0; l < c; l++) u[l] = 1 + (draw(V) >> 32) % (p - 1);
    const uint32_t *cf = V->coeffs[r->source];
    auto add = [&](uint32_t x, uint32_t a) {
      for (uint32_t l = 0; l < c; l++) {
        uint32_t *z = acc + (uint64_t)l * ncols + x;
        *z = (uint32_t)((*z + u[l] * a) % p);
      }
    };
    for (const uint32_t *w = r->stream, *end = r->stream + r->stream_len; w < end;) {
      const uint32_t h = *w++, n = h >> 1;
      if (h & 1) {
        const uint32_t x0 = *w++;
        for (uint32_t t = 0; t < n; t++) add(x0 + t, cf[t]);
      } else {
        for (uint32_t t = 0; t < n; t++) add(w[t], cf[t]);
        w += n;
      }
      cf += n;
    }
  }
  const uint32_t runmin = la_runmin_zp32(1, F4_LANES_DEFAULT);
  uint32_t m = 0;
  for (uint32_t l = 0; l < c; l++) {
    const uint32_t *z = acc + (uint64_t)l * ncols;
    uint32_t n = 0;
    for (uint32_t x = 0; x < ncols; x++) n += z[x] != 0;
    if (!n) continue;
    uint32_t *cols = arena_array<uint32_t>(arena, n), *vals = arena_array<uint32_t>(arena, n);
    for (uint32_t x = 0, t = 0; x < ncols; x++)
      if (z[x]) {
        cols[t] = x;
        vals[t++] = z[x];
      }
    f4_row *r = out + m++;
    memset(r, 0, sizeof *r);
    r->terms = n;
    r->stream = arena_array<uint32_t>(arena, 2 * (uint64_t)n + 2);
    r->stream_len = stream_build_zp32(r->stream, cols, n, runmin, nullptr, nullptr);
    r->coeffs = vals;
    r->lead = cols[0];
    r->start = cols[0] < M->npiv ? cols[0] : M->npiv;
  }
  return m;
}

// The step's new rows at the second prime against the learnt ones (nr):
// as many, the same leads, columns within the learnt ones.  Each becomes the
// residues of its run polynomial on the learnt support.  Returns the status.
int compare(f4_valid *V, const newrows_zp32 *nr, const newrows_zp32 *at, uint32_t first) {
  if (at->rows < nr->rows) return F4_STATUS_ZERO_ROW;
  if (at->rows > nr->rows) return F4_STATUS_NOT_VANISHED;
  reserve(V, (uint64_t)first + nr->rows);
  for (uint32_t j = 0; j < nr->rows; j++) {
    if (at->leads[j] != nr->leads[j]) return F4_STATUS_LEAD;
    const uint32_t n = nr->terms[j];
    const uint32_t *cols = nr->columns[j];
    uint32_t *c = (uint32_t *)f4_calloc(n ? n : 1, sizeof(uint32_t));
    V->coeffs[first + j] = c;
    uint32_t t = 0;
    for (uint32_t q = 0; q < at->terms[j]; q++) {
      const uint32_t x = at->columns[j][q];
      while (t < n && cols[t] < x) t++;
      if (t == n || cols[t] != x) return F4_STATUS_SUPPORT;
      c[t++] = at->coeffs[j][q];
    }
  }
  return F4_STATUS_NONE;
}

}  // namespace

extern "C" {

void valid_begin(f4_valid *V, const f4_trace *tr, const f4_input *in) {
  if (V->status != F4_STATUS_NONE) return;
  const double t0 = sarn_clock();
  reserve(V, (uint64_t)tr->nparticipating + 1);
  V->status = f4_dropped_terms_status(tr, in, V->p);
  if (V->status == F4_STATUS_NONE) V->status = f4_input_coeffs(tr, in, V->p, V->coeffs);
  V->seconds += sarn_clock() - t0;
}

void valid_step(f4_valid *V, const f4_matrix *M, const uint8_t *outcome, const newrows_zp32 *nr, uint32_t first,
                int lanes, la_ws_zp32 *ws, sarn_arena *arena) {
  if (V->status != F4_STATUS_NONE) return;
  const double t0 = sarn_clock();
  if (!V->combinations) V->combinations = combinations(V->p);
  const uint32_t c = nr->rows < M->nlow ? V->combinations : 0;
  f4_matrix A = *M;
  A.reducers = arena_array<f4_row>(arena, (uint64_t)M->npiv + 1);
  rows_at(V, A.reducers, M->reducers, M->npiv, nullptr);
  A.rows = arena_array<f4_row>(arena, (uint64_t)M->nlow + c + 1);
  A.nlow = rows_at(V, A.rows, M->rows, M->nlow, outcome);
  A.nlow += vanished_combinations(V, M, outcome, c, A.rows + A.nlow, arena);
  la_params_zp32 Q;
  memset(&Q, 0, sizeof Q);
  Q.k = 1;
  Q.lanes = lanes;
  Q.primes[0] = V->p;
  Q.ws = ws;
  newrows_zp32 at;
  memset(&at, 0, sizeof at);
  if (!la_reduce_zp32(&A, &Q, &at, arena)) sarn_raise(SARN_EINTERNAL, "internal error (new rows)");
  V->status = compare(V, nr, &at, first);
  newrows_free_zp32(&at);
  V->seconds += sarn_clock() - t0;
}

void valid_free(f4_valid *V) {
  for (uint32_t k = 0; k < V->cap; k++) f4_free(V->coeffs[k]);
  f4_free(V->coeffs);
  V->coeffs = nullptr;
  V->cap = 0;
}

}  // extern "C"
