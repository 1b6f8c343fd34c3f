// The exact Descartes primitives against FLINT: shifts on every route
// (classical, fast, measured), scalings and changes of frame against the
// cell's polynomial made directly, the three sign-variation counts against a
// direct count of (x+1)^d P(1/(x+1)), the certified count on classical and
// fast routes, the root bound against Sturm counts, Pellet's test against the
// exact dominance it claims, signs at fractions against rational Horner.
#include "realroots/dsc_bz.h"

#include <flint/fmpz_poly.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../poly/fmpz_ref.h"
#include "dsc_support.h"
#include "poly/kron.h"
#include "realroots/tuning.h"
#include "test_support.h"

namespace {

using namespace fmpz_ref;
using dsc_support::direct_count;

// The Taylor-shift settings as a host leaves them.
void default_settings() {
  sarn_kron_shift_threshold = 1024;
  sarn_kron_shift_min = -1;
  sarn_kron_var_min = -1;
  sarn_kron_var_passes = -1;
}

class DscBz : public InComputation {
 public:
  Rng rng{20241217};
  void SetUp() override {
    InComputation::SetUp();
    default_settings();
  }
  void TearDown() override {
    default_settings();
    InComputation::TearDown();
  }
  // A polynomial of small coefficients, constant first (initialised here).
  void of(vec_bz *d, std::vector<long> v) {
    vec_bz_init(d);
    vec_bz_resize(d, (int)v.size(), 0);
    for (size_t i = 0; i < v.size(); i++) mpz_set_si(&d->data[i], v[i]);
  }
  testing::AssertionResult is(const vec_bz *d, std::vector<long> v) {
    Ref f;
    {
      Host host;
      for (size_t i = 0; i < v.size(); i++) fmpz_poly_set_coeff_si(f.f, (slong)i, v[i]);
    }
    return same(d, f.f);
  }
  // dsc_support::with_roots on the fixture's generator.
  void with_roots(Ref &r, int roots, int extra, int bits) { dsc_support::with_roots(r, rng, roots, extra, bits); }
};

// f := f / 2^v, v the largest power of two dividing every coefficient.
void odd_content(fmpz_poly_struct *f) {
  Host host;
  fmpz_t c;
  fmpz_init(c);
  fmpz_poly_content(c, f);
  if (!fmpz_is_zero(c)) {
    flint_bitcnt_t v = fmpz_val2(c);
    if (v) fmpz_poly_scalar_fdiv_2exp(f, f, v);
  }
  fmpz_clear(c);
}

// f := the polynomial of the cell [c/2^k, (c+1)/2^k] of p, made directly:
// 2^(k d) p((x + c)/2^k) (or p(2^-k (x + c)) for k < 0), odd content.
void cell_frame(Ref &out, const fmpz_poly_struct *p, const mpz_t c, int k) {
  Host host;
  slong n = fmpz_poly_length(p), d = n - 1;
  fmpz_poly_set(out.f, p);
  for (slong i = 0; i < n; i++) {
    slong by = k >= 0 ? (slong)k * (d - i) : (slong)(-k) * i;
    fmpz_mul_2exp(out.f->coeffs + i, out.f->coeffs + i, (ulong)by);
  }
  fmpz_t t;
  fmpz_init(t);
  fmpz_set_mpz(t, c);
  fmpz_poly_taylor_shift(out.f, out.f, t);
  fmpz_clear(t);
  odd_content(out.f);
}

// ---------------------------------------------------------------------------
// The edge cases of the small primitives

TEST_F(DscBz, SmallPrimitiveTable) {
  vec_bz p, q, s;
  vec_bz_init(&s);
  of(&p, {0, 0, 1, 1});  // x^3 + x^2
  vec_bz_init(&q);
  EXPECT_EQ(dsc_bz_deflate_zero(&q, &p), 2);
  EXPECT_TRUE(is(&q, {1, 1}));
  EXPECT_EQ(dsc_bz_deflate_zero(&p, &p), 2);  // in place
  EXPECT_TRUE(is(&p, {1, 1}));
  of(&p, {0, 0, 0, -7});
  EXPECT_EQ(dsc_bz_deflate_zero(&q, &p), 3);
  EXPECT_TRUE(is(&q, {-7}));
  of(&p, {5});
  EXPECT_EQ(dsc_bz_deflate_zero(&q, &p), 0);
  EXPECT_TRUE(is(&q, {5}));

  of(&p, {-1, 0, 4});  // 4x^2 - 1 = (2x - 1)(2x + 1)
  EXPECT_EQ(dsc_bz_deflate_half(&p), 1);
  EXPECT_TRUE(is(&p, {1, 2}));
  EXPECT_EQ(dsc_bz_deflate_half(&p), 0);  // 2x + 1: no root at 1/2, unchanged
  EXPECT_TRUE(is(&p, {1, 2}));
  of(&p, {3, -8, 4});  // (2x - 1)(2x - 3)
  EXPECT_EQ(dsc_bz_deflate_half(&p), 1);
  EXPECT_TRUE(is(&p, {-3, 2}));

  of(&p, {-1, 2});  // 2x - 1
  EXPECT_EQ(dsc_bz_sgn_at_2exp(&p, 1), 0);
  mpz_t r;
  mpz_init_set_ui(r, 1);
  EXPECT_EQ(dsc_bz_sgn_at_frac(&p, r, 1, &s), 0);
  EXPECT_EQ(dsc_bz_sgn_at_2exp(&p, 2), -1);
  EXPECT_EQ(dsc_bz_sgn_at_2exp(&p, 0), 1);
  EXPECT_EQ(dsc_bz_sgn_at_1(&p), 1);
  EXPECT_EQ(dsc_bz_sgn_at_0(&p), -1);

  of(&p, {2, 3, 1});
  EXPECT_EQ(dsc_bz_no_root_right(&p), 1);
  EXPECT_EQ(dsc_bz_no_root_left(&p), 0);
  of(&p, {2, -3, 1});
  EXPECT_EQ(dsc_bz_no_root_right(&p), 0);
  EXPECT_EQ(dsc_bz_no_root_left(&p), 1);
  of(&p, {0, 0});
  EXPECT_EQ(dsc_bz_no_root_right(&p), 0);
  EXPECT_EQ(dsc_bz_no_root_left(&p), 0);
  of(&p, {1, -2, 3, -4});
  dsc_bz_negate_var(&p);
  EXPECT_TRUE(is(&p, {1, 2, 3, 4}));

  of(&p, {0, 12, -8, 0, 40});
  dsc_bz_simplify_content(&p);
  EXPECT_TRUE(is(&p, {0, 3, -2, 0, 10}));
  dsc_bz_simplify_content(&p);  // an odd coefficient: nothing
  EXPECT_TRUE(is(&p, {0, 3, -2, 0, 10}));

  // The truncated frames do not exist over the integers.
  of(&p, {1, 2, 3, 4, 5, 6});
  mpz_set_ui(r, 3);
  EXPECT_EQ(dsc_bz_frame_trunc(&q, &p, r, 2, 2, &s), 0);
  EXPECT_EQ(dsc_bz_trunc_frame(&q, &p, 2), 0);
  EXPECT_EQ(dsc_bz_frame_interval_trunc(&q, &p, r, r, 2, 2, &s), 0);
  EXPECT_TRUE(is(&p, {1, 2, 3, 4, 5, 6}));

  // The frame of [0, 1] is the polynomial with its power of two removed.
  of(&p, {4, -8, 12});
  vec_bz fr;
  mpz_t a, b;
  mpz_init_set_ui(a, 0);
  mpz_init_set_ui(b, 1);
  dsc_bz_frame_interval(&fr, &p, a, b, 0);
  EXPECT_TRUE(is(&fr, {1, -2, 3}));
  vec_bz_clear(&fr);

  of(&q, {7, 1});
  dsc_bz_set_z(&p, q.data, 2, 999);
  EXPECT_TRUE(is(&p, {7, 1}));
  mpz_clears(r, a, b, nullptr);
  vec_bz_clear(&p);
  vec_bz_clear(&q);
  vec_bz_clear(&s);
}

// ---------------------------------------------------------------------------
// Shifts

enum Route { CLASSICAL, FAST, MEASURED };

void set_route(Route r) {
  default_settings();
  if (r == CLASSICAL) sarn_kron_shift_min = 0;
  if (r == FAST) {
    sarn_kron_shift_threshold = 16;
    sarn_kron_shift_min = 1;
  }
  if (r == MEASURED) {
    // A measurement falls due at once.
    kron_forget();
    kron_observe(0, (int64_t)1 << 40);
  }
}

TEST_F(DscBz, ShiftsAgreeWithFlintOnEveryRoute) {
  const char *shifts[] = {"0", "1", "-1", "2", "5", "-7", "65535", "-65536", "1048576", "-123456789123456789"};
  struct Case {
    int len, bits;
    Route route;
  } cases[] = {{1, 10, CLASSICAL}, {2, 10, CLASSICAL}, {31, 64, CLASSICAL}, {31, 64, FAST},
               {200, 300, FAST},   {200, 64, CLASSICAL}, {1100, 40, MEASURED}};
  for (const auto &c : cases) {
    for (const char *t : shifts) {
      if (c.len > 500 && t[0] != '1' && strcmp(t, "-1") != 0 && strcmp(t, "5") != 0) continue;
      set_route(c.route);
      Ref f, g;
      random_poly(f, rng, c.len, c.bits);
      mpz_t T;
      mpz_init_set_str(T, t, 10);
      {
        Host host;
        fmpz_t ft;
        fmpz_init(ft);
        fmpz_set_mpz(ft, T);
        fmpz_poly_taylor_shift(g.f, f.f, ft);
        fmpz_clear(ft);
      }
      std::string what = std::to_string(c.len) + " coefficients, route " + std::to_string(c.route) + ", t = " + t;
      vec_bz p;
      to_dup(&p, f.f);
      dsc_bz_shift(&p, T);
      EXPECT_TRUE(same(&p, g.f)) << what;
      vec_bz_clear(&p);
      // The triangle, the scaled route and, for t = -1, the mirrored shift.
      to_dup(&p, f.f);
      dsc_bz_shift_horner(&p, T);
      EXPECT_TRUE(same(&p, g.f)) << "horner, " << what;
      vec_bz_clear(&p);
      if (mpz_sgn(T) != 0) {
        to_dup(&p, f.f);
        dsc_bz_shift_scaled(&p, T);
        EXPECT_TRUE(same(&p, g.f)) << "scaled, " << what;
        vec_bz_clear(&p);
      }
      if (strcmp(t, "-1") == 0) {
        to_dup(&p, f.f);
        dsc_bz_shift_m1(&p);
        EXPECT_TRUE(same(&p, g.f)) << "m1, " << what;
        vec_bz_clear(&p);
      }
      // The first m passes fix the m lowest coefficients.
      int m = c.len / 3;
      to_dup(&p, f.f);
      dsc_bz_shift_horner_trunc(&p, T, m);
      {
        Ref low;
        Host host;
        fmpz_poly_set_trunc(low.f, g.f, m);
        EXPECT_TRUE(same(p.data, m < p.dim ? m : p.dim, low.f)) << "trunc, " << what;
      }
      vec_bz_clear(&p);
      mpz_clear(T);
    }
  }
  default_settings();
}

TEST_F(DscBz, ShiftByOneFeedsADueMeasurement) {
  set_route(MEASURED);
  kron_run_state *R = kron_state();
  EXPECT_EQ(R->shift.samples, 0);
  Ref f, g;
  random_poly(f, rng, 1100, 64);
  {
    Host host;
    fmpz_t one;
    fmpz_init_set_ui(one, 1);
    fmpz_poly_taylor_shift(g.f, f.f, one);
    fmpz_clear(one);
  }
  vec_bz p;
  to_dup(&p, f.f);
  dsc_bz_shift_1(&p);
  EXPECT_TRUE(same(&p, g.f));
  EXPECT_EQ(R->shift.samples, 1);
  EXPECT_GT(R->shift.ratio, 0.0);
  vec_bz_clear(&p);
}

// ---------------------------------------------------------------------------
// Scalings and changes of frame

TEST_F(DscBz, ScalingsAgreeWithTheirDefinitions) {
  for (int e : {-5, -1, 1, 3, 40}) {
    Ref f, g;
    random_poly(f, rng, 25, 50);
    {
      Host host;
      slong d = fmpz_poly_length(f.f) - 1;
      fmpz_poly_set(g.f, f.f);
      for (slong i = 0; i <= d; i++)
        fmpz_mul_2exp(g.f->coeffs + i, g.f->coeffs + i, (ulong)(e > 0 ? e * i : -e * (d - i)));
    }
    odd_content(g.f);
    vec_bz p;
    to_dup(&p, f.f);
    dsc_bz_scale_2exp(&p, e);
    EXPECT_TRUE(same(&p, g.f)) << "e = " << e;
    vec_bz_clear(&p);
  }
  // A scaling by s undone by the division by s.
  Ref f;
  random_poly(f, rng, 30, 80);
  mpz_t s;
  mpz_init_set_si(s, -1234567);
  vec_bz p;
  to_dup(&p, f.f);
  dsc_bz_scale(&p, s);
  dsc_bz_scale_div(&p, s);
  EXPECT_TRUE(same(&p, f.f));
  vec_bz_clear(&p);
  mpz_clear(s);
}

TEST_F(DscBz, ChainsOfFrameChangesGiveEachCellsPolynomial) {
  // Walks from cell to cell (deeper, shallower, sideways, above the unit
  // interval) carrying the working polynomial, and compares every frame with
  // the cell's polynomial made directly from the input.
  for (Route route : {CLASSICAL, FAST}) {
    set_route(route);
    Ref f;
    random_poly(f, rng, 40, 30);
    vec_bz work;
    to_dup(&work, f.f);
    dsc_node prev, cur;
    dsc_node_init(&prev);
    dsc_node_init(&cur);
    dsc_transform tr;
    dsc_transform_init(&tr);
    bool have_prev = false;
    struct Cell {
      long c;
      int k;
    } walk[] = {{1, 1}, {5, 3}, {2, 2}, {3, 2}, {0, 0}, {777, 10}, {-3, 1}, {1, -2}, {12345, 17}, {1, 1}};
    for (const auto &cell : walk) {
      mpz_set_si(&cur.c, cell.c);
      cur.k = cell.k;
      dsc_node_transform(&tr, have_prev ? &prev : nullptr, &cur);
      if (!have_prev) {
        vec_bz_clear(&work);
        to_dup(&work, f.f);
      }
      dsc_bz_change_frame(&work, tr.e, &tr.t, tr.scale_first);
      Ref want;
      cell_frame(want, f.f, &cur.c, cur.k);
      EXPECT_TRUE(same(&work, want.f)) << "cell " << cell.c << "/2^" << cell.k << ", route " << route;
      // The same cell through the frame of a subinterval of the input.
      vec_bz fr;
      mpz_t b;
      mpz_init(b);
      mpz_add_ui(b, &cur.c, 1);
      if (cur.k >= 0) {
        vec_bz input;
        to_dup(&input, f.f);
        dsc_bz_frame_interval(&fr, &input, &cur.c, b, cur.k);
        EXPECT_TRUE(same(&fr, want.f)) << "frame_interval " << cell.c << "/2^" << cell.k;
        vec_bz_clear(&fr);
        vec_bz_clear(&input);
      }
      mpz_clear(b);
      dsc_node_set(&prev, &cur);
      have_prev = true;
    }
    // The Moebius form: a scale then a shift.
    vec_bz m;
    to_dup(&m, f.f);
    mpz_set_si(&cur.c, 9);
    dsc_bz_mobius_2exp(&m, -4, &cur.c);
    Ref want;
    cell_frame(want, f.f, &cur.c, 4);
    EXPECT_TRUE(same(&m, want.f));
    vec_bz_clear(&m);
    vec_bz_clear(&work);
    dsc_transform_clear(&tr);
    dsc_node_clear(&prev);
    dsc_node_clear(&cur);
  }
  default_settings();
}

TEST_F(DscBz, FrameOfASubintervalWithAWidth) {
  // [a/2^k, b/2^k] with b - a > 1: P((a + (b - a) x)/2^k), made directly.
  Ref f;
  random_poly(f, rng, 20, 40);
  struct {
    long a, b;
    int k;
  } cases[] = {{3, 7, 4}, {0, 3, 2}, {-5, 11, 3}, {1, 2, 0}, {2, 5, -1}};
  for (const auto &c : cases) {
    Ref want;
    {
      Host host;
      slong n = fmpz_poly_length(f.f), d = n - 1;
      fmpz_poly_set(want.f, f.f);
      // P(y / 2^k), then y = a + (b - a) x.
      for (slong i = 0; i < n; i++) {
        slong by = c.k >= 0 ? (slong)c.k * (d - i) : (slong)(-c.k) * i;
        fmpz_mul_2exp(want.f->coeffs + i, want.f->coeffs + i, (ulong)by);
      }
      fmpz_poly_t lin;
      fmpz_poly_init(lin);
      fmpz_poly_set_coeff_si(lin, 0, c.a);
      fmpz_poly_set_coeff_si(lin, 1, c.b - c.a);
      fmpz_poly_compose(want.f, want.f, lin);
      fmpz_poly_clear(lin);
    }
    odd_content(want.f);
    vec_bz p, fr;
    to_dup(&p, f.f);
    mpz_t a, b;
    mpz_init_set_si(a, c.a);
    mpz_init_set_si(b, c.b);
    dsc_bz_frame_interval(&fr, &p, a, b, c.k);
    EXPECT_TRUE(same(&fr, want.f)) << "[" << c.a << ", " << c.b << "]/2^" << c.k;
    mpz_clears(a, b, nullptr);
    vec_bz_clear(&fr);
    vec_bz_clear(&p);
  }
}

// ---------------------------------------------------------------------------
// Signs at fractions

TEST_F(DscBz, SignsAtFractionsAgreeWithRationalEvaluation) {
  vec_bz scratch;
  vec_bz_init(&scratch);
  mpq_t x, y, want;
  mpq_inits(x, y, want, nullptr);
  mpz_t r, out;
  mpz_inits(r, out, nullptr);
  for (int trial = 0; trial < 60; trial++) {
    Ref f;
    int len = 1 + (int)(rng() % 30);
    random_poly(f, rng, len, 60);
    int a = (int)(rng() % 70);
    mpz_set_ui(r, rng());
    if (trial % 3 == 0) mpz_set_si(r, -(long)(rng() % 1000));
    // Plant a root at r/2^a now and then: multiply by (2^a x - r).
    if (trial % 4 == 0) {
      Host host;
      fmpz_poly_t lin;
      fmpz_poly_init(lin);
      fmpz_t t;
      fmpz_init(t);
      fmpz_set_mpz(t, r);
      fmpz_neg(t, t);
      fmpz_poly_set_coeff_fmpz(lin, 0, t);
      fmpz_one(t);
      fmpz_mul_2exp(t, t, (ulong)a);
      fmpz_poly_set_coeff_fmpz(lin, 1, t);
      fmpz_poly_mul(f.f, f.f, lin);
      fmpz_clear(t);
      fmpz_poly_clear(lin);
    }
    int d = (int)fmpz_poly_length(f.f) - 1;
    mpq_set_z(x, r);
    mpq_div_2exp(x, x, (mp_bitcnt_t)a);
    vec_bz p;
    to_dup(&p, f.f);
    // y = P(x) by Horner over the rationals.
    mpq_set_ui(y, 0, 1);
    for (int i = d; i >= 0; i--) {
      mpq_mul(y, y, x);
      mpq_set_z(want, &p.data[i]);
      mpq_add(y, y, want);
    }
    mpq_set(want, y);
    mpq_mul_2exp(want, want, (mp_bitcnt_t)a * (mp_bitcnt_t)d);
    dsc_bz_eval_frac(out, &p, r, a, &scratch);
    ASSERT_EQ(mpz_cmp_ui(mpq_denref(want), 1), 0);
    EXPECT_EQ(mpz_cmp(out, mpq_numref(want)), 0) << "trial " << trial;
    EXPECT_EQ(dsc_bz_sgn_at_frac(&p, r, a, &scratch), mpq_sgn(y)) << "trial " << trial;
    if (trial % 4 == 0) EXPECT_EQ(mpq_sgn(y), 0);
    if (mpz_cmp_ui(r, 1) == 0) EXPECT_EQ(dsc_bz_sgn_at_2exp(&p, a), mpq_sgn(y));
    // Above 1: the point r 2^b as a fraction with a negative exponent.
    int b = 1 + (int)(rng() % 20);
    mpq_set_z(x, r);
    mpq_mul_2exp(x, x, (mp_bitcnt_t)b);
    mpq_set_ui(y, 0, 1);
    for (int i = d; i >= 0; i--) {
      mpq_mul(y, y, x);
      mpq_set_z(want, &p.data[i]);
      mpq_add(y, y, want);
    }
    EXPECT_EQ(dsc_bz_sgn_at_frac(&p, r, -b, &scratch), mpq_sgn(y)) << "trial " << trial << ", r 2^" << b;
    mpz_t one;
    mpz_init_set_ui(one, 1);
    mpq_set_ui(x, 1, 1);
    mpq_mul_2exp(x, x, (mp_bitcnt_t)b);
    EXPECT_EQ(dsc_bz_sgn_at_2exp(&p, -b), dsc_bz_sgn_at_frac(&p, one, -b, &scratch)) << "trial " << trial;
    mpz_clear(one);
    vec_bz_clear(&p);
  }
  mpq_clears(x, y, want, nullptr);
  mpz_clears(r, out, nullptr);
  vec_bz_clear(&scratch);
}

// ---------------------------------------------------------------------------
// Counts

TEST_F(DscBz, CountEdgeCases) {
  vec_bz p;
  dsc_var01_count v;
  of(&p, {2, -9, 9});  // 9 (x - 1/3)(x - 2/3)
  dsc_bz_var_01(&v, &p, -1, nullptr);
  EXPECT_EQ(v.lower, 2);
  EXPECT_EQ(v.upper, 2);
  EXPECT_EQ(v.exit, 0);
  EXPECT_EQ(v.unsettled, 0);
  dsc_bz_var_01(&v, &p, 1, nullptr);
  EXPECT_EQ(v.exit, 2);
  EXPECT_EQ(v.lower, 2);
  EXPECT_EQ(v.upper, 2);
  dsc_bz_var_01_des(&v, &p, 1, nullptr);
  EXPECT_EQ(v.exit, 2);
  EXPECT_EQ(v.lower, 2);
  EXPECT_EQ(v.upper, 2);

  of(&p, {2, 3, 1});  // one-signed
  for (int bound : {-1, 0, 2}) {
    v = {7, 7, 7, 7};
    dsc_bz_var_01(&v, &p, bound, nullptr);
    EXPECT_EQ(v.lower, 0);
    EXPECT_EQ(v.upper, 0);
    EXPECT_EQ(v.exit, 0);
    v = {7, 7, 7, 7};
    dsc_bz_var_01_des(&v, &p, (unsigned)bound, nullptr);
    EXPECT_EQ(v.lower, 0);
    EXPECT_EQ(v.upper, 0);
  }
  v = {7, 7, 7, 7};
  EXPECT_EQ(dsc_bz_var_01_cert(&v, &p, -1, 2, nullptr), -1);
  EXPECT_EQ(v.lower, 0);
  EXPECT_EQ(v.upper, 0);
  EXPECT_EQ(v.exit, 0);

  of(&p, {5});
  dsc_bz_var_01(&v, &p, -1, nullptr);
  EXPECT_EQ(v.upper, 0);
  EXPECT_EQ(dsc_bz_var_01_cert(&v, &p, -1, 2, nullptr), -1);
  // (x - 1/2)^2 (x - 3/4) (x + 1): a tail of one sign ends the count early.
  const long c5[] = {-3, 7, -1, -7, 4};
  of(&p, {c5[0], c5[1], c5[2], c5[3], c5[4]});
  dsc_bz_var_01(&v, &p, -1, nullptr);
  int want;
  {
    Ref f;
    {
      Host host;
      for (int i = 0; i < 5; i++) fmpz_poly_set_coeff_si(f.f, i, c5[i]);
    }
    want = direct_count(f.f, 5);
  }
  EXPECT_EQ(v.lower, want);
  vec_bz_clear(&p);
}

// A count with a bound agrees with the exact count V: complete (exit 0 when
// V does not exceed the bound; exit 1, which ends a count at once, also
// above it), or stopped with a lower bound above the bound.
testing::AssertionResult agrees(const dsc_var01_count &v, int V, int bound, int d) {
  if (v.unsettled != 0) return testing::AssertionFailure() << "unsettled " << v.unsettled;
  if (v.exit == 0 || v.exit == 1) {
    // Complete; above the bound only when a one-signed tail ended it.
    if (v.lower == V && v.upper == V && (bound < 0 || V <= bound || v.exit == 1)) return testing::AssertionSuccess();
  } else if (v.exit == 2 && bound >= 0 && v.lower > bound && v.lower <= V && v.upper == d) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "count " << v.lower << ".." << v.upper << " exit " << v.exit << ", exact " << V
                                     << ", bound " << bound;
}

TEST_F(DscBz, IncrementalDescendingAndDirectCountsAgree) {
  struct Case {
    int roots, extra, bits;
    int var_min, passes;  // the fast tail forced (passes: its percentage) or left measured
  } cases[] = {
      {0, 2, 8, -1, -1},    {1, 0, 4, -1, -1},   {2, 3, 12, -1, -1},  {5, 10, 30, -1, -1},
      {0, 40, 64, -1, -1},  {8, 30, 20, -1, -1}, {12, 0, 40, -1, -1}, {6, 120, 50, 1, 0},
      {6, 120, 50, 1, 40},  {3, 150, 200, 1, 80}, {20, 60, 10, 1, 0},
  };
  vec_bz scratch;
  vec_bz_init(&scratch);
  for (const auto &c : cases) {
    for (int rep = 0; rep < 6; rep++) {
      default_settings();
      if (c.var_min > 0) {
        sarn_kron_shift_threshold = 16;
        sarn_kron_var_min = c.var_min;
        sarn_kron_var_passes = c.passes;
      }
      Ref f;
      with_roots(f, c.roots, c.extra, c.bits);
      slong n = fmpz_poly_length(f.f);
      if (rep % 2) {
        // A root at 0 and a vanishing P(0) now and then.
        Host host;
        fmpz_poly_shift_left(f.f, f.f, 1);
        n++;
      }
      int V = direct_count(f.f, n);
      int d = (int)n - 1;
      std::string what = std::to_string(c.roots) + " roots, extra " + std::to_string(c.extra) + ", rep " +
                         std::to_string(rep) + ", passes " + std::to_string(c.passes);
      vec_bz p;
      to_dup(&p, f.f);
      for (int bound : {-1, 0, 1, 2, 5}) {
        dsc_var01_count a, b;
        dsc_bz_var_01(&a, &p, bound, rep % 3 ? &scratch : nullptr);
        dsc_bz_var_01_des(&b, &p, (unsigned)bound, rep % 3 ? nullptr : &scratch);
        EXPECT_TRUE(agrees(a, V, bound, d)) << "incremental, " << what;
        EXPECT_TRUE(agrees(b, V, bound, d)) << "descending, " << what;
      }
      vec_bz_clear(&p);
    }
  }
  vec_bz_clear(&scratch);
  default_settings();
}

TEST_F(DscBz, IncrementalCountReportsItsClassicalWork) {
  kron_forget();
  kron_run_state *R = kron_state();
  vec_bz p;
  of(&p, {2, -9, 9});  // three passes would be a full count; d = 2
  dsc_var01_count v;
  dsc_bz_var_01(&v, &p, -1, nullptr);
  EXPECT_EQ(R->full_work, 3 * 2 / 2);
  EXPECT_EQ(R->done_work, 2 * (4 - 2 + 1) / 2);  // two passes: 2 + 1 additions
  dsc_bz_var_01(&v, &p, 1, nullptr);             // stopped after pass 1 (w = 1)
  EXPECT_EQ(R->full_work, 6);
  EXPECT_EQ(R->done_work, 3 + 1 * (4 - 1 + 1) / 2);
  // A count that ends on the fast tail reports nothing.
  sarn_kron_shift_threshold = 16;
  sarn_kron_var_min = 1;
  sarn_kron_var_passes = 0;
  Ref f;
  with_roots(f, 3, 40, 30);
  vec_bz_clear(&p);
  to_dup(&p, f.f);
  dsc_bz_var_01(&v, &p, -1, nullptr);
  EXPECT_TRUE(agrees(v, direct_count(f.f, p.dim), -1, p.dim - 1));
  EXPECT_EQ(R->full_work, 6);
  EXPECT_EQ(R->done_work, 5);
  vec_bz_clear(&p);
}

// Whether the certified count agrees whenever it answers.
struct CertTally {
  int ok = 0, undecided = 0, na = 0;
};

void check_cert(const vec_bz *p, int V, int bits, int bound, CertTally &t, const std::string &what) {
  dsc_var01_count v = {9, 9, 9, 9};
  int r = dsc_bz_var_01_cert(&v, p, bits, bound, nullptr);
  int d = p->dim - 1;
  if (r == 1) {
    t.ok++;
    EXPECT_TRUE(agrees(v, V, bound, d)) << what;
  } else if (r == 0) {
    t.undecided++;
    EXPECT_EQ(v.lower, 0) << what;
    EXPECT_EQ(v.upper, 0) << what;
    EXPECT_EQ(v.exit, 0) << what;
  } else {
    t.na++;
    EXPECT_EQ(r, -1) << what;
  }
}

TEST_F(DscBz, CertifiedCountAgreesWheneverItAnswers) {
  struct Case {
    int roots, extra, bits, K;
    bool fast;  // the fast routes forced
  } cases[] = {
      {2, 20, 400, 0, false},  {6, 30, 800, 0, false}, {0, 60, 2000, 0, false}, {10, 10, 300, 0, false},
      {4, 40, 900, 16, false}, {3, 80, 1000, 0, true}, {8, 70, 700, 0, true},   {1, 20, 30, 0, false},
  };
  CertTally total;
  for (const auto &c : cases) {
    CertTally t;
    for (int rep = 0; rep < 5; rep++) {
      default_settings();
      if (c.fast) {
        sarn_kron_shift_threshold = 16;
        sarn_kron_shift_min = 1;
        sarn_kron_var_min = 1;
        sarn_kron_var_passes = rep % 2 ? 0 : 50;
      }
      Ref f;
      with_roots(f, c.roots, c.extra, 20);
      {
        // Long coefficients: a random multiple of the polynomial with roots
        // plus long noise that keeps most of them.
        Ref g;
        random_poly(g, rng, 2, c.bits);
        Host host;
        fmpz_poly_mul(f.f, f.f, g.f);
      }
      slong n = fmpz_poly_length(f.f);
      int V = direct_count(f.f, n);
      vec_bz p;
      to_dup(&p, f.f);
      for (int bound : {-1, 0, 2})
        check_cert(&p, V, c.K, bound, t,
                   "bits " + std::to_string(c.bits) + " rep " + std::to_string(rep) + " bound " + std::to_string(bound));
      vec_bz_clear(&p);
    }
    if (c.bits >= 300) EXPECT_GT(t.ok, 0) << "bits " << c.bits;
    if (c.bits < 60) EXPECT_EQ(t.na, t.ok + t.undecided + t.na);  // too short: not applicable
    total.ok += t.ok;
    total.undecided += t.undecided;
  }
  EXPECT_GT(total.ok, total.undecided);
  default_settings();
}

TEST_F(DscBz, CertifiedCountStartsFastWhenTheTopTruncatedEntriesVanish) {
  // d > 510 and the top half of the coefficients far shorter than the
  // truncation: the count shifts the truncated tail at once.
  for (bool measured : {true, false}) {
    default_settings();
    if (!measured) sarn_kron_var_min = 0;  // the rule holds even with the counts' fast route off
    int n = 600;
    Ref f;
    {
      Host host;
      Ref lo, hi;
      random_poly(lo, rng, n / 2, 2600);
      random_poly(hi, rng, n - n / 2, 40);
      fmpz_poly_shift_left(hi.f, hi.f, n / 2);
      fmpz_poly_add(f.f, lo.f, hi.f);
    }
    int V = direct_count(f.f, n);
    vec_bz p;
    to_dup(&p, f.f);
    kron_forget();
    kron_run_state *R = kron_state();
    // As the engine does: twice the bits while signs stay unsettled.
    CertTally t;
    int calls = 0;
    for (int bound : {-1, 2}) {
      for (int K = 2 * n; K > 0; K *= 2) {
        CertTally once;
        check_cert(&p, V, K, bound, once, "top truncated zero, bound " + std::to_string(bound));
        calls += once.na == 0;  // a count that did not apply did no work
        t.ok += once.ok;
        if (!once.undecided) break;
      }
    }
    EXPECT_GE(t.ok, 1);
    EXPECT_EQ(R->count.samples, 0);  // no measurement on the fast route
    // The fast shift from the start: no classical work to report.
    EXPECT_GT(calls, 0);
    EXPECT_EQ(R->done_work, 0);
    EXPECT_EQ(R->full_work, 0);
    vec_bz_clear(&p);
  }
  default_settings();
}

TEST_F(DscBz, CertifiedCountShiftsOnTheFastRouteBelowTheThreshold) {
  // Degree 299 (between DSC_CERT_FLINT_DEGREE and _MAX, below the shift
  // threshold): the count shifts its truncated entries on FLINT's route from
  // the start and reports no classical work; the answers equal the direct
  // count's.
  // With the host's "never" for the counts' fast route (or the threshold
  // below the length, where the measured crossover decides) the passes run
  // classically and report their work.
  ASSERT_LE(DSC_CERT_FLINT_DEGREE, 299);
  ASSERT_GE(DSC_CERT_FLINT_DEGREE_MAX, 299);
  const int n = 300;
  struct Setting {
    int var_min, threshold;
    bool fast;
  } settings[] = {{-1, 1024, true}, {0, 1024, false}, {-1, 200, false}};
  for (int rep = 0; rep < 3; rep++) {
    Ref f;
    with_roots(f, 2 + 3 * rep, 20, 20);
    {
      Ref g;
      random_poly(g, rng, n - fmpz_poly_length(f.f) + 1, 4 * n);
      Host host;
      fmpz_poly_mul(f.f, f.f, g.f);
    }
    ASSERT_EQ(fmpz_poly_length(f.f), n);
    int V = direct_count(f.f, n);
    vec_bz p;
    to_dup(&p, f.f);
    for (const Setting &st : settings) {
      default_settings();
      sarn_kron_var_min = st.var_min;
      sarn_kron_shift_threshold = st.threshold;
      for (int bound : {-1, 0, 2}) {
        kron_forget();
        kron_run_state *R = kron_state();
        std::string what = "rep " + std::to_string(rep) + " var_min " + std::to_string(st.var_min) + " threshold " +
                           std::to_string(st.threshold) + " bound " + std::to_string(bound);
        CertTally t;
        check_cert(&p, V, -1, bound, t, what);
        if (t.ok == 0) continue;
        if (st.fast) {
          EXPECT_EQ(R->full_work, 0) << what;
        } else if (R->full_work == 0) {
          // Only a one-signed start reports nothing.
          EXPECT_EQ(V, 0) << what;
        }
      }
    }
    vec_bz_clear(&p);
  }
  default_settings();
}

TEST_F(DscBz, CertifiedCountEndsItsMeasurementOnlyAfterThreeQuartersOfThePasses) {
  // P(0) = 0: no one-signed tail can end the count before its last pass.
  int n = 1100;
  Ref f;
  random_poly(f, rng, n - 1, 2 * 2 * n + 100);
  {
    Host host;
    fmpz_poly_shift_left(f.f, f.f, 1);
  }
  int V = direct_count(f.f, n);
  vec_bz p;
  to_dup(&p, f.f);
  kron_forget();
  kron_observe(0, (int64_t)1 << 40);  // a measurement is due
  kron_run_state *R = kron_state();
  // Stopped early: the measurement is abandoned and due again.
  CertTally t;
  if (V > 0) {
    check_cert(&p, V, -1, 0, t, "bound 0");
    EXPECT_EQ(R->count.samples, 0);
    EXPECT_EQ(R->count.due, 1);
  }
  // Run to the end: measured.
  check_cert(&p, V, -1, -1, t, "full");
  EXPECT_EQ(R->count.samples, 1);
  EXPECT_EQ(R->count.due, 0);
  vec_bz_clear(&p);
}

// ---------------------------------------------------------------------------
// Root bound

TEST_F(DscBz, RootBoundTable) {
  vec_bz p;
  of(&p, {-3, 2});
  EXPECT_EQ(dsc_bz_root_bound_pos(&p), 1);
  of(&p, {-1000, 0, 0, 1});
  EXPECT_EQ(dsc_bz_root_bound_pos(&p), 4);
  of(&p, {5, 3, 0, 7});
  EXPECT_EQ(dsc_bz_root_bound_pos(&p), 1);
  of(&p, {-5, -3, 0, -7});
  EXPECT_EQ(dsc_bz_root_bound_pos(&p), 1);
  of(&p, {3, 2, 0});
  EXPECT_EQ(dsc_bz_root_bound_pos(&p), -1000000000);
  of(&p, {9});
  EXPECT_EQ(dsc_bz_root_bound_pos(&p), 1);
  vec_bz_resize(&p, 0, 0);
  EXPECT_EQ(dsc_bz_root_bound_pos(&p), -1000000000);
  of(&p, {0, 0, 4});
  EXPECT_EQ(dsc_bz_root_bound_pos(&p), 1);
  vec_bz_clear(&p);
}

TEST_F(DscBz, RandomRootsLieBelowTheBound) {
  mpz_t pw;
  mpz_init(pw);
  for (int trial = 0; trial < 150; trial++) {
    Ref f;
    int bits = 1 + (int)(rng() % 200);
    if (trial % 3 == 0) {
      // Integer and rational roots of both signs, some large.
      Host host;
      fmpz_poly_set_ui(f.f, 1);
      int k = 1 + (int)(rng() % 8);
      for (int i = 0; i < k; i++) {
        fmpz_poly_t lin;
        fmpz_poly_init(lin);
        slong a = (slong)(rng() % (1ul << (1 + rng() % 40))) + 1;
        if (rng() % 3 == 0) a = -a;
        fmpz_poly_set_coeff_si(lin, 0, -a);
        fmpz_poly_set_coeff_si(lin, 1, (slong)(1 + rng() % 50));
        fmpz_poly_mul(f.f, f.f, lin);
        fmpz_poly_clear(lin);
      }
    } else {
      random_poly(f, rng, 2 + (int)(rng() % 60), bits);
    }
    vec_bz p;
    to_dup(&p, f.f);
    int e = dsc_bz_root_bound_pos(&p);
    vec_bz_clear(&p);
    ASSERT_GE(e, 1);
    // No root at or beyond 2^e: the squarefree part of P(x + 2^e) has no
    // root at 0 and none positive.
    Host host;
    fmpz_poly_t g, dg;
    fmpz_poly_init(g);
    fmpz_poly_init(dg);
    fmpz_t t;
    fmpz_init(t);
    fmpz_one(t);
    fmpz_mul_2exp(t, t, (ulong)e);
    fmpz_poly_taylor_shift(g, f.f, t);
    EXPECT_FALSE(fmpz_is_zero(g->coeffs)) << "a root at 2^" << e << ", trial " << trial;
    fmpz_poly_derivative(dg, g);
    fmpz_poly_gcd(dg, g, dg);
    fmpz_poly_div(g, g, dg);
    slong neg = 0, pos = 0;
    if (fmpz_poly_length(g) > 1 && !fmpz_is_zero(g->coeffs)) {
      _fmpz_poly_num_real_roots_sturm(&neg, &pos, g->coeffs, fmpz_poly_length(g));
      EXPECT_EQ(pos, 0) << "trial " << trial << ", bound 2^" << e;
    }
    fmpz_clear(t);
    fmpz_poly_clear(g);
    fmpz_poly_clear(dg);
  }
  mpz_clear(pw);
}

// ---------------------------------------------------------------------------
// Pellet's test

TEST_F(DscBz, PelletTable) {
  vec_bz p, s;
  vec_bz_init(&s);
  of(&p, {1, 10});
  EXPECT_EQ(dsc_bz_pellet_unit(&p), 1);
  of(&p, {10, 1});
  EXPECT_EQ(dsc_bz_pellet_unit(&p), 0);
  of(&p, {1, 1});
  EXPECT_EQ(dsc_bz_pellet_unit(&p), -1);
  of(&p, {0, 0, 5, 0});
  EXPECT_EQ(dsc_bz_pellet_unit(&p), 2);
  of(&p, {0, 0});
  EXPECT_EQ(dsc_bz_pellet_unit(&p), -1);
  of(&p, {4});
  EXPECT_EQ(dsc_bz_pellet_unit(&p), -1);
  // 2^100 - (2^100 - 1) x - 2^29 x^2 has a root in (0, 1): the terms far
  // below the largest other one still count.
  vec_bz_init(&p);
  vec_bz_resize(&p, 3, 0);
  mpz_ui_pow_ui(&p.data[0], 2, 100);
  mpz_sub_ui(&p.data[1], &p.data[0], 1);
  mpz_neg(&p.data[1], &p.data[1]);
  mpz_ui_pow_ui(&p.data[2], 2, 29);
  mpz_neg(&p.data[2], &p.data[2]);
  EXPECT_EQ(dsc_bz_pellet_unit(&p), -1);
  // An exact power of two plus a dropped term takes the next exponent:
  // 2^101 against 2^100 + 2^100 (two terms of 101 bits' worth) plus a tiny one.
  mpz_ui_pow_ui(&p.data[0], 2, 101);
  mpz_ui_pow_ui(&p.data[1], 2, 100);
  mpz_set_ui(&p.data[2], 3);
  vec_bz_resize(&p, 4, 0);
  mpz_ui_pow_ui(&p.data[3], 2, 99);
  EXPECT_EQ(dsc_bz_pellet_unit(&p), -1);
  mpz_mul_2exp(&p.data[0], &p.data[0], 1);
  EXPECT_EQ(dsc_bz_pellet_unit(&p), 0);

  // The disc with diameter [0, 1].
  of(&p, {-1, 2});  // root 1/2
  EXPECT_EQ(dsc_bz_pellet_tight(&p, &s), 1);
  of(&p, {-5, 1});  // root 5
  EXPECT_EQ(dsc_bz_pellet_tight(&p, &s), 0);
  of(&p, {3});
  EXPECT_EQ(dsc_bz_pellet_tight(&p, &s), -1);
  vec_bz_clear(&p);
  vec_bz_clear(&s);
}

TEST_F(DscBz, PelletAnswersOnlyWhenOneCoefficientDominatesExactly) {
  mpz_t sum, mag;
  mpz_inits(sum, mag, nullptr);
  int answered = 0, refused = 0;
  for (int trial = 0; trial < 400; trial++) {
    int n = 2 + (int)(rng() % 12);
    int top = (int)(rng() % n);
    int B = 20 + (int)(rng() % 150);
    vec_bz p;
    vec_bz_init(&p);
    vec_bz_resize(&p, n, 0);
    mpz_set_ui(sum, 0);
    for (int i = 0; i < n; i++) {
      if (i == top || rng() % 4 == 0) continue;
      // Sizes from B bits down to far below the 60-bit window.
      int b = B - (int)(rng() % 90);
      if (b < 1) b = 1;
      mpz_ui_pow_ui(&p.data[i], 2, (unsigned long)b - 1);
      if (rng() % 2) mpz_sub_ui(&p.data[i], &p.data[i], rng() % 3);
      if (mpz_sgn(&p.data[i]) == 0) mpz_set_ui(&p.data[i], 1);
      if (rng() % 2) mpz_neg(&p.data[i], &p.data[i]);
      mpz_abs(mag, &p.data[i]);
      mpz_add(sum, sum, mag);
    }
    // The candidate: the sum, give or take a little or a power of two.
    mpz_set(&p.data[top], sum);
    switch (rng() % 5) {
      case 0: mpz_add_ui(&p.data[top], &p.data[top], 1); break;
      case 1: if (mpz_sgn(sum)) mpz_sub_ui(&p.data[top], &p.data[top], 1); break;
      case 2: mpz_mul_2exp(&p.data[top], &p.data[top], 1); break;
      case 3: mpz_mul_2exp(&p.data[top], &p.data[top], 3); break;
      default: break;
    }
    if (mpz_sgn(&p.data[top]) == 0) mpz_set_ui(&p.data[top], 1);
    if (rng() % 2) mpz_neg(&p.data[top], &p.data[top]);
    int r = dsc_bz_pellet_unit(&p);
    if (r >= 0) {
      answered++;
      mpz_set_ui(sum, 0);
      for (int i = 0; i < n; i++)
        if (i != r) {
          mpz_abs(mag, &p.data[i]);
          mpz_add(sum, sum, mag);
        }
      mpz_abs(mag, &p.data[r]);
      EXPECT_GT(mpz_cmp(mag, sum), 0) << "trial " << trial << ": coefficient " << r << " does not dominate";
    } else {
      refused++;
    }
    vec_bz_clear(&p);
  }
  EXPECT_GT(answered, 50);
  EXPECT_GT(refused, 50);
  mpz_clears(sum, mag, nullptr);
}

}  // namespace
