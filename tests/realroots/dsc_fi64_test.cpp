// The double-interval Descartes primitives against exact values: every
// interval result must hold the exact result, computed with the exact
// primitives (dsc_bz_) or with GMP rationals, for random integer polynomials
// converted to intervals.  Signs are checked to be decided only when proven,
// counts to bound the exact counts, Pellet answers to be backed by an exact
// dominance, root bounds by the roots, truncated frames by the value of the
// cell's polynomial at random points of the cell.  Then the cases fixed word
// for word: conversions, sign codes, the product and quotient tables with
// their NaN rules, scaling at overflow and underflow, hulls with zero.
#include "realroots/dsc_fi64.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <xmmintrin.h>

#include <random>
#include <string>
#include <vector>

#include "poly/dup_support.h"
#include "poly/fi64_ops_impl.h"
#include "poly/fi_support.h"
#include "realroots/dsc_bz.h"
#include "test_support.h"

namespace {

using testing::AssertionFailure;
using testing::AssertionResult;
using testing::AssertionSuccess;

const double inf = fi_inf;
const double dmax = DBL_MAX;
const double nan_ = __builtin_nan("");

fi64 iv(double lo, double hi) { return fi64{-lo, hi}; }
std::string show(fi64 x) {
  char b[96];
  snprintf(b, sizeof b, "[%.17g, %.17g]", -x.w1, x.w2);
  return b;
}
bool same_words(fi64 a, fi64 b) { return memcmp(&a, &b, sizeof a) == 0 || (a.w1 == b.w1 && a.w2 == b.w2); }

// x holds v: no NaN word, lower <= v <= upper (an infinite bound holds all).
AssertionResult holds(fi64 x, const Q &v) {
  if (x.w1 != x.w1 || x.w2 != x.w2) return AssertionFailure() << show(x) << " has a NaN word";
  if (x.w1 != inf && !(Q(-x.w1) <= v)) return AssertionFailure() << show(x) << " lies above " << v.approx();
  if (x.w2 != inf && !(v <= Q(x.w2))) return AssertionFailure() << show(x) << " lies below " << v.approx();
  return AssertionSuccess();
}
AssertionResult holds(fi64 x, const mpz_t z) { return holds(x, Q(z)); }

// The sign an exact value must get: its own, or 2.
AssertionResult sign_ok(int code, int exact) {
  if (code == exact || code == 2) return AssertionSuccess();
  return AssertionFailure() << "sign code " << code << " for a value of sign " << exact;
}

class DscFi64 : public InComputation {
 public:
  std::mt19937_64 rng{20261217};
  fi_round_guard guard;
  void SetUp() override {
    InComputation::SetUp();
    fi_round_up_enter(&guard);
  }
  void TearDown() override {
    fi_round_leave(&guard);
    InComputation::TearDown();
  }
  int uniform(int lo, int hi) { return lo + (int)(rng() % (uint64_t)(hi - lo + 1)); }
  // An integer of 1 to bits bits, either sign (zero now and then).
  void integer(mpz_t z, int bits) {
    if (rng() % 16 == 0) {
      mpz_set_ui(z, 0);
      return;
    }
    int b = uniform(1, bits);
    mpz_set_ui(z, 1);
    for (int done = 1; done < b;) {
      int take = b - done < 32 ? b - done : 32;
      mpz_mul_2exp(z, z, take);
      mpz_add_ui(z, z, rng() >> (64 - take));
      done += take;
    }
    if (rng() % 2) mpz_neg(z, z);
  }
  // A random integer polynomial of n coefficients (top nonzero).
  void random_bz(vec_bz *p, int n, int bits) {
    vec_bz_init(p);
    vec_bz_resize(p, n, 0);
    for (int i = 0; i < n; i++) integer(&p->data[i], bits);
    if (n > 0 && mpz_sgn(&p->data[n - 1]) == 0) mpz_set_si(&p->data[n - 1], 1 - 2 * (int)(rng() % 2));
  }
  // prod (b_i x - a_i) with 0 < a_i < b_i < 2^bits (roots in (0, 1)), times
  // a random polynomial of `extra` coefficients.
  void with_roots(vec_bz *p, int roots, int extra, int bits) {
    vec_bz_init(p);
    vec_bz_resize(p, 1, 0);
    mpz_set_ui(&p->data[0], 1);
    vec_bz f;
    vec_bz_init(&f);
    vec_bz_resize(&f, 2, 0);
    for (int i = 0; i < roots; i++) {
      uint64_t b = 2 + rng() % ((1ull << bits) - 2), a = 1 + rng() % (b - 1);
      mpz_set_si(&f.data[0], -(long)a);
      mpz_set_ui(&f.data[1], b);
      dup_bz_mul_school(p, p, &f);
    }
    if (extra > 0) {
      vec_bz g;
      random_bz(&g, extra, bits);
      dup_bz_mul_school(p, p, &g);
      vec_bz_clear(&g);
    }
    vec_bz_clear(&f);
  }
  // The enclosures of p's coefficients.
  void to_fi(vec_fi64 *P, const vec_bz *p) {
    vec_fi64_init(P);
    dsc_fi64_set_z(P, p->data, p->dim, 53);
  }
  // Each coefficient of P holds the exact one.
  AssertionResult all_hold(const vec_fi64 *P, const vec_bz *e, const std::string &what) {
    if (P->dim != e->dim) return AssertionFailure() << what << ": length " << P->dim << ", expected " << e->dim;
    for (int i = 0; i < e->dim; i++) {
      AssertionResult r = holds(P->data[i], &e->data[i]);
      if (!r) return AssertionFailure() << what << ", coefficient " << i << ": " << r.message();
    }
    return AssertionSuccess();
  }
};

// e := p with coefficient i times 2^(k (d - i)) (k >= 0) or 2^(-k i) (k < 0):
// the polynomial 2^(k d) p(x / 2^k), respectively p(x / 2^k), exactly.
void scale_exact(vec_bz *e, const vec_bz *p, int k) {
  vec_bz_init_copy(e, p);
  int d = p->dim - 1;
  for (int i = 0; i <= d; i++) {
    long by = k >= 0 ? (long)k * (d - i) : (long)-k * i;
    mpz_mul_2exp(&e->data[i], &e->data[i], by);
  }
}

// The exact frame of [lo/2^k, hi/2^k]: 2^(k d) p((lo + (hi - lo) x)/2^k) for
// k >= 0, p(...) for k < 0, with the exact primitives (shift and scale keep
// every power of two).
void frame_exact(vec_bz *e, const vec_bz *p, const mpz_t lo, const mpz_t hi, int k) {
  scale_exact(e, p, k);
  dsc_bz_shift(e, lo);
  mpz_t w;
  mpz_init(w);
  mpz_sub(w, hi, lo);
  dsc_bz_scale(e, w);
  mpz_clear(w);
}

// The exact value at x of a polynomial with integer coefficients.
Q eval_exact(const vec_bz *e, const Q &x) {
  Q r;
  for (int i = e->dim - 1; i >= 0; i--) r = r * x + Q(&e->data[i]);
  return r;
}

// The value set at x in [0, 1] of the interval polynomial T holds v: lower
// and upper bounds summed coefficient by coefficient (x^i >= 0).
AssertionResult value_set_holds(const vec_fi64 *T, const Q &x, const Q &v) {
  Q lo, hi, xi(1.0);
  bool lo_inf = false, hi_inf = false;
  for (int i = 0; i < T->dim; i++) {
    fi64 c = T->data[i];
    if (c.w1 != c.w1 || c.w2 != c.w2) return AssertionFailure() << "coefficient " << i << " has a NaN word";
    if (c.w1 == inf)
      lo_inf = true;
    else
      lo = lo + Q(-c.w1) * xi;
    if (c.w2 == inf)
      hi_inf = true;
    else
      hi = hi + Q(c.w2) * xi;
    xi = xi * x;
  }
  if (!lo_inf && v < lo) return AssertionFailure() << "value " << v.approx() << " below the value set " << lo.approx();
  if (!hi_inf && hi < v) return AssertionFailure() << "value " << v.approx() << " above the value set " << hi.approx();
  return AssertionSuccess();
}

// 2^e exactly, for any e.
Q pow2q(int e) {
  Q r(1.0);
  if (e >= 0)
    mpq_mul_2exp(r.v, r.v, (mp_bitcnt_t)e);
  else
    mpq_div_2exp(r.v, r.v, (mp_bitcnt_t)-e);
  return r;
}

// A random dyadic point of [0, 1], the ends included now and then.
Q random_point(std::mt19937_64 &rng) {
  int r = (int)(rng() % 8);
  if (r == 0) return Q(0.0);
  if (r == 1) return Q(1.0);
  return Q(ldexp((double)(rng() >> 11), -53));
}

// ---------------------------------------------------------------------------
// Conversions and the caller's rounding mode

TEST(DscFi64Convert, IntegersAreEnclosedAndTheCallersModeComesBack) {
  sarn_init_once();
  memory_push();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  mark_heap(h);
  struct Case {
    const char *value;
    bool point;
  };
  const Case cases[] = {
      {"9007199254740991", true},  // 2^53 - 1
      {"0", true},
      {"-12345", true},
      {"9007199254740993", false},                 // 2^53 + 1
      {"18446744073709551615", false},             // 2^64 - 1, one limb of 64 bits
      {"-1180591620717411303425", false},          // -(2^70 + 1)
      {"1267650600228229401496703205376", false},  // 2^100, two limbs
  };
  int n = (int)(sizeof cases / sizeof cases[0]);
  vec_bz z;
  vec_bz_init(&z);
  vec_bz_resize(&z, n + 2, 0);
  for (int i = 0; i < n; i++) mpz_set_str(&z.data[i], cases[i].value, 10);
  mpz_ui_pow_ui(&z.data[n], 2, 1100);
  mpz_neg(&z.data[n + 1], &z.data[n]);
  // Every rounding mode of the caller gives the same words and is put back.
  const unsigned modes[] = {_MM_ROUND_NEAREST, _MM_ROUND_DOWN, _MM_ROUND_UP, _MM_ROUND_TOWARD_ZERO};
  std::vector<fi64> first;
  for (unsigned mode : modes) {
    unsigned before = (_mm_getcsr() & ~0x6000u) | mode;
    _mm_setcsr(before);
    vec_fi64 P;
    vec_fi64_init(&P);
    dsc_fi64_set_z(&P, z.data, n + 2, 0);
    unsigned after = _mm_getcsr();
    _mm_setcsr((before & ~0x6000u) | _MM_ROUND_NEAREST);
    EXPECT_EQ(after, before) << "mode " << mode;
    ASSERT_EQ(P.dim, n + 2);
    for (int i = 0; i < n; i++) {
      fi64 x = P.data[i];
      EXPECT_TRUE(holds(x, &z.data[i])) << cases[i].value;
      double width = x.w1 + x.w2;
      if (cases[i].point) {
        EXPECT_EQ(width, 0.0) << cases[i].value << " " << show(x);
      } else {
        EXPECT_GT(width, 0.0) << cases[i].value;
        // A few units in the last place.
        EXPECT_LE(width, 4 * ldexp(1.0, ilogb(x.w2) - 52)) << cases[i].value << " " << show(x);
      }
    }
    EXPECT_TRUE(same_words(P.data[1], fi64{-0.0, 0.0}));
    EXPECT_TRUE(same_words(P.data[n], fi64{-dmax, inf})) << show(P.data[n]);
    EXPECT_TRUE(same_words(P.data[n + 1], fi64{inf, -dmax})) << show(P.data[n + 1]);
    if (first.empty())
      first.assign(P.data, P.data + P.dim);
    else
      for (int i = 0; i < P.dim; i++) EXPECT_TRUE(same_words(P.data[i], first[i])) << i << " mode " << mode;
    vec_fi64_clear(&P);
  }
  vec_bz_clear(&z);
  restore_heap(h);
  unmark_heap(h);
  memory_pop();
}

// ---------------------------------------------------------------------------
// Signs, zero tests and the small primitives

TEST_F(DscFi64, SignCodesAreDecidedOnlyWhenProven) {
  struct Case {
    fi64 x;
    int code;
  };
  const Case cases[] = {
      {iv(1, 2), 1},         {iv(0x1p-1074, 0x1p-1074), 1},
      {iv(-2, -1), -1},      {iv(-inf, -dmax), -1},
      {iv(dmax, inf), 1},    {fi64{0.0, 0.0}, 0},
      {fi64{-0.0, 0.0}, 0},  {fi64{0.0, -0.0}, 0},
      {iv(0, 1), 2},         {iv(-1, 0), 2},
      {iv(-1, 1), 2},        {fi64{inf, inf}, 2},
      {fi64{nan_, 1.0}, 2},  {fi64{-1.0, nan_}, 2},
      {fi64{nan_, -1.0}, 2},
  };
  vec_fi64 P;
  vec_fi64_init(&P);
  vec_fi64_resize(&P, 1, 0);
  for (const Case &c : cases) {
    P.data[0] = c.x;
    EXPECT_EQ(dsc_fi64_sgn_at_0(&P), c.code) << show(c.x);
    EXPECT_EQ(dsc_fi64_sgn_at_1(&P), c.code) << show(c.x);
    EXPECT_EQ(dsc_fi64_sgn_at_2exp(&P, 1), c.code) << show(c.x);
  }
  vec_fi64_resize(&P, 0, 0);
  EXPECT_EQ(dsc_fi64_sgn_at_0(&P), 0);
  EXPECT_EQ(dsc_fi64_sgn_at_2exp(&P, 1), 0);
  vec_fi64_clear(&P);
}

TEST_F(DscFi64, SmallPrimitiveTable) {
  vec_fi64 P, Q_;
  vec_fi64_init(&P);
  vec_fi64_init(&Q_);
  auto set = [&](std::vector<fi64> v) {
    vec_fi64_resize(&P, (int)v.size(), 0);
    for (size_t i = 0; i < v.size(); i++) P.data[i] = v[i];
  };
  // Low coefficients stored (-0.0, 0) are exact zeros; at most n - 1 go.
  set({fi64{-0.0, 0.0}, fi64{0.0, 0.0}, iv(1, 1), iv(2, 3)});
  EXPECT_EQ(dsc_fi64_deflate_zero(&Q_, &P), 2);
  ASSERT_EQ(Q_.dim, 2);
  EXPECT_TRUE(same_words(Q_.data[1], iv(2, 3)));
  EXPECT_EQ(dsc_fi64_deflate_zero(&P, &P), 2);
  EXPECT_EQ(P.dim, 2);
  set({iv(0, 0), iv(0, 0), iv(0, 0)});
  EXPECT_EQ(dsc_fi64_deflate_zero(&Q_, &P), 2);
  EXPECT_EQ(Q_.dim, 1);
  set({iv(0, 1), iv(1, 1)});  // [0, 1] may be nonzero: it stays
  EXPECT_EQ(dsc_fi64_deflate_zero(&Q_, &P), 0);
  EXPECT_EQ(Q_.dim, 2);

  struct NoRoot {
    std::vector<fi64> p;
    int right, left;
  };
  const NoRoot nr[] = {
      {{iv(2, 2), iv(3, 3), iv(1, 1)}, 1, 0},  {{iv(2, 2), iv(-3, -3), iv(1, 1)}, 0, 1},
      {{iv(2, 2), iv(0, 0), iv(1, 1)}, 1, 1},  {{iv(0, 0), iv(0, 0)}, 0, 0},
      {{iv(2, 2), iv(-1, 3), iv(1, 1)}, 0, 0},  // one undetermined sign decides nothing
      {{iv(2, 2), fi64{nan_, 1.0}}, 0, 0},
  };
  for (const NoRoot &c : nr) {
    set(c.p);
    EXPECT_EQ(dsc_fi64_no_root_right(&P), c.right) << show(c.p[1]);
    EXPECT_EQ(dsc_fi64_no_root_left(&P), c.left) << show(c.p[1]);
  }

  set({iv(1, 2), iv(3, 4), iv(-6, 5), iv(7, inf)});
  dsc_fi64_negate_var(&P);
  EXPECT_TRUE(same_words(P.data[0], iv(1, 2)));
  EXPECT_TRUE(same_words(P.data[1], iv(-4, -3)));
  EXPECT_TRUE(same_words(P.data[2], iv(-6, 5)));
  EXPECT_TRUE(same_words(P.data[3], iv(-inf, -7)));

  // A shift by 0 keeps everything, infinite words included.
  set({iv(-inf, 1), iv(2, inf), fi64{inf, inf}, iv(3, 4)});
  mpz_t z;
  mpz_init(z);
  dsc_fi64_shift(&P, z);
  dsc_fi64_shift_horner(&P, z);
  dsc_fi64_mobius_2exp(&P, 0, z);
  dsc_fi64_change_frame(&P, 0, z, 1);
  dsc_fi64_simplify_content(&P);
  EXPECT_TRUE(same_words(P.data[0], iv(-inf, 1)));
  EXPECT_TRUE(same_words(P.data[1], iv(2, inf)));
  EXPECT_TRUE(same_words(P.data[2], fi64{inf, inf}));
  EXPECT_TRUE(same_words(P.data[3], iv(3, 4)));

  // Horner steps c_j += Z c_{j+1}: an undefined word makes c_j the whole
  // line, unless c_{j+1} is exactly zero, which leaves c_j as it was.
  mpz_set_ui(z, 2);
  set({iv(1, 1), fi64{nan_, 1.0}, iv(0, 0)});
  dsc_fi64_shift_horner(&P, z);
  EXPECT_TRUE(same_words(P.data[0], fi64{inf, inf})) << show(P.data[0]);
  EXPECT_TRUE(P.data[1].w1 != P.data[1].w1 && P.data[1].w2 == 1.0) << show(P.data[1]);
  EXPECT_TRUE(fi64_is_zero(P.data[2]));
  set({iv(1, 1), iv(0, 0), fi64{inf, inf}});
  dsc_fi64_shift_horner_trunc(&P, z, 1);  // one round: c_0 final
  EXPECT_TRUE(same_words(P.data[0], fi64{inf, inf})) << show(P.data[0]);
  EXPECT_TRUE(same_words(P.data[1], fi64{inf, inf})) << show(P.data[1]);
  EXPECT_EQ(dsc_fi64_sgn_at_0(&P), 2);

  // 2x - 1: the sign at 1/2 is exactly 0 at the midpoint, by both routes.
  set({iv(-1, -1), iv(2, 2)});
  EXPECT_EQ(dsc_fi64_sgn_at_2exp(&P, 1), 0);
  mpz_set_ui(z, 1);
  EXPECT_EQ(dsc_fi64_sgn_at_frac(&P, z, 1, &Q_), 0);
  EXPECT_TRUE(fi64_is_zero(Q_.data[1]));
  EXPECT_EQ(dsc_fi64_sgn_at_2exp(&P, 2), -1);
  EXPECT_EQ(dsc_fi64_sgn_at_2exp(&P, 0), 1);
  EXPECT_EQ(dsc_fi64_sgn_at_frac(&P, z, 2, nullptr), -1);
  mpz_clear(z);
  vec_fi64_clear(&P);
  vec_fi64_clear(&Q_);
}

// ---------------------------------------------------------------------------
// The written-out arithmetic: products and quotients by the enclosure of an
// integer power, scaling by powers of two, hulls with zero

// Coefficient 1 of [c0, c1] after scale (q x) or scale_div (x / q) is c1
// times or divided by the enclosure of q: every sign case of the factor.
TEST_F(DscFi64, ProductAndQuotientSignCases) {
  const fi64 factors[] = {iv(2, 3),         iv(0, 3),        iv(-3, -2), iv(-3, 0),    iv(-2, 5),  iv(0, 0),
                          iv(0x1p-1074, 1), iv(-1, 0x1p100), iv(1, inf), iv(-inf, -1), iv(-inf, 7)};
  const long qs[] = {3, -3, 7, -1, 1};
  vec_fi64 P;
  vec_fi64_init(&P);
  vec_fi64_resize(&P, 2, 0);
  mpz_t q;
  mpz_init(q);
  for (fi64 c : factors)
    for (long qv : qs) {
      mpz_set_si(q, qv);
      // The finite ends (an infinite one is checked on its own below).
      QI exact{Q(c.w1 == inf ? 0.0 : -c.w1), Q(c.w2 == inf ? 0.0 : c.w2)};
      for (int divide = 0; divide < 2; divide++) {
        P.data[0] = iv(5, 5);
        P.data[1] = c;
        if (divide)
          dsc_fi64_scale_div(&P, q);
        else
          dsc_fi64_scale(&P, q);
        fi64 r = P.data[1];
        std::string what = show(c) + (divide ? " / " : " * ") + std::to_string(qv);
        EXPECT_TRUE(same_words(P.data[0], iv(5, 5))) << what;
        // Ends finite: the exact range is held, and, q being exact, each
        // finite bound is the exact one rounded once.
        Q f = divide ? inv(Q((double)qv)) : Q((double)qv);
        bool lo_inf = c.w1 == inf, hi_inf = c.w2 == inf;
        bool flip = qv < 0;
        bool rlo_inf = flip ? hi_inf : lo_inf, rhi_inf = flip ? lo_inf : hi_inf;
        Q a = (flip ? exact.hi : exact.lo) * f, b = (flip ? exact.lo : exact.hi) * f;
        if (rlo_inf)
          EXPECT_EQ(r.w1, inf) << what;
        else {
          EXPECT_TRUE(holds(r, a)) << what;
          EXPECT_TRUE(a < Q(nextafter(-r.w1, inf))) << what << " " << show(r);
        }
        if (rhi_inf)
          EXPECT_EQ(r.w2, inf) << what;
        else {
          EXPECT_TRUE(holds(r, b)) << what;
          EXPECT_TRUE(Q(nextafter(r.w2, -inf)) < b) << what << " " << show(r);
        }
      }
    }
  mpz_clear(q);

  // The NaN rules.  A power beyond the double range is [DBL_MAX, +inf] (q =
  // 2^1100) or its negation: zero times it stays the exact zero, anything
  // else that meets 0 * inf becomes the whole line, and a NaN word the whole
  // line; a quotient by 0 is the whole line.
  struct Nan {
    fi64 c;
    int qsign;  // +1: 2^1100, -1: -2^1100, 0: q = 0
    int divide;
    fi64 want;
  };
  const Nan nans[] = {
      {iv(0, 0), 1, 0, fi64{0.0, 0.0}},        {fi64{-0.0, 0.0}, -1, 0, fi64{0.0, 0.0}},
      {iv(-1, 1), 1, 0, fi64{inf, inf}},       {iv(-1, 1), -1, 0, fi64{inf, inf}},
      {iv(2, 3), 1, 0, iv(dmax, inf)},         {iv(2, 3), -1, 0, iv(-inf, -dmax)},
      {fi64{nan_, 1.0}, 1, 0, fi64{inf, inf}}, {fi64{nan_, 1.0}, 1, 1, fi64{inf, inf}},
      {iv(2, 3), 0, 1, fi64{inf, inf}},        {iv(0, 0), 0, 1, fi64{inf, inf}},
      {iv(2, 3), 0, 0, fi64{0.0, 0.0}},        {iv(1, inf), 0, 0, fi64{0.0, 0.0}},
      {iv(1, inf), 1, 1, iv(0, inf)},
  };
  mpz_init(q);
  for (const Nan &c : nans) {
    if (c.qsign == 0)
      mpz_set_ui(q, 0);
    else {
      mpz_ui_pow_ui(q, 2, 1100);
      if (c.qsign < 0) mpz_neg(q, q);
    }
    P.data[0] = iv(5, 5);
    P.data[1] = c.c;
    if (c.divide)
      dsc_fi64_scale_div(&P, q);
    else
      dsc_fi64_scale(&P, q);
    fi64 r = P.data[1];
    std::string what = show(c.c) + (c.divide ? " / " : " * ") + std::to_string(c.qsign);
    if (c.want.w1 == 0.0 && c.want.w2 == 0.0)
      EXPECT_TRUE(fi64_is_zero(r)) << what << " gave " << show(r);
    else if (c.c.w2 == inf && c.divide)  // [1, inf] / [DBL_MAX, inf]: [0, inf] up to the lower word's rounding
      EXPECT_TRUE(r.w2 == inf && r.w1 <= 0.0 && -r.w1 <= 0x1p-1000) << what << " gave " << show(r);
    else
      EXPECT_TRUE(same_words(r, c.want)) << what << " gave " << show(r) << ", expected " << show(c.want);
  }
  mpz_clear(q);
  vec_fi64_clear(&P);
}

// 2^a c through eval_frac([c, 0], 0, a) = 2^a c: the scaling of both words
// by scalbn, with -inf turned into -DBL_MAX and tiny nonzero words pushed up.
TEST_F(DscFi64, ScalingByPowersOfTwoAtTheEndsOfTheRange) {
  struct Case {
    fi64 c;
    int a;
  };
  const Case cases[] = {
      {iv(5, 6), 2000},    {iv(-6, -5), 2000},      {iv(-6, 5), 2000},     {iv(5, 6), 3},       {iv(5, 6), -1080},
      {iv(-6, -5), -1080}, {iv(-6, 5), -1080},      {iv(0, 6), -1080},     {iv(5, 6), -1070},   {iv(3, 3), -1073},
      {iv(1, 1), INT_MAX}, {iv(1, 1), INT_MIN + 1}, {iv(0x1p-1074, 1), 5}, {iv(dmax, dmax), 1}, {iv(-dmax, -dmax), 1},
  };
  vec_fi64 P;
  vec_fi64_init(&P);
  vec_fi64_resize(&P, 2, 0);
  mpz_t z;
  mpz_init(z);
  for (const Case &c : cases) {
    P.data[0] = c.c;
    P.data[1] = iv(0, 0);
    fi64 r;
    dsc_fi64_eval_frac(&r, &P, z, c.a, nullptr);
    std::string what = show(c.c) + " * 2^" + std::to_string(c.a);
    EXPECT_FALSE(r.w1 != r.w1 || r.w2 != r.w2) << what;
    Q p2 = pow2q(c.a > 5000 ? 5000 : c.a < -5000 ? -5000 : c.a);
    EXPECT_TRUE(holds(r, Q(-c.c.w1) * p2)) << what << " gave " << show(r);
    EXPECT_TRUE(holds(r, Q(c.c.w2) * p2)) << what << " gave " << show(r);
    // A word that overflows downward stays finite.
    if (c.c.w1 <= -1.0 && c.a >= 2000) EXPECT_EQ(r.w1, -dmax) << what;
    if (c.c.w2 <= -1.0 && c.a >= 2000) EXPECT_EQ(r.w2, -dmax) << what;
    if (c.c.w1 >= 1.0 && c.a >= 2000) EXPECT_EQ(r.w1, inf) << what;
    if (c.c.w2 >= 1.0 && c.a >= 2000) EXPECT_EQ(r.w2, inf) << what;
    // Nonzero words that underflow stay upper bounds: above zero when the
    // word was positive, at most the least subnormal above it otherwise.
    if (c.a < -1000) {
      if (c.c.w1 > 0.0) EXPECT_GT(r.w1, 0.0) << what;
      if (c.c.w2 > 0.0) EXPECT_GT(r.w2, 0.0) << what;
      if (c.c.w1 < 0.0) EXPECT_LE(r.w1, 0x1p-1074) << what;
      if (c.c.w2 < 0.0) EXPECT_LE(r.w2, 0x1p-1074) << what;
    }
  }
  // The scaling of a whole polynomial: [5, 6] times 2^2000 is [DBL_MAX, inf].
  P.data[0] = iv(1, 1);
  P.data[1] = iv(5, 6);
  dsc_fi64_scale_2exp(&P, 2000);
  EXPECT_TRUE(same_words(P.data[1], iv(dmax, inf))) << show(P.data[1]);
  EXPECT_TRUE(same_words(P.data[0], iv(1, 1)));
  P.data[0] = iv(-6, -5);
  dsc_fi64_scale_2exp(&P, -2000);
  EXPECT_TRUE(same_words(P.data[0], iv(-inf, -dmax))) << show(P.data[0]);
  mpz_clear(z);
  vec_fi64_clear(&P);
}

TEST_F(DscFi64, TruncationOfAFramedPolynomialSumsHullsWithZero) {
  struct Case {
    std::vector<fi64> tail;  // coefficients c .. d
    fi64 want;
  };
  const Case cases[] = {
      {{iv(1, 2), iv(3, 4)}, iv(0, 6)},       {{iv(-3, -1), iv(-1, -0.5)}, iv(-4, 0)},
      {{iv(-1, 4), iv(2, 2)}, iv(-1, 6)},     {{iv(1, 2), fi64{nan_, 1.0}}, fi64{inf, inf}},
      {{iv(0, 0), iv(-inf, 1)}, iv(-inf, 1)},
  };
  vec_fi64 P, T;
  vec_fi64_init(&P);
  vec_fi64_init(&T);
  for (int order = 0; order <= 2; order++)
    for (const Case &c : cases) {
      int m = order > 1 ? order : 1;
      vec_fi64_resize(&P, m + (int)c.tail.size(), 0);
      for (int i = 0; i < m; i++) P.data[i] = iv(i + 1, i + 1);
      for (size_t i = 0; i < c.tail.size(); i++) P.data[m + i] = c.tail[i];
      ASSERT_EQ(dsc_fi64_trunc_frame(&T, &P, order), 1);
      ASSERT_EQ(T.dim, m + 1);
      for (int i = 0; i < m; i++) EXPECT_TRUE(same_words(T.data[i], P.data[i]));
      EXPECT_TRUE(same_words(T.data[m], c.want)) << show(T.data[m]) << " expected " << show(c.want);
      // In place.
      ASSERT_EQ(dsc_fi64_trunc_frame(&P, &P, order), 1);
      EXPECT_TRUE(same_words(P.data[m], c.want));
      // Order at least the degree: nothing.
      vec_fi64_resize(&P, m + 1, 0);
      EXPECT_EQ(dsc_fi64_trunc_frame(&T, &P, order), 0);
    }
  vec_fi64_clear(&P);
  vec_fi64_clear(&T);
}

// ---------------------------------------------------------------------------
// Enclosures of the exact transforms on random integer polynomials

TEST_F(DscFi64, TransformsHoldTheirExactTwins) {
  mpz_t z, lo, hi;
  mpz_inits(z, lo, hi, nullptr);
  for (int round = 0; round < 60; round++) {
    int n = uniform(1, 40), bits = round % 3 == 0 ? 20 : uniform(2, 200);
    vec_bz p, e;
    random_bz(&p, n, bits);
    vec_fi64 P, T;
    to_fi(&P, &p);
    std::string tag = "round " + std::to_string(round) + " n " + std::to_string(n) + " bits " + std::to_string(bits);

    vec_fi64_init_copy(&T, &P);
    vec_bz_init_copy(&e, &p);
    dsc_fi64_shift_1(&T);
    mpz_set_ui(z, 1);
    dsc_bz_shift_horner(&e, z);
    EXPECT_TRUE(all_hold(&T, &e, tag + " shift_1"));

    vec_fi64_set(&T, &P);
    vec_bz_set(&e, &p);
    dsc_fi64_shift_m1(&T);
    mpz_set_si(z, -1);
    dsc_bz_shift_horner(&e, z);
    EXPECT_TRUE(all_hold(&T, &e, tag + " shift_m1"));

    // Shifts by small and large integers, complete and truncated.
    integer(z, round % 2 ? 8 : 90);
    vec_fi64_set(&T, &P);
    vec_bz_set(&e, &p);
    dsc_fi64_shift(&T, z);
    dsc_bz_shift_horner(&e, z);
    EXPECT_TRUE(all_hold(&T, &e, tag + " shift"));
    int m = uniform(0, n);
    vec_fi64_set(&T, &P);
    vec_bz_set(&e, &p);
    dsc_fi64_shift_horner_trunc(&T, z, m);
    dsc_bz_shift_horner_trunc(&e, z, m);
    EXPECT_TRUE(all_hold(&T, &e, tag + " shift_horner_trunc"));

    // Scalings: by q, by 2^e either way, and P(x/q) against exact rationals.
    integer(z, round % 2 ? 5 : 40);
    vec_fi64_set(&T, &P);
    vec_bz_set(&e, &p);
    dsc_fi64_scale(&T, z);
    dsc_bz_scale(&e, z);
    EXPECT_TRUE(all_hold(&T, &e, tag + " scale"));
    if (mpz_sgn(z) != 0) {
      vec_fi64_set(&T, &P);
      dsc_fi64_scale_div(&T, z);
      Q pw(1.0), qz(z);
      for (int i = 0; i < n; i++) {
        EXPECT_TRUE(holds(T.data[i], Q(&p.data[i]) * inv(pw))) << tag << " scale_div " << i;
        pw = pw * qz;
      }
      // P(x + q) through the scaling: the shift by q, exactly.
      vec_fi64_set(&T, &P);
      vec_bz_set(&e, &p);
      dsc_fi64_shift_scaled(&T, z);
      dsc_bz_shift_horner(&e, z);
      EXPECT_TRUE(all_hold(&T, &e, tag + " shift_scaled"));
    }
    int k = uniform(-6, 60);
    vec_fi64_set(&T, &P);
    dsc_fi64_scale_2exp(&T, -k);
    vec_bz_clear(&e);
    scale_exact(&e, &p, k);
    EXPECT_TRUE(all_hold(&T, &e, tag + " scale_2exp"));

    // Changes of frame both ways round, and the frame of a subinterval.
    integer(z, 30);
    int ef = uniform(-40, 40);
    for (int first = 0; first < 2; first++) {
      vec_fi64_set(&T, &P);
      dsc_fi64_change_frame(&T, ef, z, first);
      vec_bz_clear(&e);
      vec_bz x;
      vec_bz_init_copy(&x, &p);
      if (!first) dsc_bz_shift_horner(&x, z);
      scale_exact(&e, &x, -ef);
      if (first) dsc_bz_shift_horner(&e, z);
      EXPECT_TRUE(all_hold(&T, &e, tag + " change_frame " + std::to_string(first)));
      vec_bz_clear(&x);
    }
    vec_fi64_clear(&T);
    integer(lo, 40);
    mpz_set_ui(hi, rng() % 1000 + 1);
    mpz_add(hi, hi, lo);
    k = uniform(-3, 50);
    dsc_fi64_frame_interval(&T, &P, lo, hi, k);
    vec_bz_clear(&e);
    frame_exact(&e, &p, lo, hi, k);
    EXPECT_TRUE(all_hold(&T, &e, tag + " frame_interval k " + std::to_string(k)));

    // Values at fractions, against rational Horner.
    int a = uniform(0, 70);
    integer(z, 80);
    fi64 v;
    dsc_fi64_eval_frac(&v, &P, z, a, nullptr);
    Q x(z);
    x = x * Q(ldexp(1.0, -a));
    Q exact = eval_exact(&p, x) * Q(ldexp(1.0, a * (n - 1) < 1000 ? a * (n - 1) : 0));
    if (a * (n - 1) < 1000) {
      EXPECT_TRUE(holds(v, exact)) << tag << " eval_frac a " << a;
      int s = mpq_sgn(exact.v);
      EXPECT_TRUE(sign_ok(dsc_fi64_sgn_at_frac(&P, z, a, &T), s)) << tag;
      EXPECT_TRUE(sign_ok(dsc_fi64_sgn_at_2exp(&P, a), mpq_sgn(eval_exact(&p, Q(ldexp(1.0, -a))).v))) << tag;
    }
    // Points above 1: z 2^b and 2^b.
    int b = uniform(1, 12);
    integer(z, 20);
    Q above = Q(z) * pow2q(b);
    EXPECT_TRUE(sign_ok(dsc_fi64_sgn_at_frac(&P, z, -b, nullptr), mpq_sgn(eval_exact(&p, above).v))) << tag;
    EXPECT_TRUE(sign_ok(dsc_fi64_sgn_at_2exp(&P, -b), mpq_sgn(eval_exact(&p, pow2q(b)).v))) << tag;
    EXPECT_TRUE(sign_ok(dsc_fi64_sgn_at_1(&P), mpq_sgn(eval_exact(&p, Q(1.0)).v))) << tag;
    EXPECT_TRUE(sign_ok(dsc_fi64_sgn_at_0(&P), mpz_sgn(&p.data[0]))) << tag;
    vec_fi64_clear(&T);
    vec_fi64_clear(&P);
    vec_bz_clear(&e);
    vec_bz_clear(&p);
  }
  mpz_clears(z, lo, hi, nullptr);
}

// Integer polynomials whose every intermediate fits 53 bits are transformed
// exactly: the enclosures are the exact points, so the checks above are not
// met by mere width.
TEST_F(DscFi64, SmallIntegersGiveExactPoints) {
  mpz_t z;
  mpz_init(z);
  for (int round = 0; round < 20; round++) {
    vec_bz p, e;
    random_bz(&p, uniform(2, 20), 10);
    vec_fi64 P;
    to_fi(&P, &p);
    vec_bz_init_copy(&e, &p);
    mpz_set_si(z, uniform(-3, 3));
    dsc_fi64_shift(&P, z);
    dsc_bz_shift_horner(&e, z);
    for (int i = 0; i < e.dim; i++) {
      EXPECT_EQ(P.data[i].w2, mpz_get_d(&e.data[i]));
      EXPECT_EQ(-P.data[i].w1, mpz_get_d(&e.data[i]));
    }
    vec_fi64_clear(&P);
    vec_bz_clear(&e);
    vec_bz_clear(&p);
  }
  mpz_clear(z);
}

// The shift by 1 makes its rounds several at a time: each coefficient must
// still receive the same sums in the same order as in the plain triangle, so
// the words agree bit for bit, on intervals whose sums round.
TEST_F(DscFi64, ShiftByOneEqualsThePlainTriangleWordForWord) {
  FiRandom fr(77);
  for (int n = 0; n <= 70; n++) {
    vec_fi64 P;
    vec_fi64_init(&P);
    vec_fi64_resize(&P, n, 0);
    std::vector<fi64> want(n);
    for (int i = 0; i < n; i++) {
      double a = fr.value(-30, 30), b = a + fabs(fr.value(-40, 0));
      want[i] = P.data[i] = iv(a, b);
    }
    for (int r = 0; r + 1 < n; r++)
      for (int j = n - 2; j >= r; j--) want[j] = fi64{want[j].w1 + want[j + 1].w1, want[j].w2 + want[j + 1].w2};
    dsc_fi64_shift_1(&P);
    for (int i = 0; i < n; i++)
      EXPECT_TRUE(same_words(P.data[i], want[i]))
          << "n " << n << " coefficient " << i << ": " << show(P.data[i]) << " against " << show(want[i]);
    vec_fi64_clear(&P);
  }
}

// ---------------------------------------------------------------------------
// Truncated frames: the value of the cell's polynomial at any x of [0, 1]
// lies in the value set of the truncated frame at x

TEST_F(DscFi64, TruncatedFramesHoldTheCellPolynomial) {
  mpz_t z, z1;
  mpz_inits(z, z1, nullptr);
  for (int round = 0; round < 80; round++) {
    int n = uniform(3, 30), bits = uniform(2, 120);
    vec_bz p, e;
    random_bz(&p, n, bits);
    vec_fi64 P, T, S;
    to_fi(&P, &p);
    vec_fi64_init(&T);
    vec_fi64_init(&S);
    int d = n - 1, order = uniform(0, d - 1), m = order > 1 ? order : 1;
    int k = uniform(-4, 40);
    // A cell of the bisection tree of (-2^?, 2^?): z in [-2^k - 3, 2^k + 3].
    long span = k >= 0 && k < 20 ? (1l << k) + 3 : 1000;
    mpz_set_si(z, (long)(rng() % (2 * span + 1)) - span);
    mpz_add_ui(z1, z, 1);
    std::string tag = "round " + std::to_string(round) + " n " + std::to_string(n) + " k " + std::to_string(k) + " m " +
                      std::to_string(m);
    ASSERT_EQ(dsc_fi64_frame_trunc(&T, &P, z, k, order, &S), 1) << tag;
    ASSERT_EQ(T.dim, m + 1);
    frame_exact(&e, &p, z, z1, k);
    for (int i = 0; i < m; i++) EXPECT_TRUE(holds(T.data[i], &e.data[i])) << tag << " coefficient " << i;
    for (int t = 0; t < 6; t++) {
      Q x = random_point(rng);
      EXPECT_TRUE(value_set_holds(&T, x, eval_exact(&e, x))) << tag << " x " << x.approx();
    }
    // The same cell as an interval of width 1, and a wider one.
    EXPECT_EQ(dsc_fi64_frame_interval_trunc(&T, &P, z, z1, k, order, &S), 1);
    for (int t = 0; t < 4; t++) {
      Q x = random_point(rng);
      EXPECT_TRUE(value_set_holds(&T, x, eval_exact(&e, x))) << tag << " interval x " << x.approx();
    }
    vec_bz_clear(&e);
    mpz_add_ui(z1, z, 1 + rng() % 9);
    ASSERT_EQ(dsc_fi64_frame_interval_trunc(&T, &P, z, z1, k, order, &S), 1);
    frame_exact(&e, &p, z, z1, k);
    for (int i = 0; i < m; i++) EXPECT_TRUE(holds(T.data[i], &e.data[i])) << tag << " wide coefficient " << i;
    for (int t = 0; t < 4; t++) {
      Q x = random_point(rng);
      EXPECT_TRUE(value_set_holds(&T, x, eval_exact(&e, x))) << tag << " wide x " << x.approx();
    }
    // The truncation of the full frame.
    vec_fi64 F;
    dsc_fi64_frame_interval(&F, &P, z, z1, k);
    ASSERT_EQ(dsc_fi64_trunc_frame(&T, &F, order), 1);
    for (int t = 0; t < 4; t++) {
      Q x = random_point(rng);
      EXPECT_TRUE(value_set_holds(&T, x, eval_exact(&e, x))) << tag << " trunc_frame x " << x.approx();
    }
    // No frame: order at least the degree, or an empty interval.
    EXPECT_EQ(dsc_fi64_frame_trunc(&T, &P, z, k, d, &S), 0);
    EXPECT_EQ(dsc_fi64_frame_interval_trunc(&T, &P, z1, z, k, order, &S), 0);
    EXPECT_EQ(dsc_fi64_frame_interval_trunc(&T, &P, z, z, k, order, &S), 0);
    vec_fi64_clear(&F);
    vec_fi64_clear(&T);
    vec_fi64_clear(&S);
    vec_fi64_clear(&P);
    vec_bz_clear(&e);
    vec_bz_clear(&p);
  }
  mpz_clears(z, z1, nullptr);
}

// The order-1 frame of a quadratic: T_0 = 2^(2k) p(z/2^k), T_1 holds p' over
// the cell times 2^k.
TEST_F(DscFi64, OrderOneFrameOfAQuadraticHoldsTheDerivative) {
  vec_bz p;
  vec_bz_init(&p);
  vec_bz_resize(&p, 3, 0);
  mpz_set_si(&p.data[0], 7);
  mpz_set_si(&p.data[1], -40);
  mpz_set_si(&p.data[2], 48);  // 48x^2 - 40x + 7 = (4x - 1.5)(12x - ...), p' = 96x - 40
  vec_fi64 P, T, S;
  to_fi(&P, &p);
  vec_fi64_init(&T);
  vec_fi64_init(&S);
  mpz_t z;
  mpz_init(z);
  for (int k = 0; k <= 6; k++)
    for (long c = 0; c < (1l << k); c++) {
      mpz_set_si(z, c);
      ASSERT_EQ(dsc_fi64_frame_trunc(&T, &P, z, k, 1, &S), 1);
      ASSERT_EQ(T.dim, 2);
      Q a(ldexp((double)c, -k)), b(ldexp((double)(c + 1), -k)), s(ldexp(1.0, k));
      EXPECT_TRUE(holds(T.data[0], eval_exact(&p, a) * s * s));
      // p' is monotonic: its range over the cell is between its end values.
      Q da = (Q(96.0) * a - Q(40.0)) * s, db = (Q(96.0) * b - Q(40.0)) * s;
      EXPECT_TRUE(holds(T.data[1], da)) << k << " " << c;
      EXPECT_TRUE(holds(T.data[1], db)) << k << " " << c;
      // And not much more: the enclosure of the range is tight.
      Q width = Q(T.data[1].w1 + T.data[1].w2);
      EXPECT_TRUE(width <= abs(db - da) * Q(1.001) + Q(1e-9)) << k << " " << c << " " << show(T.data[1]);
    }
  EXPECT_EQ(dsc_fi64_frame_trunc(&T, &P, z, 2, 2, &S), 0);
  mpz_clear(z);
  vec_fi64_clear(&T);
  vec_fi64_clear(&S);
  vec_fi64_clear(&P);
  vec_bz_clear(&p);
}

// ---------------------------------------------------------------------------
// Counts

TEST_F(DscFi64, CountEdgeCases) {
  vec_fi64 P;
  vec_fi64_init(&P);
  auto set = [&](std::vector<fi64> v) {
    vec_fi64_resize(&P, (int)v.size(), 0);
    for (size_t i = 0; i < v.size(); i++) P.data[i] = v[i];
  };
  struct Case {
    const char *what;
    std::vector<fi64> p;
    int bound;
    dsc_var01_count want;
  };
  const Case cases[] = {
      {"zero polynomial", {}, -1, {0, 0, 0, 0}},
      {"constant", {iv(3, 3)}, -1, {0, 0, 0, 0}},
      {"undetermined constant", {iv(-1, 1)}, -1, {0, 0, 0, 0}},
      {"2x - 1", {iv(-1, -1), iv(2, 2)}, -1, {1, 1, 0, 0}},
      {"[-1, 1] + 2x", {iv(-1, 1), iv(2, 2)}, -1, {0, 1, 1, 0}},
      {"one sign", {iv(2, 2), iv(3, 3), iv(1, 1)}, -1, {0, 0, 0, 0}},
      {"9x^2 - 9x + 2", {iv(2, 2), iv(-9, -9), iv(9, 9)}, -1, {2, 2, 0, 0}},
      {"9x^2 - 9x + 2, bound 1", {iv(2, 2), iv(-9, -9), iv(9, 9)}, 1, {2, 2, 0, 2}},
      {"zeros skipped", {iv(-1, -1), iv(0, 0), iv(0, 0), iv(2, 2)}, -1, {1, 1, 0, 0}},
      {"all zero", {iv(0, 0), iv(0, 0)}, -1, {0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    set(c.p);
    dsc_var01_count r{9, 9, 9, 9}, s{9, 9, 9, 9};
    dsc_fi64_var_01(&r, &P, c.bound, nullptr);
    EXPECT_EQ(r.lower, c.want.lower) << c.what;
    EXPECT_EQ(r.upper, c.want.upper) << c.what;
    EXPECT_EQ(r.unsettled, c.want.unsettled) << c.what;
    // Exits 0 and 1 both mean a complete count.
    EXPECT_EQ(r.exit == 2, c.want.exit == 2) << c.what;
    dsc_fi64_var_01_des(&s, &P, (unsigned)c.bound, nullptr);
    EXPECT_EQ(s.lower, c.want.lower) << c.what << " (descending)";
    EXPECT_EQ(s.upper, c.want.upper) << c.what << " (descending)";
    EXPECT_EQ(s.unsettled, c.want.unsettled) << c.what << " (descending)";
    EXPECT_EQ(s.exit, c.want.exit) << c.what << " (descending)";
  }
  vec_fi64_clear(&P);
}

// On random polynomials with roots in (0, 1), their coefficients widened now
// and then, both counts bound the exact count of the integer polynomial, and
// the descending count agrees with the incremental one on exact data.
TEST_F(DscFi64, CountsBoundTheExactCounts) {
  int tight = 0, loose = 0;
  for (int round = 0; round < 150; round++) {
    vec_bz p;
    int bits = round % 4 == 0 ? 6 : uniform(3, 40);
    with_roots(&p, uniform(0, 6), uniform(1, 30), bits > 20 ? 20 : bits);
    if (round % 5 == 1)  // long coefficients: inexact conversions and sums
      for (int i = 0; i < p.dim; i++) {
        mpz_mul_2exp(&p.data[i], &p.data[i], 70 + rng() % 60);
        mpz_add_ui(&p.data[i], &p.data[i], rng() % 1000);
      }
    vec_fi64 P, S;
    to_fi(&P, &p);
    vec_fi64_init(&S);
    if (round % 3 == 2)
      for (int i = 0; i < P.dim; i++)
        if (rng() % 4 == 0) {
          double w = fabs(P.data[i].w2) * ldexp(1.0, -uniform(2, 50)) + 1.0;
          P.data[i].w1 += w;
          P.data[i].w2 += w;
        }
    dsc_var01_count exact;
    dsc_bz_var_01(&exact, &p, -1, nullptr);
    std::string tag = "round " + std::to_string(round) + " degree " + std::to_string(p.dim - 1);
    for (int bound : {-1, 0, 1, 2}) {
      dsc_var01_count a, b;
      dsc_fi64_var_01(&a, &P, bound, round % 2 ? &S : nullptr);
      dsc_fi64_var_01_des(&b, &P, (unsigned)bound, round % 2 ? nullptr : &S);
      for (const dsc_var01_count &r : {a, b}) {
        EXPECT_LE(r.lower, exact.lower) << tag << " bound " << bound;
        EXPECT_LE(r.upper, p.dim - 1) << tag;
        if (r.exit == 2) {
          EXPECT_GT(r.lower, bound) << tag;
          EXPECT_EQ(r.upper, p.dim - 1) << tag;
        } else {
          EXPECT_GE(r.upper, exact.lower) << tag << " bound " << bound;
          EXPECT_EQ(r.upper, std::min(p.dim - 1, r.lower + 2 * r.unsettled)) << tag;
          if (r.unsettled == 0) EXPECT_EQ(r.lower, exact.lower) << tag;
        }
      }
      if (bound < 0) {
        (a.unsettled == 0 && b.unsettled == 0 ? tight : loose)++;
        if (a.unsettled == 0 && b.unsettled == 0) EXPECT_EQ(a.lower, b.lower) << tag;
      }
    }
    vec_fi64_clear(&S);
    vec_fi64_clear(&P);
    vec_bz_clear(&p);
  }
  // Both kinds of input occurred.
  EXPECT_GT(tight, 30);
  EXPECT_GT(loose, 5);
}

// ---------------------------------------------------------------------------
// Pellet's test and the root bound

TEST_F(DscFi64, PelletTable) {
  struct Case {
    const char *what;
    std::vector<const char *> p;
    int want;
  };
  const Case cases[] = {
      {"3 + x", {"3", "1"}, 0},
      {"1 + 3x + x^2", {"1", "3", "1"}, -1},
      {"1 + 10x", {"1", "10"}, 1},
      {"10 + x", {"10", "1"}, 0},
      {"1 + x", {"1", "1"}, -1},
      {"2^100 - (2^100 - 1)x - 2^29x^2",
       {"1267650600228229401496703205376", "-1267650600228229401496703205375", "-536870912"},
       -1},
      {"2^100 - 2^98 x - 2^29x^2",
       {"1267650600228229401496703205376", "-316912650057057350374175801344", "-536870912"},
       0},
      {"zero", {"0", "0"}, -1},
      {"x^3 alone", {"0", "0", "0", "5"}, 3},
  };
  vec_bz p;
  vec_bz_init(&p);
  vec_fi64 P, S;
  vec_fi64_init(&S);
  for (const Case &c : cases) {
    vec_bz_resize(&p, (int)c.p.size(), 0);
    for (size_t i = 0; i < c.p.size(); i++) mpz_set_str(&p.data[i], c.p[i], 10);
    to_fi(&P, &p);
    EXPECT_EQ(dsc_fi64_pellet_unit(&P), c.want) << c.what;
    vec_fi64_clear(&P);
  }
  // The dominant magnitude is the smallest of the interval: [1/2, 4] + x
  // may have its root -1/2 in the disc, [2, 4] + x has not.
  vec_fi64_init(&P);
  vec_fi64_resize(&P, 2, 0);
  P.data[0] = iv(0.5, 4);
  P.data[1] = iv(1, 1);
  EXPECT_EQ(dsc_fi64_pellet_unit(&P), -1);
  P.data[0] = iv(2, 4);
  EXPECT_EQ(dsc_fi64_pellet_unit(&P), 0);
  vec_fi64_clear(&P);
  // Non-finite words or undetermined signs never dominate.
  vec_fi64_init(&P);
  vec_fi64_resize(&P, 2, 0);
  const fi64 odd[] = {iv(1, inf), iv(-inf, -1), fi64{nan_, 1}, iv(-1e9, 1e9)};
  for (fi64 x : odd) {
    P.data[0] = x;
    P.data[1] = iv(1, 1);
    EXPECT_EQ(dsc_fi64_pellet_unit(&P), -1) << show(x);
    P.data[0] = iv(1, 1);
    P.data[1] = x;
    EXPECT_EQ(dsc_fi64_pellet_unit(&P), -1) << show(x);
  }
  // 2^52 - (2^52 - 1/2) x - 2^-10 (x^2 + ... + x^1000) has a root in (0, 1)
  // (its value at 1 is 1/2 - 999/1024): the 999 small terms, each more than
  // 60 binary places below the others, must not vanish from the sum.
  vec_fi64_resize(&P, 1001, 0);
  P.data[0] = iv(0x1p52, 0x1p52);
  P.data[1] = iv(-(0x1p52 - 0.5), -(0x1p52 - 0.5));
  for (int i = 2; i <= 1000; i++) P.data[i] = iv(-0x1p-10, -0x1p-10);
  EXPECT_EQ(dsc_fi64_pellet_unit(&P), -1);
  EXPECT_EQ(dsc_fi64_sgn_at_1(&P), -1);
  vec_fi64_resize(&P, 2, 0);  // without them the constant dominates
  EXPECT_EQ(dsc_fi64_pellet_unit(&P), 0);
  // The tight disc: 2x - 1 has its root in it, 2x - 5 not.
  P.data[0] = iv(-1, -1);
  P.data[1] = iv(2, 2);
  EXPECT_EQ(dsc_fi64_pellet_tight(&P, &S), 1);
  P.data[0] = iv(-5, -5);
  EXPECT_EQ(dsc_fi64_pellet_tight(&P, &S), 0);
  vec_fi64_resize(&P, 1, 0);
  EXPECT_EQ(dsc_fi64_pellet_tight(&P, &S), -1);
  vec_fi64_clear(&P);
  vec_fi64_clear(&S);
  vec_bz_clear(&p);
}

// min |c_r| over its interval exceeds the sum of max |c_j| over the others'.
AssertionResult dominates(const vec_fi64 *P, int r) {
  Q rest;
  for (int j = 0; j < P->dim; j++)
    if (j != r) rest = rest + qmax(abs(Q(P->data[j].w1)), abs(Q(P->data[j].w2)));
  fi64 c = P->data[r];
  Q low = qmin(abs(Q(c.w1)), abs(Q(c.w2)));
  if (rest < low) return AssertionSuccess();
  return AssertionFailure() << "coefficient " << r << " of smallest magnitude " << low.approx()
                            << " against the others' " << rest.approx();
}

// Whenever the test answers, the dominance holds exactly: for the unit test
// on the enclosures themselves, for the tight test on the exact polynomial
// 2^d p((x + 1)/2), whose dominant coefficient must be the one answered.
TEST_F(DscFi64, PelletAnswersOnlyWhenOneCoefficientDominates) {
  int answered = 0, tight_answered = 0;
  for (int round = 0; round < 400; round++) {
    int n = uniform(2, 12);
    vec_bz p;
    random_bz(&p, n, 120);
    int big = uniform(0, n - 1);  // often make one coefficient dominate, barely or clearly
    if (round % 2 == 0) {
      mpz_t s;
      mpz_init(s);
      for (int j = 0; j < n; j++)
        if (j != big) mpz_add(s, s, (mpz_abs(&p.data[j], &p.data[j]), &p.data[j]));
      mpz_add_ui(s, s, rng() % 3);
      mpz_mul_2exp(s, s, rng() % 3);
      mpz_swap(&p.data[big], s);
      if (rng() % 2) mpz_neg(&p.data[big], &p.data[big]);
      mpz_clear(s);
    }
    vec_fi64 P, S;
    to_fi(&P, &p);
    vec_fi64_init(&S);
    if (round % 3 == 1)  // wide intervals, across powers of two
      for (int i = 0; i < n; i++) {
        double w = fabs(P.data[i].w2) * ldexp(1.0, -uniform(1, 12));
        P.data[i].w1 += w;
        P.data[i].w2 += w;
      }
    int r = dsc_fi64_pellet_unit(&P);
    if (r >= 0) {
      answered++;
      EXPECT_TRUE(dominates(&P, r)) << "round " << round;
    }
    int t = dsc_fi64_pellet_tight(&P, &S);
    if (t >= 0) {
      tight_answered++;
      vec_bz e;
      vec_bz_init_copy(&e, &p);
      dsc_bz_scale_2exp(&e, -1);
      dsc_bz_shift_1(&e);
      Q rest;
      for (int j = 0; j < e.dim; j++)
        if (j != t) rest = rest + abs(Q(&e.data[j]));
      EXPECT_TRUE(rest < abs(Q(&e.data[t]))) << "round " << round << " tight " << t;
      vec_bz_clear(&e);
    }
    vec_fi64_clear(&S);
    vec_fi64_clear(&P);
    vec_bz_clear(&p);
  }
  EXPECT_GT(answered, 50);
  EXPECT_GT(tight_answered, 5);
}

TEST_F(DscFi64, RootBoundTable) {
  struct Case {
    const char *what;
    std::vector<fi64> p;
    int want;
  };
  const Case cases[] = {
      {"2x - 3", {iv(-3, -3), iv(2, 2)}, 1},
      {"x^3 - 1000", {iv(-1000, -1000), iv(0, 0), iv(0, 0), iv(1, 1)}, 4},
      {"one sign", {iv(3, 3), iv(2, 2), iv(1, 1)}, 1},
      {"constant", {iv(5, 5)}, 1},
      {"leading [-1, 1]", {iv(1, 1), iv(-1, 1)}, -1000000000},
      {"leading zero", {iv(1, 1), iv(0, 0)}, -1000000000},
      {"leading [1, inf]", {iv(1, 1), iv(1, inf)}, -1000000000},
      {"constant with a NaN word", {fi64{nan_, 1}, iv(1, 1)}, -1000000000},
      {"constant [-inf, 1]", {iv(-inf, 1), iv(1, 1)}, -1000000000},
      {"no coefficient", {}, -1000000000},
  };
  vec_fi64 P;
  vec_fi64_init(&P);
  for (const Case &c : cases) {
    vec_fi64_resize(&P, (int)c.p.size(), 0);
    for (size_t i = 0; i < c.p.size(); i++) P.data[i] = c.p[i];
    EXPECT_EQ(dsc_fi64_root_bound_pos(&P), c.want) << c.what;
  }
  // x - c for every c in [-5, 1000]: the bound covers the root 1000, though
  // no coefficient is of certain sign opposite to the leading one.
  vec_fi64_resize(&P, 2, 0);
  P.data[0] = iv(-1000, 5);
  P.data[1] = iv(1, 1);
  int e = dsc_fi64_root_bound_pos(&P);
  EXPECT_GT(ldexp(1.0, e), 1000.0) << e;
  vec_fi64_clear(&P);
}

// Polynomials with known positive roots (some of them far above 1), their
// coefficients converted or widened: every root lies below 2^bound.
TEST_F(DscFi64, RandomRootsLieBelowTheBound) {
  for (int round = 0; round < 200; round++) {
    vec_bz p, f;
    vec_bz_init(&p);
    vec_bz_init(&f);
    vec_bz_resize(&p, 1, 0);
    mpz_set_si(&p.data[0], rng() % 2 ? 1 : -3);
    vec_bz_resize(&f, 2, 0);
    Q top;
    int roots = uniform(1, 8);
    for (int i = 0; i < roots; i++) {
      long b = 1 + (long)(rng() % 1000), a = (long)(rng() % (1l << uniform(1, 40)));
      if (rng() % 3 == 0) a = -a;  // a negative root now and then
      mpz_set_si(&f.data[0], -a);
      mpz_set_si(&f.data[1], b);
      dup_bz_mul_school(&p, &p, &f);
      Q r = Q((double)a) * inv(Q((double)b));
      if (top < r) top = r;
    }
    if (rng() % 2) {  // a factor without real roots
      vec_bz_resize(&f, 3, 0);
      mpz_set_si(&f.data[0], 1 + (long)(rng() % 100));
      mpz_set_si(&f.data[1], (long)(rng() % 3) - 1);
      mpz_set_si(&f.data[2], 1 + (long)(rng() % 100));
      dup_bz_mul_school(&p, &p, &f);
    }
    vec_fi64 P;
    to_fi(&P, &p);
    if (round % 2)
      for (int i = 0; i + 1 < P.dim; i++) {
        double w = fabs(P.data[i].w2) * 0x1p-20;
        P.data[i].w1 += w;
        P.data[i].w2 += w;
      }
    int e = dsc_fi64_root_bound_pos(&P);
    ASSERT_GE(e, 1);
    EXPECT_TRUE(top < Q(ldexp(1.0, e))) << "round " << round << " root " << top.approx() << " bound 2^" << e;
    // Not much weaker than the exact bound of the integer polynomial.
    EXPECT_LE(e, dsc_bz_root_bound_pos(&p) + 2) << "round " << round;
    vec_fi64_clear(&P);
    vec_bz_clear(&p);
    vec_bz_clear(&f);
  }
}

}  // namespace
