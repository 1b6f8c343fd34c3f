// The interval Descartes primitives against exact arithmetic: every
// transform, frame and evaluation must contain the value FLINT's rationals
// give for the integer polynomial inside the intervals (point intervals and
// widened ones, several precisions); signs and counts must agree with the
// exact primitives whenever they claim to be settled, and bracket the exact
// count otherwise; Pellet's test and the root bound may only claim what the
// exact values prove; truncated frames must contain the frame's value at
// points of [0, 1] (also on cells wider than 1).
#include "realroots/dsc_bfi.h"

#include <flint/fmpq.h>
#include <flint/fmpq_poly.h>
#include <flint/fmpz_poly.h>
#include <gtest/gtest.h>
#include <mpfi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../poly/fmpz_ref.h"
#include "dsc_support.h"
#include "realroots/dsc_bz.h"

namespace {

using namespace fmpz_ref;
using dsc_support::with_roots;

struct RefQ : HostObject<fmpq_poly_struct, fmpq_poly_init, fmpq_poly_clear> {
  fmpq_poly_struct *const f = v;
};

std::string str(long v) { return std::to_string(v); }

class DscBfi : public InComputation {
 public:
  Rng rng{20261217};

  // P := the coefficients of f as intervals at precision prec (through
  // dsc_bfi_set_z), each widened by a relative 2^-wide when wide > 0; P is
  // initialised here.
  void to_bfi(vec_bfi *P, const fmpz_poly_struct *f, int prec, int wide = 0) {
    vec_bz z;
    to_dup(&z, f);
    vec_bfi_init(P);
    dsc_bfi_set_z(P, z.data, z.dim, prec);
    vec_bz_clear(&z);
    if (wide > 0)
      for (int i = 0; i < P->dim; i++) mpfi_blow(&P->data[i], &P->data[i], ldexp(1.0, -wide));
  }
  void of(vec_bfi *P, std::vector<long> v, int prec = 64) {
    vec_bfi_init(P);
    vec_bfi_resize(P, (int)v.size(), prec);
    for (size_t i = 0; i < v.size(); i++) mpfi_set_si(&P->data[i], v[i]);
  }
};

// x contains q (no NaN endpoint); host mode inside.
bool contains(const bfi *x, const fmpq_t q) {
  if (mpfr_nan_p(&x->left) || mpfr_nan_p(&x->right)) return false;
  Host host;
  mpq_t m;
  mpq_init(m);
  fmpq_get_mpq(m, q);
  bool in = mpfr_cmp_q(&x->left, m) <= 0 && mpfr_cmp_q(&x->right, m) >= 0;
  mpq_clear(m);
  return in;
}

bool contains_z(const bfi *x, const mpz_t z) {
  return !mpfr_nan_p(&x->left) && !mpfr_nan_p(&x->right) && mpfr_cmp_z(&x->left, z) <= 0 &&
         mpfr_cmp_z(&x->right, z) >= 0;
}

// Coefficients 0 .. upto - 1 of P contain those of g (P has g's length at
// least; coefficients past g's length contain 0).
testing::AssertionResult encloses(const vec_bfi *P, const fmpq_poly_struct *g, int upto = -1) {
  long len;
  {
    Host host;
    len = fmpq_poly_length(g);
  }
  if (upto < 0 && len > P->dim) return testing::AssertionFailure() << "length " << P->dim << " below " << len;
  if (upto < 0) upto = P->dim;
  fmpq_t c;
  {
    Host host;
    fmpq_init(c);
  }
  for (int i = 0; i < upto; i++) {
    {
      Host host;
      fmpq_poly_get_coeff_fmpq(c, g, i);
    }
    if (!contains(&P->data[i], c)) {
      Host host;
      fmpq_clear(c);
      return testing::AssertionFailure() << "coefficient " << i << " misses the exact value";
    }
  }
  Host host;
  fmpq_clear(c);
  return testing::AssertionSuccess();
}

// g := 2^(e d) f((lo + (hi - lo) x) / 2^e) for e >= 0, f((lo + (hi - lo) x)
// / 2^e) for e < 0: the frame of [lo/2^e, hi/2^e], d = deg f.
void frame_ref(RefQ &g, const fmpz_poly_struct *f, long lo, long hi, int e) {
  Host host;
  fmpq_poly_t lin, fq;
  fmpq_poly_init(lin);
  fmpq_poly_init(fq);
  fmpq_poly_set_fmpz_poly(fq, f);
  fmpz_t a;
  fmpz_init(a);
  // lin = (lo + (hi - lo) x) / 2^e
  fmpz_set_si(a, lo);
  fmpq_poly_set_fmpz(lin, a);
  fmpz_set_si(a, hi - lo);
  fmpq_poly_set_coeff_fmpz(lin, 1, a);
  if (e != 0) {
    fmpz_set_ui(a, 1);
    fmpz_mul_2exp(a, a, (ulong)(e > 0 ? e : -e));
    if (e > 0)
      fmpq_poly_scalar_div_fmpz(lin, lin, a);
    else
      fmpq_poly_scalar_mul_fmpz(lin, lin, a);
  }
  fmpq_poly_compose(g.f, fq, lin);
  long d = fmpz_poly_degree(f);
  if (e > 0 && d > 0) {
    fmpz_set_ui(a, 1);
    fmpz_mul_2exp(a, a, (ulong)(e * d));
    fmpq_poly_scalar_mul_fmpz(g.f, g.f, a);
  }
  fmpz_clear(a);
  fmpq_poly_clear(lin);
  fmpq_poly_clear(fq);
}

// g := f(s x + t) (exactly, rational s).
void affine_ref(RefQ &g, const fmpz_poly_struct *f, const fmpq_t s, const fmpq_t t) {
  Host host;
  fmpq_poly_t lin, fq;
  fmpq_poly_init(lin);
  fmpq_poly_init(fq);
  fmpq_poly_set_fmpz_poly(fq, f);
  fmpq_poly_set_coeff_fmpq(lin, 0, t);
  fmpq_poly_set_coeff_fmpq(lin, 1, s);
  fmpq_poly_compose(g.f, fq, lin);
  fmpq_poly_clear(lin);
  fmpq_poly_clear(fq);
}

// The incremental or the descending count.
void count_of(dsc_var01_count *v, const vec_bfi *p, bool des, int bound, vec_bfi *scratch = nullptr) {
  if (des)
    dsc_bfi_var_01_des(v, p, (unsigned)bound, scratch);
  else
    dsc_bfi_var_01(v, p, bound, scratch);
}

// The precisions and widenings the random tests run under: point intervals
// rounded at 24, 64 and 300 bits, and intervals widened by 2^-40.
struct Setting {
  int prec, wide;
};
const Setting SETTINGS[] = {{24, 0}, {64, 0}, {300, 0}, {128, 40}};

// ---------------------------------------------------------------------------
// Edge cases

TEST_F(DscBfi, EdgeCaseTable) {
  vec_bfi p, q, s;
  vec_bfi_init(&q);
  vec_bfi_init(&s);

  // set_z: the requested precision, whatever the vector held before.
  bz z[2];
  mpz_init_set_si(&z[0], -7);
  mpz_init_set_si(&z[1], 3);
  of(&p, {1, 2, 3}, 24);
  dsc_bfi_set_z(&p, z, 2, 200);
  ASSERT_EQ(p.dim, 2);
  EXPECT_EQ(mpfi_get_prec(&p.data[0]), 200);
  EXPECT_EQ(mpfi_get_prec(&p.data[1]), 200);
  EXPECT_TRUE(contains_z(&p.data[0], &z[0]) && contains_z(&p.data[1], &z[1]));
  EXPECT_EQ(dsc_bfi_sgn_at_0(&p), -1);
  mpz_clears(&z[0], &z[1], nullptr);

  // A constant [0, x] stops the deflation, has sign 2 and defeats the
  // one-sign tests.
  of(&p, {0, 2, 1});
  mpfi_interv_si(&p.data[0], 0, 5);
  EXPECT_EQ(dsc_bfi_deflate_zero(&q, &p), 0);
  EXPECT_EQ(q.dim, 3);
  EXPECT_EQ(dsc_bfi_sgn_at_0(&p), 2);
  EXPECT_EQ(dsc_bfi_no_root_right(&p), 0);
  // Exact zeros deflate; an output with its own precision keeps it.
  of(&p, {0, 0, 4, 1});
  of(&q, {9, 9}, 24);
  EXPECT_EQ(dsc_bfi_deflate_zero(&q, &p), 2);
  ASSERT_EQ(q.dim, 2);
  EXPECT_EQ(mpfi_get_prec(&q.data[0]), 24);
  EXPECT_EQ(mpfr_cmp_si(&q.data[0].left, 4), 0);
  EXPECT_EQ(dsc_bfi_deflate_zero(&p, &p), 2);  // in place
  ASSERT_EQ(p.dim, 2);
  EXPECT_EQ(mpfr_cmp_si(&p.data[1].right, 1), 0);
  of(&p, {0, 0, -3});
  EXPECT_EQ(dsc_bfi_deflate_zero(&q, &p), 2);
  EXPECT_EQ(q.dim, 1);

  // One-sign tests, the mirrored one, and the variable's negation.
  of(&p, {2, 3, 1});
  EXPECT_EQ(dsc_bfi_no_root_right(&p), 1);
  EXPECT_EQ(dsc_bfi_no_root_left(&p), 0);
  dsc_bfi_negate_var(&p);
  EXPECT_EQ(dsc_bfi_no_root_right(&p), 0);
  EXPECT_EQ(dsc_bfi_no_root_left(&p), 1);
  EXPECT_EQ(mpfr_cmp_si(&p.data[1].left, -3), 0);
  of(&p, {0, 0});
  EXPECT_EQ(dsc_bfi_no_root_right(&p), 0);

  // The shift by 0 and the content simplification change nothing.
  of(&p, {6, -4, 2});
  mpz_t t;
  mpz_init_set_ui(t, 0);
  dsc_bfi_shift(&p, t);
  dsc_bfi_simplify_content(&p);
  EXPECT_EQ(mpfr_cmp_si(&p.data[0].left, 6), 0);
  EXPECT_EQ(mpfr_cmp_si(&p.data[1].right, -4), 0);
  EXPECT_EQ(mpfr_cmp_si(&p.data[2].left, 2), 0);

  // Root bound: a leading interval holding 0 has none; 2x - 3 gives 1, like
  // the exact twin.
  of(&p, {-3, 2});
  EXPECT_EQ(dsc_bfi_root_bound_pos(&p), 1);
  mpfi_interv_si(&p.data[1], -1, 1);
  EXPECT_EQ(dsc_bfi_root_bound_pos(&p), -1000000000);
  mpfi_interv_si(&p.data[1], 0, 1);
  EXPECT_EQ(dsc_bfi_root_bound_pos(&p), -1000000000);

  // Pellet: one coefficient not exactly zero is the answer; the exact
  // twin's table.
  of(&p, {0, 0, 5, 0});
  EXPECT_EQ(dsc_bfi_pellet_unit(&p), 2);
  of(&p, {1, 10});
  EXPECT_EQ(dsc_bfi_pellet_unit(&p), 1);
  of(&p, {10, 1});
  EXPECT_EQ(dsc_bfi_pellet_unit(&p), 0);
  of(&p, {1, 1});
  EXPECT_EQ(dsc_bfi_pellet_unit(&p), -1);
  // An unsettled coefficient cannot dominate.
  mpfi_interv_si(&p.data[0], -1000, 1000);
  EXPECT_EQ(dsc_bfi_pellet_unit(&p), -1);

  // Truncated frames: m >= d makes nothing and leaves the output alone;
  // m = 0 makes order 1; hi <= lo makes nothing.
  of(&p, {1, -2, 3, -4, 5});
  of(&q, {7}, 24);
  mpz_t c, hi;
  mpz_init_set_ui(c, 1);
  mpz_init_set_ui(hi, 1);
  EXPECT_EQ(dsc_bfi_frame_trunc(&q, &p, c, 2, 4, &s), 0);
  EXPECT_EQ(dsc_bfi_frame_trunc(&q, &p, c, 2, 9, &s), 0);
  EXPECT_EQ(dsc_bfi_trunc_frame(&q, &p, 4), 0);
  ASSERT_EQ(q.dim, 1);
  EXPECT_EQ(mpfr_cmp_si(&q.data[0].left, 7), 0);
  EXPECT_EQ(dsc_bfi_frame_trunc(&q, &p, c, 2, 0, &s), 1);
  EXPECT_EQ(q.dim, 2);
  EXPECT_GE(s.dim, 5);
  EXPECT_EQ(dsc_bfi_trunc_frame(&q, &p, -3), 1);
  EXPECT_EQ(q.dim, 2);
  EXPECT_EQ(dsc_bfi_frame_interval_trunc(&q, &p, c, hi, 0, 2, &s), 0);
  mpz_set_ui(hi, 0);
  EXPECT_EQ(dsc_bfi_frame_interval_trunc(&q, &p, c, hi, 0, 2, &s), 0);
  mpz_clears(c, hi, t, nullptr);

  vec_bfi_clear(&p);
  vec_bfi_clear(&q);
  vec_bfi_clear(&s);
}

TEST_F(DscBfi, CountsOfTheQuadraticWithTwoRootsInTheUnitInterval) {
  vec_bfi p;
  of(&p, {2, -9, 9}, 64);  // (3x - 1)(3x - 2)
  dsc_var01_count v;
  for (int des = 0; des < 2; des++) {
    SCOPED_TRACE(des ? "descending" : "incremental");
    count_of(&v, &p, des, -1);
    EXPECT_EQ(v.lower, 2);
    EXPECT_EQ(v.upper, 2);
    EXPECT_EQ(v.unsettled, 0);
    EXPECT_EQ(v.exit, 0);
  }
  // Bound 1: stopped, upper the degree.
  dsc_bfi_var_01(&v, &p, 1, nullptr);
  EXPECT_EQ(v.exit, 2);
  EXPECT_EQ(v.upper, 2);
  // c_1 an interval around -9 holding 0.
  mpfi_interv_si(&p.data[1], -20, 1);
  for (int des = 0; des < 2; des++) {
    SCOPED_TRACE(des ? "descending" : "incremental");
    count_of(&v, &p, des, -1);
    EXPECT_GE(v.unsettled, 1);
    EXPECT_GE(v.upper - v.lower, 2);
    EXPECT_LE(v.upper, 2);
  }
  // A NaN coefficient is unsettled, never an exact zero.
  of(&p, {2, -9, 9}, 64);
  mpfr_set_nan(&p.data[1].left);
  mpfr_set_nan(&p.data[1].right);
  dsc_bfi_var_01(&v, &p, -1, nullptr);
  EXPECT_GE(v.unsettled, 1);
  EXPECT_EQ(v.upper, 2);
  EXPECT_EQ(dsc_bfi_no_root_right(&p), 0);
  vec_bfi_clear(&p);
}

// ---------------------------------------------------------------------------
// Transforms

TEST_F(DscBfi, TransformsEncloseTheExactPolynomial) {
  const long shifts[] = {0, 1, -1, 3, -77, 1L << 40};
  for (int len : {1, 2, 5, 24, 60})
    for (const Setting &st : SETTINGS) {
      Ref f;
      random_poly(f, rng, len, 1 + (int)(rng() % 200));
      std::string what = str(len) + " coefficients at " + str(st.prec) + " bits, widened " + str(st.wide);
      RefQ g;
      fmpq_t S, T;
      {
        Host host;
        fmpq_init(S);
        fmpq_init(T);
      }
      vec_bfi p;
      mpz_t t;
      mpz_init(t);
      for (long sh : shifts) {
        mpz_set_si(t, sh);
        {
          Host host;
          fmpq_set_si(S, 1, 1);
          fmpq_set_si(T, sh, 1);
        }
        affine_ref(g, f.f, S, T);
        struct Op {
          const char *name;
          void (*run)(vec_bfi *, const bz *);
        } ops[] = {{"shift", dsc_bfi_shift},
                   {"horner", dsc_bfi_shift_horner},
                   {"scaled",
                    [](vec_bfi *P, const bz *s) {
                      if (mpz_sgn(s)) dsc_bfi_shift_scaled(P, s);
                    }},
                   {"mobius 0", [](vec_bfi *P, const bz *s) { dsc_bfi_mobius_2exp(P, 0, s); }},
                   {"change_frame 0", [](vec_bfi *P, const bz *s) { dsc_bfi_change_frame(P, 0, s, 0); }}};
        for (const Op &op : ops) {
          if (sh == 0 && strcmp(op.name, "scaled") == 0) continue;
          to_bfi(&p, f.f, st.prec, st.wide);
          op.run(&p, t);
          EXPECT_TRUE(encloses(&p, g.f)) << op.name << " by " << sh << ", " << what;
          vec_bfi_clear(&p);
        }
        // The first m passes fix the m lowest coefficients.
        int m = len / 2;
        to_bfi(&p, f.f, st.prec, st.wide);
        dsc_bfi_shift_horner_trunc(&p, t, m);
        EXPECT_TRUE(encloses(&p, g.f, m < len - 1 ? m : len)) << "trunc " << m << " by " << sh << ", " << what;
        vec_bfi_clear(&p);
      }
      // Shifts by 1 and -1 of their own.
      for (int sg : {1, -1}) {
        {
          Host host;
          fmpq_set_si(S, 1, 1);
          fmpq_set_si(T, sg, 1);
        }
        affine_ref(g, f.f, S, T);
        to_bfi(&p, f.f, st.prec, st.wide);
        if (sg > 0)
          dsc_bfi_shift_1(&p);
        else
          dsc_bfi_shift_m1(&p);
        EXPECT_TRUE(encloses(&p, g.f)) << "shift by " << sg << ", " << what;
        vec_bfi_clear(&p);
      }
      // Scalings by s and 1/s, the negated variable, scalings by 2^e.
      for (long s : {-1L, 3L, -1000003L}) {
        mpz_set_si(t, s);
        {
          Host host;
          fmpq_set_si(S, s, 1);
          fmpq_zero(T);
        }
        affine_ref(g, f.f, S, T);
        to_bfi(&p, f.f, st.prec, st.wide);
        dsc_bfi_scale(&p, t);
        EXPECT_TRUE(encloses(&p, g.f)) << "scale by " << s << ", " << what;
        vec_bfi_clear(&p);
        {
          Host host;
          fmpq_set_si(S, 1, s > 0 ? s : -s);
          if (s < 0) fmpq_neg(S, S);
        }
        affine_ref(g, f.f, S, T);
        to_bfi(&p, f.f, st.prec, st.wide);
        dsc_bfi_scale_div(&p, t);
        EXPECT_TRUE(encloses(&p, g.f)) << "scale_div by " << s << ", " << what;
        vec_bfi_clear(&p);
      }
      {
        Host host;
        fmpq_set_si(S, -1, 1);
        fmpq_zero(T);
      }
      affine_ref(g, f.f, S, T);
      to_bfi(&p, f.f, st.prec, st.wide);
      dsc_bfi_negate_var(&p);
      EXPECT_TRUE(encloses(&p, g.f)) << "negate, " << what;
      vec_bfi_clear(&p);
      // Changes of frame: scale by 2^e and shift by t in either order.  With
      // e < 0, the scaling is 2^(-e d) P(2^e x).
      for (int e : {-3, -1, 2, 9})
        for (long sh : {0L, 1L, -5L, 123456789L})
          for (int first : {0, 1}) {
            mpz_set_si(t, sh);
            long d = len - 1;
            // Shift first: P(2^e x + t); scale first: P(2^e (x + t)) =
            // P(2^e x + 2^e t); times 2^(-e d) when e < 0.
            {
              Host host;
              if (e > 0)
                fmpq_set_si(S, 1L << e, 1);
              else
                fmpq_set_si(S, 1, 1L << -e);
              fmpq_set_si(T, sh, 1);
              if (first) fmpq_mul(T, T, S);
            }
            affine_ref(g, f.f, S, T);
            if (e < 0) {
              Host host;
              for (long i = 0; i < d; i++) fmpq_poly_scalar_mul_si(g.f, g.f, 1L << -e);
            }
            to_bfi(&p, f.f, st.prec, st.wide);
            dsc_bfi_change_frame(&p, e, t, first);
            EXPECT_TRUE(encloses(&p, g.f)) << "frame e " << e << " t " << sh << " first " << first << ", " << what;
            vec_bfi_clear(&p);
            if (first) {
              to_bfi(&p, f.f, st.prec, st.wide);
              dsc_bfi_mobius_2exp(&p, e, t);
              EXPECT_TRUE(encloses(&p, g.f)) << "mobius e " << e << " t " << sh << ", " << what;
              vec_bfi_clear(&p);
            }
          }
      // Frames of subintervals, e of either sign.
      for (int e : {-2, 0, 1, 7})
        for (auto lh : {std::pair<long, long>{0, 1}, {1, 2}, {-3, 5}, {40, 41}, {7, 100}}) {
          mpz_t lo, hi;
          mpz_init_set_si(lo, lh.first);
          mpz_init_set_si(hi, lh.second);
          frame_ref(g, f.f, lh.first, lh.second, e);
          vec_bfi src, fr;
          to_bfi(&src, f.f, st.prec, st.wide);
          dsc_bfi_frame_interval(&fr, &src, lo, hi, e);
          EXPECT_TRUE(encloses(&fr, g.f))
              << "frame_interval [" << lh.first << ", " << lh.second << "]/2^" << e << ", " << what;
          if (len > 0) EXPECT_EQ(mpfi_get_prec(&fr.data[0]), mpfi_get_prec(&src.data[0]));
          vec_bfi_clear(&fr);
          vec_bfi_clear(&src);
          mpz_clears(lo, hi, nullptr);
        }
      mpz_clear(t);
      Host host;
      fmpq_clear(S);
      fmpq_clear(T);
    }
}

// ---------------------------------------------------------------------------
// Signs and evaluations

TEST_F(DscBfi, SignsAreExactWhenSettled) {
  int decided = 0, unsettled = 0;
  vec_bz sz;
  vec_bz_init(&sz);
  vec_bfi sb;
  vec_bfi_init(&sb);
  for (int trial = 0; trial < 40; trial++)
    for (const Setting &st : SETTINGS) {
      Ref f;
      // Odd trials have the root a/2^10: its sign is exactly 0.
      long a10 = 2 * (long)(rng() % 512) + 1;
      if (trial % 2) {
        with_roots(f, rng, 1 + trial % 5, trial % 3, 20);
        Host host;
        fmpz_poly_t l;
        fmpz_poly_init(l);
        fmpz_poly_set_coeff_si(l, 0, -a10);
        fmpz_poly_set_coeff_si(l, 1, 1024);
        fmpz_poly_mul(f.f, f.f, l);
        fmpz_poly_clear(l);
      } else {
        random_poly(f, rng, 1 + trial % 30, 1 + (int)(rng() % 150));
      }
      vec_bz z;
      to_dup(&z, f.f);
      vec_bfi p;
      to_bfi(&p, f.f, st.prec, st.wide);
      std::string what = "trial " + str(trial) + " at " + str(st.prec) + " bits";
      auto agree = [&](int got, int exact, const std::string &at) {
        if (got == 2) {
          unsettled++;
        } else {
          decided++;
          EXPECT_EQ(got, exact) << at << ", " << what;
        }
      };
      agree(dsc_bfi_sgn_at_0(&p), dsc_bz_sgn_at_0(&z), "0");
      agree(dsc_bfi_sgn_at_1(&p), dsc_bz_sgn_at_1(&z), "1");
      for (int a : {-3, -1, 1, 2, 7}) agree(dsc_bfi_sgn_at_2exp(&p, a), dsc_bz_sgn_at_2exp(&z, a), "2^-" + str(a));
      mpz_t r, v;
      mpz_init(r);
      mpz_init(v);
      if (trial % 2) {
        mpz_set_si(r, a10);
        int sg = dsc_bfi_sgn_at_frac(&p, r, 10, &sb);
        agree(sg, 0, "the root");
        if (st.prec == 300 && st.wide == 0) EXPECT_EQ(sg, 0) << "the root, " << what;
      }
      for (int a : {-2, 0, 1, 5, 30}) {
        for (long rv : {1L, 3L, -5L, 1000001L}) {
          mpz_set_si(r, rv);
          agree(dsc_bfi_sgn_at_frac(&p, r, a, &sb), dsc_bz_sgn_at_frac(&z, r, a, &sz), str(rv) + "/2^" + str(a));
          if (a < 0) continue;  // the exact value is formed for a >= 0 only
          bfi out;
          mpfi_init2(&out, 53);
          dsc_bfi_eval_frac(&out, &p, r, a, &sb);
          dsc_bz_eval_frac(v, &z, r, a, &sz);
          EXPECT_TRUE(contains_z(&out, v)) << "eval at " << rv << "/2^" << a << ", " << what;
          mpfi_clear(&out);
        }
      }
      mpz_clears(r, v, nullptr);
      vec_bfi_clear(&p);
      vec_bz_clear(&z);
    }
  EXPECT_GT(decided, 0);
  EXPECT_GT(unsettled, 0);
  vec_bz_clear(&sz);
  vec_bfi_clear(&sb);
}

TEST_F(DscBfi, MorePrecisionDecidesASign) {
  // (2^200 + 1) - 2^200 x: P(1) = 1 and P(1/2) = 2^199 + 1 need 200 bits.
  bz c[2];
  mpz_t r;
  mpz_init_set_ui(&c[0], 1);
  mpz_mul_2exp(&c[0], &c[0], 200);
  mpz_init_set(&c[1], &c[0]);
  mpz_neg(&c[1], &c[1]);
  mpz_add_ui(&c[0], &c[0], 1);
  mpz_init_set_ui(r, 1);
  vec_bfi p, s;
  vec_bfi_init(&p);
  vec_bfi_init(&s);
  dsc_bfi_set_z(&p, c, 2, 64);
  EXPECT_EQ(dsc_bfi_sgn_at_1(&p), 2);
  EXPECT_EQ(dsc_bfi_sgn_at_frac(&p, r, 0, &s), 2);
  dsc_bfi_set_z(&p, c, 2, 256);
  EXPECT_EQ(dsc_bfi_sgn_at_1(&p), 1);
  EXPECT_EQ(dsc_bfi_sgn_at_frac(&p, r, 0, &s), 1);
  mpz_clears(&c[0], &c[1], r, nullptr);
  vec_bfi_clear(&p);
  vec_bfi_clear(&s);
}

// ---------------------------------------------------------------------------
// Counts

TEST_F(DscBfi, CountsBracketTheExactCount) {
  int with_unsettled = 0, stopped = 0;
  vec_bfi scratch;
  vec_bfi_init(&scratch);
  for (int trial = 0; trial < 30; trial++) {
    Ref f;
    if (trial % 3 == 2)
      random_poly(f, rng, 2 + trial, 60);
    else
      with_roots(f, rng, 1 + trial % 6, trial % 4, 12 + trial % 20);
    int V = dsc_support::direct_count(f.f, f.len());
    int d = (int)fmpz_poly_degree(f.f);
    for (int prec : {12, 24, 53, 128, 2000})
      for (int wide : {0, 8, 30}) {
        if (prec == 2000 && wide) continue;
        vec_bfi p;
        to_bfi(&p, f.f, prec, wide);
        for (int des = 0; des < 2; des++)
          for (int bound : {-1, 2, 1}) {
            std::string what = "trial " + str(trial) + " (d " + str(d) + ", V " + str(V) + ") at " + str(prec) +
                               " bits, widened " + str(wide) + (des ? ", descending" : ", incremental") + ", bound " +
                               str(bound);
            dsc_var01_count v;
            count_of(&v, &p, des, bound, trial % 2 ? &scratch : nullptr);
            with_unsettled += v.unsettled > 0;
            if (v.exit == 2) {
              stopped++;
              EXPECT_GE(bound, 0) << what;
              EXPECT_GT(V, bound) << what;
              EXPECT_EQ(v.upper, d) << what;
              continue;
            }
            EXPECT_LE(v.lower, V) << what;
            EXPECT_GE(v.upper, V) << what;
            EXPECT_EQ(v.upper, std::min(d, v.lower + 2 * v.unsettled)) << what;
            if (bound >= 0 && v.unsettled == 0 && v.exit == 0) EXPECT_LE(V, bound) << what;
            // Exact point coefficients at full precision settle everything.
            if (prec == 2000) {
              EXPECT_EQ(v.unsettled, 0) << what;
              EXPECT_EQ(v.lower, V) << what;
            }
          }
        vec_bfi_clear(&p);
      }
  }
  EXPECT_GT(with_unsettled, 40);  // the bracket was exercised
  EXPECT_GT(stopped, 0);
  vec_bfi_clear(&scratch);
}

// ---------------------------------------------------------------------------
// Pellet's test and the root bound

TEST_F(DscBfi, PelletClaimsOnlyWhatTheExactTestProves) {
  // 2^100 - (2^100 - 1) x - 2^29 x^2 has a root in (0, 1): the other
  // magnitudes sum to more than the constant's, by a term 70 bits below.
  {
    bz c[3];
    mpz_init_set_ui(&c[0], 1);
    mpz_mul_2exp(&c[0], &c[0], 100);
    mpz_init_set(&c[1], &c[0]);
    mpz_sub_ui(&c[1], &c[1], 1);
    mpz_neg(&c[1], &c[1]);
    mpz_init_set_si(&c[2], -(1L << 29));
    for (int prec : {53, 64, 128, 512}) {
      vec_bfi p, s;
      vec_bfi_init(&p);
      vec_bfi_init(&s);
      dsc_bfi_set_z(&p, c, 3, prec);
      EXPECT_NE(dsc_bfi_pellet_unit(&p), 0) << prec;
      EXPECT_EQ(dsc_bfi_pellet_unit(&p), -1) << prec;
      EXPECT_NE(dsc_bfi_pellet_tight(&p, &s), 0) << prec;
      vec_bfi_clear(&p);
      vec_bfi_clear(&s);
    }
    mpz_clears(&c[0], &c[1], &c[2], nullptr);
  }
  int claims = 0;
  vec_bz sz;
  vec_bz_init(&sz);
  vec_bfi sb;
  vec_bfi_init(&sb);
  for (int trial = 0; trial < 120; trial++) {
    Ref f;
    int len = 2 + trial % 12;
    random_poly(f, rng, len, 1 + (int)(rng() % 80), trial % 3 == 0);
    {
      // A dominant coefficient in most trials.
      Host host;
      slong i = (slong)(rng() % (ulong)len);
      fmpz_t big;
      fmpz_init(big);
      random_int(big, rng, 40 + (int)(rng() % 60), true);
      fmpz_mul_2exp(big, big, rng() % 8);
      if (trial % 4) fmpz_poly_set_coeff_fmpz(f.f, i, big);
      fmpz_clear(big);
    }
    if (fmpz_poly_length(f.f) < 2) continue;
    vec_bz z;
    to_dup(&z, f.f);
    int eu = dsc_bz_pellet_unit(&z), et = dsc_bz_pellet_tight(&z, &sz);
    for (const Setting &st : SETTINGS) {
      vec_bfi p;
      to_bfi(&p, f.f, st.prec, st.wide);
      std::string what = "trial " + str(trial) + " at " + str(st.prec) + " bits, widened " + str(st.wide);
      int u = dsc_bfi_pellet_unit(&p), t = dsc_bfi_pellet_tight(&p, &sb);
      if (u >= 0) {
        claims++;
        EXPECT_EQ(u, eu) << what;
      }
      if (t >= 0) EXPECT_EQ(t, et) << "tight, " << what;
      if (st.prec == 300 && st.wide == 0) EXPECT_EQ(u, eu) << what;  // exact points: the same magnitudes
      vec_bfi_clear(&p);
    }
    vec_bz_clear(&z);
  }
  EXPECT_GT(claims, 20);
  vec_bz_clear(&sz);
  vec_bfi_clear(&sb);
}

TEST_F(DscBfi, RootBoundHoldsEveryPositiveRoot) {
  for (int trial = 0; trial < 60; trial++) {
    Ref f;
    if (trial % 2)
      with_roots(f, rng, 1 + trial % 5, 1 + trial % 4, 16);
    else
      random_poly(f, rng, 2 + trial % 25, 1 + (int)(rng() % 100), trial % 4 == 0);
    // Roots far out: scale some by 2^20.
    if (trial % 5 == 0) {
      Host host;
      for (slong i = 0; i < fmpz_poly_length(f.f); i++)
        fmpz_mul_2exp(f.f->coeffs + i, f.f->coeffs + i, (ulong)(20 * (fmpz_poly_length(f.f) - 1 - i)));
    }
    vec_bz z;
    to_dup(&z, f.f);
    int exact = dsc_bz_root_bound_pos(&z);
    vec_bz_clear(&z);
    for (const Setting &st : SETTINGS) {
      vec_bfi p;
      to_bfi(&p, f.f, st.prec, st.wide);
      int e = dsc_bfi_root_bound_pos(&p);
      vec_bfi_clear(&p);
      std::string what = "trial " + str(trial) + " at " + str(st.prec) + " bits, widened " + str(st.wide);
      ASSERT_GE(e, 1) << what;
      if (st.prec == 300 && st.wide == 0 && trial % 5 != 0) EXPECT_EQ(e, exact) << what;
      // No root of f(x + 2^e) at 0 or beyond (Sturm).
      Host host;
      fmpz_poly_t g;
      fmpz_poly_init(g);
      fmpz_t s;
      fmpz_init_set_ui(s, 1);
      fmpz_mul_2exp(s, s, (ulong)e);
      fmpz_poly_taylor_shift(g, f.f, s);
      EXPECT_FALSE(fmpz_is_zero(g->coeffs)) << what;
      if (!fmpz_is_zero(g->coeffs)) {
        slong neg, pos;
        _fmpz_poly_num_real_roots_sturm(&neg, &pos, g->coeffs, fmpz_poly_length(g));
        EXPECT_EQ(pos, 0) << what;
      }
      fmpz_clear(s);
      fmpz_poly_clear(g);
    }
  }
}

// ---------------------------------------------------------------------------
// Truncated frames

// The value at x of the truncated frame T (q_0 .. q_{m-1}, R), computed with
// intervals at 4000 bits: it must contain the frame's value.
void eval_trunc(bfi *out, const vec_bfi *T, const fmpq_t x) {
  mpq_t mq;  // on the heap: read from FLINT's integers, not made in host mode
  mpq_init(mq);
  fmpz_get_mpz(mpq_numref(mq), fmpq_numref(x));
  fmpz_get_mpz(mpq_denref(mq), fmpq_denref(x));
  bfi X;
  mpfi_init2(&X, 4000);
  mpfi_set_q(&X, mq);
  mpfi_set_prec(out, 4000);
  mpfi_set(out, &T->data[T->dim - 1]);
  for (int j = T->dim - 2; j >= 0; j--) {
    mpfi_mul(out, out, &X);
    mpfi_add(out, out, &T->data[j]);
  }
  mpfi_clear(&X);
  mpq_clear(mq);
}

// The frame g (exact) and its truncation T agree: T's first m coefficients
// contain g's, and T(x) contains g(x) at x = j/16 and a few random points.
testing::AssertionResult trunc_encloses(const vec_bfi *T, const fmpq_poly_struct *g, Rng &rng) {
  testing::AssertionResult low = encloses(T, g, T->dim - 1);
  if (!low) return low;
  fmpq_t x, y;
  {
    Host host;
    fmpq_init(x);
    fmpq_init(y);
  }
  bfi v;
  mpfi_init2(&v, 4000);
  std::vector<std::pair<long, long>> pts;
  for (long j = 0; j <= 16; j++) pts.push_back({j, 16});
  for (int i = 0; i < 4; i++) pts.push_back({(long)(rng() % 1000003), 1000003});
  bool ok = true;
  long bad = 0;
  for (auto pt : pts) {
    {
      Host host;
      fmpq_set_si(x, pt.first, (ulong)pt.second);
      fmpq_poly_evaluate_fmpq(y, g, x);
    }
    eval_trunc(&v, T, x);
    if (!contains(&v, y)) {
      ok = false;
      bad = pt.first;
      break;
    }
  }
  mpfi_clear(&v);
  Host host;
  fmpq_clear(x);
  fmpq_clear(y);
  if (!ok) return testing::AssertionFailure() << "value at numerator " << bad << " missed";
  return testing::AssertionSuccess();
}

TEST_F(DscBfi, TruncatedFramesEncloseTheFrame) {
  vec_bfi scratch;
  vec_bfi_init(&scratch);
  int made = 0;
  for (int len : {4, 9, 30})
    for (const Setting &st : SETTINGS) {
      Ref f;
      if (len == 9)
        with_roots(f, rng, 8, 0, 10);
      else
        random_poly(f, rng, len, 1 + (int)(rng() % 100));
      vec_bfi p;
      to_bfi(&p, f.f, st.prec, st.wide);
      int d = p.dim - 1;
      for (int k : {-3, -1, 0, 1, 5, 12})
        for (long c : {0L, 1L, -2L, 37L})
          for (int m : {0, 1, 2, 4, 8}) {
            std::string what = str(len) + " coefficients at " + str(st.prec) + " bits, widened " + str(st.wide) +
                               ", cell " + str(c) + "/2^" + str(k) + ", m " + str(m);
            mpz_t cz, c1;
            mpz_init_set_si(cz, c);
            mpz_init_set_si(c1, c + 1);
            RefQ g;
            frame_ref(g, f.f, c, c + 1, k);
            vec_bfi T;
            vec_bfi_init(&T);
            int r = dsc_bfi_frame_trunc(&T, &p, cz, k, m, &scratch);
            int mm = m < 1 ? 1 : m;
            EXPECT_EQ(r, mm < d) << what;
            if (r) {
              made++;
              EXPECT_EQ(T.dim, mm + 1) << what;
              EXPECT_TRUE(trunc_encloses(&T, g.f, rng)) << "frame_trunc, " << what;
              // The same cell as a subinterval, and the truncation of the
              // full frame.
              vec_bfi U;
              vec_bfi_init(&U);
              EXPECT_EQ(dsc_bfi_frame_interval_trunc(&U, &p, cz, c1, k, m, &scratch), 1) << what;
              EXPECT_TRUE(trunc_encloses(&U, g.f, rng)) << "frame_interval_trunc, " << what;
              vec_bfi full;
              dsc_bfi_frame_interval(&full, &p, cz, c1, k);
              EXPECT_EQ(dsc_bfi_trunc_frame(&U, &full, m), 1) << what;
              EXPECT_TRUE(trunc_encloses(&U, g.f, rng)) << "trunc_frame, " << what;
              EXPECT_EQ(dsc_bfi_trunc_frame(&full, &full, m), 1) << what;  // in place
              EXPECT_TRUE(trunc_encloses(&full, g.f, rng)) << "trunc_frame in place, " << what;
              vec_bfi_clear(&full);
              vec_bfi_clear(&U);
            }
            vec_bfi_clear(&T);
            mpz_clears(cz, c1, nullptr);
          }
      // Wider subintervals, e of either sign, and an output that is P.
      for (int e : {-2, 0, 3})
        for (auto lh : {std::pair<long, long>{-3, 5}, {7, 100}, {0, 2}})
          for (int m : {1, 3}) {
            std::string what = str(len) + " coefficients at " + str(st.prec) + " bits, [" + str(lh.first) + ", " +
                               str(lh.second) + "]/2^" + str(e) + ", m " + str(m);
            mpz_t lo, hi;
            mpz_init_set_si(lo, lh.first);
            mpz_init_set_si(hi, lh.second);
            RefQ g;
            frame_ref(g, f.f, lh.first, lh.second, e);
            vec_bfi U;
            vec_bfi_init_copy(&U, &p);
            int r = dsc_bfi_frame_interval_trunc(&U, &U, lo, hi, e, m, &scratch);
            EXPECT_EQ(r, m < d) << what;
            if (r) EXPECT_TRUE(trunc_encloses(&U, g.f, rng)) << "frame_interval_trunc in place, " << what;
            vec_bfi_clear(&U);
            mpz_clears(lo, hi, nullptr);
          }
      vec_bfi_clear(&p);
    }
  EXPECT_GT(made, 100);
  vec_bfi_clear(&scratch);
}

}  // namespace
