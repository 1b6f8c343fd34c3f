// The hybrid isolation cascade against FLINT and against its own engines:
// every result is checked exactly (a sign change on each isolated cell, each
// exact root a root, cells and roots disjoint) with the number of roots equal
// to FLINT's count on the squarefree part (or the family's known count, or
// the exact engine's, where FLINT's count is too slow); the report lines show
// which pass decided what, and a replay through the engines alone shows that
// only the cells a pass leaves undecided reach the next one.  Also the two
// tuning values, the interval and cell entries, the one-thread max_roots
// mode and the return values.
#include "realroots/dsc_hyb.h"

#include <flint/fmpz_poly.h>
#include <flint/fmpz_poly_factor.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "dsc_support.h"
#include "poly/dup_bz.h"
#include "realroots/dsc_bfi.h"
#include "realroots/dsc_bfi_engine.h"
#include "realroots/dsc_fi64_engine.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "test_support.h"

namespace {

using namespace dsc_support;

constexpr int ALL_THREADS = 8;

class DscHyb : public InComputation {
 public:
  Rng rng{20261223};
  void SetUp() override {
    InComputation::SetUp();
    sarn_threads_set_nb(ALL_THREADS);
  }
  void TearDown() override {
    sarn_set_output(nullptr);
    sarn_alg_verbose = 1;
    InComputation::TearDown();
  }
};

// The default options with `threads` workers.
dsc_options with_threads(int threads) {
  dsc_options o = defaults();
  o.threads = threads;
  return o;
}

int live(const dsc_stack &s) { return s.top - s.bottom; }
int found(const dsc_result &r) { return live(r.isolated) + live(r.exact); }

// fn() with the report lines on (verbosity 2) collected in *out.
int reported(const std::function<int()> &fn, std::string *out) {
  captured_output.clear();
  sarn_set_output(capture_output);
  sarn_alg_verbose = 2;
  int r = fn();
  sarn_alg_verbose = 1;
  sarn_set_output(nullptr);
  *out = captured_output;
  return r;
}

// One report line: kind 'f' (double intervals: nodes, handed over,
// isolated), 'e' (exact pass: depth, nodes, isolated, handed over), 'b'
// (bitstream: nodes, isolated, raises) or 'x' (exact fallback: cells).
struct Line {
  char kind;
  long v[4];
};

std::vector<Line> parse(const std::string &s) {
  std::vector<Line> out;
  size_t at = 0;
  while ((at = s.find('[', at)) != std::string::npos) {
    size_t end = s.find("] ", at);
    if (end == std::string::npos) break;
    std::string t = s.substr(at, end + 2 - at);
    Line l = {0, {0, 0, 0, 0}};
    if (sscanf(t.c_str(), "[fi64: %ld nodes, %ld handed over, %ld isolated] ", &l.v[0], &l.v[1], &l.v[2]) == 3)
      l.kind = 'f';
    else if (sscanf(t.c_str(), "[exact pass to depth %ld: %ld nodes, %ld isolated, %ld handed over] ", &l.v[0],
                    &l.v[1], &l.v[2], &l.v[3]) == 4)
      l.kind = 'e';
    else if (sscanf(t.c_str(), "[bitstream pass: %ld nodes, %ld isolated, %ld raises] ", &l.v[0], &l.v[1],
                    &l.v[2]) == 3)
      l.kind = 'b';
    else if (sscanf(t.c_str(), "[exact fallback: %ld cells] ", &l.v[0]) == 1)
      l.kind = 'x';
    EXPECT_NE(l.kind, 0) << "unknown report line " << t;
    out.push_back(l);
    at = end;
  }
  return out;
}

std::string kinds(const std::vector<Line> &lines) {
  std::string s;
  for (auto &l : lines) s += l.kind;
  return s;
}

// s := the squarefree part of f, the product of FLINT's squarefree factors.
void sqfree(Ref &s, const Ref &f) {
  Host h;
  fmpz_poly_factor_t fac;
  fmpz_poly_factor_init(fac);
  fmpz_poly_factor_squarefree(fac, f.f);
  fmpz_poly_one(s.f);
  for (slong i = 0; i < fac->num; i++) fmpz_poly_mul(s.f, s.f, fac->p + i);
  fmpz_poly_factor_clear(fac);
}

// check_result on what r found, whatever is left undecided.
testing::AssertionResult check_found(dsc_result &r, const Ref &s) {
  int top = r.undecided.top;
  r.undecided.top = r.undecided.bottom;
  testing::AssertionResult res = check_result(r, s, found(r));
  r.undecided.top = top;
  return res;
}

// (x - 1)^2 (N x + M) with N = 2^200 + 1, M = 3^130: coefficients far
// beyond 32 times the degree, so that the exact pass is skipped.
void long_double_root(Ref &f) {
  Host h;
  fmpz_t n, m;
  fmpz_init(n);
  fmpz_init(m);
  fmpz_one(n);
  fmpz_mul_2exp(n, n, 200);
  fmpz_add_ui(n, n, 1);
  fmpz_set_ui(m, 3);
  fmpz_pow_ui(m, m, 130);
  Ref l;
  fmpz_poly_set_coeff_fmpz(l.f, 1, n);
  fmpz_poly_set_coeff_fmpz(l.f, 0, m);
  fmpz_poly_set_coeff_si(f.f, 2, 1);
  fmpz_poly_set_coeff_si(f.f, 1, -2);
  fmpz_poly_set_coeff_si(f.f, 0, 1);
  fmpz_poly_mul(f.f, f.f, l.f);
  fmpz_clear(n);
  fmpz_clear(m);
}

// (3x - 1)(N x - (N + 1))(N x - (N + 2)), N = 2^120, times x + 5 when
// `negative`; without `isolated` the factor 3x - 1 is left out.  The two
// roots 1 + 1/N and 1 + 2/N cannot be told apart at a shallow depth.
void cluster(Ref &f, bool isolated, bool negative) {
  Host h;
  fmpz_t n;
  fmpz_init(n);
  fmpz_one(n);
  fmpz_mul_2exp(n, n, 120);
  Ref l;
  fmpz_poly_one(f.f);
  for (int j = 1; j <= 2; j++) {
    fmpz_poly_set_coeff_fmpz(l.f, 1, n);
    fmpz_add_ui(n, n, (ulong)j);
    fmpz_neg(n, n);
    fmpz_poly_set_coeff_fmpz(l.f, 0, n);
    fmpz_neg(n, n);
    fmpz_sub_ui(n, n, (ulong)j);
    fmpz_poly_mul(f.f, f.f, l.f);
  }
  fmpz_poly_zero(l.f);
  if (isolated) {
    fmpz_poly_set_coeff_si(l.f, 1, 3);
    fmpz_poly_set_coeff_si(l.f, 0, -1);
    fmpz_poly_mul(f.f, f.f, l.f);
  }
  if (negative) {
    fmpz_poly_set_coeff_si(l.f, 1, 1);
    fmpz_poly_set_coeff_si(l.f, 0, 5);
    fmpz_poly_mul(f.f, f.f, l.f);
  }
  fmpz_clear(n);
}

// ---------------------------------------------------------------------------
// The tuning values

TEST_F(DscHyb, DefaultPrecision) {
  struct Case {
    int d;           // degree
    int nonzero;     // index of the one non-zero coefficient (-1: all set)
    int bits;        // its size, or theirs
    long expect;
  };
  // d (tau + 2 + b) + 64, at least 4096; b, the bit length of d, is left
  // out for d = 0; tau is at least 1.
  const Case cases[] = {
      {1, -1, 1000, 4096},                              // 1 (1000 + 2 + 1) + 64 is below 4096
      {1000, -1, 64, 1000L * (64 + 2 + 10) + 64},       // b = 10
      {1023, -1, 10, 1023L * (10 + 2 + 10) + 64},       // 1023 < 2^10
      {1024, -1, 10, 1024L * (10 + 2 + 11) + 64},       // 1024 needs 11 bits
      {3000, 0, 1, 3000L * (1 + 2 + 12) + 64},         // all but one zero: tau = 1
      {400, 7, 0, 400L * (1 + 2 + 9) + 64},            // all zero: tau taken as 1
      {0, -1, 100000, 4096},                            // b left out, 0 (tau + 2) + 64
      {3000, 5, 1000000, 2147483647L},                  // 3000 (10^6 + 14) + 64, clamped
      {-1, -1, 10, 4096},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "d " << c.d << ", bits " << c.bits);
    int n = c.d + 1 > 1 ? c.d + 1 : 1;
    vec_bz v;
    vec_bz_init2(&v, n);
    for (int i = 0; i < n && c.d >= 0; i++) {
      if (c.nonzero >= 0 && i != c.nonzero) continue;
      if (c.bits > 0) mpz_setbit(&v.data[i], (mp_bitcnt_t)(c.bits - 1));
      if (i % 2) mpz_neg(&v.data[i], &v.data[i]);
    }
    EXPECT_EQ(dsc_hyb_default_prec(v.data, c.d), c.expect);
    vec_bz_clear(&v);
  }
}

// The exact-pass depth, read from report line 2 of the positive half-line:
// 0 when 32 d < tau, else max(16, 16 tau / d), with d and tau taken after
// the zero roots are removed; a positive depth argument is used as given.
TEST_F(DscHyb, ExactPassDepth) {
  struct Case {
    int len, bits, zeros, D;
    long depth;
  };
  const Case cases[] = {
      {3, 100, 0, 0, 0},           // degree 2, tau 100 > 64
      {3, 100, 5, 0, 0},           // x^5 times it: still degree 2 once deflated
      {3, 64, 0, 0, 16 * 64 / 2},  // 32 d = tau: not skipped
      {11, 64, 0, 0, 16 * 64 / 10},
      {101, 10, 0, 0, 16},         // 16 tau / d below 16
      {101, 10, 0, 5, 5},          // given
      {3, 100, 0, 7, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.len << ", bits " << c.bits << ", zeros " << c.zeros);
    Ref f;
    {
      Host h;
      fmpz_t z;
      fmpz_init(z);
      for (int i = 0; i < c.len; i++) {
        fmpz_ref::random_int(z, rng, c.bits, i == 0 || i == c.len - 1);
        fmpz_poly_set_coeff_fmpz(f.f, i + c.zeros, z);
      }
      fmpz_clear(z);
    }
    Poly p(f);
    Result r;
    dsc_options o = defaults();
    o.squarefree = 1;  // the coefficients exactly as given
    o.fi64_pass = 0;
    std::string out;
    EXPECT_EQ(reported([&] { return dsc_hyb_isolate(&r.r, &p.v, nullptr, &o, c.D); }, &out), 1);
    auto lines = parse(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].kind, 'e') << out;
    EXPECT_EQ(lines[0].v[0], c.depth) << out;
    if (c.depth == 0) EXPECT_EQ(lines[0].v[1], 0) << "no exact pass ran: " << out;
    Ref s;
    sqfree(s, f);
    EXPECT_TRUE(check_result(r.r, s));
  }
}

// ---------------------------------------------------------------------------
// Whole line: edge cases

TEST_F(DscHyb, ZeroRootAndHalfLines) {
  Poly p({0, -1, 0, 1});  // x^3 - x
  Result r;
  EXPECT_EQ(dsc_hyb_isolate(&r.r, &p.v, nullptr, nullptr, 0), 1);
  ASSERT_EQ(live(r.r.exact), 1);
  EXPECT_EQ(mpz_sgn(&r.r.exact.nodes[r.r.exact.bottom].c), 0);
  ASSERT_EQ(live(r.r.isolated), 2);
  // One cell per half-line: one starts at or right of 0, one ends left of it.
  bool right0 = mpz_sgn(&r.r.isolated.nodes[r.r.isolated.bottom].c) >= 0;
  bool right1 = mpz_sgn(&r.r.isolated.nodes[r.r.isolated.bottom + 1].c) >= 0;
  EXPECT_NE(right0, right1);
  Ref f;
  fmpz_ref::from_array(f, p.v.data, p.v.dim);
  EXPECT_TRUE(check_result(r.r, f));
}

TEST_F(DscHyb, ShortOrRootlessInputs) {
  struct Case {
    std::vector<long> c;
    int squarefree;
    int result;
    int roots;
  };
  const Case cases[] = {
      {{}, 0, 1, 0},           // fewer than 2 coefficients: nothing to do
      {{7}, 0, 1, 0},
      {{0, 0}, 0, 0, 0},       // zero: no root bound
      {{0, 0, 0}, 1, 0, 0},
      {{-1, 1, 0}, 1, 0, 0},   // a zero top coefficient, taken as given: no root bound
      {{-1, 1, 0}, 0, 0, 0},   // the same through the squarefree part
      {{2, -3, 1, 0, 0}, 0, 0, 0},
      {{1, 0, 1}, 0, 1, 0},    // x^2 + 1
      {{0, 0, 0, 5}, 0, 1, 1}, // 5 x^3: the root 0 only
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.c.size() << ", squarefree " << c.squarefree);
    vec_bz v;
    vec_bz_init2(&v, (int)c.c.size());
    for (size_t i = 0; i < c.c.size(); i++) mpz_set_si(&v.data[i], c.c[i]);
    dsc_options o = defaults();
    o.squarefree = c.squarefree;
    Result r;
    EXPECT_EQ(dsc_hyb_isolate(&r.r, &v, nullptr, &o, 0), c.result);
    EXPECT_EQ(found(r.r), c.roots);
    EXPECT_EQ(live(r.r.undecided), 0);
    vec_bz_clear(&v);
  }
}

// A given interval polynomial is read by the bitstream pass when P is
// squarefree, and dropped with P's squarefree part otherwise.  The exact pass
// is skipped (tau > 32 d) and the double-interval pass is off, so the root
// cells reach the bitstream pass.
TEST_F(DscHyb, IntervalPolynomialUsedOrDropped) {
  Ref f, s, other;
  long_double_root(f);
  sqfree(s, f);
  {
    Host h;
    fmpz_poly_set_coeff_si(other.f, 2, 1);  // x^2 - 7x + 3: other roots
    fmpz_poly_set_coeff_si(other.f, 1, -7);
    fmpz_poly_set_coeff_si(other.f, 0, 3);
  }
  struct Case {
    const Ref *p;
    const Ref *q;
    const Ref *roots;  // whose roots must come out
  };
  const Case cases[] = {
      {&f, &other, &s},  // not squarefree: the unrelated Q is ignored
      {&s, &s, &s},      // squarefree: Q, an image of P, is used
  };
  for (const Case &c : cases) {
    for (int threads : {1, ALL_THREADS}) {
      SCOPED_TRACE(testing::Message() << (c.p == &f ? "square factor" : "squarefree") << ", threads " << threads);
      Poly p(*c.p), pq(*c.q);
      vec_bfi q;  // an interval image of c.q
      vec_bfi_init(&q);
      dsc_bfi_set_z(&q, pq.v.data, pq.v.dim, 512);
      dsc_options o = with_threads(threads);
      o.fi64_pass = 0;
      Result r;
      std::string out;
      EXPECT_EQ(reported([&] { return dsc_hyb_isolate(&r.r, &p.v, &q, &o, 0); }, &out), 1);
      EXPECT_NE(out.find("[bitstream pass"), std::string::npos) << out;
      EXPECT_TRUE(check_result(r.r, *c.roots, 2));
      vec_bfi_clear(&q);
    }
  }
  // A squarefree P does take Q as its image: an unrelated one misleads it.
  Poly p(s), po(other);
  vec_bfi q;
  vec_bfi_init(&q);
  dsc_bfi_set_z(&q, po.v.data, po.v.dim, 512);
  dsc_options o = defaults();
  o.fi64_pass = 0;
  Result r;
  dsc_hyb_isolate(&r.r, &p.v, &q, &o, 0);
  EXPECT_FALSE(check_result(r.r, s, 2));
  // (x - 1)^2 (x + 2) with the defaults and the unrelated Q: 1 and -2.
  Ref g, gs;
  product(g, {{1, 1}, {1, 1}, {-2, 1}});
  sqfree(gs, g);
  Poly pg(g);
  Result rg;
  EXPECT_EQ(dsc_hyb_isolate(&rg.r, &pg.v, &q, nullptr, 0), 1);
  EXPECT_TRUE(check_result(rg.r, gs, 2));
  vec_bfi_clear(&q);
}

// The double-interval pass runs only on coefficients of at most 999 bits:
// on the cell entry, where the polynomial is taken as given, the limit is
// exact; on the whole line, 1000-bit coefficients start with the exact pass.
TEST_F(DscHyb, DoubleIntervalPassNeedsShortCoefficients) {
  for (int bits : {999, 1000}) {
    SCOPED_TRACE(bits);
    Ref f;
    Rng local(bits);
    random_squarefree(f, local, 30, bits);
    {
      Host h;
      fmpz_ref::random_int(f.f->coeffs + 29, local, bits, true);
    }
    Ref s;
    sqfree(s, f);
    Poly p(s);
    ASSERT_EQ(dup_bz_max_bits(&p.v), bits);
    for (int whole = 0; whole < 2; whole++) {
      Result r;
      dsc_options o = defaults();
      o.squarefree = 1;
      std::string out;
      reported(
          [&] {
            if (whole) return dsc_hyb_isolate(&r.r, &p.v, nullptr, &o, 0);
            dsc_hyb_isolate_cell(&r.r, &p.v, nullptr, nullptr, 0, &o, 20);
            return 1;
          },
          &out);
      auto lines = parse(out);
      ASSERT_FALSE(lines.empty());
      if (!whole || bits == 1000) EXPECT_EQ(lines[0].kind, bits <= 999 ? 'f' : 'e') << out;
      if (bits == 1000) EXPECT_EQ(out.find("[fi64"), std::string::npos) << out;
      EXPECT_EQ(live(r.r.undecided), 0);
      if (whole)
        EXPECT_TRUE(check_result(r.r, s));
      else
        EXPECT_TRUE(check_found(r.r, s));
    }
  }
}

// With tau > 32 d the exact pass is skipped: line 2 reads depth 0 and its
// counts are those the double-interval pass left, which go straight on.
TEST_F(DscHyb, ShortDegreeLongCoefficientsSkipTheExactPass) {
  Ref f;
  cluster(f, false, true);
  Poly p(f);
  Result r;
  std::string out;
  EXPECT_EQ(reported([&] { return dsc_hyb_isolate(&r.r, &p.v, nullptr, nullptr, 0); }, &out), 1);
  auto lines = parse(out);
  std::string k = kinds(lines);
  ASSERT_GE(k.size(), 2u) << out;
  ASSERT_EQ(k.substr(0, 2), "fe") << out;
  EXPECT_EQ(lines[1].v[0], 0) << out;
  EXPECT_EQ(lines[1].v[1], lines[0].v[0]) << "no node between the two lines: " << out;
  EXPECT_EQ(lines[1].v[3], lines[0].v[1]) << "the cells handed over go on: " << out;
  EXPECT_TRUE(check_result(r.r, f, 3));
}

// ---------------------------------------------------------------------------
// Return values, the one-thread max_roots mode and the exact fallback

// The cluster polynomials with max_depth 3: the cluster's cell stays
// undecided after the fallback.  Whole line and interval give 0; the
// one-thread max_roots mode returns 1 once it has its root before the next
// pending cell, with no line 3 and no fallback; with more threads, or
// without a root to find, the leftover gives 0.
TEST_F(DscHyb, UndecidedLeftoversAndMaxRoots) {
  struct Case {
    bool isolated, negative;
    int max_roots, threads;
    int result;
    bool fallback;  // lines 3 and 4 expected
  };
  const Case cases[] = {
      {true, false, 0, 1, 0, true},
      {true, false, 0, ALL_THREADS, 0, true},
      {true, false, 1, 1, 1, false},
      {true, true, 1, 1, 1, false},
      {false, true, 1, 1, 0, false},  // the positive half finds nothing
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "isolated root " << c.isolated << ", negative root " << c.negative
                                    << ", max_roots " << c.max_roots << ", threads " << c.threads);
    Ref f;
    cluster(f, c.isolated, c.negative);
    Poly p(f);
    dsc_options o = with_threads(c.threads);
    o.max_depth = 3;
    o.fi64_pass = 0;
    o.max_roots = c.max_roots;
    Result r;
    std::string out;
    EXPECT_EQ(reported([&] { return dsc_hyb_isolate(&r.r, &p.v, nullptr, &o, 0); }, &out), c.result);
    EXPECT_GT(live(r.r.undecided), 0);
    EXPECT_EQ(out.find("[bitstream pass") != std::string::npos, c.fallback) << out;
    EXPECT_EQ(out.find("[exact fallback") != std::string::npos, c.fallback) << out;
    EXPECT_EQ(r.r.fallback_cells > 0, c.fallback);
    EXPECT_EQ(found(r.r), c.isolated + c.negative);
    EXPECT_TRUE(check_found(r.r, f));
  }
  // The interval variant on [0, 2] leaves the same cluster undecided.
  Ref f;
  cluster(f, true, false);
  Poly p(f);
  dsc_options o = defaults();
  o.max_depth = 3;
  mpz_t lo, hi;
  mpz_init_set_si(lo, 0);
  mpz_init_set_si(hi, 2);
  Result r;
  EXPECT_EQ(dsc_hyb_isolate_interval(&r.r, &p.v, lo, hi, 0, &o, 0), 0);
  EXPECT_GT(live(r.r.undecided), 0);
  EXPECT_TRUE(check_found(r.r, f));
  mpz_clear(lo);
  mpz_clear(hi);
}

// Options that push cells down the cascade still find every root; a low
// bitstream precision sends cells to the exact fallback, whose report line
// gives the same count as fallback_cells.
TEST_F(DscHyb, OptionsPushingCellsDown) {
  struct Family {
    const char *name;
    std::function<void(Ref &)> make;
    bool cluster;  // roots closer than 16 bits can tell apart
  };
  const Family families[] = {
      {"Mignotte a = 16, d = 60", [](Ref &f) { mignotte(f, 60, 16); }, true},
      {"Chebyshev 60", [](Ref &f) { chebyshev(f, 60); }, false},
      {"random 64-bit, d = 80", [this](Ref &f) { random_squarefree(f, rng, 81, 64); }, false},
  };
  struct Setting {
    const char *name;
    int fi64_pass, D, bits_prec, max_depth;
    bool fallback;
  };
  const Setting settings[] = {
      {"no double intervals", 0, 0, 0, 0, false},
      {"depth argument 1", 1, 1, 0, 0, false},
      {"bits_prec 16", 1, 0, 16, 0, false},
      {"down to the fallback", 0, 1, 16, 0, true},
  };
  for (const Family &fam : families) {
    Ref f;
    fam.make(f);
    Ref s;
    sqfree(s, f);
    long expect = real_root_count(s);
    Poly p(f);
    for (const Setting &st : settings)
      for (int threads : {1, ALL_THREADS}) {
        SCOPED_TRACE(testing::Message() << fam.name << ", " << st.name << ", threads " << threads);
        dsc_options o = with_threads(threads);
        o.fi64_pass = st.fi64_pass;
        o.bits_prec = st.bits_prec;
        Result r;
        std::string out;
        EXPECT_EQ(reported([&] { return dsc_hyb_isolate(&r.r, &p.v, nullptr, &o, st.D); }, &out), 1);
        EXPECT_TRUE(check_result(r.r, s, expect));
        auto lines = parse(out);
        long cells = 0;
        for (auto &l : lines) {
          if (l.kind == 'f') EXPECT_TRUE(st.fi64_pass);
          if (l.kind == 'e' && st.D > 0) EXPECT_EQ(l.v[0], st.D);
          if (l.kind == 'x') cells += l.v[0];
        }
        EXPECT_EQ(cells, r.r.fallback_cells) << out;
        if (st.fallback && fam.cluster) EXPECT_GT(r.r.fallback_cells, 0) << out;
      }
  }
}

// ---------------------------------------------------------------------------
// Only undecided cells move on

// The cascade on one cell, replayed pass by pass through the engines alone:
// each pass seeded with exactly the cells the previous one left undecided
// gives the node, isolated and hand-over counts of the report lines, and the
// same roots.  A cascade that ran a pass on the whole cell would not.
TEST_F(DscHyb, ReportLinesMatchAReplayOnTheUndecidedCells) {
  Ref f;
  mignotte(f, 40, 8);  // a cluster near 1/8 inside (0, 1)
  {
    Host h;
    Ref g;
    chebyshev(g, 12);  // and twelve roots in (-1, 1), six of them in (0, 1)
    fmpz_poly_mul(f.f, f.f, g.f);
  }
  Poly p(f);
  dsc_options o = defaults();
  o.bits_prec = 40;  // the bitstream pass leaves the cluster to the fallback
  const int D = 3, B = 40;
  Result r;
  std::string out;
  reported(
      [&] {
        dsc_hyb_isolate_cell(&r.r, &p.v, nullptr, nullptr, 0, &o, D);
        return 0;
      },
      &out);
  auto lines = parse(out);
  ASSERT_EQ(kinds(lines), "febx") << out;

  // The engines alone, one result, cells moved by hand.
  Result e;
  dsc_bz_mark_bounds(&e.r, &p.v, nullptr, 0);
  dsc_options o1 = o;
  o1.max_depth = D;
  dsc_fi64_worker fw;
  dsc_fi64_worker_init_z(&fw, &p.v, 53, &o1, &e.r);
  dsc_fi64_worker_seed_cell(&fw, nullptr, 0);
  dsc_fi64_worker_run(&fw);
  dsc_fi64_worker_clear(&fw);
  EXPECT_EQ(lines[0].v[0], e.r.nodes_done);
  EXPECT_EQ(lines[0].v[1], live(e.r.undecided));
  EXPECT_EQ(lines[0].v[2], live(e.r.isolated));

  auto take = [](dsc_stack *to, dsc_stack *from) {
    dsc_stack_init(to, 16);
    for (int i = from->bottom; i < from->top; i++) dsc_stack_push(to, &from->nodes[i]);
    from->top = from->bottom = 0;
  };
  dsc_stack H;
  take(&H, &e.r.undecided);
  dsc_worker xw;
  dsc_bz_worker_init(&xw, &p.v, &o1, &e.r);
  for (int i = H.top - 1; i >= H.bottom; i--) dsc_bz_worker_seed_node(&xw, &H.nodes[i]);
  dsc_bz_worker_run(&xw);
  dsc_bz_worker_clear(&xw);
  dsc_stack_clear(&H);
  EXPECT_EQ(lines[1].v[0], D);
  EXPECT_EQ(lines[1].v[1], e.r.nodes_done);
  EXPECT_EQ(lines[1].v[2], live(e.r.isolated));
  EXPECT_EQ(lines[1].v[3], live(e.r.undecided));

  take(&H, &e.r.undecided);
  for (int i = H.bottom; i < H.top; i++) {
    H.nodes[i].trunc_order = 4;
    H.nodes[i].trunc_doublings = 0;
    H.nodes[i].prec = B;  // the starting precision, capped at B
  }
  dsc_bfi_worker bw;
  dsc_bfi_worker_init_z(&bw, &p.v, B, &o, &e.r);
  for (int i = H.top - 1; i >= H.bottom; i--) dsc_bfi_worker_seed_node(&bw, &H.nodes[i]);
  dsc_bfi_worker_run(&bw);
  dsc_bfi_worker_clear(&bw);
  dsc_stack_clear(&H);
  EXPECT_EQ(lines[2].v[0], e.r.nodes_done);
  EXPECT_EQ(lines[2].v[1], live(e.r.isolated));
  EXPECT_EQ(lines[2].v[2], e.r.raises);

  EXPECT_EQ(lines[3].v[0], live(e.r.undecided));
  EXPECT_EQ(r.r.fallback_cells, live(e.r.undecided));
  EXPECT_GT(r.r.fallback_cells, 0);

  // Every root in [0, 1] found, once: two near 1/8 and six of T_12.
  EXPECT_EQ(live(r.r.undecided), 0);
  EXPECT_TRUE(check_result(r.r, f, 8));
}

// ---------------------------------------------------------------------------
// Interval and cell entries

TEST_F(DscHyb, IntervalEdgeCases) {
  struct Case {
    std::vector<long> c;  // constant first
    long lo, hi;
    int k;
    std::vector<std::pair<long, int>> exact;  // expected exact roots (c, k)
    int isolated;
  };
  const Case cases[] = {
      {{-2, 1}, 3, 2, 0, {}, 0},              // lo > hi
      {{-2, 1}, 2, 2, 0, {{2, 0}}, 0},        // lo = hi = the root
      {{-2, 1}, 8, 8, 2, {{8, 2}}, 0},        // the same point as 8/4
      {{3, 1}, -3, -3, 0, {{-3, 0}}, 0},      // negative
      {{-2, 0, 1}, 1, 1, 0, {}, 0},           // a point that is not a root
      {{0, -1, 1}, 0, 0, 0, {{0, 0}}, 0},     // the root 0 only
      {{-2, 1}, 0, 3, 0, {{2, 0}}, 0},        // two cells sharing the end 2: once
      {{0, -1, 1}, -1, 1, 0, {{0, 0}, {1, 0}}, 0},
      {{-2, 0, 1}, -2, 2, 0, {}, 2},          // +-sqrt 2
      {{-2, 0, 1}, 0, 2, 0, {}, 1},
      {{-2, 0, 1}, -5, -3, 2, {}, 1},         // [-5/4, -3/4] holds -1.41...: the cell reaches it
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "degree " << c.c.size() - 1 << " on [" << c.lo << ", " << c.hi << "]/2^"
                                    << c.k);
    vec_bz v;
    vec_bz_init2(&v, (int)c.c.size());
    for (size_t i = 0; i < c.c.size(); i++) mpz_set_si(&v.data[i], c.c[i]);
    mpz_t lo, hi;
    mpz_init_set_si(lo, c.lo);
    mpz_init_set_si(hi, c.hi);
    for (int threads : {1, ALL_THREADS}) {
      dsc_options o = with_threads(threads);
      Result r;
      EXPECT_EQ(dsc_hyb_isolate_interval(&r.r, &v, lo, hi, c.k, &o, 0), 1);
      ASSERT_EQ(live(r.r.exact), (int)c.exact.size());
      for (size_t j = 0; j < c.exact.size(); j++) {
        bool seen = false;
        for (int i = r.r.exact.bottom; i < r.r.exact.top; i++) {
          const dsc_node &n = r.r.exact.nodes[i];
          mpz_t x;
          mpz_init_set_si(x, c.exact[j].first);
          seen |= dyad_cmp_z_2exp(&n.c, -n.k, x, -c.exact[j].second) == 0;
          mpz_clear(x);
        }
        EXPECT_TRUE(seen) << c.exact[j].first << "/2^" << c.exact[j].second;
      }
      EXPECT_EQ(live(r.r.isolated), c.isolated);
      Ref f;
      fmpz_ref::from_array(f, v.data, v.dim);
      EXPECT_TRUE(check_found(r.r, f));
    }
    mpz_clear(lo);
    mpz_clear(hi);
    vec_bz_clear(&v);
  }
}

// The interval entry takes P as given: on a polynomial with a multiple root
// the cells around it never decide, and the call returns 0 with them left on
// the undecided stack; its squarefree part isolates.
TEST_F(DscHyb, IntervalEntryNeedsASquarefreeInput) {
  // (x^2 - 2)^2 (x + 3), and its squarefree part (x^2 - 2)(x + 3).
  const std::vector<std::vector<long>> polys = {{12, 4, -12, -4, 3, 1}, {-6, -2, 3, 1}};
  mpz_t lo, hi;
  mpz_init_set_si(lo, -4);
  mpz_init_set_si(hi, 4);
  for (size_t j = 0; j < polys.size(); j++) {
    SCOPED_TRACE(j);
    vec_bz v;
    vec_bz_init2(&v, (int)polys[j].size());
    for (size_t i = 0; i < polys[j].size(); i++) mpz_set_si(&v.data[i], polys[j][i]);
    dsc_options o = with_threads(1);
    Result r;
    const int done = dsc_hyb_isolate_interval(&r.r, &v, lo, hi, 0, &o, 0);
    if (j == 0) {
      EXPECT_EQ(done, 0);
      EXPECT_GT(live(r.r.undecided), 0);
    } else {
      EXPECT_EQ(done, 1);
      EXPECT_EQ(found(r.r), 3);
      EXPECT_EQ(live(r.r.undecided), 0);
    }
    vec_bz_clear(&v);
  }
  mpz_clear(lo);
  mpz_clear(hi);
}

// Random intervals over a product of known rational roots: every root in
// the interval is reported once, nothing is reported outside the (at most
// two per side) enclosing cells, and every report is exact.
TEST_F(DscHyb, IntervalsOverKnownRoots) {
  std::vector<std::pair<long, long>> roots;
  for (long num : {-29, -17, -9, -4, -1, 0, 1, 3, 5, 8, 13, 22, 31})
    for (long den : {1L, 3L, 8L})
      if (std::find_if(roots.begin(), roots.end(), [&](auto &q) { return q.first * den == num * q.second; }) ==
          roots.end())
        roots.push_back({num, den});
  Ref f;
  product(f, roots);
  Poly p(f);
  for (int trial = 0; trial < 40; trial++) {
    int k = (int)(rng() % 7) - 2;
    long span = 1L << (k + 6 > 0 ? k + 6 : 0);
    long lo = (long)(rng() % (uint64_t)(2 * span)) - span, hi = lo + (long)(rng() % (uint64_t)span);
    int threads = trial % 2 ? ALL_THREADS : 1;
    SCOPED_TRACE(testing::Message() << "[" << lo << ", " << hi << "]/2^" << k << ", threads " << threads);
    mpz_t mlo, mhi;
    mpz_init_set_si(mlo, lo);
    mpz_init_set_si(mhi, hi);
    dsc_options o = with_threads(threads);
    Result r;
    EXPECT_EQ(dsc_hyb_isolate_interval(&r.r, &p.v, mlo, mhi, k, &o, 0), 1);
    EXPECT_TRUE(check_found(r.r, f));
    // x in [lo, hi]/2^k, exactly: num 2^k in [lo den, hi den] (k >= 0).
    auto in = [&](long num, long den, long a, long b) {
      __int128 x = k >= 0 ? (__int128)num << k : (__int128)num;
      __int128 s = k >= 0 ? 1 : (__int128)1 << -k;
      return x >= (__int128)a * den * s && x <= (__int128)b * den * s;
    };
    // Each side's cells have width 2^(f-1) with f <= the bit length of the
    // side's far end, so they stay within [lo - 2 W, hi + 2 W], W = |lo| + |hi| + 1.
    long W = std::labs(lo) + std::labs(hi) + 1;
    int want = 0, near = 0;
    for (auto &q : roots) {
      if (in(q.first, q.second, lo, hi)) want++;
      if (in(q.first, q.second, lo - 2 * W, hi + 2 * W)) near++;
    }
    EXPECT_GE(found(r.r), want);
    EXPECT_LE(found(r.r), near);
    // Every root in the interval lies in a cell or is an exact root.
    for (auto &q : roots) {
      if (!in(q.first, q.second, lo, hi)) continue;
      int hits = 0;
      for (int s = 0; s < 2; s++) {
        const dsc_stack &st = s ? r.r.exact : r.r.isolated;
        for (int i = st.bottom; i < st.top; i++) {
          const dsc_node &n = st.nodes[i];
          // num/den against c/2^n.k and (c+1)/2^n.k, in 128 bits.
          __int128 c = mpz_get_si(&n.c), x = (__int128)q.first, den = q.second;
          __int128 a = n.k >= 0 ? x << n.k : x, b = n.k >= 0 ? (__int128)1 : (__int128)1 << -n.k;
          // root = a / (den b) in units of 2^-k of the node
          bool hit = s ? a == c * den * b : a > c * den * b && a < (c + 1) * den * b;
          hits += hit;
        }
      }
      EXPECT_EQ(hits, 1) << q.first << "/" << q.second;
    }
    mpz_clear(mlo);
    mpz_clear(mhi);
  }
}

// The cell entry takes over the cells an earlier call left on R, and the
// root at the end the two cells share is recorded once.
TEST_F(DscHyb, CellEntryTakesOverUndecidedCells) {
  // Roots 1/2 (the shared end), 3/8, 5/16 and a pair near 3/4, 2^-62 apart.
  Ref f;
  product(f, {{1, 2}, {3, 8}, {5, 16}});
  {
    Host h;
    fmpz_t n;
    fmpz_init(n);
    fmpz_one(n);
    fmpz_mul_2exp(n, n, 62);
    Ref l;
    for (int j = 0; j < 2; j++) {
      fmpz_poly_set_coeff_fmpz(l.f, 1, n);
      fmpz_t m;
      fmpz_init(m);
      fmpz_mul_ui(m, n, 3);
      fmpz_fdiv_q_2exp(m, m, 2);
      fmpz_add_ui(m, m, (ulong)(j + 1));
      fmpz_neg(m, m);
      fmpz_poly_set_coeff_fmpz(l.f, 0, m);
      fmpz_clear(m);
      fmpz_poly_mul(f.f, f.f, l.f);
    }
    fmpz_clear(n);
  }
  Poly p(f);
  Result r;
  dsc_options shallow = defaults();
  shallow.max_depth = 2;
  shallow.fi64_pass = 0;
  mpz_t one;
  mpz_init_set_ui(one, 1);
  // [1/2, 1] first, with a depth limit that leaves the pair undecided.
  dsc_hyb_isolate_cell(&r.r, &p.v, nullptr, one, 1, &shallow, 1);
  EXPECT_GT(live(r.r.undecided), 0);
  // Then [0, 1/2] with the defaults, which also settles the pair.
  dsc_hyb_isolate_cell(&r.r, &p.v, nullptr, nullptr, 1, nullptr, 0);
  EXPECT_EQ(live(r.r.undecided), 0);
  EXPECT_TRUE(check_result(r.r, f, 5));
  mpz_clear(one);
}

// A cell whose midpoint root the bitstream pass records before handing the
// cell over at its maximal precision: the exact fallback skips that midpoint,
// counts one root in the cell and isolates it; the root is reported once, as
// the exact root.
TEST_F(DscHyb, MidpointRootHandedOverIsReportedOnce) {
  Ref f;
  product(f, {{1, 2}});
  {
    Host h;
    Ref g;
    fmpz_t big;
    fmpz_init_set_ui(big, 2);
    fmpz_pow_ui(big, big, 200);
    fmpz_add_ui(big, big, 12345);
    // N (x^2 - x + 1) + 1, N = 2^200 + 12345: no real root.  The frame of
    // [0, 1] then has two coefficients that are 1 exactly but N-sized sums
    // when read to 16 bits, so the count stays unsettled there.
    fmpz_poly_set_coeff_fmpz(g.f, 2, big);
    fmpz_neg(big, big);
    fmpz_poly_set_coeff_fmpz(g.f, 1, big);
    fmpz_neg(big, big);
    fmpz_add_ui(big, big, 1);
    fmpz_poly_set_coeff_fmpz(g.f, 0, big);
    fmpz_poly_mul(f.f, f.f, g.f);
    fmpz_clear(big);
  }
  Poly p(f);
  for (int threads : {1, ALL_THREADS}) {
    SCOPED_TRACE(threads);
    dsc_options o = with_threads(threads);
    o.fi64_pass = 0;
    o.bits_prec = 16;
    o.start_prec = 16;
    Result r;
    dsc_hyb_isolate_cell(&r.r, &p.v, nullptr, nullptr, 0, &o, 0);
    EXPECT_GT(r.r.fallback_cells, 0);
    EXPECT_EQ(live(r.r.isolated), 0);
    ASSERT_EQ(live(r.r.exact), 1);
    EXPECT_TRUE(check_result(r.r, f, 1));
  }
}

// ---------------------------------------------------------------------------
// Stress: families, degrees, threads

TEST_F(DscHyb, Families) {
  // expect: -1 FLINT's count of the squarefree part, -2 the exact engine's
  // count (itself checked against FLINT), else the known count.
  struct Case {
    std::string name;
    std::function<void(Ref &)> make;
    long expect;
  };
  Rng r2(7);
  std::vector<Case> cases = {
      {"Chebyshev 10", [](Ref &f) { chebyshev(f, 10); }, -1},
      {"Chebyshev 100", [](Ref &f) { chebyshev(f, 100); }, -1},
      {"Chebyshev 400", [](Ref &f) { chebyshev(f, 400); }, 400},
      {"Wilkinson 10", [](Ref &f) { wilkinson(f, 10); }, -1},
      {"Wilkinson 100", [](Ref &f) { wilkinson(f, 100); }, -1},
      {"Wilkinson 600", [](Ref &f) { wilkinson(f, 600); }, 600},
      {"shifted Legendre 150", [](Ref &f) { legendre_01(f, 150); }, 150},
      {"Laguerre 120", [](Ref &f) { laguerre(f, 120); }, 120},
      {"close rationals 120", [](Ref &f) { close_rationals(f, 120); }, 120},
      {"Mignotte a = 16, d = 10", [](Ref &f) { mignotte(f, 10, 16); }, -1},
      {"Mignotte a = 16, d = 101", [](Ref &f) { mignotte(f, 101, 16); }, -1},
      {"Mignotte a = 16, d = 1000", [](Ref &f) { mignotte(f, 1000, 16); }, -1},
      {"Mignotte a = 2^32, d = 10", [](Ref &f) { mignotte(f, 10, 1L << 32); }, -1},
      {"Mignotte a = 2^32, d = 100", [](Ref &f) { mignotte(f, 100, 1L << 32); }, -1},
      {"Mignotte a = 2^32, d = 301", [](Ref &f) { mignotte(f, 301, 1L << 32); }, -1},
      {"random 64-bit, d = 10", [&](Ref &f) { random_squarefree(f, r2, 11, 64); }, -1},
      {"random 64-bit, d = 100", [&](Ref &f) { random_squarefree(f, r2, 101, 64); }, -1},
      {"random 64-bit, d = 1000", [&](Ref &f) { random_squarefree(f, r2, 1001, 64); }, -2},
      {"random 1000-bit, d = 10", [&](Ref &f) { random_squarefree(f, r2, 11, 1000); }, -1},
      {"random 1000-bit, d = 40", [&](Ref &f) { random_squarefree(f, r2, 41, 1000); }, -1},
      {"random 1000-bit, d = 150", [&](Ref &f) { random_squarefree(f, r2, 151, 1000); }, -2},
      {"30 dyadic roots", [&](Ref &f) { dyadic_roots(f, r2, 30, 8); }, -1},
      {"200 dyadic roots", [&](Ref &f) { dyadic_roots(f, r2, 200, 12); }, 200},
      {"dyadic and rational roots", [&](Ref &f) {
         dyadic_roots(f, r2, 20, 5);
         Ref g;
         rational_roots(g, r2, 20, 40);
         Host h;
         fmpz_poly_mul(f.f, f.f, g.f);
       }, -1},
      {"T_30^2 (2x - 1)^3", [](Ref &f) {
         chebyshev(f, 30);
         Host h;
         fmpz_poly_mul(f.f, f.f, f.f);
         Ref l;
         fmpz_poly_set_coeff_si(l.f, 1, 2);
         fmpz_poly_set_coeff_si(l.f, 0, -1);
         fmpz_poly_pow(l.f, l.f, 3);
         fmpz_poly_mul(f.f, f.f, l.f);
       }, -1},
      {"W_40 W_20 x^3", [](Ref &f) {
         wilkinson(f, 40);
         Ref g;
         wilkinson(g, 20);
         Host h;
         fmpz_poly_mul(f.f, f.f, g.f);
         fmpz_poly_shift_left(f.f, f.f, 3);
       }, 41},
      {"random 64-bit, d = 60, squared", [&](Ref &f) {
         random_squarefree(f, r2, 61, 64);
         Host h;
         fmpz_poly_mul(f.f, f.f, f.f);
       }, -1},
  };
  for (Case &c : cases) {
    Ref f;
    c.make(f);
    Ref s;
    sqfree(s, f);
    Poly p(f);
    long expect = c.expect;
    if (expect == -1) expect = real_root_count(s);
    if (expect == -2) {
      Poly ps(s);
      Result e;
      dsc_options o = with_threads(ALL_THREADS);
      EXPECT_EQ(dsc_bz_isolate(&e.r, &ps.v, &o), 1);
      expect = found(e.r);
    }
    for (int threads : {1, ALL_THREADS}) {
      SCOPED_TRACE(testing::Message() << c.name << ", threads " << threads);
      dsc_options o = with_threads(threads);
      Result r;
      EXPECT_EQ(dsc_hyb_isolate(&r.r, &p.v, nullptr, &o, 0), 1);
      EXPECT_TRUE(check_result(r.r, s, expect));
    }
  }
}

}  // namespace
