// The pieces of the RUR modulo a prime: separation test, coordinates from
// strata and of linear variables, multiplicities, the check against a system
// and the writers, over the 32- and 64-bit primes.  Coordinates are checked
// by evaluation at the roots of f: g(t0) / f'(t0) must be the point's value.
#include "rur/rur_zp.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "poly/bup_zp.h"
#include "poly/dup_zp.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_state_impl.h"
#include "test_support.h"
#include "types/primes.h"

namespace {

const uint32_t P32 = 1073741789;              // below 2^30
const uint64_t P64 = 4611686018427387847ull;  // below 2^62

class RurZp : public MarkedHeapTest {
 protected:
  void SetUp() override {
    MarkedHeapTest::SetUp();
    zp32_set_modulus(P32);
    zp64_set_modulus(P64);
  }
};

uint32_t md(int64_t v) { return (uint32_t)(((v % (int64_t)P32) + P32) % P32); }

// A polynomial from its coefficients (constant first), reduced mod P32.
void poly(dup_zp32 *out, std::vector<int64_t> c) {
  vec_zp32_init(out);
  for (size_t i = 0; i < c.size(); i++) {
    uint32_t v = md(c[i]);
    dup_zp32_set_coeff(out, (int)i, &v);
  }
  dup_zp32_normalize(out);
}

// (t - r_1) ... (t - r_k).
void from_roots(dup_zp32 *out, std::vector<int64_t> roots) {
  poly(out, {1});
  for (int64_t r : roots) {
    dup_zp32 lin;
    poly(&lin, {-r, 1});
    dup_zp32_mul(out, out, &lin);
  }
}

uint32_t eval(const dup_zp32 *a, int64_t t) {
  uint32_t x = md(t), r;
  dup_zp32_eval(&r, a, &x);
  return r;
}

// g(t0) / f'(t0).
uint32_t coord_at(const dup_zp32 *g, const dup_zp32 *f, int64_t t0) {
  dup_zp32 fp;
  vec_zp32_init(&fp);
  dup_zp32_derivative(&fp, f);
  return (uint32_t)((uint64_t)eval(g, t0) * sarn_inv_mod_ui(eval(&fp, t0), P32) % P32);
}

// A bivariate generator from its x-coefficients (each a polynomial in t).
void gen(bup_zp32 *out, std::vector<std::vector<int64_t>> cs) {
  bup_zp32_init(out);
  bup_zp32_resize(out, (int)cs.size(), 0);
  for (size_t j = 0; j < cs.size(); j++) {
    dup_zp32 c;
    poly(&c, cs[j]);
    out->data[j] = c;
  }
}

// lc (x - a)^k with polynomial a(t) and lc(t): coefficients by the binomials.
void power_gen(bup_zp32 *out, const dup_zp32 *lc, const dup_zp32 *a, int k) {
  bup_zp32_init(out);
  bup_zp32_resize(out, k + 1, 0);
  dup_zp32 ma, pw;
  vec_zp32_init(&ma);
  dup_zp32_neg(&ma, a);
  for (int m = 0; m <= k; m++) {
    uint64_t binom = 1;
    for (int i = 0; i < m; i++) binom = binom * (uint64_t)(k - i) / (uint64_t)(i + 1);
    poly(&pw, {1});
    for (int i = 0; i < k - m; i++) dup_zp32_mul(&pw, &pw, &ma);
    dup_zp32_mul(&pw, &pw, lc);
    uint32_t b = md((int64_t)binom);
    vec_zp32_init(&out->data[m]);
    dup_zp32_scalar_mul(&out->data[m], &pw, &b);
  }
}

TEST_F(RurZp, SeparationTest) {
  dup_zp32 fk, lc, a;
  from_roots(&fk, {3, 7, 11});
  poly(&lc, {2, 0, 1});
  poly(&a, {5, -1, 4});
  for (int k = 1; k <= 4; k++) {
    bup_zp32 S;
    power_gen(&S, &lc, &a, k);
    EXPECT_EQ(rur_zp32_separated(&S, &fk), 1) << k;
    // Perturbing a coefficient below the top two breaks the recurrence; the
    // top two only fix a (x-degree 1 always separates).
    uint32_t one = 1;
    dup_zp32_set_coeff(&S.data[0], 0, &one);
    dup_zp32_add(&S.data[0], &S.data[0], &fk);  // adding fk changes nothing modulo fk
    EXPECT_EQ(rur_zp32_separated(&S, &fk), k == 1 ? 1 : 0) << k;
  }
  // A multiplicity that is a multiple of p: k lc vanishes.
  zp32_set_modulus(3);
  dup_zp32 f3;
  poly(&f3, {1, 1});
  bup_zp32 S3;
  gen(&S3, {{2}, {0}, {0}, {1}});  // (x - 1)^3 = x^3 - 1 modulo 3
  std::string msg;
  EXPECT_EQ(catch_code([&] { rur_zp32_separated(&S3, &f3); }, &msg), SARN_EPRIME);
  EXPECT_EQ(msg, "separation test: 3 lc is not invertible modulo f");
  zp32_set_modulus(P32);
}

TEST_F(RurZp, SeparationTest64) {
  zp64_set_modulus(P64);
  dup_zp64 fk;
  vec_zp64_init(&fk);
  uint64_t c[] = {P64 - 6, 11, P64 - 6, 1};  // (t - 1)(t - 2)(t - 3)
  for (int i = 0; i < 4; i++) dup_zp64_set_coeff(&fk, i, &c[i]);
  // (x - t)^2 = x^2 - 2 t x + t^2, and a changed constant term.
  bup_zp64 S;
  bup_zp64_init(&S);
  bup_zp64_set_coeff_xy(&S, 2, 0, 1);
  bup_zp64_set_coeff_xy(&S, 1, 1, P64 - 2);
  bup_zp64_set_coeff_xy(&S, 0, 2, 1);
  EXPECT_EQ(rur_zp64_separated(&S, &fk), 1);
  bup_zp64_set_coeff_xy(&S, 0, 0, 1);
  EXPECT_EQ(rur_zp64_separated(&S, &fk), 0);
}

TEST_F(RurZp, CoordinateFromStrata) {
  // f = (t - 1)(t - 2)(t - 3).  Level 1: (t - 3) x + t^2 - 3 t, which
  // vanishes at t = 3 and gives x = -t at t = 1, 2; level 2: (x - 5)^2 over
  // the root 3.
  dup_zp32 f, g;
  from_roots(&f, {1, 2, 3});
  vec_zp32_init(&g);
  bivlex_zp32 biv;
  biv.ngens = 2;
  biv.var = 1;
  bup_zp32 gens[2];
  gen(&gens[0], {{0, -3, 1}, {-3, 1}});
  gen(&gens[1], {{25}, {-10}, {1}});
  biv.gens = gens;
  ASSERT_EQ(rur_zp32_coord_from_bivlex(&g, &f, &biv, 1), 1);
  EXPECT_EQ(coord_at(&g, &f, 1), md(-1));
  EXPECT_EQ(coord_at(&g, &f, 2), md(-2));
  EXPECT_EQ(coord_at(&g, &f, 3), 5u);
  EXPECT_LT(g.dim, f.dim);
  // The same with the strata given, a constant stratum in between.
  bup_zp32 strata;
  bup_zp32_init(&strata);
  bup_zp32_resize(&strata, 3, 0);
  from_roots(&strata.data[0], {1, 2});
  poly(&strata.data[1], {1});
  from_roots(&strata.data[2], {3});
  bup_zp32 gens3[3] = {gens[0], gens[0], gens[1]};
  bivlex_zp32 biv3 = {3, 1, gens3};
  dup_zp32 g3;
  vec_zp32_init(&g3);
  ASSERT_EQ(rur_zp32_coord_from_strata(&g3, &f, &biv3, &strata, 1), 1);
  EXPECT_TRUE(dup_zp32_equal(&g3, &g));
  // A second level that does not separate: refused only when tested.
  gen(&gens[1], {{26}, {-10}, {1}});
  EXPECT_EQ(rur_zp32_coord_from_bivlex(&g, &f, &biv, 1), 0);
  EXPECT_EQ(rur_zp32_coord_from_bivlex(&g, &f, &biv, 0), 1);
  // Strata that leave a factor of f.
  bivlex_zp32 one = {1, 1, gens};
  EXPECT_EQ(rur_zp32_coord_from_bivlex(&g, &f, &one, 1), -1);
  // A generator of x-degree 0.
  bup_zp32 flat;
  gen(&flat, {{1, 1}});
  bivlex_zp32 bad = {1, 1, &flat};
  std::string msg;
  EXPECT_EQ(catch_code([&] { rur_zp32_coord_from_bivlex(&g, &f, &bad, 1); }, &msg), SARN_EINPUT);
  EXPECT_EQ(msg, "bivariate generator of degree 0 in x_j: the eliminant is passed apart");
}

TEST_F(RurZp, LinearCoordinate) {
  // f = (t - 1)(t - 2)(t - 4), y = t, z has numerator g_z with z = t^2 at
  // the roots; x = 3 + 2 y - z.
  dup_zp32 f, fp;
  from_roots(&f, {1, 2, 4});
  vec_zp32_init(&fp);
  dup_zp32_derivative(&fp, &f);
  dup_zp32 *coords = coords_init_zp32(3);
  dup_zp32 t2;
  poly(&t2, {0, 0, 1});
  dup_zp32_mulmod(&coords[2], &t2, &fp, &f);
  const int vars[] = {1, 2};
  const uint32_t coefs[] = {2, md(-1)};
  rur_zp32_linear_coord(&coords[0], &f, 3, vars, coefs, 2, 1, coords);
  for (int64_t t0 : {1, 2, 4}) EXPECT_EQ(coord_at(&coords[0], &f, t0), md(3 + 2 * t0 - t0 * t0)) << t0;
  coords_clear_zp32(coords, 3);
}

TEST_F(RurZp, Multiplicities) {
  dup_zp32 chi, f;
  from_roots(&chi, {1, 1, 2});
  from_roots(&f, {1, 2});
  rurparam_zp32 param;
  rurparam_zp32_init(&param);
  multiplicities_of_chi_zp32(&param, &chi, &f, 3);
  ASSERT_EQ(param.mfac.dim, 2);
  dup_zp32 a, b;
  from_roots(&a, {2});
  from_roots(&b, {1});
  EXPECT_TRUE(dup_zp32_equal(&param.mfac.data[0], &a));
  EXPECT_TRUE(dup_zp32_equal(&param.mfac.data[1], &b));
  EXPECT_EQ(param.mfac_exps.data[0], 1);
  EXPECT_EQ(param.mfac_exps.data[1], 2);
  // deg chi = deg f: f itself with exponent 1.
  multiplicities_of_zp32(&param.mfac, &param.mfac_exps, &f, &f);
  ASSERT_EQ(param.mfac.dim, 1);
  EXPECT_TRUE(dup_zp32_equal(&param.mfac.data[0], &f));
  EXPECT_EQ(param.mfac_exps.data[0], 1);
  std::string msg;
  EXPECT_EQ(catch_code([&] { multiplicities_of_chi_zp32(&param, &chi, &f, 4); }, &msg), SARN_EINTERNAL);
  EXPECT_EQ(msg, "characteristic polynomial of degree 3 on a quotient of dimension 4");
  // Factors that do not multiply to f.
  dup_zp32 wrong;
  from_roots(&wrong, {1, 3});
  EXPECT_EQ(catch_code([&] { multiplicities_of_zp32(&param.mfac, &param.mfac_exps, &chi, &wrong); }, &msg),
            SARN_EINTERNAL);
  EXPECT_EQ(msg, "the squarefree factors of the characteristic polynomial do not multiply to the eliminant");
  rurparam_zp32_clear(&param);
  EXPECT_EQ(param.D, -1);
}

// {x^2 + y^2 - 5, x y - 2}: the points (1, 2), (2, 1), (-1, -2), (-2, -1).
void circle_system(polys_zp32 *sys) {
  const int counts[] = {3, 2};
  polys_zp32_init(sys, 2, 2, counts);
  const int rows[] = {2, 0, 0, 2, 0, 0, 1, 1, 0, 0};
  const int64_t cs[] = {1, 1, -5, 1, -2};
  for (int i = 0; i < 10; i++) sys->exps.data[i] = rows[i];
  for (int i = 0; i < 5; i++) sys->coeffs.data[i] = md(cs[i]);
}

// The parameterization by y: f = (t - 2)(t - 1)(t + 2)(t + 1), x = 2 / t.
void circle_param(rurparam_zp32 *param) {
  rurparam_zp32_init(param);
  bup_zp32_resize(&param->polys, 2, 0);
  from_roots(&param->polys.data[0], {2, 1, -2, -1});
  const dup_zp32 *f = &param->polys.data[0];
  dup_zp32 t, inv, fp;
  poly(&t, {2});
  vec_zp32_init(&inv);
  vec_zp32_init(&fp);
  dup_zp32 lin;
  poly(&lin, {0, 1});
  ASSERT_TRUE(dup_zp32_invmod(&inv, &lin, f));
  dup_zp32_derivative(&fp, f);
  dup_zp32_mulmod(&inv, &inv, &t, f);
  dup_zp32_mulmod(&param->polys.data[1], &inv, &fp, f);
  param->sep = 1;
  param->fail_var = -1;
  param->ok = 1;
  param->D = 4;
}

TEST_F(RurZp, CheckAgainstTheSystem) {
  polys_zp32 sys;
  circle_system(&sys);
  rurparam_zp32 param;
  circle_param(&param);
  EXPECT_EQ(rur_zp32_check(&sys, &param), 1);
  // The result record, every variable with its numerator.
  rur_zp32 rur = {};
  vec_intgr_init(&rur.form);
  bup_zp32_init(&rur.polys);
  bup_zp32_init(&rur.mfac);
  vec_intgr_init(&rur.mfac_exps);
  assemble_result_zp32(&rur, &param, 2, 1);
  rur.nvars = 2;
  rur.sep_var = 1;
  EXPECT_EQ(rur_zp32_check_rur(&sys, &rur), 1);
  rur.nvars = 3;
  EXPECT_EQ(rur_zp32_check_rur(&sys, &rur), 0);
  rur.nvars = 2;
  // A changed numerator coefficient.
  param.polys.data[1].data[0] = (param.polys.data[1].data[0] + 1) % P32;
  EXPECT_EQ(rur_zp32_check(&sys, &param), 0);
  param.polys.data[1].data[0] = (param.polys.data[1].data[0] + P32 - 1) % P32;
  EXPECT_EQ(rur_zp32_check(&sys, &param), 1);
  // Incomplete, or a wrong count of polynomials.
  param.ok = 0;
  EXPECT_EQ(rur_zp32_check(&sys, &param), 0);
  param.ok = 1;
  EXPECT_EQ(check_res(&sys, &rur.polys, 1), 0);
  // A non-squarefree f.
  rurparam_zp32 sq;
  circle_param(&sq);
  from_roots(&sq.polys.data[0], {2, 2, 1, -2, -1});
  EXPECT_EQ(rur_zp32_check(&sys, &sq), 0);
  // A system without terms passes, and a zero polynomial among others.
  polys_zp32 empty;
  const int none[] = {0, 0};
  polys_zp32_init(&empty, 2, 2, none);
  EXPECT_EQ(rur_zp32_check(&empty, &param), 1);
  polys_zp32_clear(&empty);
  polys_zp32_clear(&sys);
}

std::string written(void (*fn)(FILE *, const void *), const void *rec) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&buf, &len);
  fn(f, rec);
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

TEST_F(RurZp, Writers) {
  rurparam_zp32 param;
  rurparam_zp32_init(&param);
  bup_zp32_resize(&param.polys, 3, 0);
  poly(&param.polys.data[0], {2, 3, 1});
  poly(&param.polys.data[1], {-1});
  bup_zp32_resize(&param.mfac, 1, 0);
  poly(&param.mfac.data[0], {2, 3, 1});
  vec_intgr_resize(&param.mfac_exps, 1, 0);
  param.mfac_exps.data[0] = 2;
  param.sep = 1;
  auto pw = [](FILE *o, const void *r) { rurparam_zp32_write(o, (const rurparam_zp32 *)r, 3); };
  EXPECT_EQ(written(pw, &param), "sep 2\nf 3 2 3 1\nnum 1 1 1073741788\nnum 3 0\nmfac 2 3 2 3 1\n");
  rur_zp32 rur = {};
  vec_intgr_init(&rur.form);
  bup_zp32_init(&rur.polys);
  bup_zp32_init(&rur.mfac);
  vec_intgr_init(&rur.mfac_exps);
  rur.nvars = 2;
  rur.sep_var = 0;
  vec_intgr_resize(&rur.form, 2, 0);
  rur.form.data[0] = 1;
  rur.form.data[1] = 0;
  bup_zp32_resize(&rur.polys, 3, 0);
  poly(&rur.polys.data[0], {2, 3, 1});
  poly(&rur.polys.data[1], {0, 3, 0});
  poly(&rur.polys.data[2], {7});
  auto rw = [](FILE *o, const void *r) { rur_zp32_write(o, (const rur_zp32 *)r); };
  EXPECT_EQ(written(rw, &rur), "sep_lin 1 0\nsep_var 1\nf 3 2 3 1\nnum 1 2 0 3\nnum 2 1 7\n");
  rur_zp32_clear(&rur);
  EXPECT_EQ(rur.sep_var, -1);
  // The 64-bit writer prints 64-bit residues.
  rurparam_zp64 p64;
  rurparam_zp64_init(&p64);
  bup_zp64_resize(&p64.polys, 1, 0);
  uint64_t big = P64 - 1;
  dup_zp64_set_coeff(&p64.polys.data[0], 0, &big);
  p64.sep = 0;
  auto w64 = [](FILE *o, const void *r) { rurparam_zp64_write(o, (const rurparam_zp64 *)r, 1); };
  EXPECT_EQ(written(w64, &p64), "sep 1\nf 1 4611686018427387846\n");
}

}  // namespace
