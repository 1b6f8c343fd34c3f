// The modular host entries: the reduced basis and the RUR of the circle and
// hyperbola {x^2 + y^2 - 5, xy - 2} modulo 65521 with known values, the
// search's result checked against the basis with FLINT (each polynomial
// vanishes at x_i = g_i/f' modulo f), multiplicities, the tables on
// {x^2, y^2 - 1} and {x - 3, y + 2} modulo 101 (minimal and characteristic
// polynomials, levels, the missing row, another prime and another thread),
// the coordinate from levels, the settings, the refusals, every failing copy
// and interrupts.
#include <flint/nmod_poly.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api/vemo.h"
#include "api/vemo_impl.h"
#include "groebner/gb_f4c.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "rur/rur_drv.h"
#include "rur/rur_zp_log.h"
#include "types/primes.h"

namespace {

using U = std::vector<uint32_t>;
using Term = std::pair<std::vector<int>, long>;  // exponents, coefficient
using Poly = std::vector<Term>;

// A system in host layout: integer coefficients (GMP, host memory) and
// their residues modulo p.
struct Sys {
  // The exponents of all terms lie in one flat array, nvars per term, polynomial after polynomial;
  // nterms says where one polynomial ends and the next begins.
  int nvars = 0;
  std::vector<int> nterms, exps;
  std::vector<long> c;
  // z owns the integers and zp only points into it, in the order of c. Once zp is filled, z must
  // not grow, as a reallocation would leave the pointers dangling.
  std::vector<__mpz_struct> z;
  std::vector<mpz_srcptr> zp;
  Sys(int n, const std::vector<Poly> &polys) : nvars(n) {
    for (auto &P : polys) {
      nterms.push_back((int)P.size());
      for (auto &t : P) {
        exps.insert(exps.end(), t.first.begin(), t.first.end());
        c.push_back(t.second);
      }
    }
    // The vector gets its final size before any address is taken, which is why the integers are
    // initialised in place rather than pushed one at a time.
    z.resize(c.size());
    for (size_t i = 0; i < c.size(); i++) mpz_init_set_si(&z[i], c[i]);
    for (auto &x : z) zp.push_back(&x);
  }
  // A copy would share the limbs of z and clear them twice, and its zp would still point into the
  // source.
  Sys(const Sys &) = delete;
  ~Sys() {
    for (auto &x : z) mpz_clear(&x);
  }
  int npolys() const { return (int)nterms.size(); }
  U residues(uint32_t p) const {
    U r;
    for (long v : c) r.push_back((uint32_t)(((v % (long)p) + (long)p) % (long)p));
    return r;
  }
};

// A reduced basis modulo p as the host reads it from a vemo_gb_t.
struct Basis {
  // Plain vectors that own their data, so a basis outlives the handle it was read from. res has
  // one residue for each row of nvars exponents in exps.
  int nvars = 0;
  std::vector<int> nterms, exps;
  U res;
  int npolys() const { return (int)nterms.size(); }
};

// Computes the basis modulo p and copies it out: the handle gives the polynomial and term counts
// first, the buffers are sized from them, and one call fills all three. A null handle yields an
// empty basis after the failed status check, so npolys() is then 0.
Basis basis_of(const Sys &s, uint32_t p) {
  int st = 0;
  vemo_gb_t *h = vemo_gb_f4c_modp(s.nvars, s.npolys(), s.nterms.data(), s.exps.data(), s.zp.data(), (int)p, &st);
  EXPECT_EQ(st, 1);
  Basis b;
  if (!h) return b;
  b.nvars = s.nvars;
  b.nterms.resize((size_t)vemo_gb_npolys(h));
  const int T = vemo_gb_nterms_total(h);
  b.exps.resize((size_t)T * (size_t)s.nvars);
  b.res.resize((size_t)T);
  vemo_gb_get(h, b.nterms.data(), b.exps.data(), b.res.data());
  vemo_gb_free(h);
  return b;
}

// The caller owns the handle and frees it with vemo_rur_free. Some failures return null and others
// a handle that carries the status, so tests look at both the pointer and st.
vemo_rur_modp_t *rur_of(const Basis &b, uint32_t p, int sepvar, int search, int plan, int *st) {
  return vemo_rur_modp(b.nvars, b.npolys(), b.nterms.data(), b.exps.data(), b.res.data(), p, sepvar, search, plan, st);
}

// The table belongs to the thread that calls this: computing with it on another thread is refused.
// The caller releases it with vemo_table_free.
vemo_table_t *table_of(const Basis &b, uint32_t p, int var, int full, int *st) {
  return vemo_table_open(b.nvars, b.npolys(), b.nterms.data(), b.exps.data(), b.res.data(), p, var, full, st);
}

// Vector 0 is f and vector i the numerator of the i-th variable, lowest coefficient first, so 8y^2
// - 20 comes back as {p - 20, 0, 8}.
U vec(const vemo_rur_modp_t *h, int i) {
  U v((size_t)vemo_rur_veclen(h, i));
  vemo_rur_getvec(h, i, v.data());
  return v;
}

// Each basis polynomial P of total degree d satisfies P(g/f') f'^d = 0
// modulo f, computed with FLINT's nmod_poly.
bool vanishes(const Basis &b, const vemo_rur_modp_t *h, uint32_t p) {
  // Multiplying by f'^d clears the denominators, so no inverse of f' is needed: a term of degree
  // deg gets the missing d - deg factors f'. For xy - 2 the sum is g_x g_y - 2 f'^2, which must
  // reduce to zero modulo f.
  nmod_poly_t f, df, acc, term, g;
  nmod_poly_init(f, p);
  nmod_poly_init(df, p);
  nmod_poly_init(acc, p);
  nmod_poly_init(term, p);
  nmod_poly_init(g, p);
  auto load = [&](nmod_poly_t out, const U &v) {
    nmod_poly_zero(out);
    for (size_t i = 0; i < v.size(); i++) nmod_poly_set_coeff_ui(out, (slong)i, v[i]);
  };
  load(f, vec(h, 0));
  nmod_poly_derivative(df, f);
  // Modulo a nonzero constant every polynomial reduces to zero and the check would prove nothing,
  // so f must have positive degree.
  bool ok = nmod_poly_degree(f) >= 1;
  size_t t = 0;
  for (int i = 0; i < b.npolys() && ok; i++) {
    int d = 0;
    // This pass only finds the total degree d and reads at t + k; t itself moves in the second
    // pass, which needs d from its first term on.
    for (int k = 0; k < b.nterms[i]; k++) {
      int deg = 0;
      for (int v = 0; v < b.nvars; v++) deg += b.exps[(t + k) * b.nvars + v];
      d = std::max(d, deg);
    }
    nmod_poly_zero(acc);
    for (int k = 0; k < b.nterms[i]; k++, t++) {
      nmod_poly_one(term);
      int deg = 0;
      for (int v = 0; v < b.nvars; v++) {
        const int e = b.exps[t * b.nvars + v];
        deg += e;
        load(g, vec(h, v + 1));
        for (int j = 0; j < e; j++) nmod_poly_mulmod(term, term, g, f);
      }
      // A term already of degree d gets no factor here, while a constant term gets all d of them.
      for (int j = deg; j < d; j++) nmod_poly_mulmod(term, term, df, f);
      nmod_poly_scalar_mul_nmod(term, term, b.res[t]);
      nmod_poly_add(acc, acc, term);
    }
    ok = nmod_poly_is_zero(acc);
  }
  // The FLINT types are arrays of length one, so the list holds pointers to them and the originals
  // are cleared.
  for (auto *x : {f, df, acc, term, g}) nmod_poly_clear(x);
  return ok;
}

// {x^2 + y^2 - 5, xy - 2}: four points (+-1, +-2), (+-2, +-1).
const Sys &circle_hyperbola() {
  // Built at the first call and shared by the tests. A caller that pushes a GMP level must fetch
  // it beforehand, so that its integers are in host memory and outlast the level.
  static const Sys s(2, {{{{2, 0}, 1}, {{0, 2}, 1}, {{0, 0}, -5}}, {{{1, 1}, 1}, {{0, 0}, -2}}});
  return s;
}

// Katsura-n in n + 1 variables.
std::vector<Poly> katsura(int n) {
  // Equation m, for m below n, is the sum over l from -n to n of u_|l| u_|m-l|, minus u_m; a
  // linear equation closes the system. For n = 1 this gives u0^2 + 2u1^2 - u0 and u0 + 2u1 - 1.
  const int nv = n + 1;
  std::vector<Poly> out;
  auto idx = [](int l) { return l < 0 ? -l : l; };
  for (int m = 0; m < n; m++) {
    // Keyed by exponent vector, so equal products add up: the terms for l = 1 and l = -1 at m = 0
    // both give u1^2 and leave the coefficient 2.
    std::map<std::vector<int>, long> P;
    for (int l = -n; l <= n; l++) {
      const int a = idx(l), b = idx(m - l);
      // Variables stop at u_n. With n = 4, m = 1 and l = -4 the second index would be 5, so the
      // product is dropped.
      if (b > n) continue;
      std::vector<int> e(nv, 0);
      e[a]++;
      e[b]++;
      P[e] += 1;
    }
    std::vector<int> e(nv, 0);
    e[m] = 1;
    // The other terms have degree 2, so this key is new and the coefficient becomes -1.
    P[e] -= 1;
    Poly Q;
    for (auto &kv : P)
      if (kv.second) Q.push_back({kv.first, kv.second});
    out.push_back(Q);
  }
  Poly L;
  for (int l = 0; l <= n; l++) {
    std::vector<int> e(nv, 0);
    e[l] = 1;
    L.push_back({e, l == 0 ? 1 : 2});
  }
  L.push_back({std::vector<int>(nv, 0), -1});
  out.push_back(L);
  return out;
}

class VemoModp : public ::testing::Test {
 protected:
  void SetUp() override { vemo_set_verbose(0); }
};

// Known values for a case small enough to check by hand, then the same system through the search,
// where the identity modulo f is checked instead of fixed coefficients.
TEST_F(VemoModp, BasisAndRurOfTheCircleAndHyperbola) {
  const uint32_t p = 65521;
  const Basis b = basis_of(circle_hyperbola(), p);
  ASSERT_EQ(b.npolys(), 3);
  // {xy - 2, x^2 + y^2 - 5, y^3 + 2x - 5y}, each leading term first.
  EXPECT_EQ(b.nterms, (std::vector<int>{2, 3, 3}));
  // Two exponents for each of the 2 + 3 + 3 terms. The third polynomial is y(x^2 + y^2 - 5) - x(xy
  // - 2).
  EXPECT_EQ(b.exps, (std::vector<int>{1, 1, 0, 0, 2, 0, 0, 2, 0, 0, 0, 3, 1, 0, 0, 1}));
  EXPECT_EQ(b.res, (U{1, p - 2, 1, 1, p - 5, 1, 2, p - 5}));

  int st = 0;
  vemo_rur_modp_t *h = rur_of(b, p, 0, 0, 0, &st);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(h->status, 1);
  // The monomials that no leading term xy, x^2 or y^3 divides are 1, y, x and y^2, hence dimension
  // 4.
  EXPECT_EQ(vemo_rur_dim(h), 4);
  // Variables are numbered from 1. Given 0 and no search, the call settles on y, which separates
  // the points since it takes the four values 1, -1, 2 and -2.
  EXPECT_EQ(vemo_rur_sepvar(h), 2);
  ASSERT_EQ(vemo_rur_nvecs(h), 3);
  EXPECT_EQ(vec(h, 0), (U{4, 0, p - 5, 0, 1}));   // f = y^4 - 5y^2 + 4
  // At y = 1 this is -12 and f' = 4y^3 - 10y is -6, so x = 2, as xy = 2 demands.
  EXPECT_EQ(vec(h, 1), (U{p - 20, 0, 8}));        // x: 8y^2 - 20
  // The product y f' is left unreduced, with degree 4 and five entries; modulo f it would be 10y^2
  // - 16.
  EXPECT_EQ(vec(h, 2), (U{0, 0, p - 10, 0, 4}));  // y: t f'
  // The sevens show that both entries are written, the zero included.
  int form[2] = {7, 7};
  vemo_rur_seplin(h, form);
  EXPECT_EQ(form[0], 0);
  EXPECT_EQ(form[1], 1);
  EXPECT_EQ(vemo_rur_nmult(h), 0);
  EXPECT_TRUE(vanishes(b, h, p));
  vemo_rur_free(h);

  // The search by the plan "variables" ignores the variable given.
  h = rur_of(b, p, 1, 1, vemo_sep_strategy("variables"), &st);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(vemo_rur_dim(h), 4);
  EXPECT_TRUE(vanishes(b, h, p));
  vemo_rur_free(h);
}

TEST_F(VemoModp, LinearFormAndMultiplicities) {
  const uint32_t p = 65521;
  // {x^2 - 2, y^2 - 3}: no variable separates, a form with two entries does.
  const Sys s(2, {{{{2, 0}, 1}, {{0, 0}, -2}}, {{{0, 2}, 1}, {{0, 0}, -3}}});
  // Over the four points x takes two values and y two, so each value is shared by two points. A
  // form in both variables can tell all four apart.
  const Basis b = basis_of(s, p);
  int st = 0;
  vemo_rur_modp_t *h = rur_of(b, p, 0, 1, vemo_sep_strategy("sparse"), &st);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(st, 1);
  // Zero here says that the separating form is not a single variable; its coefficients come from
  // vemo_rur_seplin.
  EXPECT_EQ(vemo_rur_sepvar(h), 0);
  int form[2] = {0, 0};
  vemo_rur_seplin(h, form);
  EXPECT_TRUE(form[0] != 0 && form[1] != 0);
  EXPECT_EQ(vemo_rur_veclen(h, 0), 5);
  EXPECT_TRUE(vanishes(b, h, p));
  vemo_rur_free(h);

  // {x^2, y^2 - 1}: the characteristic polynomial of y is (y^2 - 1)^2.
  const Sys m(2, {{{{2, 0}, 1}}, {{{0, 2}, 1}, {{0, 0}, -1}}});
  const Basis bm = basis_of(m, p);
  for (int on : {0, 1}) {
    SCOPED_TRACE(on);
    // The setter returns the flag in force: any nonzero value tried here, 7, counts as 1.
    EXPECT_EQ(vemo_set_multiplicities(on ? 7 : 0), on);
    h = rur_of(bm, p, 0, 0, 0, &st);
    ASSERT_EQ(st, 1);
    // There are two points, (0, 1) and (0, -1), each of multiplicity 2. f is the squarefree part
    // y^2 - 1 whether multiplicities are on or off.
    EXPECT_EQ(vec(h, 0), (U{p - 1, 0, 1}));
    if (on) {
      ASSERT_EQ(vemo_rur_nmult(h), 1);
      // The factor has degree 2 and exponent 2, which accounts for the whole dimension 4.
      EXPECT_EQ(vemo_rur_mult_exp(h, 0), 2);
      U fac((size_t)vemo_rur_mult_len(h, 0));
      vemo_rur_mult_getvec(h, 0, fac.data());
      EXPECT_EQ(fac, (U{p - 1, 0, 1}));
    } else {
      EXPECT_EQ(vemo_rur_nmult(h), 0);
    }
    vemo_rur_free(h);
  }
  // The setting outlasts the call, and other tests expect no multiplicities, so it is put back.
  vemo_set_multiplicities(0);
}

TEST_F(VemoModp, KatsuraFourAgainstTheBasis) {
  const uint32_t p = 32003;
  const Sys s(5, katsura(4));
  const Basis b = basis_of(s, p);
  int st = 0;
  vemo_rur_modp_t *h = rur_of(b, p, 0, 1, vemo_sep_strategy("deterministic"), &st);
  ASSERT_EQ(st, 1);
  // Four quadrics and one linear equation give at most 2^4 = 16 solutions, and the bound is
  // reached. f then has 17 coefficients, and there are six vectors: f and one for each of the five
  // variables.
  EXPECT_EQ(vemo_rur_dim(h), 16);
  EXPECT_EQ(vemo_rur_veclen(h, 0), 17);
  EXPECT_EQ(vemo_rur_nvecs(h), 6);
  EXPECT_TRUE(vanishes(b, h, p));
  vemo_rur_free(h);
}

// Names match exactly, case included, and an unknown, empty or null name gives -1. The ten indices
// 0 to 9 must survive the trip to a name and back.
TEST_F(VemoModp, Settings) {
  struct {
    const char *name;
    int index;
  } names[] = {{"sparse", 0}, {"deterministic", 9}, {"variables", 2}, {"Sparse", -1}, {"", -1}, {nullptr, -1}};
  for (auto &c : names) EXPECT_EQ(vemo_sep_strategy(c.name), c.index) << (c.name ? c.name : "null");
  for (int i = 0; i < 10; i++) EXPECT_EQ(vemo_sep_strategy(vemo_sep_strategy_name(i)), i);
  EXPECT_EQ(vemo_sep_strategy_name(10), nullptr);
  EXPECT_EQ(vemo_sep_strategy_name(-1), nullptr);

  // The process choice, under a thread override; 2 and -1 change nothing.
  EXPECT_EQ(vemo_rur_set_modp_engine(1), 1);
  // The setter's result tells whether the value was accepted, not which engine is set, so the
  // choice is read back separately.
  EXPECT_EQ(vemo_rur_modp_engine(), 1);
  EXPECT_EQ(vemo_rur_set_modp_engine(2), 0);
  EXPECT_EQ(vemo_rur_set_modp_engine(-1), 0);
  EXPECT_EQ(vemo_rur_modp_engine(), 1);
  // The override may be 2, a value the process setter refuses. It hides the process choice on this
  // thread until -1 removes it.
  rur_zp_set_thread_engine(2);
  EXPECT_EQ(vemo_rur_modp_engine(), 2);
  rur_zp_set_thread_engine(-1);
  EXPECT_EQ(vemo_rur_set_modp_engine(0), 1);
  EXPECT_EQ(vemo_rur_modp_engine(), 0);
}

// The engine object prepared on the support at one prime and applied at ten
// others gives the RUR of vemo_rur_modp there.
TEST_F(VemoModp, EngineObject) {
  const Sys &s = circle_hyperbola();
  const Basis b = basis_of(s, 65521);
  int st = 0;
  // The object is built from the exponents alone, without residues or a prime; both come with each
  // vemo_rur_eng_apply.
  vemo_rur_eng_t *e = vemo_rur_eng_new(b.nvars, b.npolys(), b.nterms.data(), b.exps.data(), 0, 1, &st);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(vemo_rur_eng_dim(e), 4);
  // Only f and the numerator of x are delivered; y, the separating variable, has no vector here.
  EXPECT_EQ(vemo_rur_eng_nvecs(e), 2);
  const int stride = vemo_rur_eng_stride(e);
  // Each vector has a row of dimension + 1 entries in the caller's buffer, enough for f with its
  // leading coefficient.
  EXPECT_EQ(stride, 5);
  uint32_t p = 1u << 30;
  for (int k = 0; k < 10; k++) {
    p = (uint32_t)sarn_prime_below(p);
    SCOPED_TRACE(p);
    const Basis bp = basis_of(s, p);
    // The prepared object fits one support only, so the basis at the new prime must have the same
    // exponents in the same order before its residues can be applied.
    ASSERT_EQ(bp.exps, b.exps);
    vemo_rur_modp_t *h = rur_of(bp, p, 0, 0, 0, &st);
    ASSERT_EQ(st, 1);
    // Fill values make an unwritten entry or length visible. Only the first lengths[j] entries of
    // row j count, so the rest of the row is not compared.
    U values((size_t)(2 * stride), 7);
    int lengths[2] = {-1, -1};
    EXPECT_EQ(vemo_rur_eng_apply(e, p, bp.res.data(), -1, values.data(), lengths), 1);
    for (int j = 0; j < 2; j++)
      EXPECT_EQ(U(values.begin() + j * stride, values.begin() + j * stride + lengths[j]), vec(h, j)) << j;
    vemo_rur_free(h);
  }
  U values((size_t)(2 * stride));
  int lengths[2] = {-1, -1};
  EXPECT_EQ(vemo_rur_eng_apply(e, 1u << 30, b.res.data(), -1, values.data(), lengths), VEMO_BADPRIME);
  // A refusal sets the lengths to 0, so a caller that overlooks the status reads empty vectors
  // rather than old ones.
  EXPECT_TRUE(lengths[0] == 0 && lengths[1] == 0);
  EXPECT_EQ(vemo_rur_eng_apply(e, 1, b.res.data(), -1, values.data(), lengths), VEMO_BADPRIME);
  EXPECT_EQ(vemo_rur_eng_apply(e, 65521, nullptr, -1, values.data(), lengths), VEMO_BADINPUT);
  EXPECT_EQ(vemo_rur_eng_apply(nullptr, 65521, b.res.data(), -1, values.data(), lengths), VEMO_BADINPUT);
  U big = b.res;
  // Residues must lie below the prime, so the prime itself is the smallest value refused.
  big[0] = 65521;
  EXPECT_EQ(vemo_rur_eng_apply(e, 65521, big.data(), -1, values.data(), lengths), VEMO_BADINPUT);
  int other = 0;
  // The object is bound to the thread that created it, like a table; the refused call leaves it to
  // be freed here.
  std::thread th([&] { other = vemo_rur_eng_apply(e, 65521, b.res.data(), -1, values.data(), lengths); });
  th.join();
  EXPECT_EQ(other, VEMO_BADINPUT);
  vemo_rur_eng_free(e);
  vemo_rur_eng_free(nullptr);

  // Not zero-dimensional: null with -2.
  EXPECT_EQ(vemo_rur_eng_new(2, 1, b.nterms.data(), b.exps.data(), 0, 1, &st), nullptr);
  EXPECT_EQ(st, VEMO_NOTZERODIM);
  EXPECT_EQ(vemo_rur_eng_new(2, -1, b.nterms.data(), b.exps.data(), 0, 1, &st), nullptr);
  EXPECT_EQ(st, VEMO_BADINPUT);
}

// The settings of the rational driver and the dimension of its last run.
TEST_F(VemoModp, DriverSettings) {
  // The result is 1 for the setting 0 and 0 for the setting 5, so it is not the value set. The two
  // setters below do return the flag in force, with any nonzero argument tried counted as 1.
  EXPECT_EQ(vemo_set_adaptive_workers(0), 1);
  EXPECT_EQ(vemo_set_adaptive_workers(5), 0);
  EXPECT_EQ(vemo_set_eliminate_linear(3), 1);
  EXPECT_EQ(vemo_set_eliminate_linear(0), 0);
  EXPECT_EQ(vemo_set_eliminate_linear(1), 1);
  EXPECT_EQ(vemo_set_prefetch_images(0), 0);
  EXPECT_EQ(rur_qq_prefetch_images(), 0);
  EXPECT_EQ(vemo_set_prefetch_images(2), 1);
  EXPECT_EQ(rur_qq_prefetch_images(), 1);

  // Fetched before the push below, so that the shared integers are made in host memory even when
  // this test runs alone.
  const Sys &s = circle_hyperbola();
  vemo_gmp_alloc_push();
  vemo_heap *hp = sarn_default_heap();
  // The mark brackets everything the run takes from the heap. The objects are cleared first, then
  // the heap goes back to the mark, and the GMP level is closed last.
  mark_heap(hp);
  gb_f4c_zp32 obj;
  memset(&obj, 0, sizeof obj);
  ASSERT_EQ(gb_f4c_zp32_init(&obj, 2, 2, s.nterms.data(), s.exps.data(), (const bz *const *)s.zp.data()), 1);
  polys_zp32 learnt;
  ASSERT_EQ(gb_f4c_zp32_learn(&obj, &learnt, 28), 1);
  rur_qq out;
  rur_qq_init(&out);
  // The image function receives obj as its context, so obj has to stay initialised until the solve
  // returns.
  EXPECT_EQ(rur_qq_zp32_solve(&out, &learnt, gb_f4c_zp32_image, &obj, nullptr, nullptr, nullptr, -1, 28, 1000, 1), 1);
  rur_qq_clear(&out);
  gb_f4c_zp32_clear(&obj);
  restore_heap(hp);
  unmark_heap(hp);
  vemo_gmp_alloc_pop();
  // Read after the heap was restored, so the recorded dimension must not depend on the run's
  // memory.
  EXPECT_EQ(vemo_rur_qq_last_dim(), 4);
}

// Minimal and characteristic polynomials on {x^2, y^2 - 1} modulo 101.
TEST_F(VemoModp, Tables) {
  const uint32_t p = 101;
  const Sys m(2, {{{{2, 0}, 1}}, {{{0, 2}, 1}, {{0, 0}, -1}}});
  const Basis b = basis_of(m, p);
  int st = 0;
  vemo_table_t *t = table_of(b, p, 0, 1, &st);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(vemo_table_dim(t), 4);
  EXPECT_EQ(vemo_table_nvars(t), 2);
  // Four monomials with two exponents each: the quotient basis 1, y, x, xy.
  std::vector<int> normal(8);
  vemo_table_quotient(t, normal.data());
  EXPECT_EQ(normal, (std::vector<int>{0, 0, 0, 1, 1, 0, 1, 1}));
  // Positions count from 1: y comes second in the basis, after the monomial 1.
  EXPECT_EQ(vemo_table_var_position(t, 2), 2);
  EXPECT_EQ(vemo_table_bivlex_deg(t, 0), -1);
  U out(8, 7);
  // The result is the degree, and the leading 1 is implied rather than written: y^2 - 1 modulo 101
  // is stored as {100, 0}.
  EXPECT_EQ(vemo_table_minpoly(t, 2, out.data(), 8), 2);
  EXPECT_EQ(U(out.begin(), out.begin() + 2), (U{100, 0}));
  // Refused because no vemo_table_charpoly_begin has come before it.
  EXPECT_EQ(vemo_table_charpoly(t, 2, out.data(), 8), VEMO_BADINPUT);
  struct {
    int var;
    U chi;
  } cases[] = {{2, {1, 0, 99, 0, 1}}, {1, {0, 0, 0, 0, 1}}};
  // For y the polynomial is (y^2 - 1)^2 = y^4 - 2y^2 + 1, with 99 standing for -2 modulo 101; for
  // x, whose square is zero, it is x^4.
  for (auto &c : cases) {
    SCOPED_TRACE(c.var);
    EXPECT_EQ(vemo_table_charpoly_begin(t, c.var), 1);
    // The computation under way belongs to one variable. Asking for the other is refused and must
    // not disturb the one begun.
    EXPECT_EQ(vemo_table_charpoly(t, 3 - c.var, out.data(), 8), VEMO_BADINPUT);
    U chi(5);
    // Unlike the minimal polynomial, this one is written with its leading coefficient, so
    // dimension 4 gives 5 entries.
    EXPECT_EQ(vemo_table_charpoly(t, c.var, chi.data(), 5), 5);
    EXPECT_EQ(chi, c.chi);
    // A RUR at another prime in between changes nothing.
    const Basis b2 = basis_of(m, 65521);
    int st2 = 0;
    vemo_rur_free(rur_of(b2, 65521, 0, 0, 0, &st2));
    EXPECT_EQ(st2, 1);
    U again(5);
    EXPECT_EQ(vemo_table_charpoly(t, c.var, again.data(), 5), 5);
    EXPECT_EQ(again, c.chi);
  }
  // Levels taken while the characteristic polynomial of y is under way
  // give it their factors, once or twice.
  for (int times : {1, 2}) {
    SCOPED_TRACE(times);
    EXPECT_EQ(vemo_table_charpoly_begin(t, 2), 1);
    for (int i = 0; i < times; i++) EXPECT_GE(vemo_table_bivlex(t, 2, 1), 1);
    U chi(5);
    EXPECT_EQ(vemo_table_charpoly(t, 2, chi.data(), 5), 5);
    EXPECT_EQ(chi, (U{1, 0, 99, 0, 1}));
  }
  // The nearest values on either side of the valid range 1..2. The message checked is that of the
  // last of the four refusals.
  for (int bad : {0, 3}) {
    EXPECT_EQ(vemo_table_minpoly(t, bad, out.data(), 8), VEMO_BADINPUT);
    EXPECT_EQ(vemo_table_charpoly_begin(t, bad), VEMO_BADINPUT);
    EXPECT_EQ(vemo_table_bivlex(t, 1, bad), VEMO_BADINPUT);
    EXPECT_EQ(vemo_table_var_position(t, bad), VEMO_BADINPUT);
    EXPECT_NE(std::string(vemo_last_error_msg()).find("outside 1..2"), std::string::npos);
  }
  // From another thread: refused, nothing touched.
  int other = 0;
  std::string msg;
  std::thread th([&] {
    other = vemo_table_minpoly(t, 1, nullptr, 0);
    // The last error is kept per thread, so the message has to be read on the thread that was
    // refused.
    msg = vemo_last_error_msg();
  });
  th.join();
  EXPECT_EQ(other, VEMO_BADINPUT);
  EXPECT_NE(msg.find("used on a thread other than the one that opened it"), std::string::npos);
  EXPECT_EQ(vemo_table_minpoly(t, 1, out.data(), 8), 2);
  EXPECT_EQ(U(out.begin(), out.begin() + 2), (U{0, 0}));
  vemo_table_free(t);
  // Released from another thread: the record goes, the opening thread's
  // heap is left alone.
  t = table_of(b, p, 0, 1, &st);
  ASSERT_EQ(st, 1);
  // A null buffer of length 0 asks for the degree alone.
  EXPECT_EQ(vemo_table_minpoly(t, 2, nullptr, 0), 2);
  std::thread rel([t] { vemo_table_free(t); });
  rel.join();
  // A new table on the opening thread shows that its heap still works after the release elsewhere.
  t = table_of(b, p, 0, 1, &st);
  EXPECT_EQ(vemo_table_minpoly(t, 2, out.data(), 8), 2);
  vemo_table_free(t);

  // Dimension 1: x - 3, y + 2.
  const Sys lin(2, {{{{1, 0}, 1}, {{0, 0}, -3}}, {{{0, 1}, 1}, {{0, 0}, 2}}});
  const Basis bl = basis_of(lin, p);
  t = table_of(bl, p, 0, 1, &st);
  ASSERT_EQ(st, 1);
  // In the quotient x equals 3 and y equals -2, so 1 spans it and both minimal polynomials are
  // linear: constant terms p - 3 and 2.
  EXPECT_EQ(vemo_table_dim(t), 1);
  EXPECT_EQ(vemo_table_minpoly(t, 1, out.data(), 8), 1);
  EXPECT_EQ(out[0], p - 3);
  EXPECT_EQ(vemo_table_minpoly(t, 2, out.data(), 8), 1);
  EXPECT_EQ(out[0], 2u);
  // Here 0 is a count of levels, not an error.
  EXPECT_EQ(vemo_table_bivlex(t, 1, 2), 0);
  EXPECT_EQ(vemo_table_charpoly_begin(t, 1), 1);
  EXPECT_EQ(vemo_table_charpoly(t, 1, out.data(), 8), 2);
  EXPECT_EQ(U(out.begin(), out.begin() + 2), (U{p - 3, 1}));
  vemo_table_free(t);
}

// Levels from a table, the coordinate from them, a missing row.
TEST_F(VemoModp, LevelsAndCoordinate) {
  const uint32_t p = 65521;
  const Basis b = basis_of(circle_hyperbola(), p);
  int st = 0;
  vemo_rur_modp_t *h = rur_of(b, p, 0, 0, 0, &st);
  ASSERT_EQ(st, 1);
  // The reference: the coordinate rebuilt from the levels must equal the x vector of the direct
  // computation.
  const U f = vec(h, 0), gx = vec(h, 1);
  vemo_rur_free(h);

  // Katsura-4's table opened for u1 only: the levels of (u1, u0) miss a row
  // of u0 until the table is completed; the failure leaves the table usable.
  {
    const Basis k4 = basis_of(Sys(5, katsura(4)), 32003);
    vemo_table_t *t4 = table_of(k4, 32003, 2, 0, &st);
    ASSERT_EQ(st, 1);
    EXPECT_EQ(vemo_table_bivlex(t4, 2, 1), VEMO_INTERNAL);
    EXPECT_NE(std::string(vemo_last_error_msg()).find("the table is missing a row"), std::string::npos);
    // The failed call leaves no levels behind, so nothing stale can be read.
    EXPECT_EQ(vemo_table_bivlex_deg(t4, 0), -1);
    EXPECT_EQ(vemo_table_complete(t4), 1);
    const int levels = vemo_table_bivlex(t4, 2, 1);
    EXPECT_GE(levels, 1);
    // The count of coefficients is the degree plus one, so at least 2 means that the last level
    // really involves the second variable.
    EXPECT_GE(vemo_table_bivlex_deg(t4, levels - 1), 2);
    vemo_table_free(t4);
  }
  vemo_table_t *t = vemo_table_open(b.nvars, b.npolys(), b.nterms.data(), b.exps.data(), b.res.data(), p, 0, 1, &st);
  ASSERT_EQ(st, 1);
  int n = vemo_table_bivlex(t, 2, 1);
  ASSERT_GE(n, 1);
  std::vector<int> degs, lens;
  U coeffs;
  // Flattens the levels into the layout rur_c_coord_from_bivlex reads: one degree per level, one
  // length per coefficient polynomial, and all coefficients end to end. The order of the loops is
  // part of that layout.
  for (int l = 0; l < n; l++) {
    const int k = vemo_table_bivlex_deg(t, l);
    ASSERT_GE(k, 1);
    degs.push_back(k - 1);
    for (int j = 0; j < k; j++) {
      // Called with a null buffer for the length, then again to fill. A length of 0 is allowed, as
      // a coefficient polynomial may be zero.
      const int len = vemo_table_bivlex_level(t, l, j, nullptr, 0);
      ASSERT_GE(len, 0);
      U c((size_t)len);
      EXPECT_EQ(vemo_table_bivlex_level(t, l, j, c.data(), len), len);
      lens.push_back(len);
      coeffs.insert(coeffs.end(), c.begin(), c.end());
    }
  }
  EXPECT_EQ(vemo_table_bivlex_deg(t, n), -1);
  EXPECT_EQ(vemo_table_bivlex_level(t, 0, 99, nullptr, 0), -1);
  // The levels are now in host vectors, so the conversion below needs no table.
  vemo_table_free(t);

  U g(f.size() + 4, 9);
  int glen = -1;
  EXPECT_EQ(rur_c_coord_from_bivlex(p, f.data(), (int)f.size(), n, degs.data(), lens.data(), coeffs.data(), 0, g.data(),
                                    &glen),
            1);
  ASSERT_EQ(glen, (int)gx.size());
  EXPECT_EQ(U(g.begin(), g.begin() + glen), gx);
  // The same with trailing zeros on f (normalised away).
  U fz = f;
  fz.push_back(0);
  EXPECT_EQ(rur_c_coord_from_bivlex(p, fz.data(), (int)fz.size(), n, degs.data(), lens.data(), coeffs.data(), 0,
                                    nullptr, &glen),
            1);
  // With a null output the length is still computed, and the extra zero on f does not change it.
  EXPECT_EQ(glen, (int)gx.size());
  EXPECT_EQ(rur_c_coord_from_bivlex(1u << 30, f.data(), (int)f.size(), n, degs.data(), lens.data(), coeffs.data(), 0,
                                    g.data(), &glen),
            VEMO_BADPRIME);
  EXPECT_EQ(glen, 0);
  U fp = f;
  // A coefficient equal to the prime is already out of range.
  fp[1] = p;
  EXPECT_EQ(rur_c_coord_from_bivlex(p, fp.data(), (int)fp.size(), n, degs.data(), lens.data(), coeffs.data(), 0,
                                    g.data(), &glen),
            VEMO_BADINPUT);
  EXPECT_EQ(
      rur_c_coord_from_bivlex(p, f.data(), (int)f.size(), n, nullptr, lens.data(), coeffs.data(), 0, g.data(), &glen),
      VEMO_BADINPUT);
}

TEST_F(VemoModp, Refusals) {
  const uint32_t p = 65521;
  const Basis b = basis_of(circle_hyperbola(), p);
  int st = 0;
  // A prime outside the range is refused before there is a handle, so the result is null and the
  // reason is in st and the last error.
  EXPECT_EQ(rur_of(b, 1u << 30, 0, 0, 0, &st), nullptr);
  EXPECT_EQ(st, VEMO_BADPRIME);
  EXPECT_STREQ(vemo_last_error_msg(), "vemo_rur_modp: prime 1073741824 outside 2..2^30-1");
  EXPECT_EQ(rur_of(b, 1, 0, 0, 0, &st), nullptr);
  EXPECT_EQ(st, VEMO_BADPRIME);
  EXPECT_EQ(table_of(b, 1u << 30, 0, 1, &st), nullptr);
  EXPECT_EQ(st, VEMO_BADPRIME);
  EXPECT_STREQ(vemo_last_error_msg(), "vemo_table_open: prime 1073741824 outside 2..2^30-1");
  // 2^30 - 1 passes the range check; being composite it is refused with a
  // handle (its arithmetic would abort inside FLINT).
  vemo_rur_modp_t *h = rur_of(b, (1u << 30) - 1, 0, 0, 0, &st);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(st, VEMO_BADPRIME);
  EXPECT_EQ(h->status, st);
  EXPECT_STREQ(vemo_last_error_msg(), "vemo_rur_modp: 1073741823 is not a prime");
  vemo_rur_free(h);
  // Unlike the RUR entry, opening a table for a composite modulus gives no handle, only the
  // status.
  EXPECT_EQ(table_of(b, (1u << 30) - 1, 0, 1, &st), nullptr);
  EXPECT_EQ(st, VEMO_BADPRIME);
  // The largest prime in range runs.
  const uint32_t top = 1073741789;
  const Basis bt = basis_of(circle_hyperbola(), top);
  h = rur_of(bt, top, 0, 0, 0, &st);
  EXPECT_EQ(st, 1);
  EXPECT_TRUE(vanishes(bt, h, top));
  vemo_rur_free(h);

  Basis bad = b;
  // Terms are counted from 0 across the whole basis: after the two terms of xy - 2, number 3 is
  // y^2 in the second polynomial. The message must use this count.
  bad.res[3] = p;
  EXPECT_EQ(rur_of(bad, p, 0, 0, 0, &st), nullptr);
  EXPECT_EQ(st, VEMO_BADINPUT);
  EXPECT_NE(std::string(vemo_last_error_msg()).find("term 3"), std::string::npos);
  EXPECT_EQ(table_of(bad, p, 0, 1, &st), nullptr);
  EXPECT_EQ(st, VEMO_BADINPUT);

  const int terms[1] = {-1};
  EXPECT_EQ(vemo_rur_modp(2, 1, terms, b.exps.data(), b.res.data(), p, 0, 0, 0, &st), nullptr);
  EXPECT_EQ(st, VEMO_BADINPUT);
  EXPECT_EQ(vemo_rur_modp(2, 3, b.nterms.data(), nullptr, b.res.data(), p, 0, 0, 0, &st), nullptr);
  EXPECT_EQ(st, VEMO_BADINPUT);
  EXPECT_EQ(vemo_table_open(0, 3, b.nterms.data(), b.exps.data(), b.res.data(), p, 0, 1, &st), nullptr);
  EXPECT_EQ(st, VEMO_BADINPUT);
  EXPECT_EQ(vemo_table_minpoly(nullptr, 1, nullptr, 0), VEMO_BADINPUT);
  EXPECT_EQ(vemo_table_complete(nullptr), VEMO_BADINPUT);
  vemo_table_free(nullptr);
  vemo_gb_free(nullptr);

  // The engine's refusals: a search plan out of range, a basis that is not
  // zero-dimensional (only xy - 2): handles with the status.
  h = rur_of(b, p, 0, 1, 10, &st);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(st, VEMO_BADINPUT);
  int form[2] = {5, 5};
  vemo_rur_seplin(h, form);
  EXPECT_EQ(form[0], 0);
  EXPECT_EQ(form[1], 0);
  vemo_rur_free(h);
  h = vemo_rur_modp(2, 1, b.nterms.data(), b.exps.data(), b.res.data(), p, 0, 0, 0, &st);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(st, VEMO_NOTZERODIM);
  vemo_rur_free(h);
  EXPECT_EQ(vemo_table_open(2, 1, b.nterms.data(), b.exps.data(), b.res.data(), p, 0, 1, &st), nullptr);
  EXPECT_EQ(st, VEMO_NOTZERODIM);

  // The basis entry: bad input and a bad prime.
  const Sys &s = circle_hyperbola();
  EXPECT_EQ(vemo_gb_f4c_modp(2, 2, s.nterms.data(), s.exps.data(), s.zp.data(), 65520, &st), nullptr);
  EXPECT_EQ(st, VEMO_BADPRIME);
  EXPECT_EQ(vemo_gb_f4c_modp(2, 2, s.nterms.data(), nullptr, s.zp.data(), 65521, &st), nullptr);
  EXPECT_EQ(st, VEMO_BADINPUT);
  EXPECT_EQ(vemo_gb_f4c_modp(2, -1, s.nterms.data(), s.exps.data(), s.zp.data(), 65521, &st), nullptr);
  EXPECT_EQ(st, VEMO_BADINPUT);
  // A null status pointer: computed all the same.
  vemo_gb_t *g = vemo_gb_f4c_modp(2, 2, s.nterms.data(), s.exps.data(), s.zp.data(), 65521, nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(vemo_gb_npolys(g), 3);
  vemo_gb_free(g);
  // Every refusal above must have closed the memory level it opened; one left open would show
  // here.
  EXPECT_EQ(memory_depth(), 0);
}

// Every host allocation fails in turn until the call succeeds.
TEST_F(VemoModp, EveryCopyMayFail) {
  const uint32_t p = 65521;
  const Basis b = basis_of(circle_hyperbola(), p);
  const Sys &s = circle_hyperbola();
  // The entries in turn: 0 the RUR, 1 the basis, 2 the table, 3 the engine object.
  for (int which = 0; which < 4; which++) {
    SCOPED_TRACE(which);
    int k = 1;
    for (;; k++) {
      // Makes the k-th host allocation fail. It is switched off with 0 right after the call,
      // before the result is inspected, so that no later allocation is hit.
      vemo_test_fail_alloc(k);
      int st = 0;
      void *h = nullptr;
      if (which == 0) {
        vemo_rur_modp_t *r = rur_of(b, p, 0, 0, 0, &st);
        vemo_test_fail_alloc(0);
        // The RUR entry may return a handle even when a copy failed. Such a handle must report no
        // vectors and no factors, so a caller cannot read half a result.
        if (r && st != 1) {
          EXPECT_EQ(vemo_rur_nvecs(r), 0);
          EXPECT_EQ(vemo_rur_nmult(r), 0);
        }
        if (r && st == 1) EXPECT_EQ(vec(r, 1), (U{p - 20, 0, 8}));
        h = r;
        if (r) vemo_rur_free(r);
      } else if (which == 1) {
        vemo_gb_t *g = vemo_gb_f4c_modp(2, 2, s.nterms.data(), s.exps.data(), s.zp.data(), (int)p, &st);
        vemo_test_fail_alloc(0);
        // This entry has no handle for failures: it returns one exactly when the status is 1.
        EXPECT_EQ(g != nullptr, st == 1);
        if (g) EXPECT_EQ(vemo_gb_nterms_total(g), 8);
        h = g;
        vemo_gb_free(g);
      } else if (which == 3) {
        vemo_rur_eng_t *e = vemo_rur_eng_new(b.nvars, b.npolys(), b.nterms.data(), b.exps.data(), 0, 1, &st);
        vemo_test_fail_alloc(0);
        EXPECT_EQ(e != nullptr, st == 1);
        if (e) EXPECT_EQ(vemo_rur_eng_dim(e), 4);
        h = e;
        vemo_rur_eng_free(e);
      } else {
        vemo_table_t *t = table_of(b, p, 0, 1, &st);
        vemo_test_fail_alloc(0);
        EXPECT_EQ(t != nullptr, st == 1);
        if (t) EXPECT_EQ(vemo_table_dim(t), 4);
        h = t;
        vemo_table_free(t);
      }
      (void)h;
      EXPECT_EQ(memory_depth(), 0);
      // Success means that k has passed the number of allocations the call makes, so each of them
      // has failed once.
      if (st == 1) break;
      EXPECT_EQ(st, VEMO_NOMEM) << k;
      EXPECT_EQ(vemo_last_error_code(), VEMO_NOMEM);
      // Bounds the loop should the failure be reported for every k.
      ASSERT_LT(k, 100);
    }
    // Had the first round succeeded, no allocation would have failed and the loop would have
    // tested nothing.
    EXPECT_GE(k, 2);
  }
}

// Number of polls until the interrupt. After the raise it goes below zero, so later polls in the
// same call do not raise again.
int polls_left = 0;
void interrupt_after(void) {
  if (--polls_left == 0) sarn_raise(SARN_EINTR, "interrupted by the host");
}

TEST_F(VemoModp, Interrupts) {
  const uint32_t p = 32003;
  const Sys s(5, katsura(4));
  const Basis b = basis_of(s, p);
  ASSERT_GT(b.npolys(), 0);
  // A larger system for the basis and the table's opening.
  const Sys s6(7, katsura(6));
  const Basis b6 = basis_of(s6, p);
  vemo_heap *hp = sarn_default_heap();
  // The baseline for the heap's marks: an interrupt leaves a computation midway, and its marks
  // have to be undone all the same.
  const int marks = hp->nb_marks;
  const int kinds = 5;
  int interrupted[kinds] = {0, 0, 0, 0, 0};
  // Prepared before a hook is installed, so only vemo_rur_eng_apply is interrupted for this kind.
  vemo_rur_eng_t *eng = vemo_rur_eng_new(b6.nvars, b6.npolys(), b6.nterms.data(), b6.exps.data(), 0, 1, nullptr);
  ASSERT_NE(eng, nullptr);
  std::vector<uint32_t> values((size_t)vemo_rur_eng_nvecs(eng) * (size_t)vemo_rur_eng_stride(eng));
  std::vector<int> lengths((size_t)vemo_rur_eng_nvecs(eng));
  // Small counts stop a call near its start and larger ones further in; a call that polls fewer
  // times than n simply finishes.
  for (int n : {1, 2, 3, 5, 8, 13, 40, 200}) {
    SCOPED_TRACE(n);
    for (int which = 0; which < kinds; which++) {
      int st = 0;
      // Opened before the hook is set, so the polls counted belong to the characteristic
      // polynomial alone.
      vemo_table_t *t = which == 3 ? table_of(b, p, 0, 1, &st) : nullptr;
      polls_left = n;
      sarn_set_check_interrupt(interrupt_after);
      if (which == 0) {
        vemo_rur_free(rur_of(b, p, 0, 1, 9, &st));
      } else if (which == 1) {
        vemo_gb_free(
            vemo_gb_f4c_modp(s6.nvars, s6.npolys(), s6.nterms.data(), s6.exps.data(), s6.zp.data(), (int)p, &st));
      } else if (which == 2) {
        vemo_table_free(table_of(b6, p, 0, 1, &st));
      } else if (which == 4) {
        st = vemo_rur_eng_apply(eng, p, b6.res.data(), -1, values.data(), lengths.data());
      } else {
        st = vemo_table_charpoly_begin(t, 5);
        // Dimension 16 gives 17 coefficients. The value -100 turns a wrong length into a status
        // that fails the check below.
        if (st == 1) st = vemo_table_charpoly(t, 5, nullptr, 0) == 17 ? 1 : -100;
      }
      // The hook is removed before the checks, so the recovery calls on the table cannot be
      // interrupted.
      sarn_set_check_interrupt(nullptr);
      if (st == VEMO_INTERRUPTED) {
        interrupted[which]++;
        EXPECT_NE(std::string(vemo_last_error_msg()).find("interrupted by the host"), std::string::npos);
        if (t) {
          // The state was reset: the table still computes.
          EXPECT_EQ(vemo_table_charpoly_begin(t, 5), 1);
          EXPECT_EQ(vemo_table_charpoly(t, 5, nullptr, 0), 17);
        }
      } else {
        // A call that was not interrupted must have succeeded; no other status is accepted.
        EXPECT_EQ(st, 1) << which;
      }
      vemo_table_free(t);
      EXPECT_EQ(hp->nb_marks, marks);
      EXPECT_EQ(memory_depth(), 0);
    }
  }
  vemo_rur_eng_free(eng);
  // Without this the test would also pass if an entry did not poll at all.
  for (int which = 0; which < kinds; which++) EXPECT_GE(interrupted[which], 1) << which;
}

}  // namespace
