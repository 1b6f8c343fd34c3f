// The bivariate template over zp64, zp32 and bz: ring operations against
// FLINT products and sums of Kronecker images, pseudo-division by its
// identity, derivative and evaluation against independent formulas,
// subresultants against the determinant definition at specialised points,
// records kept through a heap collection, the container operations, the
// edge cases and the errors.
#include <flint/fmpz_poly.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "poly/bup.h"
#include "poly/bup_support.h"
#include "poly/dup_support.h"
#include "runtime/sarn_error.h"
#include "runtime/vemo_gc.h"
#include "test_support.h"

namespace {

using namespace bup_ref;

template <class T>
class BupTest : public BupFixture<T> {
 public:
  using B = typename T::B;
  using P = typename T::P;
  // F := the polynomial with y-coefficients given as integer lists.
  void make(B *F, std::initializer_list<std::initializer_list<int>> rows) {
    T::init(F);
    int j = 0;
    for (auto &r : rows) {
      P d;
      T::pinit(&d);
      std::vector<int> v(r);
      dup_set(&d, v);
      T::set_coeff(F, j++, &d);
      T::pclear(&d);
    }
  }
  static void dup_set(P *d, const std::vector<int> &v) {
    Ref f;
    {
      Host h;
      for (size_t i = 0; i < v.size(); i++) fmpz_poly_set_coeff_si(f.f, (long)i, v[i]);
    }
    reduce<T>(f.f);
    T::pclear(d);
    from_ref<T>(d, f.f);
  }
};

using Domains = ::testing::Types<Zp64, Zp32, Bz>;
TYPED_TEST_SUITE(BupTest, Domains, DomainNames);

constexpr int K = 32;  // Kronecker step: every x-length of the products below is under it

// Sums, negation, scalar and bivariate products, shifts and truncation
// against the same operation on Kronecker images, with the output in a fresh
// record and in the first input.
TYPED_TEST(BupTest, RingOperationsMatchKroneckerImages) {
  using T = TypeParam;
  using B = typename T::B;
  using P = typename T::P;
  for (int trial = 0; trial < 60; trial++) {
    int na = (int)(this->rng() % 6), nb = (int)(this->rng() % 6);
    B A, Bp, R;
    random_bup<T>(&A, this->rng, na, 8, 50);
    random_bup<T>(&Bp, this->rng, nb, 8, 50);
    P c;
    random_dup<T>(&c, this->rng, (int)(this->rng() % 5), 50);
    Ref a, b, cr, want;
    kron<T>(a.f, &A, K);
    kron<T>(b.f, &Bp, K);
    to_ref<T>(cr.f, &c);
    int n = (int)(this->rng() % 8);
    T::init(&R);
    SCOPED_TRACE(trial);

    auto check = [&](const char *what, bool x_normal = true) { EXPECT_TRUE(same<T>(&R, want.f, K, x_normal)) << what; };
    T::add(&R, &A, &Bp);
    { Host h; fmpz_poly_add(want.f, a.f, b.f); }
    check("add");
    T::sub(&R, &A, &Bp);
    { Host h; fmpz_poly_sub(want.f, a.f, b.f); }
    check("sub");
    T::neg(&R, &A);
    { Host h; fmpz_poly_neg(want.f, a.f); }
    check("neg");
    T::scalar_mul(&R, &A, &c);
    { Host h; fmpz_poly_mul(want.f, a.f, cr.f); }
    check("scalar_mul");
    T::scalar_mul_add(&R, &A, &Bp, &c);
    { Host h; fmpz_poly_mul(want.f, b.f, cr.f); fmpz_poly_add(want.f, want.f, a.f); }
    check("scalar_mul_add");
    T::mul_school(&R, &A, &Bp);
    { Host h; fmpz_poly_mul(want.f, a.f, b.f); }
    check("mul_school");
    T::mul_trunc_school(&R, &A, &Bp, n);
    { Host h; fmpz_poly_mul(want.f, a.f, b.f); fmpz_poly_truncate(want.f, (long)n * K); }
    check("mul_trunc_school");
    T::mul_add(&R, &Bp, &A, &A);
    { Host h; fmpz_poly_mul(want.f, a.f, a.f); fmpz_poly_add(want.f, want.f, b.f); }
    check("mul_add");
    T::shift_left(&R, &A, n);
    { Host h; fmpz_poly_shift_left(want.f, a.f, (long)n * K); }
    check("shift_left", false);
    T::shift_right(&R, &A, n);
    { Host h; fmpz_poly_shift_right(want.f, a.f, (long)n * K); }
    check("shift_right");
    T::truncate(&R, &A, n);
    { Host h; fmpz_poly_set(want.f, a.f); fmpz_poly_truncate(want.f, (long)n * K); }
    check("truncate");

    // The output is the first input.
    B X;
    T::init_copy(&X, &A);
    T::mul_school(&X, &X, &Bp);
    { Host h; fmpz_poly_mul(want.f, a.f, b.f); }
    EXPECT_TRUE(same<T>(&X, want.f, K)) << "mul_school into its input";
    if (A.dim > 0) {
      // X := X + X_0 X, the scalar a y-coefficient of the output.
      T::set(&X, &A);
      T::scalar_mul_add(&X, &X, &X, &X.data[0]);
      Ref a0;
      {
        Host h;
        fmpz_poly_set(a0.f, a.f);
        fmpz_poly_truncate(a0.f, K);
        fmpz_poly_mul(want.f, a.f, a0.f);
        fmpz_poly_add(want.f, want.f, a.f);
      }
      EXPECT_TRUE(same<T>(&X, want.f, K)) << "scalar_mul_add with its scalar in the output";
    }
    T::clear(&X);
    T::clear(&A);
    T::clear(&Bp);
    T::clear(&R);
    T::pclear(&c);
  }
}

// lc(B)^(dA - dB + 1) A = Q B + R with deg_y R < deg_y B.
TYPED_TEST(BupTest, PseudoDivisionIdentity) {
  using T = TypeParam;
  using B = typename T::B;
  constexpr int KK = 128;
  for (int trial = 0; trial < 40; trial++) {
    int nb = 1 + (int)(this->rng() % 4), na = (int)(this->rng() % 7);
    B A, D, Q, R, lhs, rhs;
    random_bup<T>(&A, this->rng, na, 6, 30);
    random_bup<T>(&D, this->rng, nb, 6, 30);
    T::init(&Q);
    T::init(&R);
    T::init(&lhs);
    T::init(&rhs);
    T::pseudo_divrem(&Q, &R, &A, &D);
    EXPECT_TRUE(normalised<T>(&Q));
    EXPECT_TRUE(normalised<T>(&R));
    EXPECT_LT(R.dim, D.dim);
    int e = A.dim >= D.dim ? A.dim - D.dim + 1 : 0;
    T::one(&lhs);
    for (int i = 0; i < e; i++) T::scalar_mul(&lhs, &lhs, &D.data[D.dim - 1]);
    T::mul_school(&lhs, &lhs, &A);
    T::mul_add(&rhs, &R, &Q, &D);
    Ref l;
    kron<T>(l.f, &lhs, KK);
    EXPECT_TRUE(same<T>(&rhs, l.f, KK)) << trial;
    B R2;
    T::init(&R2);
    T::pseudo_rem(&R2, &A, &D);
    EXPECT_TRUE(T::equal(&R2, &R));
    for (B *x : {&A, &D, &Q, &R, &lhs, &rhs, &R2}) T::clear(x);
  }
}

// (A B)' = A' B + A B', and the evaluation F(x, q(x)) against the sum of
// F_j q^j formed by powers.
TYPED_TEST(BupTest, DerivativeAndEvaluation) {
  using T = TypeParam;
  using B = typename T::B;
  using P = typename T::P;
  for (int trial = 0; trial < 40; trial++) {
    B A, C, AC, dAC, dA, dC, t;
    random_bup<T>(&A, this->rng, (int)(this->rng() % 6), 6, 40);
    random_bup<T>(&C, this->rng, (int)(this->rng() % 6), 6, 40);
    for (B *x : {&AC, &dAC, &dA, &dC, &t}) T::init(x);
    T::mul_school(&AC, &A, &C);
    T::derivative(&dAC, &AC);
    T::derivative(&dA, &A);
    T::derivative(&dC, &C);
    T::mul_school(&t, &dA, &C);
    T::mul_add(&t, &t, &A, &dC);
    EXPECT_TRUE(T::equal(&dAC, &t)) << trial;
    EXPECT_TRUE(normalised<T>(&dAC));

    P q, out;
    random_dup<T>(&q, this->rng, (int)(this->rng() % 4), 20);
    T::pinit(&out);
    T::eval(&out, &A, &q);
    Ref want, qr, pw, term;
    to_ref<T>(qr.f, &q);
    {
      Host h;
      fmpz_poly_one(pw.f);
    }
    for (int j = 0; j < A.dim; j++) {
      to_ref<T>(term.f, &A.data[j]);
      Host h;
      fmpz_poly_mul(term.f, term.f, pw.f);
      fmpz_poly_add(want.f, want.f, term.f);
      fmpz_poly_mul(pw.f, pw.f, qr.f);
    }
    reduce<T>(want.f);
    Ref got;
    to_ref<T>(got.f, &out);
    {
      Host h;
      EXPECT_TRUE(fmpz_poly_equal(got.f, want.f)) << trial;
    }
    EXPECT_EQ(out.dim, (int)fmpz_poly_length(want.f));
    // The output may be the point.
    T::eval(&q, &A, &q);
    Ref qq;
    to_ref<T>(qq.f, &q);
    {
      Host h;
      EXPECT_TRUE(fmpz_poly_equal(qq.f, want.f)) << "evaluation into its point";
    }
    for (B *x : {&A, &C, &AC, &dAC, &dA, &dC, &t}) T::clear(x);
    T::pclear(&q);
    T::pclear(&out);
  }
}

// S_j(xi, y) equals the determinant subresultant of F(xi, y) and G(xi, y) at
// more points xi than the x-degree of any S_j, so that S_j itself is proved,
// modulo the big prime and, for the residues, modulo 13 where degree gaps are
// frequent.
TYPED_TEST(BupTest, SubresultantsMatchDeterminantsAtPoints) {
  using T = TypeParam;
  using B = typename T::B;
  std::vector<uint64_t> primes = {T::big()};
  if constexpr (T::residue) primes.push_back(13);
  for (uint64_t p : primes) {
    T::use(p);
    for (int trial = 0; trial < 25; trial++) {
      int na = 2 + (int)(this->rng() % 4), nb = 1 + (int)(this->rng() % (uint64_t)(na - 1));
      B F, G;
      random_bup<T>(&F, this->rng, na, 3, 8);
      random_bup<T>(&G, this->rng, nb, 3, 8);
      int k = (int)(this->rng() % (uint64_t)na);
      int top = k < na - 2 ? k : na - 2;
      B *S = new B[(size_t)top + 1];
      T::subresultants(S, k, &F, &G);
      int bound = (na + nb) * 3;
      int checked = 0;
      for (long xi = -bound; checked <= bound && xi < 5 * bound; xi++) {
        Ref f, g, s;
        specialise<T>(f.f, &F, xi);
        specialise<T>(g.f, &G, xi);
        if (fmpz_poly_degree(f.f) != na - 1 || fmpz_poly_degree(g.f) != nb - 1) continue;
        DetSequence det(f.f, g.f);
        for (int j = 0; j <= top; j++) {
          specialise<T>(s.f, &S[j], xi);
          reduce<T>(&det.S[j]);
          Host h;
          ASSERT_TRUE(fmpz_poly_equal(s.f, &det.S[j])) << "p " << p << " trial " << trial << " S_" << j << " at " << xi;
        }
        checked++;
      }
      if (!T::residue || p > 100) EXPECT_GT(checked, bound);
      for (int j = 0; j <= top; j++) T::clear(&S[j]);
      delete[] S;
      T::clear(&F);
      T::clear(&G);
    }
  }
}

// A result registered as a root survives the collection that ends its mark,
// the coefficients of every y-coefficient included.
TYPED_TEST(BupTest, RegisteredResultSurvivesCollection) {
  using T = TypeParam;
  using B = typename T::B;
  B A, C, R, keep;
  random_bup<T>(&A, this->rng, 5, 10, 200);
  random_bup<T>(&C, this->rng, 4, 10, 200);
  T::init(&R);
  Ref want;
  {
    Ref a, c;
    kron<T>(a.f, &A, K);
    kron<T>(c.f, &C, K);
    Host h;
    fmpz_poly_mul(want.f, a.f, c.f);
  }
  vemo_heap *h = this->h;
  mark_heap(h);
  B junk;
  random_bup<T>(&junk, this->rng, 6, 10, 300);
  T::mul_school(&R, &A, &C);
  T::init_copy(&keep, &R);
  T::set_root(&keep);
  collecte_heap(h);
  unmark_heap(h);
  // Blocks made after the collection land where the dropped ones were.
  B over;
  random_bup<T>(&over, this->rng, 8, 12, 300);
  EXPECT_TRUE(same<T>(&keep, want.f, K));
}

// Edge cases of the template in every domain.
TYPED_TEST(BupTest, EdgeCases) {
  using T = TypeParam;
  using B = typename T::B;
  using P = typename T::P;
  B F, G, R;
  T::init(&R);
  // normalize drops zero y-coefficients of positive length and empty ones.
  this->make(&F, {{1, 2}, {}, {}, {}});
  T::presize(&F.data[1], 3);
  T::presize(&F.data[3], 1);
  EXPECT_EQ(T::normalize(&F), 0);
  EXPECT_EQ(F.dim, 1);
  this->make(&F, {{}, {}});
  T::presize(&F.data[0], 2);
  EXPECT_EQ(T::normalize(&F), -1);
  EXPECT_EQ(F.dim, 0);
  // is_one of the zero polynomial; equal ignores a zero top of length 1.
  EXPECT_EQ(T::is_one(&F), 0);
  this->make(&F, {{1}});
  this->make(&G, {{1}, {}});
  T::presize(&G.data[1], 1);
  EXPECT_EQ(G.data[1].dim, 1);
  EXPECT_EQ(T::equal(&F, &G), 1);
  EXPECT_EQ(T::is_one(&G), 1);
  T::one(&R);
  EXPECT_EQ(T::equal(&R, &F), 1);
  // shift_left of zero is zero.
  T::init(&G);
  T::shift_left(&R, &G, 3);
  EXPECT_EQ(R.dim, 0);
  // eval of y - x at x and at x + 1.
  this->make(&F, {{0, -1}, {1}});
  P q, out;
  T::pinit(&q);
  T::pinit(&out);
  this->dup_set(&q, {0, 1});
  T::eval(&out, &F, &q);
  EXPECT_EQ(out.dim, 0);
  this->dup_set(&q, {1, 1});
  T::eval(&out, &F, &q);
  EXPECT_EQ(out.dim, 1);
  // get_coeff beyond the length is zero.
  T::get_coeff(&out, &F, 5);
  EXPECT_TRUE(T::pis_zero(&out));
  T::get_coeff(&out, &F, 0);
  EXPECT_EQ(out.dim, 2);
  // set_si_array: constant y-coefficients.
  int v[] = {3, 0, -2, 0};
  T::set_si_array(&R, v, 4);
  EXPECT_EQ(R.dim, 3);
  EXPECT_EQ(R.data[1].dim, 0);
  EXPECT_EQ(R.data[2].dim, 1);
  // Subresultants of y^2 + x and y: S_1 = y, S_0 = x.
  this->make(&F, {{0, 1}, {}, {1}});
  this->make(&G, {{}, {1}});
  B S[2];
  T::subresultants(S, 1, &F, &G);
  EXPECT_TRUE(T::equal(&S[1], &G));
  this->make(&R, {{0, 1}});
  EXPECT_TRUE(T::equal(&S[0], &R));
  // The errors.
  std::string msg;
  B Z;
  T::init(&Z);
  EXPECT_EQ(catch_code([&] { T::pseudo_divrem(&R, &G, &F, &Z); }, &msg), SARN_EINPUT);
  EXPECT_EQ(msg, "pseudo-division by the zero polynomial");
  this->make(&Z, {{}, {}});
  T::presize(&Z.data[0], 2);
  EXPECT_EQ(catch_code([&] { T::pseudo_rem(&R, &F, &Z); }, &msg), SARN_EINPUT);
  EXPECT_EQ(catch_code([&] { T::subresultants(S, 1, &F, &F); }, &msg), SARN_EINPUT);
  EXPECT_EQ(msg, "subresultants need deg x > deg y >= 0, got 2 and 2");
}

// The container operations with polynomial elements.
TYPED_TEST(BupTest, ContainerOperations) {
  using T = TypeParam;
  using B = typename T::B;
  B F, G;
  T::init2(&F, 3);
  EXPECT_EQ(F.dim, 3);
  for (int j = 0; j < 3; j++) EXPECT_EQ(F.data[j].dim, 0);
  EXPECT_EQ(T::is_zero(&F), 1);
  this->make(&G, {{1, 2, 3}, {}, {4}});
  T::set(&F, &G);
  EXPECT_EQ(T::is_zero(&F), 0);
  // zero keeps every element's length with zero coefficients.
  T::zero(&F);
  EXPECT_EQ(F.dim, 3);
  EXPECT_EQ(F.data[0].dim, 3);
  EXPECT_EQ(F.data[2].dim, 1);
  EXPECT_EQ(T::is_zero(&F), 1);
  EXPECT_EQ(T::normalize(&F), -1);
  // The copy is deep.
  T::init_copy(&F, &G);
  this->dup_set(&G.data[0], {7});
  EXPECT_EQ(F.data[0].dim, 3);
  T::resize(&F, 5, 0);
  EXPECT_EQ(F.data[4].dim, 0);
  T::resize(&F, 1, 0);
  EXPECT_EQ(F.dim, 1);
  T::clear(&F);
  EXPECT_EQ(F.dim, 0);
  EXPECT_EQ(F.data, nullptr);
}

TEST(BupZp32, ResidueEdgeCases) {
  sarn_init_once();
  memory_push();
  vemo_heap *h = sarn_ts.vemo_default_heap;
  mark_heap(h);
  zp32_set_modulus(7);
  bup_zp32 F, R;
  bup_zp32_init(&F);
  bup_zp32_init(&R);
  bup_zp32_set_ui(&F, 21);
  EXPECT_EQ(F.dim, 0);
  bup_zp32_set_si(&F, -20);
  ASSERT_EQ(F.dim, 1);
  EXPECT_EQ(F.data[0].data[0], 1u);
  // x y^3 modulo 3: the factor 3 vanishes.
  zp32_set_modulus(3);
  dup_zp32 x;
  vec_zp32_init(&x);
  dup_zp32_set_coeff_si(&x, 1, 1);
  bup_zp32_set_coeff(&F, 3, &x);
  bup_zp32_derivative(&R, &F);
  EXPECT_EQ(R.dim, 0);
  // The text of [1 + 2x, 3] modulo 7.
  zp32_set_modulus(7);
  bup_zp32_init(&F);
  dup_zp32_set_coeff_si(&x, 0, 1);
  dup_zp32_set_coeff_si(&x, 1, 2);
  bup_zp32_set_coeff(&F, 0, &x);
  bup_zp32_set_coeff_si(&F, 1, 3);
  testing::internal::CaptureStdout();
  bup_zp32_out(&F);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ [ 1, 2 ], [ 3 ] ]");
  restore_heap(h);
  unmark_heap(h);
  memory_pop();
}

}  // namespace
