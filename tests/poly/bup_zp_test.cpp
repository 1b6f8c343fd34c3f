// The bivariate functions modulo a prime and the subresultant sweep: the
// table at every point against the determinant definition (primes 5, 7, 13
// and large ones; gaps, equal degrees, swapped operands), resultants against
// FLINT's univariate resultants at points interpolated by FLINT, levels
// against the dense template's subresultants, the two widths against each
// other, the errors and the clean-up of an open table, the shear, evaluation
// in x and coefficient access.
#include <flint/flint.h>
#include <flint/nmod_mat.h>
#include <flint/nmod_poly.h>
#include <flint/nmod_vec.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "poly/bup_support.h"
#include "poly/bup_zp.h"
#include "poly/flint_count.h"
#include "poly/zp_support.h"
#include "test_support.h"

namespace {

using namespace bup_ref;

#define SWEEP_OPS(dom)                                                   \
  using W = dom;                                                         \
  using Sw = bup_##dom##_sweep;                                          \
  static constexpr auto eval_x = bup_##dom##_eval_x;                     \
  static constexpr auto get_xy = bup_##dom##_get_coeff_xy;               \
  static constexpr auto set_xy = bup_##dom##_set_coeff_xy;               \
  static constexpr auto degx = bup_##dom##_degx;                         \
  static constexpr auto shear = bup_##dom##_shear;                       \
  static constexpr auto sweep_init = bup_##dom##_sweep_init;             \
  static constexpr auto sweep_res = bup_##dom##_sweep_res;               \
  static constexpr auto sweep_lc = bup_##dom##_sweep_lc;                 \
  static constexpr auto sweep_level = bup_##dom##_sweep_level;           \
  static constexpr auto sweep_clear = bup_##dom##_sweep_clear;           \
  static constexpr auto subres_sweep = bup_##dom##_subres_sweep;         \
  static constexpr auto resultant = bup_##dom##_resultant;

struct S64 : Zp64 {
  SWEEP_OPS(zp64)
  static uint64_t big() { return sarn_prime_below(UINT64_C(1) << 60); }
};
struct S32 : Zp32 {
  SWEEP_OPS(zp32)
};

template <class T>
class Sweep : public BupFixture<T> {
 public:
  using B = typename T::B;
  using P = typename T::P;
  using W = typename T::W;

  // f := P(xi) modulo p by FLINT.
  static uint64_t at(const P *d, uint64_t xi) {
    uint64_t p = T::prime();
    nmod_poly_t f;
    nmod_poly_init(f, p);
    for (int i = 0; i < d->dim; i++) nmod_poly_set_coeff_ui(f, i, d->data[i]);
    uint64_t v = nmod_poly_evaluate_nmod(f, xi);
    nmod_poly_clear(f);
    return v;
  }
  // f := F(xi, y) with its stored length (zero top kept).
  static std::vector<uint64_t> row(const B *F, uint64_t xi) {
    std::vector<uint64_t> v((size_t)F->dim);
    for (int j = 0; j < F->dim; j++) v[(size_t)j] = at(&F->data[j], xi);
    return v;
  }
  // The coefficients 0 .. j of S_j(f, g) by the determinant definition, with
  // formal degrees dF = f.size() - 1 >= dG = g.size() - 1 (the determinant
  // of the rows y^(dG-j-1) f .. f, y^(dF-j-1) g .. g cut to their first
  // dF + dG - 2j - 1 columns and the column of y^i); S_0 = g^dF when dG = 0
  // < dF, and 1 when both are 0.
  static std::vector<uint64_t> det_subres(const std::vector<uint64_t> &f, const std::vector<uint64_t> &g, int j) {
    uint64_t p = T::prime();
    int dF = (int)f.size() - 1, dG = (int)g.size() - 1;
    std::vector<uint64_t> out((size_t)j + 1, 0);
    if (dG == 0) {
      uint64_t v = dF == 0 ? 1 % p : n_powmod2_ui_preinv(g[0], (ulong)dF, p, n_preinvert_limb(p));
      out[0] = v;
      return out;
    }
    int n = dF + dG - 2 * j;
    nmod_mat_t M;
    nmod_mat_init(M, n, n, p);
    for (int i = 0; i <= j; i++) {
      for (int r = 0; r < n; r++) {
        bool of_f = r < dG - j;
        const std::vector<uint64_t> &c = of_f ? f : g;
        int m = of_f ? dG - j - 1 - r : dF - j - 1 - (r - (dG - j));
        for (int col = 0; col < n; col++) {
          int pw = col < n - 1 ? dF + dG - j - 1 - col : i;
          nmod_mat_entry(M, r, col) = pw >= m && pw - m < (int)c.size() ? c[(size_t)(pw - m)] : 0;
        }
      }
      out[(size_t)i] = nmod_mat_det(M);
    }
    nmod_mat_clear(M);
    return out;
  }
  // The table's values at every point against the determinants (from level
  // `from`: level 0 is exact only when the resultant was asked for); returns
  // the number of points whose chain met a degree gap.
  int check_table(const typename T::Sw *sw, const B *A, const B *Bq, int from = 0) {
    const B *F = Bq->dim > A->dim ? Bq : A, *G = Bq->dim > A->dim ? A : Bq;
    int N = sw->npoints, gaps = 0;
    for (int k = 0; k < N; k++) {
      uint64_t xi = sw->points[k];
      EXPECT_NE(at(&F->data[F->dim - 1], xi), 0u);
      EXPECT_NE(at(&G->data[G->dim - 1], xi), 0u);
      std::vector<uint64_t> f = row(F, xi), g = row(G, xi);
      bool gap = false;
      for (int j = from; j <= sw->kmax; j++) {
        std::vector<uint64_t> want = det_subres(f, g, j);
        if (want[(size_t)j] == 0 && j > 0) gap = true;
        for (int i = 0; i <= j; i++) {
          uint64_t have = sw->values[((size_t)j * sw->stride + i) * N + k];
          if (have != want[(size_t)i]) {
            ADD_FAILURE() << T::name << " p " << T::prime() << ": point " << xi << " S_" << j << " coefficient " << i
                          << " is " << have << ", expected " << want[(size_t)i];
            return gaps;
          }
        }
      }
      gaps += gap;
    }
    return gaps;
  }
  // A random pair with y-lengths nf >= ng >= 1, x-lengths up to nx; with
  // even, the odd y-coefficients below the top are emptied (for odd lengths
  // both are polynomials in y^2, whose every remainder skips a degree).
  void pair(B *F, B *G, int nf, int ng, int nx, bool even) {
    random_bup<T>(F, this->rng, nf, nx, 62);
    random_bup<T>(G, this->rng, ng, nx, 62);
    if (even)
      for (B *X : {F, G})
        for (int j = 1; j < X->dim - 1; j += 2) T::presize(&X->data[j], 0);
  }
};

using Widths = ::testing::Types<S64, S32>;
TYPED_TEST_SUITE(Sweep, Widths, DomainNames);

// Every point's values against the determinant definition: random pairs of
// unequal and equal y-degrees, pairs in y^2, at the large prime and at 5, 7
// and 13, where degree gaps are frequent (pairs for which the small prime has
// too few points are skipped: -4 is checked below).
TYPED_TEST(Sweep, TableMatchesDeterminantsAtEveryPoint) {
  using T = TypeParam;
  using B = typename T::B;
  int gaps = 0, tables = 0;
  for (uint64_t p : {T::big(), UINT64_C(13), UINT64_C(7), UINT64_C(5)}) {
    T::use(p);
    bool small = p < 100;
    for (int trial = 0; trial < 30; trial++) {
      int nf = 2 + (int)(this->rng() % (small ? 3 : 6));
      int ng = trial % 3 == 0 ? nf : 1 + (int)(this->rng() % (uint64_t)(nf - 1));
      bool even = trial % 4 == 1;
      if (even && nf % 2 == 0) nf++;
      if (even && ng % 2 == 0) ng++;
      if (ng > nf) ng = nf;
      B F, G;
      this->pair(&F, &G, nf, ng, small ? 2 : 4, even);
      int dG = ng - 1;
      int kmax = dG >= 1 ? (int)(this->rng() % (uint64_t)dG) : 0;
      // Without the resultant (fewer points) every other time kmax allows.
      int want_res = kmax == 0 || trial % 2 == 0;
      typename T::Sw sw;
      int code = catch_code([&] { T::sweep_init(&sw, &G, &F, kmax, want_res); });
      if (code == SARN_EPRIME && small) continue;
      ASSERT_EQ(code, 0) << sarn_last_error_msg();
      tables++;
      gaps += this->check_table(&sw, &G, &F, want_res ? 0 : 1);
      T::sweep_clear(&sw);
    }
  }
  EXPECT_GT(tables, 80);
  EXPECT_GT(gaps, 20);
}

// The resultant against FLINT: nmod_poly_resultant of the specialisations at
// more points than its x-degree can have, interpolated by FLINT; pairs up to
// degree 40 in each variable, both widths, through bup_resultant and a kept
// table.
TYPED_TEST(Sweep, ResultantMatchesFlintInterpolation) {
  using T = TypeParam;
  using B = typename T::B;
  using P = typename T::P;
  uint64_t p = T::prime();
  for (int trial = 0; trial < 8; trial++) {
    int nf = 1 + (int)(this->rng() % 41), ng = 1 + (int)(this->rng() % 41);
    int nx = 1 + (int)(this->rng() % 41);
    if (trial == 0) nf = ng = nx = 41;
    B F, G;
    random_bup<T>(&F, this->rng, nf, nx, 62);
    random_bup<T>(&G, this->rng, ng, nx, 62);
    const B *f = ng > nf ? &G : &F, *g = ng > nf ? &F : &G;
    int dF = f->dim - 1, dG = g->dim - 1;
    long bound = (long)T::degx(f) * dG + (long)T::degx(g) * dF;
    std::vector<mp_limb_t> xs, ys;
    nmod_poly_t a, b, want;
    nmod_poly_init(a, p);
    nmod_poly_init(b, p);
    nmod_poly_init(want, p);
    for (uint64_t xi = 1; (long)xs.size() <= bound; xi++) {
      std::vector<uint64_t> ra = this->row(f, xi), rb = this->row(g, xi);
      if (ra.back() == 0 || rb.back() == 0) continue;
      nmod_poly_zero(a);
      nmod_poly_zero(b);
      for (size_t j = 0; j < ra.size(); j++) nmod_poly_set_coeff_ui(a, (long)j, ra[j]);
      for (size_t j = 0; j < rb.size(); j++) nmod_poly_set_coeff_ui(b, (long)j, rb[j]);
      xs.push_back(xi);
      ys.push_back(dF == 0 && dG == 0 ? 1 : nmod_poly_resultant(a, b));
    }
    nmod_poly_interpolate_nmod_vec(want, xs.data(), ys.data(), (long)xs.size());
    P r;
    T::pinit(&r);
    T::resultant(&r, &F, &G);
    ASSERT_EQ(r.dim, nmod_poly_length(want)) << trial;
    for (int i = 0; i < r.dim; i++) ASSERT_EQ((uint64_t)r.data[i], want->coeffs[i]) << trial << " coefficient " << i;
    if (dG >= 1) {
      typename T::Sw sw;
      T::sweep_init(&sw, &F, &G, -1, 1);
      P r2;
      T::pinit(&r2);
      T::sweep_res(&r2, &sw);
      EXPECT_TRUE(dup_same<T>(&r2, &r));
      T::sweep_lc(&r2, &sw, 0);
      EXPECT_TRUE(dup_same<T>(&r2, &r));
      T::sweep_clear(&sw);
    }
    nmod_poly_clear(a);
    nmod_poly_clear(b);
    nmod_poly_clear(want);
  }
}

// subres_sweep's levels against the dense template's subresultants in y
// (unequal degrees), and sweep_lc against the levels' principal
// coefficients.
TYPED_TEST(Sweep, LevelsMatchTheTemplateSubresultants) {
  using T = TypeParam;
  using B = typename T::B;
  using P = typename T::P;
  for (int trial = 0; trial < 12; trial++) {
    int nf = 3 + (int)(this->rng() % 5), ng = 2 + (int)(this->rng() % (uint64_t)(nf - 2));
    B F, G;
    this->pair(&F, &G, nf, ng, 1 + (int)(this->rng() % 5), trial % 3 == 0);
    int kmax = ng - 2;
    std::vector<B> S((size_t)kmax + 1), L((size_t)kmax + 1);
    T::subresultants(S.data(), kmax, &F, &G);
    P res;
    T::pinit(&res);
    T::subres_sweep(&res, L.data(), kmax, &G, &F);
    // S_0 as a bivariate polynomial is the constant y-coefficient.
    P s0;
    T::pinit(&s0);
    T::get_coeff(&s0, &S[0], 0);
    EXPECT_TRUE(dup_same<T>(&res, &s0)) << trial;
    for (int j = 1; j <= kmax; j++) {
      EXPECT_TRUE(T::equal(&L[(size_t)j - 1], &S[(size_t)j])) << trial << " S_" << j;
      EXPECT_TRUE(normalised<T>(&L[(size_t)j - 1]));
    }
    typename T::Sw sw;
    T::sweep_init(&sw, &F, &G, kmax, 0);
    for (int j = 1; j <= kmax; j++) {
      P lc, want;
      T::pinit(&lc);
      T::pinit(&want);
      T::sweep_lc(&lc, &sw, j);
      T::get_coeff(&want, &S[(size_t)j], j);
      EXPECT_TRUE(dup_same<T>(&lc, &want)) << trial << " s_" << j;
      B lv;
      T::init(&lv);
      EXPECT_EQ(T::sweep_level(&lv, &sw, j), T::normalize(&S[(size_t)j]));
      EXPECT_TRUE(T::equal(&lv, &S[(size_t)j]));
    }
    T::sweep_clear(&sw);
  }
}

// Swapping operands of different y-degrees gives the same table; of equal
// y-degrees, S_j changes by (-1)^((dF - j)(dG - j)).
TYPED_TEST(Sweep, SwappedOperands) {
  using T = TypeParam;
  using B = typename T::B;
  uint64_t p = T::prime();
  for (int trial = 0; trial < 10; trial++) {
    int nf = 2 + (int)(this->rng() % 5), ng = trial % 2 ? nf : 1 + (int)(this->rng() % (uint64_t)(nf - 1));
    B F, G;
    this->pair(&F, &G, nf, ng, 4, false);
    int kmax = ng >= 2 ? ng - 2 : 0;
    typename T::Sw s1, s2;
    T::sweep_init(&s1, &F, &G, kmax, 1);
    T::sweep_init(&s2, &G, &F, kmax, 1);
    ASSERT_EQ(s1.npoints, s2.npoints);
    int N = s1.npoints, dF = nf - 1, dG = ng - 1;
    for (int j = 0; j <= kmax; j++) {
      bool flip = nf == ng && ((dF - j) * (dG - j)) % 2;
      for (int i = 0; i <= j; i++)
        for (int k = 0; k < N; k++) {
          uint64_t a = s1.values[((size_t)j * s1.stride + i) * N + k], b = s2.values[((size_t)j * s2.stride + i) * N + k];
          ASSERT_EQ(a, flip && b ? p - b : b) << trial << " S_" << j;
        }
    }
    T::sweep_clear(&s2);
    T::sweep_clear(&s1);
  }
}

// Fixed cases: G constant in y, a common factor, an empty operand, dF = dG =
// 0, the bounds on kmax, a too small prime, a table too large, and a raise
// while a table is open.
TYPED_TEST(Sweep, EdgeCasesAndErrors) {
  using T = TypeParam;
  using B = typename T::B;
  using P = typename T::P;
  uint64_t p = T::prime();
  B F, G;
  this->pair(&F, &G, 4, 1, 3, false);
  P r, want;
  T::pinit(&r);
  T::pinit(&want);
  // G = g(x): the resultant is g^3.
  T::resultant(&r, &F, &G);
  dup_pow<T>(&want, &G.data[0], 3);
  EXPECT_TRUE(dup_same<T>(&r, &want));
  // A common factor in y: resultant zero.
  B H, FH, GH, spare;
  this->pair(&H, &spare, 2, 2, 2, false);
  T::init(&FH);
  T::init(&GH);
  this->pair(&F, &G, 3, 2, 2, false);
  T::mul_school(&FH, &F, &H);
  T::mul_school(&GH, &G, &H);
  T::resultant(&r, &FH, &GH);
  EXPECT_EQ(r.dim, 0);
  // An empty operand: zero, without a table.
  B Z;
  T::init(&Z);
  long live = flint_live;
  T::resultant(&r, &F, &Z);
  EXPECT_EQ(r.dim, 0);
  EXPECT_EQ(flint_live, live);
  // Two constants in y: 1.
  B c1, c2;
  T::init(&c1);
  T::init(&c2);
  T::set_coeff(&c1, 0, &F.data[F.dim - 1]);
  T::set_coeff(&c2, 0, &G.data[G.dim - 1]);
  T::resultant(&r, &c1, &c2);
  EXPECT_TRUE(T::pis_zero(&r) == 0 && r.dim == 1 && r.data[0] == 1);

  std::string msg;
  typename T::Sw sw;
  this->pair(&F, &G, 6, 4, 3, false);
  // kmax = dG - 1 is accepted, kmax = dG is not.
  live = flint_live;
  EXPECT_EQ(catch_code([&] { T::sweep_init(&sw, &F, &G, 2, 0); }), 0);
  EXPECT_GT(flint_live, live);  // the precomputation, counted
  T::sweep_clear(&sw);
  EXPECT_EQ(flint_live, live);
  T::sweep_clear(&sw);  // a cleared table may be cleared again
  EXPECT_EQ(catch_code([&] { T::sweep_init(&sw, &F, &G, 3, 1); }, &msg), SARN_EINPUT);
  EXPECT_EQ(msg, "subresultants of index up to 3 of polynomials of degrees 5 and 3");
  EXPECT_EQ(catch_code([&] { T::sweep_init(&sw, &G, &Z, -1, 1); }, &msg), SARN_EINPUT);
  EXPECT_EQ(msg, "subresultants of index up to 0 of polynomials of degrees 3 and -1");
  EXPECT_EQ(catch_code([&] { T::sweep_init(&sw, &F, &G, -1, 0); }, &msg), SARN_EINPUT);
  EXPECT_EQ(msg, "subresultants of index up to -1 of polynomials of degrees 5 and 3");
  // A zero leading coefficient in y is refused, not searched for points.
  B nz;
  T::init(&nz);
  T::set_coeff(&nz, 0, &G.data[0]);
  T::presize(&nz.data[0], 2);
  T::set_xy(&nz, 0, 1, 0);
  EXPECT_EQ(catch_code([&] { T::sweep_init(&sw, &F, &nz, 0, 1); }, &msg), SARN_EINPUT);
  EXPECT_EQ(msg, "a leading coefficient in y is zero");
  // kmax = 0 without the resultant and G constant in y: no point count.
  B g0;
  T::init(&g0);
  T::set_xy(&F, 2, 0, 1);
  T::set_coeff_si(&g0, 0, 3);
  EXPECT_EQ(catch_code([&] { T::sweep_init(&sw, &F, &g0, 0, 0); }, &msg), SARN_EINPUT);
  // A prime too small for the points: the leading coefficient x^5 - x of
  // (x^5 - x) y^2 + 1 vanishes at every residue modulo 5.
  T::use(5);
  B lf;
  T::init(&lf);
  T::set_xy(&lf, 5, 2, 1);
  T::set_xy(&lf, 1, 2, 4);
  T::set_xy(&lf, 0, 0, 1);
  this->pair(&F, &G, 2, 2, 4, false);
  EXPECT_EQ(catch_code([&] { T::sweep_init(&sw, &lf, &F, 0, 1); }, &msg), SARN_EPRIME);
  EXPECT_EQ(msg, "not enough evaluation points modulo 5");
  T::use(p);
  // Points start at 17 mod p and wrap past p - 1 to 0: y^2 + x^6 and y + 1
  // need 7 points: 4 .. 10 modulo 13, 3 .. 6 and 0 .. 2 modulo 7.
  for (uint64_t q : {UINT64_C(13), UINT64_C(7)}) {
    T::use(q);
    B y2, y1;
    T::init(&y2);
    T::init(&y1);
    T::set_xy(&y2, 0, 2, 1);
    T::set_xy(&y2, 6, 0, 1);
    T::set_xy(&y1, 0, 1, 1);
    T::set_xy(&y1, 0, 0, 1);
    T::sweep_init(&sw, &y2, &y1, 0, 1);
    std::vector<uint64_t> pts(sw.points, sw.points + sw.npoints);
    std::vector<uint64_t> want = {3, 4, 5, 6, 0, 1, 2};
    if (q == 13) want = {4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(pts, want);
    T::sweep_clear(&sw);
  }
  T::use(p);
  // A table beyond the largest heap block: -6 before anything is allocated.
  B big1, big2;
  T::init(&big1);
  T::init(&big2);
  T::set_xy(&big1, 1, 2001, 1);
  T::set_xy(&big2, 1, 2000, 1);
  HeapState before = HeapState::of(this->h);
  EXPECT_EQ(catch_code([&] { T::sweep_init(&sw, &big1, &big2, 1999, 1); }, &msg), SARN_ENOMEM);
  EXPECT_EQ(HeapState::of(this->h).bytes, before.bytes);
  // A raise while a table is open frees the precomputation.
  this->pair(&F, &G, 8, 6, 6, false);
  live = flint_live;
  sarn_cleanup *head = sarn_ts.cleanups;
  EXPECT_EQ(catch_code([&] {
              T::sweep_init(&sw, &F, &G, 4, 1);
              sarn_raise(SARN_EINPUT, "raised inside");
            }),
            SARN_EINPUT);
  EXPECT_EQ(flint_live, live);
  EXPECT_EQ(sarn_ts.cleanups, head);
}

// The zp32 table equals the zp64 table for a prime below 2^30.
TEST(SweepWidths, Zp32EqualsZp64) {
  sarn_init_once();
  memory_push();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  mark_heap(h);
  Rng rng(77);
  uint64_t p = sarn_prime_below(1u << 30);
  zp64_set_modulus(p);
  zp32_set_modulus((unsigned)p);
  for (int trial = 0; trial < 10; trial++) {
    int nf = 2 + (int)(rng() % 8), ng = trial % 3 ? 1 + (int)(rng() % (uint64_t)(nf - 1)) : nf;
    bup_zp64 F, G;
    random_bup<Zp64>(&F, rng, nf, 8, 62);
    random_bup<Zp64>(&G, rng, ng, 8, 62);
    bup_zp32 F32, G32;
    for (auto [src, dst] : {std::pair{&F, &F32}, std::pair{&G, &G32}}) {
      bup_zp32_init(dst);
      for (int j = 0; j < src->dim; j++)
        for (int i = 0; i < src->data[j].dim; i++) bup_zp32_set_coeff_xy(dst, i, j, (zp32)src->data[j].data[i]);
    }
    int kmax = ng >= 2 ? ng - 2 : 0;
    bup_zp64_sweep a;
    bup_zp32_sweep b;
    bup_zp64_sweep_init(&a, &F, &G, kmax, 1);
    bup_zp32_sweep_init(&b, &F32, &G32, kmax, 1);
    ASSERT_EQ(a.npoints, b.npoints);
    size_t n = (size_t)a.stride * a.stride * a.npoints;
    for (int k = 0; k < a.npoints; k++) ASSERT_EQ(a.points[k], b.points[k]);
    for (size_t e = 0; e < n; e++) ASSERT_EQ(a.values[e], b.values[e]) << trial << " entry " << e;
    bup_zp32_sweep_clear(&b);
    bup_zp64_sweep_clear(&a);
  }
  restore_heap(h);
  unmark_heap(h);
  memory_pop();
}

// Shear against evaluation, its inverse, evaluation in x, coefficient access.
TYPED_TEST(Sweep, ShearEvaluationAndAccess) {
  using T = TypeParam;
  using B = typename T::B;
  using P = typename T::P;
  uint64_t p = T::prime();
  for (int trial = 0; trial < 20; trial++) {
    B F, G, H;
    random_bup<T>(&F, this->rng, (int)(this->rng() % 7), 1 + (int)(this->rng() % 7), 62);
    T::init(&G);
    T::init(&H);
    uint64_t a = trial == 0 ? 0 : this->rng() % p;
    T::shear(&G, &F, (typename T::W)a);
    EXPECT_TRUE(normalised<T>(&G));
    for (int q = 0; q < 5; q++) {
      uint64_t xi = this->rng() % p, eta = this->rng() % p;
      // G(xi, eta) = F(xi - a eta, eta).
      auto value = [&](const B *X, uint64_t x, uint64_t y) {
        uint64_t v = 0, pw = 1 % p;
        for (int j = 0; j < X->dim; j++) {
          v = n_addmod(v, n_mulmod2(this->at(&X->data[j], x), pw, p), p);
          pw = n_mulmod2(pw, y, p);
        }
        return v;
      };
      uint64_t shifted = n_submod(xi, n_mulmod2(a, eta, p), p);
      ASSERT_EQ(value(&G, xi, eta), value(&F, shifted, eta)) << trial;
      // eval_x against the values of the y-coefficients.
      P out;
      T::pinit(&out);
      int d = T::eval_x(&out, &F, (typename T::W)xi);
      EXPECT_EQ(d, out.dim - 1);
      for (int j = 0; j < F.dim; j++)
        EXPECT_EQ(j < out.dim ? (uint64_t)out.data[j] : 0u, this->at(&F.data[j], xi));
    }
    // Back by p - a, in place.
    T::shear(&G, &G, (typename T::W)(a ? p - a : 0));
    T::set(&H, &F);
    T::normalize(&H);
    EXPECT_TRUE(T::equal(&G, &H));
    EXPECT_EQ(G.dim, H.dim);
  }
  // Access beyond the lengths; set grows both and does not normalise.
  B F;
  T::init(&F);
  EXPECT_EQ(T::degx(&F), -1);
  T::set_xy(&F, 3, 2, 0);
  EXPECT_EQ(F.dim, 3);
  EXPECT_EQ(F.data[2].dim, 4);
  EXPECT_EQ(F.data[1].dim, 0);
  EXPECT_EQ(T::degx(&F), 3);
  T::set_xy(&F, 1, 2, 9);
  EXPECT_EQ((uint64_t)T::get_xy(&F, 1, 2), 9u);
  EXPECT_EQ((uint64_t)T::get_xy(&F, 7, 2), 0u);
  EXPECT_EQ((uint64_t)T::get_xy(&F, 0, 5), 0u);
  EXPECT_EQ((uint64_t)T::get_xy(&F, 0, 1), 0u);
}

}  // namespace
