// The elimination and bivariate wrappers of the plug-in and their accessors,
// driven as Maple drives them: the real torvel_mpl.so opened by path with
// dlopen(RTLD_NOW | RTLD_LOCAL), systems and pairs built term by term
// through the builders, integers moved through vk_set_z and vk_get_z on the
// stand-in's trampoline.  The program also links the shared core library
// (the plug-in's own dependency, loaded once), so that every result is
// compared with the same vemo_ call made directly, and checked by hand where
// the answer is known.
//
// The table is process-wide: the tests run in the order of this file.
#include <dlfcn.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <limits.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api/vemo.h"
#include "fake_maple.h"
#include "mpl_inputs.h"
#include "mpl_interrupt.h"

namespace {

// ---------------------------------------------------------------- elimination

// The ideals of an elimination: per ideal its polynomials, each term
// "coefficient*[exponents]".  One reader for the direct handle, one for the
// plug-in's accessors.
std::string dv_direct(vemo_dv_t *h) {
  std::string s = "zerodim " + std::to_string(vemo_dv_zerodim(h)) + " nvars " + std::to_string(vemo_dv_nvars(h)) +
                  " primes " + std::to_string(vemo_dv_nprimes(h));
  const int n = vemo_dv_nvars(h);
  for (int i = 0; i < vemo_dv_nideals(h); i++) {
    const int np = vemo_dv_npolys(h, i), T = vemo_dv_nterms_total(h, i);
    std::vector<int> nt((size_t)np + 1), ex((size_t)T * (size_t)n + 1);
    vemo_dv_get(h, i, nt.data(), ex.data());
    s += " | ideal";
    for (int j = 0, t = 0; j < np; j++) {
      s += " ;";
      for (int u = 0; u < nt[(size_t)j]; u++, t++) {
        s += " " + text_of(vemo_dv_coeff_ptr(h, i, t)) + "*[";
        for (int v = 0; v < n; v++) s += (v ? "," : "") + std::to_string(ex[(size_t)t * (size_t)n + (size_t)v]);
        s += "]";
      }
    }
  }
  return s;
}

std::string dv_via(int h) {
  std::string s = "zerodim " + std::to_string(VK(vk_dv_zerodim)(h)) + " nvars " + std::to_string(VK(vk_dv_nvars)(h)) +
                  " primes " + std::to_string(VK(vk_dv_nprimes)(h));
  const int n = VK(vk_dv_nvars)(h), z = VK(vk_new_z)();
  for (int i = 0; i < VK(vk_dv_nideals)(h); i++) {
    s += " | ideal";
    for (int j = 0, t = 0; j < VK(vk_dv_npolys)(h, i); j++) {
      s += " ;";
      for (int u = 0; u < VK(vk_dv_poly_nterms)(h, i, j); u++, t++) {
        EXPECT_EQ(VK(vk_dv_coeff)(z, h, i, t), 1);
        s += " " + get(z) + "*[";
        for (int v = 0; v < n; v++) s += (v ? "," : "") + std::to_string(VK(vk_dv_exp)(h, i, t, v));
        s += "]";
      }
    }
  }
  VK(vk_free)(z);
  return s;
}

// x - t^2, y - t^3 in (t, x, y): eliminating t gives x^3 - y^2.
const std::vector<Poly> kCubic = {{{1, {0, 1, 0}}, {-1, {2, 0, 0}}}, {{1, {0, 0, 1}}, {-1, {3, 0, 0}}}};
// x t - 1, y - t^2 in (t, x, y): the elimination gives x^2 y - 1, which
// holds no t.
const std::vector<Poly> kHyperbola = {{{1, {1, 1, 0}}, {-1, {0, 0, 0}}}, {{1, {0, 0, 1}}, {-1, {2, 0, 0}}}};

TEST(MplDv, ModesAsTheDirectCallDoes) {
  struct Case {
    const char *name;
    const std::vector<Poly> &sys;
    int mode;
    Poly g;
    int k;
    const char *expected;  // the ideals, by hand
  };
  const std::vector<Poly> quadratic = {{{1, {2, 1, 0}}, {1, {1, 0, 0}}, {-1, {0, 0, 1}}}};
  const Case cases[] = {
      {"eliminate t from the cubic", kCubic, 0, {}, 1, "zerodim 1 nvars 2 | ideal ; 1*[3,0] -1*[0,2]"},
      // x t^2 + t - y: the leading coefficient x of the pure power t^2.
      {"leading coefficients at infinity", quadratic, 1, {}, 1, "zerodim 1 nvars 2 | ideal ; 1*[1,0]"},
      // x^2 y - 1 holds no t: the block is not zero-dimensional.
      {"no block at infinity", kHyperbola, 1, {}, 1, "zerodim 0 nvars 2"},
      {"saturate the cubic by x", kCubic, 2, {{1, {0, 1, 0}}}, 1, "zerodim 1 nvars 2 | ideal ; 1*[3,0] -1*[0,2]"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int s = S(3, c.sys), g = c.mode == 2 ? S(3, {c.g}) : 0;
    const int h = VK(vk_dv)(s, c.mode, g, c.k, 1);
    ASSERT_GE(h, 1) << VK(vk_last_error_msg)();
    EXPECT_EQ(VK(vk_dv_flag)(), 1);
    Flat f(c.sys), fg({c.g});
    int st = 0;
    vemo_dv_t *d = vemo_dv_qq(c.mode, 3, (int)f.nterms.size(), f.nterms.data(), f.exps.data(), f.p.data(),
                              c.mode == 2 ? fg.nterms[0] : 0, c.mode == 2 ? fg.exps.data() : nullptr,
                              c.mode == 2 ? fg.p.data() : nullptr, c.k, 1, &st);
    ASSERT_EQ(st, 1);
    const std::string via = dv_via(h);
    EXPECT_EQ(via, dv_direct(d));
    // By hand, without the count of primes.
    std::string hand = via;
    const size_t at = hand.find(" primes ");
    hand.erase(at, hand.find(" |") == std::string::npos ? std::string::npos : hand.find(" |") - at);
    EXPECT_EQ(hand, c.expected);
    vemo_dv_free(d);
  }
}

// Handles that are no handle of the kind asked for: an integer, a freed
// vector, 0 and INT_MAX.
std::vector<int> bad_handles() {
  const int freed = VK(vk_new_vec)();
  VK(vk_free)(freed);
  return {Z(3), freed, 0, INT_MAX};
}

TEST(MplDv, RefusalsAndIndices) {
  const int s = S(3, kCubic), x = S(3, {{{1, {0, 1, 0}}}});
  const int two = S(3, {{{1, {0, 1, 0}}}, {{1, {0, 0, 1}}}}), other = S(2, {{{1, {1, 0}}}});
  const int empty = VK(vk_new_sys)(3), no_term = VK(vk_new_sys)(3);
  VK(vk_sys_newpoly)(no_term);
  const std::vector<std::pair<const char *, std::function<int()>>> refused = {
      {"no polynomial", [&] { return VK(vk_dv)(empty, 0, 0, 1, 1); }},
      {"no term", [&] { return VK(vk_dv)(no_term, 0, 0, 1, 1); }},
      {"mode 3", [&] { return VK(vk_dv)(s, 3, x, 1, 1); }},
      {"mode -1", [&] { return VK(vk_dv)(s, -1, 0, 1, 1); }},
      {"g of two polynomials", [&] { return VK(vk_dv)(s, 2, two, 1, 1); }},
      {"g in two variables", [&] { return VK(vk_dv)(s, 2, other, 1, 1); }},
      {"g no system", [&] { return VK(vk_dv)(s, 2, 0, 1, 1); }},
  };
  for (auto &r : refused) {
    const int next = VK(vk_new_z)();
    VK(vk_free)(next);
    EXPECT_EQ(r.second(), -1) << r.first;
    EXPECT_EQ(VK(vk_dv_flag)(), -3) << r.first;
    EXPECT_EQ(VK(vk_new_z)(), next) << r.first;
    VK(vk_free)(next);
  }
  for (int b : bad_handles()) {
    EXPECT_EQ(VK(vk_dv)(b, 0, 0, 1, 1), -1);
    EXPECT_EQ(VK(vk_dv_flag)(), -3);
    EXPECT_EQ(VK(vk_dv_nideals)(b), -1);
    EXPECT_EQ(VK(vk_dv_zerodim)(b), -1);
    EXPECT_EQ(VK(vk_dv_nprimes)(b), -1);
    EXPECT_EQ(VK(vk_dv_nvars)(b), -1);
    EXPECT_EQ(VK(vk_dv_npolys)(b, 0), -1);
  }
  // The library's own refusal (more variables to eliminate than there are)
  // reaches the status.
  EXPECT_EQ(VK(vk_dv)(s, 0, 0, 7, -1), -1);
  EXPECT_LT(VK(vk_dv_flag)(), 0);
  EXPECT_EQ(VK(vk_dv_flag)(), VK(vk_last_error_code)());

  // Every index out of range: the failure value, z untouched.
  const int h = VK(vk_dv)(s, 0, 0, 1, -1);
  ASSERT_GE(h, 1);
  const int T = VK(vk_dv_poly_nterms)(h, 0, 0);
  ASSERT_EQ(T, 2);
  const int z = Z(42);
  for (int i : {-1, 1, INT_MAX}) {
    EXPECT_EQ(VK(vk_dv_npolys)(h, i), -1);
    EXPECT_EQ(VK(vk_dv_poly_nterms)(h, i, 0), -1);
    EXPECT_EQ(VK(vk_dv_exp)(h, i, 0, 0), -1);
    EXPECT_EQ(VK(vk_dv_coeff)(z, h, i, 0), 0);
  }
  EXPECT_EQ(VK(vk_dv_poly_nterms)(h, 0, 1), -1);
  EXPECT_EQ(VK(vk_dv_poly_nterms)(h, 0, -1), -1);
  for (auto tv : std::vector<std::pair<int, int>>{{T, 0}, {-1, 0}, {0, 2}, {0, -1}})
    EXPECT_EQ(VK(vk_dv_exp)(h, 0, tv.first, tv.second), -1) << tv.first << " " << tv.second;
  EXPECT_EQ(VK(vk_dv_coeff)(z, h, 0, T), 0);
  EXPECT_EQ(VK(vk_dv_coeff)(z, h, 0, -1), 0);
  EXPECT_EQ(VK(vk_dv_coeff)(z, s, 0, 0), 0);
  EXPECT_EQ(get(z), "42");
  EXPECT_EQ(VK(vk_dv_coeff)(z, h, 0, T - 1), 1);
  EXPECT_NE(get(z), "42");
  // A result handle of another kind is no elimination; an elimination is no
  // system.
  EXPECT_EQ(VK(vk_dv)(h, 0, 0, 1, 1), -1);
  EXPECT_EQ(VK(vk_dec_nlevels)(h), -1);
  EXPECT_EQ(VK(vk_free)(h), h);
  EXPECT_EQ(VK(vk_dv_nideals)(h), -1);
}

// ---------------------------------------------------------------- bivariate pairs

std::string poly_direct(int n, const std::function<mpz_ptr(int)> &at) {
  std::string s = "[";
  for (int i = 0; i < n; i++) s += (i ? "," : "") + text_of(at(i));
  return s + "]";
}

std::string poly_via(int n, const std::function<int(int z, int i)> &at) {
  const int z = VK(vk_new_z)();
  std::string s = "[";
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(at(z, i), 1);
    s += (i ? "," : "") + get(z);
  }
  VK(vk_free)(z);
  return s + "]";
}

// Everything a decomposition holds; levels 1-based.
std::string dec_direct(vemo_biv_dec_t *d) {
  std::string s = "levels " + std::to_string(vemo_biv_dec_nlevels(d)) + " primes " +
                  std::to_string(vemo_biv_dec_nprimes(d)) + " res " +
                  poly_direct(vemo_biv_dec_res_len(d), [&](int i) { return vemo_biv_dec_res_ptr(d, i); }) + " asym " +
                  poly_direct(vemo_biv_dec_asymp_len(d), [&](int i) { return vemo_biv_dec_asymp_ptr(d, i); });
  for (int k = 1; k <= vemo_biv_dec_nlevels(d); k++) {
    s += " | " + std::to_string(k) + " gen " +
         poly_direct(vemo_biv_dec_gen_len(d, k), [&](int i) { return vemo_biv_dec_gen_ptr(d, k, i); }) + " nongen " +
         poly_direct(vemo_biv_dec_nongen_len(d, k), [&](int i) { return vemo_biv_dec_nongen_ptr(d, k, i); }) + " S";
    for (int j = 0; j < vemo_biv_dec_sk_nb(d, k); j++)
      s += poly_direct(vemo_biv_dec_sk_len(d, k, j), [&](int i) { return vemo_biv_dec_sk_ptr(d, k, j, i); });
  }
  s += " | psc";
  for (int j = 0; j < vemo_biv_dec_psc_nb(d); j++)
    s += poly_direct(vemo_biv_dec_psc_len(d, j), [&](int i) { return vemo_biv_dec_psc_ptr(d, j, i); });
  return s;
}

std::string dec_via(int h) {
  std::string s = "levels " + std::to_string(VK(vk_dec_nlevels)(h)) + " primes " +
                  std::to_string(VK(vk_dec_nprimes)(h)) + " res " +
                  poly_via(VK(vk_dec_res_len)(h), [&](int z, int i) { return VK(vk_dec_res)(z, h, i); }) + " asym " +
                  poly_via(VK(vk_dec_asymp_len)(h), [&](int z, int i) { return VK(vk_dec_asymp)(z, h, i); });
  for (int k = 1; k <= VK(vk_dec_nlevels)(h); k++) {
    s += " | " + std::to_string(k) + " gen " +
         poly_via(VK(vk_dec_gen_len)(h, k), [&](int z, int i) { return VK(vk_dec_gen)(z, h, k, i); }) + " nongen " +
         poly_via(VK(vk_dec_nongen_len)(h, k), [&](int z, int i) { return VK(vk_dec_nongen)(z, h, k, i); }) + " S";
    for (int j = 0; j < VK(vk_dec_sk_nb)(h, k); j++)
      s += poly_via(VK(vk_dec_sk_len)(h, k, j), [&](int z, int i) { return VK(vk_dec_sk)(z, h, k, j, i); });
  }
  s += " | psc";
  for (int j = 0; j < VK(vk_dec_psc_nb)(h); j++)
    s += poly_via(VK(vk_dec_psc_len)(h, j), [&](int z, int i) { return VK(vk_dec_psc)(z, h, j, i); });
  return s;
}

std::string resultant_via(int h) {
  return poly_via(VK(vk_vec_handle_len)(h), [&](int z, int i) { return VK(vk_vec_handle_get)(z, h, i); });
}

// y - x^3 and y^2 - 4x: the resultant in y is +-(x^6 - 4x); read with the
// exponents swapped it would be one in x, of other degree and coefficients.
const std::vector<std::vector<long>> kCubicP = {{1, 1, 0}, {-1, 0, 3}}, kParabolaQ = {{1, 2, 0}, {-4, 0, 1}};
// (x - 1) y + 1 and (x - 1) y + 2: both leading coefficients in y vanish at
// x = 1, the resultant +-(x - 1).
const std::vector<std::vector<long>> kAsymP = {{1, 1, 1}, {-1, 1, 0}, {1, 0, 0}},
                                     kAsymQ = {{1, 1, 1}, {-1, 1, 0}, {2, 0, 0}};

bool is_x6_4x(const std::string &r) { return r == "[0,-4,0,0,0,0,1]" || r == "[0,4,0,0,0,0,-1]"; }

TEST(MplBiv, FourWrappersAsTheDirectCallsDo) {
  struct Case {
    const char *name;
    const std::vector<std::vector<long>> &p, &q;
  };
  const Case cases[] = {{"cubic and parabola", kCubicP, kParabolaQ}, {"common asymptote", kAsymP, kAsymQ}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int P = B(c.p), Q = B(c.q);
    Pair f(c.p, c.q);
    const bool cubic = &c.p == &kCubicP;
    int st = 0;
    // Over the integers, with and without the coefficients; bits <= 0 give
    // 62, threads < 0 the default, the flag taken as 0/1.
    for (int coefficients : {0, 5}) {
      SCOPED_TRACE(coefficients);
      const int h = VK(vk_biv_decomposition)(P, Q, coefficients ? -3 : 0, -1, coefficients);
      ASSERT_GE(h, 1) << VK(vk_last_error_msg)();
      vemo_biv_dec_t *d = vemo_biv_decomposition(f.nterms, f.exps.data(), f.p.data(), 62, 0, coefficients != 0, &st);
      ASSERT_EQ(st, 1);
      EXPECT_EQ(dec_via(h), dec_direct(d));
      // No common root in the plane for the second pair: all at infinity.
      EXPECT_EQ(VK(vk_dec_nlevels)(h) >= 1, cubic) << dec_via(h);
      if (!cubic) EXPECT_GE(VK(vk_dec_asymp_len)(h), 2) << dec_via(h);
      EXPECT_EQ(VK(vk_dec_psc_nb)(h) > 0, coefficients != 0);
      const std::string res = poly_via(VK(vk_dec_res_len)(h), [&](int z, int i) { return VK(vk_dec_res)(z, h, i); });
      if (cubic) EXPECT_TRUE(is_x6_4x(res)) << res;
      if (!cubic) EXPECT_TRUE(res == "[-1,1]" || res == "[1,-1]") << res;
      vemo_biv_dec_free(d);
    }
    // The coefficients alone.
    int h = VK(vk_biv_psc)(P, Q, 0, 1);
    ASSERT_GE(h, 1);
    vemo_biv_dec_t *d = vemo_biv_psc(f.nterms, f.exps.data(), f.p.data(), 62, 1, &st);
    ASSERT_EQ(st, 1);
    EXPECT_EQ(dec_via(h), dec_direct(d));
    EXPECT_GE(VK(vk_dec_psc_nb)(h), 2);
    vemo_biv_dec_free(d);
    // Modulo a prime.
    h = VK(vk_biv_decomposition_modp)(P, Q, 1000003, 1);
    ASSERT_GE(h, 1) << VK(vk_last_error_msg)();
    d = vemo_biv_decomposition_modp(f.nterms, f.exps.data(), f.p.data(), 1000003, 1, &st);
    ASSERT_EQ(st, 1);
    EXPECT_EQ(dec_via(h), dec_direct(d));
    EXPECT_EQ(VK(vk_dec_nprimes)(h), 1);
    if (cubic) {
      const std::string r = dec_via(h).substr(0, dec_via(h).find(" asym"));
      EXPECT_TRUE(r.find("res [0,4,0,0,0,0,1000002]") != std::string::npos ||
                  r.find("res [0,999999,0,0,0,0,1]") != std::string::npos)
          << r;
    }
    vemo_biv_dec_free(d);
    // The resultant.
    h = VK(vk_biv_resultant)(P, Q, -1);
    ASSERT_GE(h, 1);
    vemo_vec_t *r = vemo_biv_resultant(f.nterms, f.exps.data(), f.p.data(), 0, &st);
    ASSERT_EQ(st, 1);
    EXPECT_EQ(resultant_via(h), poly_direct(vemo_vec_len(r), [&](int i) { return vemo_vec_ptr(r, i); }));
    if (cubic) EXPECT_TRUE(is_x6_4x(resultant_via(h))) << resultant_via(h);
    vemo_vec_free(r);
  }
  // The certification switch passes through, the flag taken as 0/1.
  EXPECT_EQ(VK(vk_biv_set_certify)(7), 1);
  EXPECT_EQ(vemo_biv_certify(), 1);
  const int h = VK(vk_biv_decomposition)(B(kCubicP), B(kParabolaQ), 30, 1, 0);
  EXPECT_GE(h, 1) << VK(vk_last_error_msg)();
  EXPECT_EQ(VK(vk_biv_set_certify)(0), 0);
  EXPECT_EQ(vemo_biv_certify(), 0);
}

// Prime bits <= 0 reach the library as 62: with larger coefficients the
// number of lifting primes tells 62-bit primes from smaller ones.
TEST(MplBiv, DefaultPrimeBits) {
  const std::vector<std::vector<long>> p = {{1000003, 1, 0}, {-999983, 0, 3}}, q = {{65537, 2, 0}, {-4, 0, 1}};
  Pair f(p, q);
  int primes[2] = {0, 0}, st = 0;
  for (int k = 0; k < 2; k++) {
    vemo_biv_dec_t *d = vemo_biv_decomposition(f.nterms, f.exps.data(), f.p.data(), k ? 62 : 12, 1, 1, &st);
    ASSERT_EQ(st, 1);
    primes[k] = vemo_biv_dec_nprimes(d);
    vemo_biv_dec_free(d);
  }
  ASSERT_NE(primes[0], primes[1]);
  const int P = B(p), Q = B(q);
  for (int bits : {0, -1}) {
    EXPECT_EQ(VK(vk_dec_nprimes)(VK(vk_biv_decomposition)(P, Q, bits, 1, 1)), primes[1]) << bits;
    EXPECT_EQ(VK(vk_dec_nprimes)(VK(vk_biv_psc)(P, Q, bits, 1)), primes[1]) << bits;
  }
  EXPECT_EQ(VK(vk_dec_nprimes)(VK(vk_biv_decomposition)(P, Q, 12, 1, 1)), primes[0]);
}

TEST(MplBiv, RefusalsAndIndices) {
  const int P = B(kCubicP), Q = B(kParabolaQ), none = VK(vk_new_biv)();
  const std::vector<std::pair<const char *, std::function<int(int, int)>>> calls = {
      {"vk_biv_decomposition", [](int p, int q) { return VK(vk_biv_decomposition)(p, q, 0, 1, 1); }},
      {"vk_biv_decomposition_modp", [](int p, int q) { return VK(vk_biv_decomposition_modp)(p, q, 1000003, 1); }},
      {"vk_biv_psc", [](int p, int q) { return VK(vk_biv_psc)(p, q, 0, 1); }},
      {"vk_biv_resultant", [](int p, int q) { return VK(vk_biv_resultant)(p, q, 1); }},
  };
  std::vector<int> bad = bad_handles();
  bad.push_back(none);
  for (auto &c : calls) {
    for (int b : bad) {
      EXPECT_EQ(c.second(b, Q), -1) << c.first << " " << b;
      EXPECT_EQ(c.second(P, b), -1) << c.first << " " << b;
    }
    // A negative exponent reaches the library, which refuses it.
    EXPECT_EQ(c.second(P, B({{1, 2, 0}, {1, 0, -1}})), -1) << c.first;
    EXPECT_EQ(VK(vk_last_error_code)(), -3) << c.first;
  }
  // The library's refusals: no prime, prime bits outside its range.
  EXPECT_EQ(VK(vk_biv_decomposition_modp)(P, Q, 12, 0), -1);
  EXPECT_EQ(VK(vk_last_error_code)(), -4);
  EXPECT_EQ(VK(vk_biv_decomposition_modp)(P, Q, -5, 0), -1);
  EXPECT_EQ(VK(vk_biv_decomposition)(P, Q, 5, 1, 0), -1);
  EXPECT_EQ(VK(vk_last_error_code)(), -3);

  // Every level and index out of range: the failure value, z untouched.
  const int h = VK(vk_biv_decomposition)(P, Q, 0, 1, 1), r = VK(vk_biv_resultant)(P, Q, 1), z = Z(42);
  ASSERT_GE(h, 1);
  ASSERT_GE(r, 1);
  const int L = VK(vk_dec_nlevels)(h);
  ASSERT_GE(L, 1);
  for (int level : {0, L + 1, -1, INT_MAX}) {
    EXPECT_EQ(VK(vk_dec_gen_len)(h, level), -1) << level;
    EXPECT_EQ(VK(vk_dec_nongen_len)(h, level), -1) << level;
    EXPECT_EQ(VK(vk_dec_sk_nb)(h, level), -1) << level;
    EXPECT_EQ(VK(vk_dec_sk_len)(h, level, 0), -1) << level;
    EXPECT_EQ(VK(vk_dec_gen)(z, h, level, 0), 0) << level;
    EXPECT_EQ(VK(vk_dec_nongen)(z, h, level, 0), 0) << level;
    EXPECT_EQ(VK(vk_dec_sk)(z, h, level, 0, 0), 0) << level;
  }
  const int nb = VK(vk_dec_sk_nb)(h, L), pn = VK(vk_dec_psc_nb)(h);
  ASSERT_GE(nb, 1);
  ASSERT_GE(pn, 1);
  EXPECT_EQ(VK(vk_dec_sk_len)(h, L, nb), -1);
  EXPECT_EQ(VK(vk_dec_sk_len)(h, L, -1), -1);
  EXPECT_EQ(VK(vk_dec_sk)(z, h, L, nb, 0), 0);
  EXPECT_EQ(VK(vk_dec_sk)(z, h, L, 0, VK(vk_dec_sk_len)(h, L, 0)), 0);
  EXPECT_EQ(VK(vk_dec_psc_len)(h, pn), -1);
  EXPECT_EQ(VK(vk_dec_psc_len)(h, -1), -1);
  EXPECT_EQ(VK(vk_dec_psc)(z, h, pn, 0), 0);
  EXPECT_EQ(VK(vk_dec_psc)(z, h, 0, VK(vk_dec_psc_len)(h, 0)), 0);
  EXPECT_EQ(VK(vk_dec_res)(z, h, VK(vk_dec_res_len)(h)), 0);
  EXPECT_EQ(VK(vk_dec_res)(z, h, -1), 0);
  EXPECT_EQ(VK(vk_dec_asymp)(z, h, VK(vk_dec_asymp_len)(h)), 0);
  EXPECT_EQ(VK(vk_dec_gen)(z, h, L, VK(vk_dec_gen_len)(h, L)), 0);
  EXPECT_EQ(VK(vk_dec_nongen)(z, h, L, VK(vk_dec_nongen_len)(h, L)), 0);
  EXPECT_EQ(VK(vk_vec_handle_get)(z, r, VK(vk_vec_handle_len)(r)), 0);
  EXPECT_EQ(VK(vk_vec_handle_get)(z, r, -1), 0);
  EXPECT_EQ(get(z), "42");
  // Kinds apart: a resultant is no decomposition and the other way round.
  EXPECT_EQ(VK(vk_dec_res_len)(r), -1);
  EXPECT_EQ(VK(vk_dec_res)(z, r, 0), 0);
  EXPECT_EQ(VK(vk_vec_handle_len)(h), -1);
  EXPECT_EQ(VK(vk_vec_handle_get)(z, h, 0), 0);
  for (int b : bad_handles()) {
    EXPECT_EQ(VK(vk_dec_nlevels)(b), -1);
    EXPECT_EQ(VK(vk_dec_nprimes)(b), -1);
    EXPECT_EQ(VK(vk_dec_asymp_len)(b), -1);
    EXPECT_EQ(VK(vk_dec_psc_nb)(b), -1);
    EXPECT_EQ(VK(vk_dec_psc_len)(b, 0), -1);
    EXPECT_EQ(VK(vk_vec_handle_len)(b), -1);
  }
  EXPECT_EQ(get(z), "42");
  // In range: written.
  EXPECT_EQ(VK(vk_vec_handle_len)(r), 7);
  EXPECT_EQ(VK(vk_vec_handle_get)(z, r, 1), 1);
  EXPECT_TRUE(get(z) == "-4" || get(z) == "4") << get(z);
}

// ---------------------------------------------------------------- interrupts

TEST(MplInterrupt, EliminationAndPairsLeaveThroughMaple) {
  const int s = S(3, kCubic), g = S(3, {{{1, {0, 1, 0}}}});
  const int P = B(kCubicP), Q = B(kParabolaQ);
  expect_interruptible(
      "vk_dv", [&] { return VK(vk_dv)(s, 2, g, 1, 1); }, [] { return VK(vk_dv_flag)(); });
  expect_interruptible(
      "vk_biv_decomposition", [&] { return VK(vk_biv_decomposition)(P, Q, 0, 1, 1); }, nullptr);
  expect_interruptible(
      "vk_biv_resultant", [&] { return VK(vk_biv_resultant)(P, Q, 1); }, nullptr);
}

// At verbosity 2 on eight threads the reports reach Maple's printer, and
// only from Maple's thread.
TEST(MplThreads, ReportsOfEightThreadsReachMapleFromItsOwnThread) {
  const int s = S(3, kCubic), P = B(kCubicP), Q = B(kParabolaQ);
  maplec_transcript_clear(kv);
  VK(vk_set_verbose)(2);
  const int h = VK(vk_dv)(s, 0, 0, 1, 8), d = VK(vk_biv_decomposition)(P, Q, 0, 8, 1);
  VK(vk_set_verbose)(0);
  EXPECT_GE(h, 1);
  EXPECT_GE(d, 1);
  EXPECT_EQ(VK(vk_dec_nlevels)(d), 1);
  EXPECT_STRNE(maplec_transcript(kv), "");
  EXPECT_EQ(maplec_foreign_calls(kv), 0) << maplec_foreign_log(kv);
}

}  // namespace
