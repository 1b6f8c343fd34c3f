// Elimination over the rationals: the twisted cubic's implicit equation in
// both kept modes and at several thread counts; katsura-5 with four variables
// eliminated against the peer's reduced basis (reduce mode) and against its
// ideal modulo a prime (minimal subsets); saturation; the infinity mode and
// its block test; the edge results (zero systems, unit ideals) and the
// argument errors; refused primes that start new learnings and a lift cap
// that a success in the same batch overrides; the prime test; the
// statistics and report lines.
#include "rur/dv_qq.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "groebner/gb_f4c.h"
#include "poly/dup_support.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "rur/dv_qq_impl.h"
#include "test_support.h"
#include "types/polys_text.h"
#include "types/primes.h"

namespace {

constexpr uint32_t P30 = 1073741789u;     // the largest prime below 2^30
constexpr uint64_t LEARN0 = 2147483647u;  // the largest prime below 2^31

// A polynomial as (coefficient in decimal, exponents) terms.
using Terms = std::vector<std::pair<std::string, std::vector<int>>>;

void make_sys(polys_bz *s, int n, const std::vector<Terms> &polys) {
  std::vector<int> counts;
  for (const Terms &p : polys) counts.push_back((int)p.size());
  polys_bz_init(s, n, (int)polys.size(), counts.data());
  int at = 0;
  for (const Terms &p : polys)
    for (const auto &t : p) {
      mpz_set_str(&s->coeffs.data[at], t.first.c_str(), 10);
      for (int v = 0; v < n; v++) s->exps.data[at * n + v] = t.second[v];
      at++;
    }
}

// Each polynomial as its terms "c:e1,...,em" in stored order, one blank
// apart; the polynomials sorted.
std::vector<std::string> canon(const polys_bz *s) {
  std::vector<std::string> out;
  for (int i = 0; i < s->npolys; i++) {
    std::string line;
    for (int t = s->offsets.data[i]; t < s->offsets.data[i + 1]; t++) {
      std::vector<char> c(mpz_sizeinbase(&s->coeffs.data[t], 10) + 2);
      mpz_get_str(c.data(), 10, &s->coeffs.data[t]);
      if (!line.empty()) line += ' ';
      line += c.data();
      line += ':';
      for (int v = 0; v < s->nvars; v++) line += (v ? "," : "") + std::to_string(s->exps.data[t * s->nvars + v]);
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The lines of a peer file (comment dropped), sorted.
std::vector<std::string> peer_lines(const std::string &file) {
  std::ifstream in(std::string(SARN_TEST_DATA) + "/../rur/data/" + file);
  EXPECT_TRUE(in.good()) << file;
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') out.push_back(line);
  std::sort(out.begin(), out.end());
  return out;
}

// Lines of terms back into a system of n variables.
void sys_of_lines(polys_bz *s, int n, const std::vector<std::string> &lines) {
  std::vector<Terms> polys;
  for (const std::string &l : lines) {
    Terms p;
    std::istringstream in(l);
    std::string term;
    while (in >> term) {
      const size_t colon = term.find(':');
      std::vector<int> e;
      std::istringstream ex(term.substr(colon + 1));
      std::string part;
      while (std::getline(ex, part, ',')) e.push_back(std::stoi(part));
      p.push_back({term.substr(0, colon), e});
    }
    polys.push_back(p);
  }
  make_sys(s, n, polys);
}

// The reduced basis modulo P30 of an integer system under DRL, as text.
std::vector<std::string> modp_basis(const polys_bz *s) {
  gb_f4c_zp32 obj;
  EXPECT_EQ(gb_f4c_zp32_init_order(&obj, s, 0), 1);
  polys_zp32 gb;
  EXPECT_EQ(gb_f4c_zp32_modp(&gb, &obj, P30), 1);
  std::vector<std::string> out;
  for (int i = 0; i < gb.npolys; i++) {
    std::string line;
    for (int t = gb.offsets.data[i]; t < gb.offsets.data[i + 1]; t++) {
      line += std::to_string(gb.coeffs.data[t]) + ":";
      for (int v = 0; v < gb.nvars; v++) line += (v ? "," : "") + std::to_string(gb.exps.data[t * gb.nvars + v]);
      line += ' ';
    }
    out.push_back(line);
  }
  polys_zp32_clear(&gb);
  gb_f4c_zp32_clear(&obj);
  std::sort(out.begin(), out.end());
  return out;
}

enum Mode { ELIM, INF };

// One run under a frame of its own; the caught code (0 on success).
int run(Mode mode, dv_qq *out, dv_work **w, const polys_bz *s, int k, int threads, std::string *msg = nullptr) {
  return catch_code(
      [&] {
        if (mode == ELIM)
          dv_qq_eliminate(out, w, s, k, threads);
        else
          dv_qq_infinity(out, w, s, k, threads);
      },
      msg);
}

class DvQq : public InComputation {
 public:
  dv_qq out;
  dv_work *w = nullptr;
  polys_bz sys;
  void SetUp() override {
    InComputation::SetUp();
    dv_qq_init(&out);
    sys.npolys = 0;
    dv_qq_set_reduce(1);
    dv_test_refuse(0);
    dv_test_lift_cap(0);
  }
  void TearDown() override {
    dv_work_clear(&w);
    dv_qq_clear(&out);
    dv_test_refuse(0);
    dv_test_lift_cap(0);
    dv_qq_set_reduce(1);
    InComputation::TearDown();
  }
  void again() {
    dv_work_clear(&w);
    dv_qq_clear(&out);
  }
  // x - t^2, y - c t^3 in (t, x, y).
  void cubic(const std::string &c = "1") {
    make_sys(&sys, 3, {{{"1", {0, 1, 0}}, {"-1", {2, 0, 0}}}, {{"1", {0, 0, 1}}, {"-" + c, {3, 0, 0}}}});
  }
  void katsura5() {
    polys_names names;
    int ch = -1;
    char msg[256];
    ASSERT_EQ(
        polys_bz_read_kf(&sys, &names, &ch, (std::string(SARN_SYSTEMS_DIR) + "/katsura5.kf").c_str(), msg, sizeof msg),
        1)
        << msg;
  }
};

// x^3 - y^2 whatever the kept mode and the thread count; the statistics and
// the two report lines.
TEST_F(DvQq, TwistedCubicInEveryModeAndThreadCount) {
  cubic();
  for (int reduce : {1, 0})
    for (int threads : {1, 4}) {
      SCOPED_TRACE("reduce " + std::to_string(reduce) + " threads " + std::to_string(threads));
      dv_qq_set_reduce(reduce);
      captured_output.clear();
      sarn_set_output(capture_output);
      set_verbose(2);
      ASSERT_EQ(run(ELIM, &out, &w, &sys, 1, threads), 0) << sarn_last_error_msg();
      set_verbose(1);
      sarn_set_output(nullptr);
      EXPECT_EQ(out.nvars, 2);
      ASSERT_EQ(out.nideals, 1);
      EXPECT_EQ(out.zerodim, 1);
      EXPECT_GE(out.nprimes, 2);
      EXPECT_EQ(canon(&out.ideals[0]), std::vector<std::string>{"1:3,0 -1:0,2"});
      dv_times tm;
      dv_qq_last_times(&tm);
      EXPECT_EQ(tm.reduce, reduce);
      EXPECT_EQ(tm.lifted_polys, 1);
      EXPECT_EQ(tm.lifted_terms, 2);
      EXPECT_GE(tm.kept_polys, 1);
      EXPECT_EQ(tm.refused, 0);
      EXPECT_EQ(tm.primes % threads, 0);
      EXPECT_GE(tm.primes, out.nprimes - 1);
      EXPECT_EQ(tm.max_bits, 1);
      EXPECT_EQ(tm.total_bits, 2);
      EXPECT_EQ(tm.reserved, 0);
      EXPECT_NE(captured_output.find("dv: learn "), std::string::npos) << captured_output;
      EXPECT_NE(captured_output.find(reduce ? "dv: reduced; kept " : "dv: not reduced; kept "), std::string::npos)
          << captured_output;
      again();
    }
}

// The reduced basis of katsura-5's elimination ideal in (u4, u5) is the
// peer's; 1 and 8 threads agree on it and on the primes.
TEST_F(DvQq, Katsura5EqualsPeerAtEveryThreadCount) {
  katsura5();
  const std::vector<std::string> peer = peer_lines("katsura5_elim4_qq.txt");
  int nprimes = -1;
  for (int threads : {1, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ASSERT_EQ(run(ELIM, &out, &w, &sys, 4, threads), 0) << sarn_last_error_msg();
    ASSERT_EQ(out.nideals, 1);
    EXPECT_EQ(out.nvars, 2);
    EXPECT_EQ(canon(&out.ideals[0]), peer);
    dv_times tm;
    dv_qq_last_times(&tm);
    EXPECT_EQ(tm.lifted_polys, (int)peer.size());
    EXPECT_GT(tm.max_bits, 200);
    EXPECT_GT(tm.basis_terms, 0);
    EXPECT_GT(tm.trace2, 0);
    if (nprimes < 0) nprimes = out.nprimes;
    EXPECT_EQ(out.nprimes, nprimes);
    again();
  }
}

// Without reduction: a minimal subset of the kept basis in increasing
// leading monomial, generating the peer's ideal (the same reduced basis
// modulo a prime), with the peer's leading monomials.
TEST_F(DvQq, Katsura5MinimalSubset) {
  katsura5();
  dv_qq_set_reduce(0);
  ASSERT_EQ(run(ELIM, &out, &w, &sys, 4, 2), 0) << sarn_last_error_msg();
  ASSERT_EQ(out.nideals, 1);
  const polys_bz *r = &out.ideals[0];
  polys_bz peer;
  sys_of_lines(&peer, 2, peer_lines("katsura5_elim4_qq.txt"));
  EXPECT_EQ(modp_basis(r), modp_basis(&peer));
  ASSERT_EQ(r->npolys, peer.npolys);
  // Leading monomials: increasing under DRL in (u4, u5), the peer's set.
  std::vector<std::vector<int>> leads, peer_leads;
  for (int i = 0; i < r->npolys; i++) {
    const int *e = r->exps.data + r->offsets.data[i] * 2;
    leads.push_back({e[0] + e[1], -e[1]});
    const int *f = peer.exps.data + peer.offsets.data[i] * 2;
    peer_leads.push_back({f[0] + f[1], -f[1]});
    EXPECT_GT(mpz_sgn(&r->coeffs.data[r->offsets.data[i]]), 0);
  }
  EXPECT_TRUE(std::is_sorted(leads.begin(), leads.end()));
  EXPECT_EQ(std::adjacent_find(leads.begin(), leads.end()), leads.end());
  std::sort(peer_leads.begin(), peer_leads.end());
  EXPECT_EQ(leads, peer_leads);
  polys_bz_clear(&peer);
}

// (x y + y, x y, x^2 - y^2) = (y, x^2): the dehomogenised basis holds y
// (from y h), x y, x^2 - y^2 and y^3; the minimal subset keeps y and
// x^2 - y^2 in this order, the reduced basis is y, x^2.
TEST_F(DvQq, MinimalSubsetIsNotInterReduced) {
  make_sys(&sys, 2, {{{"1", {1, 1}}, {"1", {0, 1}}}, {{"1", {1, 1}}}, {{"1", {2, 0}}, {"-1", {0, 2}}}});
  dv_qq_set_reduce(0);
  ASSERT_EQ(run(ELIM, &out, &w, &sys, 0, 1), 0) << sarn_last_error_msg();
  ASSERT_EQ(out.ideals[0].npolys, 2);
  EXPECT_EQ(out.ideals[0].offsets.data[1], 1);  // y first
  EXPECT_EQ(canon(&out.ideals[0]), (std::vector<std::string>{"1:0,1", "1:2,0 -1:0,2"}));
  dv_times tm;
  dv_qq_last_times(&tm);
  EXPECT_EQ(tm.kept_polys, 4);
  EXPECT_EQ(tm.lifted_polys, 2);
  again();
  dv_qq_set_reduce(1);
  ASSERT_EQ(run(ELIM, &out, &w, &sys, 0, 1), 0) << sarn_last_error_msg();
  EXPECT_EQ(canon(&out.ideals[0]), (std::vector<std::string>{"1:0,1", "1:2,0"}));
}

// Saturation by 1 is the elimination; by x it removes the component x = 0;
// g without a polynomial or in other variables is refused.
TEST_F(DvQq, Saturation) {
  cubic();
  ASSERT_EQ(run(ELIM, &out, &w, &sys, 1, 2), 0);
  const std::vector<std::string> elim = canon(&out.ideals[0]);
  again();
  polys_bz g;
  make_sys(&g, 3, {{{"1", {0, 0, 0}}}});
  ASSERT_EQ(catch_code([&] { dv_qq_saturate(&out, &w, &sys, &g, 1, 2); }), 0) << sarn_last_error_msg();
  ASSERT_EQ(out.nideals, 1);
  EXPECT_EQ(out.nvars, 2);
  EXPECT_EQ(canon(&out.ideals[0]), elim);
  again();
  // (x y) : (3 x)^infinity = (y).
  polys_bz s2, gx;
  make_sys(&s2, 2, {{{"1", {1, 1}}}});
  make_sys(&gx, 2, {{{"3", {1, 0}}}});
  ASSERT_EQ(catch_code([&] { dv_qq_saturate(&out, &w, &s2, &gx, 0, 1); }), 0) << sarn_last_error_msg();
  EXPECT_EQ(canon(&out.ideals[0]), std::vector<std::string>{"1:0,1"});
  again();
  polys_bz none, other;
  make_sys(&none, 3, {});
  make_sys(&other, 2, {{{"1", {0, 0}}}});
  for (const polys_bz *bad : {&none, &other}) {
    std::string msg;
    EXPECT_EQ(catch_code([&] { dv_qq_saturate(&out, &w, &sys, bad, 1, 1); }, &msg), SARN_EINPUT);
    EXPECT_EQ(msg, "dv: saturation: no polynomial in 3 variables");
    EXPECT_EQ(w, nullptr);
  }
}

// The infinity mode: per block variable the ideal of the coefficients of
// its pure powers; a block that is not zero-dimensional after a second
// learning; a pure power with a constant coefficient gives the unit ideal.
TEST_F(DvQq, InfinityMode) {
  // x z - 1, 2 y w^2 - 3 in (x, y, z, w): x escapes where z = 0, y where
  // w^2 = 0.
  make_sys(&sys, 4, {{{"1", {1, 0, 1, 0}}, {"-1", {0, 0, 0, 0}}}, {{"2", {0, 1, 0, 2}}, {"-3", {0, 0, 0, 0}}}});
  ASSERT_EQ(run(INF, &out, &w, &sys, 2, 2), 0) << sarn_last_error_msg();
  EXPECT_EQ(out.zerodim, 1);
  ASSERT_EQ(out.nideals, 2);
  EXPECT_EQ(out.nvars, 2);
  EXPECT_EQ(canon(&out.ideals[0]), std::vector<std::string>{"1:1,0"});
  EXPECT_EQ(canon(&out.ideals[1]), std::vector<std::string>{"1:0,2"});
  EXPECT_EQ(out.nprimes, 2);
  again();
  // x y - z: no pure power of x or y leads.
  polys_bz s2;
  make_sys(&s2, 3, {{{"1", {1, 1, 0}}, {"-1", {0, 0, 1}}}});
  ASSERT_EQ(run(INF, &out, &w, &s2, 2, 2), 0) << sarn_last_error_msg();
  EXPECT_EQ(out.zerodim, 0);
  EXPECT_EQ(out.nideals, 0);
  EXPECT_EQ(out.nprimes, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_LT(w->f4.learn_prime, sarn_prime_below(LEARN0));  // learnt a second time, lower
  again();
  // 5 x^2 + y^2 - 1: x stays finite.
  polys_bz s3;
  make_sys(&s3, 2, {{{"5", {2, 0}}, {"1", {0, 2}}, {"-1", {0, 0}}}});
  ASSERT_EQ(run(INF, &out, &w, &s3, 1, 1), 0) << sarn_last_error_msg();
  ASSERT_EQ(out.nideals, 1);
  EXPECT_EQ(canon(&out.ideals[0]), std::vector<std::string>{"1:0"});
  EXPECT_EQ(out.nprimes, 1);
}

// Zero systems, a constant in the elimination ideal, the argument errors and
// a system the F4 object refuses.
TEST_F(DvQq, EdgeResultsAndErrors) {
  make_sys(&sys, 2, {{{"0", {1, 0}}}, {}});
  ASSERT_EQ(run(ELIM, &out, &w, &sys, 1, 1), 0);
  ASSERT_EQ(out.nideals, 1);
  EXPECT_EQ(out.ideals[0].npolys, 0);
  EXPECT_EQ(out.ideals[0].nvars, 1);
  EXPECT_EQ(out.nprimes, 0);
  again();
  ASSERT_EQ(run(INF, &out, &w, &sys, 1, 1), 0);
  EXPECT_EQ(out.zerodim, 0);
  EXPECT_EQ(out.nideals, 0);
  again();
  // x - 1, x - 2: the elimination ideal is (1), at any k.
  polys_bz s2;
  make_sys(&s2, 2, {{{"1", {1, 0}}, {"-1", {0, 0}}}, {{"1", {1, 0}}, {"-2", {0, 0}}}});
  for (int reduce : {1, 0})
    for (int k : {0, 1}) {
      dv_qq_set_reduce(reduce);
      ASSERT_EQ(run(ELIM, &out, &w, &s2, k, 1), 0) << sarn_last_error_msg();
      ASSERT_EQ(out.nideals, 1);
      EXPECT_EQ(out.nvars, 2 - k);
      EXPECT_EQ(out.ideals[0].npolys, 1);
      EXPECT_EQ(out.ideals[0].offsets.data[1], 1);
      EXPECT_EQ(mpz_cmp_ui(&out.ideals[0].coeffs.data[0], 1), 0);
      for (int v = 0; v < 2 - k; v++) EXPECT_EQ(out.ideals[0].exps.data[v], 0);
      EXPECT_EQ(out.nprimes, 1);
      again();
    }
  dv_qq_set_reduce(1);
  // k out of range.
  struct Case {
    Mode mode;
    int k;
    const char *msg;
  } cases[] = {{ELIM, -1, "dv: -1 variables to eliminate out of 2"},
               {ELIM, 2, "dv: 2 variables to eliminate out of 2"},
               {INF, 0, "dv: 0 variables to eliminate out of 2"},
               {INF, 3, "dv: 3 variables to eliminate out of 2"}};
  for (const Case &c : cases) {
    std::string msg;
    EXPECT_EQ(run(c.mode, &out, &w, &s2, c.k, 1, &msg), SARN_EINPUT);
    EXPECT_EQ(msg, c.msg);
    EXPECT_EQ(w, nullptr);
  }
  // A degree the F4 input refuses: the work record stays with the caller.
  polys_bz s3;
  make_sys(&s3, 2, {{{"1", {40000, 0}}, {"1", {0, 1}}}});
  std::string msg;
  EXPECT_EQ(run(ELIM, &out, &w, &s3, 1, 1, &msg), SARN_EINPUT);
  EXPECT_EQ(msg, "dv: f4: system: degree too large (>= 32768)");
  EXPECT_NE(w, nullptr);
  EXPECT_EQ(w->built, 0);
  dv_work_clear(&w);
  EXPECT_EQ(w, nullptr);
  dv_work_clear(&w);
  dv_work_clear(nullptr);
  dv_qq_clear(&out);
  EXPECT_EQ(out.zerodim, 0);
  EXPECT_EQ(out.ideals, nullptr);
}

// Sixteen primes refused in a row (one thread, or four batches of four)
// start a new learning below; three give-ups raise -4.
TEST_F(DvQq, RefusedPrimesLearnAgain) {
  cubic("12345");
  ASSERT_EQ(run(ELIM, &out, &w, &sys, 1, 1), 0);
  const std::vector<std::string> truth = canon(&out.ideals[0]);
  again();
  for (int threads : {1, 4}) {
    dv_test_refuse(16);
    captured_output.clear();
    sarn_set_output(capture_output);
    const int code = run(ELIM, &out, &w, &sys, 1, threads);
    sarn_set_output(nullptr);
    ASSERT_EQ(code, 0) << sarn_last_error_msg();
    EXPECT_EQ(captured_output, "dv: 16 primes refused in a row: learning again\n");
    EXPECT_EQ(canon(&out.ideals[0]), truth);
    dv_times tm;
    dv_qq_last_times(&tm);
    EXPECT_EQ(tm.refused, 16);
    EXPECT_GE(tm.primes, 16 + out.nprimes - 1);
    uint64_t drawn[16];
    EXPECT_LT(w->f4.learn_prime, sarn_primes_draw(drawn, 16, LEARN0, nullptr));  // below the sixteen refused
    again();
  }
  dv_test_refuse(-1);
  std::string msg;
  set_verbose(0);
  EXPECT_EQ(run(ELIM, &out, &w, &sys, 1, 4, &msg), SARN_EPRIME);
  set_verbose(1);
  EXPECT_EQ(msg, "dv: no learn prime could be validated");
  EXPECT_NE(w, nullptr);
}

// 1, 4 and 8 threads combine the same primes into the same ideal: a lift of
// several primes, tried at the same targets whatever the batch size.
TEST_F(DvQq, ThreadCountsAgree) {
  cubic("1099511627791");
  std::vector<std::string> truth;
  int nprimes = -1;
  for (int threads : {1, 4, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ASSERT_EQ(run(ELIM, &out, &w, &sys, 1, threads), 0) << sarn_last_error_msg();
    if (nprimes < 0) {
      truth = canon(&out.ideals[0]);
      nprimes = out.nprimes;
      EXPECT_EQ(truth, std::vector<std::string>{"1208925819647614523539681:3,0 -1:0,2"});  // c^2 x^3 - y^2
    }
    EXPECT_EQ(canon(&out.ideals[0]), truth);
    EXPECT_EQ(out.nprimes, nprimes);
    again();
  }
}

// A success in the batch where the target passes the cap is kept; a batch
// that tried and left the target above the cap raises -4.
TEST_F(DvQq, LiftCap) {
  cubic("1099511627791");  // x^3 c^2 - y^2: about 160 bits to reconstruct
  ASSERT_EQ(run(ELIM, &out, &w, &sys, 1, 8), 0);
  const std::vector<std::string> truth = canon(&out.ideals[0]);
  const int nprimes = out.nprimes;
  ASSERT_GT(nprimes, 3);
  ASSERT_LE(nprimes, 9);  // one batch of eight
  again();
  dv_test_lift_cap(1);
  ASSERT_EQ(run(ELIM, &out, &w, &sys, 1, 8), 0) << sarn_last_error_msg();
  EXPECT_EQ(canon(&out.ideals[0]), truth);
  EXPECT_EQ(out.nprimes, nprimes);
  again();
  std::string msg;
  EXPECT_EQ(run(ELIM, &out, &w, &sys, 1, 1, &msg), SARN_EPRIME);
  EXPECT_EQ(msg, "dv: the lift did not end with 1 primes");
}

// The prime test: word remainders below 2^32, full ones above; a system
// without terms takes every prime.
TEST_F(DvQq, PrimeFits) {
  const uint64_t big = sarn_prime_below(UINT64_C(1) << 40);
  make_sys(&sys, 1, {{{"6442450941", {1}}, {"1", {0}}}});  // 3 * (2^31 - 1)
  mpz_t c;
  mpz_init_set_ui(c, big);
  mpz_mul_ui(c, c, 7);
  polys_bz s2;
  make_sys(&s2, 1, {{{"1", {1}}}});
  mpz_set(&s2.coeffs.data[0], c);
  EXPECT_EQ(dv_prime_fits(LEARN0, &sys), 0);
  EXPECT_EQ(dv_prime_fits(3, &sys), 0);
  EXPECT_EQ(dv_prime_fits(sarn_prime_below(LEARN0), &sys), 1);
  EXPECT_EQ(dv_prime_fits(big, &s2), 0);
  EXPECT_EQ(dv_prime_fits(sarn_prime_below(big), &s2), 1);
  EXPECT_EQ(dv_prime_fits(7, &s2), 0);
  polys_bz empty;
  make_sys(&empty, 1, {});
  EXPECT_EQ(dv_prime_fits(5, &empty), 1);
  mpz_clear(c);
  // A learn avoids the prime dividing a coefficient: 3 (2^31 - 1) x - 1.
  make_sys(&s2, 2, {{{"6442450941", {1, 0}}, {"-1", {0, 1}}}});
  ASSERT_EQ(run(ELIM, &out, &w, &s2, 0, 1), 0) << sarn_last_error_msg();
  EXPECT_NE(w->f4.learn_prime, (uint32_t)LEARN0);
  EXPECT_EQ(canon(&out.ideals[0]), std::vector<std::string>{"6442450941:1,0 -1:0,1"});
}

TEST_F(DvQq, ReduceSetting) {
  EXPECT_EQ(dv_qq_set_reduce(7), 1);
  EXPECT_EQ(dv_qq_reduce(), 1);
  EXPECT_EQ(dv_qq_set_reduce(0), 0);
  EXPECT_EQ(dv_qq_reduce(), 0);
}

}  // namespace
