// The interval-coefficient isolation engine against FLINT: every isolated
// cell holds exactly one root of the integer polynomial (counted by FLINT on
// the cell's frame), exact roots are roots, undecided cells carry count
// bounds that bracket the exact sign-variation count, and isolated plus exact
// plus the roots inside undecided cells are all the roots; low precision
// leaves cells undecided where higher precision decides them; and the
// engine's edge cases (precision raises, truncated frames, caps,
// whole-line driver).
#include "realroots/dsc_bfi_engine.h"

#include <flint/fmpz_poly.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfi.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dsc_support.h"
#include "realroots/dsc_bfi.h"

namespace {

using namespace dsc_support;

class DscBfiEngine : public InComputation {
 public:
  Rng rng{20261217};
};

// f's coefficients as intervals at precision prec (initialised here).
struct IPoly {
  vec_bfi v;
  IPoly(const Ref &f, int prec) {
    vec_bz z;
    fmpz_ref::to_dup(&z, f.f);
    vec_bfi_init(&v);
    dsc_bfi_set_z(&v, z.data, z.dim, prec);
    vec_bz_clear(&z);
  }
  ~IPoly() { vec_bfi_clear(&v); }
};

// The number of roots of F in the open (0, 1), by FLINT: the positive roots
// of g = (x + 1)^d F(1/(x + 1)) are half the real roots of g(x^2) once g(0)
// is made nonzero.  F must be squarefree.
long roots_01(const fmpz_poly_struct *F) {
  Host h;
  long d = fmpz_poly_degree(F);
  if (d < 1) return 0;
  fmpz_poly_t g, s;
  fmpz_poly_init(g);
  fmpz_poly_init(s);
  fmpz_t one;
  fmpz_init_set_ui(one, 1);
  fmpz_poly_reverse(g, F, d + 1);
  fmpz_poly_taylor_shift(g, g, one);
  fmpz_clear(one);
  while (fmpz_poly_length(g) > 0 && fmpz_is_zero(g->coeffs)) fmpz_poly_shift_right(g, g, 1);
  long n = 0;
  if (fmpz_poly_degree(g) >= 1) {
    for (long i = 0; i < fmpz_poly_length(g); i++) fmpz_poly_set_coeff_fmpz(s, 2 * i, g->coeffs + i);
    n = fmpz_poly_num_real_roots(s) / 2;
  }
  fmpz_poly_clear(g);
  fmpz_poly_clear(s);
  return n;
}

// F = 2^(k d) f((c + x) / 2^k) (k >= 0), or f(2^-k (c + x)) (k < 0): f on
// the cell (c, k) read on [0, 1].
void frame(Ref &F, const Ref &f, const bz *c, int k) {
  Host h;
  long d = fmpz_poly_degree(f.f);
  fmpz_poly_set(F.f, f.f);
  for (long i = 0; i <= d; i++)
    fmpz_mul_2exp(F.f->coeffs + i, F.f->coeffs + i, (ulong)(k >= 0 ? (long)k * (d - i) : (long)-k * i));
  fmpz_t t;
  fmpz_init(t);
  fmpz_set_mpz(t, c);
  fmpz_poly_taylor_shift(F.f, F.f, t);
  fmpz_clear(t);
}

// The exact sign variations of (x + 1)^d F(1/(x + 1)).
long variations_01(const fmpz_poly_struct *F) {
  Host h;
  long d = fmpz_poly_degree(F);
  if (d < 1) return 0;
  fmpz_poly_t g;
  fmpz_poly_init(g);
  fmpz_poly_reverse(g, F, d + 1);
  fmpz_t one;
  fmpz_init_set_ui(one, 1);
  fmpz_poly_taylor_shift(g, g, one);
  fmpz_clear(one);
  long v = 0;
  int last = 0;
  for (long i = 0; i < fmpz_poly_length(g); i++) {
    int s = fmpz_sgn(g->coeffs + i);
    if (s == 0) continue;
    if (last && s != last) v++;
    last = s;
  }
  fmpz_poly_clear(g);
  return v;
}

// The number of roots of the squarefree f in (0, 1): FLINT's count on
// degrees up to 60, else the exact engine's (itself checked against FLINT).
long total_01(const Ref &f) {
  if (fmpz_poly_degree(f.f) <= 60) return roots_01(f.f);
  Poly p(f);
  Result r;
  dsc_bz_isolate_01(&r.r, &p.v, nullptr);
  EXPECT_EQ(r.r.undecided.top, r.r.undecided.bottom);
  return (long)(r.r.isolated.top - r.r.isolated.bottom) + (r.r.exact.top - r.r.exact.bottom);
}

struct Tally {
  long isolated = 0, exact = 0, undecided = 0, in_undecided = 0;
};

// Checks a unit-interval result against the squarefree f with `total` roots
// in (0, 1) (see the head of this file).  Roots at the ends of undecided cells that no exact root
// records are counted with the undecided cells' roots (an interval sign that
// cannot be settled records no root).
testing::AssertionResult check_sound(const dsc_result &r, const Ref &f, long total, Tally *out = nullptr) {
  Tally t;
  // Ends over the common denominator 2^K.
  struct E {
    mpz_t lo, hi;
    int kind;  // 0 isolated, 1 exact, 2 undecided
  };
  std::vector<E> items;
  int K = 0;
  const dsc_stack *st[3] = {&r.isolated, &r.exact, &r.undecided};
  for (int s = 0; s < 3; s++)
    for (int i = st[s]->bottom; i < st[s]->top; i++) K = std::max(K, st[s]->nodes[i].k);
  testing::AssertionResult res = testing::AssertionSuccess();
  auto fail = [&](const std::string &m) {
    if (res) res = testing::AssertionFailure() << m;
  };
  for (int s = 0; s < 3; s++)
    for (int i = st[s]->bottom; i < st[s]->top; i++) {
      const dsc_node &n = st[s]->nodes[i];
      std::string name = "(" + std::string(mpz_get_str(nullptr, 10, &n.c)) + ", " + std::to_string(n.k) + ")";
      if (s == 1) {
        if (sign_at(f.f, &n.c, 0, n.k) != 0) fail(name + " is not a root");
        t.exact++;
      } else {
        Ref F;
        frame(F, f, &n.c, n.k);
        long v = variations_01(F.f);
        if (s == 0) {
          // A sign change and at most one variation: exactly one root.
          int a = sign_inside(f.f, &n.c, 0, n.k, 1), b = sign_inside(f.f, &n.c, 1, n.k, -1);
          if (a * b >= 0 || v != 1) fail("isolated cell " + name + ": no sign change or " + std::to_string(v) + " variations");
          if (n.var_lo != 1 || n.var_hi != 1) fail("isolated cell " + name + " without count 1");
          t.isolated++;
        } else {
          long roots = v <= 1 ? v : roots_01(F.f);
          if (n.var_lo > v || v > n.var_hi)
            fail("undecided cell " + name + " bounds [" + std::to_string(n.var_lo) + ", " +
                 std::to_string(n.var_hi) + "] vs " + std::to_string(v) + " variations");
          t.undecided++;
          t.in_undecided += roots;
        }
      }
      items.emplace_back();
      E &e = items.back();
      mpz_init(e.lo);
      mpz_init(e.hi);
      at_common(e.lo, &n.c, 0, n.k, K);
      at_common(e.hi, &n.c, s == 1 ? 0 : 1, n.k, K);
      e.kind = s;
    }
  std::sort(items.begin(), items.end(), [](const E &a, const E &b) {
    int c = mpz_cmp(a.lo, b.lo);
    return c != 0 ? c < 0 : mpz_cmp(a.hi, b.hi) < 0;
  });
  for (size_t i = 1; i < items.size(); i++) {
    int c = mpz_cmp(items[i - 1].hi, items[i].lo);
    if (c > 0 || (c == 0 && items[i - 1].kind == 1 && items[i].kind == 1)) fail("overlapping cells or roots");
  }
  // Roots at ends of undecided cells not recorded as exact roots.
  for (size_t i = 0; i < items.size(); i++) {
    if (items[i].kind != 2) continue;
    for (int side = 0; side < 2; side++) {
      mpz_srcptr x = side ? items[i].hi : items[i].lo;
      if (mpz_sgn(x) <= 0 || mpz_sizeinbase(x, 2) > (size_t)K) continue;
      bz xx;
      mpz_init_set(&xx, x);
      bool root = sign_at(f.f, &xx, 0, K) == 0;
      bool recorded = false, seen_before = false;
      for (size_t j = 0; j < items.size(); j++) {
        if (items[j].kind == 1 && mpz_cmp(items[j].lo, x) == 0) recorded = true;
        if (j < i && items[j].kind == 2 && (mpz_cmp(items[j].lo, x) == 0 || mpz_cmp(items[j].hi, x) == 0))
          seen_before = true;
      }
      if (side == 1 && mpz_cmp(items[i].lo, x) == 0) seen_before = true;
      mpz_clear(&xx);
      if (root && !recorded && !seen_before) t.in_undecided++;
    }
  }
  for (E &e : items) {
    mpz_clear(e.lo);
    mpz_clear(e.hi);
  }
  if (t.isolated + t.exact + t.in_undecided != total)
    fail(std::to_string(t.isolated) + " isolated + " + std::to_string(t.exact) + " exact + " +
         std::to_string(t.in_undecided) + " in undecided cells, but " + std::to_string(total) + " roots in (0, 1)");
  if (out) *out = t;
  return res;
}

}  // namespace

namespace {

// r := r(2x - 1): (-1, 1) onto (0, 1).
void onto_01(Ref &r) {
  Host h;
  fmpz_poly_t l;
  fmpz_poly_init(l);
  fmpz_poly_set_coeff_si(l, 1, 2);
  fmpz_poly_set_coeff_si(l, 0, -1);
  fmpz_poly_compose(r.f, r.f, l);
  fmpz_poly_clear(l);
}

// T_n(2x - 1): n simple roots in (0, 1).
void chebyshev_01(Ref &r, int n) {
  chebyshev(r, n);
  onto_01(r);
}

// n roots (base + i)/den, i = 0 .. n-1: a cluster of width n/den.
void cluster(Ref &r, int n, long base, long den) {
  std::vector<std::pair<long, long>> roots;
  for (int i = 0; i < n; i++) roots.push_back({base + i, den});
  product(r, roots);
}

// ---------------------------------------------------------------------------
// Soundness with the integers attached, one and eight threads

// The maximal precision the hybrid cascade gives the engine:
// max(4096, d (tau + 2 + b) + 64), tau the largest coefficient size (at
// least 1), b the bit length of d.
int cascade_prec(const vec_bz &p) {
  long d = p.dim - 1, tau = 1, b = 0;
  for (int i = 0; i < p.dim; i++) tau = std::max(tau, (long)(mpz_sgn(&p.data[i]) ? mpz_sizeinbase(&p.data[i], 2) : 0));
  while ((d >> b) != 0) b++;
  return (int)std::max(4096L, d * (tau + 2 + b) + 64);
}

// At the cascade's precision, with cells seeded at truncation order 0 (the
// default) and at order 4 (trunc_mode 1, as the cascade prepares the cells
// it hands over).
TEST_F(DscBfiEngine, FamiliesWithIntegersAttached) {
  struct Case {
    const char *name;
    std::function<void(Ref &)> make;
  };
  std::vector<Case> cases = {
      {"Chebyshev 40 on (0, 1)", [](Ref &f) { chebyshev_01(f, 40); }},
      {"Chebyshev 120 on (0, 1)", [](Ref &f) { chebyshev_01(f, 120); }},
      {"cluster of 12 at 1/3, width 12/3000", [](Ref &f) { cluster(f, 12, 1000, 3000); }},
      {"shifted Legendre 60", [](Ref &f) { legendre_01(f, 60); }},
      {"Mignotte 31, a = 3", [](Ref &f) { mignotte(f, 31, 3); }},
      {"Mignotte 120, a = 2^10", [](Ref &f) { mignotte(f, 120, 1L << 10); }},
      {"Mignotte 200, a = 2^32", [](Ref &f) { mignotte(f, 200, 1L << 32); }},
      {"Mignotte 500, a = 2^20", [](Ref &f) { mignotte(f, 500, 1L << 20); }},
      {"random 60 of 200 bits", [this](Ref &f) { random_squarefree(f, rng, 61, 200); }},
      {"random 300 of 64 bits", [this](Ref &f) { random_squarefree(f, rng, 301, 64); }},
      {"dyadic and rational roots", [this](Ref &f) { rational_roots(f, rng, 14, 40); }},
  };
  long truncated = 0;  // counts on truncated frames with trunc_mode 1
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Ref f;
    c.make(f);
    Poly p(f);
    long total = total_01(f);
    int M = cascade_prec(p.v);
    for (int trunc_mode : {2, 1})
      for (int threads : {1, 8}) {
        SCOPED_TRACE("trunc_mode " + std::to_string(trunc_mode) + ", threads " + std::to_string(threads));
        Result r;
        dsc_options o = defaults();
        o.threads = threads;
        o.trunc_mode = trunc_mode;
        dsc_bfi_isolate_01_par_from_z(&r.r, &p.v, M, &o, threads, nullptr);
        EXPECT_TRUE(check_sound(r.r, f, total));
        EXPECT_LE(r.r.max_prec, M);
        if (trunc_mode == 2)
          EXPECT_EQ(r.r.trunc_built, 0);
        else
          truncated += r.r.trunc_counts;
      }
  }
  EXPECT_GT(truncated, 0);
}

// ---------------------------------------------------------------------------
// Interval coefficients alone: low precision hands cells over, enough
// precision decides every cell.

TEST_F(DscBfiEngine, PrecisionDecidesWhatIntervalsCannot) {
  struct Case {
    const char *name;
    std::function<void(Ref &)> make;
    int low, high;
  };
  std::vector<Case> cases = {
      {"cluster of 8 at 1/2, width 8/10^5", [](Ref &f) { cluster(f, 8, 50000, 100000); }, 24, 512},
      {"Mignotte 20, a = 100", [](Ref &f) { mignotte(f, 20, 100); }, 32, 1024},
      {"Chebyshev 30 on (0, 1)", [](Ref &f) { chebyshev_01(f, 30); }, 24, 512},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Ref f;
    c.make(f);
    long total = total_01(f);
    for (int prec : {c.low, c.high}) {
      SCOPED_TRACE(prec);
      IPoly P(f, prec);
      Result r;
      dsc_bfi_isolate_01(&r.r, &P.v, nullptr);
      Tally t;
      EXPECT_TRUE(check_sound(r.r, f, total, &t));
      if (prec == c.low)
        EXPECT_GT(t.undecided, 0);
      else
        EXPECT_TRUE(check_result(r.r, f, total));
    }
  }
}

// ---------------------------------------------------------------------------
// Edge cases

TEST_F(DscBfiEngine, WholeLineAndLeadingIntervalHoldingZero) {
  Ref f;
  product(f, {{0, 1}, {1, 1}, {-1, 1}});  // x^3 - x
  IPoly P(f, 64);
  Result r;
  EXPECT_EQ(dsc_bfi_isolate(&r.r, &P.v, nullptr), 1);
  EXPECT_TRUE(check_result(r.r, f));
  EXPECT_EQ(r.r.bound_pos, 1);
  EXPECT_EQ(r.r.bound_neg, 1);

  // A top coefficient [-1, 1]: no root bound, the negative side not run.
  mpfi_interv_si(&P.v.data[3], -1, 1);
  Result bad;
  EXPECT_EQ(dsc_bfi_isolate(&bad.r, &P.v, nullptr), 0);
  EXPECT_EQ(bad.r.bound_pos, -1000000000);
  EXPECT_EQ(bad.r.bound_neg, -1);
}

TEST_F(DscBfiEngine, CountOneIsolatesWithoutLookingAtTheMidpoint) {
  Ref f;
  product(f, {{1, 2}});  // 2x - 1: its root is the midpoint
  IPoly P(f, 64);
  Result r;
  dsc_bfi_isolate_01(&r.r, &P.v, nullptr);
  EXPECT_EQ(cells(r.r.isolated), (Cells{{0, 0}}));
  EXPECT_EQ(r.r.exact.top, r.r.exact.bottom);
  EXPECT_EQ(r.r.nodes_done, 1);
}

TEST_F(DscBfiEngine, MidpointRootRecordedOnceAcrossRaises) {
  // Coefficients of about 200 bits read at 16 bits first: the root cell's
  // count is unsettled and raised; its midpoint 1/2 is a root whose interval
  // sign is unsettled, settled from the integers.
  Ref f, g;
  product(f, {{1, 2}, {1, 3}, {4, 5}});
  {
    Host h;
    fmpz_poly_set_coeff_si(g.f, 2, 1);
    fmpz_t big;
    fmpz_init(big);
    fmpz_one(big);
    fmpz_mul_2exp(big, big, 200);
    fmpz_add_ui(big, big, 12345);
    fmpz_poly_set_coeff_fmpz(g.f, 0, big);
    fmpz_clear(big);
    fmpz_poly_mul(f.f, f.f, g.f);
  }
  Poly p(f);
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    dsc_options o = defaults();
    o.start_prec = 16;
    Result r;
    dsc_bfi_isolate_01_par_from_z(&r.r, &p.v, 1024, &o, threads, nullptr);
    EXPECT_EQ(cells(r.r.exact), (Cells{{1, 1}}));
    EXPECT_GT(r.r.raises, 0);
    EXPECT_GT(r.r.mid_exact, 0);
    EXPECT_TRUE(check_sound(r.r, f, 3));
  }
}

TEST_F(DscBfiEngine, StartPrecZeroNeverRaises) {
  Ref f;
  mignotte(f, 20, 100);
  Poly p(f);
  long total = total_01(f);
  for (int M : {32, 2048}) {
    SCOPED_TRACE(M);
    dsc_options o = defaults();
    o.start_prec = 0;
    Result r;
    dsc_bfi_isolate_01_par_from_z(&r.r, &p.v, M, &o, 1, nullptr);
    Tally t;
    EXPECT_TRUE(check_sound(r.r, f, total, &t));
    EXPECT_EQ(r.r.raises, 0);
    EXPECT_EQ(r.r.max_prec, M);
    if (M == 32) EXPECT_GT(t.undecided, 0);
    if (M == 2048) EXPECT_EQ(t.undecided, 0);
  }
}

TEST_F(DscBfiEngine, TruncationOrdersDoubleThenStop) {
  // Every cell's order is 4, 8, 16 after 0, 1, 2 doublings and 0 after the
  // third; below degree 16 no truncated frame is made, from 16 to 31 the
  // order stops at 8 (above d/4).
  struct Case {
    int degree;
    bool built, zero_reached;
  };
  for (Case c : {Case{12, false, false}, Case{20, true, false}, Case{64, true, true}}) {
    SCOPED_TRACE(c.degree);
    Ref f;
    chebyshev_01(f, c.degree);
    Poly p(f);
    dsc_options o = defaults();
    o.trunc_mode = 1;
    o.start_prec = 64;
    Result r;
    dsc_bfi_worker w;
    dsc_bfi_worker_init_z(&w, &p.v, 8192, &o, &r.r);
    dsc_bfi_worker_seed_root(&w);
    int most = 0;
    bool bad = false, bad_count = false;
    for (;;) {
      for (int i = w.stack.bottom; i < w.stack.top; i++) {
        const dsc_node &n = w.stack.nodes[i];
        int want = n.trunc_doublings <= 2 ? 4 << n.trunc_doublings : 0;
        if (n.trunc_order != want) bad = true;
        most = std::max(most, n.trunc_doublings);
      }
      // The step takes the top cell; trunc_doubled grows by the doublings
      // it adds to that cell.
      int before = w.stack.top > w.stack.bottom ? w.stack.nodes[w.stack.top - 1].trunc_doublings : 0;
      int doubled = r.r.trunc_doubled;
      if (!dsc_bfi_worker_step(&w)) break;
      if (r.r.trunc_doubled - doubled != w.cur.trunc_doublings - before) bad_count = true;
    }
    dsc_bfi_worker_clear(&w);
    EXPECT_FALSE(bad);
    EXPECT_FALSE(bad_count);
    EXPECT_EQ(r.r.trunc_built > 0, c.built);
    EXPECT_EQ(most >= 3, c.zero_reached);
    if (c.degree < 32) EXPECT_LE(most, 2);
    EXPECT_TRUE(check_sound(r.r, f, c.degree));
  }
}

// The Pellet test of a cell whose count is unsettled.  F(y) = Q(2y - 1) has
// the frame 2^d F((x + 1)/2) = 2^d Q(x) on the disc with diameter [0, 1]:
// with Q = 4096 + b x^d and |b| = 488 every root of Q lies outside the unit
// disc, Q's constant dominates and the cell is root-free; F's monomial
// coefficients (near 488 * 3^d) cancel to values near 4096 on (0, 1), so
// the sign-variation count is unsettled at a few dozen bits.  At some cell
// precision the count is unsettled while the Pellet test holds: the cell is
// then dropped at that precision, where without the test it is raised.
// With Q = 100 + 4096 x - 300 x^21 the Pellet tests meet a cell that holds
// a root of F, which must stay found.  Every run is checked against FLINT.
TEST_F(DscBfiEngine, PelletTestOnUnsettledCounts) {
  struct Case {
    const char *name;
    std::vector<std::pair<int, long>> q;  // (power, coefficient) of Q
    long roots;                           // of F in (0, 1)
    bool drop;
  };
  std::vector<Case> cases = {
      {"4096 + 488 x^20", {{0, 4096}, {20, 488}}, 0, true},
      {"4096 - 488 x^21", {{0, 4096}, {21, -488}}, 0, true},
      {"100 + 4096 x - 300 x^21", {{0, 100}, {1, 4096}, {21, -300}}, 1, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Ref f;
    {
      Host h;
      for (auto &t : c.q) fmpz_poly_set_coeff_si(f.f, t.first, t.second);
    }
    onto_01(f);
    ASSERT_EQ(roots_01(f.f), c.roots);
    Poly p(f);
    int drops = 0, tests = 0;
    for (int q = 8; q <= 40; q++) {
      SCOPED_TRACE(q);
      Result run[2];  // Pellet test off, on
      for (int pellet : {0, 1}) {
        dsc_options o = defaults();
        o.pellet = pellet;
        o.start_prec = q;
        o.trunc_mode = 0;
        dsc_bfi_isolate_01_par_from_z(&run[pellet].r, &p.v, 4096, &o, 1, nullptr);
        EXPECT_TRUE(check_sound(run[pellet].r, f, c.roots));
      }
      const dsc_result &off = run[0].r, &on = run[1].r;
      EXPECT_EQ(off.pellet_tests, 0);
      EXPECT_LE(on.pellet_tests, off.raise_coeffs);
      tests += on.pellet_tests;
      if (on.pellet_none > 0) {
        drops++;
        // The root cell, tested at each examination, raised until the test
        // held and then dropped at that precision; without the test it is
        // raised further for its unsettled count.
        EXPECT_EQ(on.pellet_none, 1);
        EXPECT_EQ(on.pellet_tests, on.nodes_done);
        EXPECT_EQ(on.raises, on.nodes_done - 1);
        EXPECT_EQ(on.max_prec, q << on.raises);
        EXPECT_GT(off.raise_coeffs, on.raises);
        EXPECT_GT(off.max_prec, on.max_prec);
      }
    }
    EXPECT_GT(tests, 0);
    EXPECT_EQ(drops > 0, c.drop);
  }
}

TEST_F(DscBfiEngine, OptionsThatChangeTheWalk) {
  Ref f;
  chebyshev_01(f, 30);
  IPoly P(f, 256);
  long total = 30;
  struct Case {
    const char *name;
    std::function<void(dsc_options &)> set;
    std::function<void(const dsc_result &)> check;
    bool complete;
  };
  std::vector<Case> cases = {
      {"host options: no truncation, one precision",
       [](dsc_options &o) {
         o.exclusion = 0;
         o.start_prec = 0;
         o.trunc_mode = 0;
       },
       [](const dsc_result &r) {
         EXPECT_EQ(r.trunc_built, 0);
         EXPECT_EQ(r.trunc_counts, 0);
         EXPECT_EQ(r.raises, 0);
         EXPECT_EQ(r.max_prec, 256);
       },
       true},
      {"max_roots 2",
       [](dsc_options &o) {
         o.max_roots = 2;
         o.quick_split = 0;
       },
       [](const dsc_result &r) { EXPECT_EQ(r.isolated.top - r.isolated.bottom, 2); }, false},
      {"right half first, no Newton, descending counts",
       [](dsc_options &o) {
         o.order = 1;
         o.newton = 0;
         o.count_method = 2;
       },
       [](const dsc_result &r) { EXPECT_EQ(r.newton_tries, 0); }, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    dsc_options o = defaults();
    c.set(o);
    Result r;
    dsc_bfi_isolate_01(&r.r, &P.v, &o);
    c.check(r.r);
    if (c.complete) EXPECT_TRUE(check_sound(r.r, f, total));
  }
}

TEST_F(DscBfiEngine, CellWithARootAtItsEnd) {
  Ref f;
  product(f, {{1, 4}, {1, 3}, {4, 5}});
  IPoly P(f, 128);
  bz c;
  mpz_init_set_ui(&c, 1);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    dsc_options o = defaults();
    o.threads = threads;
    Result r;
    dsc_bfi_isolate_cell(&r.r, &P.v, &c, 2, &o);  // [1/4, 1/2]
    EXPECT_EQ(cells(r.r.exact), (Cells{{1, 2}}));
    ASSERT_EQ(r.r.isolated.top - r.r.isolated.bottom, 1);
    const dsc_node &n = r.r.isolated.nodes[r.r.isolated.bottom];
    EXPECT_EQ(sign_inside(f.f, &n.c, 0, n.k, 1) * sign_inside(f.f, &n.c, 1, n.k, -1), -1);
  }
  mpz_clear(&c);
}

}  // namespace
