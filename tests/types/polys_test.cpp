// Packed polynomial systems, name lists, monomial sets and the degree reverse
// lexicographic sort.
#include <gtest/gtest.h>
#include <limits.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "gmp_on_heap.h"
#include "test_support.h"
#include "types/polys.h"
#include "types/polys_impl.h"
#include "types/primes.h"

namespace {

// One term: coefficient and exponent row.  A system: polynomials of terms.
struct Term {
  long c;
  std::vector<int> e;
};
using Poly = std::vector<Term>;
using System = std::vector<Poly>;

// The operations of one kind of packed system, with coefficients read and
// written as small longs (residues for zp32).
struct Zp32Ops {
  using S = polys_zp32;
  static constexpr const char *name = "zp32";
  static void init(S *s, int n, int m, const int *c) { polys_zp32_init(s, n, m, c); }
  static void clear(S *s) { polys_zp32_clear(s); }
  static void leading(vec_intgr *o, const S *s) { polys_zp32_leading(o, s); }
  static void project(S *o, const S *i, const int *sel, int k, const int *v, int nv) {
    polys_zp32_project(o, i, sel, k, v, nv);
  }
  static void adjoin(S *o, const S *i, const int *c) { polys_zp32_adjoin_form(o, i, c); }
  static long get(const S *s, int t) { return (long)s->coeffs.data[t]; }
  static void put(S *s, int t, long v) { s->coeffs.data[t] = (zp32)v; }
  static bool is_zero(const S *s, int t) { return s->coeffs.data[t] == 0; }
  static int coeff_dim(const S *s) { return s->coeffs.dim; }
  // The stored coefficient of -c.
  static long neg(long c) {
    long p = sarn_ts.sarn_zp32_mod.p;
    return ((-c) % p + p) % p;
  }
};

struct BzOps {
  using S = polys_bz;
  static constexpr const char *name = "bz";
  static void init(S *s, int n, int m, const int *c) { polys_bz_init(s, n, m, c); }
  static void clear(S *s) { polys_bz_clear(s); }
  static void leading(vec_intgr *o, const S *s) { polys_bz_leading(o, s); }
  static void project(S *o, const S *i, const int *sel, int k, const int *v, int nv) { polys_bz_project(o, i, sel, k, v, nv); }
  static void adjoin(S *o, const S *i, const int *c) { polys_bz_adjoin_form(o, i, c); }
  static long get(const S *s, int t) { return mpz_get_si(&s->coeffs.data[t]); }
  static void put(S *s, int t, long v) { mpz_set_si(&s->coeffs.data[t], v); }
  static bool is_zero(const S *s, int t) { return mpz_sgn(&s->coeffs.data[t]) == 0; }
  static int coeff_dim(const S *s) { return s->coeffs.dim; }
  static long neg(long c) { return -c; }
};

template <class T>
typename T::S make(const System &sys, int n) {
  typename T::S s;
  std::vector<int> counts;
  for (const Poly &p : sys) counts.push_back((int)p.size());
  T::init(&s, n, (int)sys.size(), counts.data());
  int t = 0;
  for (const Poly &p : sys)
    for (const Term &term : p) {
      T::put(&s, t, term.c);
      for (int j = 0; j < n; j++) s.exps.data[(size_t)t * n + j] = term.e[j];
      t++;
    }
  return s;
}

// The system read back term by term, after checking the record's invariants.
template <class T>
System unpack(const typename T::S &s) {
  System out;
  EXPECT_EQ(s.offsets.dim, s.npolys + 1);
  if (s.offsets.dim != s.npolys + 1) return out;
  EXPECT_EQ(s.offsets.data[0], 0);
  int total = s.offsets.data[s.npolys];
  EXPECT_EQ(T::coeff_dim(&s), total);
  EXPECT_EQ(s.exps.dim, total * s.nvars);
  for (int i = 0; i < s.npolys; i++) {
    Poly p;
    EXPECT_LE(s.offsets.data[i], s.offsets.data[i + 1]);
    for (int t = s.offsets.data[i]; t < s.offsets.data[i + 1]; t++)
      p.push_back({T::get(&s, t), std::vector<int>(s.exps.data + (size_t)t * s.nvars, s.exps.data + (size_t)(t + 1) * s.nvars)});
    out.push_back(p);
  }
  return out;
}

bool operator==(const Term &a, const Term &b) { return a.c == b.c && a.e == b.e; }

// A computation level of the test's own, with the modulus 101.
class Mod101HeapTest : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    zp32_set_modulus(101);
  }
};

template <class T>
class Packed : public Mod101HeapTest {};

using Kinds = ::testing::Types<Zp32Ops, BzOps>;
struct KindName {
  template <class T>
  static std::string GetName(int) {
    return T::name;
  }
};
TYPED_TEST_SUITE(Packed, Kinds, KindName);

// x0^2*x1 + 100, 3*x1 - 1 (as 100), and the polynomial 5*x2 of three variables.
const System sample = {
    {{1, {2, 1, 0}}, {100, {0, 0, 0}}},
    {{3, {0, 1, 0}}, {100, {0, 0, 0}}},
    {{5, {0, 0, 1}}},
};

TYPED_TEST(Packed, InitGivesPrefixSumsAndZeros) {
  using T = TypeParam;
  typename T::S s;
  T::init(&s, 3, 0, nullptr);
  EXPECT_EQ(s.nvars, 3);
  EXPECT_EQ(s.npolys, 0);
  ASSERT_EQ(s.offsets.dim, 1);
  EXPECT_EQ(s.offsets.data[0], 0);
  EXPECT_EQ(s.exps.dim, 0);
  EXPECT_EQ(T::coeff_dim(&s), 0);
  T::clear(&s);
  EXPECT_EQ(s.nvars, 0);
  EXPECT_EQ(s.npolys, 0);
  EXPECT_EQ(s.offsets.dim, 0);
  EXPECT_EQ(s.offsets.data, nullptr);

  const int counts[] = {2, 0, 3, 1};
  T::init(&s, 2, 4, counts);
  EXPECT_EQ(std::vector<int>(s.offsets.data, s.offsets.data + s.offsets.dim), (std::vector<int>{0, 2, 2, 5, 6}));
  ASSERT_EQ(s.exps.dim, 12);
  ASSERT_EQ(T::coeff_dim(&s), 6);
  for (int i = 0; i < 12; i++) EXPECT_EQ(s.exps.data[i], 0);
  for (int t = 0; t < 6; t++) EXPECT_TRUE(T::is_zero(&s, t));
  T::clear(&s);
}

TYPED_TEST(Packed, NegativeCountsTakeTheAllocationFailurePath) {
  using T = TypeParam;
  const int counts[] = {3, -5};
  EXPECT_EXIT(
      {
        typename T::S s;
        T::init(&s, 2, 2, counts);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        typename T::S s;
        T::init(&s, 2, -1, nullptr);
      },
      testing::ExitedWithCode(1), "");
}

TYPED_TEST(Packed, LeadingIsTheFirstStoredTerm) {
  using T = TypeParam;
  // The first stored term is taken whatever the order of the terms.
  System sys = {{{1, {0, 1}}, {2, {5, 0}}}, {{3, {7, 7}}}, {{4, {0, 0}}, {5, {1, 0}}, {6, {0, 2}}}};
  auto s = make<T>(sys, 2);
  vec_intgr out;
  vec_intgr_init(&out);
  T::leading(&out, &s);
  EXPECT_EQ(std::vector<int>(out.data, out.data + out.dim), (std::vector<int>{0, 1, 7, 7, 0, 0}));
  // A longer output is resized down to m * n entries.
  vec_intgr_resize(&out, 50, 0);
  T::leading(&out, &s);
  EXPECT_EQ(out.dim, 6);
  vec_intgr_clear(&out);
  T::clear(&s);
}

TYPED_TEST(Packed, ProjectionSelectsPolynomialsAndColumns) {
  using T = TypeParam;
  auto in = make<T>(sample, 3);
  const int all[] = {0, 1, 2};
  typename T::S out;
  T::project(&out, &in, all, 3, all, 3);
  EXPECT_EQ(unpack<T>(out), sample);
  T::clear(&out);

  // Variable 2 then variable 0; polynomials repeated and reordered.
  const int sel[] = {2, 0, 2};
  const int vars[] = {2, 0};
  T::project(&out, &in, sel, 3, vars, 2);
  System expect = {{{5, {1, 0}}}, {{1, {0, 2}}, {100, {0, 0}}}, {{5, {1, 0}}}};
  EXPECT_EQ(out.nvars, 2);
  EXPECT_EQ(unpack<T>(out), expect);
  T::clear(&out);

  T::project(&out, &in, nullptr, 0, vars, 2);
  EXPECT_EQ(out.nvars, 2);
  EXPECT_EQ(out.npolys, 0);
  EXPECT_EQ(unpack<T>(out), System{});
  T::clear(&out);

  // The input is read only.
  EXPECT_EQ(unpack<T>(in), sample);
  T::clear(&in);
}

TYPED_TEST(Packed, AdjoinedFormComesLastWithTFirst) {
  using T = TypeParam;
  auto in = make<T>(sample, 3);
  typename T::S out;
  const int zero[] = {0, 0, 0};
  T::adjoin(&out, &in, zero);
  System expect;
  for (const Poly &p : sample) {
    Poly q;
    for (const Term &t : p) q.push_back({t.c, {0, t.e[0], t.e[1], t.e[2]}});
    expect.push_back(q);
  }
  System with_t = expect;
  with_t.push_back({{1, {1, 0, 0, 0}}});
  EXPECT_EQ(out.nvars, 4);
  EXPECT_EQ(unpack<T>(out), with_t);
  T::clear(&out);

  const int c[] = {3, 0, -1};
  T::adjoin(&out, &in, c);
  System form = expect;
  form.push_back({{1, {1, 0, 0, 0}}, {T::neg(3), {0, 1, 0, 0}}, {T::neg(-1), {0, 0, 0, 1}}});
  EXPECT_EQ(unpack<T>(out), form);
  T::clear(&out);
  T::clear(&in);
}

// Every int coefficient, the extremes included: the stored coefficient is -c
// exactly (bz) or modulo the current prime (zp32), checked with 64-bit
// arithmetic at several primes.
TYPED_TEST(Packed, AdjoinedCoefficientsForEveryInt) {
  using T = TypeParam;
  std::mt19937 rng(7);
  std::vector<int> cs = {INT_MIN, INT_MIN + 1, -1, 1, INT_MAX, INT_MAX - 1, 101, -101, 202, -1073741823};
  for (int i = 0; i < 40; i++) cs.push_back((int)rng());
  System one = {{{1, {0}}}};
  for (unsigned p : {2u, 3u, 101u, 65521u, 1073741789u, 1073741823u}) {
    zp32_set_modulus(p);
    auto in = make<T>(one, 1);
    for (int c : cs) {
      typename T::S out;
      T::adjoin(&out, &in, &c);
      ASSERT_EQ(out.offsets.data[2] - out.offsets.data[1], 2) << c;
      if constexpr (std::is_same_v<T, Zp32Ops>) {
        int64_t expect = ((-(int64_t)c) % (int64_t)p + p) % p;
        EXPECT_EQ((int64_t)out.coeffs.data[2], expect) << c << " mod " << p;
      } else {
        mpz_t e;
        mpz_init_set_si(e, c);
        mpz_neg(e, e);
        EXPECT_EQ(mpz_cmp(&out.coeffs.data[2], e), 0) << c;
        mpz_clear(e);
      }
      T::clear(&out);
    }
    T::clear(&in);
  }
}

// The growth of the readers' vectors is the vectors' own: twice the need,
// capped at the most the caller allows (the largest a heap block holds),
// the stored elements kept; a need beyond the cap ends the process.
TEST(ScratchGrowth, TwiceTheNeedCappedAtTheMost) {
  ensure_thread_heaps();
  struct Case {
    int64_t need, most, want;
  };
  const std::vector<Case> cases = {
      {5, 100, 10}, {3, 100, 10}, {11, 100, 22}, {50, 100, 100}, {51, 100, 100}, {100, 100, 100}, {101, 1000, 202}};
  vec_intgr v;
  vec_intgr_init(&v);
  for (const Case &c : cases) {
    int before = v.alloc;
    for (int i = 0; i < before; i++) v.data[i] = 7 * i;
    sarn::vec_grow_capped(&v, c.need, c.most);
    EXPECT_EQ(v.alloc, c.want) << c.need << " of at most " << c.most;
    for (int i = 0; i < before; i++) ASSERT_EQ(v.data[i], 7 * i);
  }
  EXPECT_EXIT(sarn::vec_grow_capped(&v, 1001, 1000), testing::ExitedWithCode(1), "");
  vec_intgr_clear(&v);
}

TEST(PolysNames, ClearFreesAndEmpties) {
  ensure_thread_heaps();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  mark_heap(h);
  uint64_t before = (uint64_t)(h->current->cur - h->current->start);
  polys_names nl;
  nl.count = 3;
  nl.names = (char **)vemo_alloc(3 * sizeof(char *), h);
  for (int i = 0; i < 3; i++) {
    nl.names[i] = (char *)vemo_alloc(8, h);
    snprintf(nl.names[i], 8, "x%d", i);
  }
  polys_names_clear(&nl);
  EXPECT_EQ(nl.count, 0);
  EXPECT_EQ(nl.names, nullptr);
  polys_names_clear(&nl);  // an empty list clears again
  // The blocks went back to the heap (newest first at the top of the page).
  EXPECT_LE((uint64_t)(h->current->cur - h->current->start), before + 3 * sizeof(char *) + 16);
  restore_heap(h);
  unmark_heap(h);
}

// ---------------------------------------------------------------------------
// Monomial sets

class MonsetTest : public Mod101HeapTest {
 protected:
  // Every stored vector has exactly one slot and the table is at most half full.
  static void check_table(const monset &s) {
    uint64_t slots = s.mask + 1;
    ASSERT_EQ(slots & s.mask, 0u);
    ASSERT_GE(slots, 16u);
    EXPECT_GE(slots, 2 * (uint64_t)s.count);
    std::vector<int> seen(s.count, 0);
    for (uint64_t i = 0; i < slots; i++)
      if (s.slots[i]) {
        ASSERT_LE(s.slots[i], (uint32_t)s.count);
        seen[s.slots[i] - 1]++;
      }
    for (int r = 0; r < s.count; r++) EXPECT_EQ(seen[r], 1) << r;
  }
};

// The hash of the format, written out here independently.
uint64_t ref_hash(const std::vector<int> &v) {
  uint64_t h = 0x14650fb0739d0383ull;
  for (int e : v) {
    h ^= (uint32_t)e;
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

TEST_F(MonsetTest, InitialSizes) {
  for (int expected = -3; expected <= 40; expected++) {
    monset s;
    monset_init(&s, 3, expected);
    uint64_t want = expected <= 8 ? 16 : expected <= 16 ? 32 : expected <= 32 ? 64 : 128;
    EXPECT_EQ(s.mask + 1, want) << expected;
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.rows.dim, 0);
    EXPECT_GE(s.rows.alloc, 3 * std::max(expected, 8));
    for (uint64_t i = 0; i <= s.mask; i++) ASSERT_EQ(s.slots[i], 0u);
    monset_clear(&s);
    EXPECT_EQ(s.slots, nullptr);
    EXPECT_EQ(s.mask, 0u);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.rows.data, nullptr);
  }
}

TEST_F(MonsetTest, HomeSlotIsTheFormatsHash) {
  monset s;
  monset_init(&s, 4, 1000);
  std::mt19937 rng(3);
  for (int i = 0; i < 200; i++) {
    std::vector<int> v = {(int)rng(), (int)(rng() % 5), -(int)(rng() % 7), 0};
    int index;
    // An empty table stops at the home slot.
    EXPECT_EQ(monset_probe(&s, v.data(), &index), ref_hash(v) & s.mask);
    EXPECT_EQ(index, -1);
  }
  monset_clear(&s);
}

TEST_F(MonsetTest, GrowthBeforeTheNinthInsertionKeepsIndices) {
  monset s;
  monset_init(&s, 2, 0);
  int added = -1;
  for (int i = 0; i < 8; i++) {
    int v[2] = {i, 2 * i};
    EXPECT_EQ(monset_intern(&s, v, &added), i);
    EXPECT_EQ(added, 1);
  }
  EXPECT_EQ(s.mask + 1, 16u);
  check_table(s);
  // Present already, and still the table doubles first: 16 < 2 * (8 + 1).
  int again[2] = {3, 6};
  EXPECT_EQ(monset_intern(&s, again, &added), 3);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(s.mask + 1, 32u);
  EXPECT_EQ(s.count, 8);
  check_table(s);
  for (int i = 0; i < 8; i++) {
    int v[2] = {i, 2 * i};
    EXPECT_EQ(monset_find(&s, v), i);
  }
  int absent[2] = {1, 1};
  EXPECT_EQ(monset_find(&s, absent), -1);
  EXPECT_EQ(monset_intern(&s, absent, nullptr), 8);  // the flag may be null
  EXPECT_EQ(monset_find(&s, absent), 8);
  monset_clear(&s);
}

// Against std::map on random vectors with many repeats, through many growths.
TEST_F(MonsetTest, AgreesWithAMap) {
  std::mt19937 rng(11);
  for (int n : {1, 3, 7}) {
    monset s;
    monset_init(&s, n, 5);
    std::map<std::vector<int>, int> ref;
    std::vector<std::vector<int>> order;
    for (int step = 0; step < 6000; step++) {
      std::vector<int> v(n);
      for (int &e : v) e = (int)(rng() % 4) - (rng() % 50 == 0 ? 1000 : 0);
      int added = -1;
      bool find_only = rng() % 4 == 0;
      auto it = ref.find(v);
      if (find_only) {
        ASSERT_EQ(monset_find(&s, v.data()), it == ref.end() ? -1 : it->second);
        continue;
      }
      int got = monset_intern(&s, v.data(), &added);
      if (it == ref.end()) {
        ASSERT_EQ(got, (int)order.size());
        ASSERT_EQ(added, 1);
        ref[v] = got;
        order.push_back(v);
      } else {
        ASSERT_EQ(got, it->second);
        ASSERT_EQ(added, 0);
      }
    }
    EXPECT_EQ(s.count, (int)order.size());
    ASSERT_EQ(s.rows.dim, n * s.count);
    for (int r = 0; r < s.count; r++) {
      EXPECT_EQ(std::vector<int>(s.rows.data + r * n, s.rows.data + (r + 1) * n), order[r]);
      EXPECT_EQ(monset_find(&s, order[r].data()), r);
    }
    check_table(s);
    monset_clear(&s);
  }
}

TEST_F(MonsetTest, PushAppendsRows) {
  vec_intgr rows;
  vec_intgr_init(&rows);
  int a[3] = {1, 2, 3}, b[3] = {1, 2, 3}, c[3] = {0, 0, 9};
  EXPECT_EQ(mons_push(&rows, 3, a), 0);
  EXPECT_EQ(mons_push(&rows, 3, b), 1);  // no merging
  EXPECT_EQ(mons_push(&rows, 3, c), 2);
  EXPECT_EQ(std::vector<int>(rows.data, rows.data + rows.dim), (std::vector<int>{1, 2, 3, 1, 2, 3, 0, 0, 9}));
  vec_intgr_clear(&rows);
}

// ---------------------------------------------------------------------------
// Degree reverse lexicographic order

int drl(const std::vector<int> &rows, int n, uint32_t a, uint32_t b) {
  sarn_drl_ctx c = {rows.data(), n};
  return cmp_drl(&c, a, b);
}

TEST(Drl, Examples) {
  std::vector<int> r3 = {1, 0, 0, 0, 0, 1, 1, 0, 0};
  EXPECT_EQ(drl(r3, 3, 1, 0), -1);  // (0,0,1) before (1,0,0)
  EXPECT_EQ(drl(r3, 3, 0, 1), 1);
  EXPECT_EQ(drl(r3, 3, 0, 2), 0);
  std::vector<int> r2 = {0, 2, 1, 2};
  EXPECT_EQ(drl(r2, 2, 0, 1), -1);  // smaller degree first
  EXPECT_EQ(drl(r2, 2, 1, 0), 1);
  // Degrees beyond the 32-bit range still compare by their true value.
  std::vector<int> big = {INT_MAX, INT_MAX, 0, 5};
  EXPECT_EQ(drl(big, 2, 1, 0), -1);
}

// A plain statement of the order: degree, then the exponent vectors read
// from the last variable, the larger exponent first.
bool ref_less(const std::vector<int> &x, const std::vector<int> &y) {
  long dx = std::accumulate(x.begin(), x.end(), 0L), dy = std::accumulate(y.begin(), y.end(), 0L);
  if (dx != dy) return dx < dy;
  std::vector<int> rx(x.rbegin(), x.rend()), ry(y.rbegin(), y.rend());
  return std::lexicographical_compare(ry.begin(), ry.end(), rx.begin(), rx.end());
}

TEST(Drl, SortAgreesWithAReferenceAndIsStable) {
  ensure_thread_heaps();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  mark_heap(h);
  std::mt19937 rng(5);
  for (int n : {1, 2, 4}) {
    for (int count : {0, 1, 2, 9, 100, 3000}) {
      vec_intgr rows;
      vec_intgr_init(&rows);
      std::vector<std::vector<int>> ref;
      for (int r = 0; r < count; r++) {
        std::vector<int> v(n);
        for (int &e : v) e = (int)(rng() % 3);  // few distinct rows: many equal ones
        ASSERT_EQ(mons_push(&rows, n, v.data()), r);
        ref.push_back(v);
      }
      // Indices in random order, some rows named twice.
      std::vector<uint32_t> idx(count);
      std::iota(idx.begin(), idx.end(), 0u);
      for (int r = 0; r < count / 10; r++) idx.push_back(rng() % count);
      std::shuffle(idx.begin(), idx.end(), rng);
      std::vector<uint32_t> expect = idx;
      std::stable_sort(expect.begin(), expect.end(), [&](uint32_t a, uint32_t b) { return ref_less(ref[a], ref[b]); });
      mons_sort_drl(&rows, n, idx.data(), idx.size());
      EXPECT_EQ(idx, expect) << n << " " << count;
      vec_intgr_clear(&rows);
    }
  }
  // Fewer than two indices: nothing is read or moved.
  uint32_t one = 12345;
  vec_intgr empty;
  vec_intgr_init(&empty);
  mons_sort_drl(&empty, 3, &one, 1);
  EXPECT_EQ(one, 12345u);
  restore_heap(h);
  unmark_heap(h);
}

}  // namespace
