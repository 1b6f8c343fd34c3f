// The plug-in's RUR modulo a prime and the settings of the RUR, driven as
// Maple drives them: the real torvel_mpl.so opened by path with
// dlopen(RTLD_NOW | RTLD_LOCAL), systems built term by term through the
// builders.  The program also links the shared core library (the plug-in's
// own dependency, loaded once), so that every result is compared with the
// Groebner basis and RUR modulo p computed by the direct vemo_ calls, and
// checked by hand where the answer is known.
//
// The table is process-wide: the tests run in the order of this file.
#include <dlfcn.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <limits.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "api/vemo.h"
#include "fake_maple.h"
#include "mpl_inputs.h"

namespace {

// What a RUR modulo p holds, as text: counts, every residue polynomial, the
// multiplicity factors and the separating form.
struct Rur {
  int nvecs = -1, dim = -1, sepvar = -1;
  std::vector<std::vector<long>> polys, mult;
  std::vector<int> mult_exps;
  std::vector<int> form;
  std::string text() const {
    std::string s = "nvecs " + std::to_string(nvecs) + " dim " + std::to_string(dim) + " sepvar " +
                    std::to_string(sepvar) + " form";
    for (int c : form) s += " " + std::to_string(c);
    for (auto &p : polys) {
      s += " | poly";
      for (long c : p) s += " " + std::to_string(c);
    }
    for (size_t i = 0; i < mult.size(); i++) {
      s += " | mult^" + std::to_string(mult_exps[i]);
      for (long c : mult[i]) s += " " + std::to_string(c);
    }
    return s;
  }
};

// The direct calls: the basis modulo p of the system, then its RUR.  The
// statuses and the dimension as vk_rur_modp reports them.
struct Direct {
  Rur rur;
  int status = 0, dim = -1;
};

Direct direct(int nvars, const std::vector<Poly> &polys, int p, int sepvar, int search, int plan) {
  std::vector<int> nterms, exps;
  std::vector<__mpz_struct> z;
  for (auto &q : polys) {
    nterms.push_back((int)q.size());
    for (auto &t : q) {
      z.emplace_back();
      mpz_init_set_si(&z.back(), t.first);
      exps.insert(exps.end(), t.second.begin(), t.second.end());
    }
  }
  std::vector<mpz_srcptr> ptr;
  for (auto &x : z) ptr.push_back(&x);
  Direct d;
  vemo_gb_t *gb = vemo_gb_f4c_modp(nvars, (int)polys.size(), nterms.data(), exps.data(), ptr.data(), p, &d.status);
  for (auto &x : z) mpz_clear(&x);
  if (!gb) return d;
  const int np = vemo_gb_npolys(gb), T = vemo_gb_nterms_total(gb);
  std::vector<int> gn((size_t)np + 1), ge((size_t)T * (size_t)nvars + 1);
  std::vector<uint32_t> gr((size_t)T + 1);
  vemo_gb_get(gb, gn.data(), ge.data(), gr.data());
  vemo_gb_free(gb);
  vemo_rur_modp_t *r =
      vemo_rur_modp(nvars, np, gn.data(), ge.data(), gr.data(), (unsigned)p, sepvar, search, plan, &d.status);
  if (!r) return d;
  d.dim = vemo_rur_dim(r);
  if (d.status == VEMO_OK) {
    Rur &o = d.rur;
    o.nvecs = vemo_rur_nvecs(r);
    o.dim = vemo_rur_dim(r);
    o.sepvar = vemo_rur_sepvar(r);
    for (int i = 0; i < o.nvecs; i++) {
      std::vector<uint32_t> v((size_t)vemo_rur_veclen(r, i) + 1);
      vemo_rur_getvec(r, i, v.data());
      o.polys.emplace_back(v.begin(), v.end() - 1);
    }
    for (int i = 0; i < vemo_rur_nmult(r); i++) {
      std::vector<uint32_t> v((size_t)vemo_rur_mult_len(r, i) + 1);
      vemo_rur_mult_getvec(r, i, v.data());
      o.mult.emplace_back(v.begin(), v.end() - 1);
      o.mult_exps.push_back(vemo_rur_mult_exp(r, i));
    }
    o.form.resize((size_t)nvars);
    vemo_rur_seplin(r, o.form.data());
  }
  vemo_rur_free(r);
  return d;
}

// The same through the plug-in's accessors.
Rur via(int h, int nvars) {
  Rur o;
  o.nvecs = VK(vk_rurp_nvecs)(h);
  o.dim = VK(vk_rurp_dim)(h);
  o.sepvar = VK(vk_rurp_sepvar)(h);
  for (int i = 0; i < o.nvecs; i++) {
    o.polys.emplace_back();
    for (int j = 0; j < VK(vk_rurp_veclen)(h, i); j++) o.polys.back().push_back(VK(vk_rurp_get)(h, i, j));
  }
  for (int i = 0; i < VK(vk_rurp_nmult)(h); i++) {
    o.mult.emplace_back();
    for (int j = 0; j < VK(vk_rurp_mult_len)(h, i); j++) o.mult.back().push_back(VK(vk_rurp_mult_get)(h, i, j));
    o.mult_exps.push_back(VK(vk_rurp_mult_exp)(h, i));
  }
  for (int j = 0; j < nvars; j++) o.form.push_back(VK(vk_rurp_seplin)(h, j));
  return o;
}

const int kP = 65521;
const int kBigP = 1073741789;  // the largest prime below 2^30

// x^2 - 2, y - x - 1 in (x, y): y = 1 ± sqrt(2) separates, with eliminant
// y^2 - 2y - 1; x = ±sqrt(2) too, with x^2 - 2.
const std::vector<Poly> kLine = {{{1, {2, 0}}, {-2, {0, 0}}}, {{1, {0, 1}}, {-1, {1, 0}}, {-1, {0, 0}}}};
// x^2 - 2, y^2 - 3: no variable separates the four roots.
const std::vector<Poly> kSquares = {{{1, {2, 0}}, {-2, {0, 0}}}, {{1, {0, 2}}, {-3, {0, 0}}}};
// x^3 - x^2: a double root at 0.
const std::vector<Poly> kDouble = {{{1, {3}}, {-1, {2}}}};

// Katsura-n in u0..un, integer coefficients.
std::vector<Poly> katsura(int n) {
  const int nv = n + 1;
  std::vector<Poly> out;
  Poly lin;
  for (int i = 0; i <= n; i++) {
    std::vector<int> e((size_t)nv, 0);
    e[(size_t)i] = 1;
    lin.push_back({i == 0 ? 1 : 2, e});
  }
  lin.push_back({-1, std::vector<int>((size_t)nv, 0)});
  out.push_back(lin);
  for (int m = 0; m < n; m++) {
    std::map<std::vector<int>, long> terms;
    for (int l = -n; l <= n; l++) {
      const int a = std::abs(l), b = std::abs(m - l);
      if (b > n) continue;
      std::vector<int> e((size_t)nv, 0);
      e[(size_t)a]++;
      e[(size_t)b]++;
      terms[e] += 1;
    }
    std::vector<int> e((size_t)nv, 0);
    e[(size_t)m] = 1;
    terms[e] -= 1;
    Poly q;
    for (auto it = terms.rbegin(); it != terms.rend(); ++it)
      if (it->second) q.push_back({it->second, it->first});
    out.push_back(q);
  }
  return out;
}

// ---------------------------------------------------------------- settings

TEST(MplRurSettings, PassThroughsGiveTheLibrarysValues) {
  for (int i = -1; i <= 10; i++) {
    SCOPED_TRACE(i);
    const char *direct_name = vemo_sep_strategy_name(i);
    EXPECT_STREQ(VK(vk_sep_strategy_name)(i), direct_name ? direct_name : "");
    if (direct_name) EXPECT_EQ(VK(vk_sep_strategy)(direct_name), i);
  }
  EXPECT_STREQ(VK(vk_sep_strategy_name)(10), "");
  EXPECT_STREQ(VK(vk_sep_strategy_name)(9), "deterministic");
  EXPECT_EQ(VK(vk_sep_strategy)("deterministic"), 9);
  EXPECT_EQ(VK(vk_sep_strategy)("Sparse"), -1);
  EXPECT_EQ(VK(vk_sep_strategy)(nullptr), -1);

  // The flags leave as 0/1, and reach the library.
  struct Flag {
    const char *name;
    int (*vk)(int);
    int (*vemo)(int);
  };
  const Flag flags[] = {{"multiplicities", VK(vk_set_multiplicities), vemo_set_multiplicities},
                        {"eliminate linear", VK(vk_set_eliminate_linear), vemo_set_eliminate_linear}};
  for (const Flag &f : flags) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.vk(7), 1);
    EXPECT_EQ(f.vk(-2), 1);
    EXPECT_EQ(f.vk(0), 0);
    EXPECT_EQ(f.vemo(0), 0);
  }
  EXPECT_EQ(VK(vk_set_eliminate_linear)(1), 1);  // the library's default again

  const int engine = VK(vk_rur_engine)();
  EXPECT_EQ(engine, vemo_rur_modp_engine());
  EXPECT_EQ(VK(vk_set_rur_engine)(1), 1);
  EXPECT_EQ(VK(vk_rur_engine)(), 1);
  EXPECT_EQ(vemo_rur_modp_engine(), 1);
  EXPECT_EQ(VK(vk_set_rur_engine)(5), 0);
  EXPECT_EQ(VK(vk_rur_engine)(), 1);
  EXPECT_EQ(VK(vk_set_rur_engine)(0), 1);
  EXPECT_EQ(VK(vk_rur_engine)(), 0);
  EXPECT_EQ(VK(vk_rur_last_dim)(), vemo_rur_qq_last_dim());
}

// ---------------------------------------------------------------- main road

TEST(MplRurModp, AsTheDirectCallsDo) {
  struct Case {
    const char *name;
    int nvars;
    const std::vector<Poly> &sys;
    int p, sepvar, search, plan, engine, multiplicities;
    int dim, sepvar_out;
    std::vector<long> f;  // by hand; empty: not checked
  };
  const std::vector<Poly> k3 = katsura(3);
  const long P = kP;
  const Case cases[] = {
      {"last variable", 2, kLine, kP, 0, 0, 0, 0, 0, 2, 2, {P - 1, P - 2, 1}},
      {"first variable", 2, kLine, kP, 1, 0, 0, 0, 0, 2, 1, {P - 2, 0, 1}},
      {"variable <= 0 is the last", 2, kLine, kP, -3, 0, 0, 0, 0, 2, 2, {P - 1, P - 2, 1}},
      {"search ignores the variable", 2, kSquares, kP, 1, 1, 0, 0, 0, 4, -1, {}},
      {"multiplicities", 1, kDouble, kP, 0, 0, 0, 0, 1, 3, 1, {}},
      {"katsura-3 near 2^30", 4, k3, kBigP, 0, 1, 9, 0, 0, 8, -1, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(VK(vk_set_rur_engine)(c.engine), 1);
    VK(vk_set_multiplicities)(c.multiplicities);
    const Direct d = direct(c.nvars, c.sys, c.p, c.sepvar, c.search, c.plan);
    ASSERT_EQ(d.status, 1) << vemo_last_error_msg();
    const int s = S(c.nvars, c.sys);
    const long calls = VK(vk_gb_calls)();
    const int h = VK(vk_rur_modp)(s, c.p, c.sepvar, c.search, c.plan);
    ASSERT_GE(h, 1);
    EXPECT_EQ(VK(vk_gb_calls)(), calls + 1);
    EXPECT_EQ(VK(vk_rur_modp_flag)(), 1);
    EXPECT_EQ(VK(vk_rur_modp_dim)(), c.dim);
    const Rur r = via(h, c.nvars);
    EXPECT_EQ(r.text(), d.rur.text());
    EXPECT_EQ(r.dim, c.dim);
    EXPECT_EQ(r.nvecs, c.nvars + 1);
    if (c.sepvar_out >= 0) EXPECT_EQ(r.sepvar, c.sepvar_out);
    if (!c.f.empty()) EXPECT_EQ(r.polys[0], c.f);
    if (c.multiplicities) {
      // x^2 (x - 1): the roots 0 and 1 in f, the double root 0 in a
      // factor of exponent 2.
      EXPECT_EQ(r.polys[0], (std::vector<long>{0, P - 1, 1}));
      EXPECT_GE(r.mult.size(), 2u);
      bool square = false;
      for (size_t i = 0; i < r.mult.size(); i++) square |= r.mult_exps[i] == 2 && r.mult[i] == std::vector<long>{0, 1};
      EXPECT_TRUE(square) << r.text();
    } else {
      EXPECT_EQ(VK(vk_rurp_nmult)(h), 0);
    }
    VK(vk_free)(h);
    VK(vk_free)(s);
  }
  VK(vk_set_rur_engine)(0);
  VK(vk_set_multiplicities)(0);
}

// Polynomials 0 and 1 read in turn: each read gives polynomial i's own
// coefficient whatever the copy kept from the read before; j at the length
// (or beyond, or negative) gives 0.
TEST(MplRurModp, InterleavedReadsOfTheCachedPolynomial) {
  const Direct d = direct(4, katsura(3), kP, 0, 1, 0);
  ASSERT_EQ(d.status, 1) << vemo_last_error_msg();
  const int s = S(4, katsura(3)), h = VK(vk_rur_modp)(s, kP, 0, 1, 0);
  ASSERT_GE(h, 1);
  const std::vector<long> &f = d.rur.polys[0], &g = d.rur.polys[1];
  ASSERT_GT(f.size(), 2u);
  for (size_t j = 0; j < f.size(); j++) {
    EXPECT_EQ(VK(vk_rurp_get)(h, 0, (int)j), f[j]) << j;
    EXPECT_EQ(VK(vk_rurp_get)(h, 1, (int)j), j < g.size() ? g[j] : 0) << j;
    EXPECT_EQ(VK(vk_rurp_get)(h, 0, (int)j), f[j]) << j;
  }
  EXPECT_EQ(VK(vk_rurp_get)(h, 0, (int)f.size()), 0);
  EXPECT_EQ(VK(vk_rurp_get)(h, 1, (int)g.size()), 0);
  EXPECT_EQ(VK(vk_rurp_get)(h, 0, -1), 0);
  // A refused index leaves the copy alone.
  EXPECT_EQ(VK(vk_rurp_get)(h, d.rur.nvecs, 0), -1);
  EXPECT_EQ(VK(vk_rurp_get)(h, 0, 1), f[1]);
  VK(vk_free)(h);
  VK(vk_free)(s);
}

// ---------------------------------------------------------------- refusals

TEST(MplRurModp, RefusalsCountNoGroebnerStep) {
  const int s = S(2, kLine), empty = S(2, {}), open = VK(vk_new_sys)(2), vec = VK(vk_new_vec)();
  ASSERT_EQ(VK(vk_sys_newpoly)(open), 0);
  const int freed = S(2, kLine);
  VK(vk_free)(freed);
  const std::pair<int, int> refused[] = {{s, 1},    {s, 0},      {s, -7}, {empty, kP}, {open, kP},
                                         {vec, kP}, {freed, kP}, {0, kP}, {-1, kP},    {INT_MAX, kP}};
  for (auto [sys, p] : refused) {
    SCOPED_TRACE(std::to_string(sys) + " at " + std::to_string(p));
    const long calls = VK(vk_gb_calls)();
    const double seconds = VK(vk_gb_seconds)();
    const int next = VK(vk_new_z)();
    VK(vk_free)(next);
    EXPECT_EQ(VK(vk_rur_modp)(sys, p, 0, 0, 0), -1);
    EXPECT_EQ(VK(vk_rur_modp_flag)(), -3);
    EXPECT_EQ(VK(vk_rur_modp_dim)(), -1);
    EXPECT_EQ(VK(vk_gb_calls)(), calls);
    EXPECT_EQ(VK(vk_gb_seconds)(), seconds);
    EXPECT_EQ(VK(vk_new_z)(), next);
    VK(vk_free)(next);
  }
  VK(vk_free)(s);
  VK(vk_free)(empty);
  VK(vk_free)(open);
  VK(vk_free)(vec);
}

// Failures past the checks: the Groebner step is counted, the status and
// dimension are the direct calls', nothing is adopted.
TEST(MplRurModp, FailuresOfTheLibraryAsTheDirectCallsReport) {
  struct Case {
    const char *name;
    int nvars;
    std::vector<Poly> sys;
    int p;
  };
  const Case cases[] = {
      {"even modulus", 2, kLine, 4},
      {"prime above 2^30", 2, kLine, 1073741827},
      {"not zero-dimensional", 2, {{{1, {1, 0}}, {-1, {0, 1}}}}, kP},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Direct d = direct(c.nvars, c.sys, c.p, 0, 0, 0);
    ASSERT_NE(d.status, 1);
    const int s = S(c.nvars, c.sys), next = VK(vk_new_z)();
    VK(vk_free)(next);
    VK(vk_gb_time_reset)();
    EXPECT_EQ(VK(vk_rur_modp)(s, c.p, 0, 0, 0), -1);
    EXPECT_EQ(VK(vk_gb_calls)(), 1);
    EXPECT_GE(VK(vk_gb_seconds)(), 0.0);
    EXPECT_EQ(VK(vk_rur_modp_flag)(), d.status);
    EXPECT_EQ(VK(vk_rur_modp_dim)(), d.dim);
    EXPECT_EQ(VK(vk_new_z)(), next);
    VK(vk_free)(next);
    VK(vk_free)(s);
  }
}

// Every accessor given a handle that is not a live kind-13 handle, or an
// index outside the handle's own counts, gives its failure value.
TEST(MplRurModp, BadHandlesAndIndices) {
  VK(vk_set_multiplicities)(1);
  const int s = S(1, kDouble), h = VK(vk_rur_modp)(s, kP, 0, 0, 0);
  VK(vk_set_multiplicities)(0);
  ASSERT_GE(h, 1);
  const int nvecs = VK(vk_rurp_nvecs)(h), nmult = VK(vk_rurp_nmult)(h);
  ASSERT_EQ(nvecs, 2);
  ASSERT_GE(nmult, 2);
  const int gone = VK(vk_rur_modp)(s, kP, 0, 0, 0);
  ASSERT_GE(gone, 1);
  VK(vk_free)(gone);
  for (int bad : {0, -1, INT_MAX, s, gone}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(VK(vk_rurp_nvecs)(bad), -1);
    EXPECT_EQ(VK(vk_rurp_dim)(bad), -1);
    EXPECT_EQ(VK(vk_rurp_sepvar)(bad), -1);
    EXPECT_EQ(VK(vk_rurp_nmult)(bad), -1);
    EXPECT_EQ(VK(vk_rurp_veclen)(bad, 0), -1);
    EXPECT_EQ(VK(vk_rurp_get)(bad, 0, 0), -1);
    EXPECT_EQ(VK(vk_rurp_mult_exp)(bad, 0), -1);
    EXPECT_EQ(VK(vk_rurp_mult_len)(bad, 0), -1);
    EXPECT_EQ(VK(vk_rurp_mult_get)(bad, 0, 0), -1);
    EXPECT_EQ(VK(vk_rurp_seplin)(bad, 0), 0);
  }
  for (int i : {-1, nvecs, INT_MAX}) {
    EXPECT_EQ(VK(vk_rurp_veclen)(h, i), -1) << i;
    EXPECT_EQ(VK(vk_rurp_get)(h, i, 0), -1) << i;
  }
  for (int i : {-1, nmult, INT_MAX}) {
    EXPECT_EQ(VK(vk_rurp_mult_exp)(h, i), -1) << i;
    EXPECT_EQ(VK(vk_rurp_mult_len)(h, i), -1) << i;
    EXPECT_EQ(VK(vk_rurp_mult_get)(h, i, 0), -1) << i;
  }
  // Coefficients beyond a polynomial are 0; the separating form has one
  // per variable, x itself here.
  EXPECT_EQ(VK(vk_rurp_mult_get)(h, 0, VK(vk_rurp_mult_len)(h, 0)), 0);
  EXPECT_EQ(VK(vk_rurp_mult_get)(h, 0, -1), 0);
  EXPECT_EQ(VK(vk_rurp_seplin)(h, 0), 1);
  EXPECT_EQ(VK(vk_rurp_seplin)(h, 1), 0);
  EXPECT_EQ(VK(vk_rurp_seplin)(h, -1), 0);
  VK(vk_free)(h);
  VK(vk_free)(s);
}

// ---------------------------------------------------------------- interrupts

struct Job {
  std::function<int()> body;
  int h;
};

void run(void *data) {
  Job *w = (Job *)data;
  w->h = w->body();
}

// Stopped by Maple's interrupt at the n-th poll, vk_rur_modp leaves through
// MapleCheckInterrupt, called once, adopts nothing and counts its Groebner
// step; the same call then succeeds.  An interrupt announced beyond the
// computation's polls, behind a stale -7, leaves the handle returned.
TEST(MplInterrupt, RurModpLeavesThroughMaple) {
  const std::vector<Poly> k4 = katsura(4);
  const int s = S(5, k4);
  Job w = {[&] { return VK(vk_rur_modp)(s, kP, 0, 1, 0); }, 0};
  const long g0 = maplec_calls(kv, MAPLEC_GET_INTERRUPT_VALUE);
  ASSERT_EQ(maplec_run(kv, run, &w), MAPLEC_RETURNED);
  const long polls = maplec_calls(kv, MAPLEC_GET_INTERRUPT_VALUE) - g0;
  ASSERT_GE(w.h, 1);
  const std::string whole = via(w.h, 5).text();
  VK(vk_free)(w.h);
  ASSERT_GE(polls, 2);
  const int next = VK(vk_new_z)();
  VK(vk_free)(next);
  for (int n : {1, 2, (int)polls}) {
    SCOPED_TRACE(n);
    const long checks = maplec_calls(kv, MAPLEC_CHECK_INTERRUPT), calls = VK(vk_gb_calls)();
    w.h = 0;
    maplec_interrupt(kv, n);
    EXPECT_EQ(maplec_run(kv, run, &w), MAPLEC_INTERRUPTED);
    EXPECT_EQ(w.h, 0);
    EXPECT_EQ(maplec_calls(kv, MAPLEC_CHECK_INTERRUPT), checks + 1);
    EXPECT_EQ(maplec_interrupt_pending(kv), 0);
    EXPECT_EQ(VK(vk_gb_calls)(), calls + 1);
    EXPECT_EQ(VK(vk_last_error_code)(), -7);
    const std::string msg = VK(vk_last_error_msg)();
    EXPECT_EQ(msg.substr(msg.size() - std::min(msg.size(), (size_t)20)), "interrupted by Maple") << msg;
    EXPECT_EQ(VK(vk_rur_modp_flag)(), -7);
    EXPECT_EQ(VK(vk_new_z)(), next);
    VK(vk_free)(next);
  }
  // Pending only after the computation, behind the stale -7: returned.
  long checks = maplec_calls(kv, MAPLEC_CHECK_INTERRUPT);
  maplec_interrupt(kv, (int)polls * 4 + 10);
  ASSERT_EQ(maplec_run(kv, run, &w), MAPLEC_RETURNED);
  ASSERT_GE(w.h, 1);
  EXPECT_EQ(VK(vk_rur_modp_flag)(), 1);
  EXPECT_EQ(via(w.h, 5).text(), whole);
  EXPECT_EQ(maplec_calls(kv, MAPLEC_CHECK_INTERRUPT), checks);
  maplec_interrupt(kv, 0);
  VK(vk_free)(w.h);
  VK(vk_free)(s);
}

}  // namespace
