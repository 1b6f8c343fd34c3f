// Test polynomials for the Descartes primitives and isolators, made with
// FLINT in host mode: polynomials with known real roots, the exact
// sign-variation count the primitives' counts are checked against, and an
// independent check of an isolation result: every isolating cell shows a
// strict sign change (a root at an end counted by the derivative), every
// exact root is a root, cells and roots are pairwise disjoint (no exact root
// inside a cell), and their number equals FLINT's count of real roots.
// Together these prove that each cell holds exactly one root.
#ifndef SARN_TESTS_DSC_SUPPORT_H
#define SARN_TESTS_DSC_SUPPORT_H

#include <flint/fmpq.h>
#include <flint/fmpz.h>
#include <flint/fmpz_poly.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../poly/fmpz_ref.h"
#include "realroots/dsc.h"
#include "realroots/dsc_bz_engine.h"

namespace dsc_support {

using fmpz_ref::Ref;
using fmpz_ref::Rng;

// T_n, the Chebyshev polynomial: n simple roots in (-1, 1).
inline void chebyshev(Ref &r, int n) {
  Host h;
  fmpz_poly_chebyshev_t(r.f, (ulong)n);
}

// The product of (x - i) for i = 1 .. n.
inline void wilkinson(Ref &r, int n) {
  Host h;
  fmpz_poly_t l;
  fmpz_poly_init(l);
  fmpz_poly_one(r.f);
  for (int i = 1; i <= n; i++) {
    fmpz_poly_zero(l);
    fmpz_poly_set_coeff_si(l, 1, 1);
    fmpz_poly_set_coeff_si(l, 0, -i);
    fmpz_poly_mul(r.f, r.f, l);
  }
  fmpz_poly_clear(l);
}

// The shifted Legendre polynomial P_n(2x - 1): n simple roots in (0, 1),
// coefficients of about 2.5 n bits.
inline void legendre_01(Ref &r, int n) {
  Host h;
  fmpz_poly_legendre_pt(r.f, (ulong)n);
}

// n! L_n, the scaled Laguerre polynomial: the sum over k of (-1)^k C(n,k)
// n!/k! x^k, n simple roots in (0, 4n), coefficients of about n log2 n bits.
inline void laguerre(Ref &r, int n) {
  Host h;
  fmpz_t c;
  fmpz_init(c);
  fmpz_fac_ui(c, (ulong)n);
  fmpz_poly_zero(r.f);
  fmpz_poly_set_coeff_fmpz(r.f, 0, c);
  for (int k = 1; k <= n; k++) {
    fmpz_mul_si(c, c, -(n - k + 1));
    fmpz_divexact_ui(c, c, (ulong)k * (ulong)k);
    fmpz_poly_set_coeff_fmpz(r.f, k, c);
  }
  fmpz_clear(c);
}

// x^d - 2 (a x - 1)^2: two roots within about a^-(d/2 + 1) of 1/a.
inline void mignotte(Ref &r, int d, long a) {
  Host h;
  fmpz_poly_zero(r.f);
  // -2 a^2 and 4 a in FLINT integers: a may exceed 2^31.
  fmpz_t t;
  fmpz_init_set_si(t, a);
  fmpz_mul_si(t, t, 4);
  fmpz_poly_set_coeff_fmpz(r.f, 1, t);
  fmpz_mul_si(t, t, a);
  fmpz_fdiv_q_2exp(t, t, 1);
  fmpz_neg(t, t);
  fmpz_poly_set_coeff_fmpz(r.f, 2, t);
  fmpz_clear(t);
  fmpz_poly_set_coeff_si(r.f, 0, -2);
  fmpz_t one;
  fmpz_init_set_ui(one, 1);
  fmpz_t c;
  fmpz_init(c);
  fmpz_poly_get_coeff_fmpz(c, r.f, d);
  fmpz_add(c, c, one);
  fmpz_poly_set_coeff_fmpz(r.f, d, c);
  fmpz_clear(c);
  fmpz_clear(one);
}

// The product of (den_i x - num_i) over distinct rationals num_i/den_i.
inline void product(Ref &r, const std::vector<std::pair<long, long>> &roots) {
  Host h;
  fmpz_poly_t l;
  fmpz_poly_init(l);
  fmpz_poly_one(r.f);
  for (auto &q : roots) {
    fmpz_poly_zero(l);
    fmpz_poly_set_coeff_si(l, 1, q.second);
    fmpz_poly_set_coeff_si(l, 0, -q.first);
    fmpz_poly_mul(r.f, r.f, l);
  }
  fmpz_poly_clear(l);
}

// The product of (2i + 1) x - (2i + 2) for i = 1 .. n: the roots
// 1 + 1/(2i + 1), about 1/(2 i^2) apart, none of them dyadic.
inline void close_rationals(Ref &r, int n) {
  std::vector<std::pair<long, long>> roots;
  for (long i = 1; i <= n; i++) roots.push_back({2 * i + 2, 2 * i + 1});
  product(r, roots);
}

// The product over n distinct rationals num/den in (-4, 4), den drawn by
// `den` from the generator.
template <class Den>
inline void distinct_roots(Ref &r, Rng &rng, int n, Den den) {
  std::vector<std::pair<long, long>> roots;
  while ((int)roots.size() < n) {
    long d = den();
    long num = (long)(rng() % (uint64_t)(8 * d)) - 4 * d;
    bool dup = false;
    for (auto &q : roots)
      if (num * q.second == q.first * d) dup = true;
    if (!dup) roots.push_back({num, d});
  }
  product(r, roots);
}

// n distinct dyadic roots c/2^k, k up to kmax.
inline void dyadic_roots(Ref &r, Rng &rng, int n, int kmax) {
  distinct_roots(r, rng, n, [&] { return 1L << (rng() % (uint64_t)(kmax + 1)); });
}

// n distinct rational roots with denominators up to dmax.
inline void rational_roots(Ref &r, Rng &rng, int n, long dmax) {
  distinct_roots(r, rng, n, [&] { return 1 + (long)(rng() % (uint64_t)dmax); });
}

// Random coefficients of up to `bits` bits, made squarefree.
inline void random_squarefree(Ref &r, Rng &rng, int len, int bits) {
  fmpz_ref::random_poly(r, rng, len, bits);
  Host h;
  fmpz_poly_t d, g;
  fmpz_poly_init(d);
  fmpz_poly_init(g);
  fmpz_poly_derivative(d, r.f);
  fmpz_poly_gcd(g, r.f, d);
  if (fmpz_poly_degree(g) > 0) fmpz_poly_div(r.f, r.f, g);
  fmpz_poly_clear(d);
  fmpz_poly_clear(g);
}

// A polynomial on the heap from small coefficients (constant first) or from
// a FLINT reference; a result initialised and cleared with its scope.
struct Poly {
  vec_bz v;
  explicit Poly(std::initializer_list<long> c) {
    vec_bz_init2(&v, (int)c.size());
    int i = 0;
    for (long x : c) mpz_set_si(&v.data[i++], x);
  }
  explicit Poly(const Ref &f) { fmpz_ref::to_dup(&v, f.f); }
  ~Poly() { vec_bz_clear(&v); }
  Poly(const Poly &) = delete;
  Poly &operator=(const Poly &) = delete;
};

struct Result {
  dsc_result r;
  Result() { dsc_result_init(&r); }
  ~Result() { dsc_result_clear(&r); }
  Result(const Result &) = delete;
  Result &operator=(const Result &) = delete;
};

inline long real_root_count(const Ref &r) {
  Host h;
  return fmpz_poly_num_real_roots(r.f);
}

// The sign of f((c + add) / 2^k), exactly (k may be negative).
inline int sign_at(const fmpz_poly_struct *f, const bz *c, long add, int k) {
  Host h;
  fmpq_t x, y;
  fmpq_init(x);
  fmpq_init(y);
  fmpz_t num, den;
  fmpz_init(num);
  fmpz_init(den);
  fmpz_set_mpz(num, c);
  fmpz_add_si(num, num, add);
  fmpz_one(den);
  if (k >= 0)
    fmpz_mul_2exp(den, den, (ulong)k);
  else
    fmpz_mul_2exp(num, num, (ulong)-k);
  fmpq_set_fmpz_frac(x, num, den);
  fmpz_poly_evaluate_fmpq(y, f, x);
  int s = fmpq_sgn(y);
  fmpz_clear(num);
  fmpz_clear(den);
  fmpq_clear(x);
  fmpq_clear(y);
  return s;
}

// The sign of f just inside the cell at its end (c + add) / 2^k: that of f
// there, or, at a simple root, that of f' times the direction into the cell
// (`inward` +1 at the left end, -1 at the right end); 0 at a multiple root.
inline int sign_inside(const fmpz_poly_struct *f, const bz *c, long add, int k, int inward) {
  int s = sign_at(f, c, add, k);
  if (s) return s;
  Ref d;
  {
    Host h;
    fmpz_poly_derivative(d.f, f);
  }
  return inward * sign_at(d.f, c, add, k);
}

// c / 2^k scaled to the common exponent K, as an mpz.
inline void at_common(mpz_t out, const bz *c, long add, int k, int K) {
  mpz_set(out, c);
  if (add) mpz_add_ui(out, out, (unsigned long)add);
  mpz_mul_2exp(out, out, (mp_bitcnt_t)(K - k));
}

// Checks a result against f: see the head of this file.  `expected` is the
// number of roots the result must hold (-1: FLINT's count of real roots).
inline testing::AssertionResult check_result(const dsc_result &r, const Ref &f, long expected = -1) {
  if (r.undecided.top != r.undecided.bottom)
    return testing::AssertionFailure() << (r.undecided.top - r.undecided.bottom) << " undecided cells";
  if (expected < 0) expected = real_root_count(f);
  long have = (long)(r.isolated.top - r.isolated.bottom) + (r.exact.top - r.exact.bottom);
  if (have != expected)
    return testing::AssertionFailure() << have << " roots reported (" << (r.isolated.top - r.isolated.bottom)
                                       << " cells, " << (r.exact.top - r.exact.bottom) << " exact), expected "
                                       << expected;
  int K = 0;
  for (int i = r.isolated.bottom; i < r.isolated.top; i++) K = std::max(K, r.isolated.nodes[i].k);
  for (int i = r.exact.bottom; i < r.exact.top; i++) K = std::max(K, r.exact.nodes[i].k);
  // (lo, hi, exact) over 2^K, mpz kept in host-mode-free plain GMP on the heap.
  struct E {
    mpz_t lo, hi;
    bool exact;
  };
  std::vector<E> items;
  for (int s = 0; s < 2; s++) {
    const dsc_stack &st = s == 0 ? r.isolated : r.exact;
    for (int i = st.bottom; i < st.top; i++) {
      const dsc_node &n = st.nodes[i];
      if (s == 0) {
        int a = sign_inside(f.f, &n.c, 0, n.k, 1), b = sign_inside(f.f, &n.c, 1, n.k, -1);
        if (a * b >= 0)
          return testing::AssertionFailure() << "no sign change on the cell (" << mpz_get_str(nullptr, 10, &n.c)
                                             << ", " << n.k << ")";
      } else if (sign_at(f.f, &n.c, 0, n.k) != 0) {
        return testing::AssertionFailure() << "(" << mpz_get_str(nullptr, 10, &n.c) << ", " << n.k
                                           << ") is not a root";
      }
      items.emplace_back();
      E &e = items.back();
      mpz_init(e.lo);
      mpz_init(e.hi);
      at_common(e.lo, &n.c, 0, n.k, K);
      at_common(e.hi, &n.c, s == 0 ? 1 : 0, n.k, K);
      e.exact = s == 1;
    }
  }
  std::sort(items.begin(), items.end(), [](const E &a, const E &b) {
    int c = mpz_cmp(a.lo, b.lo);
    return c != 0 ? c < 0 : mpz_cmp(a.hi, b.hi) < 0;
  });
  testing::AssertionResult res = testing::AssertionSuccess();
  for (size_t i = 1; i < items.size(); i++) {
    const E &a = items[i - 1], &b = items[i];
    // Open cells may share an end; a root may sit on a cell's end; two exact
    // roots must differ.
    int c = mpz_cmp(a.hi, b.lo);
    bool bad = c > 0 || (c == 0 && a.exact && b.exact);
    if (bad && res) res = testing::AssertionFailure() << "items " << i - 1 << " and " << i << " overlap";
  }
  for (E &e : items) {
    mpz_clear(e.lo);
    mpz_clear(e.hi);
  }
  return res;
}

// r := prod (b_i x - a_i) with 0 < a_i < b_i < 2^min(bits, 60) (roots in
// (0, 1)), times a random polynomial of length extra and coefficients of
// `bits`: polynomials whose counts are not trivial.
inline void with_roots(Ref &r, Rng &rng, int roots, int extra, int bits) {
  Host host;
  fmpz_poly_t f;
  fmpz_poly_init(f);
  fmpz_poly_set_ui(r.f, 1);
  for (int i = 0; i < roots; i++) {
    ulong b = 2 + rng() % ((1ul << (bits < 60 ? bits : 60)) - 2);
    ulong a = 1 + rng() % (b - 1);
    fmpz_poly_zero(f);
    fmpz_poly_set_coeff_si(f, 0, -(slong)a);
    fmpz_poly_set_coeff_ui(f, 1, b);
    fmpz_poly_mul(r.f, r.f, f);
  }
  fmpz_poly_clear(f);
  if (extra > 0) {
    Ref g;
    fmpz_ref::random_poly(g, rng, extra, bits);
    fmpz_poly_mul(r.f, r.f, g.f);
  }
}

// Sign variations of the coefficients, zeros skipped.
inline int variations(const fmpz_poly_struct *f) {
  int v = 0, last = 0;
  for (slong i = 0; i < fmpz_poly_length(f); i++) {
    int s = fmpz_sgn(f->coeffs + i);
    if (s == 0) continue;
    if (last != 0 && s != last) v++;
    last = s;
  }
  return v;
}

// The variations of (x+1)^d P(1/(x+1)), P of length n (d = n - 1), by FLINT.
inline int direct_count(const fmpz_poly_struct *p, slong n) {
  Host host;
  fmpz_poly_t r;
  fmpz_poly_init(r);
  fmpz_poly_reverse(r, p, n);
  fmpz_t one;
  fmpz_init_set_ui(one, 1);
  fmpz_poly_taylor_shift(r, r, one);
  int v = variations(r);
  fmpz_clear(one);
  fmpz_poly_clear(r);
  return v;
}

// ---------------------------------------------------------------------------
// For the engine tests: the default options, and the cells (c, k) of a
// result stack, sorted (c read as a long).

inline dsc_options defaults() {
  dsc_options o;
  dsc_options_default(&o);
  return o;
}

typedef std::vector<std::pair<long, int>> Cells;

inline Cells cells(const dsc_stack &s) {
  Cells out;
  for (int i = s.bottom; i < s.top; i++) out.push_back({mpz_get_si(&s.nodes[i].c), s.nodes[i].k});
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace dsc_support

#endif
