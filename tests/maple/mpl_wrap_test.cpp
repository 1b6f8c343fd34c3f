// The computing wrappers of the plug-in and their accessors, driven as Maple
// drives them: the real torvel_mpl.so opened by path with dlopen(RTLD_NOW |
// RTLD_LOCAL), its exports reached through dlsym, integers moved in and out
// through vk_set_z and vk_get_z on the stand-in's trampoline.  Unlike the
// fake Maple of mpl_driver_test, this program also links the shared core
// library (the plug-in's own dependency, loaded once) with GMP, MPFR and
// MPFI, so that every wrapper's result is compared with the same vemo_ call
// made directly.
//
// The table is process-wide: the tests run in the order of this file.
#include <dlfcn.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <mpfi.h>
#include <mpfr.h>
#include <stdlib.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "api/vemo.h"
#include "fake_maple.h"

namespace {

// A new vector handle of the values.
int V(std::vector<long> values) {
  const int v = VK(vk_new_vec)(), z = VK(vk_new_z)();
  for (size_t i = 0; i < values.size(); i++) {
    set(z, std::to_string(values[i]));
    EXPECT_EQ(VK(vk_vec_set)(v, (int)i, z), 1);
  }
  VK(vk_free)(z);
  return v;
}

// A new list of the vector handles.
int L(std::vector<int> vecs) {
  const int l = VK(vk_new_veclist)();
  for (int v : vecs) EXPECT_EQ(VK(vk_veclist_push)(l, v), 1);
  return l;
}

// A new bivariate handle of the terms (coefficient, exponent of y, of x).
int B(std::vector<std::array<long, 3>> terms) {
  const int b = VK(vk_new_biv)(), z = VK(vk_new_z)();
  for (auto &t : terms) {
    set(z, std::to_string(t[0]));
    EXPECT_EQ(VK(vk_biv_push)(b, (int)t[1], (int)t[2], z), 1);
  }
  VK(vk_free)(z);
  return b;
}

// Integers owned by a test, with pointers to them for the vemo_ entries.
struct Ints {
  std::vector<__mpz_struct> z;
  std::vector<mpz_srcptr> p;
  explicit Ints(std::vector<long> v) : z(v.size()), p(v.size()) {
    for (size_t i = 0; i < v.size(); i++) {
      mpz_init_set_si(&z[i], v[i]);
      p[i] = &z[i];
    }
  }
  ~Ints() {
    for (auto &x : z) mpz_clear(&x);
  }
  int n() const { return (int)z.size(); }
};

// The pair an endpoint leaves the plug-in as: (mantissa, exponent), (0, 0)
// for zero, infinite or NaN.
std::string pair_of(mpfr_srcptr x) {
  if (!mpfr_regular_p(x)) return "0*2^0";
  mpz_t m;
  mpz_init(m);
  const long e = mpfr_get_z_2exp(m, x);
  char *s = mpz_get_str(nullptr, 10, m);
  std::string r = std::string(s) + "*2^" + std::to_string(e);
  free(s);
  mpz_clear(m);
  return r;
}

std::string text_of(mpz_srcptr x) {
  char *s = mpz_get_str(nullptr, 10, x);
  std::string r = s;
  free(s);
  return r;
}

// An accessor's endpoint read through an integer handle.
std::string pair_via(int z, int e) { return get(z) + "*2^" + std::to_string(e); }

// The value m·2^e of an endpoint read through the plug-in, exactly.
void value_of(mpfr_ptr out, int z, int e) {
  mpz_t m;
  mpz_init_set_str(m, get(z).c_str(), 10);
  mpfr_init2(out, (mpfr_prec_t)mpz_sizeinbase(m, 2) + 2);
  mpfr_set_z_2exp(out, m, e, MPFR_RNDN);
  mpz_clear(m);
}

// Every root and coordinate end of a kind-6 handle against the direct result.
void expect_same_real(int h, vemo_real_t *d) {
  ASSERT_GE(h, 1);
  ASSERT_TRUE(d != nullptr);
  ASSERT_EQ(VK(vk_real_nsols)(h), vemo_real_nsols(d));
  ASSERT_EQ(VK(vk_real_nvars)(h), vemo_real_nvars(d));
  const int z = VK(vk_new_z)();
  for (int i = 0; i < vemo_real_nsols(d); i++)
    for (int hi = 0; hi < 2; hi++) {
      EXPECT_EQ(pair_via(z, VK(vk_real_root)(z, h, i, hi)), pair_of(vemo_real_root_ptr(d, i, hi))) << i;
      for (int j = 0; j < vemo_real_nvars(d); j++)
        EXPECT_EQ(pair_via(z, VK(vk_real_coord)(z, h, i, j, hi)), pair_of(vemo_real_coord_ptr(d, i, j, hi)))
            << i << " " << j;
    }
  VK(vk_free)(z);
}

// Coordinate j of solution i of a kind-6 handle contains the value v.
void expect_coord_holds(int h, int i, int j, double v) {
  const int z = VK(vk_new_z)();
  mpfr_t lo, hi;
  value_of(lo, z, VK(vk_real_coord)(z, h, i, j, 0));
  value_of(hi, z, VK(vk_real_coord)(z, h, i, j, 1));
  // v is the double nearest the value: the box must hold it within its
  // width, which is far below the double's own error here.
  EXPECT_LE(mpfr_get_d(lo, MPFR_RNDD), v + 1e-15) << i << " " << j;
  EXPECT_GE(mpfr_get_d(hi, MPFR_RNDU), v - 1e-15) << i << " " << j;
  mpfr_sub(lo, hi, lo, MPFR_RNDU);
  EXPECT_LE(mpfr_cmp_d(lo, 0x1p-50), 0);
  mpfr_clears(lo, hi, nullptr);
  VK(vk_free)(z);
}

// Handles that are no handle of the kind asked for: an integer, a freed
// vector, 0 and INT_MAX.
std::vector<int> bad_handles() {
  const int freed = VK(vk_new_vec)();
  VK(vk_free)(freed);
  return {Z(3), freed, 0, INT_MAX};
}

// The same for integer handle arguments: a vector instead of an integer.
std::vector<int> bad_ints() {
  const int freed = VK(vk_new_z)();
  VK(vk_free)(freed);
  return {V({3}), freed, 0, INT_MAX};
}

// ---------------------------------------------------------------- real solutions

// t^2 - 2 with x = t and y = 2t + 1, separated by a linear form.
TEST(MplReal, SolveAListAsTheDirectCallDoes) {
  Ints one({1});
  const int f = V({-2, 0, 1});
  struct Case {
    const char *name;
    std::vector<long> nx, ny;
    int dens_kind;   // 0 none, 1 a vector of dens
    int dpoly_kind;  // -1 constant 1, 0 f', 1 an empty vector
  };
  const Case cases[] = {
      {"constant denominator", {0, 1}, {1, 2}, 0, -1},
      {"empty denominator vector", {0, 1}, {1, 2}, 0, 1},
      {"f' as denominator", {4}, {8, 2}, 0, 0},
      {"integer denominators", {0, 2}, {2, 4}, 1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int list = L({f, V(c.nx), V(c.ny)});
    const int dens = c.dens_kind ? V({1, 2, 2}) : 0;
    const int dpoly = c.dpoly_kind == 1 ? VK(vk_new_vec)() : c.dpoly_kind;
    const int h = c.dens_kind ? VK(vk_real_solve_dens)(list, dens, dpoly, 2, 0, 53, 1, 0)
                              : VK(vk_real_solve)(list, dpoly, 2, 0, 53, 1, 0);
    Ints all({-2, 0, 1});
    Ints nx(c.nx), ny(c.ny), dd({1, 2, 2});
    std::vector<mpz_srcptr> coeffs = all.p;
    coeffs.insert(coeffs.end(), nx.p.begin(), nx.p.end());
    coeffs.insert(coeffs.end(), ny.p.begin(), ny.p.end());
    const int lens[3] = {3, nx.n(), ny.n()};
    std::vector<mpz_srcptr> dens_p = c.dens_kind ? dd.p : std::vector<mpz_srcptr>(3, one.p[0]);
    int st = 0;
    vemo_real_t *d = vemo_real_solve_flat(2, 3, lens, coeffs.data(), dens_p.data(), c.dpoly_kind == 0 ? 0 : 1,
                                          one.p.data(), 0, 53, 1, 0, &st);
    EXPECT_EQ(st, 1);
    expect_same_real(h, d);
    ASSERT_EQ(VK(vk_real_nsols)(h), 2);
    for (int i = 0; i < 2; i++) {
      const double t = i ? sqrt(2.0) : -sqrt(2.0);
      expect_coord_holds(h, i, 0, t);
      expect_coord_holds(h, i, 1, 2 * t + 1);
    }
    vemo_real_free(d);
  }
  // Precision <= 0 is 53 bits: the same boxes.
  const int list = L({f, V({0, 1}), V({1, 2})});
  const int h53 = VK(vk_real_solve)(list, -1, 2, 0, 53, 1, 0), h0 = VK(vk_real_solve)(list, -1, 2, 0, 0, -1, 0);
  const int z = VK(vk_new_z)();
  EXPECT_EQ(pair_via(z, VK(vk_real_coord)(z, h0, 1, 1, 1)), pair_via(z, VK(vk_real_coord)(z, h53, 1, 1, 1)));
  // A list holding a freed vector, an empty list, a dens shorter than the
  // list, a dpoly that is no vector.
  const int gone = V({1});
  const int holes = L({f, gone});
  VK(vk_free)(gone);
  EXPECT_EQ(VK(vk_real_solve)(holes, -1, 1, 0, 53, 1, 0), -1);
  EXPECT_EQ(VK(vk_real_solve)(VK(vk_new_veclist)(), -1, 1, 0, 53, 1, 0), -1);
  EXPECT_EQ(VK(vk_real_solve_dens)(list, V({1, 1}), -1, 2, 0, 53, 1, 0), -1);
  EXPECT_EQ(VK(vk_real_solve)(list, z, 2, 0, 53, 1, 0), -1);
}

TEST(MplReal, AtCoordsAndSignsAsTheDirectCallsDo) {
  Ints fz({-2, 0, 1}), one({1}), nx({0, 1}), ny({1, 2}), zero({0});
  const int f = V({-2, 0, 1}), nums = L({V({0, 1}), V({1, 2})});
  const int lo = Z(1), hi = Z(3);
  int st = 0;
  // The root in [1, 3/2].
  const int h = VK(vk_real_solve_at)(f, 0, nums, lo, 0, hi, -1, 60);
  EXPECT_EQ(VK(vk_last_flag)(), 1);
  std::vector<mpz_srcptr> np = {nx.p[0], nx.p[1], ny.p[0], ny.p[1]};
  const int lens[2] = {2, 2};
  mpz_t a, b;
  mpz_init_set_si(a, 1);
  mpz_init_set_si(b, 3);
  vemo_real_t *d = vemo_real_solve_at(fz.p.data(), 3, one.p.data(), 1, 2, lens, np.data(), a, 0, b, -1, 60, &st);
  expect_same_real(h, d);
  vemo_real_free(d);
  expect_coord_holds(h, 0, 1, 2 * sqrt(2.0) + 1);
  // A zero numerator gives the coordinate 0 exactly: z = 0, exponent 0.
  const int hz = VK(vk_real_solve_at)(f, 0, L({V({0})}), lo, 0, hi, -1, 60);
  ASSERT_GE(hz, 1);
  const int z = Z(7);
  EXPECT_EQ(VK(vk_real_coord)(z, hz, 0, 0, 0), 0);
  EXPECT_EQ(get(z), "0");
  // An interval holding both roots: status 0, no handle.
  EXPECT_EQ(VK(vk_real_solve_at)(f, 0, nums, Z(-2), 0, Z(2), 0, 60), -1);
  EXPECT_EQ(VK(vk_last_flag)(), 0);

  // The host's own roots: [-3/2, -5/4] and [5/4, 3/2].
  const int lm = V({-3, 5}), le = V({-1, -2}), um = V({-5, 3}), ue = V({-2, -1});
  Ints lmz({-3, 5}), umz({-5, 3});
  const int les[2] = {-1, -2}, ues[2] = {-2, -1};
  const int hc = VK(vk_rur_coords)(f, V({1}), nums, lm, le, um, ue, 53, 1);
  EXPECT_EQ(VK(vk_last_flag)(), 1);
  d = vemo_rur_coords(fz.p.data(), 3, one.p.data(), 1, 2, lens, np.data(), 2, lmz.p.data(), les, umz.p.data(), ues, 53,
                      1, 1, &st);
  expect_same_real(hc, d);
  vemo_real_free(d);
  // Vectors of two lengths, an exponent beyond an int.
  EXPECT_EQ(VK(vk_rur_coords)(f, 0, nums, lm, le, V({-5}), ue, 53, 1), -1);
  EXPECT_EQ(VK(vk_last_flag)(), -3);
  const int big = VK(vk_new_vec)();
  set(z, "2147483648");
  VK(vk_vec_set)(big, 1, z);
  EXPECT_EQ(VK(vk_rur_coords)(f, 0, nums, lm, big, um, ue, 53, 1), -1);

  // Signs of t - 1 and t^2 - 2 there; the skip flags 5 (made 1: t - 1 has
  // no zero to test) and 0 (t^2 - 2 vanishes: its zeros need the test).
  Ints p0({-1, 1});
  std::vector<mpz_srcptr> pp = {p0.p[0], p0.p[1], fz.p[0], fz.p[1], fz.p[2]};
  const int plens[2] = {2, 3}, skip[2] = {1, 0};
  const int polys = L({V({-1, 1}), V({-2, 0, 1})});
  const int hs = VK(vk_signs_at)(f, polys, lm, le, um, ue, V({5, 0}), 3, 1);
  EXPECT_EQ(VK(vk_last_flag)(), 1) << VK(vk_last_error_msg)();
  d = vemo_signs_at(fz.p.data(), 3, 2, plens, pp.data(), 2, lmz.p.data(), les, umz.p.data(), ues, skip, 1, nullptr,
                    nullptr, 1, 1, &st);
  expect_same_real(hs, d);
  vemo_real_free(d);
  // The sign of t - 1: -1 then +1.
  mpfr_t s;
  value_of(s, z, VK(vk_real_coord)(z, hs, 0, 0, 0));
  EXPECT_EQ(mpfr_cmp_si(s, -1), 0);
  mpfr_clear(s);
  value_of(s, z, VK(vk_real_coord)(z, hs, 1, 0, 1));
  EXPECT_EQ(mpfr_cmp_si(s, 1), 0);
  mpfr_clear(s);
  EXPECT_EQ(VK(vk_real_coord)(z, hs, 1, 1, 1), 0);
  EXPECT_EQ(get(z), "0");
  // A skip vector shorter than the list.
  EXPECT_EQ(VK(vk_signs_at)(f, polys, lm, le, um, ue, V({0}), 0, 1), -1);
  mpz_clears(a, b, nullptr);
}

TEST(MplReal, BadHandlesAndIndices) {
  const int f = V({-2, 0, 1}), nums = L({V({0, 1})}), list = L({f, V({0, 1})});
  const int lo = Z(1), hi = Z(3), lm = V({5}), le = V({-2}), um = V({3}), ue = V({-1});
  // Each wrapper with one handle argument replaced by a bad one.
  const std::vector<std::pair<const char *, std::function<int(int)>>> calls = {
      {"vk_real_solve list", [&](int b) { return VK(vk_real_solve)(b, -1, 1, 0, 53, 1, 0); }},
      {"vk_real_solve dpoly", [&](int b) { return b > 0 ? VK(vk_real_solve)(list, b, 1, 0, 53, 1, 0) : -1; }},
      {"vk_real_solve_dens dens",
       [&](int b) { return b > 0 ? VK(vk_real_solve_dens)(list, b, -1, 1, 0, 53, 1, 0) : -1; }},
      {"vk_real_solve_at f", [&](int b) { return VK(vk_real_solve_at)(b, 0, nums, lo, 0, hi, -1, 53); }},
      {"vk_real_solve_at nums", [&](int b) { return VK(vk_real_solve_at)(f, 0, b, lo, 0, hi, -1, 53); }},
      {"vk_rur_coords lm", [&](int b) { return VK(vk_rur_coords)(f, 0, nums, b, le, um, ue, 53, 1); }},
      {"vk_rur_coords ue", [&](int b) { return VK(vk_rur_coords)(f, 0, nums, lm, le, um, b, 53, 1); }},
      {"vk_signs_at f", [&](int b) { return VK(vk_signs_at)(b, nums, lm, le, um, ue, 0, 0, 1); }},
      {"vk_signs_at polys", [&](int b) { return VK(vk_signs_at)(f, b, lm, le, um, ue, 0, 0, 1); }},
  };
  for (int b : bad_handles())
    for (auto &c : calls) EXPECT_EQ(c.second(b), -1) << c.first << " " << b;
  for (int b : bad_ints()) {
    EXPECT_EQ(VK(vk_real_solve_at)(f, 0, nums, b, 0, hi, -1, 53), -1) << b;
    EXPECT_EQ(VK(vk_real_solve_at)(f, 0, nums, lo, 0, b, -1, 53), -1) << b;
  }
  // An empty f.
  EXPECT_EQ(VK(vk_real_solve_at)(VK(vk_new_vec)(), 0, nums, lo, 0, hi, -1, 53), -1);
  // Accessors: bad handles and indices give their failure values, z kept.
  const int h = VK(vk_real_solve_at)(f, 0, nums, lo, 0, hi, -1, 53);
  ASSERT_GE(h, 1);
  const int z = Z(5);
  for (int b : bad_handles()) {
    EXPECT_EQ(VK(vk_real_nsols)(b), -1);
    EXPECT_EQ(VK(vk_real_nvars)(b), -1);
    EXPECT_EQ(VK(vk_real_root)(z, b, 0, 0), 0);
  }
  EXPECT_EQ(VK(vk_real_root)(z, h, 1, 0), 0);
  EXPECT_EQ(VK(vk_real_root)(z, h, -1, 1), 0);
  EXPECT_EQ(VK(vk_real_coord)(z, h, 0, 1, 0), 0);
  EXPECT_EQ(VK(vk_real_coord)(z, h, 0, -1, 0), 0);
  EXPECT_EQ(get(z), "5");
  EXPECT_NE(VK(vk_real_root)(z, h, 0, 0), 0);
  // The timers pass through.
  VK(vk_real_times_reset)();
  EXPECT_EQ(VK(vk_real_times)(0), 0.0);
  VK(vk_real_solve)(list, -1, 1, 0, 53, 1, 0);
  double t[3];
  vemo_real_times(&t[0], &t[1], &t[2]);
  for (int i = 0; i < 3; i++) EXPECT_EQ(VK(vk_real_times)(i), t[i]);
  EXPECT_GT(t[0] + t[1] + t[2], 0.0);
  EXPECT_EQ(VK(vk_real_times)(3), 0.0);
  EXPECT_EQ(VK(vk_real_times)(-1), 0.0);
}

// ---------------------------------------------------------------- isolation

// Root i of a root set as the exact rationals a/2^k and b/2^l.
void root_ends(mpq_t a, mpq_t b, int iso, int i) {
  const int z = VK(vk_new_z)();
  const int k = VK(vk_iso_bound)(z, iso, i, 0);
  mpq_set_str(a, get(z).c_str(), 10);
  const int l = VK(vk_iso_bound)(z, iso, i, 1);
  mpq_set_str(b, get(z).c_str(), 10);
  mpq_div_2exp(a, a, k);
  mpq_div_2exp(b, b, l);
  VK(vk_free)(z);
}

// The sign of the integer polynomial at a rational.
int sign_at(const std::vector<long> &f, const mpq_t x) {
  mpq_t v, c;
  mpq_inits(v, c, nullptr);
  for (size_t i = f.size(); i-- > 0;) {
    mpq_mul(v, v, x);
    mpq_set_si(c, f[i], 1);
    mpq_add(v, v, c);
  }
  const int s = mpq_sgn(v);
  mpq_clears(v, c, nullptr);
  return s;
}

// Every root of the set: width at most 2^-bits and a sign change of f (or
// a root on an end).
void expect_isolating(int iso, const std::vector<long> &f, int bits) {
  mpq_t a, b, w, eps;
  mpq_inits(a, b, w, eps, nullptr);
  mpq_set_ui(eps, 1, 1);
  mpq_div_2exp(eps, eps, bits);
  for (int i = 0; i < VK(vk_iso_nb)(iso); i++) {
    root_ends(a, b, iso, i);
    mpq_sub(w, b, a);
    EXPECT_LE(mpq_cmp(w, eps), 0) << i;
    EXPECT_LE(sign_at(f, a) * sign_at(f, b), 0) << i;
  }
  mpq_clears(a, b, w, eps, nullptr);
}

// Root set iso holds exactly the roots of the direct array.
void expect_same_roots(int iso, const vemo_root_t *r, int n) {
  ASSERT_EQ(VK(vk_iso_nb)(iso), n);
  const int z = VK(vk_new_z)();
  for (int i = 0; i < n; i++) {
    EXPECT_EQ(VK(vk_iso_bound)(z, iso, i, 0), r[i].k);
    EXPECT_EQ(get(z), text_of(r[i].a));
    EXPECT_EQ(VK(vk_iso_bound)(z, iso, i, 1), r[i].l);
    EXPECT_EQ(get(z), text_of(r[i].b));
  }
  VK(vk_free)(z);
}

TEST(MplIsolate, SquarefreeIsolateAndRefineAsTheDirectCallsDo) {
  // (x - 1)^2 (x + 2): the square-free part x^2 + x - 2, of length 3.
  Ints g({2, -3, 0, 1});
  mpz_ptr part = nullptr;
  const int d = vemo_squarefree_part(&part, g.z.data(), 3);
  ASSERT_EQ(d, 2);
  const int before = VK(vk_new_z)();
  VK(vk_free)(before);
  const int sq = VK(vk_squarefree)(V({2, -3, 0, 1}));
  ASSERT_GE(sq, 1);
  ASSERT_EQ(VK(vk_vec_len)(sq), 3);
  const int z = VK(vk_new_z)();
  for (int i = 0; i <= d; i++) {
    VK(vk_vec_get)(z, sq, i);
    EXPECT_EQ(get(z), std::to_string(mpz_get_si(&part[i])));
  }
  vemo_roots_clear_coeffs(part, d);
  EXPECT_EQ(VK(vk_squarefree)(VK(vk_new_vec)()), -1);
  EXPECT_EQ(VK(vk_squarefree)(z), -1);

  // (x^2 - 2)(x - 3): bits 0 gives the isolation alone, bits 53 refines.
  const std::vector<long> f = {6, -2, -3, 1};
  Ints fz(f);
  const int fv = V(f);
  vemo_isolate_options_t o;
  vemo_isolate_options_default(&o);
  vemo_root_t *r = nullptr;
  const int n = vemo_isolate(&r, fz.z.data(), 3, &o);
  ASSERT_EQ(n, 3);
  const int h0 = VK(vk_isolate_full)(fv, 0, 1, 0, -1, 1, 1);
  expect_same_roots(h0, r, n);
  vemo_refine(r, n, fz.z.data(), 3, 53, 1, 0);
  const int h53 = VK(vk_isolate_full)(fv, 53, 1, 0, -1, 1, 1);
  expect_same_roots(h53, r, n);
  expect_isolating(h53, f, 53);
  vemo_roots_clear(r, n);
  // max roots 1 reaches the engine; a constant has no root.
  o.max_roots = 1;
  const int n1 = vemo_isolate(&r, fz.z.data(), 3, &o);
  expect_same_roots(VK(vk_isolate_full)(fv, 0, 1, 0, 1, 1, 1), r, n1);
  vemo_roots_clear(r, n1);
  EXPECT_EQ(VK(vk_iso_nb)(VK(vk_isolate_full)(V({5}), 0, 1, 0, 0, 1, 1)), 0);

  // In [0, 2]: sqrt(2) alone.
  const int lo = Z(0), hi = Z(2);
  const int hin = VK(vk_isolate_interval)(fv, lo, 0, hi, 0, 30, 1, 1, 1, 0);
  ASSERT_EQ(VK(vk_iso_nb)(hin), 1);
  expect_isolating(hin, f, 30);
  EXPECT_EQ(VK(vk_isolate_interval)(V({5}), lo, 0, hi, 0, 30, 1, 1, 1, 0), -1);
  EXPECT_EQ(VK(vk_isolate_interval)(fv, fv, 0, hi, 0, 30, 1, 1, 1, 0), -1);

  // Interval coefficients: the exact points of x^2 - 2 on (-4, 4).
  const int lm = V({-2, 0, 1}), le = V({0, 0, 0});
  const int hb = VK(vk_isolate_bfi)(lm, le, lm, le, 53, Z(-4), 0, Z(4), 0);
  EXPECT_EQ(VK(vk_last_undecided)(), 0);
  mpfi_t c[3];
  for (int i = 0; i < 3; i++) {
    mpfi_init2(c[i], 53);
    mpfi_set_si(c[i], i == 0 ? -2 : i == 1 ? 0 : 1);
  }
  mpz_t m4, p4;
  mpz_init_set_si(m4, -4);
  mpz_init_set_si(p4, 4);
  int und = -1;
  const int nb = vemo_isolate_bfi_interval(&r, &und, &c[0][0], 2, m4, 0, p4, 0);
  ASSERT_EQ(nb, 2);
  expect_same_roots(hb, r, nb);
  vemo_roots_clear(r, nb);
  for (auto &x : c) mpfi_clear(x);
  mpz_clears(m4, p4, nullptr);
  // Four vectors of two lengths, one coefficient.
  EXPECT_EQ(VK(vk_isolate_bfi)(lm, le, lm, V({0, 0}), 53, lo, 0, hi, 0), -1);
  EXPECT_EQ(VK(vk_isolate_bfi)(V({1}), V({0}), V({1}), V({0}), 53, lo, 0, hi, 0), -1);
  // No root in (2, 4): the empty set is stored.
  const int he = VK(vk_isolate_bfi)(lm, le, lm, le, 53, hi, 0, Z(4), 0);
  EXPECT_EQ(VK(vk_iso_nb)(he), 0);

  // Refinement: an empty set is done at once, one root to 2^-1 for bits 0,
  // all roots to 2^-40.
  EXPECT_EQ(VK(vk_refine)(VK(vk_new_iso)(0), fv, 40, 1, 0), 1);
  const int iso = VK(vk_isolate_full)(fv, 0, 1, 0, 0, 1, 1);
  EXPECT_EQ(VK(vk_refine_one)(iso, fv, 1, 0, -1), 1);
  mpq_t a, b;
  mpq_inits(a, b, nullptr);
  root_ends(a, b, iso, 1);
  mpq_sub(a, b, a);
  mpq_set_d(b, 0.5);
  EXPECT_LE(mpq_cmp(a, b), 0);
  mpq_clears(a, b, nullptr);
  EXPECT_EQ(VK(vk_refine)(iso, fv, 40, 2, 0), 1);
  expect_isolating(iso, f, 40);
  EXPECT_EQ(VK(vk_refine_one)(iso, fv, 3, 10, 1), -1);
  EXPECT_EQ(VK(vk_refine_one)(iso, fv, -1, 10, 1), -1);
  for (int bad : bad_handles()) {
    EXPECT_EQ(VK(vk_isolate_full)(bad, 0, 1, 0, 0, 1, 1), -1);
    EXPECT_EQ(VK(vk_refine)(bad, fv, 10, 1, 0), -1);
    EXPECT_EQ(VK(vk_refine)(iso, bad, 10, 1, 0), -1);
    EXPECT_EQ(VK(vk_refine_one)(bad, fv, 0, 10, 1), -1);
    EXPECT_EQ(VK(vk_isolate_bfi)(bad, le, lm, le, 53, lo, 0, hi, 0), -1);
  }
}

// ---------------------------------------------------------------- interval values

TEST(MplEval, ValuesAsTheDirectCallsDo) {
  // x^2 - 2 and x + 1 at [1, 3/2].
  const int list = L({V({-2, 0, 1}), V({1, 1})});
  const int lo = Z(1), hi = Z(3);
  const int h = VK(vk_eval_bfi)(list, lo, 0, hi, -1, 60);
  ASSERT_GE(h, 1);
  Ints p({-2, 0, 1, 1, 1});
  const int lens[2] = {3, 2};
  mpfi_t x;
  mpfi_init2(x, 60);
  mpfr_set_si(&x[0].left, 1, MPFR_RNDD);
  mpfr_set_d(&x[0].right, 1.5, MPFR_RNDU);
  vemo_eval_t *d = vemo_eval_bfi(2, lens, p.p.data(), x, 60);
  ASSERT_TRUE(d != nullptr);
  const int z = VK(vk_new_z)();
  for (int i = 0; i < 2; i++)
    for (int e = 0; e < 2; e++)
      EXPECT_EQ(pair_via(z, VK(vk_bfi_bound)(z, h, i, e)), pair_of(vemo_eval_bfi_ptr(d, i, e)));
  // x^2 - 2 on [1, 3/2] is [-1, 1/4].
  mpfr_t v;
  value_of(v, z, VK(vk_bfi_bound)(z, h, 0, 0));
  EXPECT_EQ(mpfr_cmp_si(v, -1), 0);
  mpfr_clear(v);
  vemo_eval_bfi_free(d);
  // The same polynomial with interval coefficients [-2, -2], [0, 0], [1, 1].
  const int lm = V({-2, 0, 1}), le = V({0, 0, 0});
  const int hc = VK(vk_eval_bfi_coeffs)(lm, le, lm, le, lo, 0, hi, -1, 60);
  mpfi_t c[3];
  for (int i = 0; i < 3; i++) {
    mpfi_init2(c[i], 60);
    mpfi_set_si(c[i], i == 0 ? -2 : i == 1 ? 0 : 1);
  }
  d = vemo_eval_bfi_coeffs(&c[0][0], 2, x, 60);
  for (int e = 0; e < 2; e++)
    EXPECT_EQ(pair_via(z, VK(vk_bfi_bound)(z, hc, 0, e)), pair_of(vemo_eval_bfi_ptr(d, 0, e)));
  vemo_eval_bfi_free(d);
  for (auto &y : c) mpfi_clear(y);
  mpfi_clear(x);
  // A zero end gives z = 0, e = 0: x + 1 at [-1, -1].
  const int hz = VK(vk_eval_bfi)(L({V({1, 1})}), Z(-1), 0, Z(-1), 0, 53);
  set(z, "9");
  EXPECT_EQ(VK(vk_bfi_bound)(z, hz, 0, 1), 0);
  EXPECT_EQ(get(z), "0");
  // Refusals: precision 1, bad handles, coefficient vectors of two lengths.
  EXPECT_EQ(VK(vk_eval_bfi)(list, lo, 0, hi, -1, 1), -1);
  EXPECT_EQ(VK(vk_eval_bfi_coeffs)(lm, le, lm, le, lo, 0, hi, -1, 1), -1);
  EXPECT_EQ(VK(vk_eval_bfi_coeffs)(lm, le, lm, V({0}), lo, 0, hi, -1, 60), -1);
  for (int bad : bad_handles()) {
    EXPECT_EQ(VK(vk_eval_bfi)(bad, lo, 0, hi, -1, 60), -1);
    EXPECT_EQ(VK(vk_eval_bfi_coeffs)(bad, le, lm, le, lo, 0, hi, -1, 60), -1);
    set(z, "9");
    EXPECT_EQ(VK(vk_bfi_bound)(z, bad, 0, 0), 0);
    EXPECT_EQ(get(z), "0");
  }
  for (int bad : bad_ints()) {
    EXPECT_EQ(VK(vk_eval_bfi)(list, bad, 0, hi, -1, 60), -1);
    EXPECT_EQ(VK(vk_eval_bfi_coeffs)(lm, le, lm, le, lo, 0, bad, -1, 60), -1);
    EXPECT_EQ(VK(vk_isolate_interval)(V({-2, 0, 1}), lo, 0, bad, 0, 30, 1, 1, 1, 0), -1);
  }
  set(z, "9");
  EXPECT_EQ(VK(vk_bfi_bound)(z, h, 2, 0), 0);
  EXPECT_EQ(get(z), "0");
}

// ---------------------------------------------------------------- Newton and Kantorovich

// {x^2 - 2, y - x} in the plug-in's system handle.
int newton_system() {
  const int s = VK(vk_new_sys)(2);
  const int c1 = Z(1), cm2 = Z(-2), cm1 = Z(-1);
  VK(vk_sys_newpoly)(s);
  VK(vk_sys_push)(s, c1);
  VK(vk_sys_exp)(s, 0, 2);
  VK(vk_sys_push)(s, cm2);
  VK(vk_sys_newpoly)(s);
  VK(vk_sys_push)(s, c1);
  VK(vk_sys_exp)(s, 1, 1);
  VK(vk_sys_push)(s, cm1);
  VK(vk_sys_exp)(s, 0, 1);
  return s;
}

// The same system flat, for the direct calls.
struct NewtonSystem {
  Ints c{{1, -2, 1, -1}};
  int nterms[2] = {2, 2};
  int exps[8] = {2, 0, 0, 0, 0, 1, 1, 0};
};

// A start: the rationals rounded at precision p, to nearest or outward.
struct Ends {
  mpfr_t v[2];
  mpfr_srcptr p[2];
  Ends(long n0, long d0, long n1, long d1, mpfr_prec_t prec, mpfr_rnd_t rnd) {
    const long n[2] = {n0, n1}, d[2] = {d0, d1};
    for (int i = 0; i < 2; i++) {
      mpfr_init2(v[i], prec);
      mpq_t q;
      mpq_init(q);
      mpq_set_si(q, n[i], d[i]);
      mpq_canonicalize(q);
      mpfr_set_q(v[i], q, rnd);
      mpq_clear(q);
      p[i] = v[i];
    }
  }
  ~Ends() {
    for (auto &x : v) mpfr_clear(x);
  }
};

void expect_same_newton(int h, vemo_newton_t *d) {
  ASSERT_GE(h, 1);
  ASSERT_TRUE(d != nullptr);
  EXPECT_EQ(VK(vk_newton_status)(h), vemo_newton_status(d));
  const int z = VK(vk_new_z)();
  for (int e = 0; e < 2; e++) {
    for (int i = 0; i < vemo_newton_nvars(d); i++)
      EXPECT_EQ(pair_via(z, VK(vk_newton_box)(z, h, i, e)), pair_of(vemo_newton_box_ptr(d, i, e))) << i;
    for (int i = 0; i < 5; i++) {
      mpfr_srcptr c = vemo_newton_const_ptr(d, i, e);
      EXPECT_EQ(pair_via(z, VK(vk_newton_const)(z, h, i, e)), pair_of(c)) << i;
      EXPECT_EQ(VK(vk_newton_const_inf)(h, i, e), mpfr_inf_p(c) ? mpfr_sgn(c) : 0) << i;
    }
  }
  VK(vk_free)(z);
  vemo_newton_free(d);
}

TEST(MplNewton, PointBoxAndKantorovichAsTheDirectCallsDo) {
  const int s = newton_system();
  NewtonSystem f;
  int st = 0;
  // A point start (4/3, 3/2), precision 80.
  const int num = V({4, 3}), den = V({3, 2});
  {
    Ends x(4, 3, 3, 2, 80, MPFR_RNDN);
    expect_same_newton(VK(vk_newton)(s, 0, num, den, 0, 0, 80, 70, 30, 0, 0, 0),
                       vemo_newton(2, f.nterms, f.exps, f.c.p.data(), nullptr, x.p, nullptr, 80, 70, 30, 0, 0, &st));
  }
  // Precision 1 runs at 53 bits; a zero denominator counts as 1.
  {
    Ends x(4, 1, 3, 2, 53, MPFR_RNDN);
    expect_same_newton(VK(vk_newton)(s, 0, V({4, 3}), V({0, 2}), 0, 0, 1, 50, 30, 0, 0, 0),
                       vemo_newton(2, f.nterms, f.exps, f.c.p.data(), nullptr, x.p, nullptr, 53, 50, 30, 0, 0, &st));
  }
  // A box start [4/3, 5/3]^2 rounded outward, with denominators 1 per term.
  {
    Ends lo(4, 3, 4, 3, 64, MPFR_RNDD), hi(5, 3, 5, 3, 64, MPFR_RNDU);
    Ints ones({1, 1, 1, 1});
    const int h = VK(vk_newton)(s, V({1, 1, 1, 1}), V({4, 4}), V({3, 3}), V({5, 5}), V({3, 3}), 64, 60, 30, 0, 0, 0);
    expect_same_newton(
        h, vemo_newton(2, f.nterms, f.exps, f.c.p.data(), ones.p.data(), lo.p, hi.p, 64, 60, 30, 0, 0, &st));
  }
  // Kantorovich at the point (the flag 7 taken as set).
  {
    Ends x(4, 3, 3, 2, 80, MPFR_RNDN);
    const int h = VK(vk_newton)(s, 0, num, den, 0, 0, 80, 0, 0, 0, 0, 7);
    expect_same_newton(h, vemo_kantorovich(2, f.nterms, f.exps, f.c.p.data(), nullptr, x.p, nullptr, 80, 0, &st));
  }
  // Refusals: 2 polynomials in 3 variables, vectors of the wrong length, a
  // denominator vector not one per term, a box with a missing end.
  const int s3 = VK(vk_new_sys)(3);
  for (int i = 0; i < 2; i++) {
    VK(vk_sys_newpoly)(s3);
    VK(vk_sys_push)(s3, Z(1));
  }
  EXPECT_EQ(VK(vk_newton)(s3, 0, V({1, 1, 1}), V({1, 1, 1}), 0, 0, 53, 50, 30, 0, 0, 0), -1);
  EXPECT_EQ(VK(vk_newton)(s, 0, V({1}), den, 0, 0, 53, 50, 30, 0, 0, 0), -1);
  EXPECT_EQ(VK(vk_newton)(s, V({1, 1}), num, den, 0, 0, 53, 50, 30, 0, 0, 0), -1);
  EXPECT_EQ(VK(vk_newton)(s, 0, num, den, num, 0, 53, 50, 30, 0, 0, 0), -1);
  for (int bad : bad_handles()) {
    EXPECT_EQ(VK(vk_newton)(bad, 0, num, den, 0, 0, 53, 50, 30, 0, 0, 0), -1);
    EXPECT_EQ(VK(vk_newton)(s, 0, bad, den, 0, 0, 53, 50, 30, 0, 0, 1), -1);
    EXPECT_EQ(VK(vk_newton_status)(bad), -1);
  }
  // Accessors out of range: 0, z untouched.
  const int h = VK(vk_newton)(s, 0, num, den, 0, 0, 80, 70, 30, 0, 0, 0);
  const int z = Z(5);
  EXPECT_EQ(VK(vk_newton_box)(z, h, 2, 0), 0);
  EXPECT_EQ(VK(vk_newton_box)(z, h, -1, 0), 0);
  EXPECT_EQ(VK(vk_newton_const)(z, h, 5, 0), 0);
  EXPECT_EQ(VK(vk_newton_const_inf)(h, 5, 1), 0);
  EXPECT_EQ(get(z), "5");
}

// ---------------------------------------------------------------- plane curves

void expect_same_tci(int h, vemo_tci_t *d) {
  ASSERT_GE(h, 1);
  ASSERT_TRUE(d != nullptr);
  const int z = VK(vk_new_z)();
  for (int v = 0; v < 2; v++) {
    ASSERT_EQ(VK(vk_tci_nb)(h, v), vemo_tci_nb(d, v));
    for (int i = 0; i < vemo_tci_nb(d, v); i++) {
      ASSERT_EQ(VK(vk_tci_ny)(h, v, i), vemo_tci_ny(d, v, i));
      EXPECT_EQ(VK(vk_tci_below)(h, v, i), vemo_tci_below(d, v, i));
      for (int e = 0; e < 2; e++) {
        EXPECT_EQ(pair_via(z, VK(vk_tci_x)(z, h, v, i, e)), pair_of(vemo_tci_x_ptr(d, v, i, e)));
        for (int j = 0; j < vemo_tci_ny(d, v, i); j++)
          EXPECT_EQ(pair_via(z, VK(vk_tci_y)(z, h, v, i, j, e)), pair_of(vemo_tci_y_ptr(d, v, i, j, e)));
      }
    }
  }
  VK(vk_free)(z);
  vemo_tci_free(d);
}

TEST(MplCurve, SlicesAsTheDirectCallsDo) {
  // y^2 - x: not symmetric in x and y, so swapped exponents would show.
  const int p = B({{1, 2, 0}, {-1, 0, 1}});
  Ints c({1, -1});
  const int exps[4] = {2, 0, 0, 1};
  int st = 0;
  const int h = VK(vk_tci_points)(p, -2, 2, 0.5, 2.5, 4, 30, -1);
  expect_same_tci(h, vemo_tci_points(2, exps, c.p.data(), -2, 2, 0.5, 2.5, 4, 30, 0, &st));
  // Two crossings on each vertical line x > 0.
  EXPECT_EQ(VK(vk_tci_ny)(h, 0, 0), 2);
  // The lower-infinite flag passes -inf whatever y_lo holds.
  const int x0 = Z(1), x1 = Z(3);
  mpz_t m0, m1;
  mpz_init_set_si(m0, 1);
  mpz_init_set_si(m1, 3);
  const int hc = VK(vk_tci_columns)(p, x0, 0, x1, 0, 0.0, 1, 1.0, 0, 3, 30, 0, 1);
  EXPECT_EQ(VK(vk_last_flag)(), 1);
  expect_same_tci(hc, vemo_tci_columns(2, exps, c.p.data(), m0, 0, m1, 0, -INFINITY, 1.0, 3, 30, 0, 1, &st));
  const int hu = VK(vk_tci_columns)(p, x0, 0, x1, 0, 0.0, 0, 9.0, 1, 3, 30, 1, 1);
  expect_same_tci(hu, vemo_tci_columns(2, exps, c.p.data(), m0, 0, m1, 0, 0.0, INFINITY, 3, 30, 1, 1, &st));
  mpz_clears(m0, m1, nullptr);
  // Refusals and accessors out of range.
  EXPECT_EQ(VK(vk_tci_points)(VK(vk_new_biv)(), -2, 2, 0.5, 2.5, 4, 30, 1), -1);
  for (int bad : bad_handles()) {
    EXPECT_EQ(VK(vk_tci_points)(bad, -2, 2, 0.5, 2.5, 4, 30, 1), -1);
    EXPECT_EQ(VK(vk_tci_columns)(bad, x0, 0, x1, 0, 0.0, 1, 1.0, 0, 3, 30, 0, 1), -1);
    EXPECT_EQ(VK(vk_last_flag)(), -3);
    EXPECT_EQ(VK(vk_tci_nb)(bad, 0), -1);
  }
  for (int bad : bad_ints()) EXPECT_EQ(VK(vk_tci_columns)(p, bad, 0, x1, 0, 0.0, 1, 1.0, 0, 3, 30, 0, 1), -1);
  const int z = Z(5);
  EXPECT_EQ(VK(vk_tci_nb)(h, 2), -1);
  EXPECT_EQ(VK(vk_tci_ny)(h, 0, 4), -1);
  EXPECT_EQ(VK(vk_tci_below)(h, -1, 0), -1);
  EXPECT_EQ(VK(vk_tci_x)(z, h, 0, 4, 0), 0);
  EXPECT_EQ(get(z), "0");
  set(z, "5");
  EXPECT_EQ(VK(vk_tci_y)(z, h, 0, 0, 2, 0), 0);
  EXPECT_EQ(get(z), "0");
}

// The tracking data of one arc of the circle from (0, 1) to x = 1/2: window
// [-4, 4]^2, step 1/8, tolerance 2^-30, the arc's 7 dyads; 1 arc and no
// forbidden interval make 13 numbers and 3 ints.
const std::vector<long> kTrackM = {-4, 4, -4, 4, 1, 1, 0, 1, 1, 1, 0, 0, 0};
const std::vector<long> kTrackE = {0, 0, 0, 0, -3, -30, 0, 0, 0, -1, 0, 0, 0};
const std::vector<long> kTrackInts = {1, 0, 0};

TEST(MplCurve, TrackAsTheDirectCallDoes) {
  const int p = B({{1, 2, 0}, {1, 0, 2}, {-1, 0, 0}});
  Ints c({1, 1, -1}), m(kTrackM);
  const int exps[6] = {2, 0, 0, 2, 0, 0};
  std::vector<int> e(kTrackE.begin(), kTrackE.end()), ints(kTrackInts.begin(), kTrackInts.end());
  int st = 0;
  const int mv = V(kTrackM), ev = V(kTrackE), iv = V(kTrackInts);
  const int h = VK(vk_tci_track)(p, 0, mv, ev, iv, 0, 1, 0, -1);
  EXPECT_EQ(VK(vk_last_flag)(), 1);
  vemo_track_t *d = vemo_tci_track(3, exps, c.p.data(), nullptr, 0, m.p.data(), e.data(), ints.data(), 0, 1, 0, 0, &st);
  ASSERT_GE(h, 1);
  ASSERT_EQ(VK(vk_track_n)(h, 0), vemo_tci_track_n(d, 0));
  EXPECT_EQ(VK(vk_track_status)(h, 0), 1);
  EXPECT_EQ(VK(vk_track_steps)(h, 0), vemo_tci_track_steps(d, 0));
  const int n = vemo_tci_track_n(d, 0);
  for (int k = 0; k < n; k++) {
    EXPECT_EQ(VK(vk_track_x)(h, 0, k), vemo_tci_track_x(d, 0)[k]);
    EXPECT_EQ(VK(vk_track_y)(h, 0, k), vemo_tci_track_y(d, 0)[k]);
    EXPECT_EQ(VK(vk_track_y_inf)(h, 0, k), 0);
  }
  EXPECT_EQ(VK(vk_track_x)(h, 0, n - 1), 0.5);
  EXPECT_EQ(VK(vk_track_x)(h, 0, n), 0.0);
  EXPECT_EQ(VK(vk_track_y)(h, 0, -1), 0.0);
  EXPECT_EQ(VK(vk_track_n)(h, 1), -1);
  vemo_tci_track_free(d);
  // Three steps at most: the arc fails, its last abscissa exactly.
  const int hf = VK(vk_tci_track)(p, 0, mv, ev, iv, 0, 1, 3, 1);
  ASSERT_GE(hf, 1);
  EXPECT_EQ(VK(vk_track_status)(hf, 0), 0);
  const int z = VK(vk_new_z)();
  const int le = VK(vk_track_last)(z, hf, 0);
  EXPECT_EQ(ldexp(strtod(get(z).c_str(), nullptr), le), VK(vk_track_x)(hf, 0, VK(vk_track_n)(hf, 0) - 1));
  set(z, "5");
  EXPECT_EQ(VK(vk_track_last)(z, hf, 1), 0);
  EXPECT_EQ(get(z), "0");
  // 12 numbers, 2 ints, an exponent beyond an int, a crit that is no
  // vector, counts whose sizes would overflow an int.
  std::vector<long> m12(kTrackM.begin(), kTrackM.end() - 1), e12(kTrackE.begin(), kTrackE.end() - 1);
  std::vector<long> ebig = kTrackE;
  ebig[5] = 1L << 31;
  const std::vector<std::pair<const char *, std::function<int()>>> refused = {
      {"12 numbers", [&] { return VK(vk_tci_track)(p, 0, V(m12), V(e12), iv, 0, 1, 0, 1); }},
      {"2 ints",
       [&] {
         return VK(vk_tci_track)(p, 0, mv, ev, V({1, 0}), 0, 1, 0, 1);
       }},
      {"exponent 2^31", [&] { return VK(vk_tci_track)(p, 0, mv, V(ebig), iv, 0, 1, 0, 1); }},
      {"crit not a vector", [&] { return VK(vk_tci_track)(p, z, mv, ev, iv, 0, 1, 0, 1); }},
      {"huge counts", [&] { return VK(vk_tci_track)(p, 0, mv, ev, iv, INT_MAX, INT_MAX, 0, 1); }},
      {"no polynomial", [&] { return VK(vk_tci_track)(VK(vk_new_biv)(), 0, mv, ev, iv, 0, 1, 0, 1); }},
  };
  for (auto &r : refused) {
    EXPECT_EQ(r.second(), -1) << r.first;
    EXPECT_EQ(VK(vk_last_flag)(), -3) << r.first;
  }
  for (int bad : bad_handles()) {
    EXPECT_EQ(VK(vk_tci_track)(bad, 0, mv, ev, iv, 0, 1, 0, 1), -1);
    EXPECT_EQ(VK(vk_tci_track)(p, 0, bad, ev, iv, 0, 1, 0, 1), -1);
    EXPECT_EQ(VK(vk_track_n)(bad, 0), -1);
    EXPECT_EQ(VK(vk_track_y_inf)(bad, 0, 0), 0);
  }
}

TEST(MplCurve, TrackUpToAnAsymptote) {
  // x y + 1 = 0 from (1, -1) leftwards: y falls to -inf at x = 0.
  const int p = B({{1, 1, 1}, {1, 0, 0}});
  const int h = VK(vk_tci_track)(p, V({0, 1}), V({-4, 4, -4, 4, 1, 1, 1, -1, -1, -1, 1, 0, 0}),
                                 V({0, 0, 0, 0, -3, -30, 0, 0, 0, -2, -2, 0, 0}), V({-1, 1, -1}), 0, 1, 0, 1);
  ASSERT_GE(h, 1) << VK(vk_last_error_msg)();
  const int n = VK(vk_track_n)(h, 0);
  ASSERT_GE(n, 2);
  EXPECT_EQ(VK(vk_track_status)(h, 0), 1);
  EXPECT_EQ(VK(vk_track_y_inf)(h, 0, n - 1), -1);
  EXPECT_EQ(VK(vk_track_y_inf)(h, 0, 0), 0);
}

// Every computing wrapper with its first handle argument bad returns -1.
TEST(MplBad, EveryWrapperRefusesABadFirstHandle) {
  const int f = V({-2, 0, 1}), nums = L({V({0, 1})}), lo = Z(1), hi = Z(3);
  const int lm = V({5}), le = V({-2}), um = V({3}), ue = V({-1}), num = V({4, 3}), den = V({3, 2});
  const std::vector<std::pair<const char *, std::function<int(int)>>> calls = {
      {"vk_real_solve", [&](int b) { return VK(vk_real_solve)(b, -1, 1, 0, 53, 1, 0); }},
      {"vk_real_solve_dens", [&](int b) { return VK(vk_real_solve_dens)(b, 0, -1, 1, 0, 53, 1, 0); }},
      {"vk_real_solve_at", [&](int b) { return VK(vk_real_solve_at)(b, 0, nums, lo, 0, hi, -1, 53); }},
      {"vk_rur_coords", [&](int b) { return VK(vk_rur_coords)(b, 0, nums, lm, le, um, ue, 53, 1); }},
      {"vk_signs_at", [&](int b) { return VK(vk_signs_at)(b, nums, lm, le, um, ue, 0, 0, 1); }},
      {"vk_squarefree", [&](int b) { return VK(vk_squarefree)(b); }},
      {"vk_isolate_full", [&](int b) { return VK(vk_isolate_full)(b, 0, 1, 0, 0, 1, 1); }},
      {"vk_isolate_interval", [&](int b) { return VK(vk_isolate_interval)(b, lo, 0, hi, 0, 0, 1, 1, 1, 0); }},
      {"vk_isolate_bfi", [&](int b) { return VK(vk_isolate_bfi)(b, le, um, ue, 53, lo, 0, hi, 0); }},
      {"vk_refine", [&](int b) { return VK(vk_refine)(b, f, 10, 1, 0); }},
      {"vk_refine_one", [&](int b) { return VK(vk_refine_one)(b, f, 0, 10, 1); }},
      {"vk_eval_bfi", [&](int b) { return VK(vk_eval_bfi)(b, lo, 0, hi, 0, 53); }},
      {"vk_eval_bfi_coeffs", [&](int b) { return VK(vk_eval_bfi_coeffs)(b, le, um, ue, lo, 0, hi, 0, 53); }},
      {"vk_newton", [&](int b) { return VK(vk_newton)(b, 0, num, den, 0, 0, 53, 50, 30, 0, 0, 0); }},
      {"vk_tci_points", [&](int b) { return VK(vk_tci_points)(b, -2, 2, 0.5, 2.5, 4, 30, 1); }},
      {"vk_tci_columns", [&](int b) { return VK(vk_tci_columns)(b, lo, 0, hi, 0, 0.0, 1, 1.0, 0, 3, 30, 0, 1); }},
      {"vk_tci_track",
       [&](int b) { return VK(vk_tci_track)(b, 0, V(kTrackM), V(kTrackE), V(kTrackInts), 0, 1, 0, 1); }},
  };
  for (int b : bad_handles())
    for (auto &c : calls) EXPECT_EQ(c.second(b), -1) << c.first << " " << b;
  // The accessors of result kinds, on handles of no result.
  const int z = Z(5);
  for (int b : bad_handles()) {
    EXPECT_EQ(VK(vk_newton_box)(z, b, 0, 0), 0);
    EXPECT_EQ(VK(vk_newton_const_inf)(b, 0, 0), 0);
    EXPECT_EQ(VK(vk_tci_ny)(b, 0, 0), -1);
    EXPECT_EQ(VK(vk_tci_below)(b, 0, 0), -1);
    EXPECT_EQ(VK(vk_track_status)(b, 0), -1);
    EXPECT_EQ(VK(vk_track_steps)(b, 0), -1);
    EXPECT_EQ(VK(vk_track_x)(b, 0, 0), 0.0);
    EXPECT_EQ(VK(vk_track_y)(b, 0, 0), 0.0);
  }
  EXPECT_EQ(get(z), "5");
}

// ---------------------------------------------------------------- interrupts and threads

// x^100 - 2(1000003 x - 1)^2: enough polls for the interrupt bridge.
int mignotte() {
  std::vector<long> c(101, 0);
  c[0] = -2;
  c[1] = 4000012;
  c[100] = 1;
  const int v = V(c);
  const int z = Z(0);
  set(z, "-2000012000018");
  VK(vk_vec_set)(v, 2, z);
  VK(vk_free)(z);
  return v;
}

struct Isolation {
  int vec;
  int threads;
  int h;
};

void isolate(void *data) {
  Isolation *w = (Isolation *)data;
  w->h = VK(vk_isolate_full)(w->vec, 0, w->threads, 0, 0, 1, 1);
}

TEST(MplInterrupt, AWrapperLeavesThroughMapleOnlyWhenItsComputationWasStopped) {
  Isolation w = {mignotte(), 1, 0};
  // The polls of a whole run.
  const long g0 = maplec_calls(kv, MAPLEC_GET_INTERRUPT_VALUE);
  ASSERT_EQ(maplec_run(kv, isolate, &w), MAPLEC_RETURNED);
  ASSERT_GE(w.h, 1);
  const long polls = maplec_calls(kv, MAPLEC_GET_INTERRUPT_VALUE) - g0;

  ASSERT_GE(polls, 2);
  VK(vk_free)(w.h);
  // The handle the next result would get.
  const int next = VK(vk_new_z)();
  VK(vk_free)(next);
  // Pending at the second poll: the call leaves through Maple's interrupt,
  // called once, and adopts nothing.
  const long checks = maplec_calls(kv, MAPLEC_CHECK_INTERRUPT);
  w.h = 0;
  maplec_interrupt(kv, 2);
  EXPECT_EQ(maplec_run(kv, isolate, &w), MAPLEC_INTERRUPTED);
  EXPECT_EQ(w.h, 0);
  EXPECT_EQ(maplec_calls(kv, MAPLEC_CHECK_INTERRUPT), checks + 1);
  EXPECT_EQ(maplec_interrupt_pending(kv), 0);
  EXPECT_EQ(VK(vk_last_error_code)(), -7);
  EXPECT_STREQ(VK(vk_last_error_msg)(), "interrupted by Maple");
  EXPECT_EQ(VK(vk_new_z)(), next);
  VK(vk_free)(next);
  // The same call then succeeds.
  ASSERT_EQ(maplec_run(kv, isolate, &w), MAPLEC_RETURNED);
  EXPECT_GE(w.h, 1);
  VK(vk_free)(w.h);
  // A stale -7 and an interrupt announced for a poll after the computation
  // (the count of polls varies by a few between runs): the handle is
  // returned, Maple's interrupt left alone.
  EXPECT_EQ(VK(vk_last_error_code)(), -7);
  maplec_interrupt(kv, (int)polls * 2);
  ASSERT_EQ(maplec_run(kv, isolate, &w), MAPLEC_RETURNED);
  EXPECT_GE(w.h, 1);
  EXPECT_EQ(maplec_calls(kv, MAPLEC_CHECK_INTERRUPT), checks + 1);
  maplec_interrupt(kv, 0);
  VK(vk_free)(w.h);
  // A wrapper that stops at its own checks after an interrupted one does
  // not hand Maple a later interrupt.
  maplec_interrupt(kv, 2);
  EXPECT_EQ(maplec_run(kv, isolate, &w), MAPLEC_INTERRUPTED);
  maplec_interrupt(kv, 1);
  EXPECT_EQ(VK(vk_isolate_full)(0, 0, 1, 0, 0, 1, 1), -1);
  EXPECT_EQ(maplec_calls(kv, MAPLEC_CHECK_INTERRUPT), checks + 2);
  maplec_interrupt(kv, 0);
}

TEST(MplThreads, ReportsOfEightThreadsReachMapleFromItsOwnThread) {
  maplec_transcript_clear(kv);
  VK(vk_set_verbose)(2);
  Isolation w = {mignotte(), 8, 0};
  EXPECT_EQ(maplec_run(kv, isolate, &w), MAPLEC_RETURNED);
  const int f = V({-2, 0, 1});
  const int list = L({f, V({0, 1}), V({1, 2})});
  const int h = VK(vk_real_solve)(list, -1, 2, 0, 200, 8, 0);
  VK(vk_set_verbose)(0);
  EXPECT_GE(w.h, 1);
  EXPECT_EQ(VK(vk_iso_nb)(w.h), 4);
  EXPECT_EQ(VK(vk_real_nsols)(h), 2);
  EXPECT_STRNE(maplec_transcript(kv), "");
  EXPECT_EQ(maplec_foreign_calls(kv), 0) << maplec_foreign_log(kv);
}

}  // namespace
