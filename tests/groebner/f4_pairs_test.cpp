// Critical pairs: the update's criteria on hand-made leads, an independent
// model of the update on random leads (stale rows past the counts
// included), the selection of a step's pairs by degree and by sugar, and
// the comparators.
#include "groebner/f4_pairs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "f4_support.h"
#include "groebner/f4_alloc_impl.h"
#include "groebner/f4_engine_impl.h"
#include "test_support.h"

namespace {

using f4t::Mon;

// A run's table A, polynomial table, pair list and work record on the
// test's heap mark.
struct PairRun {
  int n;
  mht *A;
  f4_polys P;
  f4_pairs Q{};
  f4_update_ws W{};
  explicit PairRun(int nvars, int block = 0, int keep_redundant = 0) : n(nvars) {
    A = mht_new(nvars, 64, nullptr, 1);
    A->block = block;
    f4_polys_init(&P, A->row_len, keep_redundant);
  }
  ~PairRun() {
    f4_polys_free(&P, 1);
    f4_pairs_free(&Q);
    f4_update_ws_free(&W);
    mht_free(A);
  }
  // A polynomial with these monomials (the caller lists them decreasing).
  uint32_t add(const std::vector<Mon> &mons) {
    const uint32_t t = (uint32_t)mons.size();
    uint32_t *m = (uint32_t *)f4_malloc(4 * t), *c = (uint32_t *)f4_malloc(4 * t);
    for (uint32_t i = 0; i < t; i++) {
      m[i] = mht_insert(A, f4t::pack(mons[i]).data());
      c[i] = 1;
    }
    return f4_polys_append(&P, t, m, c);
  }
  void enter(uint32_t k) { update(&P, &Q, A, &W, k); }
  uint32_t add_enter(const std::vector<Mon> &mons) {
    const uint32_t k = add(mons);
    enter(k);
    return k;
  }
  Mon mon(uint32_t idx) const { return f4t::unpack(A->rows + (uint64_t)idx * A->row_len, n); }
  std::vector<uint32_t> basis() const { return std::vector<uint32_t>(P.basis, P.basis + P.nbasis); }
  // (first, second, lcm exponents, degree) of each pair in list order.
  std::vector<std::tuple<uint32_t, uint32_t, Mon, uint32_t>> pairs() const {
    std::vector<std::tuple<uint32_t, uint32_t, Mon, uint32_t>> out;
    for (uint32_t j = 0; j < Q.count; j++) {
      out.emplace_back(Q.pairs[j].first, Q.pairs[j].second, mon(Q.pairs[j].lcm), Q.pairs[j].degree);
      EXPECT_EQ(Q.masks[j], A->masks[Q.pairs[j].lcm]);
    }
    return out;
  }
};

class Pairs : public MarkedHeapTest {};

using PairList = std::vector<std::tuple<uint32_t, uint32_t, Mon, uint32_t>>;

TEST_F(Pairs, RedundantNewcomerMakesOnePair) {
  PairRun r(1);
  const uint32_t x = r.add_enter({{1}});
  const uint32_t x2 = r.add_enter({{2}, {0}});
  EXPECT_EQ(r.pairs(), (PairList{{x, x2, {2}, 2}}));
  EXPECT_EQ(r.P.redundant[x2], 1);
  EXPECT_EQ(r.P.redundant[x], 0);
  EXPECT_EQ(r.basis(), (std::vector<uint32_t>{x}));
}

TEST_F(Pairs, CoprimeLeadsMakeNoPair) {
  PairRun r(2);
  const uint32_t x = r.add_enter({{1, 0}});
  const uint32_t y = r.add_enter({{0, 1}});
  EXPECT_TRUE(r.pairs().empty());
  EXPECT_EQ(r.basis(), (std::vector<uint32_t>{x, y}));
}

// Leads x^2 z and x y, newcomer y z: lcm x y z (degree 3) is accepted first
// and discards x^2 y z.
TEST_F(Pairs, SmallerLcmDiscardsItsMultiple) {
  PairRun r(3);
  const uint32_t a = r.add_enter({{2, 0, 1}});
  const uint32_t b = r.add_enter({{1, 1, 0}});
  ASSERT_EQ(r.pairs(), (PairList{{a, b, {2, 1, 1}, 4}}));
  r.Q.count = 0;  // only the newcomer's pairs matter here
  const uint32_t c = r.add_enter({{0, 1, 1}});
  EXPECT_EQ(r.pairs(), (PairList{{b, c, {1, 1, 1}, 3}}));
  EXPECT_EQ(r.basis(), (std::vector<uint32_t>{a, b, c}));
}

// Leads x^2 and x y^2 with their pair (lcm x^2 y^2); the newcomer x y removes
// that pair, then removes x y^2 from the basis.  A pair holding a redundant
// polynomial is left alone.
TEST_F(Pairs, ChainCriterionAndCleanUp) {
  for (int marked : {0, 1}) {
    SCOPED_TRACE(marked);
    PairRun r(2);
    const uint32_t a = r.add_enter({{2, 0}});
    const uint32_t b = r.add_enter({{1, 2}});
    ASSERT_EQ(r.pairs(), (PairList{{a, b, {2, 2}, 4}}));
    if (marked) r.P.redundant[a] = 1;
    const uint32_t c = r.add_enter({{1, 1}});
    PairList want{{a, c, {2, 1}, 3}, {b, c, {1, 2}, 3}};
    if (marked) want.insert(want.begin(), {a, b, {2, 2}, 4});
    EXPECT_EQ(r.pairs(), want);
    EXPECT_EQ(r.basis(), (std::vector<uint32_t>{a, c}));
    EXPECT_EQ(r.P.redundant[b], 1);
  }
}

// The chain criterion walks its collected pairs from the last to the first
// and fills a hole with the last pair of the list.  Basis x^3, y^3, z^3,
// newcomer x y z; R0 and R2 are removable, K1 and K3 are not collected.
TEST_F(Pairs, RemovedPairsAreReplacedByTheLast) {
  using P = std::tuple<uint32_t, uint32_t, Mon, uint32_t>;
  for (int with_k3 : {0, 1}) {
    SCOPED_TRACE(with_k3);
    PairRun r(3);
    const uint32_t a = r.add_enter({{3, 0, 0}});
    const uint32_t b = r.add_enter({{0, 3, 0}});
    const uint32_t c = r.add_enter({{0, 0, 3}});
    const uint32_t d = r.add({{0, 2, 1}});
    ASSERT_TRUE(r.pairs().empty());
    const P r0{a, d, {3, 2, 1}, 6}, k1{b, c, {0, 3, 3}, 6}, r2{a, c, {3, 1, 3}, 7}, k3{a, b, {3, 3, 0}, 6};
    std::vector<P> list{r0, k1, r2};
    if (with_k3) list.push_back(k3);
    for (const P &pr : list) {
      const uint32_t idx = mht_insert(r.A, f4t::pack(std::get<2>(pr)).data());
      r.Q.pairs = (f4_pair *)f4_realloc(r.Q.pairs, sizeof(f4_pair) * (r.Q.count + 1));
      r.Q.masks = (uint64_t *)f4_realloc(r.Q.masks, 8 * (r.Q.count + 1));
      r.Q.pairs[r.Q.count] = {std::get<0>(pr), std::get<1>(pr), idx, std::get<3>(pr)};
      r.Q.masks[r.Q.count] = r.A->masks[idx];
      r.Q.capacity = ++r.Q.count;
    }
    const uint32_t f = r.add_enter({{1, 1, 1}});
    PairList want = with_k3 ? PairList{k3, k1} : PairList{k1};
    for (const P &pr : PairList{{a, f, {3, 1, 1}, 5}, {b, f, {1, 3, 1}, 5}, {c, f, {1, 1, 3}, 5}}) want.push_back(pr);
    EXPECT_EQ(r.pairs(), want);
  }
}

// At equal degree coprime candidates come before the others even when
// later in the basis: their lcm then discards an equal one.
TEST_F(Pairs, CoprimeCandidatesComeFirst) {
  PairRun r(3, 1, 1);  // keep redundant: the basis may hold x z and z
  const uint32_t xz = r.add_enter({{1, 0, 1}});
  const uint32_t z = r.add_enter({{0, 0, 1}});
  r.Q.count = 0;
  const uint32_t xy = r.add_enter({{1, 1, 0}});
  // lcm(x z, x y) = lcm(z, x y) = x y z: z (coprime) wins, no pair at all.
  EXPECT_TRUE(r.pairs().empty());
  EXPECT_EQ(r.basis(), (std::vector<uint32_t>{xz, z, xy}));
}

TEST_F(Pairs, DegreeBeyondTheExponentTypeRaises) {
  struct Case {
    Mon f, g;
  };
  // Coprime leads (the pair would be dropped) and a true lcm, both of
  // degree 32768.
  for (const Case &c : {Case{{16384, 0}, {0, 16384}}, Case{{16384, 1}, {1, 16384}}}) {
    PairRun r(2);
    r.add_enter({c.f});
    const uint32_t k = r.add({c.g});
    std::string msg;
    EXPECT_EQ(catch_code([&] { r.enter(k); }, &msg), SARN_EINPUT);
    EXPECT_EQ(msg, "total degree exceeds the capacity of the exponent type");
  }
  // 32767 is accepted.
  PairRun r(2);
  r.add_enter({{16384, 0}});
  r.add_enter({{0, 16383}});
  EXPECT_EQ(r.P.nbasis, 2u);
}

TEST_F(Pairs, TwoBlockKeepsRedundantLeads) {
  PairRun drl(1);
  drl.add_enter({{1}});
  drl.add_enter({{2}});
  EXPECT_EQ(drl.P.nbasis, 1u);
  PairRun blk(2, 1, 1);
  const uint32_t x = blk.add_enter({{1, 0}});
  const uint32_t x2 = blk.add_enter({{2, 0}, {0, 1}});
  EXPECT_EQ(blk.basis(), (std::vector<uint32_t>{x, x2}));
  EXPECT_EQ(blk.P.redundant[x2], 0);
  EXPECT_EQ(blk.pairs(), (PairList{{x, x2, {2, 0}, 2}}));
}

// ---- an independent model of the update on exponent vectors ----

struct Model {
  int n;
  bool keep;
  std::vector<Mon> lead;  // per polynomial
  std::vector<uint8_t> red;
  std::vector<uint32_t> basis;
  PairList pairs;

  static bool coprime(const Mon &a, const Mon &b) { return f4t::coprime(a, b); }
  void enter(uint32_t k) {
    const Mon &f = lead[k];
    const uint32_t df = f4t::deg(f);
    if (!keep)
      for (uint32_t g : basis)
        if (f4t::divides(lead[g], f)) {
          pairs.emplace_back(g, k, f, df);
          red[k] = 1;
          return;
        }
    const size_t t = basis.size();
    std::vector<Mon> l(t);
    std::vector<uint32_t> d(t);
    std::vector<int> cop(t);
    for (size_t i = 0; i < t; i++) {
      l[i] = f4t::lcm(f, lead[basis[i]]);
      d[i] = f4t::deg(l[i]);
      cop[i] = coprime(f, lead[basis[i]]);
    }
    // Chain criterion, last divisible pair first.
    std::vector<size_t> col;
    for (size_t j = 0; j < pairs.size(); j++)
      if (f4t::divides(f, std::get<2>(pairs[j]))) col.push_back(j);
    for (size_t r = col.size(); r-- > 0;) {
      const size_t j = col[r];
      const auto [a, b, lab, dab] = pairs[j];
      if (red[a] || red[b]) continue;
      if (f4t::lcm(lead[a], f) != lab && f4t::lcm(lead[b], f) != lab) {
        pairs[j] = pairs.back();
        pairs.pop_back();
      }
    }
    std::vector<size_t> ord(t);
    for (size_t i = 0; i < t; i++) ord[i] = i;
    std::stable_sort(ord.begin(), ord.end(), [&](size_t a, size_t b) {
      if (d[a] != d[b]) return d[a] < d[b];
      return cop[a] > cop[b];
    });
    std::vector<char> alive(t, 1);
    std::vector<Mon> acc;
    for (size_t i : ord) {
      bool out = false;
      for (const Mon &a : acc) out = out || f4t::divides(a, l[i]);
      if (out)
        alive[i] = 0;
      else
        acc.push_back(l[i]);
    }
    for (size_t i = 0; i < t; i++)
      if (alive[i] && !cop[i]) pairs.emplace_back(basis[i], k, l[i], d[i]);
    if (!keep) {
      std::vector<uint32_t> kept;
      for (uint32_t g : basis)
        if (f4t::divides(f, lead[g]))
          red[g] = 1;
        else
          kept.push_back(g);
      basis = kept;
    }
    basis.push_back(k);
  }
};

// Random leads of 8 variables with every exponent at least 8 (all-ones
// masks, so every sentinel mask passes the mask test and only the counts
// keep the stale rows of the basis clean-up and of earlier accepted lcms
// out), and of 3 variables with small exponents; DRL and keep-redundant.
TEST_F(Pairs, MatchesAModelOnRandomLeads) {
  struct Case {
    int n, lo, hi, polys;
    bool keep;
  };
  for (const Case c : {Case{8, 8, 10, 60, false}, Case{8, 8, 10, 40, true}, Case{3, 0, 4, 80, false},
                       Case{3, 0, 3, 50, true}, Case{70, 0, 2, 40, false}}) {
    for (unsigned seed = 1; seed <= 4; seed++) {
      SCOPED_TRACE(testing::Message() << "n " << c.n << " keep " << c.keep << " seed " << seed);
      std::mt19937 rng(seed);
      std::uniform_int_distribution<int> e(c.lo, c.hi);
      PairRun r(c.n, c.keep ? 1 : 0, c.keep);
      Model m{c.n, c.keep, {}, {}, {}, {}};
      for (int i = 0; i < c.polys; i++) {
        Mon f(c.n);
        for (int &x : f) x = e(rng);
        if (f4t::deg(f) == 0) f[0] = 1;
        const uint32_t k = r.add({f});
        m.lead.push_back(f);
        m.red.push_back(0);
        r.enter(k);
        m.enter(k);
        ASSERT_EQ(r.basis(), m.basis) << "after " << i;
        ASSERT_EQ(r.pairs(), m.pairs) << "after " << i;
        for (uint32_t j = 0; j <= k; j++) ASSERT_EQ(r.P.redundant[j], m.red[j]);
        for (uint32_t j = r.P.nbasis; j < r.P.nbasis + 32; j++) ASSERT_EQ(r.P.basis_masks[j], ~(uint64_t)0);
      }
    }
  }
}

// ---- selection ----

TEST_F(Pairs, SelectionTakesTheSmallestDegreeByLcmGroups) {
  PairRun r(2);
  // Polynomials with leads x^2, x y, y^2 and term counts 3, 1, 2 (term
  // counts choose the reducer of a group).
  const uint32_t a = r.add({{2, 0}, {0, 1}, {0, 0}});
  const uint32_t b = r.add({{1, 1}});
  const uint32_t c = r.add({{0, 2}, {0, 0}});
  const uint32_t d = r.add({{4, 0}, {0, 0}});
  auto put = [&](uint32_t f, uint32_t s, const Mon &l) {
    const uint32_t idx = mht_insert(r.A, f4t::pack(l).data());
    r.Q.pairs = (f4_pair *)f4_realloc(r.Q.pairs, sizeof(f4_pair) * (r.Q.count + 1));
    r.Q.masks = (uint64_t *)f4_realloc(r.Q.masks, 8 * (r.Q.count + 1));
    r.Q.pairs[r.Q.count] = {f, s, idx, (uint32_t)f4t::deg(l)};
    r.Q.masks[r.Q.count] = r.A->masks[idx];
    r.Q.capacity = ++r.Q.count;
    return idx;
  };
  const uint32_t l1 = put(b, c, {1, 2});
  put(a, d, {4, 0});  // degree 4, a later step
  const uint32_t l2 = put(b, a, {2, 1});
  const uint32_t l3 = put(c, a, {1, 2});  // same lcm as the first
  (void)l3;
  f4_selection sel{};
  EXPECT_EQ(f4_select_pairs(&r.Q, &r.P, r.A, &sel), 3u);
  EXPECT_EQ(sel.npairs, 3u);
  // Decreasing lcm: x^2 y first (members a, b; b has fewer terms), then
  // x y^2 (members a, b, c; b again).
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> rows;
  for (uint32_t i = 0; i < sel.count; i++) rows.emplace_back(sel.rows[i].lcm, sel.rows[i].poly, sel.rows[i].reducer);
  EXPECT_EQ(rows, (std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{
                      {l2, a, 0}, {l2, b, 1}, {l1, a, 0}, {l1, b, 1}, {l1, c, 0}}));
  ASSERT_EQ(r.Q.count, 1u);
  EXPECT_EQ(r.Q.pairs[0].degree, 4u);
  // The left pair alone next.
  EXPECT_EQ(f4_select_pairs(&r.Q, &r.P, r.A, &sel), 4u);
  EXPECT_EQ(sel.count, 2u);
  EXPECT_EQ(sel.rows[0].poly, a);
  EXPECT_EQ(sel.rows[0].reducer, 0u);  // a and d: d has fewer terms
  EXPECT_EQ(sel.rows[1].reducer, 1u);
  EXPECT_EQ(r.Q.count, 0u);
  f4_selection_free(&sel);
}

// Under the two-block order x > y^k the lcm degree and the sugar disagree.
// Polynomials (sugar = total degree): a = x + y^3 (excess 2), b = x y + 1,
// c = y^3 + 1, d = y^2 + 1 (excess 0).  Pairs: (a, b) lcm x y, degree 2,
// sugar 4; (b, c) lcm x y^3, degree 4, sugar 4; (d, c) lcm y^3, degree 3,
// sugar 3.  By sugar, (d, c) comes alone first, then the two pairs of sugar
// 4 together, lcm groups in decreasing lcm order (x y^3 > x y).
TEST_F(Pairs, SelectionBySugar) {
  for (int by_sugar : {0, 1}) {
    SCOPED_TRACE(by_sugar);
    PairRun r(2, 1, 1);
    const uint32_t a = r.add({{1, 0}, {0, 3}});
    const uint32_t b = r.add({{1, 1}, {0, 0}});
    const uint32_t c = r.add({{0, 3}, {0, 0}});
    const uint32_t d = r.add({{0, 2}, {0, 0}});
    auto put = [&](uint32_t f, uint32_t s, const Mon &l) {
      const uint32_t idx = mht_insert(r.A, f4t::pack(l).data());
      r.Q.pairs = (f4_pair *)f4_realloc(r.Q.pairs, sizeof(f4_pair) * (r.Q.count + 1));
      r.Q.masks = (uint64_t *)f4_realloc(r.Q.masks, 8 * (r.Q.count + 1));
      r.Q.pairs[r.Q.count] = {f, s, idx, (uint32_t)f4t::deg(l)};
      r.Q.masks[r.Q.count] = r.A->masks[idx];
      r.Q.capacity = ++r.Q.count;
      return idx;
    };
    const uint32_t xy = put(a, b, {1, 1});
    const uint32_t xy3 = put(b, c, {1, 3});
    const uint32_t y3 = put(d, c, {0, 3});
    f4_selection sel{};
    if (by_sugar) {
      f4_note_sugar(&sel, &r.P, r.A, 0, r.P.count, 0);
      EXPECT_EQ(std::vector<int32_t>(sel.excess, sel.excess + 4), (std::vector<int32_t>{2, 0, 0, 0}));
    }
    using Rows = std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>;
    auto rows = [&] {
      Rows out;
      for (uint32_t i = 0; i < sel.count; i++) out.emplace_back(sel.rows[i].lcm, sel.rows[i].poly, sel.rows[i].reducer);
      return out;
    };
    if (!by_sugar) {
      EXPECT_EQ(f4_select_pairs(&r.Q, &r.P, r.A, &sel), 2u);
      EXPECT_EQ(rows(), (Rows{{xy, a, 1}, {xy, b, 0}}));
      EXPECT_EQ(r.Q.count, 2u);
      f4_selection_free(&sel);
      continue;
    }
    EXPECT_EQ(f4_select_pairs(&r.Q, &r.P, r.A, &sel), 3u);
    EXPECT_EQ(sel.npairs, 1u);
    EXPECT_EQ(rows(), (Rows{{y3, c, 1}, {y3, d, 0}}));
    ASSERT_EQ(r.Q.count, 2u);
    EXPECT_EQ(r.Q.pairs[0].lcm, xy);  // the others keep their order
    EXPECT_EQ(r.Q.pairs[1].lcm, xy3);
    EXPECT_EQ(f4_select_pairs(&r.Q, &r.P, r.A, &sel), 4u);
    EXPECT_EQ(sel.npairs, 2u);
    EXPECT_EQ(rows(), (Rows{{xy3, b, 1}, {xy3, c, 0}, {xy, a, 1}, {xy, b, 0}}));
    EXPECT_EQ(r.Q.count, 0u);
    f4_selection_free(&sel);
  }
}

// A noted sugar is the larger of the floor and the total degree, kept as
// the excess over the lead's degree; polynomials noted later extend the
// array and leave the earlier entries.
TEST_F(Pairs, NotedSugar) {
  PairRun r(3, 1, 1);
  f4_selection sel{};
  const uint32_t a = r.add({{1, 0, 0}, {0, 4, 1}, {0, 0, 0}});  // x + y^4 z + 1: 5 - 1
  f4_note_sugar(&sel, &r.P, r.A, 0, 1, 0);
  std::vector<uint32_t> more;
  for (int i = 0; i < 100; i++) more.push_back(r.add({{0, 1, 1}, {0, 0, 1}}));  // y z + z
  f4_note_sugar(&sel, &r.P, r.A, 1, r.P.count, 7);
  EXPECT_EQ(sel.excess[a], 4);
  for (uint32_t k : more) EXPECT_EQ(sel.excess[k], 5);  // 7 - 2
  const uint32_t low = r.add({{2, 0, 0}, {0, 5, 1}});  // x^2 + y^5 z: 6 > the floor 3
  f4_note_sugar(&sel, &r.P, r.A, low, low + 1, 3);
  EXPECT_EQ(sel.excess[low], 4);
  EXPECT_EQ(sel.excess[a], 4);
  f4_selection_free(&sel);
}

TEST_F(Pairs, Comparators) {
  PairRun r(2);
  const uint32_t y2 = r.add({{0, 2}});
  const uint32_t x2 = r.add({{2, 0}});
  const uint32_t xy = r.add({{1, 1}});
  f4_lead_ctx lc{r.A, &r.P};
  EXPECT_EQ(lead_asc_cmp(&lc, x2, y2), 1);
  EXPECT_EQ(lead_asc_cmp(&lc, y2, xy), -1);
  EXPECT_EQ(lead_asc_cmp(&lc, xy, xy), 0);
  EXPECT_EQ(u32_asc_cmp(nullptr, 3, 9), -1);
  EXPECT_EQ(u32_asc_cmp(nullptr, 9, 3), 1);
  EXPECT_EQ(u32_asc_cmp(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu), 0);
  const f4_pair ps[3] = {{0, 1, r.P.mons[x2][0], 2}, {0, 1, r.P.mons[y2][0], 2}, {1, 2, r.P.mons[x2][0], 2}};
  f4_pair_ctx pc{r.A, &r.P, ps};
  EXPECT_EQ(pair_lcm_desc_cmp(&pc, 0, 1), -1);
  EXPECT_EQ(pair_lcm_desc_cmp(&pc, 1, 0), 1);
  EXPECT_EQ(pair_lcm_desc_cmp(&pc, 0, 2), 0);
}

}  // namespace
