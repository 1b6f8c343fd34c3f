// Symbolic preprocessing: the reducer search, its policies and its choice
// by sugar, stale basis rows past the count, the keep-or-clear decision
// with its backoff, the recycling of kept reducer rows, and the conversion
// into matrix rows.
#include "groebner/f4_sym.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "f4_support.h"
#include "groebner/f4_alloc_impl.h"
#include "groebner/f4_engine_impl.h"
#include "test_support.h"

namespace {

using f4t::Mon;

class Sym : public ::testing::Test {
 protected:
  f4_sym S{};
  f4_polys P{};
  f4_pairs Q{};
  f4_update_ws W{};
  int n = 0;
  bool made = false;
  int saved_policy = 0;

  void SetUp() override {
    ensure_thread_heaps();
    mark_heap(sarn_ts.vemo_default_heap);
    saved_policy = sarn_f4_reducer_policy;
  }
  void TearDown() override {
    sarn_f4_reducer_policy = saved_policy;
    clear();
    restore_heap(sarn_ts.vemo_default_heap);
    unmark_heap(sarn_ts.vemo_default_heap);
  }
  // Releases the state so that a loop can make another.
  void clear() {
    if (!made) return;
    f4_polys_free(&P, 1);
    f4_pairs_free(&Q);
    f4_update_ws_free(&W);
    mht *A = S.table;
    f4_sym_free(&S);
    mht_free(A);
    made = false;
  }
  void make(int nvars, int record = 0, int recycling = 0) {
    n = nvars;
    f4_sym_init(&S, nvars, 0, record, recycling);
    f4_polys_init(&P, S.table->row_len, 0);
    made = true;
  }
  // A polynomial of the table (monomials listed decreasing, coefficients 1).
  uint32_t poly(const std::vector<Mon> &mons) {
    const uint32_t t = (uint32_t)mons.size();
    uint32_t *m = (uint32_t *)f4_malloc(4 * t), *c = (uint32_t *)f4_malloc(4 * t);
    for (uint32_t i = 0; i < t; i++) {
      m[i] = mht_insert(S.table, f4t::pack(mons[i]).data());
      c[i] = 1;
    }
    return f4_polys_append(&P, t, m, c);
  }
  uint32_t basis_poly(const std::vector<Mon> &mons) {
    const uint32_t k = poly(mons);
    update(&P, &Q, S.table, &W, k);
    return k;
  }
  // Polynomial k times the monomial m as a row to reduce (or a reducer).
  f4_symrow *add(uint32_t k, const Mon &m, int reducer = 0) {
    const std::vector<f4_mon> row = f4t::pack(m);
    uint32_t h = 0;
    for (int j = 0; j < S.table->row_len; j++) h += (uint32_t)row[j] * S.table->mults[j];
    const uint32_t mi = S.record_mults ? mht_insert_h(S.table, row.data(), h) : 0;
    return sym_add_row(&S, reducer, k, P.mons[k], P.terms[k], row.data(), h, mi);
  }
  Mon step_mon(uint32_t i) const { return f4t::unpack(S.step->rows + (uint64_t)i * S.step->row_len, n); }
  // Reducer rows as (polynomial, first monomial).
  std::vector<std::pair<uint32_t, Mon>> reducers() const {
    std::vector<std::pair<uint32_t, Mon>> out;
    for (uint32_t i = 0; i < S.nred; i++) out.emplace_back(S.red[i].poly, step_mon(S.red[i].columns[0]));
    return out;
  }
};

TEST_F(Sym, EmptyBasisMarksEverythingWithoutReducer) {
  make(2);
  sym_reset(&S);
  const uint32_t f = poly({{2, 1}, {1, 0}, {0, 0}});
  add(f, {0, 1});
  symbolic_preprocessing(&S, &P);
  EXPECT_EQ(S.nred, 0u);
  ASSERT_EQ(S.step->count, 4u);
  for (uint32_t i = 1; i < S.step->count; i++) EXPECT_EQ(S.step->marks[i], 1u) << i;
}

// Every monomial that a lead divides gets one reducer row, also those that
// reducer rows bring in on the way (x^2 -> x y -> y^2 -> y z ...); the others
// are marked 1.
TEST_F(Sym, ReducersOfMonomialsAddedOnTheWay) {
  make(3, 1);
  const uint32_t g1 = basis_poly({{1, 0, 0}, {0, 1, 0}});  // x + y
  const uint32_t g2 = basis_poly({{0, 1, 0}, {0, 0, 1}});  // y + z
  ASSERT_EQ(P.nbasis, 2u);
  sym_reset(&S);
  const uint32_t f = poly({{1, 1, 0}, {0, 0, 2}});
  add(f, {1, 0, 0});  // x^2 y + x z^2
  symbolic_preprocessing(&S, &P);
  std::set<std::pair<uint32_t, Mon>> got;
  for (auto &r : reducers()) got.insert(r);
  // x^2 y -> x y^2 -> y^3 -> y^2 z -> y z^2 (-> z^3, no divisor); x z^2.
  std::set<std::pair<uint32_t, Mon>> want{{g1, {2, 1, 0}}, {g1, {1, 2, 0}}, {g2, {0, 3, 0}}, {g1, {1, 0, 2}},
                                          {g2, {0, 1, 2}}, {g2, {0, 2, 1}}};
  EXPECT_EQ(got, want);
  for (uint32_t i = 1; i < S.step->count; i++) {
    const Mon m = step_mon(i);
    const bool divisible = m[0] > 0 || m[1] > 0;
    EXPECT_EQ(S.step->marks[i], divisible ? 2u : 1u) << f4t::show({{m, 1}});
  }
  // Recorded multipliers: each reducer's multiplier is its monomial / lead.
  for (uint32_t i = 0; i < S.nred; i++) {
    const Mon m = step_mon(S.red[i].columns[0]);
    const Mon lead = f4t::unpack(S.table->rows + (uint64_t)P.mons[S.red[i].poly][0] * S.table->row_len, 3);
    Mon q(3);
    for (int v = 0; v < 3; v++) q[v] = m[v] - lead[v];
    EXPECT_EQ(f4t::unpack(S.table->rows + (uint64_t)S.red[i].mult * S.table->row_len, 3), q);
  }
}

// Divisors at basis positions 2 and 5 of the leads x_1 ... x_6 (each
// element lead + 1, the one at position 5 possibly the lead alone): each
// policy's choice for x_3 x_6.
TEST_F(Sym, PoliciesChooseAmongDivisors) {
  struct Case {
    int policy;
    int terms5;  // terms of the element at position 5
    int want;    // position chosen
  };
  for (const Case c : {Case{0, 1, 2}, Case{1, 2, 5}, Case{2, 1, 5}, Case{2, 2, 2}, Case{7, 1, 2}}) {
    SCOPED_TRACE(testing::Message() << "policy " << c.policy << " terms " << c.terms5);
    make(6);
    std::vector<uint32_t> pos;
    for (int i = 0; i < 6; i++) {
      std::vector<Mon> mons{f4t::unit(6, i)};
      if (i != 5 || c.terms5 == 2) mons.push_back(Mon(6, 0));
      pos.push_back(basis_poly(mons));
    }
    ASSERT_EQ(P.nbasis, 6u);
    sarn_f4_reducer_policy = c.policy;
    sym_reset(&S);
    Mon m(6, 0);
    m[2] = m[5] = 1;
    add(poly({Mon(6, 0)}), m);
    symbolic_preprocessing(&S, &P);
    ASSERT_GE(S.nred, 1u);
    EXPECT_EQ(step_mon(S.red[0].columns[0]), m);
    EXPECT_EQ(S.red[0].poly, pos[c.want]);
    clear();
  }
}

// With sugar excesses the divisors of the smallest excess are the
// candidates, whatever their place in the basis, and the policy chooses
// among those; without, the policy alone.  Leads as above, divisors of
// x_3 x_6 at positions 2 and 5.
TEST_F(Sym, SugarChoosesAmongDivisorsFirst) {
  struct Case {
    bool sugar;
    int32_t e2, e5;  // excesses of the elements at positions 2 and 5
    int policy;
    int terms5;
    int want;
  };
  for (const Case c : {Case{true, 1, 0, 0, 2, 5}, Case{true, 0, 1, 1, 2, 2}, Case{true, 0, 3, 2, 1, 2},
                       Case{true, 2, 2, 0, 2, 2}, Case{true, 2, 2, 1, 2, 5}, Case{true, 2, 2, 2, 1, 5},
                       Case{true, 2, 2, 2, 2, 2}, Case{true, 2, 2, 7, 1, 2}, Case{false, 1, 0, 0, 2, 2}}) {
    SCOPED_TRACE(testing::Message() << "sugar " << c.sugar << " excesses " << c.e2 << " " << c.e5 << " policy "
                                    << c.policy << " terms " << c.terms5);
    make(6);
    std::vector<uint32_t> pos;
    for (int i = 0; i < 6; i++) {
      std::vector<Mon> mons{f4t::unit(6, i)};
      if (i != 5 || c.terms5 == 2) mons.push_back(Mon(6, 0));
      pos.push_back(basis_poly(mons));
    }
    ASSERT_EQ(P.nbasis, 6u);
    const uint32_t row = poly({Mon(6, 0)});
    std::vector<int32_t> excess(P.count, 9);
    excess[pos[2]] = c.e2;
    excess[pos[5]] = c.e5;
    sarn_f4_reducer_policy = c.policy;
    sym_reset(&S);
    Mon m(6, 0);
    m[2] = m[5] = 1;
    add(row, m);
    sym_preprocess(&S, &P, c.sugar ? excess.data() : nullptr);
    ASSERT_GE(S.nred, 1u);
    EXPECT_EQ(step_mon(S.red[0].columns[0]), m);
    EXPECT_EQ(S.red[0].poly, pos[c.want]);
    clear();
  }
}

// With 8 variables and every exponent >= 8 all masks are all ones.  Basis
// rows left past the count by a clean-up divide the monomial but must never
// be taken, under any policy.
TEST_F(Sym, StaleBasisRowsAreNeverReducers) {
  for (int policy : {0, 1, 2}) {
    SCOPED_TRACE(policy);
    make(8);
    const Mon big1{9, 9, 9, 9, 9, 9, 9, 10}, big2{9, 9, 9, 9, 9, 9, 10, 9}, small{8, 8, 8, 8, 8, 8, 8, 8};
    const uint32_t a = basis_poly({big1});
    const uint32_t b = basis_poly({big2});
    ASSERT_EQ(P.nbasis, 2u);
    // small divides both: they leave the basis, whose count drops to 1
    // while their rows stay behind it.
    const uint32_t s = basis_poly({small, Mon(8, 0), Mon(8, 0)});
    ASSERT_EQ(P.nbasis, 1u);
    EXPECT_EQ(P.basis[0], s);
    EXPECT_TRUE(P.redundant[a] && P.redundant[b]);
    sarn_f4_reducer_policy = policy;
    sym_reset(&S);
    const uint32_t f = poly({Mon(8, 0)});
    add(f, {10, 10, 10, 10, 10, 10, 10, 10});
    symbolic_preprocessing(&S, &P);
    ASSERT_EQ(S.nred, 1u);
    EXPECT_EQ(S.red[0].poly, s);
    clear();
  }
}

// With recycling the first reset clears; the next keeps the table, and a
// reducer that serves the same monomial with the same polynomial again is
// the kept row itself (its column array taken over and counted).
TEST_F(Sym, KeptReducerRowIsTakenOver) {
  make(2, 1, 1);
  const uint32_t g = basis_poly({{1, 0}, {0, 1}, {0, 0}});  // x + y + 1
  const uint32_t f = poly({{1, 1}, {0, 0}});
  EXPECT_EQ(sym_reset(&S), 1);
  EXPECT_EQ(S.keeps, 0u);
  add(f, {0, 1});  // x y^2 + y
  symbolic_preprocessing(&S, &P);
  ASSERT_EQ(S.nred, 1u);
  uint32_t *cols = S.red[0].columns;
  EXPECT_EQ(S.step_nz, 3u);
  EXPECT_EQ(S.step_recycled, 0u);
  const uint32_t count = S.step->count;
  EXPECT_EQ(sym_reset(&S), 1);
  EXPECT_EQ(S.keeps, 1u);
  EXPECT_EQ(S.step->count, count);  // kept
  EXPECT_EQ(S.nkept, 1u);
  add(f, {0, 1});
  symbolic_preprocessing(&S, &P);
  ASSERT_EQ(S.nred, 1u);
  EXPECT_EQ(S.red[0].columns, cols);
  EXPECT_EQ(S.red[0].poly, g);
  EXPECT_EQ(S.step_recycled, 3u);
  EXPECT_EQ(S.nkept, 0u);
  sym_reset(&S);
  ASSERT_EQ(S.keeps, 2u);
  EXPECT_EQ(S.total_recycled, 3u);
  EXPECT_EQ(S.total_nz, 6u);
}

// The keep-or-clear decision: backoff after kept steps that recycled less
// than a fifth, skip 1, 3, 7, 7; history again when skip reaches 0.
TEST_F(Sym, BackoffAfterUnprofitableKeeps) {
  make(2, 0, 1);
  EXPECT_EQ(sym_reset(&S), 1);  // first step: clear, active
  EXPECT_EQ(S.keeps, 0u);
  std::vector<uint32_t> skips;
  for (int round = 0; round < 4; round++) {
    EXPECT_EQ(sym_reset(&S), 1);  // keep
    ASSERT_EQ(S.keeps, 1u);
    S.step_nz = 100;
    S.step_recycled = 19;  // less than a fifth
    EXPECT_EQ(sym_reset(&S), 0);
    EXPECT_EQ(S.keeps, 0u);
    skips.push_back(S.skip);
    while (S.skip > 1) {
      EXPECT_EQ(sym_reset(&S), 0);
    }
    EXPECT_EQ(sym_reset(&S), 1);  // skip reaches 0: clear with history
    EXPECT_EQ(S.skip, 0u);
    EXPECT_EQ(S.keeps, 0u);
  }
  EXPECT_EQ(skips, (std::vector<uint32_t>{1, 3, 7, 7}));
  // A kept step that recycles a fifth brings the backoff back to 0.
  EXPECT_EQ(sym_reset(&S), 1);
  S.step_nz = 100;
  S.step_recycled = 20;
  EXPECT_EQ(sym_reset(&S), 1);
  EXPECT_EQ(S.keeps, 2u);
  EXPECT_EQ(S.backoff, 0u);
  S.step_nz = 100;
  S.step_recycled = 0;
  sym_reset(&S);
  EXPECT_EQ(S.skip, 1u);
}

TEST_F(Sym, WithoutRecyclingEveryStepClears) {
  make(2, 0, 0);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(sym_reset(&S), 0);
    EXPECT_EQ(S.keeps, 0u);
    EXPECT_EQ(S.step_no, 1u);
  }
}

// 1000 touched monomials: a table of 70000 is cleared (4000 + 65536 <
// 70000), one of 66000 is kept.
TEST_F(Sym, LargeTablesAreCleared) {
  for (uint32_t size : {70000u, 66000u}) {
    SCOPED_TRACE(size);
    make(3, 0, 1);
    sym_reset(&S);  // first step clears
    for (uint32_t i = 1; S.step->count <= size; i++) mht_insert(S.step, f4t::pack({(int)i % 100, (int)i / 100, 0}).data());
    ASSERT_EQ(S.step->count, size + 1);
    S.ntouched = 1000;
    sym_reset(&S);
    EXPECT_EQ(S.keeps, size == 70000u ? 0u : 1u);
    EXPECT_EQ(S.step->count, size == 70000u ? 1u : size + 1);
    clear();
  }
}

TEST_F(Sym, ConvertRowBuildsItsStream) {
  make(1);
  sym_reset(&S);
  std::vector<Mon> mons;
  for (int e = 20; e >= 0; e--) mons.push_back({e});
  const uint32_t f = poly(mons);
  f4_symrow *r = add(f, {0});
  // Column numbers: 3 for x^20, then 10 ... 29 for the rest.
  std::vector<uint32_t> colnum(S.step->count);
  colnum[r->columns[0]] = 3;
  for (uint32_t t = 1; t < r->terms; t++) colnum[r->columns[t]] = 9 + t;
  f4_conv_scratch sc{};
  f4_stats st{};
  f4_row row{};
  for (uint32_t npiv : {2u, 8u}) {
    SCOPED_TRACE(npiv);
    uint32_t *cols = sym_convert_row(&row, r, colnum.data(), npiv, P.coeffs[f], 16, &sc, &S.arena, &st);
    EXPECT_EQ(cols, sc.cols);
    EXPECT_EQ(row.terms, 21u);
    EXPECT_EQ(row.lead, 3u);
    EXPECT_EQ(row.start, npiv < 3 ? npiv : 3u);
    EXPECT_EQ(row.coeffs, P.coeffs[f]);
    EXPECT_EQ(row.source, f);
    ASSERT_EQ(row.stream_len, 4u);  // literal 3, run of 20 from 10
    EXPECT_EQ(std::vector<uint32_t>(row.stream, row.stream + 4), (std::vector<uint32_t>{2, 3, 41, 10}));
  }
  EXPECT_EQ(st.run_columns, 40u);
  EXPECT_EQ(st.literal_columns, 2u);
  f4_conv_scratch_free(&sc);
}

}  // namespace
