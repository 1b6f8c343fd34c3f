// Shared by the tests of the F4 row reduction: F4-shaped matrices (random,
// of one structure modulo several primes, or given row by row), dense
// oracles (row by row, and the reduced echelon form by FLINT) and a fixture
// that marks the heap around each test.
#ifndef SARN_TESTS_LA_MATRIX_H
#define SARN_TESTS_LA_MATRIX_H

#include <flint/nmod_mat.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "groebner/f4_la.h"
#include "test_support.h"

namespace la_test {

typedef std::vector<uint32_t> Vec;
typedef uint64_t u64;

// ---------------------------------------------------------------------------
// Arithmetic of the tests, independent of the library's.

inline u64 mulmod(u64 a, u64 b, u64 p) { return (unsigned __int128)a * b % p; }
inline u64 powmod(u64 a, u64 e, u64 p) {
  u64 r = 1;
  for (a %= p; e; e >>= 1, a = mulmod(a, a, p))
    if (e & 1) r = mulmod(r, a, p);
  return r;
}
inline u64 invmod(u64 a, u64 p) { return powmod(a, p - 2, p); }

// ---------------------------------------------------------------------------
// F4-shaped matrices.  The columns follow a monomial order: rank[c] is the
// position of column c in decreasing monomial order; the pivot columns and
// the others each keep their relative order (columns 0 .. npiv - 1 and npiv
// .. ncols - 1), interleaved in stretches.  Every row lists its terms in
// decreasing monomial order; reducer j is monic with lead j and only smaller
// monomials after it.

struct Term {
  uint32_t col, val;
};
typedef std::vector<Term> Row;

struct Matrix {
  uint32_t p = 0, ncols = 0, npiv = 0;
  Vec rank;                      // column -> position in monomial order
  Vec order;                     // position -> column
  std::vector<Row> red, low;     // reducers (npiv) and rows to reduce
  std::vector<f4_row> reducers, rows;
  f4_matrix m{};
  uint32_t *store = nullptr;     // streams and coefficients, read-only once built
  size_t store_bytes = 0;

  Matrix() = default;
  Matrix(const Matrix &) = delete;
  Matrix &operator=(const Matrix &) = delete;
  ~Matrix() {
    if (store) munmap(store, store_bytes);
  }

  std::vector<u64> dense(const Row &r) const {
    std::vector<u64> v(ncols, 0);
    for (const Term &t : r) v[t.col] = t.val;
    return v;
  }
  // The non-zero entries of v in term order.
  Row sparse(const std::vector<u64> &v) const {
    Row r;
    for (uint32_t pos = 0; pos < ncols; pos++)
      if (v[order[pos]] % p) r.push_back({order[pos], (uint32_t)(v[order[pos]] % p)});
    return r;
  }
  void sort_terms(Row &r) const {
    std::sort(r.begin(), r.end(), [&](const Term &a, const Term &b) { return rank[a.col] < rank[b.col]; });
  }

  // Sorts the rows to reduce by decreasing lead column (stably) and lays the
  // streams and coefficients into read-only memory: the reduction may
  // neither write nor copy-and-write them.
  void build(uint32_t runmin) {
    std::stable_sort(low.begin(), low.end(), [](const Row &a, const Row &b) { return a[0].col > b[0].col; });
    size_t words = 0;
    for (const std::vector<Row> *set : {&red, &low})
      for (const Row &r : *set) words += 3 * r.size() + 4;
    store_bytes = ((words * 4 + 4095) / 4096 + 1) * 4096;
    store = (uint32_t *)mmap(nullptr, store_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(store, MAP_FAILED);
    uint32_t *at = store;
    auto lay = [&](const Row &r, f4_row *out, uint32_t source) {
      Vec cols;
      for (const Term &t : r) cols.push_back(t.col);
      out->terms = (uint32_t)r.size();
      out->stream = at;
      out->stream_len = stream_build_zp32(at, cols.data(), out->terms, runmin, nullptr, nullptr);
      at += out->stream_len;
      out->coeffs = at;
      for (const Term &t : r) *at++ = t.val;
      out->lead = r.empty() ? 0 : r[0].col;
      uint32_t start = npiv;
      for (uint32_t c : cols) start = std::min(start, c);
      out->start = start;
      out->source = source;
      out->mult = 0;
    };
    reducers.assign(npiv + 1, f4_row{});
    rows.assign(low.size(), f4_row{});
    for (uint32_t j = 0; j < npiv; j++) lay(red[j], &reducers[j], j);
    for (size_t i = 0; i < low.size(); i++) lay(low[i], &rows[i], npiv + (uint32_t)i);
    ASSERT_EQ(mprotect(store, store_bytes, PROT_READ), 0);
    m.ncols = ncols;
    m.npiv = m.nred = npiv;
    m.nlow = (uint32_t)low.size();
    m.reducers = reducers.data();
    m.rows = rows.data();
  }
};

struct Shape {
  uint32_t ncols, npiv, nlow;
  uint32_t p;
  int density;    // in percent of the smaller monomials, for random rows
  int dependent;  // percent of rows to reduce that depend on reducers and earlier rows
};

// Columns in rank order: stretches of pivot and non-pivot columns.
inline void make_order(Matrix &a, std::mt19937_64 &rng) {
  a.rank.assign(a.ncols, 0);
  a.order.clear();
  uint32_t piv = 0, other = a.npiv;
  while (a.order.size() < a.ncols) {
    bool take_piv = other == a.ncols || (piv < a.npiv && rng() % 2);
    uint32_t len = 1 + rng() % 12;
    for (uint32_t k = 0; k < len; k++) {
      if (take_piv && piv < a.npiv) a.order.push_back(piv++);
      if (!take_piv && other < a.ncols) a.order.push_back(other++);
    }
  }
  for (uint32_t pos = 0; pos < a.ncols; pos++) a.rank[a.order[pos]] = pos;
}

inline uint32_t residue(std::mt19937_64 &rng, uint32_t p, bool nonzero = true) {
  return nonzero ? 1 + (uint32_t)(rng() % (p - 1)) : (uint32_t)(rng() % p);
}

// A term with its residue modulo each prime of a batch (up to 16), and a
// row of such terms: what the generator builds before it projects the
// matrix onto each prime.
struct MTerm {
  uint32_t col;
  uint32_t val[16];
};
typedef std::vector<MTerm> MRow;

// One draw of rng as a residue modulo each prime: the same draw for every
// prime, so that the structure of a matrix does not depend on the primes.
inline MTerm draw(std::mt19937_64 &rng, const Vec &primes, uint32_t col) {
  MTerm t{col, {}};
  const u64 x = rng();
  for (size_t q = 0; q < primes.size(); q++) t.val[q] = 1 + (uint32_t)(x % (primes[q] - 1));
  return t;
}

// Terms at positions after `from` in rank order: stretches (runs once laid
// out) and scattered columns.
inline void add_tail(const Matrix &a, const Vec &primes, MRow &r, uint32_t from, int density,
                     std::mt19937_64 &rng) {
  std::vector<bool> take(a.ncols, false);
  uint32_t left = a.ncols - from - 1;
  if (left == 0) return;
  uint32_t want = (uint32_t)((u64)left * density / 100) + (rng() % 3);
  while (want > 0) {
    uint32_t pos = from + 1 + (uint32_t)(rng() % left);
    uint32_t len = rng() % 3 == 0 ? 1 + (uint32_t)(rng() % 40) : 1;
    for (uint32_t k = 0; k < len && pos + k < a.ncols && want > 0; k++, want--) take[pos + k] = true;
  }
  for (uint32_t pos = from + 1; pos < a.ncols; pos++)
    if (take[pos]) r.push_back(draw(rng, primes, a.order[pos]));
}

// The rows modulo the q-th prime.
inline std::vector<Row> project(const std::vector<MRow> &rows, size_t q) {
  std::vector<Row> out;
  for (const MRow &r : rows) {
    Row row;
    for (const MTerm &t : r) row.push_back({t.col, t.val[q]});
    out.push_back(row);
  }
  return out;
}

// Random F4-shaped matrices of one structure modulo each of the primes
// (as[q] modulo primes[q]): the same columns, rows and streams, with the
// residues of one computation carried out modulo every prime.  A column
// where a combination cancels modulo some primes only keeps a zero residue
// for them.  Reducers are monic modulo every prime; the rows that depend on
// the reducers and on earlier rows depend on them modulo every prime; the
// random term some of them get is now and then left out modulo one prime.
inline void make_matrices(Matrix *const *as, const Vec &primes, const Shape &s, uint64_t seed, uint32_t runmin) {
  const size_t k = primes.size();
  std::mt19937_64 rng(seed);
  Matrix &a = *as[0];
  a.ncols = s.ncols;
  a.npiv = s.npiv;
  make_order(a, rng);
  std::vector<MRow> red(s.npiv), low;
  for (uint32_t j = 0; j < s.npiv; j++) {
    MTerm lead{j, {}};
    for (size_t q = 0; q < k; q++) lead.val[q] = 1;
    red[j].push_back(lead);
    add_tail(a, primes, red[j], a.rank[j], s.density, rng);
  }
  for (uint32_t i = 0; i < s.nlow; i++) {
    MRow r;
    const int kind = (int)(rng() % 100);
    if (kind < s.dependent && (s.npiv > 0 || i > 0)) {
      // A combination of reducers and earlier rows, maybe plus one random term.
      std::vector<u64> v((size_t)a.ncols * k, 0);
      auto add = [&](const MTerm &t, const MTerm &c) {
        for (size_t q = 0; q < k; q++) {
          u64 &x = v[(size_t)t.col * k + q];
          x = (x + (u64)c.val[q] * t.val[q]) % primes[q];
        }
      };
      const int parts = 1 + (int)(rng() % 3);
      for (int n = 0; n < parts; n++) {
        const bool earlier = i > 0 && (s.npiv == 0 || rng() % 2);
        const MRow &src = earlier ? low[rng() % i] : red[rng() % s.npiv];
        const MTerm c = draw(rng, primes, 0);
        for (const MTerm &t : src) add(t, c);
      }
      if (rng() % 3 == 0) {
        const uint32_t col = (uint32_t)(rng() % a.ncols);
        MTerm one{col, {}};
        for (size_t q = 0; q < k; q++) one.val[q] = 1;
        MTerm c = draw(rng, primes, col);
        // Now and then the term is missing modulo one prime of a batch: the
        // primes then disagree on the row.
        if (k > 1 && rng() % 16 == 0) c.val[rng() % k] = 0;
        add(one, c);
      }
      for (uint32_t pos = 0; pos < a.ncols; pos++) {
        MTerm t{a.order[pos], {}};
        bool some = false;
        for (size_t q = 0; q < k; q++) some |= (t.val[q] = (uint32_t)v[(size_t)t.col * k + q]) != 0;
        if (some) r.push_back(t);
      }
      if (r.empty()) {
        const uint32_t col = a.order[rng() % a.ncols];
        r.push_back(draw(rng, primes, col));
      }
    } else if (kind < s.dependent + 8 && i > 0) {
      r = low[rng() % i];  // a repeated row
    } else {
      const uint32_t pos = (uint32_t)(rng() % a.ncols);
      r.push_back(draw(rng, primes, a.order[pos]));
      add_tail(a, primes, r, pos, s.density, rng);
      if (r.size() > 2 && rng() % 8 == 0) {
        MTerm &t = r[1 + rng() % (r.size() - 1)];  // a kept zero term
        for (size_t q = 0; q < k; q++) t.val[q] = 0;
      }
    }
    low.push_back(r);
  }
  for (size_t q = 0; q < k; q++) {
    Matrix &b = *as[q];
    b.p = primes[q];
    b.ncols = s.ncols;
    b.npiv = s.npiv;
    b.rank = a.rank;
    b.order = a.order;
    b.red = project(red, q);
    b.low = project(low, q);
    b.build(runmin);
  }
}

inline void make_matrix(Matrix &a, const Shape &s, uint64_t seed, uint32_t runmin) {
  Matrix *as[1] = {&a};
  make_matrices(as, Vec{s.p}, s, seed, runmin);
}

inline Shape random_shape(std::mt19937_64 &rng, uint32_t p, uint32_t max_cols) {
  Shape s;
  s.ncols = 1 + (uint32_t)(rng() % max_cols);
  s.npiv = (uint32_t)(rng() % (s.ncols + 1));
  if (rng() % 10 == 0) s.npiv = s.ncols;  // nothing can become a new lead
  s.nlow = (uint32_t)(rng() % 45);
  s.p = p;
  s.density = 2 + (int)(rng() % 25);
  s.dependent = (int)(rng() % 70);
  return s;
}

inline uint32_t random_runmin(std::mt19937_64 &rng) {
  static const uint32_t r[] = {2, 4, 16};
  return r[rng() % 3];
}

// ---------------------------------------------------------------------------
// Oracles.

// What a reduction of the rows in their order gives, computed densely: per
// row its outcome, its lead, the pivot columns at which it was non-zero when
// they were eliminated; the reducers used by rows that became new.
struct Outcomes {
  std::vector<uint8_t> outcome;
  Vec lead;
  std::vector<Vec> pivots_hit;
  std::vector<uint8_t> used;
  uint64_t zero_rows = 0;
};

inline Outcomes row_by_row(const Matrix &a) {
  Outcomes o;
  const uint32_t p = a.p;
  std::vector<std::vector<u64>> red(a.npiv);
  for (uint32_t j = 0; j < a.npiv; j++) red[j] = a.dense(a.red[j]);
  std::map<uint32_t, std::vector<u64>> found;
  o.used.assign(a.npiv + 1, 0);
  for (const Row &r : a.low) {
    std::vector<u64> v = a.dense(r);
    Vec hit;
    auto sub = [&](const std::vector<u64> &w, u64 u) {
      for (uint32_t c = 0; c < a.ncols; c++)
        if (w[c]) v[c] = (v[c] + (p - u) * w[c]) % p;
    };
    for (uint32_t j = 0; j < a.npiv; j++)
      if (v[j] % p) {
        hit.push_back(j);
        sub(red[j], v[j] % p);
      }
    for (auto &[x, w] : found)
      if (v[x] % p) sub(w, v[x] % p);
    uint32_t lead = a.ncols;
    for (uint32_t c = a.npiv; c < a.ncols && lead == a.ncols; c++)
      if (v[c] % p) lead = c;
    o.pivots_hit.push_back(hit);
    if (lead == a.ncols) {
      o.outcome.push_back(0);
      o.lead.push_back(UINT32_MAX);
      o.zero_rows++;
      continue;
    }
    const u64 inv = invmod(v[lead], p);
    for (u64 &x : v) x = mulmod(x % p, inv, p);
    found[lead] = v;
    o.outcome.push_back(1);
    o.lead.push_back(lead);
    for (uint32_t j : hit) o.used[j] = 1;
  }
  return o;
}

struct OutRow {
  uint32_t lead;
  Vec cols, vals;
  bool operator==(const OutRow &o) const { return lead == o.lead && cols == o.cols && vals == o.vals; }
};

// The rows of the reduced row echelon form of [reducers; rows] (FLINT) whose
// leading column is not a pivot column, in decreasing order of lead column.
inline std::vector<OutRow> echelon_oracle(const Matrix &a) {
  const slong n = a.npiv + (slong)a.low.size();
  std::vector<OutRow> out;
  if (n == 0 || a.ncols == 0) return out;
  nmod_mat_t mat;
  nmod_mat_init(mat, n, a.ncols, a.p);
  for (uint32_t j = 0; j < a.npiv; j++)
    for (const Term &t : a.red[j]) nmod_mat_entry(mat, j, t.col) = t.val;
  for (size_t i = 0; i < a.low.size(); i++)
    for (const Term &t : a.low[i]) nmod_mat_entry(mat, a.npiv + i, t.col) = t.val;
  const slong rank = nmod_mat_rref(mat);
  for (slong i = 0; i < rank; i++) {
    OutRow r{UINT32_MAX, {}, {}};
    for (uint32_t c = 0; c < a.ncols; c++)
      if (nmod_mat_entry(mat, i, c)) {
        if (r.lead == UINT32_MAX) r.lead = c;
        r.cols.push_back(c);
        r.vals.push_back((uint32_t)nmod_mat_entry(mat, i, c));
      }
    if (r.lead >= a.npiv) out.push_back(r);
  }
  nmod_mat_clear(mat);
  std::sort(out.begin(), out.end(), [](const OutRow &x, const OutRow &y) { return x.lead > y.lead; });
  return out;
}


// ---------------------------------------------------------------------------
// Pieces of a call of the reduction.

// The per-row and per-reducer outputs of a request, each with a sentinel
// entry past its end.
struct RowOutputs {
  std::vector<uint8_t> outcome, used;
  Vec lead;

  void attach(la_params_zp32 &req, uint32_t nlow, uint32_t npiv) {
    outcome.assign(nlow + 1, 7);
    used.assign(npiv + 1, 0);
    lead.assign(nlow + 1, 0xABCDEF);
    req.row_outcomes = outcome.data();
    req.used_reducers = used.data();
    req.row_leads = lead.data();
  }
  // Checks and drops the sentinels.
  void detach() {
    EXPECT_EQ(outcome.back(), 7) << "row outcomes written beyond the rows";
    EXPECT_EQ(lead.back(), 0xABCDEFu) << "row leads written beyond the rows";
    outcome.pop_back();
    lead.pop_back();
  }
};

// The expected leads and supports of a replay: per output row its support,
// or none where `none` says so.
struct Expectations {
  std::vector<uint32_t *> sup;
  Vec counts;

  void attach(la_params_zp32 &req, const Vec *leads, const std::vector<Vec> *expected,
              const std::vector<bool> *none) {
    static uint32_t no_column = UINT32_MAX;  // where an empty support points
    if (leads) req.expected_leads = const_cast<uint32_t *>(leads->data());
    if (!expected) return;
    for (size_t q = 0; q < expected->size(); q++) {
      const Vec &e = (*expected)[q];
      sup.push_back(none && (*none)[q] ? nullptr : e.empty() ? &no_column : const_cast<uint32_t *>(e.data()));
      counts.push_back((uint32_t)e.size());
    }
    sup.push_back(nullptr);
    counts.push_back(0);
    req.expected_supports = sup.data();
    req.expected_counts = counts.data();
  }
};

// The rows of a new-rows record with k residues per term (per support
// column for a row laid on its support), then the record released;
// *zeroed tells whether it came back zeroed.
inline std::vector<OutRow> take_rows(newrows_zp32 &nr, uint32_t k, bool *zeroed) {
  std::vector<OutRow> rows;
  for (uint32_t q = 0; q < nr.rows; q++) {
    OutRow row{nr.leads[q], {}, {}};
    if (nr.columns[q]) row.cols.assign(nr.columns[q], nr.columns[q] + nr.terms[q]);
    row.vals.assign(nr.coeffs[q], nr.coeffs[q] + (size_t)nr.terms[q] * k);
    rows.push_back(row);
  }
  if (nr.rows) {
    EXPECT_EQ(nr.terms[nr.rows], 0u);
    EXPECT_EQ(nr.columns[nr.rows], nullptr);
  }
  *zeroed = nr.rows == 0 && !nr.terms && !nr.columns && !nr.coeffs && !nr.leads;
  newrows_free_zp32(&nr);
  return rows;
}

// A heap mark and an arena around each reduction.
class Reduce : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_thread_heaps();
    mark_heap(sarn_ts.vemo_default_heap);
  }
  void TearDown() override {
    restore_heap(sarn_ts.vemo_default_heap);
    unmark_heap(sarn_ts.vemo_default_heap);
  }
};

// A matrix given row by row, columns in monomial order (all pivot columns
// before the others); rows list their terms with increasing columns.
inline void manual(Matrix &a, uint32_t p, uint32_t ncols, uint32_t npiv, std::vector<Row> red, std::vector<Row> low,
            uint32_t runmin = 4) {
  a.p = p;
  a.ncols = ncols;
  a.npiv = npiv;
  a.rank.resize(ncols);
  a.order.resize(ncols);
  for (uint32_t c = 0; c < ncols; c++) a.rank[c] = a.order[c] = c;
  a.red = red;
  a.low = low;
  a.build(runmin);
}

}  // namespace la_test

#endif
