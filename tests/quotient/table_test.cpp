// The multiplication table: on every fixture the products by each variable
// against the matrices (or, for the kf systems, commutativity and the
// basis), full against cyclic closure, the stored lengths, the malformed
// bases, missing rows, D = 1, the accumulators at the largest prime below
// 2^30, a collection that keeps the table, and the step timers.
#include "quotient/table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quotient/check_impl.h"
#include "quotient/rur_steps_impl.h"
#include "quotient/table_impl.h"
#include "quotient_fixtures.h"
#include "runtime/sarn_sort.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

using qfix::Built;
using qfix::Fixture;
using qfix::Vec;

// Takes reduced bases through the steps the table needs, in this order: set the thread's modulus,
// quotient_build, table_zp32_init, table_zp32_fill, then table_zp32_full or table_zp32_cyclic for
// the rows that fill does not give. qfix::build does the steps up to fill and release undoes them;
// tests that need a special basis or heap state write them out. Rows and products are then
// compared with the fixture's matrices, with each other, or with values worked by hand. The
// modulus, the default heap and the step timers are shared state that the tests set themselves.
class Table : public MarkedHeapTest {};

// These are the coordinates of the normal monomial m_j, so multiplying them by x_v gives the
// coordinates of x_v m_j.
Vec unit(int D, int j) {
  Vec e(D, 0);
  e[j] = 1;
  return e;
}

TEST_F(Table, MatrixFixturesAgreeWithTheMatrices) {
  for (const Fixture &f : qfix::matrix_fixtures()) {
    Built b;
    qfix::build(&b, f);
    // The products below may need border rows, and table_zp32_mul_var returns 0 when a row it
    // needs is absent.
    table_zp32_full(&b.t);
    const int D = b.q.dim;
    Vec out(D);
    for (int v = 0; v < f.n; v++)
      for (int j = 0; j < D; j++) {
        Vec e = unit(D, j);
        ASSERT_EQ(table_zp32_mul_var(&b.t, e.data(), D, v, out.data()), 1);
        ASSERT_TRUE(qfix::is_product(f, v, j, out.data())) << f.name << " x" << v << " m" << j;
      }
    // A random vector, given by its first count coordinates only.
    std::mt19937_64 rng(D);
    Vec x(D, 0);
    // The call gets count coordinates and must take the rest as 0: for D = 9 it sees 5. Rounding
    // up keeps at least one when D = 1.
    const int count = (D + 1) / 2;
    for (int i = 0; i < count; i++) x[i] = (uint32_t)(rng() % f.p);
    for (int v = 0; v < f.n; v++) {
      ASSERT_EQ(table_zp32_mul_var(&b.t, x.data(), count, v, out.data()), 1);
      Vec want(D, 0);
      for (int i = 0; i < count; i++) {
        Vec col(D);
        // Builds the expected result by linearity, as the sum of x[i] times x_v m_i, from unit
        // products already compared with the matrices.
        table_zp32_mul_var(&b.t, unit(D, i).data(), D, v, col.data());
        for (int t = 0; t < D; t++) want[t] = qfix::addm(want[t], qfix::mulm(x[i], col[t], f.p), f.p);
      }
      EXPECT_EQ(out, want) << f.name;
    }
    release(&b);
  }
}

// Stored rows: coordinates without trailing zeros, at least two long.
TEST_F(Table, LengthRule) {
  for (const Fixture &f : qfix::matrix_fixtures()) {
    Built b;
    qfix::build(&b, f);
    table_zp32_full(&b.t);
    const int D = b.q.dim;
    for (int k = 0; k < b.q.nprod; k++) {
      const int len = b.t.row_len.data[k];
      if (b.q.kind.data[k] == QUOTIENT_NORMAL) {
        // A normal product is stored as a single entry, its position in the normal set, not as
        // coordinates.
        EXPECT_EQ(len, 1);
        continue;
      }
      const uint32_t *r = b.t.values.data + b.t.row_start.data[k];
      // Length 1 is taken by position rows, so coordinates need at least two entries to be told
      // apart. This presumes D > 1.
      ASSERT_GE(len, 2) << f.name;
      ASSERT_LE(len, D);
      // A row of length 2 may end in 0, since it can be padded up to the minimum; a longer one may
      // not.
      if (len > 2) EXPECT_NE(r[len - 1], 0u) << f.name << " row " << k;
    }
    release(&b);
  }
}

// These fixtures have no matrices, so the rows are compared with the basis and the products with
// each other.
TEST_F(Table, KfSystems) {
  for (const Fixture &f : qfix::kf_fixtures()) {
    Built b;
    qfix::build(&b, f);
    table_zp32_full(&b.t);
    const int D = b.q.dim, n = f.n;
    // Kind-1 rows are the negated tails of their elements.
    for (int k = 0; k < b.q.nprod; k++) {
      if (b.q.kind.data[k] != QUOTIENT_LEADING) continue;
      const qfix::Poly &g = f.basis[b.q.index.data[k]];
      Vec want(D, 0);
      for (size_t t = 1; t < g.terms.size(); t++) {
        // The search has no bound of its own: it relies on the basis being reduced, so that each
        // tail monomial is in the normal set.
        int j = 0;
        while (qfix::Mon(b.q.normal.data + (size_t)j * n, b.q.normal.data + (size_t)(j + 1) * n) != g.terms[t].first)
          j++;
        // An element m + sum c_t m_t is 0 in the quotient, so its leading monomial m equals the
        // sum with each c_t negated.
        want[j] = qfix::subm(0, g.terms[t].second, f.p);
      }
      EXPECT_EQ(qfix::row_of(b.t, k), want) << f.name;
    }
    // The products commute: x_u (x_v m_j) = x_v (x_u m_j).
    Vec a(D), c(D), d(D), e(D);
    // Taking u < v covers each unordered pair once, and every third normal monomial is sampled.
    // The second multiplication acts on a general vector, so it combines many rows.
    for (int u = 0; u < n; u++)
      for (int v = u + 1; v < n; v++)
        for (int j = 0; j < D; j += 3) {
          Vec m = unit(D, j);
          table_zp32_mul_var(&b.t, m.data(), D, v, a.data());
          table_zp32_mul_var(&b.t, a.data(), D, u, c.data());
          table_zp32_mul_var(&b.t, m.data(), D, u, d.data());
          table_zp32_mul_var(&b.t, d.data(), D, v, e.data());
          ASSERT_EQ(c, e) << f.name;
        }
    release(&b);
  }
}

TEST_F(Table, CyclicClosureThenFull) {
  std::vector<Fixture> all = qfix::matrix_fixtures();
  for (Fixture &f : qfix::kf_fixtures()) all.push_back(f);
  for (const Fixture &f : all) {
    Built full;
    qfix::build(&full, f);
    table_zp32_full(&full.t);
    EXPECT_EQ(full.t.cyclic, 0);
    int kind2 = 0;
    for (int k = 0; k < full.q.nprod; k++) kind2 += full.q.kind.data[k] == QUOTIENT_BORDER;
    // Fill already supplies the normal and leading rows, so a full closure of a fresh table
    // computes exactly the border rows.
    EXPECT_EQ(full.t.computed, kind2) << f.name;
    for (int v = 0; v < f.n; v++) {
      Built b;
      qfix::build(&b, f);
      table_zp32_cyclic(&b.t, v);
      EXPECT_EQ(b.t.cyclic, 1);
      // Saved because computed counts the rows of the latest closure call alone; the
      // table_zp32_full below overwrites it.
      const int closed = b.t.computed;
      EXPECT_LE(closed, kind2);
      // Every product by x_v and every x_i 1 has its row, equal to the full table's.
      const int D = b.q.dim;
      for (int j = 0; j < D; j++) {
        const int k = b.q.table.data[v * D + j];
        // A row length of 0 marks a row not computed yet.
        ASSERT_GT(b.t.row_len.data[k], 0) << f.name;
        // row_of expands both rows to D coordinates, so the values are compared and not where or
        // how they are stored.
        EXPECT_EQ(qfix::row_of(b.t, k), qfix::row_of(full.t, k));
      }
      // The normal monomial at position 0 is 1, so entry i * D of the table is the number of x_i
      // itself.
      for (int i = 0; i + 1 < f.n; i++) EXPECT_GT(b.t.row_len.data[b.q.table.data[i * D]], 0);
      table_zp32_full(&b.t);
      EXPECT_EQ(b.t.computed, kind2 - closed) << f.name;
      EXPECT_EQ(b.t.cyclic, 0);
      // A second full closure finds each row present and has nothing left to compute.
      table_zp32_full(&b.t);
      EXPECT_EQ(b.t.computed, 0);
      for (int k = 0; k < b.q.nprod; k++) ASSERT_EQ(qfix::row_of(b.t, k), qfix::row_of(full.t, k)) << f.name;
      release(&b);
    }
    release(&full);
  }
  // The closure of the last variable of katsura-6 computes fewer rows than
  // the full table.
  Fixture k6 = qfix::kf_fixtures()[0];
  Built b;
  qfix::build(&b, k6);
  table_zp32_cyclic(&b.t, k6.n - 1);
  const int closed = b.t.computed;
  table_zp32_full(&b.t);
  // Rows left for the full closure show that the cyclic one stopped short of it; the count it
  // reached is printed on failure.
  EXPECT_GT(b.t.computed, 0) << closed;
  release(&b);
}

TEST_F(Table, OnlyNormalAndLeadingProducts) {
  // x^3 - 2 in one variable: products x, x^2 (normal) and x^3 (leading).
  Fixture f = qfix::tensor("x^3 - 2", {{qfix::P30 - 2, 0, 0, 1}}, qfix::P30);
  Built b;
  qfix::build(&b, f);
  table_zp32_full(&b.t);
  EXPECT_EQ(b.t.computed, 0);
  EXPECT_EQ(b.t.cyclic, 0);
  // The result is the position plus 1, which leaves 0 for a variable that is not a normal
  // monomial.
  EXPECT_EQ(table_zp32_var_position(&b.t, 0), 2);  // x at position 1
  Vec out(3);
  Vec x2 = unit(3, 2);
  // x * x^2 is the leading product x^3, which the element x^3 - 2 turns into the constant 2.
  ASSERT_EQ(table_zp32_mul_var(&b.t, x2.data(), 3, 0, out.data()), 1);
  EXPECT_EQ(out, (Vec{2, 0, 0}));
  release(&b);
}

TEST_F(Table, MonomialElementsAndPositions) {
  // {x0^2, x1^2}: normal 1, x1, x0, x0 x1; the elements have no tail.
  zp32_set_modulus(qfix::P30);
  vec_intgr lead;
  vec_intgr_init2(&lead, 4);
  // Sets the two nonzero exponents, x0^2 in entries 0 and 1 and x1^2 in entries 2 and 3; the
  // others must be 0 from the init.
  lead.data[0] = 2, lead.data[3] = 2;
  quotient q;
  ASSERT_EQ(quotient_build(&q, 2, &lead, 2), QUOTIENT_BUILT);
  polys_zp32 basis;
  const int counts[2] = {1, 1};
  polys_zp32_init(&basis, 2, 2, counts);
  basis.exps.data[0] = 2, basis.exps.data[3] = 2;
  basis.coeffs.data[0] = basis.coeffs.data[1] = 1;
  table_zp32 t;
  table_zp32_init(&t, &q);
  table_zp32_fill(&t, &basis);
  // The zero row is stored as two zeros, because length 1 would read as a position and length 0 as
  // a missing row.
  for (int k : {2, 4}) {  // x1^2 and x0^2
    EXPECT_EQ(t.row_len.data[k], 2);
    EXPECT_EQ(t.values.data[t.row_start.data[k]], 0u);
    EXPECT_EQ(t.values.data[t.row_start.data[k] + 1], 0u);
  }
  // x0 is at position 2 and x1 at position 1, each reported one higher.
  EXPECT_EQ(table_zp32_var_position(&t, 0), 3);
  EXPECT_EQ(table_zp32_var_position(&t, 1), 2);
  int len;
  const uint32_t *r = table_zp32_var_row(&t, 0, &len);
  // x0 is normal, so its row is the single entry 2, its position.
  EXPECT_EQ(len, 1);
  EXPECT_EQ(r[0], 2u);
  // A missing row: x0 (x0 x1) is x0^2 x1, not computed yet; the result is 0
  // with no raise.  A vector that needs no row gives 1.
  Vec out(4, 7), v = {0, 0, 0, 5};
  EXPECT_EQ(catch_code([&] { EXPECT_EQ(table_zp32_mul_var(&t, v.data(), 4, 0, out.data()), 0); }), 0);
  Vec zero(4, 0);
  // With all coefficients 0 no row is looked up, so the missing one does not matter.
  EXPECT_EQ(table_zp32_mul_var(&t, zero.data(), 4, 0, out.data()), 1);
  EXPECT_EQ(out, zero);
  Vec one = {3, 0, 0, 0};
  // With count 1 the call reads the coordinate of 1 alone, and 3 * x1 puts the 3 at position 1.
  EXPECT_EQ(table_zp32_mul_var(&t, one.data(), 1, 1, out.data()), 1);
  EXPECT_EQ(out, (Vec{0, 3, 0, 0}));
  table_zp32_full(&t);
  // The two border products are x0 x1^2 and x0^2 x1.
  EXPECT_EQ(t.computed, 2);
  EXPECT_EQ(table_zp32_mul_var(&t, v.data(), 4, 0, out.data()), 1);
  EXPECT_EQ(out, zero);  // x0^2 x1 lies in the ideal
  table_zp32_clear(&t);
  EXPECT_EQ(t.quotient, nullptr);
  polys_zp32_clear(&basis);
  quotient_clear(&q);
}

TEST_F(Table, LinearIdealHasDimensionOne) {
  // x_v - a_v: every row is one coordinate, a_v.
  const int n = 3;
  const uint32_t a[n] = {5, 0, qfix::P30 - 1};
  zp32_set_modulus(qfix::P30);
  vec_intgr lead;
  vec_intgr_init2(&lead, n * n);
  for (int v = 0; v < n; v++) lead.data[v * n + v] = 1;
  quotient q;
  ASSERT_EQ(quotient_build(&q, n, &lead, n), QUOTIENT_BUILT);
  ASSERT_EQ(q.dim, 1);
  polys_zp32 basis;
  // a[1] is 0, so the element for x1 has no constant term to store.
  const int counts[n] = {2, 1, 2};  // x1 alone: a monomial element
  polys_zp32_init(&basis, n, n, counts);
  // t runs over the terms of the whole basis, not over the elements. A second term gets a
  // coefficient but no exponent, which makes it the constant.
  int t = 0;
  for (int v = 0; v < n; v++) {
    basis.exps.data[t * n + v] = 1;
    basis.coeffs.data[t++] = 1;
    if (counts[v] == 2) basis.coeffs.data[t++] = qfix::subm(0, a[v], qfix::P30);
  }
  table_zp32 tab;
  table_zp32_init(&tab, &q);
  table_zp32_fill(&tab, &basis);
  table_zp32_full(&tab);
  EXPECT_EQ(tab.computed, 0);
  for (int v = 0; v < n; v++) {
    // Each x_v is a leading monomial here and not a normal one, hence 0.
    EXPECT_EQ(table_zp32_var_position(&tab, v), 0);
    int len;
    const uint32_t *r = table_zp32_var_row(&tab, v, &len);
    // With D = 1 a row of length 1 is a coordinate, not a position, so the value itself is read
    // below.
    ASSERT_EQ(len, 1);
    EXPECT_EQ(r[0], a[v]);
    uint32_t x = 7, out = 99;
    EXPECT_EQ(table_zp32_mul_var(&tab, &x, 1, v, &out), 1);
    EXPECT_EQ(out, qfix::mulm(7, a[v], qfix::P30));
  }
  // After the full closure a cyclic one has no row to add.
  table_zp32_cyclic(&tab, 2);
  EXPECT_EQ(tab.computed, 0);
  table_zp32_clear(&tab);
  polys_zp32_clear(&basis);
  quotient_clear(&q);
}

TEST_F(Table, MalformedBasesNameTheirElement) {
  Fixture f = qfix::random_points("points", 2, 10, qfix::P30, 21);
  // An element with at least two tail terms.
  size_t e = 0;
  while (f.basis[e].terms.size() < 3) e++;
  struct Case {
    const char *name;
    Fixture g;
    int element;
  };
  // The three cases spoil a tail and keep the leading monomials, so quotient_build still succeeds
  // and the refusal has to come from table_zp32_fill.
  std::vector<Case> cases;
  Fixture swapped = f;
  std::swap(swapped.basis[e].terms[1], swapped.basis[e].terms[2]);
  cases.push_back({"tail out of order", swapped, (int)e});
  Fixture twice = f;
  twice.basis[e].terms[2] = twice.basis[e].terms[1];
  cases.push_back({"a tail term twice", twice, (int)e});
  Fixture leading_in_tail = f;
  // The next element's leading monomial, wrapping round at the end, is not in the normal set, so
  // it has no position to go to.
  leading_in_tail.basis[e].terms[1].first = f.basis[(e + 1) % f.basis.size()].terms[0].first;
  cases.push_back({"a leading monomial in the tail", leading_in_tail, (int)e});
  for (const Case &c : cases) {
    Built b;
    // The steps of qfix::build are written out so that the fill can run inside catch_code.
    zp32_set_modulus(c.g.p);
    qfix::leading(&b.lead, c.g);
    ASSERT_EQ(quotient_build(&b.q, c.g.n, &b.lead, (int)c.g.basis.size()), QUOTIENT_BUILT);
    qfix::to_polys(&b.basis, c.g);
    table_zp32_init(&b.t, &b.q);
    std::string msg;
    EXPECT_EQ(catch_code([&] { table_zp32_fill(&b.t, &b.basis); }, &msg), SARN_EINPUT) << c.name;
    EXPECT_EQ(msg, "basis element " + std::to_string(c.element) +
                       ": terms must come by decreasing DRL, leading term first, tail in the staircase")
        << c.name;
    release(&b);
  }
  // Too few elements, or other variables: the first missing element, or 0.
  Built b;
  qfix::build(&b, f);
  polys_zp32 shorter;
  Fixture cut = f;
  cut.basis.pop_back();
  qfix::to_polys(&shorter, cut);
  std::string msg;
  EXPECT_EQ(catch_code([&] { table_zp32_fill(&b.t, &shorter); }, &msg), SARN_EINPUT);
  // rfind with position 0 can match at the start alone, so this tests a prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(msg.rfind("basis element " + std::to_string(cut.basis.size()) + ":", 0), 0u) << msg;
  shorter.nvars = 3;
  EXPECT_EQ(catch_code([&] { table_zp32_fill(&b.t, &shorter); }, &msg), SARN_EINPUT);
  EXPECT_EQ(msg.rfind("basis element 0:", 0), 0u) << msg;
  release(&b);
}

TEST_F(Table, AccumulatorsAtTheLargestPrime) {
  const uint32_t p = (1u << 30) - 35;
  zp32_mod m;
  zp32_mod_init(&m, p);
  // A product of two residues is below 2^60, so eight of them add up to less than 2^63.
  ASSERT_EQ(m.acc_bound, 8u);
  std::mt19937_64 rng(5);
  const int n = 23;
  for (bool extreme : {true, false}) {
    std::vector<uint64_t> acc(n, 0);
    // The exact sums: 500 calls of at most 4 products below 2^60 stay below 2^71, far from the
    // 128-bit limit.
    std::vector<unsigned __int128> ref(n, 0);
    uint64_t counter = 0;
    int folds = 0;
    for (int call = 0; call < 500; call++) {
      const int k = 1 + call % 4;
      std::vector<uint32_t> rows[4];
      const uint32_t *rp[4];
      uint32_t c[4];
      int lens[4];
      for (int r = 0; r < k; r++) {
        // Row lengths vary from 1 to n, and a short row must leave the accumulators past its end
        // as they are.
        lens[r] = 1 + (int)(rng() % n);
        rows[r].resize(lens[r]);
        for (auto &x : rows[r]) x = extreme ? p - 1 : (uint32_t)(rng() % p);
        rp[r] = rows[r].data();
        c[r] = extreme ? p - 1 : (uint32_t)(rng() % p);
        for (int i = 0; i < lens[r]; i++) ref[i] += (unsigned __int128)c[r] * rows[r][i];
      }
      const uint64_t before = counter;
      acc_add_rows(acc.data(), n, rp, c, lens, k, &counter, &m);
      // A fold restarts the counter at k. With k cycling through 1, 2, 3, 4 the counter goes 1, 3,
      // 6, and the next 4 would make 10, above 8, so it folds and becomes 4.
      if (counter == (uint64_t)k && before + k > m.acc_bound) folds++;
    }
    EXPECT_GT(folds, 100);
    std::vector<uint32_t> out(n);
    // This has to precede zp32_acc_reduce, which replaces the sums in acc by their residues.
    zp32_acc_reduce_to(acc.data(), out.data(), n, &m);
    zp32_acc_reduce(acc.data(), n, &m);
    for (int i = 0; i < n; i++) {
      ASSERT_EQ(out[i], (uint32_t)(ref[i] % p)) << i;
      ASSERT_EQ(acc[i], out[i]);
    }
  }
  // The two adders, unreduced.
  std::vector<uint64_t> acc(6, 1);
  const uint32_t r0[6] = {1, 2, 3, 4, 5, 6}, r1[6] = {6, 5, 4, 3, 2, 1};
  // Adds (p - 1) * r0[i] for i from 2 to 4; the end 5 is excluded.
  zp32_acc_add_mul_from(acc.data(), p - 1, r0, 2, 5);
  // The range 0 to 1 touches entry 0 alone: 1 * 1 + 2 * 6 + 3 * 1 + 4 * 6 = 40 on top of the
  // initial 1.
  zp32_acc_add_mul_4(acc.data(), r0, r1, r0, r1, 1, 2, 3, 4, 0, 1, &m);
  EXPECT_EQ(acc, (std::vector<uint64_t>{1 + 1 + 12 + 3 + 24, 1, 1 + 3ull * (p - 1), 1 + 4ull * (p - 1),
                                        1 + 5ull * (p - 1), 1}));
}

TEST_F(Table, ACollectionKeepsTheTable) {
  Fixture f = qfix::jordan("jordan", {{{2, 3}, 5}, {{7, 1}, 2}}, qfix::P30, 8);
  vemo_heap *h = sarn_ts.vemo_default_heap;
  zp32_set_modulus(f.p);
  vec_intgr lead;
  qfix::leading(&lead, f);
  quotient q;
  ASSERT_EQ(quotient_build(&q, f.n, &lead, (int)f.basis.size()), QUOTIENT_BUILT);
  polys_zp32 basis;
  qfix::to_polys(&basis, f);
  // The quotient and the basis are made before the mark, the table and the garbage after it.
  mark_heap(h);
  table_zp32 t;
  table_zp32_init(&t, &q);
  table_zp32_fill(&t, &basis);
  vemo_alloc(4096, h);  // garbage between the table's blocks
  table_zp32_full(&t);
  vemo_alloc(4096, h);
  // The table must be registered before the collection, since what is not registered may be
  // overwritten by the allocation that follows.
  table_zp32_set_root(&t);
  collecte_heap(h);
  unmark_heap(h);
  vemo_alloc(1 << 16, h);  // would overwrite anything left unregistered
  const int D = q.dim;
  Vec out(D);
  for (int v = 0; v < f.n; v++)
    for (int j = 0; j < D; j++) {
      Vec e = unit(D, j);
      ASSERT_EQ(table_zp32_mul_var(&t, e.data(), D, v, out.data()), 1);
      ASSERT_TRUE(qfix::is_product(f, v, j, out.data()));
    }
  table_zp32_clear(&t);
  polys_zp32_clear(&basis);
  quotient_clear(&q);
}

// Variable indices are the callers' to check; the debug and sanitizer
// builds stop on one out of range.
TEST_F(Table, VariableOutOfRangeStopsCheckedBuilds) {
  if (!QUOTIENT_CHECKS) GTEST_SKIP() << "checks are compiled out in this build";
  fresh_children();
  Fixture f = qfix::random_points("points", 2, 5, qfix::P30, 3);
  Built b;
  qfix::build(&b, f);
  Vec x(b.q.dim, 1), out(b.q.dim);
  // With two variables, 2 is the first index out of range. The death runs in a child process, so b
  // stays usable here and is released below.
  EXPECT_DEATH(table_zp32_mul_var(&b.t, x.data(), b.q.dim, 2, out.data()), "check failed: v >= 0");
  EXPECT_DEATH(table_zp32_cyclic(&b.t, -1), "check failed");
  release(&b);
}

int clock_reads = 0;
// Counts the reads but returns the real time, so the charged durations stay meaningful.
double counting_clock() {
  clock_reads++;
  return sarn_clock();
}

TEST_F(Table, StepTimers) {
  Fixture f = qfix::kf_fixtures()[0];
  rur_steps_clock = counting_clock;
  for (int on : {0, 1}) {
    rur_steps_enable(on);
    clock_reads = 0;
    // Cleared in each round, as the slots add up over the thread's earlier work.
    for (double &s : sarn_rur_steps) s = 0;
    Built b;
    qfix::build(&b, f);
    table_zp32_cyclic(&b.t, 2);
    table_zp32_full(&b.t);
    Vec x(b.q.dim, 1), out(b.q.dim);
    // A vector of ones uses each product by the variable, so this relies on the full closure
    // above.
    for (int i = 0; i < 50; i++) table_zp32_mul_var(&b.t, x.data(), b.q.dim, i % f.n, out.data());
    release(&b);
    if (on) {
      EXPECT_GT(sarn_rur_steps[RUR_STEP_SYM], 0.0);
      EXPECT_GT(sarn_rur_steps[RUR_STEP_PRODUCTS], 0.0);
      // Each step reads the clock at its start and its end: fill, cyclic and full are 3 steps and
      // the loop adds 50, which gives 106 reads.
      EXPECT_EQ(clock_reads, 2 * (3 + 50));
    } else {
      EXPECT_EQ(clock_reads, 0);
    }
    for (int s = 0; s < RUR_STEP_SLOTS; s++)
      if (!on || (s != RUR_STEP_SYM && s != RUR_STEP_PRODUCTS)) EXPECT_EQ(sarn_rur_steps[s], 0.0) << s;
  }
  // Puts back the switch and the clock, which would otherwise stay changed for tests that run
  // later in the same process.
  rur_steps_enable(0);
  rur_steps_clock = sarn_clock;
}

}  // namespace
