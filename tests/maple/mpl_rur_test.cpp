// The RUR-over-the-rationals wrappers of the plug-in and their accessors,
// driven as Maple drives them: the real torvel_mpl.so opened by path, systems
// built term by term, integers moved through vk_set_z and vk_get_z.  The
// program also links the shared core library, so that every result is
// compared with the same vemo_ call made directly: the main road
// (vk_rur_sys, vk_real_solve_rur, every endpoint read back) on {x^2 - 2,
// y^2 - 3} and on a system in three variables, the RUR of a pair that is
// not symmetric in x and y, the refusals and out-of-range indices, and an
// interrupted main road.
//
// The table is process-wide: the tests run in the order of this file.
#include <dlfcn.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <mpfi.h>
#include <mpfr.h>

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

// ---------------------------------------------------------------- pairs

// ---------------------------------------------------------------- RUR handles

// A component read through the direct accessors and through the plug-in's.
std::string rur_direct(vemo_rur_qq_t *h) {
  std::string s = "flag " + std::to_string(vemo_rur_qq_flag(h)) + " comps " + std::to_string(vemo_rur_qq_ncomps(h));
  for (int c = 0; c < vemo_rur_qq_ncomps(h); c++) {
    s += " | sep " + std::to_string(vemo_rur_qq_sepvar(h, c)) + " form";
    std::vector<int> form((size_t)vemo_rur_qq_nvars(h, c) + 1);
    vemo_rur_qq_seplin(h, c, form.data());
    for (int v = 0; v < vemo_rur_qq_nvars(h, c); v++) s += " " + std::to_string(form[(size_t)v]);
    s += " mult " + std::to_string(vemo_rur_qq_mult(h, c));
    for (int j = 0; j < vemo_rur_qq_nvecs(h, c); j++) {
      s += " [";
      for (int k = 0; k < vemo_rur_qq_veclen(h, c, j); k++) s += text_of(vemo_rur_qq_num_ptr(h, c, j, k)) + ",";
      s += "]/" + text_of(vemo_rur_qq_den_ptr(h, c, j));
    }
    s += " d";
    for (int k = 0; k < vemo_rur_qq_dpoly_len(h, c); k++) s += " " + text_of(vemo_rur_qq_dpoly_ptr(h, c, k));
  }
  return s;
}

std::string rur_via(int h) {
  const int z = VK(vk_new_z)();
  std::string s = "flag 1 comps " + std::to_string(VK(vk_rur_ncomps)(h));
  for (int c = 0; c < VK(vk_rur_ncomps)(h); c++) {
    s += " | sep " + std::to_string(VK(vk_rur_sepvar)(h, c)) + " form";
    for (int v = 0; v < VK(vk_rur_nvars)(h, c); v++) s += " " + std::to_string(VK(vk_rur_seplin)(h, c, v));
    s += " mult " + std::to_string(VK(vk_rur_mult)(h, c));
    for (int j = 0; j < VK(vk_rur_nvecs)(h, c); j++) {
      s += " [";
      for (int k = 0; k < VK(vk_rur_veclen)(h, c, j); k++) {
        EXPECT_EQ(VK(vk_rur_num)(z, h, c, j, k), 1);
        s += get(z) + ",";
      }
      EXPECT_EQ(VK(vk_rur_den)(z, h, c, j), 1);
      s += "]/" + get(z);
    }
    s += " d";
    for (int k = 0; k < VK(vk_rur_dpoly_len)(h, c); k++) {
      EXPECT_EQ(VK(vk_rur_dpoly)(z, h, c, k), 1);
      s += " " + get(z);
    }
  }
  VK(vk_free)(z);
  return s;
}

// An MPFR endpoint as z 2^e, as the plug-in hands it out (zero: 0, 0).
std::string end_text(mpfr_srcptr x) {
  if (mpfr_zero_p(x) || !mpfr_number_p(x)) return "0*2^0";
  mpz_t m;
  mpz_init(m);
  const long e = (long)mpfr_get_z_2exp(m, x);
  std::string s = text_of(m) + "*2^" + std::to_string(e);
  mpz_clear(m);
  return s;
}

// Every endpoint of the real solutions, roots then coordinates.
std::string real_direct(vemo_real_t *r) {
  std::string s = std::to_string(r->nsols) + " solutions";
  for (int i = 0; i < r->nsols; i++) {
    s += " | " + end_text(&r->roots[i].left) + " " + end_text(&r->roots[i].right);
    for (int j = 0; j < r->nvars; j++)
      s += " ; " + end_text(&r->coords[i * r->nvars + j].left) + " " + end_text(&r->coords[i * r->nvars + j].right);
  }
  return s;
}

std::string real_via(int h) {
  const int z = VK(vk_new_z)();
  auto end = [&](int e) { return (get(z) == "0" ? std::string("0") : get(z)) + "*2^" + std::to_string(e); };
  std::string s = std::to_string(VK(vk_real_nsols)(h)) + " solutions";
  for (int i = 0; i < VK(vk_real_nsols)(h); i++) {
    s += " | " + end(VK(vk_real_root)(z, h, i, 0));
    s += " " + end(VK(vk_real_root)(z, h, i, 1));
    for (int j = 0; j < VK(vk_real_nvars)(h); j++) {
      s += " ; " + end(VK(vk_real_coord)(z, h, i, j, 0));
      s += " " + end(VK(vk_real_coord)(z, h, i, j, 1));
    }
  }
  VK(vk_free)(z);
  return s;
}

// x^2 - 2, y^2 - 3; and x^2 - 2, y^2 - 3, z - x - y in three variables.
const std::vector<Poly> kRoots2 = {{{1, {2, 0}}, {-2, {0, 0}}}, {{1, {0, 2}}, {-3, {0, 0}}}};
const std::vector<Poly> kRoots3 = {{{1, {2, 0, 0}}, {-2, {0, 0, 0}}},
                                   {{1, {0, 2, 0}}, {-3, {0, 0, 0}}},
                                   {{1, {0, 0, 1}}, {-1, {1, 0, 0}}, {-1, {0, 1, 0}}}};

// The interval [a, b] of MPFI holds a root of t^2 - n of the sign given.
bool holds_sqrt(const __mpfi_struct *x, long n, int sign) {
  mpfi_t sq;
  mpfi_init2(sq, 256);
  mpfi_sqr(sq, x);
  mpfi_sub_si(sq, sq, n);
  const bool ok = mpfi_has_zero(sq) && !mpfi_has_zero(x) && (sign > 0) == (mpfi_is_pos(x) > 0);
  mpfi_clear(sq);
  return ok;
}

TEST(MplRur, MainRoadAsTheDirectCallsDo) {
  for (const std::vector<Poly> *sys : {&kRoots2, &kRoots3}) {
    const int n = (int)(*sys)[0][0].second.size();
    SCOPED_TRACE(n);
    const int s = S(n, *sys);
    // The defaults: sepvar -5 searches, bits 0 gives 28, primes 0 give
    // 200,000, workers -1 the library's count.
    const int h = VK(vk_rur_sys)(s, -5, 0, 0, 0, -1);
    ASSERT_GE(h, 1);
    EXPECT_EQ(VK(vk_rur_sys_flag)(), 1);
    const Flat f(*sys);
    int st = 0;
    vemo_rur_qq_t *d =
        vemo_rur_qq_f4c(n, (int)sys->size(), f.nterms.data(), f.exps.data(), f.p.data(), 0, 0, 28, 200000, 0, &st);
    ASSERT_EQ(st, 1);
    EXPECT_EQ(rur_via(h), rur_direct(d));
    EXPECT_EQ(VK(vk_rur_nprimes)(h), vemo_rur_qq_nprimes(d));
    const int r = VK(vk_real_solve_rur)(h, 0, 0, -1);
    ASSERT_GE(r, 1);
    vemo_real_t *dr = vemo_real_solve(d, 0, 53, 0, &st);
    ASSERT_EQ(st, 1);
    EXPECT_EQ(real_via(r), real_direct(dr));
    // Four boxes around (+-sqrt 2, +-sqrt 3[, x + y]), at most 2^-53 wide
    // relative to the coordinate's size.
    ASSERT_EQ(dr->nsols, 4);
    std::vector<std::pair<int, int>> seen;
    for (int i = 0; i < 4; i++) {
      const __mpfi_struct *b = &dr->coords[i * n];
      const int sx = mpfi_is_pos(&b[0]) > 0 ? 1 : -1, sy = mpfi_is_pos(&b[1]) > 0 ? 1 : -1;
      EXPECT_TRUE(holds_sqrt(&b[0], 2, sx) && holds_sqrt(&b[1], 3, sy)) << i;
      seen.push_back({sx, sy});
      mpfr_t w;
      mpfr_init2(w, 64);
      for (int j = 0; j < n; j++) {
        mpfi_diam_rel(w, &b[j]);
        EXPECT_LE(mpfr_get_d(w, MPFR_RNDU), ldexp(1.0, -52)) << i << " " << j;
      }
      mpfr_clear(w);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    vemo_real_free(dr);
    vemo_rur_qq_free(d);
    VK(vk_free)(r);
    VK(vk_free)(h);
    VK(vk_free)(s);
  }
}

// y - x^2 and x + y - 2: x^2 + x - 2 = 0 at x = 1 and -2 (y = 1 and 4); the
// pair read with swapped exponents would have other solutions.
const std::vector<std::vector<long>> kParabola = {{1, 1, 0}, {-1, 0, 2}}, kLine = {{1, 0, 1}, {1, 1, 0}, {-2, 0, 0}};

TEST(MplRur, PairAsTheDirectCallDoes) {
  const int P = B(kParabola), Q = B(kLine);
  const Pair pair(kParabola, kLine);
  for (int mode : {2, 0}) {
    SCOPED_TRACE(mode);
    const int h = VK(vk_rur_biv)(P, Q, mode, 0, -1);
    ASSERT_GE(h, 1);
    int st = 0;
    vemo_rur_qq_t *d = vemo_rur_biv(pair.nterms, pair.exps.data(), pair.p.data(), mode, 62, 0, &st);
    ASSERT_EQ(st, 1);
    EXPECT_EQ(rur_via(h), rur_direct(d));
    // The real solutions, read back: (x, y) = (-2, 4) and (1, 1), the
    // coordinates in the pair's exponent order (y, x).
    int total = 0;
    for (int c = 0; c < VK(vk_rur_ncomps)(h); c++) {
      const int r = VK(vk_real_solve_rur)(h, c, 64, 1);
      ASSERT_GE(r, 1);
      vemo_real_t *dr = vemo_real_solve(d, c, 64, 1, &st);
      EXPECT_EQ(real_via(r), real_direct(dr));
      for (int i = 0; i < dr->nsols; i++) {
        const double y = mpfr_get_d(&dr->coords[i * 2].left, MPFR_RNDN);
        const double x = mpfr_get_d(&dr->coords[i * 2 + 1].left, MPFR_RNDN);
        EXPECT_TRUE((fabs(x - 1) < 1e-12 && fabs(y - 1) < 1e-12) || (fabs(x + 2) < 1e-12 && fabs(y - 4) < 1e-12))
            << x << " " << y;
      }
      total += dr->nsols;
      vemo_real_free(dr);
      VK(vk_free)(r);
    }
    EXPECT_EQ(total, 2);
    vemo_rur_qq_free(d);
    VK(vk_free)(h);
  }
}

TEST(MplRur, RefusalsAndIndices) {
  const int empty = VK(vk_new_sys)(2), zh = Z(5), s = S(2, kRoots2);
  struct Case {
    const char *name;
    int sys;
  };
  for (const Case &c :
       {Case{"empty system", empty}, Case{"an integer handle", zh}, Case{"handle 0", 0}, Case{"INT_MAX", INT_MAX}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VK(vk_rur_sys)(c.sys, 0, 0, 0, 0, 1), -1);
    EXPECT_EQ(VK(vk_rur_sys_flag)(), -3);
  }
  // Bits 31 reach the library, which refuses them.
  EXPECT_EQ(VK(vk_rur_sys)(s, 0, 0, 31, 0, 1), -1);
  EXPECT_EQ(VK(vk_rur_sys_flag)(), -3);
  const int h = VK(vk_rur_sys)(s, 0, 0, 0, 0, 1);
  ASSERT_GE(h, 1);
  const int nc = VK(vk_rur_ncomps)(h);
  ASSERT_EQ(nc, 1);
  // A component equal to the count, negative, or a handle of another kind.
  EXPECT_EQ(VK(vk_real_solve_rur)(h, nc, 0, 1), -1);
  EXPECT_EQ(VK(vk_real_solve_rur)(h, -1, 0, 1), -1);
  EXPECT_EQ(VK(vk_real_solve_rur)(s, 0, 0, 1), -1);
  // Counts: -1 out of range.
  const int nv = VK(vk_rur_nvecs)(h, 0), len0 = VK(vk_rur_veclen)(h, 0, 0);
  EXPECT_EQ(nv, 3);
  EXPECT_EQ(len0, 5);
  for (int v : {VK(vk_rur_nvecs)(h, nc), VK(vk_rur_nvecs)(h, -1), VK(vk_rur_veclen)(h, 0, nv),
                VK(vk_rur_veclen)(h, 0, -1), VK(vk_rur_mult)(h, 1), VK(vk_rur_sepvar)(h, 1), VK(vk_rur_nvars)(h, 1),
                VK(vk_rur_nmultf)(h, 1), VK(vk_rur_multf_exp)(h, 0, 0), VK(vk_rur_multf_len)(h, 0, 0),
                VK(vk_rur_dpoly_len)(h, 1), VK(vk_rur_ncomps)(s), VK(vk_rur_nprimes)(zh)})
    EXPECT_EQ(v, -1);
  // Values: 0 and z untouched.
  const int z = Z(77);
  for (int v : {VK(vk_rur_num)(z, h, 0, 0, len0), VK(vk_rur_num)(z, h, 0, nv, 0), VK(vk_rur_num)(z, h, 1, 0, 0),
                VK(vk_rur_num)(z, s, 0, 0, 0), VK(vk_rur_den)(z, h, 0, nv), VK(vk_rur_den)(z, h, 0, -1),
                VK(vk_rur_dpoly)(z, h, 0, VK(vk_rur_dpoly_len)(h, 0)), VK(vk_rur_multf_num)(z, h, 0, 0, 0),
                VK(vk_rur_multf_den)(z, h, 0, 0), VK(vk_rur_num)(s, h, 0, 0, 0), VK(vk_rur_seplin)(h, 0, 2),
                VK(vk_rur_seplin)(h, 0, -1), VK(vk_rur_seplin)(h, 1, 0)})
    EXPECT_EQ(v, 0);
  EXPECT_EQ(get(z), "77");
  // A freed handle.
  VK(vk_free)(h);
  EXPECT_EQ(VK(vk_rur_ncomps)(h), -1);
  EXPECT_EQ(VK(vk_real_solve_rur)(h, 0, 0, 1), -1);
  // A pair with an empty member.
  const int P = B(kParabola), E = VK(vk_new_biv)();
  EXPECT_EQ(VK(vk_rur_biv)(P, E, 2, 0, 1), -1);
  EXPECT_EQ(VK(vk_rur_biv)(P, s, 2, 0, 1), -1);
  for (int x : {empty, zh, s, z, P, E}) VK(vk_free)(x);
}

// ---------------------------------------------------------------- interrupts

TEST(MplInterrupt, MainRoadLeavesThroughMaple) {
  // katsura-4: long enough for several polls.
  const std::vector<Poly> k4 = {
      {{1, {2, 0, 0, 0, 0}},
       {2, {0, 2, 0, 0, 0}},
       {2, {0, 0, 2, 0, 0}},
       {2, {0, 0, 0, 2, 0}},
       {2, {0, 0, 0, 0, 2}},
       {-1, {1, 0, 0, 0, 0}}},
      {{2, {1, 1, 0, 0, 0}}, {2, {0, 1, 1, 0, 0}}, {2, {0, 0, 1, 1, 0}}, {2, {0, 0, 0, 1, 1}}, {-1, {0, 1, 0, 0, 0}}},
      {{2, {1, 0, 1, 0, 0}}, {1, {0, 2, 0, 0, 0}}, {2, {0, 1, 0, 1, 0}}, {2, {0, 0, 1, 0, 1}}, {-1, {0, 0, 1, 0, 0}}},
      {{2, {1, 0, 0, 1, 0}}, {2, {0, 1, 1, 0, 0}}, {2, {0, 1, 0, 0, 1}}, {-1, {0, 0, 0, 1, 0}}},
      {{1, {1, 0, 0, 0, 0}},
       {2, {0, 1, 0, 0, 0}},
       {2, {0, 0, 1, 0, 0}},
       {2, {0, 0, 0, 1, 0}},
       {2, {0, 0, 0, 0, 1}},
       {-1, {0, 0, 0, 0, 0}}}};
  const int s = S(5, k4);
  expect_interruptible(
      "vk_rur_sys", [&] { return VK(vk_rur_sys)(s, 0, 0, 0, 0, 1); }, [] { return VK(vk_rur_sys_flag)(); });
  VK(vk_free)(s);
}

}  // namespace
