// The Wiedemann RUR: points with distinct coordinates (the eliminating
// polynomial from the roots, numerators against the coordinates times f'),
// katsura-6 and cyclic-5 (minimal polynomial against the Krylov one,
// numerators checked as elements of the quotient through table products),
// multiple points (numerators modulo the squarefree part), variables that do
// not separate (the generator's degree, one sequence, the early stop), D = 1,
// repeatability, the statistics, and no step slot charged by the engine.
#include "quotient/wiedemann.h"

#include <flint/nmod_poly.h>
#include <gtest/gtest.h>

#include <random>

#include <string>
#include <vector>

#include "poly/dup_zp.h"
#include "quotient/krylov.h"
#include "quotient/rur_steps_impl.h"
#include "quotient/wiedemann_impl.h"
#include "quotient_fixtures.h"
#include "runtime/sarn_sort.h"
#include "test_support.h"

namespace {

using qfix::Built;
using qfix::Fixture;
using qfix::Vec;

class Wiedemann : public MarkedHeapTest {};

Vec vec_of(const vec_zp32 &v) { return Vec(v.data, v.data + v.dim); }

uint32_t eval(const Vec &f, uint32_t x, uint32_t p) {
  uint32_t r = 0;
  for (size_t i = f.size(); i-- > 0;) r = qfix::addm(qfix::mulm(r, x, p), f[i], p);
  return r;
}

Vec derivative(const Vec &f, uint32_t p) {
  Vec d;
  for (size_t i = 1; i < f.size(); i++) d.push_back(qfix::mulm((uint32_t)i, f[i], p));
  return d;
}

// The output of one call, coords preset to a sentinel.
struct Output {
  dup_zp32 elim, minpoly;
  std::vector<dup_zp32> coords;
  std::vector<int> positions;
  int r = -1;
  void run(Built &b, int v) {
    const int n = b.q.nvars;
    vec_zp32_init(&elim);
    vec_zp32_init(&minpoly);
    coords.resize(n);
    positions.resize(n);
    for (int j = 0; j < n; j++) {
      vec_zp32_init2(&coords[j], 1);
      coords[j].data[0] = 12345;
      positions[j] = table_zp32_var_position(&b.t, j);
    }
    r = wiedemann_zp32_rur(&elim, &minpoly, coords.data(), positions.data(), n, &b.t, v);
  }
  bool untouched(int j) const { return vec_of(coords[j]) == Vec{12345}; }
};

// Points with distinct v-th coordinates: elim = prod (T - a_i), and
// coords[j](a_i) = x_j(P_i) f'(a_i) for the normal variables j != v.
TEST_F(Wiedemann, PointsWithDistinctCoordinates) {
  std::vector<Fixture> fs = {qfix::matrix_fixtures()[1], qfix::matrix_fixtures()[2], qfix::matrix_fixtures()[3]};
  for (const Fixture &f : fs) {
    Built b;
    qfix::build(&b, f);
    table_zp32_full(&b.t);
    const int D = b.q.dim;
    for (int v = 0; v < f.n; v++) {
      std::vector<uint32_t> roots;
      for (int i = 0; i < D; i++) roots.push_back(f.M[v][i][i]);
      Output o;
      o.run(b, v);
      ASSERT_EQ(o.r, 1) << f.name << " x" << v;
      const Vec elim = qfix::from_roots(roots, f.p);
      EXPECT_EQ(vec_of(o.elim), elim);
      EXPECT_EQ(vec_of(o.minpoly), elim);
      const Vec fd = derivative(elim, f.p);
      int checked = 0;
      for (int j = 0; j < f.n; j++) {
        if (j == v || o.positions[j] == 0) {
          EXPECT_TRUE(o.untouched(j)) << f.name << " x" << v << " coordinate " << j;
          continue;
        }
        const Vec r = vec_of(o.coords[j]);
        EXPECT_LE(r.size(), (size_t)D);
        for (int i = 0; i < D; i++)
          ASSERT_EQ(eval(r, roots[i], f.p), qfix::mulm(f.M[j][i][i], eval(fd, roots[i], f.p), f.p))
              << f.name << " x" << v << " coordinate " << j << " point " << i;
        checked++;
      }
      EXPECT_GT(checked, 0);
    }
    release(&b);
  }
}

// t^a as coordinates, through the table.
Vec power(Built &b, int v, int a) {
  Vec x(b.q.dim, 0);
  x[0] = 1;
  for (int i = 0; i < a; i++) {
    Vec y(x.size());
    EXPECT_EQ(table_zp32_mul_var(&b.t, x.data(), (int)x.size(), v, y.data()), 1);
    x = y;
  }
  return x;
}

// On katsura-6 and cyclic-5, with t the last variable: the minimal
// polynomial is Krylov's, and for a squarefree one r_j(t) = x_j f'(t) holds
// in the quotient.
TEST_F(Wiedemann, SystemsAgainstKrylovAndTheQuotient) {
  int concluded = 0;
  for (const Fixture &f : qfix::kf_fixtures()) {
    Built b;
    qfix::build(&b, f);
    table_zp32_full(&b.t);
    const int D = b.q.dim, v = f.n - 1;
    const uint32_t p = f.p;
    krylov_zp32 k;
    krylov_zp32_first_variable(&k, &b.t, v);
    Vec want(k.minpoly.data, k.minpoly.data + k.count);
    want.push_back(1);
    Output o;
    o.run(b, v);
    if (k.count < D) {
      EXPECT_EQ(o.r, 0) << f.name;
      krylov_zp32_clear(&k);
      release(&b);
      continue;
    }
    ASSERT_EQ(o.r, 1) << f.name;
    EXPECT_EQ(vec_of(o.minpoly), want) << f.name;
    std::vector<Vec> pw;
    for (int a = 0; a < D; a++) pw.push_back(power(b, v, a));
    auto element = [&](const Vec &g) {
      Vec e(D, 0);
      for (size_t a = 0; a < g.size(); a++)
        for (int i = 0; i < D; i++) e[i] = qfix::addm(e[i], qfix::mulm(g[a], pw[a][i], p), p);
      return e;
    };
    const Vec fsq = vec_of(o.elim);
    const bool squarefree = fsq == want;
    const Vec fd = element(derivative(fsq, p));
    int checked = 0;
    for (int j = 0; j < f.n; j++) {
      if (j == v || o.positions[j] == 0) {
        EXPECT_TRUE(o.untouched(j));
        continue;
      }
      if (!squarefree) continue;
      // x_j f'(t) as an element: x_j times the element f'(t).
      Vec lhs(D);
      ASSERT_EQ(table_zp32_mul_var(&b.t, fd.data(), D, j, lhs.data()), 1);
      EXPECT_EQ(element(vec_of(o.coords[j])), lhs) << f.name << " coordinate " << j;
      checked++;
    }
    EXPECT_GT(checked, 0) << f.name;
    concluded++;
    krylov_zp32_clear(&k);
    release(&b);
  }
  EXPECT_EQ(concluded, 1);  // katsura-6: its last variable separates; cyclic-5's does not
}

// Multiple points: x_0 separates points of multiplicity 4, 3 and 1; the
// numerators come modulo the squarefree part.
TEST_F(Wiedemann, MultiplePoints) {
  const uint32_t p = qfix::P30;
  Fixture f = qfix::matrix_fixtures()[5];  // jordan 2 var: (5, 7) x4, (11, 2) x3, (1, 1)
  Built b;
  qfix::build(&b, f);
  table_zp32_full(&b.t);
  Output o;
  o.run(b, 0);
  ASSERT_EQ(o.r, 1);
  EXPECT_EQ(vec_of(o.minpoly), qfix::from_roots({5, 5, 5, 5, 11, 11, 11, 1}, p));
  const Vec fsq = qfix::from_roots({5, 11, 1}, p);
  EXPECT_EQ(vec_of(o.elim), fsq);
  ASSERT_GT(o.positions[1], 0);
  const Vec r = vec_of(o.coords[1]);
  EXPECT_LE(r.size(), fsq.size() - 1);
  const Vec fd = derivative(fsq, p);
  const uint32_t ys[3][2] = {{5, 7}, {11, 2}, {1, 1}};
  for (auto &pt : ys) EXPECT_EQ(eval(r, pt[0], p), qfix::mulm(pt[1], eval(fd, pt[0], p), p));
  release(&b);
}

// Variables that do not separate: 0, the generator's degree, one sequence,
// nothing written.
TEST_F(Wiedemann, NotSeparating) {
  const uint32_t p = qfix::P30;
  std::vector<Fixture> fs = {
      qfix::matrix_fixtures()[4], qfix::matrix_fixtures()[7], qfix::matrix_fixtures()[8],
      // D = 60 with x_0 of degree 2: the early stop after 2L + 48 terms.
      qfix::tensor(
          "tensor degree 2 by 30",
          {qfix::from_roots({1, 2}, p), qfix::from_roots({3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                                          18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
                                                         p)},
          p)};
  for (const Fixture &f : fs) {
    Built b;
    qfix::build(&b, f);
    table_zp32_full(&b.t);
    const int D = b.q.dim;
    for (int v = 0; v < f.n; v++) {
      krylov_zp32 k;
      krylov_zp32_first_variable(&k, &b.t, v);
      const int d = k.count;
      krylov_zp32_clear(&k);
      ASSERT_LT(d, D) << f.name;
      wiedemann_stats before, after;
      wiedemann_zp32_stats(&before);
      Output o;
      o.run(b, v);
      wiedemann_zp32_stats(&after);
      EXPECT_EQ(o.r, 0);
      EXPECT_EQ(after.degree, d) << f.name << " x" << v;
      EXPECT_EQ(after.calls, before.calls + 1);
      EXPECT_EQ(after.full, before.full);
      EXPECT_EQ(after.dim, D);
      const int products = after.products - before.products;
      if (2 * d + 48 < 2 * D - 1)
        EXPECT_EQ(products, 2 * d + 48) << f.name << " x" << v << ": the early stop";
      else
        EXPECT_EQ(products, 2 * D - 1) << f.name << " x" << v;
      EXPECT_EQ(o.elim.dim, 0);
      EXPECT_EQ(o.minpoly.dim, 0);
      for (int j = 0; j < f.n; j++) EXPECT_TRUE(o.untouched(j));
    }
    release(&b);
  }
}

TEST_F(Wiedemann, DimensionOneRepeatabilityAndStatistics) {
  const uint32_t p = qfix::P30;
  wiedemann_zp32_stats_reset();
  Fixture one = qfix::points("one point", {{3, 4}}, p);
  Built b;
  qfix::build(&b, one);
  table_zp32_full(&b.t);
  Output o;
  o.run(b, 0);
  EXPECT_EQ(o.r, 0);
  wiedemann_stats st;
  wiedemann_zp32_stats(&st);
  EXPECT_EQ(st.calls, 1);
  EXPECT_EQ(st.dim, 1);
  EXPECT_EQ(st.degree, 0);
  EXPECT_EQ(st.products, 0);
  release(&b);

  Fixture f = qfix::kf_fixtures()[0];
  qfix::build(&b, f);
  table_zp32_full(&b.t);
  Output o1, o2;
  o1.run(b, f.n - 1);
  o2.run(b, f.n - 1);
  ASSERT_EQ(o1.r, o2.r);
  EXPECT_EQ(vec_of(o1.elim), vec_of(o2.elim));
  EXPECT_EQ(vec_of(o1.minpoly), vec_of(o2.minpoly));
  for (int j = 0; j < f.n; j++) EXPECT_EQ(vec_of(o1.coords[j]), vec_of(o2.coords[j]));
  wiedemann_zp32_stats(&st);
  EXPECT_EQ(st.calls, 3);
  EXPECT_EQ(st.dim, b.q.dim);
  EXPECT_EQ(st.full, 2 * o1.r);
  EXPECT_GE(st.products, 2 * (2 * b.q.dim - 1));
  EXPECT_EQ(st.singletons + st.dense, b.q.dim);
  EXPECT_GT(st.entries, 0);
  EXPECT_GT(st.t_products, 0.0);
  EXPECT_GT(st.t_bm, 0.0);
  wiedemann_zp32_stats(nullptr);
  wiedemann_zp32_stats_reset();
  wiedemann_zp32_stats(&st);
  EXPECT_EQ(st.calls, 0);
  EXPECT_EQ(st.products, 0);
  EXPECT_EQ(st.t_products, 0.0);
  EXPECT_EQ(st.entries, 0);
  release(&b);
}

TEST_F(Wiedemann, SubMulShift) {
  zp32_set_modulus(101);
  const zp32_mod mod = sarn_ts.sarn_zp32_mod;
  uint32_t C[6] = {1, 2, 3, 4, 5, 6};
  const uint32_t B[3] = {10, 0, 100};
  sub_mul_shift(C, B, 3, 2, 7, &mod);
  EXPECT_EQ(Vec(C, C + 6), (Vec{1, 2, (3 + 101 - 70) % 101, 4, (5 + 7 * 101 - 700) % 101, 6}));
}

// Berlekamp-Massey on sequences of linear recurrences of degree L (with D the
// room it has): the generator against FLINT's, and the give-up when the
// sequence needs more room than D + 2 coefficients.
TEST_F(Wiedemann, BerlekampMasseyAgainstFlint) {
  const uint32_t p = qfix::P30;
  zp32_set_modulus(p);
  const zp32_mod mod = sarn_ts.sarn_zp32_mod;
  std::mt19937_64 rng(31);
  for (int L : {1, 2, 5, 17, 40}) {
    const int D = 40;
    // a_(i+L) = sum_k r_k a_(i+k), random start.
    Vec r(L), a(2 * D);
    for (auto &x : r) x = (uint32_t)(rng() % p);
    for (int i = 0; i < 2 * D; i++) {
      if (i < L) {
        a[i] = (uint32_t)(rng() % p);
        continue;
      }
      uint32_t s = 0;
      for (int k = 0; k < L; k++) s = qfix::addm(s, qfix::mulm(r[k], a[i - L + k], p), p);
      a[i] = s;
    }
    Vec C(D + 2), B(D + 2), T(D + 2);
    wiedemann_bm w{C.data(), B.data(), T.data(), 0, 0, 0, 0};
    wiedemann_bm_start(&w, D);
    for (int i = 0; i < 2 * D; i++) ASSERT_EQ(wiedemann_bm_step(&w, a.data(), i, D, &mod), WIEDEMANN_BM_GO_ON);
    nmod_berlekamp_massey_t fb;
    nmod_berlekamp_massey_init(fb, p);
    std::vector<mp_limb_t> al(a.begin(), a.end());
    nmod_berlekamp_massey_add_points(fb, al.data(), 2 * D);
    nmod_berlekamp_massey_reduce(fb);
    const nmod_poly_struct *V = nmod_berlekamp_massey_V_poly(fb);
    ASSERT_EQ(w.L, (int)nmod_poly_degree(V)) << "L = " << L;
    // The monic generator, the reversal of C: FLINT's V made monic, and
    // x^L - sum r_k x^k.
    nmod_poly_t Vm;
    nmod_poly_init(Vm, p);
    nmod_poly_make_monic(Vm, V);
    Vec f(w.L + 1), want(w.L + 1);
    for (int k = 0; k <= w.L; k++) {
      f[k] = C[w.L - k];
      want[k] = (uint32_t)nmod_poly_get_coeff_ui(Vm, k);
    }
    nmod_poly_clear(Vm);
    EXPECT_EQ(f, want) << "L = " << L;
    Vec truth(L + 1);
    for (int k = 0; k < L; k++) truth[k] = qfix::subm(0, r[k], p);
    truth[L] = 1;
    EXPECT_EQ(f, truth) << "truth L = " << L;
    for (int k = w.L + 1; k < D + 2; k++) EXPECT_EQ(C[k], 0u);
    nmod_berlekamp_massey_clear(fb);
  }
  // Room for D = 4: a sequence of order 20 makes the update need more.
  Vec a(40);
  for (auto &x : a) x = (uint32_t)(rng() % p);
  Vec C(6), B(6), T(6);
  wiedemann_bm w{C.data(), B.data(), T.data(), 0, 0, 0, 0};
  wiedemann_bm_start(&w, 4);
  int i = 0;
  while (i < 40 && wiedemann_bm_step(&w, a.data(), i, 4, &mod) == WIEDEMANN_BM_GO_ON) i++;
  EXPECT_LT(i, 40);
}

// The engine keeps its phase times in its statistics and charges no step
// slot itself: its caller charges the slots from those times, once.
TEST_F(Wiedemann, ChargesNoStepSlot) {
  Fixture f = qfix::matrix_fixtures()[2];
  Built b;
  qfix::build(&b, f);
  table_zp32_full(&b.t);
  for (double &s : sarn_rur_steps) s = 0;
  rur_steps_enable(1);
  wiedemann_zp32_stats_reset();
  Output o;
  o.run(b, 0);
  rur_steps_enable(0);
  ASSERT_EQ(o.r, 1);
  for (double s : sarn_rur_steps) EXPECT_EQ(s, 0.0);
  wiedemann_stats st;
  wiedemann_zp32_stats(&st);
  EXPECT_GT(st.products, 0);
  EXPECT_GE(st.t_products, 0.0);
  EXPECT_GE(st.t_bm, 0.0);
  release(&b);
}

}  // namespace
