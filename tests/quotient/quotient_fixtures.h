// Fixtures of the quotient-algebra tests: reduced DRL bases modulo p whose
// quotient is known independently.
//
// From commuting N x N matrices M_0 ... M_{n-1} and a vector e, the ideal
// {f : f(M) e = 0} has the reduced DRL basis that the linear algebra on the
// vectors m(M) e finds when monomials are taken in increasing DRL: a
// monomial whose vector depends on those of the normal monomials before it
// gives a basis element, the others are normal.  The quotient is then the
// span of those vectors, and x_v acts on it as M_v: a product x_v m_j in the
// normal basis, mapped back through the vectors, must equal M_v (m_j(M) e).
//
// Diagonal matrices give the ideal of a point set (x_v acts pointwise),
// Jordan blocks give multiple points, companion matrices in tensor position
// give the bases {f_i(x_i)}.  Systems from kf files give their bases through
// the F4 system object.
#ifndef SARN_QUOTIENT_FIXTURES_H
#define SARN_QUOTIENT_FIXTURES_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "groebner/gb_f4c.h"
#include "quotient/quotient.h"
#include "quotient/table.h"
#include "types/polys.h"
#include "types/primes.h"

namespace qfix {

using Mon = std::vector<int>;
using Vec = std::vector<uint32_t>;
using Mat = std::vector<Vec>;  // rows

constexpr uint32_t P30 = 1073741789u;  // the largest prime below 2^30

inline uint32_t mulm(uint32_t a, uint32_t b, uint32_t p) { return (uint32_t)((uint64_t)a * b % p); }
inline uint32_t addm(uint32_t a, uint32_t b, uint32_t p) { return (uint32_t)(((uint64_t)a + b) % p); }
inline uint32_t subm(uint32_t a, uint32_t b, uint32_t p) { return (uint32_t)(((uint64_t)a + p - b) % p); }
inline uint32_t powm(uint32_t a, uint64_t e, uint32_t p) {
  uint64_t r = 1, b = a;
  for (; e; e >>= 1, b = b * b % p)
    if (e & 1) r = r * b % p;
  return (uint32_t)r;
}
inline uint32_t invm(uint32_t a, uint32_t p) { return powm(a, p - 2, p); }

// Ascending DRL: smaller degree first; at equal degree the larger exponent in
// the last variable where the two differ is the smaller.
inline bool drl_less(const Mon &a, const Mon &b) {
  long da = 0, db = 0;
  for (int x : a) da += x;
  for (int x : b) db += x;
  if (da != db) return da < db;
  for (int i = (int)a.size() - 1; i >= 0; i--)
    if (a[i] != b[i]) return a[i] > b[i];
  return false;
}
struct DrlLess {
  bool operator()(const Mon &a, const Mon &b) const { return drl_less(a, b); }
};

inline bool divides(const Mon &a, const Mon &b) {
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] > b[i]) return false;
  return true;
}

inline Vec mat_vec(const Mat &m, const Vec &v, uint32_t p) {
  Vec out(m.size(), 0);
  for (size_t i = 0; i < m.size(); i++) {
    uint64_t s = 0;
    for (size_t k = 0; k < v.size(); k++) s = (s + (uint64_t)m[i][k] * v[k]) % p;
    out[i] = (uint32_t)s;
  }
  return out;
}
inline Mat mat_mul(const Mat &a, const Mat &b, uint32_t p) {
  size_t N = a.size();
  Mat c(N, Vec(N, 0));
  for (size_t i = 0; i < N; i++)
    for (size_t k = 0; k < N; k++)
      if (a[i][k])
        for (size_t j = 0; j < N; j++) c[i][j] = addm(c[i][j], mulm(a[i][k], b[k][j], p), p);
  return c;
}
inline Mat identity(size_t N) {
  Mat m(N, Vec(N, 0));
  for (size_t i = 0; i < N; i++) m[i][i] = 1;
  return m;
}

// A polynomial: terms by decreasing DRL, the leading one first (coefficient 1).
struct Poly {
  std::vector<std::pair<Mon, uint32_t>> terms;
};

struct Fixture {
  std::string name;
  int n = 0;
  uint32_t p = P30;
  std::vector<Mat> M;             // empty for bases from kf files
  Vec e;
  std::vector<Poly> basis;        // in the order found (ascending leading monomials)
  std::vector<Mon> normal;        // ascending DRL
  std::vector<Vec> image;         // image[j] = m_j(M) e
};

// The reduced DRL basis of {f : f(M) e = 0} and the normal set with its
// vectors.
inline Fixture from_matrices(const std::string &name, const std::vector<Mat> &M, const Vec &e, uint32_t p) {
  Fixture f;
  f.name = name;
  f.n = (int)M.size();
  f.p = p;
  f.M = M;
  f.e = e;
  const size_t N = e.size();
  struct Row {
    Vec r;        // reduced vector, 1 at its pivot
    size_t piv;
    Vec expr;     // the combination of normal monomials (and the candidate, last) that gives r
  };
  std::vector<Row> ech;
  std::set<Mon, DrlLess> cand{Mon(f.n, 0)};
  std::vector<Mon> leads;
  while (!cand.empty()) {
    Mon m = *cand.begin();
    cand.erase(cand.begin());
    bool in_ideal = false;
    for (const Mon &l : leads) in_ideal = in_ideal || divides(l, m);
    if (in_ideal) continue;
    Vec w;
    int v = f.n - 1;
    while (v >= 0 && m[v] == 0) v--;
    if (v < 0) {
      w = e;
    } else {
      Mon pred = m;
      pred[v]--;
      size_t j = std::find(f.normal.begin(), f.normal.end(), pred) - f.normal.begin();
      EXPECT_LT(j, f.normal.size());
      w = mat_vec(M[v], f.image[j], p);
    }
    const size_t D = f.normal.size();
    Vec expr(D + 1, 0);
    expr[D] = 1;
    Vec w0 = w;
    for (const Row &row : ech) {
      uint32_t c = w[row.piv];
      if (!c) continue;
      for (size_t i = 0; i < N; i++) w[i] = subm(w[i], mulm(c, row.r[i], p), p);
      for (size_t i = 0; i < row.expr.size(); i++) expr[i] = subm(expr[i], mulm(c, row.expr[i], p), p);
    }
    size_t piv = 0;
    while (piv < N && w[piv] == 0) piv++;
    if (piv == N) {
      // m + sum expr[j] m_j = 0 on the vectors.
      Poly g;
      g.terms.push_back({m, 1});
      for (size_t j = D; j-- > 0;)
        if (expr[j]) g.terms.push_back({f.normal[j], expr[j]});
      f.basis.push_back(g);
      leads.push_back(m);
      continue;
    }
    uint32_t inv = invm(w[piv], p);
    for (uint32_t &x : w) x = mulm(x, inv, p);
    for (uint32_t &x : expr) x = mulm(x, inv, p);
    ech.push_back({w, piv, expr});
    f.normal.push_back(m);
    f.image.push_back(w0);
    for (int q = 0; q < f.n; q++) {
      Mon s = m;
      s[q]++;
      cand.insert(s);
    }
  }
  return f;
}

// Points: x_v acts on the function values at the points (diagonal M_v).
inline Fixture points(const std::string &name, const std::vector<std::vector<uint32_t>> &pts, uint32_t p) {
  const int n = (int)pts[0].size();
  const size_t N = pts.size();
  std::vector<Mat> M(n, Mat(N, Vec(N, 0)));
  for (int v = 0; v < n; v++)
    for (size_t i = 0; i < N; i++) M[v][i][i] = pts[i][v] % p;
  return from_matrices(name, M, Vec(N, 1), p);
}

// N distinct random points of n coordinates.
inline Fixture random_points(const std::string &name, int n, size_t N, uint32_t p, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::set<std::vector<uint32_t>> seen;
  std::vector<std::vector<uint32_t>> pts;
  while (pts.size() < N) {
    std::vector<uint32_t> x(n);
    for (uint32_t &c : x) c = (uint32_t)(rng() % p);
    if (seen.insert(x).second) pts.push_back(x);
  }
  return points(name, pts, p);
}

// Multiple points: one Jordan block per point (its coordinates and size);
// on a block of size k, x_v acts as a_v I + sum_{i >= 1} c_{v,i} J^i with J
// the nilpotent shift and random c, and e is the block's cyclic vector.
inline Fixture jordan(const std::string &name, const std::vector<std::pair<std::vector<uint32_t>, int>> &blocks,
                      uint32_t p, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const int n = (int)blocks[0].first.size();
  size_t N = 0;
  for (auto &b : blocks) N += b.second;
  std::vector<Mat> M(n, Mat(N, Vec(N, 0)));
  Vec e(N, 0);
  size_t at = 0;
  for (auto &b : blocks) {
    const size_t k = b.second;
    Mat J(k, Vec(k, 0));
    for (size_t i = 0; i + 1 < k; i++) J[i][i + 1] = 1;  // J e_{i+1} = e_i
    for (int v = 0; v < n; v++) {
      Mat A = identity(k);
      for (auto &row : A)
        for (auto &x : row) x = mulm(x, b.first[v] % p, p);
      Mat Ji = J;
      for (size_t i = 1; i < k; i++) {
        uint32_t c = (uint32_t)(rng() % p);
        if (v == 0 && i == 1) c = 1;  // keeps e cyclic for x_0
        for (size_t r = 0; r < k; r++)
          for (size_t s = 0; s < k; s++) A[r][s] = addm(A[r][s], mulm(c, Ji[r][s], p), p);
        Ji = mat_mul(Ji, J, p);
      }
      for (size_t r = 0; r < k; r++)
        for (size_t s = 0; s < k; s++) M[v][at + r][at + s] = A[r][s];
    }
    e[at + k - 1] = 1;
    at += k;
  }
  return from_matrices(name, M, e, p);
}

// The product of (x - r) over the roots r (with repetition), constant term
// first, monic.
inline Vec from_roots(const std::vector<uint32_t> &roots, uint32_t p) {
  Vec f{1};
  for (uint32_t r : roots) {
    Vec g(f.size() + 1, 0);
    for (size_t i = 0; i < f.size(); i++) {
      g[i + 1] = addm(g[i + 1], f[i], p);
      g[i] = subm(g[i], mulm(r % p, f[i], p), p);
    }
    f = g;
  }
  return f;
}

// The basis {f_i(x_i)}: x_i acts as the companion matrix of f_i on its own
// tensor factor, e is the tensor product of the first basis vectors.
inline Fixture tensor(const std::string &name, const std::vector<Vec> &fs, uint32_t p) {
  const int n = (int)fs.size();
  size_t N = 1;
  std::vector<size_t> d(n);
  for (int i = 0; i < n; i++) N *= (d[i] = fs[i].size() - 1);
  std::vector<Mat> M(n, Mat(N, Vec(N, 0)));
  for (size_t col = 0; col < N; col++) {
    // Digits of col, variable 0 least significant.
    std::vector<size_t> dig(n);
    size_t c = col, stride = 1;
    std::vector<size_t> strides(n);
    for (int i = 0; i < n; i++) {
      dig[i] = c % d[i];
      c /= d[i];
      strides[i] = stride;
      stride *= d[i];
    }
    for (int i = 0; i < n; i++) {
      if (dig[i] + 1 < d[i]) {
        M[i][col + strides[i]][col] = 1;
      } else {
        size_t base = col - dig[i] * strides[i];
        for (size_t k = 0; k < d[i]; k++) M[i][base + k * strides[i]][col] = subm(0, fs[i][k] % p, p);
      }
    }
  }
  Vec e(N, 0);
  e[0] = 1;
  return from_matrices(name, M, e, p);
}

// The reduced DRL basis of a kf file's system modulo p (p < 2^30, which
// becomes the thread's modulus) into a fixture without matrices.
inline Fixture from_kf(const std::string &name, const std::string &path, uint32_t p) {
  Fixture f;
  f.name = name;
  f.p = p;
  gb_f4c_zp32 obj{};
  EXPECT_EQ(gb_f4c_zp32_init_file(&obj, path.c_str(), 0, nullptr), 1) << path;
  polys_zp32 b;
  EXPECT_EQ(gb_f4c_zp32_modp(&b, &obj, p), 1) << path;
  f.n = b.nvars;
  for (int r = 0; r < b.npolys; r++) {
    Poly g;
    for (int t = b.offsets.data[r]; t < b.offsets.data[r + 1]; t++)
      g.terms.push_back({Mon(b.exps.data + (size_t)t * f.n, b.exps.data + (size_t)(t + 1) * f.n), b.coeffs.data[t]});
    f.basis.push_back(g);
  }
  polys_zp32_clear(&b);
  gb_f4c_zp32_clear(&obj);
  return f;
}

// The basis as a packed system on the default heap (coefficients taken as
// they are: the thread's modulus must be the fixture's prime).
inline void to_polys(polys_zp32 *out, const Fixture &f) {
  std::vector<int> counts;
  for (const Poly &g : f.basis) counts.push_back((int)g.terms.size());
  polys_zp32_init(out, f.n, (int)f.basis.size(), counts.data());
  size_t t = 0;
  for (const Poly &g : f.basis)
    for (auto &term : g.terms) {
      std::copy(term.first.begin(), term.first.end(), out->exps.data + t * f.n);
      out->coeffs.data[t++] = term.second;
    }
}

// The leading monomials as polys_zp32_leading gives them.
inline void leading(vec_intgr *out, const Fixture &f) {
  vec_intgr_init2(out, (int)(f.basis.size() * f.n));
  for (size_t r = 0; r < f.basis.size(); r++)
    std::copy(f.basis[r].terms[0].first.begin(), f.basis[r].terms[0].first.end(), out->data + r * f.n);
}

// Whether coordinates c (in the normal basis) are x_v m_j: sum c_t image[t]
// against M_v image[j].
inline bool is_product(const Fixture &f, int v, size_t j, const uint32_t *c) {
  Vec want = mat_vec(f.M[v], f.image[j], f.p);
  Vec got(want.size(), 0);
  for (size_t t = 0; t < f.normal.size(); t++)
    if (c[t])
      for (size_t i = 0; i < got.size(); i++) got[i] = addm(got[i], mulm(c[t], f.image[t][i], f.p), f.p);
  return got == want;
}

// The fixtures made from matrices, shared by the quotient tests.
inline std::vector<Fixture> matrix_fixtures() {
  const uint32_t p = P30;
  std::vector<Fixture> out;
  out.push_back(random_points("points 1x9", 1, 9, p, 1));
  out.push_back(random_points("points 2x12", 2, 12, p, 2));
  out.push_back(random_points("points 3x40", 3, 40, p, 3));
  out.push_back(random_points("points 4x25", 4, 25, p, 4));
  out.push_back(points("grid 2x(3x3)", {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}}, p));
  out.push_back(jordan("jordan 2 var, 4+3+1", {{{5, 7}, 4}, {{11, 2}, 3}, {{1, 1}, 1}}, p, 5));
  out.push_back(jordan("jordan 3 var, 6+2", {{{3, 1, 4}, 6}, {{1, 5, 9}, 2}}, p, 6));
  out.push_back(tensor("tensor (x-1)^2(x-3), (y-2)^3", {from_roots({1, 1, 3}, p), from_roots({2, 2, 2}, p)}, p));
  out.push_back(tensor("tensor 3 var", {from_roots({4, 4}, p), from_roots({1, 2, 2}, p), from_roots({7, 7, 7, 8}, p)}, p));
  return out;
}

// The kf fixtures: katsura-6 and cyclic-5 modulo the largest prime below 2^30.
inline std::vector<Fixture> kf_fixtures() {
  return {from_kf("katsura-6", std::string(SARN_SYSTEMS_DIR) + "/katsura6.kf", P30),
          from_kf("cyclic-5", std::string(SARN_SYSTEMS_DIR) + "/cyclic5.kf", P30)};
}

// A fixture's quotient and its table after fill (the thread's modulus set to
// the fixture's prime); the basis stays for later fills.
struct Built {
  vec_intgr lead;
  quotient q;
  polys_zp32 basis;
  table_zp32 t;
};
inline void build(Built *b, const Fixture &f) {
  zp32_set_modulus(f.p);
  leading(&b->lead, f);
  ASSERT_EQ(quotient_build(&b->q, f.n, &b->lead, (int)f.basis.size()), QUOTIENT_BUILT) << f.name;
  to_polys(&b->basis, f);
  table_zp32_init(&b->t, &b->q);
  table_zp32_fill(&b->t, &b->basis);
}
inline void release(Built *b) {
  table_zp32_clear(&b->t);
  polys_zp32_clear(&b->basis);
  quotient_clear(&b->q);
}

// The stored row of product k, as D coordinates (a position row as a unit
// vector).
inline Vec row_of(const table_zp32 &t, int k) {
  const int D = t.quotient->dim, len = t.row_len.data[k];
  Vec out(D, 0);
  const uint32_t *r = t.values.data + t.row_start.data[k];
  if (len == 1 && D != 1)
    out[r[0]] = 1;
  else
    std::copy(r, r + len, out.begin());
  return out;
}

}  // namespace qfix

#endif
