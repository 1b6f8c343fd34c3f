// The row reduction modulo one prime: the single-row path against a dense
// reduced-row-echelon oracle (FLINT), the lane and random-combination paths
// against the single-row path in every processor build, the kernels of the
// lanes against plain arithmetic, the edge cases of the paths, expectations
// and refusals, the work space between calls, row signatures, the random
// variant's generator, threshold and block sizes, and the entry's checks.
#include <flint/nmod_mat.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <thread>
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
// The builds this processor runs, each with its members.

typedef void (*axpy_fn)(uint64_t *, uint8_t *, const f4_row *, const uint32_t *, uint64_t);
typedef uint32_t (*extract_fn)(state_k1 *, const uint64_t *, const uint32_t *, uint32_t, uint64_t *, uint32_t);

struct Build {
  const char *name;
  la_reduce_fn entry;  // the build's exported entry
  la_reduce_fn k1;
  la_reduce_fn lanes[4];   // b = 2, 4, 8, 16
  la_reduce_fn random[4];  // b = 2, 4, 8, 16
  axpy_fn axpy[4];
  extract_fn extract[4];
  uint32_t (*next_touched[2])(const uint8_t *, uint32_t, uint32_t);
  int (*logged)(int, const f4_matrix *, la_params_zp32 *, newrows_zp32 *, sarn_arena *, la_block_log *);
  uint64_t (*rand_state)(void);
  int (*threshold)(uint32_t);
  uint32_t (*draw)(uint64_t *, uint32_t);
  void (*state_init)(state_k1 *, const f4_matrix *, la_params_zp32 *, sarn_arena *);
  void (*state_free)(state_k1 *);
  const uint32_t *(*iota)(void);
};

const int kLanes[4] = {2, 4, 8, 16};

#define BUILD(label, ns, entry_fn)                                                                            \
  Build {                                                                                                     \
    label, entry_fn, ns::la_reduce_zp32_k1, {ns::lr_reduce_b2, ns::lr_reduce_b4, ns::lr_reduce_b8, ns::lr_reduce_b16}, \
        {ns::lr_reduce_random_b2, ns::lr_reduce_random_b4, ns::lr_reduce_random_b8, ns::lr_reduce_random_b16},      \
        {ns::axpy_row_b2, ns::axpy_row_b4, ns::axpy_row_b8, ns::axpy_row_b16},                                 \
        {ns::extract_lane_b2, ns::extract_lane_b4, ns::extract_lane_b8, ns::extract_lane_b16},                 \
        {ns::next_touched_b2, ns::next_touched_b8}, ns::lr_reduce_random_logged, ns::rand_state,              \
        ns::rand_threshold, ns::rand_draw, ns::state_init_k1, ns::state_free_k1, ns::iota_ready               \
  }

int detected_level() {
  int d, a;
  sarn_simd_detect(&d, &a);
  return d;
}

const std::vector<Build> &builds() {
  static std::vector<Build> b = [] {
    std::vector<Build> v = {BUILD("generic", la_generic, la_reduce_zp32)};
    // The generic entry forwards; the generic build itself is reached
    // through its namespace.
    v[0].entry = la_generic::la_reduce;
    if (detected_level() >= 256) v.push_back(BUILD("avx2", la_avx2, la_reduce_zp32_avx2));
    if (detected_level() >= 512) v.push_back(BUILD("avx512", la_avx512, la_reduce_zp32_avx512));
    return v;
  }();
  return b;
}

// ---------------------------------------------------------------------------
// Running a reduction.

struct Options {
  int lanes = 1;
  int keep_used = 1;
  int random = 0;
  int strict = 0;
  bool sigs = false;
  bool stats = true;
  const Vec *expected_leads = nullptr;
  std::vector<Vec> *expected = nullptr;  // per output row; an empty vector with null_rows[q] = true: no expectation
  std::vector<bool> *null_expected = nullptr;
  la_ws_zp32 *ws = nullptr;
};

struct Result : RowOutputs {
  int ret = -1;
  int status = -1;
  std::vector<OutRow> rows;
  std::vector<f4_row_sig> sigs;
  uint64_t zero_rows = 0;
  double seconds[2] = {0, 0};
  bool record_zero = false;  // the new-rows record came back zeroed

  bool same_rows(const Result &o) const { return ret == o.ret && status == o.status && rows == o.rows; }
  // Everything a lane path must share with the single-row path.
  bool same(const Result &o) const {
    return same_rows(o) && outcome == o.outcome && used == o.used && lead == o.lead && zero_rows == o.zero_rows;
  }
};

std::string describe(const Result &r) {
  std::string s = "ret " + std::to_string(r.ret) + " status " + std::to_string(r.status) + " rows " +
                  std::to_string(r.rows.size()) + " zero " + std::to_string(r.zero_rows) + " leads";
  for (const OutRow &o : r.rows) s += " " + std::to_string(o.lead);
  return s;
}


Result run(la_reduce_fn fn, const Matrix &a, const Options &o = Options()) {
  Result r;
  const uint32_t nlow = a.m.nlow;
  la_params_zp32 req;
  memset(&req, 0, sizeof req);
  req.k = 1;
  req.lanes = o.lanes;
  req.primes[0] = a.p;
  req.keep_used = o.keep_used;
  req.random_allowed = o.random;
  req.strict = o.strict;
  r.attach(req, nlow, a.npiv);
  r.sigs.assign(nlow + 1, f4_row_sig{});
  for (f4_row_sig &s : r.sigs) memset(&s, 0xFF, sizeof s);
  if (o.sigs) req.row_sigs = r.sigs.data();
  Expectations ex;
  ex.attach(req, o.expected_leads, o.expected, o.null_expected);
  f4_stats stats;
  memset(&stats, 0, sizeof stats);
  if (o.stats) req.stats = &stats;
  req.ws = o.ws;
  req.statuses[0] = 99;
  for (int i = 1; i < 16; i++) req.statuses[i] = 40 + i;
  sarn_arena arena;
  sarn_arena_init(&arena, 0);
  newrows_zp32 nr;
  memset(&nr, 0x5A, sizeof nr);  // the reduction zeroes it first
  r.ret = fn(&a.m, &req, &nr, &arena);
  r.status = req.statuses[0];
  for (int i = 1; i < 16; i++) EXPECT_EQ(req.statuses[i], 40 + i) << "a status beyond the first prime";
  r.rows = take_rows(nr, 1, &r.record_zero);
  sarn_arena_clear(&arena);
  r.zero_rows = stats.zero_rows;
  r.seconds[0] = stats.la_seconds[0];
  r.seconds[1] = stats.la_seconds[1];
  r.detach();
  r.sigs.pop_back();
  return r;
}

// The new rows are monic, in decreasing order of lead column, with no term
// in a pivot column or in another new row's lead column.
void expect_reduced_echelon(const Matrix &a, const Result &r) {
  std::vector<bool> lead(a.ncols, false);
  for (const OutRow &o : r.rows) lead[o.lead] = true;
  for (size_t q = 0; q < r.rows.size(); q++) {
    const OutRow &o = r.rows[q];
    ASSERT_FALSE(o.cols.empty());
    EXPECT_EQ(o.cols[0], o.lead);
    EXPECT_EQ(o.vals[0], 1u);
    EXPECT_GE(o.lead, a.npiv);
    if (q > 0) EXPECT_LT(o.lead, r.rows[q - 1].lead);
    for (size_t t = 1; t < o.cols.size(); t++) {
      EXPECT_GT(o.cols[t], o.cols[t - 1]);
      EXPECT_FALSE(lead[o.cols[t]]) << "a term at another new row's lead";
      EXPECT_NE(o.vals[t], 0u);
    }
  }
}

const uint32_t kPrimes[] = {3, 5, 7, 251, 31607, 65521, 1000003, 1073741789, 2147483647u};

// Every path of every build on one matrix: the single-row path, the four
// lane counts and, unless strict or told otherwise, the four random
// variants.  All must agree with the generic single-row result, which is
// returned.
Result run_all(const Matrix &a, Options o, bool with_random = true) {
  o.lanes = 1;
  o.random = 0;
  const Result ref = run(builds()[0].k1, a, o);
  for (const Build &b : builds()) {
    SCOPED_TRACE(b.name);
    EXPECT_TRUE(run(b.k1, a, o).same(ref)) << "k1";
    for (int i = 0; i < 4; i++) {
      Options l = o;
      l.lanes = kLanes[i];
      const Result r = run(b.lanes[i], a, l);
      EXPECT_TRUE(r.same(ref)) << "b" << kLanes[i] << ": " << describe(r) << " / " << describe(ref);
      if (with_random && !o.strict) {
        l.random = 1;
        const Result q = run(b.random[i], a, l);
        EXPECT_TRUE(q.same_rows(ref)) << "random b" << kLanes[i] << ": " << describe(q) << " / " << describe(ref);
      }
    }
  }
  return ref;
}

// ---------------------------------------------------------------------------
// The single-row path against the oracles.

TEST_F(Reduce, SingleRowMatchesTheEchelonOracle) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 240; trial++) {
    const uint32_t p = kPrimes[trial % 9];
    Matrix a;
    make_matrix(a, random_shape(rng, p, trial % 4 == 0 ? 160 : 60), rng(), random_runmin(rng));
    const std::vector<OutRow> want = echelon_oracle(a);
    const Outcomes oc = row_by_row(a);
    for (const Build &b : builds()) {
      SCOPED_TRACE(std::string(b.name) + " trial " + std::to_string(trial) + " p " + std::to_string(p));
      const Result r = run(b.k1, a);
      ASSERT_EQ(r.ret, 1);
      EXPECT_EQ(r.status, 0);
      ASSERT_EQ(r.rows, want);
      expect_reduced_echelon(a, r);
      EXPECT_EQ(r.outcome, oc.outcome);
      EXPECT_EQ(r.used, oc.used);
      EXPECT_EQ(r.zero_rows, oc.zero_rows);
      for (size_t i = 0; i < oc.lead.size(); i++)
        EXPECT_EQ(r.lead[i], oc.outcome[i] ? oc.lead[i] : 0xABCDEFu) << "row " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Lanes and random combinations against the single-row path, in every build.

// The signature the lanes must give a row that was non-zero at the pivot
// columns `hit` when they were eliminated.
f4_row_sig signature_of(const Vec &hit) {
  f4_row_sig s;
  memset(&s, 0xFF, sizeof s);
  for (uint32_t c : hit)
    for (uint32_t k = 1; k <= 16; k++) {
      uint32_t h = c + k * 0x9E3779B9u;
      h *= 0x9E3779B1u;
      h ^= h >> 15;
      h *= 0x85EBCA77u;
      h ^= h >> 13;
      s.h[k - 1] = std::min(s.h[k - 1], h);
    }
  return s;
}

bool same_sig(const f4_row_sig &a, const f4_row_sig &b) { return memcmp(&a, &b, sizeof a) == 0; }

// Each row of `part` lies in the space of the reduced echelon rows `full`.
bool in_span(const std::vector<OutRow> &part, const std::vector<OutRow> &full, uint32_t p) {
  std::map<uint32_t, const OutRow *> by_lead;
  for (const OutRow &f : full) by_lead[f.lead] = &f;
  for (const OutRow &r : part) {
    std::map<uint32_t, u64> v;
    for (size_t t = 0; t < r.cols.size(); t++) v[r.cols[t]] = r.vals[t];
    std::map<uint32_t, u64> sum;
    for (const auto &[lead, f] : by_lead) {
      const u64 c = v.count(lead) ? v[lead] : 0;
      if (!c) continue;
      for (size_t t = 0; t < f->cols.size(); t++) sum[f->cols[t]] = (sum[f->cols[t]] + c * f->vals[t]) % p;
    }
    for (auto it = sum.begin(); it != sum.end();) it = it->second ? std::next(it) : sum.erase(it);
    if (sum != v) return false;
  }
  return true;
}

TEST_F(Reduce, LanesAndRandomMatchSingleRowInEveryBuild) {
  std::mt19937_64 rng(23);
  const std::vector<Build> &bs = builds();
  int random_short = 0, random_compared = 0;
  for (int trial = 0; trial < 1500; trial++) {
    const uint32_t p = kPrimes[rng() % 9];
    Matrix a;
    make_matrix(a, random_shape(rng, p, trial % 10 == 0 ? 150 : 50), rng(), random_runmin(rng));
    const Outcomes oc = row_by_row(a);
    Options o;
    o.sigs = true;
    const Result ref = run(bs[0].k1, a, o);
    ASSERT_EQ(ref.ret, 1);
    for (const f4_row_sig &s : ref.sigs) ASSERT_TRUE(same_sig(s, signature_of({}))) << "k1 wrote signatures";
    std::vector<Result> randoms(4);
    std::vector<uint64_t> state_before(4);
    for (size_t bi = 0; bi < bs.size(); bi++) {
      const Build &b = bs[bi];
      SCOPED_TRACE(std::string(b.name) + " trial " + std::to_string(trial) + " p " + std::to_string(p));
      ASSERT_TRUE(run(b.k1, a, o).same(ref));
      for (int i = 0; i < 4; i++) {
        Options l = o;
        l.lanes = kLanes[i];
        const Result r = run(b.lanes[i], a, l);
        ASSERT_TRUE(r.same(ref)) << "b" << kLanes[i] << ": " << describe(r) << " / " << describe(ref);
        for (size_t row = 0; row < oc.pivots_hit.size(); row++)
          ASSERT_TRUE(same_sig(r.sigs[row], signature_of(oc.pivots_hit[row]))) << "signature of row " << row;
        // Random combinations: the same rows unless a block ended on
        // vanishing combinations early, and then rows of the same space.
        l.random = 1;
        const uint64_t s0 = b.rand_state();
        const Result q = run(b.random[i], a, l);
        for (const f4_row_sig &s : q.sigs) ASSERT_TRUE(same_sig(s, signature_of({})));
        ASSERT_EQ(q.ret, 1);
        if (q.rows.size() == ref.rows.size()) {
          ASSERT_TRUE(q.same_rows(ref)) << "random b" << kLanes[i];
          ASSERT_EQ(q.zero_rows, ref.zero_rows);
        } else {
          ASSERT_LT(q.rows.size(), ref.rows.size());
          ASSERT_LT(p, 1u << 20) << "a large prime lost rows to a vanishing combination";
          ASSERT_TRUE(in_span(q.rows, ref.rows, p));
          expect_reduced_echelon(a, q);
          random_short++;
        }
        // Every build draws the same multipliers from the same state, so
        // even a block that ended early ends alike.
        if (bi == 0) {
          randoms[i] = q;
          state_before[i] = s0;
        } else if (s0 == state_before[i]) {
          ASSERT_TRUE(q.same_rows(randoms[i])) << "random b" << kLanes[i] << " differs between builds";
          random_compared++;
        }
      }
    }
  }
  if (bs.size() > 1) EXPECT_GT(random_compared, 1000);
  RecordProperty("random_blocks_ended_early", random_short);
}

// ---------------------------------------------------------------------------
// The kernels of the lanes against plain arithmetic.

TEST_F(Reduce, LaneKernelsAgainstPlainArithmetic) {
  std::mt19937_64 rng(5);
  for (const Build &b : builds()) {
    b.iota();
    for (int i = 0; i < 4; i++) {
      const uint32_t B = (uint32_t)kLanes[i];
      for (uint32_t p : {3u, 65521u, 2147483647u}) {
        SCOPED_TRACE(std::string(b.name) + " b" + std::to_string(B) + " p " + std::to_string(p));
        const u64 p2 = (u64)p * p;
        // A row of literal blocks and runs, one run longer than two chunks.
        Matrix a;
        Row r;
        uint32_t c = 3;
        for (int blk = 0; blk < 6; blk++) {
          const uint32_t len = blk == 2 ? 2100 : 1 + (uint32_t)(rng() % 30);
          for (uint32_t k = 0; k < len; k++) r.push_back({c++, residue(rng, p, false)});
          c += 2 + (uint32_t)(rng() % 5);
        }
        manual(a, p, c + 4, 0, {}, {r}, 16);
        const uint32_t ncols = a.ncols;
        std::vector<u64> acc((size_t)(ncols + 2) * B), want;
        for (u64 &x : acc) x = rng() % p2;
        for (int k = 0; k < 8; k++) acc[rng() % acc.size()] = k % 2 ? 0 : p2 - 1;
        std::vector<uint8_t> flags(ncols + 16, 0), want_flags(ncols + 16, 0);
        Vec mult(B);
        for (uint32_t l = 0; l < B; l++) mult[l] = l == 1 ? 0 : l == 2 ? p - 1 : residue(rng, p, false);
        want = acc;
        for (const Term &t : r) {
          want_flags[t.col] = 1;
          for (uint32_t l = 0; l < B; l++) {
            const u64 x = want[(size_t)t.col * B + l], sub = (u64)mult[l] * t.val;
            want[(size_t)t.col * B + l] = x >= sub ? x - sub : x + p2 - sub;
          }
        }
        b.axpy[i](acc.data(), flags.data(), &a.rows[0], mult.data(), p2);
        ASSERT_EQ(acc, want);
        ASSERT_EQ(flags, want_flags);
        // Extraction: the lane's residues at the listed columns, zeros left out.
        la_params_zp32 req;
        memset(&req, 0, sizeof req);
        req.k = 1;
        req.primes[0] = p;
        f4_matrix m{};
        m.ncols = ncols;
        state_k1 st;
        b.state_init(&st, &m, &req, nullptr);
        Vec list;
        for (uint32_t x = 0; x < ncols; x += 1 + (uint32_t)(rng() % 3)) list.push_back(x);
        for (uint32_t x : list)
          if (rng() % 4 == 0) acc[(size_t)x * B + B - 1] = p * (u64)(rng() % p);  // residue 0, raw value not
        std::vector<u64> vals(ncols + 1);
        for (uint32_t lane : {0u, B - 1}) {
          const uint32_t t = b.extract[i](&st, acc.data(), list.data(), (uint32_t)list.size(), vals.data(), lane);
          Vec cols, res;
          for (uint32_t x : list)
            if (acc[(size_t)x * B + lane] % p) {
              cols.push_back(x);
              res.push_back((uint32_t)(acc[(size_t)x * B + lane] % p));
            }
          ASSERT_EQ(Vec(st.col_scratch, st.col_scratch + t), cols);
          ASSERT_EQ(Vec(st.val_scratch, st.val_scratch + t), res);
        }
        b.state_free(&st);
      }
    }
  }
}

// The search of the next flag: every start and limit around the 8-byte
// words, against a plain scan.
TEST(LaneKernels, NextTouchedFlag) {
  std::mt19937_64 rng(9);
  for (const Build &b : builds())
    for (int trial = 0; trial < 40; trial++) {
      std::vector<uint8_t> flags(96 + 16, 0);
      for (int k = 0; k < trial % 7; k++) flags[rng() % 96] = 1 + (uint8_t)(rng() % 200);
      for (uint32_t first = 0; first <= 96; first++)
        for (uint32_t limit = first; limit <= 96; limit += 1 + (limit % 5)) {
          uint32_t want = first;
          while (want < limit && !flags[want]) want++;
          for (auto fn : b.next_touched) ASSERT_EQ(fn(flags.data(), first, limit), want) << b.name;
        }
    }
}


// ---------------------------------------------------------------------------
// Edge cases, through every path of every build.

const uint32_t P = 1000003;

// Reducers over columns [0, npiv): reducer j = x_j + 3 x_(j+1) + (2 + c) x_c
// for every third column c from npiv on, coefficients modulo p.
std::vector<Row> chain_reducers(uint32_t npiv, uint32_t ncols, uint32_t p = 1000003) {
  std::vector<Row> red;
  for (uint32_t j = 0; j < npiv; j++) {
    Row r = {{j, 1}};
    if (j + 1 < npiv) r.push_back({j + 1, 3 % p});
    for (uint32_t c = npiv; c < ncols; c += 3) r.push_back({c, (2 + c) % p});
    red.push_back(r);
  }
  return red;
}

Row scaled(const Row &r, uint32_t c, uint32_t p) {
  Row out = r;
  for (Term &t : out) t.val = (uint32_t)mulmod(t.val, c, p);
  return out;
}

TEST_F(Reduce, NoRowsToReduce) {
  Matrix a;
  manual(a, P, 9, 4, chain_reducers(4, 9), {});
  const Result r = run_all(a, Options());
  EXPECT_EQ(r.ret, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.rows.empty());
  EXPECT_FALSE(r.record_zero) << "the four arrays hold one zero entry";
  EXPECT_EQ(r.zero_rows, 0u);
}

TEST_F(Reduce, EveryRowVanishes) {
  const std::vector<Row> red = chain_reducers(5, 12);
  std::vector<Row> low;
  for (uint32_t i = 0; i < 11; i++) low.push_back(scaled(red[i % 5], 7 + i, P));
  Matrix a;
  manual(a, P, 12, 5, red, low);
  Result r = run_all(a, Options());
  EXPECT_EQ(r.ret, 1);
  EXPECT_TRUE(r.rows.empty());
  EXPECT_EQ(r.outcome, std::vector<uint8_t>(11, 0));
  EXPECT_EQ(r.zero_rows, 11u);
  Options strict;
  strict.strict = 1;
  r = run_all(a, strict);
  EXPECT_EQ(r.ret, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.record_zero);
}

TEST_F(Reduce, NoColumnCanBecomeANewLead) {
  std::mt19937_64 rng(3);
  Matrix a;
  Shape s{40, 40, 30, P, 20, 30};
  make_matrix(a, s, rng(), 4);
  Result r = run_all(a, Options());
  EXPECT_EQ(r.ret, 1);
  EXPECT_TRUE(r.rows.empty());
  EXPECT_EQ(r.zero_rows, 30u);
  Options strict;
  strict.strict = 1;
  EXPECT_EQ(run_all(a, strict).status, 1);
}

// The sum of c times r over the given rows, columns increasing.
Row combine(const std::vector<std::pair<Row, uint32_t>> &parts, uint32_t p) {
  std::map<uint32_t, u64> sum;
  for (const auto &[r, c] : parts)
    for (const Term &t : r) sum[t.col] = (sum[t.col] + (u64)c * t.val) % p;
  Row out;
  for (const auto &[col, v] : sum)
    if (v) out.push_back({col, (uint32_t)v});
  return out;
}

// A lone term with coefficient 5, then two equal rows (one block for every
// lane count) and their multiple plus a reducer: the lone term becomes the
// monic row of one term, the first of the equal rows becomes new, the other
// two vanish.
TEST_F(Reduce, EqualRowsInOneBlockAndALoneTerm) {
  const std::vector<Row> red = chain_reducers(3, 10);
  const Row r0 = {{1, 4}, {2, 9}, {5, 6}, {7, 1}};
  Matrix a;
  manual(a, P, 10, 3, red, {{{8, 5}}, r0, r0, combine({{r0, 3}, {red[1], 1}}, P)});
  const Result r = run_all(a, Options());
  ASSERT_EQ(r.ret, 1);
  EXPECT_EQ(r.outcome, (std::vector<uint8_t>{1, 1, 0, 0}));
  EXPECT_EQ(r.zero_rows, 2u);
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0].cols, Vec{8});
  EXPECT_EQ(r.rows[0].vals, Vec{1});
  EXPECT_EQ(r.rows, echelon_oracle(a));
}

// 5, 13 and 21 independent rows: the last block of each lane count is short.
TEST_F(Reduce, ShortLastBlock) {
  for (uint32_t n : {5u, 13u, 21u}) {
    std::vector<Row> low;
    for (uint32_t i = 0; i < n; i++) low.push_back({{4 + 2 * (n - 1 - i), 2 + i}, {4 + 2 * n, 1 + i}});
    Matrix a;
    manual(a, P, 5 + 2 * n, 4, chain_reducers(4, 5 + 2 * n), low);
    const Result r = run_all(a, Options());
    ASSERT_EQ(r.rows.size(), n);
    EXPECT_EQ(r.rows, echelon_oracle(a));
    EXPECT_EQ(r.outcome, std::vector<uint8_t>(n, 1));
  }
}

// New rows each holding the next one's lead column: row i has lead 2i + 1
// and a term at 2i + 3, the lead of row i + 1 (rows in decreasing lead
// order).  The final phase interreduces them batch by batch, ending with
// every row zero at every other lead.
TEST_F(Reduce, ChainOfNewRowsIsInterreduced) {
  const uint32_t n = 37, ncols = 2 * n + 4;
  std::vector<Row> low;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t lead = 1 + 2 * i;
    Row r = {{lead, 3 + i}, {lead + 1, 5}};
    if (i + 1 < n) r.push_back({lead + 2, 7 + i});
    r.push_back({ncols - 1, 11});
    low.push_back(r);
  }
  Matrix a;
  manual(a, 2147483647u, ncols, 1, {{{0, 1}, {ncols - 2, 9}}}, low);
  const Result r = run_all(a, Options());
  ASSERT_EQ(r.rows.size(), n);
  EXPECT_EQ(r.rows, echelon_oracle(a));
  expect_reduced_echelon(a, r);
}

TEST_F(Reduce, KeepUsedOffWritesOnlyVanishedOutcomes) {
  const std::vector<Row> red = chain_reducers(3, 10);
  Matrix a;
  manual(a, P, 10, 3, red, {{{1, 2}, {2, 6}, {5, 1}}, scaled(red[2], 4, P)});
  Options o;
  o.keep_used = 0;
  const Result r = run_all(a, o);
  // Rows by decreasing lead: the multiple of reducer 2 first.
  EXPECT_EQ(r.outcome, (std::vector<uint8_t>{0, 7}));
  EXPECT_EQ(r.used, std::vector<uint8_t>(4, 0));
  EXPECT_EQ(r.lead[0], 0xABCDEFu);
  EXPECT_EQ(r.lead[1], row_by_row(a).lead[1]);
}

// ---------------------------------------------------------------------------
// Expectations of a replay: expected row leads, and expected supports of the
// output rows (extra columns take 0; a computed column outside gives 3; a
// support that starts elsewhere gives 2; an empty one gives 3).

struct ExpectCase {
  const char *name;
  int row;      // the output row whose support is changed
  int change;   // 0 exact, 1 extra column, 2 a column missing, 3 other first column, 4 empty, 5 null entry
  int ret, status;
};

TEST_F(Reduce, ExpectedSupportsAndLeads) {
  std::mt19937_64 rng(77);
  // A random matrix whose output has a row with at least three terms that
  // needed interreduction, and the chain.
  for (int m = 0; m < 2; m++) {
    Matrix a;
    if (m == 0) {
      Shape s{70, 30, 30, P, 10, 20};
      make_matrix(a, s, 1234, 16);
    } else {
      std::vector<Row> low;
      for (uint32_t i = 0; i < 12; i++) low.push_back({{1 + 2 * i, 2}, {2 + 2 * i, 1}, {3 + 2 * i, 5}, {30, 1}});
      manual(a, P, 31, 1, {{{0, 1}}}, low);
    }
    const Result base = run(builds()[0].k1, a);
    ASSERT_GE(base.rows.size(), 3u);
    int row = -1;
    for (size_t q = 1; q < base.rows.size() && row < 0; q++)
      if (base.rows[q].cols.size() >= 3) row = (int)q;
    ASSERT_GE(row, 0);
    const ExpectCase cases[] = {
        {"exact", row, 0, 1, 0},        {"extra column", row, 1, 1, 0}, {"missing column", row, 2, 0, 3},
        {"other first column", row, 3, 0, 2}, {"empty", row, 4, 0, 3}, {"no expectation", row, 5, 1, 0},
        {"first row missing a column", 0, 2, 0, 3},
    };
    for (const ExpectCase &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " matrix " + std::to_string(m));
      std::vector<Vec> sup;
      for (const OutRow &o : base.rows) sup.push_back(o.cols);
      std::vector<bool> none(sup.size(), false);
      Vec &e = sup[c.row];
      const uint32_t lead = e[0];
      uint32_t extra = UINT32_MAX;
      if (c.change == 1) {
        for (uint32_t x = lead + 1; x < a.ncols && extra == UINT32_MAX; x++)
          if (std::find(e.begin(), e.end(), x) == e.end()) extra = x;
        ASSERT_NE(extra, UINT32_MAX);
        e.insert(std::upper_bound(e.begin(), e.end(), extra), extra);
      }
      if (c.change == 2) e.erase(e.begin() + 1);
      if (c.change == 3) e.insert(e.begin(), lead - 1);
      if (c.change == 4) e.clear();
      if (c.change == 5) none[c.row] = true;
      Options o;
      o.strict = m == 1;  // the random matrix has rows that vanish
      o.expected = &sup;
      o.null_expected = &none;
      const Result r = run_all(a, o);
      EXPECT_EQ(r.ret, c.ret);
      EXPECT_EQ(r.status, c.status);
      if (r.ret != 1) {
        EXPECT_TRUE(r.record_zero);
        continue;
      }
      for (size_t q = 0; q < r.rows.size(); q++) {
        const OutRow &got = r.rows[q], &want = base.rows[q];
        EXPECT_EQ(got.lead, want.lead);
        if (none[q]) {
          EXPECT_EQ(got, want);
          continue;
        }
        EXPECT_TRUE(got.cols.empty()) << "a row laid on its support keeps no columns";
        ASSERT_EQ(got.vals.size(), sup[q].size());
        for (size_t l = 0; l < sup[q].size(); l++) {
          auto it = std::find(want.cols.begin(), want.cols.end(), sup[q][l]);
          EXPECT_EQ(got.vals[l], it == want.cols.end() ? 0u : want.vals[it - want.cols.begin()]);
        }
      }
    }
    // Expected row leads: those of the reduction itself pass, one changed
    // lead refuses with 2.
    Vec leads(a.m.nlow, 0);
    for (uint32_t i = 0; i < a.m.nlow; i++) leads[i] = base.outcome[i] ? base.lead[i] : 0;
    Options o;
    o.strict = m == 1;
    o.expected_leads = &leads;
    EXPECT_EQ(run_all(a, o, false).ret, 1);
    for (uint32_t i = 0; i < a.m.nlow; i++)
      if (base.outcome[i]) {
        leads[i]++;
        break;
      }
    const Result r = run_all(a, o, false);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.status, 2);
  }
}


// ---------------------------------------------------------------------------
// The work space between calls.

bool zero_bytes(const void *p, uint64_t n, uint64_t skip_at = UINT64_MAX) {
  const uint8_t *b = (const uint8_t *)p;
  for (uint64_t i = 0; i < n; i++)
    if (b[i] && i != skip_at) return false;
  return true;
}

TEST_F(Reduce, WorkSpaceIsCleanAfterSuccessAndCleanedAfterRefusal) {
  std::mt19937_64 rng(41);
  Matrix a;
  make_matrix(a, Shape{120, 50, 40, 65521, 12, 40}, rng(), 16);
  Matrix b;  // every row vanishes: refused when strict
  manual(b, 65521, 12, 5, chain_reducers(5, 12), {scaled(chain_reducers(5, 12)[1], 3, 65521)});
  const Result want = run(builds()[0].k1, a);
  for (const Build &bd : builds())
    for (int i = 0; i < 4; i++)
      for (int random = 0; random < 2; random++) {
        SCOPED_TRACE(std::string(bd.name) + " b" + std::to_string(kLanes[i]) + (random ? " random" : ""));
        la_ws_zp32 ws;
        memset(&ws, 0, sizeof ws);
        // Larger than the reduction needs, with a mark in the last byte of
        // each buffer: a reduction clears only what it used.
        la_ws_reserve_zp32(&ws, 1 << 20, 1 << 12);
        const uint64_t acc_last = ws.acc_bytes - 1, flag_last = ws.flag_bytes - 1;
        ((uint8_t *)ws.acc)[acc_last] = 0x77;
        ws.flags[flag_last] = 0x77;
        Options o;
        o.ws = &ws;
        o.lanes = kLanes[i];
        o.random = random;
        la_reduce_fn fn = random ? bd.random[i] : bd.lanes[i];
        EXPECT_TRUE(run(fn, a, o).same_rows(want));
        EXPECT_EQ(ws.dirty, 0);
        EXPECT_TRUE(zero_bytes(ws.acc, ws.acc_bytes, acc_last));
        EXPECT_TRUE(zero_bytes(ws.flags, ws.flag_bytes, flag_last));
        EXPECT_EQ(((uint8_t *)ws.acc)[acc_last], 0x77) << "the whole buffer was cleared";
        EXPECT_EQ(ws.flags[flag_last], 0x77);
        // A refusal leaves the work space dirty; the next call starts from
        // zero buffers whatever they held.
        Options strict = o;
        strict.strict = 1;
        strict.random = 0;
        EXPECT_EQ(run(bd.lanes[i], b, strict).status, 1);
        EXPECT_EQ(ws.dirty, 1);
        memset(ws.acc, 0x3C, ws.acc_bytes);
        memset(ws.flags, 1, ws.flag_bytes);
        EXPECT_TRUE(run(fn, a, o).same_rows(want));
        EXPECT_EQ(ws.dirty, 0);
        EXPECT_TRUE(zero_bytes(ws.acc, ws.acc_bytes));
        EXPECT_TRUE(zero_bytes(ws.flags, ws.flag_bytes));
        la_ws_free_zp32(&ws);
      }
}

// At system-memory depth 1 every allocation of a reduction is a system
// block: after the new rows are released none may be left.
TEST_F(Reduce, NothingLeftOnSystemBlocks) {
  std::mt19937_64 rng(43);
  Matrix a;
  make_matrix(a, Shape{90, 30, 30, 31, 15, 30}, rng(), 4);
  sarn_ts._sarn_sysmem_depth = 1;
  sarn_sys_region_begin();
  for (const Build &b : builds()) {
    std::vector<la_reduce_fn> fns = {b.k1};
    for (int i = 0; i < 4; i++) {
      fns.push_back(b.lanes[i]);
      fns.push_back(b.random[i]);
    }
    for (la_reduce_fn fn : fns) {
      Options o;
      o.lanes = 8;
      EXPECT_EQ(run(fn, a, o).ret, 1);
      EXPECT_TRUE(registered().empty()) << b.name;
      o.strict = 1;
      EXPECT_EQ(run(fn == b.k1 ? fn : b.lanes[2], a, o).ret, 0);
      EXPECT_TRUE(registered().empty()) << b.name << " after a refusal";
    }
  }
  sarn_sys_region_end();
  sarn_ts._sarn_sysmem_depth = 0;
}

// Both row-reduction times reach the statistics, also after a refusal.
TEST_F(Reduce, StatisticsReceiveBothTimes) {
  std::mt19937_64 rng(47);
  Matrix a;
  make_matrix(a, Shape{400, 200, 300, 1073741789, 5, 30}, rng(), 16);
  for (const Build &b : builds())
    for (la_reduce_fn fn : {b.k1, b.lanes[2], b.random[2]})
      for (int strict : {0, 1}) {
        if (strict && fn == b.random[2]) continue;
        Options o;
        o.strict = strict;
        const Result r = run(fn, a, o);
        EXPECT_EQ(r.ret, !strict);
        EXPECT_GT(r.seconds[0], 0.0) << b.name;
        EXPECT_GT(r.seconds[1], 0.0) << b.name;
      }
}

// ---------------------------------------------------------------------------
// The random-combination variant.

TEST(RandomCombinations, VanishingThreshold) {
  const struct {
    uint32_t p;
    int i;
  } cases[] = {{3, 19}, {5, 13}, {7, 11}, {251, 4}, {31607, 3}, {31627, 2}, {999999937, 2},
               {1000000000, 1}, {1000000007, 1}, {2147483647u, 1}};
  for (const Build &b : builds())
    for (const auto &c : cases) EXPECT_EQ(b.threshold(c.p), c.i) << b.name << " p " << c.p;
}

// The draws: the 64-bit mixing generator's output, high half, modulo p - 1,
// plus 1.  Written here from its definition.
TEST(RandomCombinations, DrawsFromTheMixingGenerator) {
  for (const Build &b : builds())
    for (uint32_t p : {3u, 31607u, 2147483647u}) {
      uint64_t s = 0x92D68CA2u, ref = s;
      for (int k = 0; k < 1000; k++) {
        ref += 0x9E3779B97F4A7C15u;
        uint64_t z = ref;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        const uint32_t u = b.draw(&s, p);
        ASSERT_EQ(u, 1 + (z >> 32) % (p - 1)) << b.name;
        ASSERT_EQ(s, ref);
        ASSERT_GE(u, 1u);
        ASSERT_LT(u, p);
      }
    }
}

// The inverse of the generator's increment modulo 2^64: the state moves by
// draws times the increment, so draws = moved times this.
uint64_t draws_between(uint64_t before, uint64_t after) {
  const uint64_t g = 0x9E3779B97F4A7C15u;
  uint64_t inv = g;
  for (int k = 0; k < 6; k++) inv *= 2 - g * inv;
  return (after - before) * inv;
}

struct Logged {
  Result r;
  Vec rows, passes, found;
  uint64_t draws;
};

Logged run_logged(const Build &b, int lanes, const Matrix &a) {
  Logged out;
  std::vector<uint32_t> rows(512), passes(512), found(512);
  la_block_log log = {512, 0, rows.data(), passes.data(), found.data()};
  const uint64_t s0 = b.rand_state();
  static thread_local la_block_log *cur_log;
  static thread_local int cur_lanes;
  static thread_local const Build *cur_build;
  cur_log = &log;
  cur_lanes = lanes;
  cur_build = &b;
  Options o;
  o.lanes = lanes;
  o.random = 1;
  out.r = run(
      [](const f4_matrix *m, la_params_zp32 *req, newrows_zp32 *nr, sarn_arena *arena) {
        return cur_build->logged(cur_lanes, m, req, nr, arena, cur_log);
      },
      a, o);
  EXPECT_LE(log.n, log.cap);
  out.rows.assign(rows.begin(), rows.begin() + log.n);
  out.passes.assign(passes.begin(), passes.begin() + log.n);
  out.found.assign(found.begin(), found.begin() + log.n);
  out.draws = draws_between(s0, b.rand_state());
  uint64_t drawn = 0;
  for (uint32_t k = 0; k < log.n; k++) drawn += (uint64_t)rows[k] * passes[k] * lanes;
  EXPECT_EQ(out.draws, drawn) << "each pass draws b multipliers per row of its block";
  return out;
}

// Rows that all depend on the reducer rows: every block ends after i
// vanishing combinations, that is after ceil(i / b) passes (one pass from
// 10^9 on), with its rows counted as vanished, and the block size grows from
// 4b to 64b.
TEST_F(Reduce, RandomBlocksGrowOnDependentRows) {
  const struct {
    uint32_t p, vanish;
  } primes[] = {{1000000007, 1}, {3, 19}};
  for (const auto &pc : primes) {
    const std::vector<Row> red = chain_reducers(40, 60, pc.p);
    std::mt19937_64 rng(53);
    std::vector<Row> low;
    for (int i = 0; i < 2100; i++) low.push_back(scaled(red[rng() % 40], residue(rng, pc.p), pc.p));
    Matrix a;
    manual(a, pc.p, 60, 40, red, low);
    for (const Build &b : builds())
      for (int i = 0; i < 4; i++) {
        const uint32_t B = kLanes[i];
        SCOPED_TRACE(std::string(b.name) + " b" + std::to_string(B) + " p " + std::to_string(pc.p));
        const Logged l = run_logged(b, (int)B, a);
        EXPECT_EQ(l.r.ret, 1);
        EXPECT_TRUE(l.r.rows.empty());
        EXPECT_EQ(l.r.zero_rows, 2100u);
        ASSERT_GE(l.rows.size(), 3u);
        EXPECT_EQ(l.rows[0], 4 * B);
        EXPECT_EQ(l.rows[1], std::min(64 * B, (B - 1) * 4 * B));
        for (size_t k = 1; k + 1 < l.rows.size(); k++) EXPECT_GE(l.rows[k], l.rows[k - 1]);
        EXPECT_EQ(*std::max_element(l.rows.begin(), l.rows.end()), 64 * B);
        EXPECT_EQ(l.passes, Vec(l.rows.size(), (pc.vanish + B - 1) / B));
        EXPECT_EQ(l.found, Vec(l.rows.size(), 0));
        EXPECT_EQ(std::accumulate(l.rows.begin(), l.rows.end(), 0u), 2100u);
      }
  }
}

// Rows that are all independent: each block ends when it has as many new
// rows as rows, and the block size falls to b.  Modulo 3 a combination
// vanishes with probability about 1/3 while rows are left, so only the
// threshold of 19 vanishing combinations keeps a block from ending early.
TEST_F(Reduce, RandomBlocksShrinkOnIndependentRows) {
  const uint32_t n = 150, ncols = 2 * n + 3;
  for (uint32_t p : {3u, 2147483647u}) {
    std::mt19937_64 rng(59);
    std::vector<Row> low;
    for (uint32_t i = 0; i < n; i++)
      low.push_back({{2 + 2 * i, residue(rng, p)}, {3 + 2 * i, residue(rng, p)}, {ncols - 1, residue(rng, p)}});
    Matrix a;
    manual(a, p, ncols, 2, chain_reducers(2, ncols), low);
    const Result want = run(builds()[0].k1, a);
    ASSERT_EQ(want.rows.size(), n);
    for (const Build &b : builds())
      for (int i = 0; i < 4; i++) {
        const uint32_t B = kLanes[i];
        SCOPED_TRACE(std::string(b.name) + " b" + std::to_string(B) + " p " + std::to_string(p));
        const Logged l = run_logged(b, (int)B, a);
        EXPECT_TRUE(l.r.same_rows(want));
        EXPECT_EQ(l.r.zero_rows, 0u);
        EXPECT_EQ(l.found, l.rows);
        ASSERT_GE(l.rows.size(), 2u);
        EXPECT_EQ(l.rows[0], 4 * B);
        EXPECT_GE(l.passes[0], 4u) << "b new rows at most per pass";
        for (size_t k = 1; k + 1 < l.rows.size(); k++) {
          EXPECT_EQ(l.rows[k], B);
          if (p > 3) EXPECT_EQ(l.passes[k], 1u);
        }
      }
  }
}

// A fresh thread starts every build's generator at 0x92D68CA2; two
// reductions in a row draw different multipliers and give equal rows.
TEST_F(Reduce, RandomGeneratorPerThread) {
  std::thread t([] {
    for (const Build &b : builds()) EXPECT_EQ(b.rand_state(), 0x92D68CA2u) << b.name;
  });
  t.join();
  std::mt19937_64 rng(61);
  Matrix a;
  make_matrix(a, Shape{80, 30, 40, 1073741789, 10, 30}, rng(), 16);
  for (const Build &b : builds()) {
    const uint64_t s0 = b.rand_state();
    const Logged one = run_logged(b, 8, a);
    const uint64_t s1 = b.rand_state();
    const Logged two = run_logged(b, 8, a);
    EXPECT_NE(s0, s1);
    EXPECT_NE(s1, b.rand_state());
    EXPECT_TRUE(one.r.same_rows(two.r));
    EXPECT_GT(one.r.rows.size(), 0u);
  }
  // Another build's generator does not move.
  if (builds().size() > 1) {
    const uint64_t g = builds()[0].rand_state();
    run_logged(builds()[1], 8, a);
    EXPECT_EQ(builds()[0].rand_state(), g);
  }
}

// Through the entry: random combinations with lanes 2, 4, 16 take those
// lanes, every other lane count the 8-lane variant; strict takes the plain
// lanes (the generator does not move and a vanishing row refuses).
TEST_F(Reduce, EntryChoosesTheRandomVariant) {
  Matrix a;  // five independent rows: one pass of b lanes finds up to b
  std::vector<Row> low;
  for (uint32_t i = 0; i < 5; i++) low.push_back({{3 + i, 2 + i}, {9, 1}});
  manual(a, 1000003, 10, 3, chain_reducers(3, 10), low);
  const struct {
    int lanes;
    uint64_t draws;
  } cases[] = {{0, 40}, {1, 40}, {3, 40}, {5, 40}, {8, 40}, {2, 30}, {4, 40}, {16, 80}, {-1, 40}};
  for (const Build &b : builds())
    for (const auto &c : cases) {
      Options o;
      o.lanes = c.lanes;
      o.random = 1;
      const uint64_t s0 = b.rand_state();
      EXPECT_EQ(run(b.entry, a, o).rows.size(), 5u);
      EXPECT_EQ(draws_between(s0, b.rand_state()), c.draws) << b.name << " lanes " << c.lanes;
    }
  Matrix v;
  manual(v, 1000003, 10, 3, chain_reducers(3, 10), {{{3, 1}, {9, 1}}, {{3, 2}, {9, 2}}});
  for (const Build &b : builds())
    for (int lanes : {1, 2, 8}) {
      Options o;
      o.lanes = lanes;
      o.random = 1;
      o.strict = 1;
      const uint64_t s0 = b.rand_state();
      const Result r = run(b.entry, v, o);
      EXPECT_EQ(r.ret, 0);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(b.rand_state(), s0);
    }
}

// ---------------------------------------------------------------------------
// The entry's checks and its dispatch.

TEST_F(Reduce, EntryRefusesBatchSizesAndPrimes) {
  Matrix a;
  manual(a, 65521, 6, 2, chain_reducers(2, 6), {{{2, 1}, {4, 3}}});
  // Every prime of a batch is checked, then their bit lengths.
  const Vec big(16, 2147483647u);
  Vec last_short = big;
  last_short[15] = 1073741789;
  const struct {
    int k;
    Vec primes;
    const char *msg;
  } cases[] = {
      {3, {65521, 65519, 65497}, "unsupported batch size 3"},
      {5, {65521, 65519, 65497, 65479, 65449}, "unsupported batch size 5"},
      {32, big, "unsupported batch size 32"},
      {0, {65521}, "unsupported batch size 0"},
      {-1, {65521}, "unsupported batch size -1"},
      {1, {0}, "unsupported prime 0"},
      {1, {1}, "unsupported prime 1"},
      {1, {2}, "unsupported prime 2"},
      {1, {65536}, "unsupported prime 65536"},
      {1, {2147483648u}, "unsupported prime 2147483648"},
      {1, {2147483649u}, "unsupported prime 2147483649"},
      {1, {4294967295u}, "unsupported prime 4294967295"},
      {4, {65521, 65519, 65536, 65521}, "unsupported prime 65536"},
      {8, {65521, 65519, 65497, 65479, 65449, 65447, 65437, 0}, "unsupported prime 0"},
      {2, {65521, 2147483649u}, "unsupported prime 2147483649"},
      {2, {65521, 131071}, "primes of different bit lengths in one batch"},
      {2, {131071, 65521}, "primes of different bit lengths in one batch"},
      {16, last_short, "primes of different bit lengths in one batch"},
      {8, {3, 5, 7, 5, 3, 7, 5, 3}, "primes of different bit lengths in one batch"},
  };
  std::vector<la_reduce_fn> entries = {la_reduce_zp32};
  for (const Build &b : builds()) entries.push_back(b.entry);
  for (la_reduce_fn fn : entries)
    for (const auto &c : cases) {
      la_params_zp32 req;
      memset(&req, 0, sizeof req);
      req.k = c.k;
      req.lanes = 8;
      for (size_t q = 0; q < c.primes.size(); q++) req.primes[q] = c.primes[q];
      for (int q = 0; q < 16; q++) req.statuses[q] = 9;
      newrows_zp32 nr{};
      sarn_arena arena;
      sarn_arena_init(&arena, 0);
      std::string msg;
      EXPECT_EQ(catch_code([&] { fn(&a.m, &req, &nr, &arena); }, &msg), SARN_EINPUT) << c.msg;
      EXPECT_EQ(msg, c.msg);
      EXPECT_EQ(req.statuses[0], 9) << "a status written before the checks";
      sarn_arena_clear(&arena);
    }
  // The smallest and the largest prime pass.
  for (uint32_t p : {3u, 2147483647u}) {
    Matrix b;
    manual(b, p, 6, 2, chain_reducers(2, 6), {{{2, 1}, {4, 2}}});
    EXPECT_EQ(run_all(b, Options()).rows, echelon_oracle(b));
  }
}

// The exported entry gives what the build of this process gives.
TEST_F(Reduce, ExportedEntryDispatches) {
  std::mt19937_64 rng(67);
  for (int trial = 0; trial < 20; trial++) {
    Matrix a;
    make_matrix(a, random_shape(rng, kPrimes[trial % 9], 80), rng(), 16);
    for (int lanes : {1, 2, 8, 16}) {
      Options o;
      o.lanes = lanes;
      EXPECT_TRUE(run(la_reduce_zp32, a, o).same(run(builds()[0].k1, a, o)));
    }
  }
}

}  // namespace
