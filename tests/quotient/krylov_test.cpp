// Krylov sequences on the table: minimal polynomials against FLINT's
// nmod_mat_minpoly of the operator (full and cyclic tables), constants and
// D = 1, the work bound against the cost recomputed from the vectors, the
// bivariate levels (generators vanish through table products, the staircase
// against the rank of the products t^a y^b 1, interpolants, restored
// echelons, captured rows against their relations), characteristic
// polynomials against nmod_mat_charpoly (by the table and by a matrix
// callback), the failures, and the timer slots.
#include "quotient/krylov.h"

#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>
#include <gtest/gtest.h>
#include <limits.h>

#include <map>

#include <random>
#include <string>
#include <vector>

#include "quotient/mulop_impl.h"
#include "quotient/rur_steps_impl.h"
#include "quotient_fixtures.h"
#include "runtime/sarn_sort.h"
#include "runtime/sarn_state_impl.h"
#include "test_support.h"

namespace {

using qfix::Built;
using qfix::Fixture;
using qfix::Mat;
using qfix::Vec;

class Krylov : public MarkedHeapTest {};

std::vector<Fixture> all_fixtures() {
  std::vector<Fixture> all = qfix::matrix_fixtures();
  for (Fixture &f : qfix::kf_fixtures()) all.push_back(f);
  return all;
}

// The operator of x_v in the normal basis: column j is x_v m_j.
Mat operator_matrix(const Built &b, int v) {
  const int D = b.q.dim;
  Mat m(D, Vec(D, 0));
  for (int j = 0; j < D; j++) {
    const Vec col = qfix::row_of(b.t, b.q.table.data[(size_t)v * D + j]);
    for (int i = 0; i < D; i++) m[i][j] = col[i];
  }
  return m;
}

void to_flint(nmod_mat_t a, const Mat &m, uint32_t p) {
  nmod_mat_init(a, (slong)m.size(), (slong)m.size(), p);
  for (size_t i = 0; i < m.size(); i++)
    for (size_t j = 0; j < m.size(); j++) nmod_mat_entry(a, i, j) = m[i][j];
}

Vec poly_vec(const nmod_poly_t f) {
  Vec out((size_t)nmod_poly_length(f));
  for (size_t i = 0; i < out.size(); i++) out[i] = (uint32_t)nmod_poly_get_coeff_ui(f, (slong)i);
  return out;
}

Vec flint_minpoly(const Mat &m, uint32_t p) {
  nmod_mat_t a;
  to_flint(a, m, p);
  nmod_poly_t f;
  nmod_poly_init(f, p);
  nmod_mat_minpoly(f, a);
  Vec out = poly_vec(f);
  nmod_poly_clear(f);
  nmod_mat_clear(a);
  return out;
}

Vec flint_charpoly(const Mat &m, uint32_t p) {
  nmod_mat_t a;
  to_flint(a, m, p);
  nmod_poly_t f;
  nmod_poly_init(f, p);
  nmod_mat_charpoly(f, a);
  Vec out = poly_vec(f);
  nmod_poly_clear(f);
  nmod_mat_clear(a);
  return out;
}

// The monic minimal polynomial of a record, leading 1 included.
Vec minpoly_of(const krylov_zp32 &k) {
  Vec out(k.minpoly.data, k.minpoly.data + k.count);
  out.push_back(1);
  return out;
}

Vec vec_of(const vec_zp32 &v) { return Vec(v.data, v.data + v.dim); }

// The rank of a list of vectors modulo p.
size_t rank_of(std::vector<Vec> rows, uint32_t p) {
  size_t r = 0;
  const size_t n = rows.empty() ? 0 : rows[0].size();
  for (size_t c = 0; c < n && r < rows.size(); c++) {
    size_t piv = r;
    while (piv < rows.size() && rows[piv][c] == 0) piv++;
    if (piv == rows.size()) continue;
    std::swap(rows[r], rows[piv]);
    const uint32_t inv = qfix::invm(rows[r][c], p);
    for (size_t i = r + 1; i < rows.size(); i++) {
      const uint32_t f = qfix::mulm(rows[i][c], inv, p);
      if (!f) continue;
      for (size_t j = c; j < n; j++) rows[i][j] = qfix::subm(rows[i][j], qfix::mulm(f, rows[r][j], p), p);
    }
    r++;
  }
  return r;
}

// x_v times a vector of D coordinates through the table.
Vec times(Built &b, int v, const Vec &x) {
  Vec out(x.size());
  EXPECT_EQ(table_zp32_mul_var(&b.t, x.data(), (int)x.size(), v, out.data()), 1);
  return out;
}

// t^a y^e 1 through the table, each computed once from t^a y^(e-1) 1 or
// t^(a-1) 1.
struct Monomials {
  Built &b;
  int v, w;
  std::map<std::pair<int, int>, Vec> known;
  const Vec &operator()(int a, int e) {
    auto it = known.find({a, e});
    if (it != known.end()) return it->second;
    Vec x;
    if (a == 0 && e == 0) {
      x.assign(b.q.dim, 0);
      x[0] = 1;
    } else if (e > 0) {
      x = times(b, w, (*this)(a, e - 1));
    } else {
      x = times(b, v, (*this)(a - 1, 0));
    }
    return known[{a, e}] = x;
  }
};

// The element sum_j g_j(t) y^j of the quotient.
Vec evaluate(Monomials &mon, const bup_zp32 &g) {
  const uint32_t p = mon.b.t.mod.p;
  Vec acc(mon.b.q.dim, 0);
  for (int j = 0; j < g.dim; j++)
    for (int a = 0; a < g.data[j].dim; a++) {
      const uint32_t c = g.data[j].data[a];
      if (!c) continue;
      const Vec &m = mon(a, j);
      for (size_t i = 0; i < acc.size(); i++) acc[i] = qfix::addm(acc[i], qfix::mulm(c, m[i], p), p);
    }
  return acc;
}

// The pivot columns of a record's echelon.
std::vector<int> pivot_columns(const krylov_zp32 &k) {
  std::vector<int> out;
  for (int c = 0; c <= k.dim; c++)
    if (k.rows[c].dim) out.push_back(c);
  return out;
}

TEST_F(Krylov, MinimalPolynomialMatchesFlint) {
  for (const Fixture &f : all_fixtures()) {
    Built b;
    qfix::build(&b, f);
    table_zp32_full(&b.t);
    const int D = b.q.dim;
    for (int v = 0; v < f.n; v++) {
      const Mat M = operator_matrix(b, v);
      krylov_zp32 k;
      krylov_zp32_first_variable(&k, &b.t, v);
      ASSERT_EQ(k.dim, D);
      const Vec want = flint_minpoly(M, f.p);
      ASSERT_EQ(minpoly_of(k), want) << f.name << " x" << v;
      // The kept vectors are M^h e_0, and the echelon has one row per
      // vector after w_0.
      Vec x(D, 0);
      x[0] = 1;
      for (int h = 0; h < k.count; h++) {
        ASSERT_EQ(Vec(k.vectors[h].data + 1, k.vectors[h].data + D + 1), x) << f.name << " x" << v << " w" << h;
        EXPECT_EQ(k.vectors[h].data[0], 0u);
        x = qfix::mat_vec(M, x, f.p);
      }
      EXPECT_EQ((int)pivot_columns(k).size(), k.count - 1) << f.name << " x" << v;
      if (k.count == D) {
        // Separating: a row in every column 1 .. D - 1.
        for (int c = 1; c < D; c++) EXPECT_GT(k.rows[c].dim, 0) << f.name << " x" << v << " column " << c;
        EXPECT_EQ(k.span, D);
      }
      krylov_zp32_clear(&k);
      EXPECT_EQ(k.dim, 0);
      EXPECT_EQ(k.count, 0);
      EXPECT_EQ(k.span, 0);

      // The same from a table closed only for x_v.
      Built c;
      qfix::build(&c, f);
      table_zp32_cyclic(&c.t, v);
      krylov_zp32_first_variable(&k, &c.t, v);
      EXPECT_EQ(minpoly_of(k), want) << f.name << " x" << v << " cyclic";
      krylov_zp32_clear(&k);
      release(&c);
    }
    release(&b);
  }
}

TEST_F(Krylov, ConstantVariableAndDimensionOne) {
  const uint32_t p = qfix::P30;
  struct Case {
    Fixture f;
    int v;
    uint32_t a;
  };
  std::vector<Case> cases = {
      {qfix::points("x0 = 5 on three points", {{5, 1}, {5, 2}, {5, 3}}, p), 0, 5},
      {qfix::points("x1 = 0 on two points", {{4, 0}, {9, 0}}, p), 1, 0},
      {qfix::points("one point", {{3, 4}}, p), 0, 3},
      {qfix::points("one point, second variable", {{3, 4}}, p), 1, 4},
  };
  for (Case &cs : cases) {
    Built b;
    qfix::build(&b, cs.f);
    table_zp32_full(&b.t);
    krylov_zp32 k;
    krylov_zp32_first_variable(&k, &b.t, cs.v);
    EXPECT_EQ(k.count, 1) << cs.f.name;
    EXPECT_EQ(k.span, 1) << cs.f.name;
    EXPECT_EQ(vec_of(k.minpoly), Vec{cs.a ? p - cs.a : 0}) << cs.f.name;
    EXPECT_EQ(minpoly_of(k), flint_minpoly(operator_matrix(b, cs.v), p)) << cs.f.name;
    krylov_zp32_clear(&k);
    release(&b);
  }
}

TEST_F(Krylov, WorkBound) {
  std::vector<Fixture> fs = {qfix::kf_fixtures()[0], qfix::matrix_fixtures()[3], qfix::matrix_fixtures()[5]};
  for (const Fixture &f : fs) {
    Built b;
    qfix::build(&b, f);
    table_zp32_full(&b.t);
    const int D = b.q.dim;
    for (int v = 0; v < f.n; v++) {
      krylov_zp32 k;
      krylov_zp32_first_variable(&k, &b.t, v);
      const Vec want = minpoly_of(k);
      if (k.count < 2) {
        krylov_zp32_clear(&k);
        continue;
      }
      // The cost the bound charges, recomputed from the vectors: per vector
      // w_h (h = 2 .. d) 2 (D + 1) + (h - 2) (D + 1), the singleton columns
      // and the dense columns where w_(h-1) is non-zero.
      mulop_zp32 op;
      mulop_zp32_assemble(&op, &b.t, v);
      uint64_t cost = 0, entries = op.nsingle;
      for (int c = 0; c < op.ndense; c++) entries += op.dense_len.data[c];
      for (int h = 2; h <= k.count; h++) {
        cost += 2 * (uint64_t)(D + 1) + (uint64_t)(h - 2) * (D + 1) + op.nsingle;
        for (int c = 0; c < op.ndense; c++)
          if (k.vectors[h - 1].data[op.dense_col.data[c] + 1]) cost += op.dense_len.data[c];
      }
      mulop_zp32_clear(&op);
      krylov_zp32_clear(&k);
      EXPECT_EQ((uint64_t)sarn_mulop_last_shape.entries, entries);
      // The largest bound whose budget floor(2 D entries / bound) covers the
      // cost completes; one more gives up.
      const uint64_t top = 2 * (uint64_t)D * entries / cost;
      for (uint64_t bound : {top, top + 1, (uint64_t)1, (uint64_t)32}) {
        if (bound == 0 || bound > INT_MAX) continue;
        const int r = krylov_zp32_first_variable_bounded(&k, &b.t, v, (int)bound);
        const bool done = cost <= 2 * (uint64_t)D * entries / bound;
        ASSERT_EQ(r, done ? 1 : 0) << f.name << " x" << v << " bound " << bound;
        if (r) {
          EXPECT_EQ(minpoly_of(k), want);
          krylov_zp32_clear(&k);
        } else {
          EXPECT_EQ(k.dim, 0);
          EXPECT_EQ(k.count, 0);
          EXPECT_EQ(k.span, 0);
        }
      }
      for (int bound : {0, -7}) {
        ASSERT_EQ(krylov_zp32_first_variable_bounded(&k, &b.t, v, bound), 1);
        EXPECT_EQ(minpoly_of(k), want);
        krylov_zp32_clear(&k);
      }
      // A budget of 0 gives up before the first product, the heap back at
      // its place.
      vemo_heap *h = sarn_ts.vemo_default_heap;
      const vemo_page *page = h->current;
      const char *cur = h->current->cur;
      sarn_mulop_last_shape = mulop_shape{0, 0, 0, 0};
      ASSERT_EQ(krylov_zp32_first_variable_bounded(&k, &b.t, v, INT_MAX), 0);
      EXPECT_EQ(k.dim, 0);
      EXPECT_EQ(k.count, 0);
      EXPECT_EQ(k.span, 0);
      EXPECT_EQ(k.rows, nullptr);
      EXPECT_EQ(k.vectors, nullptr);
      EXPECT_EQ(h->current, page);
      EXPECT_EQ(h->current->cur, cur);
      EXPECT_EQ((uint64_t)sarn_mulop_last_shape.entries, entries);  // assembled, then given up
      krylov_zp32_clear(&k);
    }
    release(&b);
  }
}

// The staircase of the levels' output: sum over y-degrees of the t-degrees
// left below the generators (the minimal polynomial's degree at level 0);
// the last generator has t-degree 0.
int staircase(const bivlex_zp32 &out, int d) {
  int total = 0, A = d, b = 0;
  for (int g = 0; g < out.ngens; g++) {
    const bup_zp32 &gen = out.gens[g];
    const int gb = gen.dim - 1, ga = gen.data[gb].dim - 1;
    total += A * (gb - b);
    b = gb;
    A = ga;
  }
  EXPECT_EQ(A, 0);
  return total;
}

TEST_F(Krylov, LevelsVanishAndSpanTheStaircase) {
  for (const Fixture &f : all_fixtures()) {
    if (f.n < 2) continue;
    Built b;
    qfix::build(&b, f);
    table_zp32_full(&b.t);
    const int D = b.q.dim;
    for (int v = 0; v < f.n; v++) {
      if (f.M.empty() && v != 0 && v != f.n - 1) continue;  // the systems: two variables as t
      krylov_zp32 k;
      krylov_zp32_first_variable(&k, &b.t, v);
      const int span0 = k.span;
      const std::vector<int> piv0 = pivot_columns(k);
      const Vec pivinv0 = vec_of(k.pivinv);
      const std::vector<int> pivot_of0(k.pivot_of.data, k.pivot_of.data + D + 1);
      int calls = 0;
      for (int w = 0; w < f.n; w++) {
        if (w == v) continue;
        calls++;
        Monomials mon{b, v, w, {}};
        bivlex_zp32 out;
        krylov_zp32_biv_lex(&out, &b.t, &k, w);
        EXPECT_EQ(out.var, w);
        ASSERT_GE(out.ngens, 1) << f.name;
        int prev = 0;
        for (int g = 0; g < out.ngens; g++) {
          const bup_zp32 &gen = out.gens[g];
          EXPECT_GT(gen.dim - 1, prev) << f.name << " t=x" << v << " y=x" << w;
          prev = gen.dim - 1;
          const dup_zp32 &lead = gen.data[gen.dim - 1];
          EXPECT_EQ(lead.data[lead.dim - 1], 1u);
          EXPECT_EQ(evaluate(mon, gen), Vec(D, 0)) << f.name << " t=x" << v << " y=x" << w << " gen " << g;
        }
        // The number of standard monomials equals the dimension of the span
        // of the t^a y^b 1 (small quotients only).
        if (D <= 40) {
          std::vector<Vec> vecs;
          for (int a = 0; a < D; a++)
            for (int e = 0; e < D; e++) vecs.push_back(mon(a, e));
          EXPECT_EQ((size_t)staircase(out, k.count), rank_of(vecs, f.p)) << f.name << " t=x" << v << " y=x" << w;
        }
        // The echelon is back as it was.
        EXPECT_EQ(k.span, span0);
        EXPECT_EQ(pivot_columns(k), piv0);
        EXPECT_EQ(vec_of(k.pivinv), pivinv0);
        EXPECT_EQ(std::vector<int>(k.pivot_of.data, k.pivot_of.data + D + 1), pivot_of0);
        // After a first call for another variable, a fresh record answers
        // the same.
        if (calls != 2) {
          bivlex_zp32_clear(&out);
          continue;
        }
        krylov_zp32 fresh;
        krylov_zp32_first_variable(&fresh, &b.t, v);
        bivlex_zp32 again;
        krylov_zp32_biv_lex(&again, &b.t, &fresh, w);
        ASSERT_EQ(again.ngens, out.ngens);
        for (int g = 0; g < out.ngens; g++) EXPECT_EQ(bup_zp32_equal(&again.gens[g], &out.gens[g]), 1);
        bivlex_zp32_clear(&again);
        krylov_zp32_clear(&fresh);
        bivlex_zp32_clear(&out);
      }
      krylov_zp32_clear(&k);
    }
    release(&b);
  }
}

TEST_F(Krylov, InterpolantOnPoints) {
  // Points with distinct first coordinates: x_w = g(x_0), g the interpolant.
  const uint32_t p = qfix::P30;
  Fixture f = qfix::random_points("points 3x30", 3, 30, p, 9);
  Built b;
  qfix::build(&b, f);
  table_zp32_full(&b.t);
  krylov_zp32 k;
  krylov_zp32_first_variable(&k, &b.t, 0);
  ASSERT_EQ(k.count, 30);
  nmod_poly_t g;
  nmod_poly_init(g, p);
  std::vector<mp_limb_t> xs(30), ys(30);
  for (int w = 1; w < 3; w++) {
    for (int i = 0; i < 30; i++) {
      xs[i] = f.M[0][i][i];
      ys[i] = f.M[w][i][i];
    }
    nmod_poly_interpolate_nmod_vec(g, xs.data(), ys.data(), 30);
    nmod_poly_neg(g, g);
    bivlex_zp32 out;
    krylov_zp32_biv_lex(&out, &b.t, &k, w);
    ASSERT_EQ(out.ngens, 1);
    ASSERT_EQ(out.gens[0].dim, 2);
    EXPECT_EQ(vec_of(out.gens[0].data[1]), Vec{1});
    EXPECT_EQ(vec_of(out.gens[0].data[0]), poly_vec(g));
    bivlex_zp32_clear(&out);
  }
  nmod_poly_clear(g);
  krylov_zp32_clear(&k);
  release(&b);
}

TEST_F(Krylov, CapturedRowsReproduceTheirRelations) {
  std::vector<Fixture> fs = qfix::matrix_fixtures();
  fs.push_back(qfix::kf_fixtures()[1]);
  for (const Fixture &f : fs) {
    if (f.n < 2) continue;
    Built b;
    qfix::build(&b, f);
    table_zp32_full(&b.t);
    const int D = b.q.dim;
    const uint32_t p = f.p;
    for (int v = 0; v < f.n; v++)
      for (int w = 0; w < f.n; w++) {
        if (w == v) continue;
        krylov_zp32 k;
        krylov_zp32_first_variable(&k, &b.t, v);
        Monomials mon{b, v, w, {}};
        bivlex_zp32 plain, out;
        krylov_zp32_biv_lex(&plain, &b.t, &k, w);
        bivrows_zp32 rows;
        krylov_zp32_biv_lex_rows(&out, &rows, &b.t, &k, w);
        ASSERT_EQ(out.ngens, plain.ngens);
        for (int g = 0; g < out.ngens; g++) EXPECT_EQ(bup_zp32_equal(&out.gens[g], &plain.gens[g]), 1);
        int sum = 0;
        for (int l = 0; l < rows.per_level.dim; l++) sum += rows.per_level.data[l];
        ASSERT_EQ(sum, rows.count);
        EXPECT_EQ(rows.per_level.data[rows.per_level.dim - 1], 0) << "the last level installs nothing";
        EXPECT_EQ(k.count + rows.count, staircase(out, k.count));
        // Row i of level e stands for t^i y^e: its coordinates, less the
        // source and the prefix's combination of the level's earlier rows,
        // lie in the span of the earlier levels.
        std::vector<Vec> earlier;
        for (int a = 0; a < k.count; a++) earlier.push_back(mon(a, 0));
        int at = 0;
        for (int e = 1; e <= rows.per_level.dim; e++) {
          const int n = rows.per_level.data[e - 1];
          std::vector<Vec> level;
          for (int i = 0; i < n; i++, at++) {
            const uint32_t *row = rows.rows[at];
            int c = 0;
            while (row[c + 1] == 0) c++;
            for (int j = 0; j <= c; j++) ASSERT_EQ(row[j], 0u);
            const uint32_t pivot = qfix::invm(rows.pivinv[at], p);
            EXPECT_EQ(row[c + 1], 1u) << "normalised row";
            const Vec src = mon(i, e);
            Vec r(D);
            for (int j = 0; j < D; j++) r[j] = qfix::subm(qfix::mulm(row[j + 1], pivot, p), src[j], p);
            for (int l = 0; l < i; l++)
              for (int j = 0; j < D; j++) r[j] = qfix::subm(r[j], qfix::mulm(rows.prefix[at][l], level[l][j], p), p);
            std::vector<Vec> with = earlier;
            with.push_back(r);
            EXPECT_EQ(rank_of(with, p), rank_of(earlier, p)) << f.name << " level " << e << " row " << i;
            level.push_back(src);
          }
          for (Vec &x : level) earlier.push_back(x);
        }
        bivrows_zp32_clear(&rows);
        EXPECT_EQ(rows.count, 0);
        EXPECT_EQ(rows.rows, nullptr);
        bivlex_zp32_clear(&plain);
        bivlex_zp32_clear(&out);
        krylov_zp32_clear(&k);
      }
    release(&b);
  }
}

TEST_F(Krylov, KeepLeavesTheLevelRows) {
  Fixture f = qfix::matrix_fixtures()[7];  // tensor, 2 variables: x_0 is not separating
  Built b;
  qfix::build(&b, f);
  table_zp32_full(&b.t);
  krylov_zp32 k;
  krylov_zp32_first_variable(&k, &b.t, 0);
  const size_t before = pivot_columns(k).size();
  bivlex_zp32 out, kept;
  bivrows_zp32 rows;
  krylov_zp32_biv_lex_rows(&out, &rows, &b.t, &k, 1);
  krylov_zp32_biv_lex_keep(&kept, &b.t, &k, 1);
  ASSERT_EQ(kept.ngens, out.ngens);
  for (int g = 0; g < out.ngens; g++) EXPECT_EQ(bup_zp32_equal(&kept.gens[g], &out.gens[g]), 1);
  EXPECT_GT(rows.count, 0);
  EXPECT_EQ(pivot_columns(k).size(), before + rows.count);
  bivrows_zp32_clear(&rows);
  bivlex_zp32_clear(&out);
  bivlex_zp32_clear(&kept);
  krylov_zp32_clear(&k);
  release(&b);
}

TEST_F(Krylov, CharacteristicPolynomialMatchesFlint) {
  for (const Fixture &f : all_fixtures()) {
    Built b;
    qfix::build(&b, f);
    table_zp32_full(&b.t);
    const int D = b.q.dim;
    for (int v = 0; v < f.n; v++) {
      krylov_zp32 k;
      krylov_zp32_first_variable(&k, &b.t, v);
      vec_zp32 out;
      vec_zp32_init(&out);
      vec_intgr degrees;
      vec_intgr_init(&degrees);
      krylov_zp32_charpoly(&out, &k, &b.t, v, nullptr, &degrees);
      EXPECT_EQ(vec_of(out), flint_charpoly(operator_matrix(b, v), f.p)) << f.name << " x" << v;
      int sum = 0;
      for (int i = 0; i < degrees.dim; i++) sum += degrees.data[i];
      EXPECT_EQ(sum, D);
      EXPECT_EQ(degrees.data[0], k.count);
      if (k.count == D) {
        EXPECT_EQ(vec_of(out), minpoly_of(k));
        EXPECT_EQ(degrees.dim, 1);
      } else {
        // With start = t^d in place of the minimal polynomial, the table
        // entry gives t^d times the other chains' product.
        const int d = k.count;
        vec_zp32 first, start, got;
        vec_zp32_init2(&first, d + 1);
        const Vec mp = minpoly_of(k);
        std::copy(mp.begin(), mp.end(), first.data);
        vec_zp32_init2(&start, d + 1);
        std::fill(start.data, start.data + d, 0u);
        start.data[d] = 1;
        vec_zp32_init(&got);
        chiech_zp32 *ch = krylov_zp32_chiech(&k, &b.t);
        krylov_zp32_charpoly_table(&got, ch, &b.t, v, &first, &start, nullptr);
        chiech_zp32_free(ch);
        nmod_poly_t cp, fp, q;
        nmod_poly_init(cp, f.p);
        nmod_poly_init(fp, f.p);
        nmod_poly_init(q, f.p);
        for (int i = 0; i < out.dim; i++) nmod_poly_set_coeff_ui(cp, i, out.data[i]);
        for (int i = 0; i <= d; i++) nmod_poly_set_coeff_ui(fp, i, mp[i]);
        nmod_poly_div(q, cp, fp);
        nmod_poly_shift_left(q, q, d);
        EXPECT_EQ(vec_of(got), poly_vec(q)) << f.name << " x" << v;
        nmod_poly_clear(q);
        nmod_poly_clear(fp);
        nmod_poly_clear(cp);
      }
      vec_intgr_clear(&degrees);
      vec_zp32_clear(&out);
      krylov_zp32_clear(&k);
    }
    release(&b);
  }
}

// A dense operator as a product callback.
struct Dense {
  Mat m;
  uint32_t p;
};
void dense_apply(void *ctx, uint32_t *out, const uint32_t *in) {
  const Dense *d = (const Dense *)ctx;
  const Vec x(in, in + d->m.size());
  const Vec y = qfix::mat_vec(d->m, x, d->p);
  std::copy(y.begin(), y.end(), out);
}

TEST_F(Krylov, CharpolyByMatrixCallback) {
  const uint32_t p = qfix::P30;
  std::mt19937_64 rng(23);
  zp32_set_modulus(p);
  const zp32_mod mod = sarn_ts.sarn_zp32_mod;
  for (int D : {1, 7, 40}) {
    // Block diagonal with a repeated block, so that e_0's chain is short and
    // several chains are needed.
    const int blk = D >= 7 ? 3 : 1;
    Mat B(blk, Vec(blk));
    for (auto &r : B)
      for (auto &x : r) x = (uint32_t)(rng() % p);
    Dense dn{Mat(D, Vec(D, 0)), p};
    for (int i = 0; i + blk <= D; i += blk)
      for (int r = 0; r < blk; r++)
        for (int c = 0; c < blk; c++) dn.m[i + r][i + c] = B[r][c];
    for (int i = D - D % blk; i < D; i++)
      for (int j = 0; j < D; j++) dn.m[i][j] = (uint32_t)(rng() % p);
    // The first chain: the Krylov vectors of e_0 until the first dependent.
    chiech_zp32 *ch = chiech_zp32_new((uint32_t)D, &mod, 0);
    std::vector<Vec> chain;
    Vec x(D, 0);
    x[0] = 1;
    for (int i = 0; i <= D; i++) {
      chain.push_back(x);
      x = qfix::mat_vec(dn.m, x, p);
    }
    std::vector<const uint32_t *> ptrs;
    for (auto &c : chain) ptrs.push_back(c.data());
    uint32_t pos = 0;
    ASSERT_EQ(chiech_zp32_chain(ch, ptrs.data(), (uint32_t)ptrs.size(), &pos), 1);
    vec_zp32 first, out;
    vec_zp32_init2(&first, (int)pos + 1);
    std::copy(ch->relation, ch->relation + pos + 1, first.data);
    vec_zp32_init(&out);
    vec_intgr degrees;
    vec_intgr_init(&degrees);
    krylov_zp32_charpoly_by(&out, ch, nullptr, dense_apply, &dn, &first, nullptr, &degrees);
    EXPECT_EQ(vec_of(out), flint_charpoly(dn.m, p)) << "D = " << D;
    int sum = 0;
    for (int i = 0; i < degrees.dim; i++) sum += degrees.data[i];
    EXPECT_EQ(sum, D);
    EXPECT_EQ(degrees.data[0], (int)pos);
    chiech_zp32_free(ch);
    vec_intgr_clear(&degrees);
    vec_zp32_clear(&out);
    vec_zp32_clear(&first);
  }
}

TEST_F(Krylov, Failures) {
  std::string msg;
  // An operator row missing: the table only filled.
  Fixture f = qfix::matrix_fixtures()[7];  // tensor, 2 variables
  Built b;
  qfix::build(&b, f);
  krylov_zp32 k;
  EXPECT_EQ(catch_code([&] { krylov_zp32_first_variable(&k, &b.t, 1); }, &msg), SARN_EINTERNAL);
  EXPECT_EQ(msg, "assembling the operator on an incomplete table");
  // A level reaching a missing row: the row of x_2 1 dropped from a full
  // table.
  Fixture g = qfix::matrix_fixtures()[8];  // tensor, 3 variables
  Built c;
  qfix::build(&c, g);
  table_zp32_full(&c.t);
  krylov_zp32_first_variable(&k, &c.t, 0);
  const int x2 = c.q.table.data[2 * c.q.dim];
  const int saved = c.t.row_len.data[x2];
  c.t.row_len.data[x2] = 0;
  bivlex_zp32 out;
  EXPECT_EQ(catch_code([&] { krylov_zp32_biv_lex(&out, &c.t, &k, 2); }, &msg), SARN_EINTERNAL);
  EXPECT_EQ(msg, "bivariate basis: the table is missing a row (variable 3)");
  c.t.row_len.data[x2] = saved;
  // A start polynomial of the wrong degree.
  vec_zp32 start, res;
  vec_zp32_init2(&start, 1);
  start.data[0] = 1;
  vec_zp32_init(&res);
  EXPECT_EQ(catch_code([&] { krylov_zp32_charpoly(&res, &k, &c.t, 0, &start, nullptr); }, &msg), SARN_EINTERNAL);
  EXPECT_EQ(msg, "characteristic polynomial: degree " + std::to_string(c.q.dim - k.count) +
                     " in a quotient of dimension " + std::to_string(c.q.dim));
  release(&c);
  release(&b);
}

double fake_now = 0;
double fake_clock() { return fake_now += 1.0; }

TEST_F(Krylov, TimerSlots) {
  Fixture f = qfix::matrix_fixtures()[7];  // tensor, 2 variables: x_0 is not separating, so chains are filled
  Built b;
  qfix::build(&b, f);
  table_zp32_full(&b.t);
  rur_steps_clock = fake_clock;
  const int slots[] = {RUR_STEP_MINPOLY, RUR_STEP_BIVLEX, RUR_STEP_CHARPOLY, RUR_STEP_ELIM};
  for (int on : {0, 1}) {
    for (double &s : sarn_rur_steps) s = 0;
    rur_steps_enable(on);
    krylov_zp32 k;
    krylov_zp32_first_variable(&k, &b.t, 0);
    bivlex_zp32 out;
    krylov_zp32_biv_lex(&out, &b.t, &k, 1);
    vec_zp32 cp;
    vec_zp32_init(&cp);
    krylov_zp32_charpoly(&cp, &k, &b.t, 0, nullptr, nullptr);
    ASSERT_LT(k.count, b.q.dim);
    for (int s : slots)
      if (on)
        EXPECT_GT(sarn_rur_steps[s], 0.0) << "slot " << s;
      else
        EXPECT_EQ(sarn_rur_steps[s], 0.0) << "slot " << s;
    vec_zp32_clear(&cp);
    bivlex_zp32_clear(&out);
    krylov_zp32_clear(&k);
  }
  rur_steps_enable(0);
  rur_steps_clock = sarn_clock;
  release(&b);
}

}  // namespace
