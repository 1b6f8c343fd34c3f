// The regular gcd modulo a prime: constructed pairs with known strata
// (transversal points, a point where the gcd has degree 2, a double root of
// the resultant, a G constant in y, leading coefficients that vanish on
// common solutions), random pairs checked at every root in F_p of every
// stratum factor against FLINT's gcd of the specialisations, the resultant
// mode against the sweep and the dense template, the limit, and the errors.
#include <flint/nmod_poly.h>
#include <flint/nmod_poly_factor.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "poly/bup_rgcd.h"
#include "poly/bup_support.h"
#include "poly/bup_zp.h"
#include "poly/dup_zp_sqf.h"
#include "test_support.h"

namespace {

using namespace bup_ref;

#define RGCD_OPS(dom)                                                    \
  using W = dom;                                                         \
  using L = bivlex_##dom;                                                \
  static constexpr auto regular_gcd = bup_##dom##_regular_gcd;           \
  static constexpr auto lclear = bivlex_##dom##_clear;                   \
  static constexpr auto set_xy = bup_##dom##_set_coeff_xy;               \
  static constexpr auto eval_x = bup_##dom##_eval_x;                     \
  static constexpr auto resultant = bup_##dom##_resultant;               \
  static constexpr auto sqf_part = dup_##dom##_squarefree_part;          \
  static constexpr auto pgcd = dup_##dom##_gcd;

struct R64 : Zp64 {
  RGCD_OPS(zp64)
};
struct R32 : Zp32 {
  RGCD_OPS(zp32)
};

// A term c x^i y^j.
struct Term {
  long c;
  int i, j;
};

template <class T>
class Rgcd : public BupFixture<T> {
 public:
  using B = typename T::B;
  using P = typename T::P;
  using W = typename T::W;

  static W residue(long c) {
    uint64_t p = T::prime(), a = (uint64_t)(c < 0 ? -c : c) % p;
    return (W)(c < 0 && a ? p - a : a);
  }
  // F := the sum of the terms (added up), normalised.
  static void poly(B *F, std::initializer_list<Term> terms) {
    T::init(F);
    for (const Term &t : terms) {
      W old = t.j < F->dim && t.i < F->data[t.j].dim ? F->data[t.j].data[t.i] : 0;
      T::set_xy(F, t.i, t.j, (W)((old + (uint64_t)residue(t.c)) % T::prime()));
    }
    for (int j = 0; j < F->dim; j++) dup_normalize(&F->data[j]);
    T::normalize(F);
  }
  static void dup_normalize(P *d) {
    int n = d->dim;
    while (n > 0 && d->data[n - 1] == 0) n--;
    T::presize(d, n);
  }
  // f := the monic polynomial in x with these roots.
  static void roots_poly(P *f, std::initializer_list<long> roots) {
    nmod_poly_t r;
    nmod_poly_init(r, T::prime());
    nmod_poly_one(r);
    for (long a : roots) {
      nmod_poly_t l;
      nmod_poly_init(l, T::prime());
      nmod_poly_set_coeff_ui(l, 1, 1);
      nmod_poly_set_coeff_ui(l, 0, T::prime() - residue(a));
      nmod_poly_mul(r, r, l);
      nmod_poly_clear(l);
    }
    T::pinit(f);
    T::presize(f, (int)nmod_poly_length(r));
    for (long i = 0; i < nmod_poly_length(r); i++) f->data[i] = (W)r->coeffs[i];
    nmod_poly_clear(r);
  }
  static void to_nmod(nmod_poly_t f, const P *d) {
    nmod_poly_zero(f);
    for (int i = 0; i < d->dim; i++) nmod_poly_set_coeff_ui(f, i, d->data[i]);
  }
  // The roots in F_p of d (a squarefree polynomial), by FLINT.
  static std::vector<uint64_t> roots(const P *d) {
    std::vector<uint64_t> out;
    nmod_poly_t f;
    nmod_poly_init(f, T::prime());
    to_nmod(f, d);
    if (nmod_poly_degree(f) > 0) {
      nmod_poly_factor_t fac;
      nmod_poly_factor_init(fac);
      nmod_poly_factor(fac, f);
      for (long k = 0; k < fac->num; k++)
        if (nmod_poly_degree(fac->p + k) == 1) out.push_back(T::prime() - fac->p[k].coeffs[0]);
      nmod_poly_factor_clear(fac);
    }
    nmod_poly_clear(f);
    return out;
  }
  // g := gcd(F(a, y), G(a, y)) (monic) by FLINT; returns its degree.
  static long gcd_at(nmod_poly_t g, const B *F, const B *G, uint64_t a) {
    nmod_poly_t f, h;
    nmod_poly_init(f, T::prime());
    nmod_poly_init(h, T::prime());
    P v;
    T::pinit(&v);
    T::eval_x(&v, F, (W)a);
    to_nmod(f, &v);
    T::eval_x(&v, G, (W)a);
    to_nmod(h, &v);
    nmod_poly_gcd(g, f, h);
    nmod_poly_clear(f);
    nmod_poly_clear(h);
    return nmod_poly_degree(g);
  }
  // Every F_p root of every stratum factor: the gcd of the specialisations
  // has the generator's degree in y and is the generator there made monic.
  // The factors and the remainder multiply to sqf.  Returns the number of
  // roots checked.
  int check_strata(const typename T::L *st, const B *factors, const P *sqf, const B *F, const B *G, int result) {
    int checked = 0;
    EXPECT_EQ(st->ngens, factors->dim);
    EXPECT_EQ(st->var, 1);
    nmod_poly_t prod, t, g, h;
    nmod_poly_init(prod, T::prime());
    nmod_poly_init(t, T::prime());
    nmod_poly_init(g, T::prime());
    nmod_poly_init(h, T::prime());
    nmod_poly_one(prod);
    for (int k = 0; k < st->ngens; k++) {
      const P *f = &factors->data[k];
      const B *gen = &st->gens[k];
      if (k > 0) EXPECT_GT(gen->dim, st->gens[k - 1].dim);
      to_nmod(t, f);
      EXPECT_EQ(nmod_poly_lead(t)[0], 1u) << "factor " << k << " is not monic";
      nmod_poly_mul(prod, prod, t);
      for (uint64_t a : roots(f)) {
        // At a root of lc_y(F) the gcd's degree is not what the strata tell.
        P lead;
        T::pinit(&lead);
        T::eval_x(&lead, F, (W)a);
        if (lead.dim < F->dim) continue;
        long d = gcd_at(g, F, G, a);
        EXPECT_EQ(d, gen->dim - 1) << "factor " << k << " at " << a;
        P v;
        T::pinit(&v);
        T::eval_x(&v, gen, (W)a);
        to_nmod(h, &v);
        nmod_poly_make_monic(h, h);
        EXPECT_TRUE(nmod_poly_equal(g, h)) << "generator " << k << " at " << a;
        checked++;
      }
    }
    // The product of the factors divides sqf, with a quotient of roots left
    // unassigned only when the result is -1.
    to_nmod(t, sqf);
    nmod_poly_rem(h, t, prod);
    EXPECT_TRUE(nmod_poly_is_zero(h));
    nmod_poly_div(h, t, prod);
    EXPECT_EQ(nmod_poly_degree(h) > 0, result == -1);
    nmod_poly_gcd(g, prod, h);
    EXPECT_EQ(nmod_poly_degree(g), 0);
    nmod_poly_clear(prod);
    nmod_poly_clear(t);
    nmod_poly_clear(g);
    nmod_poly_clear(h);
    return checked;
  }
  // Monic P equal to the monic polynomial with these roots.
  static testing::AssertionResult has_roots(const P *d, std::initializer_list<long> rs) {
    P want;
    roots_poly(&want, rs);
    if (dup_same<T>(d, &want)) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not the polynomial of the expected roots";
  }
};

// The regular gcd of F and G raises code with message, its sweep table
// released (the clean-up stack as before).
template <class T, class Fx>
void cleanup_balance_check(Fx *, const typename T::B *F, const typename T::B *G, int code, const char *message) {
  typename T::P sqf;
  T::pinit(&sqf);
  typename T::B factors;
  T::init(&factors);
  typename T::L st;
  sarn_cleanup *head = sarn_ts.cleanups;
  std::string msg;
  EXPECT_EQ(catch_code([&] { T::regular_gcd(nullptr, &sqf, &factors, &st, F, G, 0, nullptr, nullptr, 0, nullptr); }, &msg),
            code);
  EXPECT_EQ(msg, message);
  EXPECT_EQ(sarn_ts.cleanups, head);
}

using Widths = ::testing::Types<R64, R32>;
TYPED_TEST_SUITE(Rgcd, Widths, DomainNames);

// F = y^2 - x^2 and G = F + (x - 2)(y + 1): R = -(x - 2)^2 (x^2 - 1); at x =
// +-1 the gcd is y + 1 (degree 1, generator S_1 = (x - 2)(y + 1)), at x = 2
// the two coincide (degree 2, generator G).  With limit 1 only the first
// stratum forms.
TYPED_TEST(Rgcd, StrataOfDegreesOneAndTwo) {
  using T = TypeParam;
  using B = typename T::B;
  using P = typename T::P;
  B F, G, S1, factors;
  this->poly(&F, {{1, 0, 2}, {-1, 2, 0}});
  this->poly(&G, {{1, 0, 2}, {-1, 2, 0}, {1, 1, 1}, {-2, 0, 1}, {1, 1, 0}, {-2, 0, 0}});
  this->poly(&S1, {{1, 1, 1}, {-2, 0, 1}, {1, 1, 0}, {-2, 0, 0}});
  P res, sqf;
  T::pinit(&res);
  T::pinit(&sqf);
  T::init(&factors);
  typename T::L st;
  int deg = -5;
  EXPECT_EQ(T::regular_gcd(&res, &sqf, &factors, &st, &F, &G, 0, nullptr, nullptr, 0, &deg), 1);
  EXPECT_EQ(deg, 3);
  EXPECT_TRUE(this->has_roots(&sqf, {1, -1, 2}));
  EXPECT_EQ(res.dim, 5);
  ASSERT_EQ(st.ngens, 2);
  EXPECT_TRUE(this->has_roots(&factors.data[0], {1, -1}));
  EXPECT_TRUE(this->has_roots(&factors.data[1], {2}));
  EXPECT_TRUE(T::equal(&st.gens[0], &S1));
  EXPECT_TRUE(T::equal(&st.gens[1], &G));
  EXPECT_EQ(this->check_strata(&st, &factors, &sqf, &F, &G, 1), 3);
  T::lclear(&st);
  EXPECT_EQ(st.ngens, 0);
  EXPECT_EQ(st.gens, nullptr);
  EXPECT_EQ(st.var, 1);
  // limit 1: the degree-2 root stays unassigned.
  EXPECT_EQ(T::regular_gcd(nullptr, &sqf, &factors, &st, &F, &G, 1, nullptr, nullptr, 0, nullptr), -1);
  ASSERT_EQ(st.ngens, 1);
  EXPECT_EQ(factors.dim, 1);
  EXPECT_TRUE(this->has_roots(&factors.data[0], {1, -1}));
  T::lclear(&st);
  // Transversal only: F = y - x, G = y - x^2 meet at x = 0, 1 (gcd degree 1
  // everywhere: one stratum, the factor the whole squarefree resultant).
  this->poly(&F, {{1, 0, 1}, {-1, 1, 0}});
  this->poly(&G, {{1, 0, 1}, {-1, 2, 0}});
  EXPECT_EQ(T::regular_gcd(&res, &sqf, &factors, &st, &F, &G, 0, nullptr, nullptr, 0, nullptr), 1);
  ASSERT_EQ(st.ngens, 1);
  EXPECT_TRUE(this->has_roots(&factors.data[0], {0, 1}));
  EXPECT_TRUE(this->has_roots(&sqf, {0, 1}));
  T::lclear(&st);
  // A bivariate clear of an empty record is harmless.
  st.var = 7;
  T::lclear(&st);
  EXPECT_EQ(st.var, 7);
}

// G constant in y: one stratum with generator F and the squarefree part of
// G as factor, less the roots of lc_y(F) when lcfac is asked for.
TYPED_TEST(Rgcd, GConstantInY) {
  using T = TypeParam;
  using B = typename T::B;
  using P = typename T::P;
  B F, G, factors;
  // F = (x - 3) y^2 + y + 1, G = (x - 3)(x - 4)^2.
  this->poly(&F, {{1, 1, 2}, {-3, 0, 2}, {1, 0, 1}, {1, 0, 0}});
  T::init(&G);
  P g;
  this->roots_poly(&g, {3, 4, 4});
  T::set_coeff(&G, 0, &g);
  P sqf, lcfac, res;
  T::pinit(&sqf);
  T::pinit(&lcfac);
  T::pinit(&res);
  T::init(&factors);
  typename T::L st;
  EXPECT_EQ(T::regular_gcd(&res, &sqf, &factors, &st, &G, &F, 0, nullptr, nullptr, 0, nullptr), -1);
  ASSERT_EQ(st.ngens, 1);
  EXPECT_TRUE(T::equal(&st.gens[0], &F));
  EXPECT_TRUE(this->has_roots(&factors.data[0], {4}));
  P g2;
  dup_pow<T>(&g2, &g, 2);
  EXPECT_TRUE(dup_same<T>(&res, &g2));
  T::lclear(&st);
  EXPECT_EQ(T::regular_gcd(nullptr, &sqf, &factors, &st, &F, &G, 0, &lcfac, nullptr, 0, nullptr), 1);
  EXPECT_TRUE(this->has_roots(&lcfac, {3}));
  EXPECT_TRUE(this->has_roots(&sqf, {4}));
  ASSERT_EQ(st.ngens, 1);
  EXPECT_TRUE(this->has_roots(&factors.data[0], {4}));
  T::lclear(&st);
}

// lcfac with dG >= 1: F = y^2 - 1, G = (x - 7) y^2 + y - 1.  The common
// solutions lie at x = 7 (a root of lc_y(G)) and x = 9, both of gcd degree 1
// with generator S_1 = y + x - 8; lcfac reports x - 7, which stays in the
// stratum.
TYPED_TEST(Rgcd, RootsOfTheLeadingCoefficientOfG) {
  using T = TypeParam;
  using B = typename T::B;
  using P = typename T::P;
  B F, G, S1, factors;
  this->poly(&F, {{1, 0, 2}, {-1, 0, 0}});
  this->poly(&G, {{1, 1, 2}, {-7, 0, 2}, {1, 0, 1}, {-1, 0, 0}});
  this->poly(&S1, {{1, 0, 1}, {1, 1, 0}, {-8, 0, 0}});
  P sqf, lcfac;
  T::pinit(&sqf);
  T::pinit(&lcfac);
  T::init(&factors);
  typename T::L st;
  EXPECT_EQ(T::regular_gcd(nullptr, &sqf, &factors, &st, &F, &G, 0, &lcfac, nullptr, 0, nullptr), 1);
  EXPECT_TRUE(this->has_roots(&lcfac, {7}));
  ASSERT_EQ(st.ngens, 1);
  EXPECT_TRUE(this->has_roots(&factors.data[0], {7, 9}));
  EXPECT_TRUE(T::equal(&st.gens[0], &S1));
  T::lclear(&st);
}

// Random pairs at a prime of 20 bits (where many roots lie in F_p), among
// them pairs built to meet with gcd degree 2 and 3 over chosen abscissas:
// every F_p root of every factor against FLINT's gcd of the specialisations,
// with and without lcfac and limits.
TYPED_TEST(Rgcd, RandomPairsAgainstFlintGcdsAtRoots) {
  using T = TypeParam;
  using B = typename T::B;
  using P = typename T::P;
  T::use(1048573);
  int checked = 0, deep = 0;
  for (int trial = 0; trial < 40; trial++) {
    B F, G, H, factors;
    int nf = 2 + (int)(this->rng() % 4);
    random_bup<T>(&F, this->rng, nf, 3, 20);
    if (trial % 2) {
      // G = F + (x - a)(x - b) H: at x = a, b the two coincide.
      random_bup<T>(&H, this->rng, nf - 1, 2, 20);
      P q;
      this->roots_poly(&q, {(long)(this->rng() % 1000), (long)(this->rng() % 1000)});
      T::init(&G);
      T::scalar_mul(&G, &H, &q);
      T::add(&G, &G, &F);
    } else {
      random_bup<T>(&G, this->rng, 1 + (int)(this->rng() % (uint64_t)nf), 3, 20);
    }
    P sqf, lcfac;
    T::pinit(&sqf);
    T::pinit(&lcfac);
    T::init(&factors);
    typename T::L st;
    int limit = trial % 5 == 4 ? 1 : 0;
    int r = 0;
    int code = catch_code([&] {
      r = T::regular_gcd(nullptr, &sqf, &factors, &st, &F, &G, limit, trial % 3 ? nullptr : &lcfac, nullptr, 0, nullptr);
    });
    if (code != 0) {
      // A common factor or a constant resultant, checked below by itself.
      EXPECT_TRUE(code == SARN_ENOTZERODIM || code == SARN_ENOSOL) << code;
      continue;
    }
    checked += this->check_strata(&st, &factors, &sqf, &F, &G, r);
    for (int k = 0; k < st.ngens; k++) deep += st.gens[k].dim > 2;
    T::lclear(&st);
  }
  EXPECT_GT(checked, 40);
  EXPECT_GT(deep, 5);
}

// The resultant mode: res and s_0 .. s_(dG-1) against a sweep and the dense
// template's subresultants; npsc and the limit as given; dG = 0.
TYPED_TEST(Rgcd, ResultantMode) {
  using T = TypeParam;
  using B = typename T::B;
  using P = typename T::P;
  for (int trial = 0; trial < 10; trial++) {
    int nf = 3 + (int)(this->rng() % 4), ng = 2 + (int)(this->rng() % (uint64_t)(nf - 2));
    B F, G, psc;
    random_bup<T>(&F, this->rng, nf, 4, 62);
    random_bup<T>(&G, this->rng, ng, 4, 62);
    T::init(&psc);
    P res;
    T::pinit(&res);
    EXPECT_EQ(T::regular_gcd(&res, nullptr, nullptr, nullptr, &G, &F, 0, nullptr, &psc, -1, nullptr), 1);
    int dG = ng - 1;
    ASSERT_EQ(psc.dim, dG);
    std::vector<B> S((size_t)dG);
    T::subresultants(S.data(), dG - 1, &F, &G);
    for (int j = 0; j < dG; j++) {
      P lc;
      T::pinit(&lc);
      T::get_coeff(&lc, &S[(size_t)j], j);
      EXPECT_TRUE(dup_same<T>(&psc.data[j], &lc)) << trial << " s_" << j;
    }
    EXPECT_TRUE(dup_same<T>(&psc.data[0], &res));
    P r2;
    T::pinit(&r2);
    T::resultant(&r2, &F, &G);
    EXPECT_TRUE(dup_same<T>(&res, &r2));
    // npsc beyond dG is dG; npsc = 1 gives s_0 alone.
    EXPECT_EQ(T::regular_gcd(nullptr, nullptr, nullptr, nullptr, &F, &G, 0, nullptr, &psc, 99, nullptr), 1);
    EXPECT_EQ(psc.dim, dG);
    EXPECT_EQ(T::regular_gcd(nullptr, nullptr, nullptr, nullptr, &F, &G, 1, nullptr, &psc, 1, nullptr), 1);
    ASSERT_EQ(psc.dim, 1);
    EXPECT_TRUE(dup_same<T>(&psc.data[0], &r2));
  }
  // dG = 0: the resultant without a table; psc emptied.
  B F, G, psc;
  random_bup<T>(&F, this->rng, 3, 3, 62);
  random_bup<T>(&G, this->rng, 1, 3, 62);
  T::init(&psc);
  T::resize(&psc, 2, 0);
  P res, want;
  T::pinit(&res);
  EXPECT_EQ(T::regular_gcd(&res, nullptr, nullptr, nullptr, &F, &G, 0, nullptr, &psc, -1, nullptr), 1);
  EXPECT_EQ(psc.dim, 0);
  dup_pow<T>(&want, &G.data[0], 2);
  EXPECT_TRUE(dup_same<T>(&res, &want));
}

// The errors: both operands constant in y (both modes), a common factor, a
// constant resultant (an error without psc, no strata with it).
TYPED_TEST(Rgcd, Errors) {
  using T = TypeParam;
  using B = typename T::B;
  using P = typename T::P;
  B F, G, factors, psc;
  P sqf, res;
  T::pinit(&sqf);
  T::pinit(&res);
  T::init(&factors);
  T::init(&psc);
  typename T::L st;
  std::string msg;
  this->poly(&F, {{1, 2, 0}});
  this->poly(&G, {{1, 1, 0}, {1, 0, 0}});
  for (bool strata : {true, false}) {
    EXPECT_EQ(catch_code([&] { T::regular_gcd(&res, &sqf, strata ? &factors : nullptr, &st, &F, &G, 0, nullptr, nullptr, 0, nullptr); }, &msg),
              SARN_EINPUT);
    EXPECT_EQ(msg, "neither polynomial involves the variable to eliminate");
  }
  // (y - x)(y + 1) and (y - x)(y - 2).
  this->poly(&F, {{1, 0, 2}, {-1, 1, 1}, {1, 0, 1}, {-1, 1, 0}});
  this->poly(&G, {{1, 0, 2}, {-1, 1, 1}, {-2, 0, 1}, {2, 1, 0}});
  cleanup_balance_check<T>(this, &F, &G, SARN_ENOTZERODIM,
                           "the resultant vanishes: the two polynomials have a common factor");
  // y and y + 1: R = 1.
  this->poly(&F, {{1, 0, 1}});
  this->poly(&G, {{1, 0, 1}, {1, 0, 0}});
  cleanup_balance_check<T>(this, &F, &G, SARN_ENOSOL, "the resultant is a constant");
  int deg = -5;
  EXPECT_EQ(T::regular_gcd(&res, &sqf, &factors, &st, &F, &G, 0, nullptr, &psc, -1, &deg), 1);
  EXPECT_EQ(st.ngens, 0);
  EXPECT_EQ(factors.dim, 0);
  EXPECT_EQ(deg, 0);
  EXPECT_EQ(psc.dim, 1);
  T::lclear(&st);
}

}  // namespace
