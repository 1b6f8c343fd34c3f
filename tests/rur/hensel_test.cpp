// Hensel lifting: factors of known rational polynomials lifted from their
// images modulo one prime and compared with the originals (FLINT's rational
// polynomials as the reference), the last factor found by division, and the
// refusals that leave the outputs untouched.
#include "rur/hensel.h"

#include <flint/fmpq_poly.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "poly/dup_support.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

using Rng = std::mt19937_64;

struct QPoly : HostObject<fmpq_poly_struct, fmpq_poly_init, fmpq_poly_clear> {
  // From "num/den" strings of coefficients, constant first.
  QPoly(std::vector<std::string> cs = {}) {
    Host h;
    fmpq_t c;
    fmpq_init(c);
    for (size_t i = 0; i < cs.size(); i++) {
      fmpq_set_str(c, cs[i].c_str(), 10);
      fmpq_canonicalise(c);
      fmpq_poly_set_coeff_fmpq(v, (slong)i, c);
    }
    fmpq_clear(c);
  }
};

class Hensel : public InComputation {
 public:
  uint64_t p = sarn_prime_below(UINT64_C(1) << 30);
  std::vector<vec_zp64> ims;
  std::vector<const dup_zp64 *> imp;
  dup_bz F;
  mpz_t q;
  std::vector<dup_bz> out;
  std::vector<__mpz_struct> dens;

  // The images modulo p of the factors, F / q = their product.
  void setup(std::vector<QPoly *> gs) {
    QPoly f;
    {
      Host h;
      fmpq_poly_one(f.v);
      for (auto *g : gs) fmpq_poly_mul(f.v, f.v, g->v);
    }
    vec_bz_init(&F);
    vec_bz_resize(&F, (int)fmpq_poly_length(f.v), 0);
    for (int i = 0; i < F.dim; i++) fmpz_get_mpz(&F.data[i], f.v->coeffs + i);
    mpz_init(q);
    fmpz_get_mpz(q, f.v->den);
    ims.assign(gs.size(), vec_zp64{});
    imp.clear();
    for (size_t j = 0; j < gs.size(); j++) {
      vec_zp64_init(&ims[j]);
      image(&ims[j], gs[j]);
      imp.push_back(&ims[j]);
    }
    out.assign(gs.size(), dup_bz{});
    dens.assign(gs.size(), __mpz_struct{});
    for (size_t j = 0; j < gs.size(); j++) {
      vec_bz_init(&out[j]);
      dup_bz_set_si_array(&out[j], std::vector<int>{7}.data(), 1);
      mpz_init_set_ui(&dens[j], 77);
    }
  }
  void image(vec_zp64 *r, QPoly *g) {
    int n = (int)fmpq_poly_length(g->v);
    vec_zp64_resize(r, n, 0);
    uint64_t di = sarn_inv_mod_ui(fmpz_fdiv_ui(g->v->den, p), p);
    for (int i = 0; i < n; i++)
      r->data[i] = (uint64_t)((unsigned __int128)fmpz_fdiv_ui(g->v->coeffs + i, p) * di % p);
  }
  int run(int r, int maxbits) {
    return dup_bz_hensel_monic(out.data(), dens.data(), &F, q, imp.data(), r, p, maxbits);
  }
  int default_bits() {
    int b = (int)mpz_sizeinbase(q, 2);
    for (int i = 0; i < F.dim; i++) b = std::max(b, (int)mpz_sizeinbase(&F.data[i], 2));
    return 2 * (F.dim + 127 + 2 * b);
  }
  // Factor j equals g.
  testing::AssertionResult is(int j, QPoly &g) {
    Host h;
    fmpq_poly_t got;
    fmpq_poly_init(got);
    fmpz_poly_t num;
    fmpz_poly_init(num);
    for (int i = 0; i < out[j].dim; i++) fmpz_poly_set_coeff_mpz(num, i, &out[j].data[i]);
    fmpq_poly_set_fmpz_poly(got, num);
    fmpz_t d;
    fmpz_init(d);
    fmpz_set_mpz(d, &dens[j]);
    fmpq_poly_scalar_div_fmpz(got, got, d);
    bool same = fmpq_poly_equal(got, g.v) && fmpz_equal(d, g.v->den);
    char *str = fmpq_poly_get_str_pretty(got, "t");
    std::string s = str;
    flint_free(str);
    fmpq_poly_clear(got);
    fmpz_poly_clear(num);
    fmpz_clear(d);
    if (same) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "factor " << j << " is " << s;
  }
  bool untouched() {
    for (size_t j = 0; j < out.size(); j++)
      if (out[j].dim != 1 || mpz_cmp_ui(&out[j].data[0], 7) != 0 || mpz_cmp_ui(&dens[j], 77) != 0) return false;
    return true;
  }
};

TEST_F(Hensel, TwoFactorsInTheCallersOrder) {
  QPoly lin({"-1/3", "1"}), quad({"-2", "0", "1"});
  setup({&lin, &quad});
  ASSERT_EQ(run(2, default_bits()), 1);
  EXPECT_TRUE(is(0, lin));
  EXPECT_TRUE(is(1, quad));
  ASSERT_EQ(out[0].dim, 2);
  EXPECT_EQ(mpz_cmp_si(&out[0].data[0], -1), 0);
  EXPECT_EQ(mpz_cmp_ui(&dens[0], 3), 0);
}

TEST_F(Hensel, ManyFactorsWithLargeCoefficients) {
  Rng rng(7);
  gmp_randstate_t st;
  gmp_randinit_default(st);
  std::vector<QPoly *> gs;
  int degs[] = {3, 1, 2, 4, 1};
  for (int d : degs) {
    std::vector<std::string> cs;
    mpz_t a, b;
    mpz_inits(a, b, nullptr);
    for (int i = 0; i < d; i++) {
      mpz_urandomb(a, st, 90 + (unsigned)(rng() % 60));
      if (rng() % 2) mpz_neg(a, a);
      mpz_urandomb(b, st, 40);
      mpz_add_ui(b, b, 1);
      cs.push_back(std::string(mpz_get_str(nullptr, 10, a)) + "/" + mpz_get_str(nullptr, 10, b));
    }
    mpz_clears(a, b, nullptr);
    cs.push_back("1");
    gs.push_back(new QPoly(cs));
  }
  gmp_randclear(st);
  setup(gs);
  ASSERT_EQ(run((int)gs.size(), default_bits()), 1);
  for (size_t j = 0; j < gs.size(); j++) EXPECT_TRUE(is((int)j, *gs[j]));
  for (auto *g : gs) delete g;
}

// t - 1/3 reconstructs modulo p^2 already, t^2 + c with c of 100 bits needs
// about 200 bits: with the modulus stopped at p^4 (120 bits) only the
// division by the small factor can find it.
TEST_F(Hensel, LastFactorByDivision) {
  QPoly lin({"-1/3", "1"}), big({"1267650600228229401496703205653", "0", "1"});
  setup({&big, &lin});
  ASSERT_EQ(run(2, 4 * 30), 1);
  EXPECT_TRUE(is(0, big));
  EXPECT_TRUE(is(1, lin));
}

TEST_F(Hensel, RefusalsLeaveTheOutputsUntouched) {
  QPoly a({"-1", "1"}), b({"1", "1"}), c({"-2", "0", "1"});
  setup({&a, &b, &c});
  EXPECT_EQ(run(1, default_bits()), 0);
  EXPECT_TRUE(untouched());
  EXPECT_EQ(run(65, default_bits()), 0);
  EXPECT_TRUE(untouched());
  // Below the bits of p^2: refused before any step.
  EXPECT_EQ(run(3, 59), 0);
  EXPECT_TRUE(untouched());
  // F / q not monic.
  mpz_mul_ui(q, q, 2);
  EXPECT_EQ(run(3, default_bits()), 0);
  EXPECT_TRUE(untouched());
  mpz_divexact_ui(q, q, 2);
  EXPECT_EQ(run(3, default_bits()), 1);
  // A common factor modulo p: (t - 1) and (t - 1)(t + 1) as images.
  QPoly ab;
  {
    Host h;
    fmpq_poly_mul(ab.v, a.v, b.v);
  }
  vec_zp64 both;
  vec_zp64_init(&both);
  image(&both, &ab);
  imp[1] = &both;
  // F / q of the right degree for these images: (t - 1)^2 (t + 1).
  QPoly f;
  {
    Host h;
    fmpq_poly_mul(f.v, ab.v, a.v);
  }
  vec_bz_resize(&F, 4, 0);
  for (int i = 0; i < 4; i++) fmpz_get_mpz(&F.data[i], f.v->coeffs + i);
  mpz_set_ui(q, 1);
  for (auto &o : out) dup_bz_set_si_array(&o, std::vector<int>{7}.data(), 1);
  for (auto &d : dens) mpz_set_ui(&d, 77);
  EXPECT_EQ(run(2, default_bits()), 0);
  EXPECT_TRUE(untouched());
}

}  // namespace
