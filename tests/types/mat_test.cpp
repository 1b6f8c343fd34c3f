// Dense interval and floating-point matrices: products, pivoting,
// elimination, back substitution, inversion and rows of powers.
#include <gtest/gtest.h>
#include <stdarg.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "gmp_on_heap.h"
#include "numbers.h"
#include "runtime/sarn_init.h"
#include "test_support.h"
#include "types/mat.h"

namespace {

// A computation level of the test's own, with the output hook capturing into
// captured_output at verbosity 1.
class HookedHeapTest : public HeapTest {
 protected:
  // The buffer outlives a single test, so it is emptied before the hook goes in; otherwise text
  // from an earlier test would spoil the comparisons of captured_output.
  void SetUp() override {
    HeapTest::SetUp();
    captured_output.clear();
    sarn_set_output(capture_output);
    sarn_alg_verbose = 1;
  }
  // The verbosity goes back to 1 because a test may have changed it, as the singular-matrix cases
  // do with 0 and 2.
  void TearDown() override {
    sarn_set_output(nullptr);
    sarn_alg_verbose = 1;
    HeapTest::TearDown();
  }
};

// The exported operations of one domain, with ways to write an entry from a
// double or an interval of two doubles and to read it back.
#define MAT_OPS(dom)                                                                             \
  using M = mat_##dom;                                                                           \
  using V = vec_##dom;                                                                           \
  using E = dom;                                                                                 \
  using SetFn = dom##_set_fn;                                                                    \
  static void init(M *m, int r, int c, int p) { mat_##dom##_init(m, r, c, p); }                  \
  static void clear(M *m) { mat_##dom##_clear(m); }                                              \
  static void set_root(M *m) { mat_##dom##_set_root(m); }                                        \
  static void set(M *o, const M *i) { mat_##dom##_set(o, i); }                                   \
  static void swap(M *m, int i, int j) { mat_##dom##_swap(m, i, j); }                            \
  static void out(const M *m) { mat_##dom##_out(m); }                                            \
  static void vec_mul(V *o, const M *a, const V *v) { mat_##dom##_vec_mul(o, a, v); }            \
  static void mul(M *c, const M *a, const M *b) { mat_##dom##_mul(c, a, b); }                    \
  static int pivot(const M *m, int k) { return max_##dom##_pivot_row_indx(m, k); }               \
  static int gred(M *a, V *b) { return gred_##dom##_v2(a, b); }                                  \
  static void back_subs(const M *u, const V *b, V *x) { mat_##dom##_back_subs(u, b, x); }       \
  static int inverse(M *a, M *b, M *x) { return gred_##dom##_get_inv_v2(a, b, x); }              \
  static void pow(M *p, const V *v, const vec_intgr *k) { vec_##dom##_pow(p, v, k); }            \
  static void pow_eval(M *p, const V *v, const SetFn *f, const int *k) { vec_##dom##_pow_eval(p, v, f, k); } \
  static void vinit3(V *v, int n, int p) { p > 0 ? vec_##dom##_init3(v, n, p) : vec_##dom##_init2(v, n); }                    \
  static void vinit(V *v) { vec_##dom##_init(v); }                                                \
  static void vset(V *d, const V *s) { vec_##dom##_set(d, s); }                                  \
  static void vscale(V *d, const V *x, const E *c) { vec_##dom##_scalar_mul(d, x, c); }

// Besides, the entry operations of the eliminations, for a reference
// computed entry by entry.
struct Bfi {
  // The expansion also defines a mul on matrices; the mul on entries below overloads it, and the
  // pointer types of the arguments choose between the two.
  MAT_OPS(bfi)
  static void put(E *x, double d) { mpfi_set_d(x, d); }
  // The left end is rounded down and the right end up, so the two doubles still enclose the
  // interval when its ends need more than 53 bits.
  static double lo(const E *x) { return mpfr_get_d(&x->left, MPFR_RNDD); }
  static double hi(const E *x) { return mpfr_get_d(&x->right, MPFR_RNDU); }
  static int prec(const E *x) { return (int)mpfi_get_prec(x); }
  // Setting a precision discards the value, so the entry must be written again after this call.
  static void reprec(E *x, int p) { mpfi_set_prec(x, p); }
  static void num_init(E *x) { mpfi_init(x); }
  static void num_clear(E *x) { mpfi_clear(x); }
  static void num_swap(E *x, E *y) { mpfi_swap(x, y); }
  // An interval that holds 0 has no bounded inverse, so it cannot serve as a pivot even when its
  // centre is far from 0. NaN is refused as well.
  static bool no_pivot(const E *x) { return mpfi_nan_p(x) || mpfi_has_zero(x); }
  // True for [0,0] alone. An interval such as [-1,1] holds 0 but still needs its elimination step,
  // so this test must stay apart from no_pivot.
  static bool exactly_zero(const E *x) { return mpfr_zero_p(&x->left) && mpfr_zero_p(&x->right); }
  static void neg(E *r, const E *x) { mpfi_neg(r, x); }
  static void inv(E *r, const E *x) { mpfi_inv(r, x); }
  // One division of -1 by x, not an inversion followed by a negation, so that the reference takes
  // the same step as the elimination it checks.
  static void neg_inv(E *r, const E *x) { mpfi_si_div(r, -1, x); }
  static void mul(E *r, const E *x, const E *y) { mpfi_mul(r, x, y); }
};
// The floating-point counterpart has the same names and signatures as Bfi, so one typed test body
// compiles for both domains.
struct Bfr {
  MAT_OPS(bfr)
  static void put(E *x, double d) { mpfr_set_d(x, d, MPFR_RNDN); }
  // A single number has no separate ends: lo and hi return the same double, which lets the checks
  // written for an interval's two ends run unchanged here.
  static double lo(const E *x) { return mpfr_get_d(x, MPFR_RNDN); }
  static double hi(const E *x) { return mpfr_get_d(x, MPFR_RNDN); }
  static int prec(const E *x) { return (int)mpfr_get_prec(x); }
  static void reprec(E *x, int p) { mpfr_set_prec(x, p); }
  static void num_init(E *x) { mpfr_init(x); }
  static void num_clear(E *x) { mpfr_clear(x); }
  static void num_swap(E *x, E *y) { mpfr_swap(x, y); }
  // Rejects a zero of either sign and nothing else; unlike the interval version, NaN passes as a
  // pivot here.
  static bool no_pivot(const E *x) { return mpfr_zero_p(x); }
  static bool exactly_zero(const E *x) { return mpfr_zero_p(x); }
  // The mode is read at each call, so the reference follows whatever default rounding is in force
  // when the test runs.
  static mpfr_rnd_t rnd() { return mpfr_get_default_rounding_mode(); }
  static void neg(E *r, const E *x) { mpfr_neg(r, x, rnd()); }
  static void inv(E *r, const E *x) { mpfr_ui_div(r, 1, x, rnd()); }
  static void neg_inv(E *r, const E *x) { mpfr_si_div(r, -1, x, rnd()); }
  static void mul(E *r, const E *x, const E *y) { mpfr_mul(r, x, y, rnd()); }
};

// T is Bfi or Bfr. The bodies reach the library through T's static functions, and the helpers here
// turn plain doubles into matrices and vectors and back.
template <class T>
class MatBoth : public HookedHeapTest {
 protected:
  using M = typename T::M;
  using V = typename T::V;
  // An n x m matrix at the default precision from the rows of vals.
  void make(M *a, int n, int m, std::vector<double> vals) {
    // Precision 0 selects the default. The values in vals are row by row, so entry (i, j) is
    // vals[i * m + j] and vals must hold at least n * m numbers.
    T::init(a, n, m, 0);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < m; j++) T::put(&a->rows[i].data[j], vals[i * m + j]);
  }
  void make_vec(V *v, std::vector<double> vals) {
    // The length of the vector comes from vals; precision 0 takes the vec init2 branch of vinit3,
    // which is given no precision.
    T::vinit3(v, (int)vals.size(), 0);
    for (size_t i = 0; i < vals.size(); i++) T::put(&v->data[i], vals[i]);
  }
  // Entry value of an entry known to be a point.
  static double val(const typename T::E *x) {
    // An interval with any width fails here, and so does a point that a double cannot hold,
    // because lo and hi then round to different numbers. NaN fails too, as it is unequal to
    // itself.
    EXPECT_EQ(T::lo(x), T::hi(x));
    return T::lo(x);
  }
};

using Domains = ::testing::Types<Bfi, Bfr>;
// Each TYPED_TEST below is instantiated twice, once with Bfi and once with Bfr.
TYPED_TEST_SUITE(MatBoth, Domains);

TYPED_TEST(MatBoth, InitKeepsTheCountsAndANonPositivePrecisionMeansTheDefault) {
  using T = TypeParam;
  // Read at run time instead of being written as a number, since the entries are compared with
  // whatever default is in force.
  int dflt = (int)mpfr_get_default_prec();
  for (int p : {0, -7, 77}) {
    typename T::M a;
    T::init(&a, 3, 2, p);  // MPFR would abort on a precision of 0
    EXPECT_EQ(a.nrows, 3);
    EXPECT_EQ(a.ncols, 2);
    // The field keeps the argument as given, even 0 or -7; the replacement by the default shows in
    // the entries alone.
    EXPECT_EQ(a.prec, p);
    for (int i = 0; i < 3; i++) {
      ASSERT_EQ(a.rows[i].dim, 2);
      for (int j = 0; j < 2; j++) EXPECT_EQ(T::prec(&a.rows[i].data[j]), p > 0 ? p : dflt);
    }
    T::clear(&a);
    EXPECT_EQ(a.nrows, 3);  // the counts stay
    EXPECT_EQ(a.ncols, 2);
    T::clear(&a);  // harmless
    // Registering a matrix that has been cleared must add no object to the heap, hence the count
    // of 0 that follows.
    T::set_root(&a);
    EXPECT_EQ(this->h->nb_objects, 0u);
  }
}

TYPED_TEST(MatBoth, SwapExchangesRowRecordsAndSetCopiesValues) {
  using T = TypeParam;
  typename T::M a, b;
  this->make(&a, 3, 2, {1, 2, 3, 4, 5, 6});
  // The data pointers are noted before the exchange, so the checks can tell moved row records from
  // copied values.
  auto *d0 = a.rows[0].data, *d2 = a.rows[2].data;
  T::swap(&a, 0, 2);
  EXPECT_EQ(a.rows[0].data, d2);  // the storage travels with the row
  EXPECT_EQ(a.rows[2].data, d0);
  EXPECT_EQ(this->val(&a.rows[0].data[1]), 6);
  // 30 bits are fewer than the default but hold these small integers exactly, so the copy can be
  // compared for equality while its precision shows it was not taken from a.
  T::init(&b, 3, 2, 30);
  T::set(&b, &a);
  // Row 2 of a now holds the former row 0, {1, 2}, so b must show 1 there.
  EXPECT_EQ(this->val(&b.rows[2].data[0]), 1);
  EXPECT_EQ(T::prec(&b.rows[2].data[0]), 30);  // b keeps its precision
  EXPECT_NE(b.rows[0].data, a.rows[0].data);
}

// A matrix made above a mark survives a collection once registered, and
// the products leave their output in compact storage.
TYPED_TEST(MatBoth, RegisteredMatrixSurvivesACollection) {
  using T = TypeParam;
  // The matrix and the garbage are both allocated above this mark, which puts them within reach of
  // the collection below.
  mark_heap(this->h);
  typename T::M a;
  std::vector<double> vals;
  // Each entry encodes its own place: i = 6 is row 1, column 2 and gives 1000 + 2 + 0.5 = 1002.5.
  // A row or entry moved to the wrong place by the collection would show.
  for (int i = 0; i < 16; i++) vals.push_back(1000 * (i / 4) + i % 4 + 0.5);
  this->make(&a, 4, 4, vals);
  for (int k = 0; k < 50; k++) vemo_alloc(1000, this->h);  // garbage
  // Registration has to come before the collection, since it is what keeps the matrix alive; the
  // blocks allocated above are not registered.
  T::set_root(&a);
  collecte_heap(this->h);
  unmark_heap(this->h);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_EQ(this->val(&a.rows[i].data[j]), 1000 * i + j + 0.5);
}

TYPED_TEST(MatBoth, ProductsOfSmallIntegersAreExact) {
  using T = TypeParam;
  // A fixed seed makes the matrices the same on each run.
  std::mt19937 rng(7);
  const int n = 4, m = 3, q = 5;
  std::vector<double> av(n * m), bv(m * q);
  // Entries lie in -20..20, so an entry of the product is at most 3 * 20 * 20 = 1200 in size. Such
  // integers are exact at the default precision, which is why equality is demanded, even of the
  // intervals.
  for (auto &x : av) x = (int)(rng() % 41) - 20;
  for (auto &x : bv) x = (int)(rng() % 41) - 20;
  typename T::M a, b, c;
  this->make(&a, n, m, av);
  this->make(&b, m, q, bv);
  T::init(&c, n, q, 0);
  int marks = this->h->nb_marks;
  T::mul(&c, &a, &b);
  // The product may set marks for its scratch but must release as many as it sets.
  EXPECT_EQ(this->h->nb_marks, marks);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < q; j++) {
      double s = 0;
      for (int k = 0; k < m; k++) s += av[i * m + k] * bv[k * q + j];
      EXPECT_EQ(this->val(&c.rows[i].data[j]), s) << i << "," << j;
    }
  // In place: a := a.s with a square s.
  typename T::M s;
  std::vector<double> sv(m * m);
  for (auto &x : sv) x = (int)(rng() % 11) - 5;
  this->make(&s, m, m, sv);
  // The output is also the left operand, so the product must not overwrite entries it still has to
  // read. The expected values come from av, because a no longer holds its old contents.
  T::mul(&a, &a, &s);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < m; j++) {
      double want = 0;
      for (int k = 0; k < m; k++) want += av[i * m + k] * sv[k * m + j];
      EXPECT_EQ(this->val(&a.rows[i].data[j]), want);
    }
  // Matrix times vector, the output being the vector itself.
  typename T::V v;
  this->make_vec(&v, {1, -2, 3});
  // Output and input are the same vector; the expected sums therefore use the written constants 1,
  // -2 and 3 instead of reading v.
  T::vec_mul(&v, &s, &v);
  for (int i = 0; i < m; i++)
    EXPECT_EQ(this->val(&v.data[i]), sv[i * m] - 2 * sv[i * m + 1] + 3 * sv[i * m + 2]);
  typename T::V e;
  T::vinit(&e);  // an empty output is made by the product
  T::vec_mul(&e, &s, &v);
  EXPECT_EQ(e.dim, m);
}

TYPED_TEST(MatBoth, PivotTakesTheEarliestRowOfLargestMagnitude) {
  using T = TypeParam;
  // col is column k of a square matrix whose other entries are 0, and want is the index of the row
  // to be chosen.
  struct Case { std::vector<double> col; int k; int want; };
  std::vector<Case> cases = {
      {{1, -3, 3}, 0, 1},       // |3| equal to |-3| does not win
      {{0, 2}, 0, 1},
      {{-5, 4, 5}, 0, 0},
      {{9, 1, -2, 2}, 1, 2},    // from row k on
      {{1, 1, 1}, 2, 2},
  };
  for (const Case &c : cases) {
    int n = (int)c.col.size();
    typename T::M a;
    std::vector<double> vals(n * n, 0);
    for (int i = 0; i < n; i++) vals[i * n + c.k] = c.col[i];
    this->make(&a, n, n, vals);
    // In the case {9, 1, -2, 2} with k = 1, the 9 in row 0 is ignored because the search starts at
    // row k; then |-2| beats 1, and the equal |2| further down does not replace it, so the answer
    // is 2.
    EXPECT_EQ(T::pivot(&a, c.k), c.want);
  }
}

TYPED_TEST(MatBoth, EliminationSwapsRowsAndTransformsB) {
  using T = TypeParam;
  typename T::M a;
  typename T::V b;
  // The 0 at the top left forces an exchange of the rows, and b must follow from {1, 5} to {5, 1}.
  // After that the column below the pivot is already 0, so the results are exact and can be tested
  // for equality.
  this->make(&a, 2, 2, {0, 1, 2, 3});
  this->make_vec(&b, {1, 5});
  EXPECT_EQ(T::gred(&a, &b), 1);
  EXPECT_EQ(this->val(&a.rows[0].data[0]), 2);
  EXPECT_EQ(this->val(&a.rows[0].data[1]), 3);
  EXPECT_EQ(this->val(&a.rows[1].data[0]), 0);
  EXPECT_EQ(this->val(&a.rows[1].data[1]), 1);
  EXPECT_EQ(this->val(&b.data[0]), 5);
  EXPECT_EQ(this->val(&b.data[1]), 1);
  // Success is silent even though the verbosity is 1.
  EXPECT_EQ(captured_output, "");

  // A 3 x 3 system solved by elimination and back substitution.
  this->make(&a, 3, 3, {2, 1, -1, -3, -1, 2, -2, 1, 2});
  this->make_vec(&b, {8, -11, -3});
  ASSERT_EQ(T::gred(&a, &b), 1);
  typename T::V x;
  T::vinit3(&x, 3, 0);
  T::back_subs(&a, &b, &x);
  double want[3] = {2, 3, -1};
  for (int i = 0; i < 3; i++) {
    // The bounds are tested as an enclosure first; the nearness checks after this block also keep
    // an interval from passing merely by being very wide.
    if constexpr (std::is_same_v<T, Bfi>) {  // an enclosure
      EXPECT_LE(T::lo(&x.data[i]), want[i]);
      EXPECT_GE(T::hi(&x.data[i]), want[i]);
    }
    EXPECT_NEAR(T::lo(&x.data[i]), want[i], 1e-12);
    EXPECT_NEAR(T::hi(&x.data[i]), want[i], 1e-12);
  }
}

TYPED_TEST(MatBoth, SingularMatricesReportZeroAndTheMessageFollowsTheVerbosity) {
  using T = TypeParam;
  // verbose is the level set before the call, want the verdict and msg the exact text that the
  // hook must have received.
  struct Case { int n; std::vector<double> vals; int verbose; int want; const char *msg; };
  std::vector<Case> cases = {
      {2, {1, 2, 2, 4}, 1, 0, "matrix not invertible\n"},
      {2, {1, 2, 2, 4}, 0, 0, ""},
      {1, {0}, 1, 0, "matrix not invertible\n"},
      {1, {5}, 1, 1, ""},
      {3, {1, 2, 3, 2, 4, 6, 1, 1, 1}, 2, 0, "matrix not invertible\n"},
      {3, {0, 0, 1, 0, 1, 0, 1, 0, 0}, 1, 1, ""},
  };
  for (const Case &c : cases) {
    // The same cases go through the plain elimination and then the inversion, which must agree on
    // the verdict and the message. The matrix is rebuilt each time because the elimination
    // overwrites it.
    for (int inv = 0; inv < 2; inv++) {
      typename T::M a, id, x;
      this->make(&a, c.n, c.n, c.vals);
      captured_output.clear();
      sarn_alg_verbose = c.verbose;
      int r;
      if (inv) {
        std::vector<double> one(c.n * c.n, 0);
        for (int i = 0; i < c.n; i++) one[i * c.n + i] = 1;
        this->make(&id, c.n, c.n, one);
        T::init(&x, c.n, c.n, 0);
        r = T::inverse(&a, &id, &x);
        // The cast reads the left end for an interval and the number itself for floating-point, so
        // one test serves both domains.
        if (!r)  // x is untouched: still NaN
          for (int i = 0; i < c.n; i++) EXPECT_TRUE(mpfr_nan_p((mpfr_srcptr)&x.rows[i].data[0]));
      } else {
        r = T::gred(&a, nullptr);
      }
      // In the case {1, 2, 2, 4} the pivot is 2 and the factor -1/2, so the last diagonal entry
      // becomes exactly 2 - 2 = 0. Powers of two keep rounding out of it, and the interval verdict
      // is as definite as the floating-point one.
      EXPECT_EQ(r, c.want) << c.n << " " << inv;
      EXPECT_EQ(captured_output, c.msg);
    }
  }
}

// The inverse of [5] at the default precision; the permutation matrix
// inverts to its transpose; with b null only the verdict comes back.
TYPED_TEST(MatBoth, SmallInverses) {
  using T = TypeParam;
  typename T::M a, b, x;
  this->make(&a, 1, 1, {5});
  this->make(&b, 1, 1, {1});
  T::init(&x, 1, 1, 0);
  ASSERT_EQ(T::inverse(&a, &b, &x), 1);
  // 1/5 rounded at the default precision: an enclosure for intervals, the
  // nearest number for floating-point.
  mpfr_t five, lo, hi, near;
  // These take the default precision, the same as the matrices, so the three quotients can be
  // compared bit for bit. The null pointer ends the variable argument list.
  mpfr_inits(five, lo, hi, near, (mpfr_ptr)0);
  mpfr_set_ui(five, 5, MPFR_RNDN);
  mpfr_ui_div(lo, 1, five, MPFR_RNDD);
  mpfr_ui_div(hi, 1, five, MPFR_RNDU);
  mpfr_ui_div(near, 1, five, MPFR_RNDN);
  if constexpr (std::is_same_v<T, Bfi>) {
    EXPECT_EQ(mpfr_cmp(lo, &x.rows[0].data[0].left), 0);
    EXPECT_EQ(mpfr_cmp(hi, &x.rows[0].data[0].right), 0);
  } else {
    EXPECT_EQ(mpfr_cmp(near, &x.rows[0].data[0]), 0);
  }
  mpfr_clears(five, lo, hi, near, (mpfr_ptr)0);

  // The entries 1, 2 and 4 stand at (0,1), (1,2) and (2,0); the inverse has their reciprocals at
  // the mirrored places, 0.25 at (0,2) for instance. All are powers of two, so the result is
  // exact.
  this->make(&a, 3, 3, {0, 1, 0, 0, 0, 2, 4, 0, 0});
  this->make(&b, 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  ASSERT_EQ(T::inverse(&a, &b, &b), 1);  // the output may be b
  double want[9] = {0, 0, 0.25, 1, 0, 0, 0, 0.5, 0};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(this->val(&b.rows[i].data[j]), want[i * 3 + j]);

  // A general matrix: a0.x is the identity (intervals: contains it).
  std::vector<double> vals = {4, -2, 1, 3, 0.5, -7, 2, 1, 1, 1, 9, -3, 2, 0, 1, 6};
  // The inversion overwrites a, so a second copy of the matrix is kept for the product with x.
  typename T::M a0, c;
  this->make(&a0, 4, 4, vals);
  this->make(&a, 4, 4, vals);
  this->make(&b, 4, 4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  T::init(&x, 4, 4, 0);
  T::init(&c, 4, 4, 0);
  ASSERT_EQ(T::inverse(&a, &b, &x), 1);
  T::mul(&c, &a0, &x);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      const typename T::E *e = &c.rows[i].data[j];
      EXPECT_NEAR(T::lo(e), i == j, 1e-14);
      EXPECT_NEAR(T::hi(e), i == j, 1e-14);
      // Being near the identity is not enough for intervals: each entry of the product must
      // contain the exact 0 or 1.
      if constexpr (std::is_same_v<T, Bfi>) EXPECT_TRUE(mpfi_is_inside_si(i == j, e));
    }

  this->make(&a, 2, 2, {1, 2, 3, 4});
  T::init(&x, 2, 2, 0);
  EXPECT_EQ(T::inverse(&a, nullptr, &x), 1);
  // The larger entry 3 of the second row was chosen as pivot and moved to the top, which shows
  // that a was reduced although there was no b.
  EXPECT_EQ(this->val(&a.rows[0].data[0]), 3);  // triangularised
  EXPECT_TRUE(mpfr_nan_p((mpfr_srcptr)&x.rows[0].data[0]));
  this->make(&a, 2, 2, {1, 2, 2, 4});
  EXPECT_EQ(T::inverse(&a, nullptr, &x), 0);
}

TYPED_TEST(MatBoth, BackSubstitutionOnTheIdentityReturnsB) {
  using T = TypeParam;
  typename T::M u;
  typename T::V b, x;
  this->make(&u, 3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
  // Off the diagonal the products are finite numbers times 0 and the pivots are 1, so no rounding
  // takes place, even next to an entry as large as 1e300.
  this->make_vec(&b, {0.1, -7, 1e300});
  T::vinit3(&x, 3, 0);
  T::back_subs(&u, &b, &x);
  for (int i = 0; i < 3; i++) EXPECT_EQ(this->val(&x.data[i]), this->val(&b.data[i]));
  T::back_subs(&u, &b, &b);  // x may be b
  EXPECT_EQ(this->val(&b.data[0]), 0.1);
}

// Eliminations and products take their scratch above a mark of their own
// and leave nothing behind when their outputs existed before.
TYPED_TEST(MatBoth, ScratchIsReclaimed) {
  using T = TypeParam;
  std::mt19937 rng(3);
  const int n = 6;
  std::vector<double> vals(n * n), one(n * n, 0);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) vals[i * n + j] = (int)(rng() % 19) - 9;
    // The diagonal ends up in 31..49 while the other entries stay in -9..9, which keeps the
    // elimination away from tiny pivots.
    vals[i * n + i] += 40;
    one[i * n + i] = 1;
  }
  typename T::M a, b, x, c;
  typename T::V v;
  this->make(&a, n, n, vals);
  this->make(&b, n, n, one);
  T::init(&x, n, n, 0);
  T::init(&c, n, n, 0);
  this->make_vec(&v, std::vector<double>(n, 1.0));
  int marks = this->h->nb_marks;
  // The allocation position is noted once all outputs exist; a call that gives back its scratch
  // must return to exactly this point.
  char *cur = this->h->current->cur;
  T::mul(&c, &a, &b);
  EXPECT_EQ(this->h->current->cur, cur);
  EXPECT_EQ(T::gred(&a, &v), 1);
  EXPECT_EQ(this->h->current->cur, cur);
  // The elimination has overwritten a, so it is made afresh. That allocates, hence the position is
  // read again before the inversion.
  this->make(&a, n, n, vals);
  cur = this->h->current->cur;
  EXPECT_EQ(T::inverse(&a, &b, &x), 1);
  EXPECT_EQ(this->h->current->cur, cur);
  EXPECT_EQ(this->h->nb_marks, marks);
}

// The eliminations as the single-number helpers compute them entry by entry
// (each multiply-add under a heap mark and a collection of its own), with
// the same pivots, exchanges and roundings.
template <class T>
struct Reference {
  using M = typename T::M;
  using V = typename T::V;
  using E = typename T::E;
  static E *at(const M *m, int i, int j) { return &m->rows[i].data[j]; }
  // row j += f.row k
  static void row_update(V *rj, const V *rk, const E *f) {
    // The full row is updated, including the column being eliminated, whose entry receives the
    // computed remainder instead of a plain 0. That matters because the comparison covers the
    // whole matrix.
    for (int c = 0; c < rj->dim; c++) mul_add_helper(&rj->data[c], &rj->data[c], &rk->data[c], f);
  }
  // Reduces a to triangular form and applies the same steps to b and bm, either of which may be
  // null. Returns 1, or 0 as soon as a pivot is refused. With {1, 2, 3, 4} the rows are exchanged,
  // m is -1/3, f is -1/3 * 1 and the last entry becomes 2 - 4/3 = 2/3, up to rounding.
  static int forward(M *a, V *b, M *bm) {
    int n = a->nrows, ok = 1;
    E m, f;
    T::num_init(&m);
    T::num_init(&f);
    for (int k = 0; k < n - 1 && ok; k++) {
      int p = T::pivot(a, k);
      if (p != k) {
        // The right-hand sides must be exchanged together with the rows of a, or they would no
        // longer belong to the same equations.
        T::swap(a, k, p);
        if (b) T::num_swap(&b->data[k], &b->data[p]);
        if (bm) T::swap(bm, k, p);
      }
      if (T::no_pivot(at(a, k, k))) {
        ok = 0;
        break;
      }
      // The negated inverse is computed once per column and multiplied by each entry later. That
      // makes two roundings per factor; one direct quotient could differ in the last bit.
      T::neg_inv(&m, at(a, k, k));
      for (int j = k + 1; j < n; j++) {
        // Skipping is not just quicker: with wide intervals in the pivot row, what is skipped and
        // what is computed must match the elimination for the results to agree to the bit.
        if (T::exactly_zero(at(a, j, k))) continue;
        // The factor is computed before the row update, which overwrites the entry at (j, k) it is
        // made from.
        T::mul(&f, &m, at(a, j, k));
        row_update(&a->rows[j], &a->rows[k], &f);
        if (b) mul_add_helper(&b->data[j], &b->data[j], &f, &b->data[k]);
        if (bm) row_update(&bm->rows[j], &bm->rows[k], &f);
      }
    }
    // The loop stops at column n - 2, so the last diagonal entry is tested here. For a 1 x 1
    // matrix this is the only test, and n >= 1 keeps the index from becoming -1.
    if (ok && n >= 1 && T::no_pivot(at(a, n - 1, n - 1))) ok = 0;
    T::num_clear(&f);
    T::num_clear(&m);
    return ok;
  }
  // Computes x_i as b_i minus the sum of u_ik * x_k for k > i, times the inverse of u_ii.
  static void back_subs(const M *u, const V *b, V *x) {
    E t;
    T::num_init(&t);  // u's precision is the default in these tests
    // Row i uses the x_k with k > i, so the unknowns have to be found from the last one up.
    for (int i = b->dim - 1; i >= 0; i--) {
      E *xi = &x->data[i];
      copy_entry(xi, &b->data[i]);
      for (int k = i + 1; k < b->dim; k++) {
        T::neg(&t, at(u, i, k));
        mul_add_helper(xi, xi, &x->data[k], &t);
      }
      // Inverting and then multiplying rounds twice. A single division would be closer to the
      // exact quotient but would not give the same bits.
      T::inv(&t, at(u, i, i));
      T::mul(xi, xi, &t);
    }
    T::num_clear(&t);
  }
  // Overloads on the entry type supply the plain copy that Bfi and Bfr do not define. The value is
  // rounded to the precision that d already has.
  static void copy_entry(bfi *d, const bfi *s) { mpfi_set(d, s); }
  static void copy_entry(bfr *d, const bfr *s) { mpfr_set(d, s, mpfr_get_default_rounding_mode()); }
  // The rows of x from the last up, after the forward phase on a and bm.
  static void inverse_rows(const M *a, const M *bm, M *x) {
    E t;
    T::num_init(&t);
    for (int i = a->nrows - 1; i >= 0; i--) {
      V *xi = &x->rows[i];
      T::vset(xi, &bm->rows[i]);
      for (int k = i + 1; k < a->nrows; k++) {
        T::neg(&t, at(a, i, k));
        row_update(xi, &x->rows[k], &t);
      }
      T::inv(&t, at(a, i, i));
      T::vscale(xi, xi, &t);
    }
    T::num_clear(&t);
  }
};

// Random matrices whose entries have mixed precisions, some intervals holding
// 0: elimination with a right-hand side, back substitution and inversion give
// to the bit what the per-entry helpers give, and leave the heap as they
// found it (their outputs existed before).
TYPED_TEST(MatBoth, EliminationsRoundAsThePerEntryHelpersAndLeaveTheHeapAsItWas) {
  using T = TypeParam;
  using R = Reference<T>;
  using M = typename T::M;
  using V = typename T::V;
  // Mixing precisions makes the result depend on which operand or output sets the rounding, so a
  // shortcut that works at one common precision would show up as a difference.
  const int precs[] = {40, 53, 120};
  // Two identical random entries at precision p.
  auto fill_pair = [&](typename T::E *x, typename T::E *y, int p, std::mt19937 &rng) {
    // The precision comes first because setting it erases the value. The random value is drawn
    // once and copied between entries of equal precision, so the pair agrees exactly.
    T::reprec(x, p);
    T::reprec(y, p);
    random_value(x, rng);
    R::copy_entry(y, x);
  };
  // Two identical random n x n matrices, with a dominant diagonal or not.
  auto make_pair = [&](M *x, M *y, int n, unsigned seed, bool diag) {
    // The generator is local and seeded by the caller, so a matrix depends on its seed alone and
    // not on what was drawn before.
    std::mt19937 rng(seed);
    T::init(x, n, n, 0);
    T::init(y, n, n, 0);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        // Since 7 leaves remainder 1 on division by 3, the index equals (i + j) % 3: neighbours in
        // a row and in a column have different precisions.
        fill_pair(R::at(x, i, j), R::at(y, i, j), precs[(i * 7 + j) % 3], rng);
        if (diag && i == j) {
          // The sign alternates from row to row, so pivots of both signs occur.
          T::put(R::at(x, i, j), 4e6 * (i % 2 ? -1 : 1));
          R::copy_entry(R::at(y, i, j), R::at(x, i, j));
        }
      }
  };
  // A failed ASSERT inside this lambda leaves the lambda only; the trial goes on with its next
  // check.
  auto expect_same = [](const M *x, const M *y, const char *what, int trial) {
    for (int i = 0; i < x->nrows; i++)
      for (int j = 0; j < x->rows[i].dim; j++)
        ASSERT_TRUE(same(R::at(x, i, j), R::at(y, i, j))) << what << " trial " << trial << " at " << i << "," << j;
  };
  for (int trial = 0; trial < 6; trial++) {
    // Sizes run from 3 to 8. Trials 2 and 5 go without the dominant diagonal, which leaves the row
    // exchanges and the verdict to the random entries.
    const int n = 3 + trial;
    M a, a2, bm, bm2, x, x2;
    make_pair(&a, &a2, n, 10 + trial, trial % 3 != 2);
    V b, b2;
    T::vinit3(&b, n, 0);
    T::vinit3(&b2, n, 0);
    std::mt19937 rng(20 + trial);
    for (int i = 0; i < n; i++) fill_pair(&b.data[i], &b2.data[i], precs[i % 3], rng);
    V *bv = &b, *bv2 = &b2;
    // The snapshot is taken after the outputs are allocated and compared before the reference
    // runs, so it measures the library call alone.
    HeapState before = HeapState::of(this->h);
    int ok = T::gred(&a, bv);
    EXPECT_EQ(HeapState::of(this->h), before) << "gred, trial " << trial;
    EXPECT_EQ(ok, R::forward(&a2, bv2, nullptr)) << trial;
    expect_same(&a, &a2, "gred", trial);
    for (int i = 0; i < n; i++) ASSERT_TRUE(same(&bv->data[i], &bv2->data[i])) << "b, trial " << trial;
    if (ok) {
      V s, s2;
      T::vinit3(&s, n, 0);
      T::vinit3(&s2, n, 0);
      before = HeapState::of(this->h);
      T::back_subs(&a, bv, &s);
      EXPECT_EQ(HeapState::of(this->h), before) << "back_subs, trial " << trial;
      R::back_subs(&a2, bv2, &s2);
      for (int i = 0; i < n; i++) ASSERT_TRUE(same(&s.data[i], &s2.data[i])) << "x, trial " << trial;
    }

    make_pair(&a, &a2, n, 30 + trial, trial % 3 != 2);
    // The right-hand side is a general matrix and not the identity, so zeros in it cannot hide a
    // difference in rounding.
    make_pair(&bm, &bm2, n, 40 + trial, false);
    T::init(&x, n, n, 0);
    T::init(&x2, n, n, 0);
    before = HeapState::of(this->h);
    ok = T::inverse(&a, &bm, &x);
    EXPECT_EQ(HeapState::of(this->h), before) << "inverse, trial " << trial;
    ASSERT_EQ(ok, R::forward(&a2, nullptr, &bm2)) << trial;
    // When the matrix is refused, x and x2 both keep the NaN entries of their initialisation, and
    // the comparison below still has to hold.
    if (ok) R::inverse_rows(&a2, &bm2, &x2);
    expect_same(&a, &a2, "inverse: a", trial);
    expect_same(&bm, &bm2, "inverse: b", trial);
    expect_same(&x, &x2, "inverse: x", trial);
  }
}

TYPED_TEST(MatBoth, RowsOfPowers) {
  using T = TypeParam;
  typename T::M p;
  typename T::V v;
  // Row i receives powers of v_i, column j holding the exponent j + 1, so 3 to the fourth power,
  // 81, stands in column 3.
  T::init(&p, 3, 4, 0);
  this->make_vec(&v, {3, -2, 0.5});
  vec_intgr k;
  vec_intgr_init2(&k, 3);
  k.data[0] = 4;
  k.data[1] = 0;  // the first entry is written anyway
  k.data[2] = 2;
  T::pow(&p, &v, &k);
  EXPECT_EQ(this->val(&p.rows[0].data[0]), 3);
  EXPECT_EQ(this->val(&p.rows[0].data[3]), 81);
  EXPECT_EQ(this->val(&p.rows[1].data[0]), -2);
  // Entries beyond the requested count are not written and keep their initial NaN.
  EXPECT_TRUE(mpfr_nan_p((mpfr_srcptr)&p.rows[1].data[1]));
  EXPECT_EQ(this->val(&p.rows[2].data[1]), 0.25);
  // From f_i(v_i): doubling, then negation.
  typename T::SetFn f[3];
  // The function types differ between the domains, so the branch is chosen at compile time. The
  // lambdas capture nothing and therefore convert to plain function pointers.
  if constexpr (std::is_same_v<T, Bfi>) {
    f[0] = [](bfi *o, const bfi *i) { return mpfi_mul_ui(o, i, 2); };
    f[1] = f[2] = [](bfi *o, const bfi *i) { return mpfi_neg(o, i); };
  } else {
    f[0] = [](bfr *o, const bfr *i) { return mpfr_mul_ui(o, i, 2, MPFR_RNDN); };
    f[1] = f[2] = [](bfr *o, const bfr *i) { return mpfr_neg(o, i, MPFR_RNDN); };
  }
  int kk[3] = {3, 2, 1};
  T::pow_eval(&p, &v, f, kk);
  // The function is applied first and the powers are taken of its result: 3 becomes 6 and 6 cubed
  // is 216; -2 becomes 2 and its square is 4; 0.5 becomes -0.5.
  EXPECT_EQ(this->val(&p.rows[0].data[2]), 216);
  EXPECT_EQ(this->val(&p.rows[1].data[1]), 4);
  EXPECT_EQ(this->val(&p.rows[2].data[0]), -0.5);
}

TYPED_TEST(MatBoth, ContractViolationsEndTheProcess) {
  using T = TypeParam;
  typename T::M a;
  // The statement runs in a child process, so the exit does not end the test program. The pattern
  // is matched against standard error, which is why the child first redirects its standard output
  // there.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        T::init(&a, -1, 2, 0);
      },
      testing::ExitedWithCode(1), "^Error\\. Memory allocation was unsuccessful\\. \n$");
  this->make(&a, 2, 3, {1, 2, 3, 4, 5, 6});
  typename T::V v, o;
  // Two entries against the three columns of a: the lengths do not fit, though the output has the
  // right length of 2.
  this->make_vec(&v, {1, 2});
  T::vinit3(&o, 2, 0);
  EXPECT_EXIT(
      {
        dup2(2, 1);
        T::vec_mul(&o, &a, &v);
      },
      testing::ExitedWithCode(1), "^Error\\. Vector dimension mismatch\\. \n$");
}

// ---------------------------------------------------------------------------
// Interval-only behaviour.

class MatBfi : public HookedHeapTest {};

// A later row takes over only when its magnitude interval lies entirely above the current one. The
// last two fields of a case are the pivot row for column 0 and the verdict of the full
// elimination.
TEST_F(MatBfi, OverlappingMagnitudesKeepTheEarlierRow) {
  struct Case { double a0, a1, b0, b1; int want_pivot; int want_gred; };
  std::vector<Case> cases = {
      {-1, 2, 0.5, 0.5, 0, 0},  // |[-1,2]| = [0,2] overlaps 0.5; contains 0
      {1, 2.5, 2, 3, 0, 1},     // [2,3] is not entirely above [1,2.5]
      {1, 2, 2.5, 3, 1, 1},     // entirely above: wins
      {-3, -2.5, 1, 2, 0, 1},   // magnitude [2.5,3] above [1,2]
      {0, 0, 1, 1, 1, 1},
  };
  for (const Case &c : cases) {
    mat_bfi a;
    mat_bfi_init(&a, 2, 2, 0);
    mpfi_interv_d(&a.rows[0].data[0], c.a0, c.a1);
    mpfi_interv_d(&a.rows[1].data[0], c.b0, c.b1);
    // The second column 1 and -1 keeps the last pivot clear of 0 in the solvable cases. For
    // [1,2.5] over [2,3] the quotient is [0.8,3], and -1 minus it is [-4,-1.8].
    mpfi_set_d(&a.rows[0].data[1], 1);
    mpfi_set_d(&a.rows[1].data[1], -1);
    // The pivot is asked for before the elimination, which exchanges and changes the rows.
    EXPECT_EQ(max_bfi_pivot_row_indx(&a, 0), c.want_pivot) << c.a0 << " " << c.b0;
    EXPECT_EQ(gred_bfi_v2(&a, nullptr), c.want_gred) << c.a0 << " " << c.b0;
  }
}

TEST_F(MatBfi, PowersOfAnIntervalAroundZeroAreProductsNotSquares) {
  mat_bfi p;
  mat_bfi_init(&p, 1, 2, 0);
  vec_bfi v;
  vec_bfi_init2(&v, 1);
  mpfi_interv_si(&v.data[0], -1, 1);
  vec_intgr k;
  vec_intgr_init2(&k, 1);
  k.data[0] = 2;
  vec_bfi_pow(&p, &v, &k);
  for (int j = 0; j < 2; j++) {
    // The product [-1,1] * [-1,1] is [-1,1], because the two factors are treated as independent; a
    // true square would give [0,1].
    EXPECT_EQ(mpfr_cmp_si(&p.rows[0].data[j].left, -1), 0);
    EXPECT_EQ(mpfr_cmp_si(&p.rows[0].data[j].right, 1), 0);
  }
}

// Rationals for an exact reference.
struct QMat {
  int n;
  // The struct type is stored because mpq_t is an array type, which a vector cannot hold as its
  // element.
  std::vector<__mpq_struct> q;
  explicit QMat(int n_) : n(n_), q(n_ * n_) {
    for (auto &e : q) mpq_init(&e);
  }
  ~QMat() {
    for (auto &e : q) mpq_clear(&e);
  }
  mpq_ptr at(int i, int j) { return &q[i * n + j]; }
  // The exact inverse by Gauss-Jordan; false when singular.
  bool invert(QMat &inv) {
    // The reduction works on a copy, so the matrix itself keeps its values. inv must have the same
    // n; its old contents are replaced by the identity.
    QMat a(n);
    for (int i = 0; i < n * n; i++) mpq_set(&a.q[i], &q[i]);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) mpq_set_ui(inv.at(i, j), i == j, 1);
    mpq_t f, t;
    mpq_inits(f, t, nullptr);
    bool ok = true;
    for (int k = 0; k < n && ok; k++) {
      int p = k;
      while (p < n && mpq_sgn(a.at(p, k)) == 0) p++;
      // Any nonzero entry will do as a pivot, as there is no rounding to guard against. Reaching n
      // means that the column has none left, so the matrix is singular.
      if (p == n) {
        ok = false;
        break;
      }
      for (int j = 0; j < n; j++) {
        mpq_swap(a.at(k, j), a.at(p, j));
        mpq_swap(inv.at(k, j), inv.at(p, j));
      }
      // The inverse is saved in f first, because the loop overwrites the diagonal entry in the
      // course of scaling its row.
      mpq_inv(f, a.at(k, k));
      for (int j = 0; j < n; j++) {
        mpq_mul(a.at(k, j), a.at(k, j), f);
        mpq_mul(inv.at(k, j), inv.at(k, j), f);
      }
      for (int r = 0; r < n; r++) {
        if (r == k || mpq_sgn(a.at(r, k)) == 0) continue;
        // Copied for the same reason: the entry at (r, k) becomes 0 when j reaches k, while the
        // later columns still need the factor.
        mpq_set(f, a.at(r, k));
        for (int j = 0; j < n; j++) {
          mpq_mul(t, f, a.at(k, j));
          mpq_sub(a.at(r, j), a.at(r, j), t);
          mpq_mul(t, f, inv.at(k, j));
          mpq_sub(inv.at(r, j), inv.at(r, j), t);
        }
      }
    }
    mpq_clears(f, t, nullptr);
    return ok;
  }
};

// The ends are compared with the rational itself, not with a rounded copy, so a miss by the
// smallest amount is noticed.
bool contains(const bfi *x, mpq_srcptr q) {
  return mpfr_cmp_q(&x->left, q) <= 0 && mpfr_cmp_q(&x->right, q) >= 0;
}

// Random well-conditioned matrices of intervals of small width: the
// computed inverse must contain the exact inverse of the centre and of a
// random corner of the box.  At 200 bits it is also narrow.
TEST_F(MatBfi, InverseEnclosesTheExactInverses) {
  std::mt19937_64 rng(11);
  for (int trial = 0; trial < 12; trial++) {
    const int n = 2 + trial % 6;
    const int prec = trial % 2 ? 200 : 64;
    long saved = mpfr_get_default_prec();
    // The default is raised along with the matrices so that scratch numbers created at the default
    // precision do not limit the 200-bit trials. The old value is put back at the end of the
    // trial.
    mpfr_set_default_prec(prec);
    QMat centre(n), corner(n);
    mat_bfi a, b, x;
    mat_bfi_init(&a, n, n, prec);
    mat_bfi_init(&b, n, n, prec);
    mat_bfi_init(&x, n, n, prec);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        // Entries c/64 with |c| <= 64, strong diagonal; radius 2^-30 or 0.
        long c = (long)(rng() % 129) - 64;
        // This makes the diagonal at least n in size, while the other n - 1 entries of a row are
        // at most 1 each. The matrix is strictly diagonally dominant and hence invertible.
        if (i == j) c += (c >= 0 ? 1 : -1) * 64 * n;
        mpq_set_si(centre.at(i, j), c, 64);
        mpq_t r;
        mpq_init(r);
        bool wide = trial % 3 != 0;
        // The corner takes one end of each interval, chosen at random. In every third trial the
        // radius is 0, so corner and centre coincide.
        mpq_set_si(r, wide ? (rng() % 2 ? 1 : -1) : 0, 1u << 30);
        mpq_add(corner.at(i, j), centre.at(i, j), r);
        mpq_t lo, hi;
        mpq_inits(lo, hi, nullptr);
        mpq_set_si(r, wide ? 1 : 0, 1u << 30);
        mpq_sub(lo, centre.at(i, j), r);
        mpq_add(hi, centre.at(i, j), r);
        // The rational ends are rounded outwards, so the interval contains both the centre and the
        // corner entry.
        mpfi_interv_q(&a.rows[i].data[j], lo, hi);
        mpq_clears(lo, hi, r, nullptr);
        mpfi_set_ui(&b.rows[i].data[j], i == j);
      }
    QMat inv_c(n), inv_k(n);
    ASSERT_TRUE(centre.invert(inv_c));
    ASSERT_TRUE(corner.invert(inv_k));
    ASSERT_EQ(gred_bfi_get_inv_v2(&a, &b, &x), 1) << trial;
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        const bfi *e = &x.rows[i].data[j];
        EXPECT_TRUE(contains(e, inv_c.at(i, j))) << trial << " " << i << "," << j;
        EXPECT_TRUE(contains(e, inv_k.at(i, j))) << trial << " " << i << "," << j;
        double w = mpfr_get_d(&e->right, MPFR_RNDU) - mpfr_get_d(&e->left, MPFR_RNDD);
        // Trials with point entries must meet the tighter limit of 1e-9; those with a radius of
        // 2^-30 inherit some width from their input and get 1e-6.
        EXPECT_LT(w, trial % 3 ? 1e-6 : 1e-9);  // a useful enclosure, not [-inf, inf]
      }
    mpfr_set_default_prec(saved);
  }
}

// A singular interval matrix: the pivot of the second column contains 0.
TEST_F(MatBfi, ACleanColumnThatCannotBePivoted) {
  mat_bfi a;
  mat_bfi_init(&a, 2, 2, 0);
  mpfi_set_si(&a.rows[0].data[0], 1);
  mpfi_set_si(&a.rows[0].data[1], 1);
  mpfi_set_si(&a.rows[1].data[0], 1);
  // The first column is a tie, so there is no exchange; the factor is -1 and the entry becomes
  // [0.5,1.5] - 1 = [-0.5,0.5], without rounding. The reduced entry stays in a even though the
  // verdict is 0.
  mpfi_interv_d(&a.rows[1].data[1], 0.5, 1.5);  // second pivot [-0.5, 0.5]
  EXPECT_EQ(gred_bfi_v2(&a, nullptr), 0);
  EXPECT_EQ(captured_output, "matrix not invertible\n");
  EXPECT_EQ(mpfr_cmp_d(&a.rows[1].data[1].left, -0.5), 0);
  EXPECT_EQ(mpfr_cmp_d(&a.rows[1].data[1].right, 0.5), 0);
  // A NaN pivot proves nothing either.
  mat_bfi_init(&a, 1, 1, 0);
  // A freshly initialised entry is NaN, and with n = 1 it goes straight to the test of the last
  // pivot.
  EXPECT_EQ(gred_bfi_v2(&a, nullptr), 0);
}

TEST_F(MatBfi, PrintersWriteEveryEntryFollowedByABlank) {
  auto capture = [](auto fn) {
    testing::internal::CaptureStdout();
    fn();
    // The printers write through stdio, so the buffer must be flushed before the captured text is
    // fetched.
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  };
  mat_bfi a;
  // At 10 bits the values 1, 2, 3, 0.75 and -1 are all exact, so the two printed ends of a point
  // are identical and the text can be compared as a whole.
  mat_bfi_init(&a, 2, 2, 10);
  mpfi_interv_si(&a.rows[0].data[0], 1, 2);
  mpfi_set_si(&a.rows[0].data[1], 3);
  mpfi_set_d(&a.rows[1].data[0], 0.75);
  mpfi_set_si(&a.rows[1].data[1], -1);
  EXPECT_EQ(capture([&] { mat_bfi_out(&a); }),
            "[1.0000e0,2.0000e0] [3.0000e0,3.0000e0] \n[7.5000e-1,7.5000e-1] [-1.0000e0,-1.0000e0] \n");
  mat_bfr r;
  mat_bfr_init(&r, 1, 2, 10);
  mpfr_set_d(&r.rows[0].data[0], 0.75, MPFR_RNDN);
  mpfr_set_si(&r.rows[0].data[1], 3, MPFR_RNDN);
  EXPECT_EQ(capture([&] { mat_bfr_out(&r); }), "7.5000e-1 3.0000e0 \n");
}

// Garbage of the entry operations does not pile up during an elimination:
// the heap grows by far less than one block per multiply-add would take.
TEST_F(MatBfi, EliminationKeepsItsScratchSmall) {
  const int n = 60;
  std::mt19937 rng(4);
  mat_bfi a;
  mat_bfi_init(&a, n, n, 0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      bfi *e = &a.rows[i].data[j];
      // Precisions of 53, 83 and 113 bits alternate, so the entry operations cannot count on one
      // common size.
      mpfi_set_prec(e, 53 + 30 * ((i + j) % 3));
      random_value(e, rng);
      if (i == j) mpfi_set_si(e, (i % 2 ? -1 : 1) * 100000000);
    }
  // The matrix is already allocated here, and the recorded peak is reset next, so only growth
  // during the elimination counts.
  uint64_t start = h->bytes;
  vemo_heap_peak_reset(h);
  ASSERT_EQ(gred_bfi_v2(&a, nullptr), 1);
  // n^3 / 3 = 72,000 multiply-adds: even 16 bytes each would be 1.1 MB.
  EXPECT_LT(vemo_heap_peak_bytes(h) - start, (uint64_t)256 << 10);
}

}  // namespace
