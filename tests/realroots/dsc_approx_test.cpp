// The approximate route of the isolation.  On polynomials whose roots are
// all real, its cells and roots are checked exactly (a sign change on each
// cell, each root a root, all disjoint) and their number against the exact
// engine's on the same polynomial, each of the engine's roots lying in
// exactly one of the route's cells or on one of its roots.  On crafted
// inputs where the approximations must miss or merge roots (roots closer
// than the image resolves, a Descartes bound above the real count, a double
// root) it gives up and leaves the result untouched; through the cascade
// the answer is then still right, and it equals the one of the usual route.
#include "realroots/dsc_approx_impl.h"

#include <flint/fmpz_poly.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dsc_support.h"
#include "realroots/dsc_bz.h"
#include "realroots/dsc_bz_engine.h"
#include "realroots/dsc_hyb.h"
#include "realroots/tuning.h"
#include "runtime/sarn_pool.h"
#include "test_support.h"
#include "types/dyad.h"

namespace {

using namespace dsc_support;

class DscApprox : public InComputation {
 public:
  Rng rng{20261218};
  void SetUp() override {
    InComputation::SetUp();
    sarn_threads_set_nb(4);
  }
};

int live(const dsc_stack &s) { return s.top - s.bottom; }

// f's positive half-line on (0, 1): scaled by its root bound.
void half_line(vec_bz *p, const Ref &f) {
  vec_bz_clear(p);
  fmpz_ref::to_dup(p, f.f);
  int e = dsc_bz_root_bound_pos(p);
  ASSERT_NE(e, DSC_NO_ROOT_BOUND);
  dsc_bz_scale_2exp(p, e);
}

// The point x = (c', k') inside the open cell (c, k), compared over the
// common denominator.
bool covers(const dsc_node &cell, const dsc_node &x) {
  int K = std::max(cell.k, x.k);
  mpz_t lo, hi, v;
  mpz_inits(lo, hi, v, nullptr);
  mpz_mul_2exp(lo, &cell.c, (mp_bitcnt_t)(K - cell.k));
  mpz_add_ui(hi, &cell.c, 1);
  mpz_mul_2exp(hi, hi, (mp_bitcnt_t)(K - cell.k));
  mpz_mul_2exp(v, &x.c, (mp_bitcnt_t)(K - x.k));
  bool in = mpz_cmp(lo, v) < 0 && mpz_cmp(v, hi) < 0;
  mpz_clears(lo, hi, v, nullptr);
  return in;
}

// Two cells (c, k) overlap in their open interiors.
bool overlap(const dsc_node &a, const dsc_node &b) {
  int K = std::max(a.k, b.k);
  mpz_t alo, ahi, blo, bhi;
  mpz_inits(alo, ahi, blo, bhi, nullptr);
  mpz_mul_2exp(alo, &a.c, (mp_bitcnt_t)(K - a.k));
  mpz_add_ui(ahi, &a.c, 1);
  mpz_mul_2exp(ahi, ahi, (mp_bitcnt_t)(K - a.k));
  mpz_mul_2exp(blo, &b.c, (mp_bitcnt_t)(K - b.k));
  mpz_add_ui(bhi, &b.c, 1);
  mpz_mul_2exp(bhi, bhi, (mp_bitcnt_t)(K - b.k));
  bool o = mpz_cmp(alo, bhi) < 0 && mpz_cmp(blo, ahi) < 0;
  mpz_clears(alo, ahi, blo, bhi, nullptr);
  return o;
}

// The route's result against the exact engine's on the same polynomial:
// the same number of roots, and each of the engine's exact roots is one of
// the route's exact roots or inside one of its cells, each of the engine's
// cells meets exactly one of the route's items.
testing::AssertionResult same_roots(const dsc_result &a, const dsc_result &ex) {
  if (live(a.isolated) + live(a.exact) != live(ex.isolated) + live(ex.exact))
    return testing::AssertionFailure() << live(a.isolated) + live(a.exact) << " roots against the engine's "
                                       << live(ex.isolated) + live(ex.exact);
  for (int i = ex.exact.bottom; i < ex.exact.top; i++) {
    const dsc_node &x = ex.exact.nodes[i];
    int hits = 0;
    for (int j = a.exact.bottom; j < a.exact.top; j++) {
      const dsc_node &y = a.exact.nodes[j];
      hits += dyad_cmp_z_2exp(&x.c, -x.k, &y.c, -y.k) == 0;
    }
    for (int j = a.isolated.bottom; j < a.isolated.top; j++) hits += covers(a.isolated.nodes[j], x);
    if (hits != 1) return testing::AssertionFailure() << "an exact root of the engine met " << hits << " times";
  }
  for (int i = ex.isolated.bottom; i < ex.isolated.top; i++) {
    const dsc_node &x = ex.isolated.nodes[i];
    int hits = 0;
    for (int j = a.exact.bottom; j < a.exact.top; j++) hits += covers(x, a.exact.nodes[j]);
    for (int j = a.isolated.bottom; j < a.isolated.top; j++) hits += overlap(a.isolated.nodes[j], x);
    if (hits < 1) return testing::AssertionFailure() << "a cell of the engine meets nothing";
  }
  return testing::AssertionSuccess();
}

// The product of (den x - i), i = 1 .. n.
void spaced(Ref &f, int n, long den) {
  std::vector<std::pair<long, long>> roots;
  for (long i = 1; i <= n; i++) roots.push_back({i, den});
  product(f, roots);
}

// The product of (64 x - i), i = 1 .. 63 but 32.
void sixty_fourths_but_half(Ref &f) {
  std::vector<std::pair<long, long>> roots;
  for (long i = 1; i < 64; i++)
    if (i != 32) roots.push_back({i, 64});
  product(f, roots);
}

// f times (a x - b); in host mode.
void times_linear(Ref &f, const fmpz_t a, const fmpz_t b) {
  fmpz_poly_t l;
  fmpz_poly_init(l);
  fmpz_poly_set_coeff_fmpz(l, 1, a);
  fmpz_neg(l->coeffs, b);
  fmpz_poly_mul(f.f, f.f, l);
  fmpz_poly_clear(l);
}

// The route on f's positive half-line: on success its result must be right
// (exactly checked, the exact engine's roots); on failure the result is
// untouched.  Returns the route's answer.
int route_checked(const Ref &f, dsc_approx_stats *st, int threads = 1, Cells *out = nullptr) {
  Poly p{0};
  half_line(&p.v, f);
  int v = dsc_approx_variations(&p.v, 0);
  Result r, ex;
  int ok = dsc_approx_isolate_01(&r.r, &p.v, v, threads, st);
  if (!ok) {
    EXPECT_NE(st->failed, 0);
    EXPECT_EQ(live(r.r.isolated) + live(r.r.exact) + live(r.r.undecided), 0);
    return 0;
  }
  EXPECT_EQ(st->failed, 0);
  if (!(out && threads > 1)) {
    // (A run on the pool is compared with the one-thread run instead.)
    dsc_options o = defaults();
    dsc_bz_isolate_01(&ex.r, &p.v, &o);
    Ref q;
    fmpz_ref::from_array(q, p.v.data, p.v.dim);
    EXPECT_TRUE(check_result(r.r, q, live(ex.r.isolated) + live(ex.r.exact)));
    EXPECT_TRUE(same_roots(r.r, ex.r));
  }
  if (out) {
    *out = cells(r.r.isolated);
    Cells e = cells(r.r.exact);
    out->insert(out->end(), e.begin(), e.end());
  }
  return 1;
}

struct Family {
  const char *name;
  std::function<void(Ref &, Rng &)> make;
  bool dyadic;     // roots at dyadic points: some come out exact
  bool clustered;  // most roots near one point
};

// All roots real: the route isolates every positive root, alone and through
// the cascade.
TEST_F(DscApprox, IsolatesRealRootedFamilies) {
  const std::vector<Family> fams = {
      {"wilkinson 90", [](Ref &f, Rng &) { wilkinson(f, 90); }, true},
      {"chebyshev 131", [](Ref &f, Rng &) { chebyshev(f, 131); }, false},
      {"legendre 80", [](Ref &f, Rng &) { legendre_01(f, 80); }, false},
      {"laguerre 70", [](Ref &f, Rng &) { laguerre(f, 70); }, false},
      {"eighths 1 .. 75", [](Ref &f, Rng &) { spaced(f, 75, 8); }, true},
      {"sevenths 1 .. 75", [](Ref &f, Rng &) { spaced(f, 75, 7); }, false},
      // Clustered: most roots fall into one range of the pool, whose budget
      // runs out; the pool gives up, or the calling thread goes on from the
      // ranges above it when few are left.
      {"close rationals 90", [](Ref &f, Rng &) { close_rationals(f, 90); }, false, true},
  };
  for (const Family &fam : fams) {
    SCOPED_TRACE(fam.name);
    Ref f;
    fam.make(f, rng);
    // One thread, then the pool (ranges of roots sought independently):
    // the same cells and roots.
    Cells one, pool;
    dsc_approx_stats st;
    ASSERT_EQ(route_checked(f, &st, 1, &one), 1) << "failed " << st.failed;
    EXPECT_GT(st.iterations, 0);
    // Roots at dyadic points are proved roots exactly and need no other
    // sign; the others' cells get theirs from the image.
    if (fam.dyadic) {
      EXPECT_GT(st.exact_signs, 0);
      EXPECT_GT(st.residues, 0);  // evenly spaced: predicted exactly
    } else {
      EXPECT_GT(st.image_signs, 0);
    }
    // Clustered roots may make the pool give up (most of them in one
    // range); whatever it answers equals the one-thread result.
    const int pooled = route_checked(f, &st, 4, &pool);
    if (pooled)
      EXPECT_EQ(one, pool);
    else
      EXPECT_TRUE(fam.clustered) << "failed " << st.failed;
    // The whole line through the cascade.
    Poly g(f);
    Result h;
    ASSERT_EQ(dsc_hyb_isolate(&h.r, &g.v, nullptr, nullptr, 0), 1);
    EXPECT_TRUE(check_result(h.r, f, fmpz_poly_degree(f.f)));  // all roots real and simple
  }
}

// Irregular spacings (random rational and dyadic roots, random factors
// beside them, a jittered grid): whatever the route answers is right.
TEST_F(DscApprox, SoundOnIrregularInputs) {
  int succeeded = 0, tried = 0;
  for (int round = 0; round < 8; round++) {
    Ref f;
    if (round % 4 == 0) rational_roots(f, rng, 40, 200);
    if (round % 4 == 1) dyadic_roots(f, rng, 40, 10);
    if (round % 4 == 2) with_roots(f, rng, 30, 8, 20);
    if (round % 4 == 3) {
      // (1024 x - (64 i + j_i)), j_i < 32: gaps vary threefold.
      std::vector<std::pair<long, long>> roots;
      for (long i = 1; i <= 50; i++) roots.push_back({64 * i + (long)(rng() % 32), 1024});
      product(f, roots);
    }
    dsc_approx_stats st;
    succeeded += route_checked(f, &st);
    tried++;
  }
  // Some do succeed: the checks above are not all on failures.
  EXPECT_GT(succeeded, 0);
  EXPECT_LE(succeeded, tried);
}

// The roots i / 64 (i = 1 .. 63, i != 32) and 1/2 + 1/(3 2^200): the
// iteration lands on 1/2 exactly, where the image cannot tell P from 0, so
// 1/2 goes to the joint root test with the 62 true roots; the division
// fails and the single tests find the one that is not a root.  The result
// is still right: 62 exact roots and a cell from 1/2 holding the near root.
TEST_F(DscApprox, JointRootTestFailsOnANearRoot) {
  Ref f;
  sixty_fourths_but_half(f);
  {
    Host host;
    fmpz_t a, b;
    fmpz_init(a);
    fmpz_init(b);
    fmpz_set_ui(a, 3);
    fmpz_mul_2exp(a, a, 201);
    fmpz_set_ui(b, 3);
    fmpz_mul_2exp(b, b, 200);
    fmpz_add_ui(b, b, 2);
    times_linear(f, a, b);  // 3 2^201 x - (3 2^200 + 2)
    fmpz_clear(b);
    fmpz_clear(a);
  }
  dsc_approx_stats st;
  ASSERT_EQ(route_checked(f, &st), 1) << "failed " << st.failed;
  Poly p{0};
  half_line(&p.v, f);
  Result r;
  ASSERT_EQ(dsc_approx_isolate_01(&r.r, &p.v, dsc_approx_variations(&p.v, 0), 1, &st), 1);
  EXPECT_EQ(live(r.r.exact), 62);
  EXPECT_EQ(live(r.r.isolated), 1);
  // The 63 left ends went through the single tests beside the right ends
  // the image left undecided (had the joint test passed, only those would
  // count: at most 63).
  EXPECT_GE(st.exact_signs, 63 + 32);
}

// The roots i / 64 (i = 1 .. 63, i != 32) and B / A with B = p 2^60,
// A = 2 B + p (p the residue test's prime): P(1/2) is 0 modulo p but not
// 0, and the true root lies 2^-62 left of 1/2, where the spacing predicts
// the next root.  The residue test takes 1/2; the joint root test and the
// single ones find it is not a root and its cell shows no sign change, so
// the route gives up; the cascade's answer is right.
TEST_F(DscApprox, ResidueTestFooledIsCaught) {
  Ref f;
  sixty_fourths_but_half(f);
  {
    Host host;
    fmpz_t p, a, b;
    fmpz_init(p);
    fmpz_init(a);
    fmpz_init(b);
    fmpz_set_ui(p, (ulong)DSC_APPROX_RESIDUE_PRIME);
    fmpz_mul_2exp(b, p, 60);  // B
    fmpz_mul_2exp(a, b, 1);
    fmpz_add(a, a, p);  // A = 2 B + p
    times_linear(f, a, b);
    fmpz_clear(b);
    fmpz_clear(a);
    fmpz_clear(p);
  }
  dsc_approx_stats st;
  EXPECT_EQ(route_checked(f, &st), 0);
  EXPECT_GT(st.residues, 0);
  Poly g(f);
  Result h;
  ASSERT_EQ(dsc_hyb_isolate(&h.r, &g.v, nullptr, nullptr, 0), 1);
  EXPECT_TRUE(check_result(h.r, f, 63));
}

// The roots 1/2 + i / 2^20 (i = 1 .. 10) and j / 97 (j = 1 .. 45): the
// upper ones are evenly spaced and come out exact; the other factors leave
// the coefficients without the powers of two that the substitution
// z = 2^K x takes out, so the joint root test divides P itself.
TEST_F(DscApprox, JointRootTestOnP) {
  Ref f;
  std::vector<std::pair<long, long>> roots;
  for (long i = 1; i <= 10; i++) roots.push_back({(1L << 19) + i, 1L << 20});
  for (long j = 1; j <= 45; j++) roots.push_back({j, 97});
  product(f, roots);
  dsc_approx_stats st;
  ASSERT_EQ(route_checked(f, &st), 1) << "failed " << st.failed;
  EXPECT_GT(st.residues, 0);
  EXPECT_GT(st.exact_signs, 0);
}

// Roots i / 64 (i = 1 .. 18 and 20 .. 40) and two at 19.3 / 64 and
// 19.6 / 64: from 20 / 64 the spacing predicts a start at 19 / 64, beyond
// both, and the iteration goes on to 18 / 64.  The count shows the missing
// roots; the route runs once more from its cautious starts and succeeds.
TEST_F(DscApprox, PredictionPastTwoRootsIsCaught) {
  Ref f;
  std::vector<std::pair<long, long>> roots;
  for (long i = 1; i <= 40; i++)
    if (i != 19) roots.push_back({i, 64});
  roots.push_back({193, 640});
  roots.push_back({196, 640});
  product(f, roots);
  dsc_approx_stats st;
  ASSERT_EQ(route_checked(f, &st), 1) << "failed " << st.failed;
  EXPECT_GT(st.predicted, 0);
}

// x^2 - x + 1 times a real-rooted factor: the variations bound counts the
// complex pair (of a degree at which the cascade tries the route); (x -
// 1/3)^2 times one: a double root shows no sign change; two roots 2^-62
// apart beside a spread of others: the image cannot tell them apart.  The
// route gives up each time and leaves the result as it was.
TEST_F(DscApprox, GivesUpWhereApproximationsMissOrMerge) {
  struct Case {
    const char *name;
    std::function<void(Ref &)> factor;
    long spread;  // the real-rooted factor: the roots i / (spread + 1)
    long real;    // the distinct real roots of the crafted factor
  } cases[] = {
      {"complex pair",
       [](Ref &h) {
         Host host;
         fmpz_poly_set_coeff_si(h.f, 0, 1);
         fmpz_poly_set_coeff_si(h.f, 1, -1);
         fmpz_poly_set_coeff_si(h.f, 2, 1);
       },
       DSC_APPROX_MIN_DEGREE + 2, 0},
      {"double root",
       [](Ref &h) {
         product(h, {{1, 3}, {1, 3}});
       },
       40, 1},
      {"close pair",
       [](Ref &h) {
         Host host;
         // (2^62 x - (2^61 + 1)) (2 x - 1): 1/2 and 1/2 + 2^-62.
         fmpz_poly_t l;
         fmpz_poly_init(l);
         fmpz_t a;
         fmpz_init(a);
         fmpz_one(a);
         fmpz_mul_2exp(a, a, 62);
         fmpz_poly_set_coeff_fmpz(h.f, 1, a);
         fmpz_fdiv_q_2exp(a, a, 1);
         fmpz_add_ui(a, a, 1);
         fmpz_neg(a, a);
         fmpz_poly_set_coeff_fmpz(h.f, 0, a);
         fmpz_poly_set_coeff_si(l, 1, 2);
         fmpz_poly_set_coeff_si(l, 0, -1);
         fmpz_poly_mul(h.f, h.f, l);
         fmpz_clear(a);
         fmpz_poly_clear(l);
       },
       40, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<long, long>> spread;
    for (long i = 1; i <= c.spread; i++) spread.push_back({i, c.spread + 1});
    Ref base, h, f;
    product(base, spread);
    c.factor(h);
    {
      Host host;
      fmpz_poly_mul(f.f, base.f, h.f);
    }
    Poly p{0};
    half_line(&p.v, f);
    int v = dsc_approx_variations(&p.v, 0);
    Result r;
    dsc_approx_stats st;
    EXPECT_EQ(dsc_approx_isolate_01(&r.r, &p.v, v, 1, &st), 0);
    EXPECT_NE(st.failed, 0);
    EXPECT_EQ(live(r.r.isolated) + live(r.r.exact) + live(r.r.undecided), 0);
    // The cascade falls back to the usual route and is right; the double
    // root goes through the squarefree part.
    Poly g(f);
    Result a, b;
    ASSERT_EQ(dsc_hyb_isolate(&a.r, &g.v, nullptr, nullptr, 0), 1);
    Ref sf;
    {
      Host host;
      fmpz_poly_t d, g2;
      fmpz_poly_init(d);
      fmpz_poly_init(g2);
      fmpz_poly_derivative(d, f.f);
      fmpz_poly_gcd(g2, f.f, d);
      fmpz_poly_div(sf.f, f.f, g2);
      fmpz_poly_clear(d);
      fmpz_poly_clear(g2);
    }
    EXPECT_TRUE(check_result(a.r, sf, c.spread + c.real));
    // The usual route alone (an explicit depth keeps the cascade on it).
    ASSERT_EQ(dsc_hyb_isolate(&b.r, &g.v, nullptr, nullptr, 24), 1);
    EXPECT_EQ(live(a.r.isolated) + live(a.r.exact), live(b.r.isolated) + live(b.r.exact));
  }
}

// The variation counts the cascade tests the route's use by.
TEST_F(DscApprox, Variations) {
  struct Case {
    std::vector<long> c;
    int pos, neg;
  } cases[] = {
      {{1, -3, 3, -1}, 3, 0}, {{-1, 0, 0, 1}, 1, 0}, {{1, 0, -1}, 1, 1}, {{2, 1, 0, 0, 5}, 0, 2}, {{7}, 0, 0},
  };
  for (const Case &c : cases) {
    Poly p{0};
    vec_bz_resize(&p.v, (int)c.c.size(), 0);
    for (size_t i = 0; i < c.c.size(); i++) mpz_set_si(&p.v.data[i], c.c[i]);
    EXPECT_EQ(dsc_approx_variations(&p.v, 0), c.pos);
    EXPECT_EQ(dsc_approx_variations(&p.v, 1), c.neg);
  }
}

}  // namespace
