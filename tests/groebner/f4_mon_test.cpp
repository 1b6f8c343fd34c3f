// Packed monomials, monomial hash tables, the two orders and the sort into
// decreasing monomials.
#include "groebner/f4_mon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "runtime/sarn_sort.h"
#include "test_support.h"

namespace {

using Exps = std::vector<int>;  // x_1 first

// The packed row of L entries of an exponent vector.
std::vector<f4_mon> pack(const Exps &e, int L) {
  std::vector<f4_mon> r(L, 0);
  int n = (int)e.size(), deg = 0;
  for (int v = 0; v < n; v++) {
    r[n - v] = (f4_mon)e[v];
    deg += e[v];
  }
  r[0] = (f4_mon)deg;
  return r;
}

Exps unpack(const f4_mon *r, int n) {
  Exps e(n);
  for (int v = 0; v < n; v++) e[v] = r[n - v];
  return e;
}

const f4_mon *row_of(const mht *t, uint32_t i) { return t->rows + (uint64_t)i * t->row_len; }

Exps random_exps(std::mt19937 &rng, int n, int max_e) {
  Exps e(n);
  for (int &x : e) x = (int)(rng() % (unsigned)(max_e + 1));
  return e;
}

// Degree reverse lexicographic order on exponent vectors, from its
// definition: larger degree first; at equal degree the last variable whose
// exponents differ decides, the smaller exponent giving the larger monomial.
int drl_ref(const Exps &a, const Exps &b, int from, int to) {
  long da = 0, db = 0;
  for (int v = from; v < to; v++) da += a[v], db += b[v];
  if (da != db) return da > db ? 1 : -1;
  for (int v = to - 1; v >= from; v--)
    if (a[v] != b[v]) return a[v] < b[v] ? 1 : -1;
  return 0;
}

// DRL on x_1 ... x_k, ties broken by DRL on the rest (k outside 0 < k < n:
// plain DRL).
int order_ref(const Exps &a, const Exps &b, int k) {
  int n = (int)a.size();
  if (k <= 0 || k >= n) return drl_ref(a, b, 0, n);
  int c = drl_ref(a, b, 0, k);
  return c ? c : drl_ref(a, b, k, n);
}

// The state every table of this file runs under: the default heap, marked
// for each test, at system-memory depth 0.
class Mht : public MarkedHeapTest {};

TEST_F(Mht, RowLengthsAndSlotCounts) {
  struct Case {
    int nvars;
    uint32_t capacity;
    int row_len;
    uint32_t cap;
    uint64_t slots;
  } cases[] = {
      {0, 0, 8, 64, 128},          {1, 10, 8, 64, 128},        {7, 64, 8, 64, 128},
      {8, 65, 16, 65, 256},        {15, 128, 16, 128, 256},    {16, 129, 24, 129, 512},
      {31, 65536, 32, 65536, 131072}, {39, 1000, 40, 1000, 2048}, {100, 64, 104, 64, 128},
  };
  for (const Case &c : cases) {
    mht *t = mht_new(c.nvars, c.capacity, nullptr, 0);
    EXPECT_EQ(t->row_len, c.row_len) << c.nvars;
    EXPECT_EQ(t->capacity, c.cap) << c.capacity;
    EXPECT_EQ(t->slot_count, c.slots) << c.capacity;
    EXPECT_EQ(t->count, 1u);
    EXPECT_EQ(t->block, 0);
    EXPECT_EQ(t->masks, nullptr);
    for (int j = 0; j < c.row_len; j++) EXPECT_EQ(t->rows[j], 0);
    for (uint32_t i = 0; i < c.cap; i++) ASSERT_EQ(t->marks[i], 0u);
    EXPECT_EQ(mht_bytes(t), (2u * c.row_len + 8) * c.cap + 8 * c.slots);
    mht_free(t);
    t = mht_new(c.nvars, c.capacity, nullptr, 1);
    EXPECT_NE(t->masks, nullptr);
    EXPECT_EQ(mht_bytes(t), (2u * c.row_len + 16) * c.cap + 8 * c.slots);
    mht_free(t);
  }
}

// 62 monomials fit a fresh table of capacity 64; the 63rd grows it to 128
// rows and 256 slots, and every earlier monomial keeps its index, row, hash,
// mark and mask.
TEST_F(Mht, GrowthKeepsEverything) {
  std::mt19937 rng(3);
  const int n = 5;
  mht *t = mht_new(n, 10, nullptr, 1);
  std::vector<Exps> mons;
  std::set<Exps> seen;
  while (mons.size() < 200) {
    Exps e = random_exps(rng, n, 6);
    if (seen.insert(e).second) mons.push_back(e);
  }
  for (int i = 0; i < 62; i++) {
    EXPECT_EQ(mht_insert(t, pack(mons[i], t->row_len).data()), (uint32_t)(i + 1));
    t->marks[i + 1] = 1000u + i;
  }
  EXPECT_EQ(t->capacity, 64u);
  EXPECT_EQ(t->slot_count, 128u);
  std::vector<uint32_t> hashes(t->hashes + 1, t->hashes + 63);
  std::vector<uint64_t> masks(t->masks + 1, t->masks + 63);
  EXPECT_EQ(mht_insert(t, pack(mons[62], t->row_len).data()), 63u);
  EXPECT_EQ(t->capacity, 128u);
  EXPECT_EQ(t->slot_count, 256u);
  for (int i = 0; i < 62; i++) {
    std::vector<f4_mon> r = pack(mons[i], t->row_len);
    EXPECT_EQ(mht_find_h(t, r.data(), hashes[i]), (uint32_t)(i + 1));
    EXPECT_EQ(unpack(row_of(t, i + 1), n), mons[i]);
    EXPECT_EQ(t->hashes[i + 1], hashes[i]);
    EXPECT_EQ(t->marks[i + 1], 1000u + i);
    EXPECT_EQ(t->masks[i + 1], masks[i]);
  }
  for (uint32_t i = 64; i < t->capacity; i++) ASSERT_EQ(t->marks[i], 0u);
  // Further growth by insertion and by reservation.
  for (int i = 63; i < 200; i++) EXPECT_EQ(mht_insert(t, pack(mons[i], t->row_len).data()), (uint32_t)(i + 1));
  EXPECT_EQ(t->capacity, 256u);
  mht_reserve(t, 1000);
  EXPECT_GE(t->capacity, t->count + 1000u + 1);
  EXPECT_GE(t->slot_count, 2u * t->capacity);
  for (int i = 0; i < 200; i++) EXPECT_EQ(mht_insert(t, pack(mons[i], t->row_len).data()), (uint32_t)(i + 1));
  EXPECT_EQ(t->count, 201u);
  mht_free(t);
}

TEST_F(Mht, InsertingAPresentMonomialChangesNothing) {
  mht *t = mht_new(3, 0, nullptr, 0);
  std::vector<f4_mon> one = pack({0, 0, 0}, 8), x = pack({1, 0, 0}, 8);
  uint32_t i1 = mht_insert(t, one.data());
  EXPECT_EQ(i1, 1u);  // the monomial 1 is an ordinary monomial...
  EXPECT_EQ(t->hashes[i1], 0u);  // ...of hash 0
  uint32_t ix = mht_insert(t, x.data());
  t->marks[ix] = 7;
  std::vector<f4_mon> rows(t->rows, t->rows + 3 * 8);
  EXPECT_EQ(mht_insert(t, x.data()), ix);
  EXPECT_EQ(mht_insert_h(t, one.data(), 0), i1);
  EXPECT_EQ(t->count, 3u);
  EXPECT_EQ(t->marks[ix], 7u);
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), t->rows));
  EXPECT_EQ(mht_find_h(t, pack({0, 1, 0}, 8).data(), 12345), 0u);
  mht_free(t);
}

// The row to insert may be the table's next free row, also when the
// insertion grows the table (the row moves with the rows it lives in).
TEST_F(Mht, InsertFromTheNextFreeRow) {
  mht *t = mht_new(2, 0, nullptr, 0);
  for (int i = 1; i < 64; i++) {
    f4_mon *next = t->rows + (uint64_t)t->count * 8;
    std::vector<f4_mon> r = pack({i, 1}, 8);
    std::copy(r.begin(), r.end(), next);
    EXPECT_EQ(mht_insert(t, next), (uint32_t)i);
  }
  EXPECT_EQ(t->capacity, 128u);
  for (int i = 1; i < 64; i++) EXPECT_EQ(unpack(row_of(t, i), 2), (Exps{i, 1}));
  mht_free(t);
}

TEST_F(Mht, ClearEmptiesAndKeepsTheArrays) {
  mht *t = mht_new(3, 0, nullptr, 0);
  for (int i = 0; i < 100; i++) t->marks[mht_insert(t, pack({i, 0, 1}, 8).data())] = 9;
  uint32_t cap = t->capacity;
  uint64_t slots = t->slot_count;
  mht_clear(t);
  EXPECT_EQ(t->count, 1u);
  EXPECT_EQ(t->capacity, cap);
  EXPECT_EQ(t->slot_count, slots);
  for (uint32_t i = 0; i < cap; i++) ASSERT_EQ(t->marks[i], 0u);
  std::vector<f4_mon> r = pack({5, 0, 1}, 8);
  EXPECT_EQ(mht_find_h(t, r.data(), t->hashes[6]), 0u);
  EXPECT_EQ(mht_insert(t, r.data()), 1u);
  mht_free(t);
}

// Clearing leaves every slot empty whether few monomials sit in many slots
// (each one's slot is emptied) or many (all slots are cleared), also when a
// stored hash was changed by hand; the table then fills again from index 1.
TEST_F(Mht, ClearEmptiesEverySlotFewOrManyMonomials) {
  struct Case {
    uint32_t capacity;
    int monomials;
    bool changed_hash;
  } cases[] = {{65536, 300, false}, {65536, 7000, false}, {65536, 9000, false}, {4096, 3000, false},
               {65536, 300, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.capacity) + " " + std::to_string(c.monomials) + (c.changed_hash ? " changed" : ""));
    mht *t = mht_new(4, c.capacity, nullptr, 0);
    std::mt19937 rng(c.monomials);
    std::set<Exps> seen;
    while ((int)seen.size() < c.monomials) {
      Exps e = random_exps(rng, 4, 30);
      if (!seen.insert(e).second) continue;
      t->marks[mht_insert(t, pack(e, 8).data())] = 5;
    }
    ASSERT_EQ(t->count, (uint32_t)c.monomials + 1);
    if (c.changed_hash) t->hashes[c.monomials / 2] ^= 0x5555u;
    const uint64_t slots = t->slot_count;
    mht_clear(t);
    EXPECT_EQ(t->count, 1u);
    EXPECT_EQ(t->slot_count, slots);
    uint64_t used = 0;
    for (uint64_t i = 0; i < t->slot_count; i++) used += t->slots[i].index != 0 || t->slots[i].hash != 0;
    EXPECT_EQ(used, 0u);
    for (uint32_t i = 0; i < t->capacity; i++) ASSERT_EQ(t->marks[i], 0u);
    const Exps first = *seen.begin();
    EXPECT_EQ(mht_insert(t, pack(first, 8).data()), 1u);
    EXPECT_EQ(mht_insert(t, pack(first, 8).data()), 1u);
    mht_free(t);
  }
}

TEST_F(Mht, TooManyMonomialsLeavesTheTable) {
  mht *t = mht_new(2, 0, nullptr, 0);
  std::vector<f4_mon> r = pack({1, 2}, 8);
  uint32_t i = mht_insert(t, r.data());
  std::string msg;
  EXPECT_EQ(catch_code([&] { mht_reserve(t, 0xFFFFFFF0u); }, &msg), SARN_ENOMEM);
  EXPECT_EQ(msg, "too many monomials");
  EXPECT_EQ(t->capacity, 64u);
  EXPECT_EQ(t->count, 2u);
  EXPECT_EQ(mht_insert(t, r.data()), i);
  EXPECT_EQ(catch_code([&] { mht_new(2, 0xFFFFFFFFu, nullptr, 0); }, &msg), SARN_ENOMEM);
  EXPECT_EQ(msg, "too many monomials");
  mht_free(t);
}

// Multipliers are odd; a new thread draws the same sequence of tables; the
// tables of one thread get successive multipliers; a table that shares
// multipliers does not own them.
TEST_F(Mht, MultipliersPerThread) {
  auto first_two = [] {
    std::vector<uint32_t> out;
    ensure_thread_heaps();
    mark_heap(sarn_ts.vemo_default_heap);
    mht *a = mht_new(9, 0, nullptr, 0);
    mht *b = mht_new(9, 0, nullptr, 0);
    out.assign(a->mults, a->mults + 16);
    out.insert(out.end(), b->mults, b->mults + 16);
    mht_free(b);
    mht_free(a);
    restore_heap(sarn_ts.vemo_default_heap);
    unmark_heap(sarn_ts.vemo_default_heap);
    return out;
  };
  std::vector<uint32_t> t1, t2;
  std::thread([&] { t1 = first_two(); }).join();
  std::thread([&] { t2 = first_two(); }).join();
  EXPECT_EQ(t1, t2);
  for (uint32_t m : t1) EXPECT_EQ(m & 1, 1u);
  EXPECT_FALSE(std::equal(t1.begin(), t1.begin() + 16, t1.begin() + 16));
  mht *a = mht_new(4, 0, nullptr, 0);
  mht *s = mht_new(4, 0, a->mults, 0);
  EXPECT_EQ(s->mults, a->mults);
  EXPECT_EQ(s->owns_mults, 0);
  EXPECT_EQ(a->owns_mults, 1);
  mht_free(s);
  EXPECT_EQ(a->mults[0] & 1, 1u);  // still there
  mht_free(a);
}

// Products inserted in one call against the same products inserted one by
// one with their hashes computed from the rows: same indices, hashes that
// are sums, equal products sharing an index; for every specialised row
// length and the general one.
TEST_F(Mht, ProductInsertion) {
  std::mt19937 rng(17);
  for (int n : {2, 7, 8, 15, 20, 31, 37}) {
    mht *a = mht_new(n, 0, nullptr, 0);
    const int L = a->row_len;
    std::vector<uint32_t> src;
    for (int i = 0; i < 300; i++) src.push_back(mht_insert(a, pack(random_exps(rng, n, 3), L).data()));
    src.push_back(src[5]);  // a repeated source index
    mht *d = mht_new(n, 0, a->mults, 0);
    mht *ref = mht_new(n, 0, a->mults, 0);
    for (int round = 0; round < 4; round++) {
      std::vector<f4_mon> m = pack(random_exps(rng, n, 2), L);
      uint32_t mh = mht_insert(a, m.data());
      mh = a->hashes[mh];
      std::vector<uint32_t> out(src.size(), 0);
      uint32_t before = d->count;
      uint32_t count = mht_insert_product_row(d, a, m.data(), mh, src.data(), (uint32_t)src.size(), out.data());
      EXPECT_EQ(count, d->count);
      for (size_t i = 0; i < src.size(); i++) {
        std::vector<f4_mon> p(L);
        for (int j = 0; j < L; j++) p[j] = (f4_mon)(row_of(a, src[i])[j] + m[j]);
        EXPECT_EQ(mht_insert(ref, p.data()), out[i]) << n << " " << i;
        EXPECT_TRUE(std::equal(p.begin(), p.end(), row_of(d, out[i])));
        EXPECT_EQ(d->hashes[out[i]], a->hashes[src[i]] + mh);
        EXPECT_EQ(d->hashes[out[i]], ref->hashes[out[i]]);
      }
      EXPECT_EQ(out.back(), out[5]);
      EXPECT_EQ(d->count, ref->count);
      if (round > 0) EXPECT_LT(d->count - before, src.size());  // some products were present
      for (uint32_t i = 1; i < d->count; i++) ASSERT_EQ(d->marks[i], 0u);
    }
    // n = 0 only reserves.
    uint32_t cnt = d->count;
    EXPECT_EQ(mht_insert_product_row(d, a, row_of(a, 1), a->hashes[1], nullptr, 0, nullptr), cnt);
    EXPECT_GE(d->capacity, cnt + 2);
    mht_free(ref);
    mht_free(d);
    mht_free(a);
  }
}

// Masks: fields of min(64 / n, 8) bits (1 bit beyond 64 variables) from bit
// 0 upward for x_n, x_(n-1), ...; the exponent sets the low min(e, b) bits.
TEST_F(Mht, DivisibilityMasks) {
  struct Case {
    int n;
    std::vector<std::pair<int, int>> exps;  // (variable, exponent), variables from 1
    uint64_t mask;
  } cases[] = {
      {3, {{3, 3}}, 0x7},
      {3, {{2, 9}}, 0xFF00},
      {3, {{1, 1}, {3, 8}}, 0x100FF},
      {1, {{1, 200}}, 0xFF},
      {10, {{10, 2}, {9, 6}, {1, 1}}, 0x3 | (0x3Full << 6) | (1ull << 54)},
      {10, {{5, 7}}, 0x3Full << 30},
      {100, {{100, 5}, {37, 1}, {36, 9}}, 1ull | (1ull << 63)},
      {100, {{1, 4}, {50, 0}}, 0},
      {64, {{64, 3}, {1, 1}}, 1ull | (1ull << 63)},
  };
  for (const Case &c : cases) {
    mht *t = mht_new(c.n, 0, nullptr, 1);
    Exps e(c.n, 0);
    for (auto [v, x] : c.exps) e[v - 1] = x;
    std::vector<f4_mon> r = pack(e, t->row_len);
    EXPECT_EQ(f4_mon_divmask(t, r.data()), c.mask) << c.n;
    uint32_t i = mht_insert(t, r.data());
    EXPECT_EQ(t->masks[i], c.mask);
    mht_free(t);
  }
}

TEST_F(Mht, DivisorMasksAreContained) {
  std::mt19937 rng(5);
  for (int n = 1; n <= 70; n++) {
    mht *t = mht_new(n, 0, nullptr, 0);
    for (int trial = 0; trial < 200; trial++) {
      Exps a = random_exps(rng, n, 12), c = a;
      for (int &x : c) x += (int)(rng() % 3);
      uint64_t ma = f4_mon_divmask(t, pack(a, t->row_len).data());
      uint64_t mc = f4_mon_divmask(t, pack(c, t->row_len).data());
      ASSERT_EQ(ma & ~mc, 0u) << n;
    }
    mht_free(t);
  }
}

TEST(MonOrder, Comparisons) {
  struct Case {
    Exps a, b;
    int block;
    int expect;
  } cases[] = {
      {{2, 0}, {1, 1}, 0, 1},        // x1^2 > x1 x2
      {{1, 1}, {0, 2}, 0, 1},        // x1 x2 > x2^2
      {{1, 0, 0}, {0, 1, 0}, 0, 1},  // x1 > x2
      {{0, 1, 0}, {0, 0, 1}, 0, 1},  // x2 > x3
      {{0, 0, 2}, {1, 0, 0}, 0, 1},  // degree first
      {{1, 0, 1}, {0, 2, 0}, 0, -1}, // x1 x3 < x2^2
      {{3, 1, 4}, {3, 1, 4}, 0, 0},
      {{1, 0, 0}, {0, 5, 0}, 1, 1},  // block 1 of 3: x1 > x2^5
      {{1, 0, 0}, {0, 5, 0}, 0, -1}, // DRL: x1 < x2^5
      {{1, 0, 0}, {0, 5, 0}, 3, -1}, // block = n: DRL
      {{1, 0, 0}, {0, 5, 0}, -1, -1},
      {{1, 1, 0, 0}, {0, 2, 0, 0}, 2, 1},     // first block DRL
      {{0, 1, 3, 0}, {0, 1, 0, 2}, 2, 1},     // tie in x1 x2, second block degree
      {{0, 1, 1, 1}, {0, 1, 0, 2}, 2, 1},     // tie, DRL on x3 x4
      {{1, 0, 0, 0}, {0, 0, 9, 9}, 1, 1},
  };
  for (const Case &c : cases) {
    int n = (int)c.a.size();
    std::vector<f4_mon> a = pack(c.a, 8), b = pack(c.b, 8);
    EXPECT_EQ(f4_mon_cmp(a.data(), b.data(), n, c.block), c.expect);
    EXPECT_EQ(f4_mon_cmp(b.data(), a.data(), n, c.block), -c.expect);
    if (c.block <= 0 || c.block >= n) EXPECT_EQ(f4_mon_cmp_drl(a.data(), b.data(), n), c.expect);
  }
}

// Both comparators against the orders' definitions on exponent vectors.
TEST(MonOrder, AgreesWithTheDefinition) {
  std::mt19937 rng(8);
  for (int n = 1; n <= 40; n++) {
    int L = 8 * ((n + 8) / 8);
    for (int trial = 0; trial < 300; trial++) {
      int max_e = trial % 3 == 0 ? 1 : 4;
      Exps a = random_exps(rng, n, max_e), b = a;
      for (int t = 0; t < 1 + trial % 3; t++) b[rng() % n] = (int)(rng() % (max_e + 1));
      int k = trial % 4 == 0 ? 0 : (int)(rng() % (n + 1));
      std::vector<f4_mon> ra = pack(a, L), rb = pack(b, L);
      ASSERT_EQ(f4_mon_cmp(ra.data(), rb.data(), n, k), order_ref(a, b, k)) << n << " " << k;
      ASSERT_EQ(f4_mon_cmp_drl(ra.data(), rb.data(), n), order_ref(a, b, 0)) << n;
    }
  }
}

TEST(MonOrder, TermComparatorSortsDecreasing) {
  std::vector<Exps> mons = {{0, 1}, {2, 0}, {1, 1}, {0, 0}, {1, 1}};
  std::vector<f4_mon> rows;
  for (const Exps &e : mons) {
    std::vector<f4_mon> r = pack(e, 8);
    rows.insert(rows.end(), r.begin(), r.end());
  }
  ensure_thread_heaps();
  f4_term_order o = {rows.data(), 8, 2, 0};
  uint32_t idx[5] = {0, 1, 2, 3, 4};
  sarn_msort_u32(idx, 5, term_desc, &o);
  EXPECT_EQ(std::vector<uint32_t>(idx, idx + 5), (std::vector<uint32_t>{1, 2, 4, 0, 3}));
}

// The radix sort (64 items on) gives exactly the merge sort's order, for
// DRL and the two-block order, with many key ties (small exponents) and
// keys with large entries.
TEST_F(Mht, SortEqualsTheMergeSort) {
  std::mt19937 rng(21);
  for (int n = 1; n <= 40; n++) {
    for (int ord = 0; ord < 2; ord++) {
      if (ord == 1 && n < 2) continue;
      mht *t = mht_new(n, 0, nullptr, 0);
      t->block = ord ? 1 + (int)(rng() % (n - 1)) : 0;
      const int max_e = n % 3 == 0 ? 400 : 2 + n % 4;
      std::vector<uint32_t> all;
      for (int tries = 0; all.size() < 6000 && tries < 60000; tries++) {
        uint32_t before = t->count;
        uint32_t i = mht_insert(t, pack(random_exps(rng, n, max_e), t->row_len).data());
        if (t->count > before) all.push_back(i);
      }
      for (size_t len : {63, 64, 65, 5000}) {
        if (len > all.size()) continue;
        std::shuffle(all.begin(), all.end(), rng);
        std::vector<uint32_t> a(all.begin(), all.begin() + len), b = a;
        f4_mon_sort_desc(a.data(), a.size(), t);
        sarn_msort_u32(b.data(), b.size(), mon_desc_full, t);
        ASSERT_EQ(a, b) << "n " << n << " block " << t->block << " len " << len;
        for (size_t i = 1; i < a.size(); i++)
          ASSERT_EQ(f4_mon_cmp(row_of(t, a[i - 1]), row_of(t, a[i]), n, t->block), 1);
        std::reverse(b.begin(), b.end());
        f4_mon_sort_desc(b.data(), b.size(), t);
        ASSERT_EQ(a, b);
      }
      mht_free(t);
    }
  }
}

// At system-memory depth 1 every block of a table is a system block (the
// rows 64-byte aligned), registered while a region is open, and the table's
// release frees them all; at depth 0 they are heap blocks.
TEST_F(Mht, AllocationFollowsTheDepth) {
  sarn_ts._sarn_sysmem_depth = 1;
  sarn_sys_region_begin();
  mht *t = mht_new(12, 0, nullptr, 1);
  for (int i = 0; i < 500; i++) mht_insert(t, pack(Exps(12, i), t->row_len).data());
  EXPECT_EQ((uintptr_t)t->rows % 64, 0u);
  std::vector<void *> regs = registered();
  for (void *p : {(void *)t, (void *)t->rows, (void *)t->hashes, (void *)t->marks, (void *)t->masks,
                  (void *)t->slots, (void *)t->mults})
    EXPECT_NE(std::find(regs.begin(), regs.end(), p), regs.end());
  EXPECT_EQ(regs.size(), 7u);
  mht_free(t);
  EXPECT_TRUE(registered().empty());
  sarn_sys_region_end();
  sarn_ts._sarn_sysmem_depth = 0;

  t = mht_new(12, 0, nullptr, 1);
  mht_insert(t, pack(Exps(12, 1), t->row_len).data());
  vemo_heap *h = sarn_ts.vemo_default_heap;
  for (void *p : {(void *)t, (void *)t->rows, (void *)t->slots, (void *)t->mults}) EXPECT_TRUE(in_heap(h, p));
  mht_free(t);
}

}  // namespace
