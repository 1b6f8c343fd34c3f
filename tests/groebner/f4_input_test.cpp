// F4 input systems: validation, sorted and merged terms, merged coefficients
// modulo primes, residue inputs, and the system blocks they live in.
#include "groebner/f4_input.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <climits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Term {
  std::string coeff;  // decimal
  std::vector<int> exps;  // x_1 first
};
using Poly = std::vector<Term>;

class Input : public ::testing::Test {
 protected:
  polys_bz sys{};
  bool made = false;
  void SetUp() override {
    ensure_thread_heaps();
    mark_heap(sarn_ts.vemo_default_heap);
  }
  void TearDown() override {
    if (made) polys_bz_clear(&sys);
    restore_heap(sarn_ts.vemo_default_heap);
    unmark_heap(sarn_ts.vemo_default_heap);
  }
  void make(int n, const std::vector<Poly> &polys) {
    std::vector<int> counts;
    for (const Poly &p : polys) counts.push_back((int)p.size());
    polys_bz_init(&sys, n, (int)polys.size(), counts.data());
    made = true;
    int t = 0;
    for (const Poly &p : polys)
      for (const Term &term : p) {
        for (int v = 0; v < n; v++) sys.exps.data[t * n + v] = term.exps[v];
        mpz_set_str(&sys.coeffs.data[t], term.coeff.c_str(), 10);
        t++;
      }
  }
};

std::vector<int> exps_of(const f4_input *in, int i, int t) {
  std::vector<int> e(in->nvars);
  for (int v = 0; v < in->nvars; v++) e[v] = in->rows[i][t][in->nvars - v];
  return e;
}

std::vector<uint32_t> sources_of(const f4_input *in, int i, int t) {
  return std::vector<uint32_t>(in->sources[i] + in->ranges[i][t], in->sources[i] + in->ranges[i][t + 1]);
}

TEST_F(Input, MergedTermsKeepTheirSources) {
  // 3xy + 5x^2 - 3xy
  make(2, {{{"3", {1, 1}}, {"5", {2, 0}}, {"-3", {1, 1}}}});
  char msg[256] = "stale";
  f4_input *in = f4_input_new_order(&sys, 0, msg, sizeof msg);
  ASSERT_NE(in, nullptr);
  EXPECT_STREQ(msg, "");
  EXPECT_EQ(in->nvars, 2);
  EXPECT_EQ(in->row_len, 8);
  EXPECT_EQ(in->npolys, 1);
  EXPECT_EQ(in->nsources, 3u);
  EXPECT_EQ((void *)in->coeffs, (void *)sys.coeffs.data);
  EXPECT_EQ(in->residues, nullptr);
  ASSERT_EQ(in->nterms[0], 2);
  EXPECT_EQ(exps_of(in, 0, 0), (std::vector<int>{2, 0}));
  EXPECT_EQ(exps_of(in, 0, 1), (std::vector<int>{1, 1}));
  EXPECT_EQ(in->rows[0][0][0], 2);  // total degree
  EXPECT_EQ(sources_of(in, 0, 0), (std::vector<uint32_t>{1}));
  EXPECT_EQ(sources_of(in, 0, 1), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(in->ranges[0][2], 3);
  EXPECT_EQ(in_coeff_mod_zp32(in, 0, 0, 7), 5u);
  EXPECT_EQ(in_coeff_mod_zp32(in, 0, 1, 7), 0u);
  EXPECT_EQ(in_coeff_mod_zp32(in, 0, 0, 5), 0u);  // a prime dividing the coefficient
  f4_input_free(in);
}

TEST_F(Input, Refusals) {
  const int big = INT_MAX;
  struct Case {
    int n;
    std::vector<Poly> polys;
    const char *msg;  // null: accepted
  } cases[] = {
      {2, {{{"1", {1, -1}}}}, "negative exponent"},
      {2, {{{"1", {32767, 0}}}}, nullptr},
      {2, {{{"1", {16384, 16384}}}}, "degree too large (>= 32768)"},
      {2, {{{"1", {1, 0}}}, {{"1", {40000, 0}}, {"1", {0, -1}}}}, "degree too large (>= 32768)"},
      {2, {{{"1", {0, -1}}, {"1", {40000, 0}}}}, "negative exponent"},
      {3, {{{"1", {0, 40000, -1}}}}, "negative exponent"},  // a term's exponents before its degree
      {2, {{{"1", {big, big}}}}, "degree too large (>= 32768)"},  // sums in 64 bits
      {2, {{{"1", {big, 2}}}}, "degree too large (>= 32768)"},
      {2, {{{"1", {1, 1}}}, {}}, nullptr},
  };
  for (const Case &c : cases) {
    make(c.n, c.polys);
    sarn_sys_region_begin();
    char msg[256] = "stale";
    f4_input *in = f4_input_new_order(&sys, 0, msg, sizeof msg);
    if (c.msg) {
      EXPECT_EQ(in, nullptr);
      EXPECT_STREQ(msg, c.msg);
      EXPECT_TRUE(registered().empty());  // nothing was allocated
      EXPECT_EQ(f4_input_new_order(&sys, 0, nullptr, 0), nullptr);
      char small[6] = "xxxxx";
      EXPECT_EQ(f4_input_new_order(&sys, 0, small, 0), nullptr);
      EXPECT_STREQ(small, "xxxxx");
      EXPECT_EQ(f4_input_new_order(&sys, 0, small, sizeof small), nullptr);
      EXPECT_EQ(std::string(small), std::string(c.msg).substr(0, 5));
    } else {
      EXPECT_NE(in, nullptr);
      EXPECT_STREQ(msg, "");
      f4_input_free(in);
    }
    EXPECT_EQ(sarn_ts._sarn_sysmem_depth, 0);
    EXPECT_EQ(sarn_sys_region_depth(), 1);
    sarn_sys_region_end();
    polys_bz_clear(&sys);
    made = false;
  }
  polys_bz empty{};
  char msg[256];
  empty.nvars = 2;
  EXPECT_EQ(f4_input_new_order(&empty, 0, msg, sizeof msg), nullptr);
  EXPECT_STREQ(msg, "empty system");
  empty.nvars = 0;
  empty.npolys = 1;
  EXPECT_EQ(f4_input_new_order(&empty, 0, msg, sizeof msg), nullptr);
  EXPECT_STREQ(msg, "empty system");
  EXPECT_EQ(sarn_ts._sarn_sysmem_depth, 0);
  EXPECT_EQ(sarn_sys_region_depth(), 0);
}

TEST_F(Input, OrdersAndEmptyPolynomials) {
  // x2^5 x3^5 + x1, and a polynomial without terms.
  make(3, {{{"1", {0, 5, 5}}, {"2", {1, 0, 0}}}, {}});
  struct Case {
    int block, stored;
    std::vector<int> first;
  } cases[] = {
      {0, 0, {0, 5, 5}}, {-1, 0, {0, 5, 5}}, {3, 0, {0, 5, 5}}, {7, 0, {0, 5, 5}}, {1, 1, {1, 0, 0}}, {2, 2, {0, 5, 5}},
  };
  for (const Case &c : cases) {
    f4_input *in = f4_input_new_order(&sys, c.block, nullptr, 0);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->block, c.stored);
    EXPECT_EQ(exps_of(in, 0, 0), c.first) << c.block;
    EXPECT_EQ(in->npolys, 2);
    EXPECT_EQ(in->nterms[1], 0);
    EXPECT_EQ(in->ranges[1][0], 0);
    EXPECT_EQ(in->rows[1][0], nullptr);
    f4_input_free(in);
  }
}

// Random systems with repeated monomials and big signed coefficients: terms
// strictly decreasing, every source term once in its monomial's group and in
// its polynomial's order, and merged coefficients equal to the sums of the
// integers reduced afterwards, at two primes; a residue copy of the record
// gives the same values.
TEST_F(Input, RandomSystemsAgainstIntegerSums) {
  std::mt19937 rng(99);
  const uint32_t primes[] = {2147483647u, 65521u, 3u};
  for (int trial = 0; trial < 40; trial++) {
    int n = 1 + trial % 12, m = 1 + (int)(rng() % 5);
    std::vector<Poly> polys(m);
    for (Poly &p : polys) {
      int s = (int)(rng() % 40);
      for (int j = 0; j < s; j++) {
        Term t;
        for (int v = 0; v < n; v++) t.exps.push_back((int)(rng() % 3));
        t.coeff = (rng() % 2 ? "-" : "") + std::to_string(rng()) + std::to_string(rng() % 1000);
        p.push_back(t);
      }
    }
    make(n, polys);
    int block = trial % 3 == 0 ? (int)(rng() % (n + 1)) : 0;
    f4_input *in = f4_input_new_order(&sys, block, nullptr, 0);
    ASSERT_NE(in, nullptr);
    uint32_t *res = (uint32_t *)malloc(sizeof(uint32_t) * (in->nsources + 1));
    for (uint32_t p : primes) {
      f4_input copy = *in;
      copy.residues = res;
      for (uint64_t k = 0; k < in->nsources; k++)  // some residues not yet reduced
        res[k] = (uint32_t)mpz_fdiv_ui(&sys.coeffs.data[k], p) + (k % 2 ? p : 0);
      int base = 0;
      for (int i = 0; i < m; i++) {
        std::map<std::vector<int>, std::vector<uint32_t>> groups;
        for (int j = 0; j < (int)polys[i].size(); j++) groups[polys[i][j].exps].push_back(base + j);
        ASSERT_EQ(in->nterms[i], (int)groups.size());
        for (int t = 0; t < in->nterms[i]; t++) {
          if (t > 0) ASSERT_EQ(f4_mon_cmp(in->rows[i][t - 1], in->rows[i][t], n, in->block), 1);
          std::vector<int> e = exps_of(in, i, t);
          ASSERT_EQ(sources_of(in, i, t), groups[e]);
          mpz_t sum;
          mpz_init(sum);
          for (uint32_t s : groups[e]) mpz_add(sum, sum, &sys.coeffs.data[s]);
          uint32_t want = (uint32_t)mpz_fdiv_ui(sum, p);
          mpz_clear(sum);
          ASSERT_EQ(in_coeff_mod_zp32(in, i, t, p), want);
          ASSERT_EQ(in_coeff_mod_zp32(&copy, i, t, p), want);
        }
        base += (int)polys[i].size();
      }
      EXPECT_EQ(in->residues, nullptr);
    }
    free(res);
    f4_input_free(in);
    polys_bz_clear(&sys);
    made = false;
  }
}

// Every block of an input is a system block: made inside an outer region
// they are all registered, and the release frees every one of them.
TEST_F(Input, SystemBlocksReleasedWhole) {
  make(3, {{{"1", {1, 2, 3}}, {"4", {0, 0, 1}}, {"5", {1, 2, 3}}}, {}, {{"-2", {9, 0, 0}}}});
  sarn_sys_region_begin();
  f4_input *in = f4_input_new_order(&sys, 0, nullptr, 0);
  ASSERT_NE(in, nullptr);
  // record, 4 arrays, 3 lists per polynomial, 3 rows
  EXPECT_EQ(registered().size(), 1u + 4 + 3 * 3 + 3);
  f4_input_free(in);
  EXPECT_TRUE(registered().empty());
  sarn_sys_region_end();
  f4_input_free(nullptr);
  EXPECT_EQ(sarn_ts._sarn_sysmem_depth, 0);
  // Without an outer region the input belongs to the caller: nothing stays
  // registered.
  in = f4_input_new_order(&sys, 0, nullptr, 0);
  EXPECT_TRUE(registered().empty());
  f4_input_free(in);
}

size_t malloc_in_use() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

// Memory that runs out in the middle of a construction raises -6 and the
// error unwind releases every block made so far.  In a child process whose
// address space is limited.
TEST_F(Input, OutOfMemoryLeavesNoSystemBlock) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space beyond any limit";
#endif
  // Many polynomials of four terms: the construction allocates a dozen small
  // system blocks per polynomial and sorts without heap scratch.
  const int m = 100000;
  std::vector<int> counts(m, 4);
  polys_bz_init(&sys, 3, m, counts.data());
  made = true;
  for (int t = 0; t < 4 * m; t++) {
    for (int v = 0; v < 3; v++) sys.exps.data[3 * t + v] = (t + v) % 5;
    mpz_set_si(&sys.coeffs.data[t], t);
  }
  const int status = in_limited_child((uint64_t)16 << 20, [&] {
    size_t before = malloc_in_use();
    std::string msg;
    int code = catch_code([&] { f4_input_new_order(&sys, 0, nullptr, 0); }, &msg);
    size_t after = malloc_in_use();
    if (code != SARN_ENOMEM) return 12;
    if (msg.rfind("a system block of ", 0) != 0) return 13;
    if (!registered().empty() || sarn_sys_region_depth() != 0 || sarn_ts._sarn_sysmem_depth != 0) return 14;
    if (after > before + 4096) return 15;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
