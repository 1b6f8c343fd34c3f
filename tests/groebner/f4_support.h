// Helpers of the F4 tests: integer systems (hand-written, cyclic-n,
// katsura-n, random dense), a reference Buchberger algorithm modulo p with
// its own monomial orders, and checks of a basis against it.
#ifndef SARN_F4_SUPPORT_H
#define SARN_F4_SUPPORT_H

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "groebner/f4_input.h"
#include "groebner/f4_learn.h"
#include "types/polys.h"

namespace f4t {

// An output hook that keeps what the library prints (sarn_set_output).
inline std::string captured;
inline void capture(FILE *, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char buf[2048];
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  captured += buf;
}

using Mon = std::vector<int>;  // exponents of x_1 ... x_n

struct Term {
  long coeff;
  Mon exps;
};
using IntPoly = std::vector<Term>;
using IntSys = std::vector<IntPoly>;

// The packed row of a monomial of n variables (entry j >= 1 holds x_(n+1-j)).
inline std::vector<f4_mon> pack(const Mon &e) {
  const int n = (int)e.size(), L = 8 * ((n + 8) / 8);
  std::vector<f4_mon> r(L, 0);
  for (int v = 0; v < n; v++) {
    r[n - v] = (f4_mon)e[v];
    r[0] = (f4_mon)(r[0] + e[v]);
  }
  return r;
}

inline Mon unpack(const f4_mon *r, int n) {
  Mon e(n);
  for (int v = 0; v < n; v++) e[v] = r[n - v];
  return e;
}

// ---- systems ----

inline Mon unit(int n, int v, int e = 1) {
  Mon m(n, 0);
  m[v] = e;
  return m;
}

// cyclic-n: the elementary sums of consecutive products and x_1...x_n - 1.
inline IntSys cyclic(int n) {
  IntSys s;
  for (int k = 1; k < n; k++) {
    IntPoly p;
    for (int i = 0; i < n; i++) {
      Mon m(n, 0);
      for (int j = 0; j < k; j++) m[(i + j) % n]++;
      p.push_back({1, m});
    }
    s.push_back(p);
  }
  s.push_back({{1, Mon(n, 1)}, {-1, Mon(n, 0)}});
  return s;
}

// katsura-n in the n + 1 unknowns u_0 ... u_n (u_-l = u_l, u_l = 0 beyond n):
// sum_l u_l u_(m-l) = u_m for m = 0 ... n - 1, and sum_l u_l = 1.
inline IntSys katsura(int n) {
  const int nv = n + 1;
  IntSys s;
  for (int m = 0; m < n; m++) {
    std::map<Mon, long> acc;
    for (int l = -n; l <= n; l++) {
      const int a = std::abs(l), b = std::abs(m - l);
      if (a > n || b > n) continue;
      Mon mon(nv, 0);
      mon[a]++;
      mon[b]++;
      acc[mon] += 1;
    }
    acc[unit(nv, m)] -= 1;
    IntPoly p;
    for (auto &e : acc)
      if (e.second) p.push_back({e.second, e.first});
    s.push_back(p);
  }
  IntPoly last{{1, unit(nv, 0)}};
  for (int l = 1; l <= n; l++) last.push_back({2, unit(nv, l)});
  last.push_back({-1, Mon(nv, 0)});
  s.push_back(last);
  return s;
}

// m polynomials in n variables with every monomial of degree <= deg and
// random coefficients in [-50, 50].
inline IntSys random_dense(int n, int m, int deg, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<long> coef(-50, 50);
  std::vector<Mon> mons;
  Mon e(n, 0);
  std::function<void(int, int)> gen = [&](int v, int left) {
    if (v == n) {
      mons.push_back(e);
      return;
    }
    for (int k = 0; k <= left; k++) {
      e[v] = k;
      gen(v + 1, left - k);
    }
    e[v] = 0;
  };
  gen(0, deg);
  IntSys s;
  for (int i = 0; i < m; i++) {
    IntPoly p;
    for (const Mon &mon : mons) p.push_back({coef(rng), mon});
    s.push_back(p);
  }
  return s;
}

// A polys_bz of the system on the calling thread's heap.
inline void make_bz(polys_bz *out, int n, const IntSys &s) {
  std::vector<int> counts;
  for (const IntPoly &p : s) counts.push_back((int)p.size());
  polys_bz_init(out, n, (int)s.size(), counts.data());
  int t = 0;
  for (const IntPoly &p : s)
    for (const Term &term : p) {
      for (int v = 0; v < n; v++) out->exps.data[t * n + v] = term.exps[v];
      mpz_set_si(&out->coeffs.data[t], term.coeff);
      t++;
    }
}

// ---- reference arithmetic modulo p ----

struct Order {
  int n;
  int block;  // 0: DRL; 0 < k < n: DRL on x_1..x_k, ties by DRL on the rest
};

// DRL on the variables [lo, hi): 1 when a > b.
inline int drl(const Mon &a, const Mon &b, int lo, int hi) {
  int da = 0, db = 0;
  for (int v = lo; v < hi; v++) {
    da += a[v];
    db += b[v];
  }
  if (da != db) return da > db ? 1 : -1;
  for (int v = hi - 1; v >= lo; v--)
    if (a[v] != b[v]) return a[v] < b[v] ? 1 : -1;
  return 0;
}

inline int cmp(const Order &o, const Mon &a, const Mon &b) {
  if (o.block <= 0 || o.block >= o.n) return drl(a, b, 0, o.n);
  const int c = drl(a, b, 0, o.block);
  return c ? c : drl(a, b, o.block, o.n);
}

struct RTerm {
  Mon m;
  uint64_t c;
};
using RPoly = std::vector<RTerm>;  // terms strictly decreasing, no zero coefficient

inline uint64_t inv_mod(uint64_t a, uint64_t p) {
  uint64_t r = 1, e = p - 2;
  a %= p;
  while (e) {
    if (e & 1) r = (unsigned __int128)r * a % p;
    a = (unsigned __int128)a * a % p;
    e >>= 1;
  }
  return r;
}

inline bool divides(const Mon &a, const Mon &b) {
  for (size_t v = 0; v < a.size(); v++)
    if (a[v] > b[v]) return false;
  return true;
}

inline Mon lcm(const Mon &a, const Mon &b) {
  Mon m(a.size());
  for (size_t v = 0; v < a.size(); v++) m[v] = std::max(a[v], b[v]);
  return m;
}

inline void make_monic(RPoly &f, uint64_t p) {
  if (f.empty() || f[0].c == 1) return;
  const uint64_t i = inv_mod(f[0].c, p);
  for (RTerm &t : f) t.c = t.c * i % p;
}

// f - c * m * g.
inline RPoly sub_mul(const Order &o, const RPoly &f, uint64_t c, const Mon &m, const RPoly &g, uint64_t p) {
  RPoly out;
  out.reserve(f.size() + g.size());
  size_t i = 0, j = 0;
  Mon mg(m.size());
  auto shifted = [&](size_t k) {
    for (size_t v = 0; v < m.size(); v++) mg[v] = m[v] + g[k].m[v];
    return mg;
  };
  while (i < f.size() || j < g.size()) {
    int s;
    if (j == g.size())
      s = 1;
    else if (i == f.size())
      s = -1;
    else
      s = cmp(o, f[i].m, shifted(j));
    if (s > 0) {
      out.push_back(f[i++]);
    } else {
      const Mon mm = shifted(j);
      const uint64_t sub = c * g[j].c % p;
      if (s < 0) {
        out.push_back({mm, (p - sub) % p});
      } else {
        const uint64_t v = (f[i].c + p - sub) % p;
        if (v) out.push_back({mm, v});
        i++;
      }
      j++;
    }
  }
  return out;
}

// The full normal form of f by the list G.
inline RPoly normal_form(const Order &o, RPoly f, const std::vector<RPoly> &G, uint64_t p) {
  RPoly rem;
  while (!f.empty()) {
    const RTerm t = f[0];
    const RPoly *div = nullptr;
    for (const RPoly &g : G)
      if (!g.empty() && divides(g[0].m, t.m)) {
        div = &g;
        break;
      }
    if (!div) {
      rem.push_back(t);
      f.erase(f.begin());
      continue;
    }
    Mon q(t.m.size());
    for (size_t v = 0; v < q.size(); v++) q[v] = t.m[v] - (*div)[0].m[v];
    f = sub_mul(o, f, t.c * inv_mod((*div)[0].c, p) % p, q, *div, p);
  }
  return rem;
}

inline RPoly spoly(const Order &o, const RPoly &f, const RPoly &g, uint64_t p) {
  const Mon l = lcm(f[0].m, g[0].m);
  Mon a(l.size()), b(l.size());
  for (size_t v = 0; v < l.size(); v++) {
    a[v] = l[v] - f[0].m[v];
    b[v] = l[v] - g[0].m[v];
  }
  RPoly fa = sub_mul(o, {}, p - 1, a, f, p);  // a * f
  return sub_mul(o, fa, 1, b, g, p);
}

inline int deg(const Mon &m) {
  int d = 0;
  for (int e : m) d += e;
  return d;
}

inline bool coprime(const Mon &a, const Mon &b) {
  for (size_t v = 0; v < a.size(); v++)
    if (a[v] && b[v]) return false;
  return true;
}

// Pairs (i, j), i < j, that Buchberger's criterion must see reduce to 0:
// neither coprime leads nor a strict chain through a third element.
inline std::vector<std::pair<size_t, size_t>> needed_pairs(const std::vector<RPoly> &G) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t j = 0; j < G.size(); j++)
    for (size_t i = 0; i < j; i++) {
      const Mon &a = G[i][0].m, &b = G[j][0].m;
      if (coprime(a, b)) continue;
      const Mon l = lcm(a, b);
      bool chain = false;
      for (size_t k = 0; k < G.size() && !chain; k++) {
        if (k == i || k == j || !divides(G[k][0].m, l)) continue;
        chain = lcm(a, G[k][0].m) != l && lcm(b, G[k][0].m) != l;
      }
      if (!chain) out.push_back({i, j});
    }
  return out;
}

// The reduced basis: minimal leads, every element fully reduced, monic,
// increasing leads.
inline std::vector<RPoly> reduce_basis(const Order &o, std::vector<RPoly> G, uint64_t p) {
  std::vector<RPoly> min;
  for (size_t i = 0; i < G.size(); i++) {
    bool out = false;
    for (size_t j = 0; j < G.size() && !out; j++)
      if (j != i && divides(G[j][0].m, G[i][0].m)) out = G[j][0].m != G[i][0].m || j < i;
    if (!out) min.push_back(G[i]);
  }
  std::vector<RPoly> red;
  for (size_t i = 0; i < min.size(); i++) {
    std::vector<RPoly> others;
    for (size_t j = 0; j < min.size(); j++)
      if (j != i) others.push_back(min[j]);
    RPoly f = min[i];
    RPoly tail(f.begin() + 1, f.end());
    RPoly r = normal_form(o, tail, others, p);
    r.insert(r.begin(), f[0]);
    make_monic(r, p);
    red.push_back(r);
  }
  std::sort(red.begin(), red.end(), [&](const RPoly &a, const RPoly &b) { return cmp(o, a[0].m, b[0].m) < 0; });
  return red;
}

// Buchberger's algorithm, pairs of smallest lcm degree first.
inline std::vector<RPoly> buchberger(const Order &o, std::vector<RPoly> F, uint64_t p) {
  std::vector<RPoly> G;
  std::vector<std::pair<size_t, size_t>> pairs;
  auto add = [&](RPoly f) {
    make_monic(f, p);
    G.push_back(f);
    for (size_t i = 0; i + 1 < G.size(); i++)
      if (!coprime(G[i][0].m, f[0].m)) pairs.push_back({i, G.size() - 1});
  };
  for (RPoly &f : F) {
    RPoly r = normal_form(o, f, G, p);
    if (!r.empty()) add(r);
  }
  while (!pairs.empty()) {
    size_t best = 0;
    for (size_t k = 1; k < pairs.size(); k++)
      if (deg(lcm(G[pairs[k].first][0].m, G[pairs[k].second][0].m)) <
          deg(lcm(G[pairs[best].first][0].m, G[pairs[best].second][0].m)))
        best = k;
    const auto pr = pairs[best];
    pairs.erase(pairs.begin() + best);
    RPoly r = normal_form(o, spoly(o, G[pr.first], G[pr.second], p), G, p);
    if (!r.empty()) add(r);
  }
  return reduce_basis(o, G, p);
}

// The system modulo p as reference polynomials (terms merged and sorted).
inline std::vector<RPoly> to_ref(const Order &o, const IntSys &s, uint64_t p) {
  std::vector<RPoly> out;
  for (const IntPoly &ip : s) {
    std::map<Mon, uint64_t> acc;
    for (const Term &t : ip) {
      long c = t.coeff % (long)p;
      if (c < 0) c += (long)p;
      acc[t.exps] = (acc[t.exps] + (uint64_t)c) % p;
    }
    RPoly f;
    for (auto &e : acc)
      if (e.second) f.push_back({e.first, e.second});
    std::sort(f.begin(), f.end(), [&](const RTerm &a, const RTerm &b) { return cmp(o, a.m, b.m) > 0; });
    if (!f.empty()) out.push_back(f);
  }
  return out;
}

// A learnt basis as reference polynomials.
inline std::vector<RPoly> from_gb(const f4_gb *gb) {
  std::vector<RPoly> out;
  const int n = gb->nvars, L = gb->row_len;
  for (uint32_t i = 0; i < gb->npolys; i++) {
    RPoly f;
    for (uint32_t t = 0; t < gb->terms[i]; t++) {
      Mon m(n);
      for (int v = 0; v < n; v++) m[v] = gb->rows[i][(uint64_t)t * L + n - v];
      f.push_back({m, gb->coeffs[i][t]});
    }
    out.push_back(f);
  }
  return out;
}

inline std::string show(const RPoly &f) {
  std::string s;
  for (const RTerm &t : f) {
    s += (s.empty() ? "" : " + ") + std::to_string(t.c);
    for (size_t v = 0; v < t.m.size(); v++)
      if (t.m[v]) s += "*x" + std::to_string(v + 1) + (t.m[v] > 1 ? "^" + std::to_string(t.m[v]) : "");
  }
  return s.empty() ? "0" : s;
}

inline bool same(const std::vector<RPoly> &a, const std::vector<RPoly> &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].size() != b[i].size()) return false;
    for (size_t t = 0; t < a[i].size(); t++)
      if (a[i][t].m != b[i][t].m || a[i][t].c != b[i][t].c) return false;
  }
  return true;
}

}  // namespace f4t

#endif
