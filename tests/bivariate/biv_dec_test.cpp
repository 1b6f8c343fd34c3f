// Bivariate decomposition: the modular form on worked pairs (levels, blocks,
// signed coefficients, refused primes), the genericity polynomials, the exact
// certification on sound and tampered records, and the multi-modular driver:
// refused arguments, resultants against FLINT's, levels against the modular
// form at a second prime, unlucky reference and bad primes, thread and prime
// size independence, certification and the report.
#include "bivariate/biv_dec.h"

#include <flint/fmpz_mpoly.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "bivariate/biv_dec_impl.h"
#include "poly/bup_bz.h"
#include "poly/dup_bz.h"
#include "poly/dup_support.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

using Terms = std::vector<std::array<long, 3>>;  // (coefficient, x-exponent, y-exponent)

class BivDec : public InComputation {
 public:
  void SetUp() override {
    InComputation::SetUp();
    set_verbose(0);
    biv_set_certify(0);
  }
  void TearDown() override {
    sarn_set_output(nullptr);
    set_verbose(0);
    biv_set_certify(0);
    InComputation::TearDown();
  }

  static bup_bz poly(const Terms &terms) {
    bup_bz P;
    bup_bz_init(&P);
    bz c[1], old[1];
    mpz_init(c);
    mpz_init(old);
    for (auto &t : terms) {
      bup_bz_get_coeff_xy(old, &P, (int)t[1], (int)t[2]);
      mpz_set_si(c, t[0]);
      mpz_add(c, c, old);
      bup_bz_set_coeff_xy(&P, (int)t[1], (int)t[2], c);
    }
    for (int j = 0; j < P.dim; j++) dup_bz_normalize(&P.data[j]);
    bup_bz_normalize(&P);
    return P;
  }
  // Coefficients of a polynomial in x, constant first, as decimal strings.
  static std::vector<std::string> coeffs(const dup_bz *a) {
    std::vector<std::string> out;
    int d = bz_array_degree(a->data, a->dim);
    for (int i = 0; i <= d; i++) {
      char *s = mpz_get_str(nullptr, 10, &a->data[i]);
      out.push_back(s);
      void (*freefn)(void *, size_t);
      mp_get_memory_functions(nullptr, nullptr, &freefn);
      freefn(s, strlen(s) + 1);
    }
    return out;
  }
  static std::vector<std::string> S(std::initializer_list<const char *> l) {
    return std::vector<std::string>(l.begin(), l.end());
  }
  // A random polynomial with ny y-coefficients of nx x-coefficients each.
  static bup_bz random_poly(std::mt19937_64 &rng, int ny, int nx, int bits) {
    bup_bz P;
    bup_bz_init(&P);
    bup_bz_resize(&P, ny, 0);
    gmp_randstate_t st;
    {
      Host hh;
      gmp_randinit_default(st);
      gmp_randseed_ui(st, rng());
    }
    for (int j = 0; j < ny; j++) {
      vec_bz_resize(&P.data[j], nx, 0);
      for (int i = 0; i < nx; i++) {
        mpz_urandomb(&P.data[j].data[i], st, bits);
        if (rng() & 1) mpz_neg(&P.data[j].data[i], &P.data[j].data[i]);
      }
      if (mpz_sgn(&P.data[j].data[nx - 1]) == 0) mpz_set_ui(&P.data[j].data[nx - 1], 1);
      dup_bz_normalize(&P.data[j]);
    }
    {
      Host hh;
      gmp_randclear(st);
    }
    return P;
  }
  // Res_y(F, G) by FLINT, F the longer (P on a tie).
  static void flint_resultant(dup_bz *out, const bup_bz *P, const bup_bz *Q) {
    const bup_bz *F = P->dim >= Q->dim ? P : Q, *G = P->dim >= Q->dim ? Q : P;
    Host hh;
    fmpz_mpoly_ctx_t ctx;
    fmpz_mpoly_ctx_init(ctx, 2, ORD_LEX);
    fmpz_mpoly_t a, b, r;
    fmpz_mpoly_init(a, ctx);
    fmpz_mpoly_init(b, ctx);
    fmpz_mpoly_init(r, ctx);
    fmpz_t c;
    fmpz_init(c);
    const bup_bz *src[2] = {F, G};
    fmpz_mpoly_struct *dst[2] = {a, b};
    for (int t = 0; t < 2; t++)
      for (int j = 0; j < src[t]->dim; j++)
        for (int i = 0; i < src[t]->data[j].dim; i++) {
          fmpz_set_mpz(c, &src[t]->data[j].data[i]);
          ulong e[2] = {(ulong)i, (ulong)j};
          fmpz_mpoly_set_coeff_fmpz_ui(dst[t], c, e, ctx);
        }
    ASSERT_TRUE(fmpz_mpoly_resultant(r, a, b, 1, ctx));
    memory_resume();
    vec_bz_resize(out, 0, 0);
    memory_suspend();
    slong n = fmpz_mpoly_length(r, ctx);
    for (slong t = 0; t < n; t++) {
      ulong e[2];
      fmpz_mpoly_get_term_exp_ui(e, r, t, ctx);
      fmpz_mpoly_get_term_coeff_fmpz(c, r, t, ctx);
      mpz_t m;
      mpz_init(m);
      fmpz_get_mpz(m, c);
      memory_resume();
      if ((int)e[0] >= out->dim) vec_bz_resize(out, (int)e[0] + 1, 0);
      mpz_set(&out->data[e[0]], m);
      memory_suspend();
      mpz_clear(m);
    }
    fmpz_clear(c);
    fmpz_mpoly_clear(a, ctx);
    fmpz_mpoly_clear(b, ctx);
    fmpz_mpoly_clear(r, ctx);
    fmpz_mpoly_ctx_clear(ctx);
  }
  // Two records hold the same decomposition (nprimes aside).
  static testing::AssertionResult same_dec(const biv_dec &a, const biv_dec &b) {
    if (!dup_bz_equal(&a.res, &b.res)) return testing::AssertionFailure() << "res";
    if (!dup_bz_equal(&a.asym, &b.asym)) return testing::AssertionFailure() << "asym";
    if (a.nlevels != b.nlevels) return testing::AssertionFailure() << "nlevels";
    for (int k = 0; k < a.nlevels; k++) {
      if (!dup_bz_equal(&a.generic.data[k], &b.generic.data[k])) return testing::AssertionFailure() << "generic";
      if (!dup_bz_equal(&a.nongeneric.data[k], &b.nongeneric.data[k]))
        return testing::AssertionFailure() << "nongeneric";
      if (a.blocks[k].dim != b.blocks[k].dim) return testing::AssertionFailure() << "block";
      for (int j = 0; j < a.blocks[k].dim; j++)
        if (!dup_bz_equal(&a.blocks[k].data[j], &b.blocks[k].data[j])) return testing::AssertionFailure() << "block";
    }
    if (a.psc.dim != b.psc.dim) return testing::AssertionFailure() << "psc";
    for (int j = 0; j < a.psc.dim; j++)
      if (!dup_bz_equal(&a.psc.data[j], &b.psc.data[j])) return testing::AssertionFailure() << "psc " << j;
    return testing::AssertionSuccess();
  }
  // a reduced modulo p and made monic equals the residues m.
  static testing::AssertionResult monic_image(const dup_bz *a, const dup_bz *m, uint64_t p) {
    int d = bz_array_degree(a->data, a->dim), e = bz_array_degree(m->data, m->dim);
    if (d != e) return testing::AssertionFailure() << "degrees " << d << " and " << e;
    if (d < 0) return testing::AssertionSuccess();
    mpz_t P, inv, t;
    mpz_init_set_ui(P, p);
    mpz_init(inv);
    mpz_init(t);
    mpz_invert(inv, &a->data[d], P);
    bool ok = true;
    for (int i = 0; i <= d; i++) {
      mpz_mul(t, &a->data[i], inv);
      mpz_fdiv_r(t, t, P);
      if (mpz_cmp(t, &m->data[i]) != 0) ok = false;
    }
    mpz_clear(P);
    mpz_clear(inv);
    mpz_clear(t);
    return ok ? testing::AssertionSuccess() : testing::AssertionFailure() << "coefficients differ";
  }
  static bool empty(const dup_bz *a) { return bz_array_degree(a->data, a->dim) < 0; }
};

// The worked pair: levels 1 (x) and 2 (x - 1).
Terms pair_P() { return {{1, 0, 2}, {-2, 1, 1}, {1, 2, 0}, {1, 1, 1}, {-1, 0, 1}}; }
Terms pair_Q() { return {{1, 0, 2}, {-2, 1, 1}, {1, 2, 0}, {1, 1, 0}, {-1, 0, 0}}; }

// ---------------------------------------------------------------------------
// The modular form.

TEST_F(BivDec, ModpRefusesBadPrimesAndPutsTheModulusBack) {
  bup_bz P = poly({{1, 0, 5}, {1, 1, 0}}), Q = poly({{1, 0, 1}, {-1, 1, 0}});
  struct Case {
    uint64_t p;
    const char *msg;
  } cases[] = {{1, "1 is not a prime"}, {100, "100 is not a prime"}, {5, "the prime must exceed the degree 5 in x_1"}};
  for (auto &c : cases) {
    zp64_set_modulus(1000003);
    biv_dec d;
    biv_dec_init(&d);
    EXPECT_EQ(bup_bz_decomposition_modp(&d, &P, &Q, c.p, 1), SARN_EPRIME) << c.p;
    EXPECT_STREQ(sarn_last_error_msg(), c.msg);
    EXPECT_EQ(sarn_ts.sarn_zp64_mod.n, 1000003u);
    EXPECT_EQ(d.res.dim + d.asym.dim + d.nlevels + d.psc.dim + d.nprimes, 0);
    EXPECT_EQ(d.blocks, nullptr);
  }
}

TEST_F(BivDec, ModpWorkedPair) {
  const uint64_t p = 1000003;
  bup_bz P = poly(pair_P()), Q = poly(pair_Q());
  zp64_set_modulus(101);
  biv_dec d;
  biv_dec_init(&d);
  ASSERT_EQ(bup_bz_decomposition_modp(&d, &P, &Q, p, 1), 1);
  EXPECT_EQ(sarn_ts.sarn_zp64_mod.n, 101u);
  EXPECT_EQ(d.nprimes, 1);
  ASSERT_EQ(d.nlevels, 2);
  std::string pm1 = std::to_string(p - 1);
  EXPECT_EQ(coeffs(&d.generic.data[0]), S({"0", "1"}));
  EXPECT_EQ(coeffs(&d.generic.data[1]), S({pm1.c_str(), "1"}));
  EXPECT_TRUE(empty(&d.nongeneric.data[0]));
  EXPECT_TRUE(empty(&d.nongeneric.data[1]));
  // S_1 = (1 - x)(y - 1).
  ASSERT_EQ(d.blocks[0].dim, 2);
  EXPECT_EQ(coeffs(&d.blocks[0].data[0]), S({pm1.c_str(), "1"}));
  EXPECT_EQ(coeffs(&d.blocks[0].data[1]), S({"1", pm1.c_str()}));
  // Signed list (-R, 1 - x, 1) modulo p, R against FLINT.
  dup_bz R;
  vec_bz_init(&R);
  flint_resultant(&R, &P, &Q);
  ASSERT_EQ(d.psc.dim, 3);
  dup_bz negR;
  vec_bz_init(&negR);
  dup_bz_neg(&negR, &R);
  {
    // -R itself modulo p (not made monic).
    bz pz[1];
    mpz_init_set_ui(pz, p);
    for (int i = 0; i < negR.dim; i++) mpz_fdiv_r(&negR.data[i], &negR.data[i], pz);
    dup_bz_normalize(&negR);
    EXPECT_TRUE(dup_bz_equal(&negR, &d.psc.data[0]));
  }
  EXPECT_EQ(coeffs(&d.psc.data[1]), S({"1", pm1.c_str()}));
  EXPECT_EQ(coeffs(&d.psc.data[2]), S({"1"}));
  // Without the flag the list stays empty.
  ASSERT_EQ(bup_bz_decomposition_modp(&d, &P, &Q, p, 0), 1);
  EXPECT_EQ(d.psc.dim, 0);
  EXPECT_EQ(d.nlevels, 2);
}

TEST_F(BivDec, SignedListAndCofactor) {
  // y^3 + x and x y - 1: (x^4 + 1, -x^2, 0, 1).
  bup_bz P = poly({{1, 0, 3}, {1, 1, 0}}), Q = poly({{1, 1, 1}, {-1, 0, 0}});
  biv_dec d;
  biv_dec_init(&d);
  bup_bz_resize(&d.psc, 1, 0);
  dup_bz R;
  vec_bz_init(&R);
  flint_resultant(&R, &P, &Q);
  vec_bz_set(&d.psc.data[0], &R);
  EXPECT_EQ(coeffs(&R), S({"-1", "0", "0", "0", "-1"}));
  psc_signed(&d, &P, &Q);
  ASSERT_EQ(d.psc.dim, 4);
  EXPECT_EQ(coeffs(&d.psc.data[0]), S({"1", "0", "0", "0", "1"}));
  EXPECT_EQ(coeffs(&d.psc.data[1]), S({"0", "0", "-1"}));
  EXPECT_TRUE(empty(&d.psc.data[2]));
  EXPECT_EQ(coeffs(&d.psc.data[3]), S({"1"}));
  // The same order either way round, and an empty list for a zero operand.
  psc_signed(&d, &Q, &P);
  EXPECT_EQ(d.psc.dim, 4);
  bup_bz Z;
  bup_bz_init(&Z);
  psc_signed(&d, &P, &Z);
  EXPECT_EQ(d.psc.dim, 0);

  // c_0 of (y - x)^2 vanishes; of (y - x)(y + x) it is 4 (-x^2) - 0 = -4 x^2.
  dup_bz out, t;
  vec_bz_init(&out);
  vec_bz_init(&t);
  bz z[1];
  mpz_init(z);
  bup_bz sq = poly({{1, 0, 2}, {-2, 1, 1}, {1, 2, 0}}), df = poly({{1, 0, 2}, {-1, 2, 0}});
  cofactor(&out, &sq, 2, 0, &t, z);
  EXPECT_TRUE(empty(&out));
  cofactor(&out, &df, 2, 0, &t, z);
  EXPECT_EQ(coeffs(&out), S({"0", "0", "-4"}));
  // k = 3, l = 1: 3 * 2 s_1 s_3 - 2 s_2 s_2 on y^3 + 2 y^2 + x y.
  bup_bz cu = poly({{1, 0, 3}, {2, 0, 2}, {1, 1, 1}});
  cofactor(&out, &cu, 3, 1, &t, z);
  EXPECT_EQ(coeffs(&out), S({"-8", "6"}));
}

// ---------------------------------------------------------------------------
// Certification.

TEST_F(BivDec, CheckAcceptsTheDriversRecordAndRejectsTamperedOnes) {
  bup_bz P = poly(pair_P()), Q = poly(pair_Q());
  biv_dec d;
  biv_dec_init(&d);
  ASSERT_EQ(bup_bz_decomposition(&d, &P, &Q, BIV_DEC_LEVELS_PSC, 62, 1), 1);
  ASSERT_EQ(d.nlevels, 2);
  EXPECT_EQ(coeffs(&d.generic.data[0]), S({"0", "1"}));
  EXPECT_EQ(coeffs(&d.generic.data[1]), S({"-1", "1"}));
  EXPECT_EQ(biv_dec_check(&d, &P, &Q), 1);

  set_verbose(2);
  sarn_set_output(capture_output);
  // Level 2 with its generic and non-generic parts swapped.
  captured_output.clear();
  vec_bz_swap(&d.generic.data[1], &d.nongeneric.data[1]);
  EXPECT_EQ(biv_dec_check(&d, &P, &Q), 0);
  EXPECT_EQ(captured_output, "[certification: the rest of level 2] ");
  vec_bz_swap(&d.generic.data[1], &d.nongeneric.data[1]);
  EXPECT_EQ(biv_dec_check(&d, &P, &Q), 1);
  // A wrong asymptotic factor, and a level moved to the wrong stratum.
  captured_output.clear();
  vec_bz_set(&d.asym, &d.generic.data[1]);
  EXPECT_EQ(biv_dec_check(&d, &P, &Q), 0);
  EXPECT_EQ(captured_output, "[certification: the asymptotic factor] ");
  vec_bz_resize(&d.asym, 0, 0);
  captured_output.clear();
  vec_bz_swap(&d.generic.data[0], &d.generic.data[1]);
  EXPECT_EQ(biv_dec_check(&d, &P, &Q), 0);
  EXPECT_EQ(captured_output, "[certification: the stratum of level 1] ");
  vec_bz_swap(&d.generic.data[0], &d.generic.data[1]);
  // A level dropped leaves roots no stratum explains.
  captured_output.clear();
  vec_bz_resize(&d.generic.data[0], 0, 0);
  EXPECT_EQ(biv_dec_check(&d, &P, &Q), 0);
  EXPECT_EQ(captured_output, "[certification: the roots left] ");
}

TEST_F(BivDec, CheckRejectsANonGenericLevelStoredAsGeneric) {
  // At x = 0 both are y^2 - 1: level 2, two ordinates, not generic.
  bup_bz P = poly({{1, 0, 2}, {-1, 0, 0}, {1, 1, 1}}), Q = poly({{1, 0, 2}, {-1, 0, 0}, {1, 1, 0}});
  biv_dec d;
  biv_dec_init(&d);
  ASSERT_EQ(bup_bz_decomposition(&d, &P, &Q, BIV_DEC_LEVELS_PSC, 62, 1), 1);
  ASSERT_EQ(d.nlevels, 2);
  EXPECT_TRUE(empty(&d.generic.data[1]));
  EXPECT_EQ(coeffs(&d.nongeneric.data[1]), S({"0", "1"}));
  EXPECT_EQ(biv_dec_check(&d, &P, &Q), 1);
  set_verbose(2);
  sarn_set_output(capture_output);
  captured_output.clear();
  vec_bz_swap(&d.generic.data[1], &d.nongeneric.data[1]);
  EXPECT_EQ(biv_dec_check(&d, &P, &Q), 0);
  EXPECT_EQ(captured_output, "[certification: the generic factor of level 2] ");
}

TEST_F(BivDec, CheckNeedsEnoughCoefficients) {
  // q = 3, two levels, a psc list of length 1.
  bup_bz P = poly({{1, 0, 3}, {1, 1, 0}}), Q = poly({{1, 0, 3}, {1, 0, 1}, {1, 1, 0}});
  biv_dec d;
  biv_dec_init(&d);
  vec_bz_resize(&d.res, 2, 0);
  mpz_set_ui(&d.res.data[1], 1);
  d.nlevels = 2;
  bup_bz_resize(&d.generic, 2, 0);
  bup_bz_resize(&d.nongeneric, 2, 0);
  bup_bz_resize(&d.psc, 1, 0);
  EXPECT_EQ(dec_check(&d, &P, &Q, 1), -1);
  EXPECT_EQ(biv_dec_check(&d, &P, &Q), -1);
  // Without levels one coefficient is enough; an empty resultant then fails.
  d.nlevels = 0;
  vec_bz_resize(&d.res, 0, 0);
  EXPECT_EQ(dec_check(&d, &P, &Q, 1), 0);
}

// ---------------------------------------------------------------------------
// The driver.

TEST_F(BivDec, LeadingCoefficientVanishing) {
  const uint64_t big = sarn_prime_start(62);
  bup_bz P = poly({{6, 1, 2}, {9, 0, 2}, {1, 3, 0}}), Z;
  bup_bz_init(&Z);
  EXPECT_EQ(lc_vanishes_mod(&P, 3), 1);
  EXPECT_EQ(lc_vanishes_mod(&P, 5), 0);
  EXPECT_EQ(lc_vanishes_mod(&Z, 3), 0);
  // A 62-bit prime times x + 1, and the same plus 1.
  bz c[1];
  mpz_init(c);
  mpz_import(c, 1, -1, sizeof big, 0, 0, &big);
  bup_bz B;
  bup_bz_init(&B);
  bup_bz_set_coeff_xy(&B, 0, 1, c);
  bup_bz_set_coeff_xy(&B, 1, 1, c);
  EXPECT_EQ(lc_vanishes_mod(&B, big), 1);
  mpz_add_ui(c, c, 1);
  bup_bz_set_coeff_xy(&B, 0, 1, c);
  EXPECT_EQ(lc_vanishes_mod(&B, big), 0);
  // A zero top y-coefficient is skipped.
  bup_bz_resize(&P, 4, 0);
  EXPECT_EQ(lc_vanishes_mod(&P, 3), 1);
}

TEST_F(BivDec, DriverRefusesArgumentsWithoutTouchingAnything) {
  bup_bz P = poly(pair_P()), Q = poly(pair_Q());
  biv_dec d;
  biv_dec_init(&d);
  d.nprimes = 77;
  catch_code([] { sarn_raise(SARN_EINTERNAL, "marker"); });
  EXPECT_EQ(bup_bz_decomposition(&d, &P, &Q, 0, 7, 1), SARN_EINPUT);
  EXPECT_EQ(bup_bz_decomposition(&d, &P, &Q, 0, 64, 1), SARN_EINPUT);
  EXPECT_EQ(bup_bz_decomposition(&d, &P, &Q, 4, 62, 1), SARN_EINPUT);
  EXPECT_EQ(bup_bz_decomposition(&d, &P, &Q, (unsigned)-1, 62, 1), SARN_EINPUT);
  EXPECT_EQ(d.nprimes, 77);
  EXPECT_STREQ(sarn_last_error_msg(), "marker");
}

TEST_F(BivDec, DriverErrorsLeaveAnEmptyRecord) {
  struct Case {
    Terms P, Q;
    int code;
    const char *msg;
  } cases[] = {
      {{{1, 0, 1}, {-1, 1, 0}}, {{1, 0, 1}, {-1, 1, 0}, {-1, 0, 0}}, SARN_ENOSOL, "the resultant is a constant"},
      {{{1, 0, 2}, {-1, 2, 0}},
       {{1, 0, 1}, {-1, 1, 0}},
       SARN_ENOTZERODIM,
       "the resultant vanishes: the two polynomials have a common factor"},
      {{{1, 1, 0}}, {{2, 2, 0}}, SARN_EINPUT, "neither polynomial involves the variable to eliminate"},
  };
  for (int certify = 0; certify <= 1; certify++)
    for (auto &c : cases) {
      biv_set_certify(certify);
      bup_bz P = poly(c.P), Q = poly(c.Q);
      biv_dec d;
      biv_dec_init(&d);
      zp64_set_modulus(1000003);
      EXPECT_EQ(bup_bz_decomposition(&d, &P, &Q, BIV_DEC_LEVELS, 62, 2), c.code) << c.msg;
      EXPECT_STREQ(sarn_last_error_msg(), c.msg);
      EXPECT_EQ(sarn_ts.sarn_zp64_mod.n, 1000003u);
      EXPECT_EQ(d.res.dim + d.nlevels + d.psc.dim + d.nprimes, 0);
    }
  // A failure leaves the heap as it found it.
  {
    bup_bz P = poly({{1, 0, 2}, {-1, 2, 0}}), Q = poly({{1, 0, 1}, {-1, 1, 0}});
    biv_dec d;
    biv_dec_init(&d);
    HeapState before = HeapState::of(h);
    EXPECT_EQ(bup_bz_decomposition(&d, &P, &Q, BIV_DEC_LEVELS_PSC, 62, 2), SARN_ENOTZERODIM);
    EXPECT_EQ(bup_bz_decomposition_modp(&d, &P, &Q, 1000003, 1), SARN_ENOTZERODIM);
    EXPECT_EQ(HeapState::of(h), before);
  }
  // Types 1 to 3 return a constant resultant as data.
  bup_bz P = poly({{1, 0, 1}, {-1, 1, 0}}), Q = poly({{1, 0, 1}, {-1, 1, 0}, {-1, 0, 0}});
  biv_dec d;
  biv_dec_init(&d);
  ASSERT_EQ(bup_bz_decomposition(&d, &P, &Q, BIV_DEC_RESULTANT, 62, 1), 1);
  EXPECT_EQ(coeffs(&d.res), S({"-1"}));
  ASSERT_EQ(bup_bz_decomposition(&d, &P, &Q, BIV_DEC_LEVELS_PSC, 62, 1), 1);
  EXPECT_EQ(d.nlevels, 0);
  EXPECT_EQ(coeffs(&d.res), S({"1"}));
}

TEST_F(BivDec, TypesTwoAndThree) {
  bup_bz P = poly({{1, 0, 3}, {1, 1, 0}}), Q = poly({{1, 1, 1}, {-1, 0, 0}});
  biv_dec d;
  biv_dec_init(&d);
  ASSERT_EQ(bup_bz_decomposition(&d, &P, &Q, BIV_DEC_RESULTANT, 62, 1), 1);
  EXPECT_EQ(coeffs(&d.res), S({"-1", "0", "0", "0", "-1"}));
  EXPECT_EQ(d.psc.dim, 0);
  EXPECT_EQ(d.nlevels, 0);
  EXPECT_GE(d.nprimes, 1);
  ASSERT_EQ(bup_bz_decomposition(&d, &P, &Q, BIV_DEC_PSC, 62, 1), 1);
  EXPECT_EQ(d.res.dim, 0);
  ASSERT_EQ(d.psc.dim, 4);
  EXPECT_EQ(coeffs(&d.psc.data[0]), S({"1", "0", "0", "0", "1"}));
  EXPECT_EQ(coeffs(&d.psc.data[1]), S({"0", "0", "-1"}));
  EXPECT_TRUE(empty(&d.psc.data[2]));
  EXPECT_EQ(coeffs(&d.psc.data[3]), S({"1"}));
  // Type 0 has no list; type 1 the signed one beside its levels.
  ASSERT_EQ(bup_bz_decomposition(&d, &P, &Q, BIV_DEC_LEVELS, 62, 1), 1);
  EXPECT_EQ(d.psc.dim, 0);
  EXPECT_EQ(coeffs(&d.res), S({"1", "0", "0", "0", "1"}));
  ASSERT_EQ(d.nlevels, 1);
  EXPECT_EQ(coeffs(&d.generic.data[0]), S({"1", "0", "0", "0", "1"}));
  EXPECT_TRUE(empty(&d.asym));
  ASSERT_EQ(bup_bz_decomposition(&d, &P, &Q, BIV_DEC_LEVELS_PSC, 62, 1), 1);
  EXPECT_EQ(d.psc.dim, 4);
  EXPECT_EQ(biv_dec_check(&d, &P, &Q), 1);
  // The check needs the coefficients: a type-0 record cannot be checked.
  ASSERT_EQ(bup_bz_decomposition(&d, &P, &Q, BIV_DEC_LEVELS, 62, 1), 1);
  EXPECT_EQ(biv_dec_check(&d, &P, &Q), -1);
}

TEST_F(BivDec, ResultantAgainstFlint) {
  std::mt19937_64 rng(43);
  struct Case {
    int nyP, nxP, nyQ, nxQ, bits;
  } cases[] = {{4, 4, 3, 5, 30},  {3, 5, 4, 4, 30}, {4, 3, 4, 3, 30}, {5, 4, 3, 4, 200},
               {2, 6, 5, 3, 200}, {1, 4, 3, 3, 30}, {3, 3, 1, 5, 30}};
  for (auto &c : cases) {
    bup_bz P = random_poly(rng, c.nyP, c.nxP, c.bits), Q = random_poly(rng, c.nyQ, c.nxQ, c.bits);
    vec_bz r, ref;
    vec_bz_init(&r);
    vec_bz_init(&ref);
    bup_bz_resultant(&r, &P, &Q);
    flint_resultant(&ref, &P, &Q);
    EXPECT_TRUE(dup_bz_equal(&r, &ref)) << c.nyP << " " << c.nyQ << " " << c.bits;
    // Several threads give the same.
    bup_bz_resultant_threads(&r, &P, &Q, 4);
    EXPECT_TRUE(dup_bz_equal(&r, &ref));
  }
  // A zero operand gives zero; a failure raises with the prefix.
  bup_bz P = random_poly(rng, 3, 3, 10), Z;
  bup_bz_init(&Z);
  vec_bz r;
  vec_bz_init(&r);
  vec_bz_resize(&r, 3, 0);
  bup_bz_resultant(&r, &P, &Z);
  EXPECT_EQ(r.dim, 0);
  bup_bz X = poly({{1, 1, 0}}), X2 = poly({{1, 2, 0}});
  std::string msg;
  EXPECT_EQ(catch_code([&] { bup_bz_resultant(&r, &X, &X2); }, &msg), SARN_EINPUT);
  EXPECT_EQ(msg, "the resultant: neither polynomial involves the variable to eliminate");
}

TEST_F(BivDec, LevelsAgreeWithTheModularFormAndCertify) {
  std::mt19937_64 rng(7);
  int done = 0, top = 0;
  // Pairs with common roots built in: P = A + x B, Q = A + x C shares A's
  // roots at x = 0, and products give higher levels elsewhere.
  for (int round = 0; round < 4; round++) {
    bup_bz A = random_poly(rng, 3, 2, 8), B = random_poly(rng, 2, 3, 8), C = random_poly(rng, 3, 2, 8);
    bup_bz P, Q, xB, xC;
    bup_bz_init(&P);
    bup_bz_init(&Q);
    bup_bz_init(&xB);
    bup_bz_init(&xC);
    bup_bz_resize(&xB, B.dim, 0);
    for (int j = 0; j < B.dim; j++) dup_bz_shift_left(&xB.data[j], &B.data[j], 1);
    bup_bz_resize(&xC, C.dim, 0);
    for (int j = 0; j < C.dim; j++) dup_bz_shift_left(&xC.data[j], &C.data[j], 1);
    bup_bz_add(&P, &A, &xB);
    bup_bz_add(&Q, &A, &xC);
    biv_dec d, m;
    biv_dec_init(&d);
    biv_dec_init(&m);
    int r = bup_bz_decomposition(&d, &P, &Q, BIV_DEC_LEVELS_PSC, 62, 2);
    if (r != 1) continue;
    done++;
    if (d.nlevels > top) top = d.nlevels;
    EXPECT_EQ(biv_dec_check(&d, &P, &Q), 1);
    const uint64_t p2 = 1000000007;
    ASSERT_EQ(bup_bz_decomposition_modp(&m, &P, &Q, p2, 0), 1);
    ASSERT_EQ(d.nlevels, m.nlevels);
    for (int k = 0; k < d.nlevels; k++) {
      EXPECT_TRUE(monic_image(&d.generic.data[k], &m.generic.data[k], p2)) << k;
      EXPECT_TRUE(monic_image(&d.nongeneric.data[k], &m.nongeneric.data[k], p2)) << k;
    }
    EXPECT_TRUE(monic_image(&d.asym, &m.asym, p2));
    // The switch on gives the same record, certified.
    biv_set_certify(1);
    biv_dec c;
    biv_dec_init(&c);
    set_verbose(1);
    sarn_set_output(capture_output);
    captured_output.clear();
    ASSERT_EQ(bup_bz_decomposition(&c, &P, &Q, BIV_DEC_LEVELS_PSC, 62, 2), 1);
    EXPECT_NE(captured_output.find(", certified]\n"), std::string::npos) << captured_output;
    EXPECT_TRUE(same_dec(c, d));
    sarn_set_output(nullptr);
    set_verbose(0);
    biv_set_certify(0);
  }
  EXPECT_EQ(done, 4);
  EXPECT_EQ(top, 2);
}

TEST_F(BivDec, UnluckyReferenceAndBadPrimes) {
  // Bits 8: the reference is 251.  R = x (x - 251) is a square there, so the
  // reference is bad; 241 divides the top coefficient of 241 x^2 + 5 x + 1
  // and of 241 x + 1, so that prime is bad.
  struct Case {
    Terms Q;
    std::vector<std::string> factor;
    const char *trace;
  } cases[] = {
      {{{1, 0, 1}, {1, 2, 0}, {-251, 1, 0}}, S({"0", "-251", "1"}), "[reference 251 was bad, restarting from "},
      {{{1, 0, 1}, {241, 2, 0}, {5, 1, 0}, {1, 0, 0}}, S({"1", "5", "241"}), "[1 bad prime(s)] "},
      // Constant modulo 241: the regular gcd there refuses the image.
      {{{1, 0, 1}, {241, 1, 0}, {1, 0, 0}}, S({"1", "241"}), "[1 bad prime(s)] "},
  };
  bup_bz P = poly({{1, 0, 1}});
  for (auto &c : cases) {
    bup_bz Q = poly(c.Q);
    set_verbose(2);
    sarn_set_output(capture_output);
    captured_output.clear();
    biv_dec d;
    biv_dec_init(&d);
    ASSERT_EQ(bup_bz_decomposition(&d, &P, &Q, BIV_DEC_LEVELS, 8, 2), 1);
    EXPECT_NE(captured_output.find(c.trace), std::string::npos) << captured_output;
    ASSERT_EQ(d.nlevels, 1);
    EXPECT_EQ(coeffs(&d.generic.data[0]), c.factor);
    EXPECT_EQ(coeffs(&d.res), c.factor);
  }
}

TEST_F(BivDec, ThreadsAndPrimeSizesGiveTheSameRecord) {
  std::mt19937_64 rng(11);
  bup_bz P = random_poly(rng, 4, 4, 12), Q = random_poly(rng, 3, 4, 12);
  biv_dec a, b, c;
  biv_dec_init(&a);
  biv_dec_init(&b);
  biv_dec_init(&c);
  for (unsigned type : {BIV_DEC_LEVELS, BIV_DEC_LEVELS_PSC, BIV_DEC_PSC, BIV_DEC_RESULTANT}) {
    ASSERT_EQ(bup_bz_decomposition(&a, &P, &Q, type, 62, 1), 1);
    ASSERT_EQ(bup_bz_decomposition(&b, &P, &Q, type, 62, 8), 1);
    ASSERT_EQ(bup_bz_decomposition(&c, &P, &Q, type, 8, 3), 1);
    EXPECT_TRUE(same_dec(a, b)) << type;
    EXPECT_EQ(a.nprimes, b.nprimes);
    EXPECT_TRUE(same_dec(a, c)) << type;
    EXPECT_GT(c.nprimes, a.nprimes);
  }
}

TEST_F(BivDec, ReportIsOneLine) {
  bup_bz P = poly(pair_P()), Q = poly(pair_Q());
  set_verbose(1);
  sarn_set_output(capture_output);
  captured_output.clear();
  biv_dec d;
  biv_dec_init(&d);
  ASSERT_EQ(bup_bz_decomposition(&d, &P, &Q, BIV_DEC_LEVELS, 62, 2), 1);
  const std::string &o = captured_output;
  ASSERT_EQ(o.rfind("ok  [reference ", 0), 0u) << o;
  EXPECT_EQ(std::count(o.begin(), o.end(), '\n'), 1);
  std::string tail = " primes of 62 bits (bound " + std::to_string(1) + "), shear 0, 2 component(s)]\n";
  EXPECT_NE(o.find(std::to_string(d.nprimes) + " primes of 62 bits (bound "), std::string::npos) << o;
  EXPECT_NE(o.find("), shear 0, 2 component(s)]\n"), std::string::npos) << o;
  (void)tail;
}

// ---------------------------------------------------------------------------
// The sheared mode.

TEST_F(BivDec, ShearedModeSearchesASeparatingShear) {
  // x^2 + y^2 - 1 and x meet at (0, 1) and (0, -1): not separated unsheared;
  // the second shear (-1) gives x' = x - y, R = x'^2 - 1, S_1 = y + x'.
  bup_bz P = poly({{1, 2, 0}, {1, 0, 2}, {-1, 0, 0}}), Q = poly({{1, 1, 0}});
  biv_dec d, e;
  biv_dec_init(&d);
  biv_dec_init(&e);
  zp64_set_modulus(1000003);
  HeapState before = HeapState::of(h);
  EXPECT_EQ(bup_bz_decomposition_sheared(&d, &P, &Q, BIV_NO_SHEAR, 62, 1), 0);
  EXPECT_EQ(HeapState::of(h), before);
  EXPECT_EQ(sarn_ts.sarn_zp64_mod.n, 1000003u);
  EXPECT_EQ(d.res.dim + d.nlevels + d.psc.dim + d.nprimes + d.shear, 0);
  for (int certify = 0; certify <= 1; certify++) {
    biv_set_certify(certify);
    set_verbose(1);
    sarn_set_output(capture_output);
    captured_output.clear();
    biv_dec *out = certify ? &e : &d;
    ASSERT_EQ(bup_bz_decomposition_sheared(out, &P, &Q, BIV_SHEAR_SEARCH, 62, 2), 1);
    const std::string &o = captured_output;
    EXPECT_EQ(std::count(o.begin(), o.end(), '\n'), 1) << o;
    EXPECT_NE(o.find(certify ? "), shear -1, 1 component(s), certified]\n" : "), shear -1, 1 component(s)]\n"),
              std::string::npos)
        << o;
    EXPECT_EQ(out->shear, -1);
    EXPECT_EQ(coeffs(&out->res), S({"-1", "0", "1"}));
    EXPECT_EQ(out->asym.dim + out->psc.dim, 0);
    ASSERT_EQ(out->nlevels, 1);
    EXPECT_EQ(coeffs(&out->generic.data[0]), S({"-1", "0", "1"}));
    EXPECT_TRUE(empty(&out->nongeneric.data[0]));
    ASSERT_EQ(out->blocks[0].dim, 2);
    EXPECT_EQ(coeffs(&out->blocks[0].data[0]), S({"0", "1"}));
    EXPECT_EQ(coeffs(&out->blocks[0].data[1]), S({"1"}));
  }
  EXPECT_TRUE(same_dec(d, e));
  EXPECT_EQ(sarn_ts.sarn_zp64_mod.n, 1000003u);
  // x y^2 + y + x and y + x meet at (0, 0), where lc_y of the first
  // vanishes: the sheared mode keeps that root in its level and certifies
  // without an asymptotic factor.
  bup_bz F = poly({{1, 1, 2}, {1, 0, 1}, {1, 1, 0}}), G = poly({{1, 0, 1}, {1, 1, 0}});
  biv_set_certify(1);
  ASSERT_EQ(bup_bz_decomposition_sheared(&e, &F, &G, BIV_NO_SHEAR, 62, 1), 1) << sarn_last_error_msg();
  EXPECT_EQ(e.asym.dim, 0);
  ASSERT_EQ(e.nlevels, 1);
  EXPECT_EQ(coeffs(&e.generic.data[0]), S({"0", "1"}));
}

TEST_F(BivDec, ShearedModeAgreesWithLevelsAcrossThreadsAndPrimes) {
  // The worked pair separates unsheared: levels x and x - 1, both generic,
  // as in the decomposition; threads and prime sizes do not change it.
  bup_bz P = poly(pair_P()), Q = poly(pair_Q());
  biv_dec lv, a, b, c;
  biv_dec *all[] = {&lv, &a, &b, &c};
  for (biv_dec *x : all) biv_dec_init(x);
  ASSERT_EQ(bup_bz_decomposition(&lv, &P, &Q, BIV_DEC_LEVELS, 62, 1), 1);
  ASSERT_EQ(bup_bz_decomposition_sheared(&a, &P, &Q, BIV_NO_SHEAR, 62, 1), 1);
  ASSERT_EQ(bup_bz_decomposition_sheared(&b, &P, &Q, BIV_SHEAR_SEARCH, 62, 8), 1);
  ASSERT_EQ(bup_bz_decomposition_sheared(&c, &P, &Q, BIV_SHEAR_SEARCH, 8, 3), 1);
  EXPECT_EQ(a.shear, 0);
  ASSERT_EQ(a.nlevels, 2);
  for (int k = 0; k < 2; k++) {
    EXPECT_TRUE(dup_bz_equal(&a.generic.data[k], &lv.generic.data[k])) << k;
    EXPECT_TRUE(empty(&a.nongeneric.data[k]));
  }
  EXPECT_TRUE(dup_bz_equal(&a.res, &lv.res));
  EXPECT_TRUE(same_dec(a, b));
  EXPECT_TRUE(same_dec(a, c));
  EXPECT_EQ(a.nprimes, b.nprimes);
  EXPECT_GE(c.nprimes, a.nprimes);
  // The separation is judged at the reference: mode 0 with no common point.
  bup_bz l1 = poly({{1, 0, 1}, {-1, 1, 0}}), l2 = poly({{1, 0, 1}, {-1, 1, 0}, {-1, 0, 0}});
  EXPECT_EQ(bup_bz_decomposition_sheared(&a, &l1, &l2, BIV_SHEAR_SEARCH, 62, 1), SARN_ENOSOL);
  EXPECT_STREQ(sarn_last_error_msg(), "the resultant is a constant");
  EXPECT_EQ(a.nlevels + a.res.dim + a.shear, 0);
}

TEST_F(BivDec, ShearedModeRevokesALevelNotGenericOverZ) {
  // P = y (y - 251) + x (x + 2y + 1), Q = y (y - 251)(y + 3) + x (x - y + 2)
  // meet at (0, 0) and (0, 251), which coincide modulo the reference 251:
  // there the level-2 stratum looks separated, but over Z it is not, so the
  // primes are revoked and the next reference shears.
  bup_bz P = poly({{1, 0, 2}, {-251, 0, 1}, {1, 2, 0}, {2, 1, 1}, {1, 1, 0}});
  bup_bz Q = poly({{1, 0, 3}, {3 - 251, 0, 2}, {-753, 0, 1}, {1, 2, 0}, {-1, 1, 1}, {2, 1, 0}});
  set_verbose(2);
  sarn_set_output(capture_output);
  captured_output.clear();
  biv_dec d;
  biv_dec_init(&d);
  ASSERT_EQ(bup_bz_decomposition_sheared(&d, &P, &Q, BIV_SHEAR_SEARCH, 8, 1), 1) << sarn_last_error_msg();
  const std::string &o = captured_output;
  EXPECT_NE(o.find("[reference 251: shear 0, "), std::string::npos) << o;
  EXPECT_NE(o.find("[level 2 not generic over Z] [the "), std::string::npos) << o;
  EXPECT_NE(d.shear, 0);
  for (int k = 0; k < d.nlevels; k++) EXPECT_TRUE(empty(&d.nongeneric.data[k])) << k;
}

}  // namespace
