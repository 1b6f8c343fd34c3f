// The row reduction modulo a batch of 2, 4, 8 or 16 primes: random
// F4-shaped matrices of one structure against the single-row path at each
// prime (success when the primes agree, the statuses of the first divergence
// when they do not), in every processor build with identical results; the
// edge cases of the statuses and of normalisation; expected supports with k
// residues; the kernels against plain arithmetic; the entry's checks.
#include <flint/ulong_extras.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "groebner/f4_alloc_impl.h"
#include "groebner/f4_la.h"
#include "groebner/la/la_build_impl.h"
#include "groebner/simd_level_impl.h"
#include "la_matrix.h"
#include "runtime/sarn_arena.h"
#include "test_support.h"

namespace {

using namespace la_test;

// ---------------------------------------------------------------------------
// The builds this processor runs.

typedef void (*range_fn)(uint64_t *, uint32_t, const zp32_batch_mod *);
typedef void (*reducer_fn)(f4_row *, const uint32_t *, const uint32_t *, uint32_t, sarn_arena *);

struct Build {
  const char *name;
  la_reduce_fn entry;  // k = 2 and 4 run inside it
  la_reduce_fn k8, k16;
  range_fn range[4];       // k = 2, 4, 8, 16
  reducer_fn reducer[4];
  void (*axpy2)(uint64_t *, uint8_t *, const f4_row *, const uint32_t *, const zp32_batch_mod *);
};

const uint32_t kSizes[4] = {2, 4, 8, 16};

#define BUILD(label, ns, entry_fn)                                                                              \
  Build {                                                                                                       \
    label, entry_fn, ns::la_reduce_zp32_k8, ns::la_reduce_zp32_k16,                                             \
        {ns::reduce_range_k2, ns::reduce_range_k4, ns::reduce_range_k8, ns::reduce_range_k16},                  \
        {ns::build_reducer_k2, ns::build_reducer_k4, ns::build_reducer_k8, ns::build_reducer_k16}, ns::axpy_row_k2 \
  }

const std::vector<Build> &builds() {
  static std::vector<Build> b = [] {
    int level, avx2;
    sarn_simd_detect(&level, &avx2);
    // The generic entry forwards; the generic build is reached through its
    // namespace.
    std::vector<Build> v = {BUILD("generic", la_generic, la_generic::la_reduce)};
    if (level >= 256) v.push_back(BUILD("avx2", la_avx2, la_reduce_zp32_avx2));
    if (level >= 512) v.push_back(BUILD("avx512", la_avx512, la_reduce_zp32_avx512));
    return v;
  }();
  return b;
}

// The ways into a batch of k primes in one build: the entry, and for 8 and
// 16 also the member itself.
std::vector<la_reduce_fn> paths(const Build &b, uint32_t k) {
  std::vector<la_reduce_fn> v = {b.entry};
  if (k == 8) v.push_back(b.k8);
  if (k == 16) v.push_back(b.k16);
  return v;
}

int size_index(uint32_t k) { return k == 2 ? 0 : k == 4 ? 1 : k == 8 ? 2 : 3; }

// k distinct primes of `bits` bits.
Vec primes_of(std::mt19937_64 &rng, uint32_t k, int bits) {
  Vec out;
  const u64 lo = (u64)1 << (bits - 1);
  while (out.size() < k) {
    const u64 p = n_nextprime(lo + rng() % lo, 1);
    if (p < 2 * lo && std::find(out.begin(), out.end(), p) == out.end()) out.push_back((uint32_t)p);
  }
  return out;
}

// ---------------------------------------------------------------------------
// A matrix modulo a batch of primes: its projection onto each prime (a
// matrix of its own), and the batch matrix with the same streams whose
// coefficient arrays hold k residues per term, in read-only memory.

struct Batch {
  Vec primes;
  std::vector<std::unique_ptr<Matrix>> single;
  std::vector<f4_row> reducers, rows;
  f4_matrix m{};
  uint32_t *store = nullptr;
  size_t store_bytes = 0;

  Batch() = default;
  Batch(const Batch &) = delete;
  Batch &operator=(const Batch &) = delete;
  ~Batch() {
    if (store) munmap(store, store_bytes);
  }
  uint32_t k() const { return (uint32_t)primes.size(); }
  std::vector<Matrix *> parts() {
    single.clear();
    std::vector<Matrix *> v;
    for (size_t q = 0; q < primes.size(); q++) {
      single.push_back(std::make_unique<Matrix>());
      v.push_back(single.back().get());
    }
    return v;
  }

  void interleave() {
    const Matrix &a = *single[0];
    const uint32_t k = this->k();
    reducers = a.reducers;
    rows = a.rows;
    size_t words = 0;
    for (const f4_row &r : reducers) words += (size_t)r.terms * k;
    for (const f4_row &r : rows) words += (size_t)r.terms * k;
    store_bytes = ((words * 4 + 4095) / 4096 + 1) * 4096;
    store = (uint32_t *)mmap(nullptr, store_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(store, MAP_FAILED);
    uint32_t *at = store;
    for (auto [mine, theirs] : {std::make_pair(&reducers, &Matrix::reducers), std::make_pair(&rows, &Matrix::rows)})
      for (size_t i = 0; i < mine->size(); i++) {
        f4_row &r = (*mine)[i];
        for (uint32_t q = 0; q < k; q++) {
          const f4_row &s = ((*single[q]).*theirs)[i];
          ASSERT_EQ(s.terms, r.terms);
          if (r.stream_len) ASSERT_EQ(memcmp(s.stream, r.stream, (size_t)r.stream_len * 4), 0);
          for (uint32_t t = 0; t < r.terms; t++) at[(size_t)t * k + q] = s.coeffs[t];
        }
        r.coeffs = at;
        at += (size_t)r.terms * k;
      }
    ASSERT_EQ(mprotect(store, store_bytes, PROT_READ), 0);
    m = a.m;
    m.reducers = reducers.data();
    m.rows = rows.data();
  }
};

// Rows of a batch are built with runs from la_runmin_zp32(k, b) = 2 columns.
void make_batch(Batch &b, const Vec &primes, const Shape &s, uint64_t seed) {
  b.primes = primes;
  const std::vector<Matrix *> as = b.parts();
  make_matrices(as.data(), primes, s, seed, la_runmin_zp32((int)primes.size(), 8));
  b.interleave();
}

// A batch matrix given row by row, columns in monomial order.
void manual_batch(Batch &b, const Vec &primes, uint32_t ncols, uint32_t npiv, const std::vector<MRow> &red,
                  const std::vector<MRow> &low) {
  b.primes = primes;
  const std::vector<Matrix *> as = b.parts();
  for (size_t q = 0; q < primes.size(); q++)
    manual(*as[q], primes[q], ncols, npiv, project(red, q), project(low, q), 2);
  b.interleave();
}

// A term with the same coefficient modulo every prime.
MTerm all(uint32_t col, uint32_t c) {
  MTerm t{col, {}};
  for (uint32_t &v : t.val) v = c;
  return t;
}

// ---------------------------------------------------------------------------
// Running a reduction of k primes (k = 1 for the single-row path).

struct Options {
  int keep_used = 1;
  int strict = 0;
  const Vec *expected_leads = nullptr;
  const std::vector<Vec> *expected = nullptr;  // per output row
  const std::vector<bool> *null_expected = nullptr;
};

// OutRow (la_matrix.h) holds k residues per column here.
struct Result : RowOutputs {
  int ret = -1;
  Vec status;  // the first k statuses
  std::vector<OutRow> rows;
  uint64_t zero_rows = 0;
  double seconds[2] = {0, 0};
  bool record_zero = false;  // the new-rows record came back zeroed

  bool operator==(const Result &o) const {
    return ret == o.ret && status == o.status && rows == o.rows && outcome == o.outcome && used == o.used &&
           lead == o.lead && zero_rows == o.zero_rows && record_zero == o.record_zero;
  }
};

Result run(la_reduce_fn fn, const f4_matrix &m, const Vec &primes, const Options &o = Options()) {
  Result r;
  const uint32_t k = (uint32_t)primes.size(), nlow = m.nlow;
  la_params_zp32 req;
  memset(&req, 0, sizeof req);
  req.k = (int)k;
  for (uint32_t q = 0; q < k; q++) req.primes[q] = primes[q];
  req.keep_used = o.keep_used;
  req.strict = o.strict;
  r.attach(req, nlow, m.npiv);
  Expectations ex;
  ex.attach(req, o.expected_leads, o.expected, o.null_expected);
  f4_stats stats;
  memset(&stats, 0, sizeof stats);
  req.stats = &stats;
  // A batch ignores the lanes, the random permission, the row signatures and
  // the work space.
  std::vector<f4_row_sig> sigs(nlow + 1);
  memset(sigs.data(), 0xFF, sigs.size() * sizeof(f4_row_sig));
  la_ws_zp32 ws;
  memset(&ws, 0, sizeof ws);
  if (k > 1) {
    req.lanes = 8;
    req.random_allowed = 1;
    req.row_sigs = sigs.data();
    req.ws = &ws;
  }
  for (int i = 0; i < 16; i++) req.statuses[i] = 40 + i;
  sarn_arena arena;
  sarn_arena_init(&arena, 0);
  newrows_zp32 nr;
  memset(&nr, 0x5A, sizeof nr);  // the reduction zeroes it first
  r.ret = fn(&m, &req, &nr, &arena);
  r.status.assign(req.statuses, req.statuses + k);
  for (uint32_t i = k; i < 16; i++) EXPECT_EQ(req.statuses[i], 40 + (int)i) << "a status beyond the batch";
  r.rows = take_rows(nr, k, &r.record_zero);
  sarn_arena_clear(&arena);
  r.zero_rows = stats.zero_rows;
  r.seconds[0] = stats.la_seconds[0];
  r.seconds[1] = stats.la_seconds[1];
  r.detach();
  for (const f4_row_sig &s : sigs)
    for (uint32_t h : s.h) EXPECT_EQ(h, 0xFFFFFFFFu) << "a batch wrote row signatures";
  EXPECT_EQ(ws.acc, nullptr) << "a batch reserved the work space";
  return r;
}

// Every way into the batch in every build gives the same result, which is
// returned.
Result run_everywhere(const Batch &b, const Options &o = Options()) {
  const Result ref = run(builds()[0].entry, b.m, b.primes, o);
  for (const Build &bd : builds())
    for (la_reduce_fn fn : paths(bd, b.k())) {
      const Result r = run(fn, b.m, b.primes, o);
      EXPECT_TRUE(r == ref) << bd.name << " differs from the generic build";
    }
  return ref;
}

// What the single-row path gives at each prime of the batch.
std::vector<Result> run_single(const Batch &b, const Options &o = Options()) {
  std::vector<Result> v;
  for (uint32_t q = 0; q < b.k(); q++) v.push_back(run(la_generic::la_reduce_zp32_k1, b.single[q]->m, {b.primes[q]}, o));
  return v;
}

// The statuses of a batch whose primes diverge: the first row where the
// single-prime reductions differ in vanishing or lead, the first prime
// there whose lead residue is zero (2, the others 5).  Empty when the
// primes agree on every row.
Vec divergence(const std::vector<Result> &single, uint32_t nlow) {
  const uint32_t k = (uint32_t)single.size();
  for (uint32_t i = 0; i < nlow; i++) {
    uint32_t lead = UINT32_MAX;
    for (const Result &s : single)
      if (s.outcome[i]) lead = std::min(lead, s.lead[i]);
    if (lead == UINT32_MAX) continue;
    for (uint32_t q = 0; q < k; q++)
      if (!single[q].outcome[i] || single[q].lead[i] != lead) {
        Vec st(k, 5);
        st[q] = 2;
        return st;
      }
  }
  return {};
}

// A batch result against the single-prime results of primes that agree:
// the same rows, leads, outcomes and vanished rows; each output row holds
// the union of the primes' columns, with 0 for a prime at a column where
// only others are non-zero; a reducer is used when it is at some prime.
void expect_agreement(const Result &r, const std::vector<Result> &single) {
  const uint32_t k = (uint32_t)single.size();
  ASSERT_EQ(r.ret, 1);
  EXPECT_EQ(r.status, Vec(k, 0));
  std::vector<uint8_t> used(single[0].used.size(), 0);
  for (const Result &s : single) {
    ASSERT_EQ(s.ret, 1);
    ASSERT_EQ(r.rows.size(), s.rows.size());
    EXPECT_EQ(r.outcome, s.outcome);
    EXPECT_EQ(r.lead, s.lead);
    EXPECT_EQ(r.zero_rows, s.zero_rows);
    for (size_t j = 0; j < used.size(); j++) used[j] |= s.used[j];
  }
  EXPECT_EQ(r.used, used);
  for (size_t j = 0; j < r.rows.size(); j++) {
    const OutRow &got = r.rows[j];
    Vec cols;
    for (const Result &s : single) {
      EXPECT_EQ(got.lead, s.rows[j].lead);
      cols.insert(cols.end(), s.rows[j].cols.begin(), s.rows[j].cols.end());
    }
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    ASSERT_EQ(got.cols, cols) << "row " << j;
    for (uint32_t q = 0; q < k; q++) {
      const OutRow &s = single[q].rows[j];
      for (size_t c = 0, t = 0; c < cols.size(); c++) {
        const bool here = t < s.cols.size() && s.cols[t] == cols[c];
        ASSERT_EQ(got.vals[c * k + q], here ? s.vals[t] : 0u) << "row " << j << " column " << cols[c] << " prime " << q;
        t += here;
      }
    }
  }
}

// A heap mark around each test.
class Batches : public Reduce {};

// ---------------------------------------------------------------------------
// Random matrices against the single-row path.

TEST_F(Batches, AgreeWithTheSinglePrimePathAtEveryPrime) {
  std::mt19937_64 rng(101);
  // Small primes more often: their residues vanish where others do not.
  const int bits[] = {8, 8, 8, 9, 10, 12, 16, 20, 25, 30, 31};
  int agreed = 0, diverged = 0, partial_columns = 0;
  for (uint32_t k : kSizes)
    for (int trial = 0; trial < 66; trial++) {
      const int c = bits[trial % 11];
      Batch b;
      Shape s = random_shape(rng, 0, trial % 6 == 0 ? 140 : 50);
      make_batch(b, primes_of(rng, k, c), s, rng());
      SCOPED_TRACE("k " + std::to_string(k) + " trial " + std::to_string(trial) + " bits " + std::to_string(c));
      const std::vector<Result> single = run_single(b);
      const Result r = run_everywhere(b);
      const Vec st = divergence(single, b.m.nlow);
      if (!st.empty()) {
        diverged++;
        EXPECT_EQ(r.ret, 0);
        EXPECT_EQ(r.status, st);
        EXPECT_TRUE(r.record_zero);
        continue;
      }
      agreed++;
      expect_agreement(r, single);
      for (const OutRow &o : r.rows)
        for (uint32_t v : o.vals) partial_columns += v == 0;
      // Under strict the first vanishing row refuses at every prime.
      if (r.zero_rows) {
        Options o;
        o.strict = 1;
        const Result z = run_everywhere(b, o);
        EXPECT_EQ(z.ret, 0);
        EXPECT_EQ(z.status, Vec(k, 1));
      }
      // Expected leads and supports that the batch itself gave pass, and a
      // support without one of a row's later columns refuses with 3 for the
      // first prime that is non-zero there.
      if (r.rows.empty()) continue;
      Options o;
      Vec leads(b.m.nlow, 0);
      for (uint32_t i = 0; i < b.m.nlow; i++) leads[i] = r.outcome[i] ? r.lead[i] : 0;
      std::vector<Vec> sup;
      for (const OutRow &row : r.rows) sup.push_back(row.cols);
      o.expected_leads = &leads;
      o.expected = &sup;
      const Result e = run_everywhere(b, o);
      ASSERT_EQ(e.ret, 1);
      for (size_t j = 0; j < r.rows.size(); j++) EXPECT_EQ(e.rows[j].vals, r.rows[j].vals);
      for (size_t j = 0; j < r.rows.size(); j++)
        if (r.rows[j].cols.size() > 1) {
          const size_t drop = 1 + rng() % (r.rows[j].cols.size() - 1);
          uint32_t first = 0;
          while (r.rows[j].vals[drop * k + first] == 0) first++;
          sup[j].erase(sup[j].begin() + (long)drop);
          Vec want(k, 5);
          want[first] = 3;
          const Result m = run_everywhere(b, o);
          EXPECT_EQ(m.ret, 0);
          EXPECT_EQ(m.status, want);
          EXPECT_TRUE(m.record_zero);
          break;
        }
    }
  // Both outcomes, and columns that only some primes fill, were seen.
  EXPECT_GT(agreed, 60);
  EXPECT_GT(diverged, 10);
  EXPECT_GT(partial_columns, 0);
  RecordProperty("diverged", diverged);
}

// ---------------------------------------------------------------------------
// Edge cases of the statuses and of normalisation, in a batch of four.

const Vec kFour = {1000003, 1000033, 1000037, 1000039};

// Pivot columns 0 and 1, others 2 to 7.
const std::vector<MRow> kRed = {{all(0, 1), all(3, 3), all(5, 5)}, {all(1, 1), all(4, 2), all(6, 7)}};

uint32_t div_mod(uint32_t a, uint32_t b, uint32_t p) { return (uint32_t)mulmod(a, invmod(b, p), p); }

TEST_F(Batches, StatusesAndNormalisationOfFourPrimes) {
  const Vec ones = {1, 1, 1, 1};
  const MRow lone = {all(7, 3)};  // becomes a new row before the row of the case
  const struct Case {
    const char *name;
    MRow row;
    int strict;
    int ret;
    Vec status;
    Vec vals;  // of the case's output row (lead first), when it succeeds
  } cases[] = {
      // 2 red0 + (7, 7, 0, 7) x4: vanishes modulo the third prime only.
      {"vanishes modulo the third prime", {all(0, 2), all(3, 6), {4, {7, 7, 0, 7}}, all(5, 10)}, 0, 0, {5, 5, 2, 5}, {}},
      {"lead residue 0 for the first and third primes", {{3, {0, 4, 0, 4}}, all(6, 9)}, 0, 0, {2, 5, 5, 5}, {}},
      {"vanishes at every prime", {all(1, 3), all(4, 6), all(6, 21)}, 0, 1, {0, 0, 0, 0}, {}},
      {"vanishes at every prime, strict", {all(1, 3), all(4, 6), all(6, 21)}, 1, 0, {1, 1, 1, 1}, {}},
      {"lead residues all 1", {all(2, 1), {5, {11, 12, 13, 14}}}, 0, 1, {0, 0, 0, 0}, {1, 1, 1, 1, 11, 12, 13, 14}},
      {"one lead residue 5",
       {{2, {1, 5, 1, 1}}, {5, {11, 12, 13, 14}}},
       0,
       1,
       {0, 0, 0, 0},
       {1, 1, 1, 1, 11, div_mod(12, 5, kFour[1]), 13, 14}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Batch b;
    manual_batch(b, kFour, 8, 2, kRed, {lone, c.row});
    Options o;
    o.strict = c.strict;
    const Result r = run_everywhere(b, o);
    EXPECT_EQ(r.ret, c.ret);
    EXPECT_EQ(r.status, c.status);
    if (!c.ret) {
      EXPECT_TRUE(r.record_zero);
      continue;
    }
    // Rows in decreasing order of lead column: the lone term first.
    EXPECT_EQ(r.outcome, (std::vector<uint8_t>{1, (uint8_t)!c.vals.empty()}));
    EXPECT_EQ(r.zero_rows, c.vals.empty() ? 1u : 0u);
    ASSERT_EQ(r.rows.size(), c.vals.empty() ? 1u : 2u);
    EXPECT_EQ(r.rows[0].vals, ones);
    if (!c.vals.empty()) EXPECT_EQ(r.rows[1].vals, c.vals);
  }
}

// Expected supports with k residues, on a row interreduced in the final
// phase: its column 4 is zero modulo the first prime only.  Expected leads
// that differ refuse at every prime.
TEST_F(Batches, ExpectedSupportsWithKResidues) {
  std::mt19937_64 rng(7);
  for (uint32_t k : kSizes) {
    const Vec primes = primes_of(rng, k, 24);
    MTerm zero_first{4, {}};
    for (uint32_t q = 0; q < 16; q++) zero_first.val[q] = q == 0 ? 0 : 3;
    // The first row becomes the new row of lead 2 with a term at 6; the
    // second, reduced by it, the new row of lead 6.  The final phase then
    // removes column 6 from the first (its column 7 becomes -2 * 5).
    const std::vector<MRow> low = {{all(2, 1), zero_first, all(6, 2)},
                                   {all(2, 1), zero_first, all(6, 3), all(7, 5)}};
    Batch b;
    manual_batch(b, primes, 8, 2, kRed, low);
    const Result base = run_everywhere(b);
    ASSERT_EQ(base.ret, 1);
    ASSERT_EQ(base.rows.size(), 2u);
    ASSERT_EQ(base.rows[1].cols, (Vec{2, 4, 7}));
    for (uint32_t q = 0; q < k; q++) {
      EXPECT_EQ(base.rows[1].vals[1 * k + q], q == 0 ? 0u : 3u);
      EXPECT_EQ(base.rows[1].vals[2 * k + q], primes[q] - 10);
    }
    const struct Case {
      const char *name;
      Vec support;  // of row 1
      bool none;    // no expectation for row 1
      int ret, first, status;  // first: the prime with status (5 for the others), -1: all
    } cases[] = {
        {"exact", {2, 4, 7}, false, 1, -1, 0},
        {"extra column", {2, 3, 4, 5, 7}, false, 1, -1, 0},
        {"no expectation", {}, true, 1, -1, 0},
        {"missing a column zero for the first prime", {2, 7}, false, 0, 1, 3},
        {"missing the last column", {2, 4}, false, 0, 0, 3},
        {"empty", {}, false, 0, 0, 3},
        {"beginning elsewhere", {1, 2, 4, 7}, false, 0, -1, 2},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " k " + std::to_string(k));
      std::vector<Vec> sup = {base.rows[0].cols, c.support};
      std::vector<bool> none = {false, c.none};
      Options o;
      o.expected = &sup;
      o.null_expected = &none;
      const Result r = run_everywhere(b, o);
      EXPECT_EQ(r.ret, c.ret);
      Vec want(k, c.first < 0 ? c.status : 5);
      if (c.first >= 0) want[c.first] = c.status;
      EXPECT_EQ(r.status, want);
      if (!c.ret) {
        EXPECT_TRUE(r.record_zero);
        continue;
      }
      EXPECT_EQ(r.rows[0].vals, base.rows[0].vals);
      if (c.none) {
        EXPECT_EQ(r.rows[1], base.rows[1]);
        continue;
      }
      EXPECT_TRUE(r.rows[1].cols.empty()) << "a row laid on its support keeps no columns";
      ASSERT_EQ(r.rows[1].vals.size(), c.support.size() * k);
      for (size_t l = 0; l < c.support.size(); l++) {
        const auto it = std::find(base.rows[1].cols.begin(), base.rows[1].cols.end(), c.support[l]);
        for (uint32_t q = 0; q < k; q++)
          EXPECT_EQ(r.rows[1].vals[l * k + q],
                    it == base.rows[1].cols.end() ? 0u : base.rows[1].vals[(it - base.rows[1].cols.begin()) * k + q]);
      }
    }
    Vec leads = {2, 6};
    Options o;
    o.expected_leads = &leads;
    EXPECT_EQ(run_everywhere(b, o).ret, 1);
    leads[1] = 7;
    const Result r = run_everywhere(b, o);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.status, Vec(k, 2));
  }
}

// No rows to reduce, and no column that can become a new lead.
TEST_F(Batches, EmptyMatrices) {
  std::mt19937_64 rng(13);
  for (uint32_t k : kSizes) {
    const Vec primes = primes_of(rng, k, 31);
    Batch none;
    manual_batch(none, primes, 8, 2, kRed, {});
    Result r = run_everywhere(none);
    EXPECT_EQ(r.ret, 1);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_FALSE(r.record_zero) << "the four arrays hold one zero entry";
    Batch full;
    make_batch(full, primes, Shape{40, 40, 20, 0, 20, 30}, rng());
    r = run_everywhere(full);
    EXPECT_EQ(r.ret, 1);
    EXPECT_TRUE(r.rows.empty());
    EXPECT_EQ(r.zero_rows, 20u);
  }
}

// Both row-reduction times reach the statistics, also after a refusal.
TEST_F(Batches, StatisticsReceiveBothTimes) {
  std::mt19937_64 rng(47);
  for (uint32_t k : {2u, 16u}) {
    Batch b;
    make_batch(b, primes_of(rng, k, 30), Shape{400, 200, 300, 0, 5, 30}, rng());
    for (int strict : {0, 1}) {
      Options o;
      o.strict = strict;
      const Result r = run(builds().back().entry, b.m, b.primes, o);
      EXPECT_EQ(r.ret, !strict);
      EXPECT_GT(r.seconds[0], 0.0);
      EXPECT_GT(r.seconds[1], 0.0);
    }
  }
}

// At system-memory depth 1 every allocation is a system block: after the
// new rows are released none may be left, after success or refusal.
TEST_F(Batches, NothingLeftOnSystemBlocks) {
  std::mt19937_64 rng(17);
  sarn_ts._sarn_sysmem_depth = 1;
  sarn_sys_region_begin();
  for (uint32_t k : kSizes) {
    Batch b;
    make_batch(b, primes_of(rng, k, 20), Shape{90, 30, 30, 0, 15, 30}, rng());
    for (int strict : {0, 1}) {
      Options o;
      o.strict = strict;
      const Result r = run_everywhere(b, o);
      EXPECT_EQ(r.ret, !strict);
      EXPECT_TRUE(registered().empty()) << "k " << k << " strict " << strict;
    }
  }
  sarn_sys_region_end();
  sarn_ts._sarn_sysmem_depth = 0;
}

// ---------------------------------------------------------------------------
// Kernels against plain arithmetic.

zp32_batch_mod batch_mod(const Vec &primes) {
  zp32_batch_mod m;
  memset(&m, 0, sizeof m);
  int c = 0;
  while (((u64)1 << c) <= primes[0]) c++;
  m.shift1 = c - 1;
  m.shift2 = c + 1;
  for (size_t q = 0; q < primes.size(); q++) {
    m.p[q] = primes[q];
    m.m[q] = (uint32_t)(((u64)1 << (2 * c)) / primes[q]);
    m.p2[q] = (u64)primes[q] * primes[q];
  }
  return m;
}

TEST(BatchKernels, RangeReductionAgainstPlainArithmetic) {
  std::mt19937_64 rng(19);
  for (const Build &b : builds())
    for (int i = 0; i < 4; i++)
      for (int bits : {2, 8, 17, 31}) {
        const uint32_t k = kSizes[i];
        SCOPED_TRACE(std::string(b.name) + " k " + std::to_string(k) + " bits " + std::to_string(bits));
        // The smallest and the largest prime of the length among the others.
        Vec primes = bits == 2 ? Vec(k, 3) : primes_of(rng, k, bits);
        if (bits > 2) {
          primes[0] = (uint32_t)n_nextprime((u64)1 << (bits - 1), 1);
          u64 top = ((u64)1 << bits) - 1;
          while (!n_is_prime(top)) top -= 2;
          primes[k - 1] = (uint32_t)top;
        }
        const zp32_batch_mod mod = batch_mod(primes);
        const uint32_t n = 37;
        std::vector<u64> acc((size_t)n * k + k), want;
        for (uint32_t x = 0; x < n; x++)
          for (uint32_t q = 0; q < k; q++) {
            const u64 p = primes[q], p2 = p * p;
            const u64 edge[] = {0, p2 - 1, p, p - 1, p2 - p, (p - 1) * (p - 1)};
            acc[(size_t)x * k + q] = x < 6 ? edge[x] : rng() % p2;
          }
        for (uint32_t q = 0; q < k; q++) acc[(size_t)n * k + q] = 12345;  // past the range
        want = acc;
        for (uint32_t x = 0; x < n; x++)
          for (uint32_t q = 0; q < k; q++) want[(size_t)x * k + q] %= primes[q];
        b.range[i](acc.data(), n, &mod);
        ASSERT_EQ(acc, want);
      }
}

TEST(BatchKernels, SubtractionOfTwoPrimesAgainstPlainArithmetic) {
  std::mt19937_64 rng(23);
  for (const Build &b : builds()) {
    for (int bits : {8, 31}) {
      const Vec primes = primes_of(rng, 2, bits);
      const zp32_batch_mod mod = batch_mod(primes);
      // A row of literal blocks and runs, one run longer than two chunks.
      Batch a;
      MRow r;
      uint32_t c = 3;
      for (int blk = 0; blk < 6; blk++) {
        const uint32_t len = blk == 2 ? 2100 : 1 + (uint32_t)(rng() % 30);
        for (uint32_t t = 0; t < len; t++) r.push_back({c++, {(uint32_t)(rng() % primes[0]), (uint32_t)(rng() % primes[1])}});
        c += 2 + (uint32_t)(rng() % 5);
      }
      manual_batch(a, primes, c + 4, 0, {}, {r});
      std::vector<u64> acc((size_t)(a.m.ncols + 1) * 2);
      for (size_t x = 0; x < acc.size(); x++) acc[x] = rng() % ((u64)primes[x % 2] * primes[x % 2]);
      for (int t = 0; t < 8; t++) {
        const size_t x = rng() % acc.size();
        acc[x] = t % 2 ? 0 : (u64)primes[x % 2] * primes[x % 2] - 1;
      }
      std::vector<uint8_t> flags(a.m.ncols + 16, 0), want_flags = flags;
      for (const Vec &mult : {Vec{0, primes[1] - 1}, Vec{primes[0] - 1, 1 + (uint32_t)(rng() % (primes[1] - 1))}}) {
        SCOPED_TRACE(std::string(b.name) + " bits " + std::to_string(bits));
        std::vector<u64> want = acc;
        for (const MTerm &t : r) {
          want_flags[t.col] = 1;
          for (uint32_t q = 0; q < 2; q++) {
            const u64 p2 = (u64)primes[q] * primes[q], x = want[(size_t)t.col * 2 + q], sub = (u64)mult[q] * t.val[q];
            want[(size_t)t.col * 2 + q] = x >= sub ? x - sub : x + p2 - sub;
          }
        }
        b.axpy2(acc.data(), flags.data(), &a.rows[0], mult.data(), &mod);
        ASSERT_EQ(acc, want);
        ASSERT_EQ(flags, want_flags);
      }
    }
  }
}

// The reducer form of a new row: the stream of its columns with runs from 4
// columns, a copy of its k residues per term, lead and start its first
// column.
TEST_F(Batches, ReducerFormsKeepKResiduesPerTerm) {
  std::mt19937_64 rng(29);
  for (const Build &b : builds())
    for (int i = 0; i < 4; i++) {
      const uint32_t k = kSizes[i];
      Vec cols;
      for (uint32_t c = 5; cols.size() < 60; c += 1 + (rng() % 3 == 0 ? (uint32_t)(rng() % 4) : 0)) cols.push_back(c);
      for (uint32_t n : {0u, 1u, 3u, 4u, 60u}) {
        Vec vals((size_t)n * k + 1);
        for (uint32_t &v : vals) v = (uint32_t)rng();
        sarn_arena arena;
        sarn_arena_init(&arena, 0);
        f4_row r;
        memset(&r, 0x5A, sizeof r);
        b.reducer[i](&r, cols.data(), vals.data(), n, &arena);
        Vec stream(2 * n + 2);
        stream.resize(stream_build_zp32(stream.data(), cols.data(), n, 4, nullptr, nullptr));
        EXPECT_EQ(Vec(r.stream, r.stream + r.stream_len), stream) << b.name << " k " << k << " n " << n;
        EXPECT_EQ(r.terms, n);
        EXPECT_EQ(Vec(r.coeffs, r.coeffs + (size_t)n * k), Vec(vals.begin(), vals.begin() + (size_t)n * k));
        EXPECT_NE(r.coeffs, vals.data());
        EXPECT_EQ(r.lead, n ? cols[0] : 0u);
        EXPECT_EQ(r.start, r.lead);
        EXPECT_EQ(r.source, 0u);
        EXPECT_EQ(r.mult, 0u);
        sarn_arena_clear(&arena);
      }
    }
}

// The smallest and the largest prime of 31 bits in one batch: the Barrett
// constants of both use the shared bit length.
TEST_F(Batches, ExtremePrimesOfOneLength) {
  Batch b;
  manual_batch(b, {1073741827, 2147483647u}, 8, 2, kRed, {{all(0, 5), all(3, 2), {4, {7, 9}}}, {all(2, 1), all(4, 3)}});
  const Result r = run_everywhere(b);
  expect_agreement(r, run_single(b));
  EXPECT_EQ(r.rows.size(), 2u);
}

}  // namespace
