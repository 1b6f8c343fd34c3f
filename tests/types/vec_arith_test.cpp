// Vector arithmetic over the five numeric domains.
#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <string>

#include "gmp_on_heap.h"
#include "numbers.h"
#include "test_support.h"
#include "types/vec_arith.h"

namespace {

// Checks vector arithmetic by recomputing the expected numbers with plain GMP or MPFR, with
// single-number helpers, or as constants worked out by hand. Tests built on the fixture run on the
// heap h, and several read its fill pointer or mark count around a call to see what the call
// leaves behind. The typed tests reach several domains through small adapter structs, so one loop
// body serves them all. Calls that must end the process run in child processes, where the exit
// code and message are matched.
class VecArith : public HeapTest {};

// The bz instance against plain GMP arithmetic on random data, every
// operation, with aliasing of the destination.
TEST_F(VecArith, BzMatchesAReference) {
  std::mt19937_64 rng(1);
  const int n = 17;
  vec_bz x, y, d, e;
  vec_bz_init2(&x, n);
  vec_bz_init2(&y, n);
  for (int i = 0; i < n; i++) {
    // Each shifted draw lies in 0 to 2^63 - 1, so the difference of two fits a signed 64-bit long
    // without overflow and takes both signs.
    mpz_set_si(&x.data[i], (long)(rng() >> 1) - (long)(rng() >> 1));
    // Shifts of 0 to 199 bits mix operands of one limb with operands of several.
    mpz_mul_2exp(&x.data[i], &x.data[i], rng() % 200);
    mpz_set_si(&y.data[i], (long)(rng() % 2000001) - 1000000);
  }
  mpz_t c, ref, t;
  mpz_inits(c, ref, t, nullptr);
  // The scalar is negative and its magnitude exceeds 2^64, so it does not fit one 64-bit limb.
  mpz_set_str(c, "-98765432109876543210", 10);

  // d starts empty, so the addition itself has to give it 17 elements.
  vec_bz_init(&d);
  vec_bz_add(&d, &x, &y);
  for (int i = 0; i < n; i++) {
    mpz_add(ref, &x.data[i], &y.data[i]);
    ASSERT_EQ(mpz_cmp(&d.data[i], ref), 0);
  }
  vec_bz_init_copy(&e, &x);
  vec_bz_scalar_mul_add(&e, &e, &y, c);  // e = x + y c, in place
  for (int i = 0; i < n; i++) {
    mpz_mul(ref, &y.data[i], c);
    mpz_add(ref, ref, &x.data[i]);
    ASSERT_EQ(mpz_cmp(&e.data[i], ref), 0);
  }
  // d still holds x + y from the addition above, so scaling it in place must give (x + y) c. The
  // reference is rebuilt from x and y, which no call has changed.
  vec_bz_scalar_mul(&d, &d, c);
  for (int i = 0; i < n; i++) {
    mpz_add(ref, &x.data[i], &y.data[i]);
    mpz_mul(ref, ref, c);
    ASSERT_EQ(mpz_cmp(&d.data[i], ref), 0);
  }
  mpz_t r;
  mpz_init(r);
  // The count is read after r exists, so only the scalar product can alter it; each mark it sets
  // must be gone when it returns.
  int marks = h->nb_marks;
  vec_bz_scalar_prod(r, &x, &y);
  EXPECT_EQ(h->nb_marks, marks);
  mpz_set_ui(ref, 0);
  for (int i = 0; i < n; i++) mpz_addmul(ref, &x.data[i], &y.data[i]);
  EXPECT_EQ(mpz_cmp(r, ref), 0);
  vec_bz_sub_at(&e, &x, c, 3);
  mpz_sub(ref, &x.data[3], c);
  EXPECT_EQ(mpz_cmp(&e.data[3], ref), 0);
  EXPECT_EQ(vec_bz_equal(&x, &x), 1);
  EXPECT_EQ(vec_bz_equal(&x, &y), 0);
  vec_bz_get_max_el(t, &x);
  for (int i = 0; i < n; i++) EXPECT_LE(mpz_cmp(&x.data[i], t), 0);
  // The double forms truncate the double to an integer.
  vec_bz_scalar_mul_d(&d, &x, -2.9);
  // Truncation goes toward zero: -2.9 counts as -2, where rounding down would give -3.
  mpz_mul_si(ref, &x.data[5], -2);
  EXPECT_EQ(mpz_cmp(&d.data[5], ref), 0);
  mpz_clears(c, ref, t, r, nullptr);
}

TEST_F(VecArith, ScalarProductRunsUnderAMarkAndKeepsOnlyTheResult) {
  vec_bfi x, y;
  vec_bfi_init3(&x, 3, 300);
  vec_bfi_init3(&y, 3, 300);
  for (int i = 0; i < 3; i++) {
    mpfi_set_ui(&x.data[i], i + 1);
    mpfi_set_ui(&y.data[i], 10 * (i + 1));
  }
  bfi r;
  mpfi_init2(&r, 300);
  // The fill pointer is read once r has its 300 bits of storage, so working space the product
  // needs shows up unless it is given back.
  char *cur = h->current->cur;
  vec_bfi_scalar_prod(&r, &x, &y);
  EXPECT_EQ(h->current->cur, cur);  // r's limbs existed before: nothing stays
  // 1*10 + 2*20 + 3*30 = 140. These small integers are exact at 300 bits, so both endpoints meet
  // at 140.
  EXPECT_EQ(mpfr_cmp_ui(&r.left, 140), 0);
  EXPECT_EQ(mpfr_cmp_ui(&r.right, 140), 0);
  vec_dbl a, b;
  vec_dbl_init(&a);
  vec_dbl_init(&b);
  // Two empty vectors agree in dimension and their product is the empty sum. Starting s at 7 shows
  // that 0 is really written.
  double s = 7;
  vec_dbl_scalar_prod(&s, &a, &b);
  EXPECT_EQ(s, 0.0);
}

TEST_F(VecArith, DestinationRuleAndPrecisions) {
  vec_bfr x, y, d;
  vec_bfr_init3(&x, 2, 300);
  vec_bfr_init3(&y, 2, 300);
  for (int i = 0; i < 2; i++) {
    mpfr_set_ui(&x.data[i], 1, MPFR_RNDN);
    mpfr_div_ui(&x.data[i], &x.data[i], 3, MPFR_RNDN);
    mpfr_set(&y.data[i], &x.data[i], MPFR_RNDN);
  }
  // An empty destination takes the default precision, not the 300 bits of the operands.
  vec_bfr_init(&d);
  vec_bfr_add(&d, &x, &y);
  EXPECT_EQ(mpfr_get_prec(&d.data[0]), mpfr_get_default_prec());
  EXPECT_EQ(mpfr_get_d(&d.data[1], MPFR_RNDN), 2.0 / 3);
  vec_bfr e;
  vec_bfr_init3(&e, 2, 20);
  vec_bfr_add(&e, &x, &y);  // rounded to the destination's 20 bits
  EXPECT_EQ(mpfr_get_prec(&e.data[0]), 20);
  mpfr_t want;
  mpfr_init2(want, 20);
  // Passing through a double does not change the 20-bit result: the bits of 2/3 after the
  // twentieth begin 1010, well clear of a tie.
  mpfr_set_d(want, 2.0 / 3, MPFR_RNDN);
  EXPECT_EQ(mpfr_cmp(&e.data[0], want), 0);
  mpfr_clear(want);
}

TEST_F(VecArith, IntgrWrapsTruncatesAndSaturates) {
  vec_intgr x, d;
  vec_intgr_init2(&x, 3);
  int vals[3] = {INT32_MAX, -7, 5};
  vec_intgr_set_intgr(&x, vals);
  vec_intgr_init(&d);
  // The factor is cut to 2 before multiplying: 2147483647 * 2 = 2^32 - 2, which reads as -2 in 32
  // bits, and -7 gives -14, whereas -7 * 2.9 cut afterwards would give -20.
  vec_intgr_scalar_mul_d(&d, &x, 2.9);
  EXPECT_EQ(d.data[0], -2);  // wraps
  EXPECT_EQ(d.data[1], -14);
  vec_intgr_scalar_mul_d(&d, &x, -2.9);
  EXPECT_EQ(d.data[2], -10);
  vec_intgr_add(&d, &x, &x);
  EXPECT_EQ(d.data[0], -2);
  // Parsing stops at the first character that is no digit, and values beyond 32 bits are clamped
  // to the nearer limit, unlike the arithmetic above, which wraps.
  const char *strs[3] = {"123abc", "99999999999", "-99999999999"};
  vec_intgr_set_str(&x, strs);
  EXPECT_EQ(x.data[0], 123);
  EXPECT_EQ(x.data[1], INT32_MAX);
  EXPECT_EQ(x.data[2], INT32_MIN);
  double ds[3] = {2.9, -2.9, 1e300};
  vec_intgr_set_d(&x, ds);
  EXPECT_EQ(x.data[0], 2);
  EXPECT_EQ(x.data[1], -2);
  EXPECT_EQ(x.data[2], INT32_MAX);
  vec_intgr p;
  vec_intgr_init2(&p, 34);
  int three = 3, two = 2;
  // Entry i holds the power i + 1, so 3^4 = 81 stands at index 3.
  intgr_pow(&p, &three, 4);
  EXPECT_EQ(p.data[3], 81);
  intgr_pow(&p, &two, 34);
  EXPECT_EQ(p.data[30], INT32_MIN);  // 2^31 wraps
  EXPECT_EQ(p.data[31], 0);  // 2^32 wraps to 0
  EXPECT_EQ(p.data[32], 0);
  // 42 is a sentinel: a table of length 1 may write entry 0 only, even though the vector has 34
  // elements.
  p.data[1] = 42;
  intgr_pow(&p, &three, 1);
  EXPECT_EQ(p.data[0], 3);
  EXPECT_EQ(p.data[1], 42);
}

TEST_F(VecArith, MaximaAndEqualityWithNansAndOverlaps) {
  vec_dbl x, y, d;
  vec_dbl_init2(&x, 2);
  vec_dbl_init2(&y, 2);
  vec_dbl_init2(&d, 2);
  x.data[0] = 1; x.data[1] = NAN;
  y.data[0] = NAN; y.data[1] = 1;
  // Where a NaN makes the comparison fail, the doubles yield y's element: NaN at index 0 and 1 at
  // index 1. The bfr form below yields x's.
  vec_dbl_get_all_max(&d, &x, &y);
  EXPECT_TRUE(isnan(d.data[0]));
  EXPECT_EQ(d.data[1], 1.0);
  vec_bfr fx, fy, fd;
  vec_bfr_init2(&fx, 2);
  vec_bfr_init2(&fy, 2);
  vec_bfr_init2(&fd, 2);
  mpfr_set_ui(&fx.data[0], 1, MPFR_RNDN);
  mpfr_set_ui(&fy.data[1], 1, MPFR_RNDN);
  vec_bfr_get_all_max(&fd, &fx, &fy);  // comparisons with NaN say "not below": x's elements
  EXPECT_EQ(mpfr_cmp_ui(&fd.data[0], 1), 0);
  EXPECT_TRUE(mpfr_nan_p(&fd.data[1]));

  vec_bfi a, b;
  vec_bfi_init2(&a, 1);
  vec_bfi_init2(&b, 1);
  mpfi_interv_si(&a.data[0], 0, 2);
  mpfi_interv_si(&b.data[0], 1, 3);
  // Equality of intervals means that they overlap: [0, 2] and [1, 3] share [1, 2] and count as
  // equal.
  EXPECT_EQ(vec_bfi_equal(&a, &b), 1);
  mpfi_interv_si(&b.data[0], 2, 3);
  EXPECT_EQ(vec_bfi_equal(&a, &b), 1);  // touching at 2
  mpfi_interv_d(&b.data[0], 2.5, 3);
  EXPECT_EQ(vec_bfi_equal(&a, &b), 0);

  vec_bfi m;
  vec_bfi_init2(&m, 2);
  mpfi_interv_si(&m.data[0], 0, 10);
  mpfi_interv_si(&m.data[1], 1, 2);
  bfi r;
  mpfi_init(&r);
  vec_bfi_get_max_el(&r, &m);
  EXPECT_EQ(mpfr_cmp_ui(&r.left, 1), 0);  // overlapping later interval wins
  vec_intgr v;
  vec_intgr_init2(&v, 3);
  v.data[0] = 3; v.data[1] = 5; v.data[2] = 5;
  int mx;
  vec_intgr_get_max_el(&mx, &v);
  EXPECT_EQ(mx, 5);
  vec_dbl z;
  vec_dbl_init2(&z, 1);
  // Doubles are compared by value and not by bits: -0.0 equals 0.0, and a vector holding NaN
  // differs even from itself.
  z.data[0] = -0.0;
  vec_dbl w;
  vec_dbl_init2(&w, 1);
  w.data[0] = 0.0;
  EXPECT_EQ(vec_dbl_equal(&z, &w), 1);
  w.data[0] = NAN;
  EXPECT_EQ(vec_dbl_equal(&w, &w), 0);
}

// ---------------------------------------------------------------------------
// The scaled sums of the multiprecision domains against their single-number
// helpers.

#define FUSED_OPS(dom)                                                                                      \
  using V = vec_##dom;                                                                                      \
  using E = dom;                                                                                            \
  static void init(V *v) { vec_##dom##_init(v); }                                                           \
  static void init2(V *v, int n) { vec_##dom##_init2(v, n); }                                               \
  static void init3(V *v, int n, int p) { vec_##dom##_init3(v, n, p); }                                     \
  static void mul_add(V *d, const V *x, const V *y, const E *c) { vec_##dom##_scalar_mul_add(d, x, y, c); } \
  static void mul_add_d(V *d, const V *x, const V *y, double c) { vec_##dom##_scalar_mul_add_d(d, x, y, c); }

// collects: the helper runs under a heap mark and a collection of its own, so
// that neither it nor the vector loop may leave anything on the heap.
struct FBfi {
  FUSED_OPS(bfi)
  static constexpr bool collects = true;
  // Setting a precision discards the element's value, so this has to run before the element is
  // filled.
  static void reprec(E *x, int p) { mpfi_set_prec(x, p); }
};
struct FBfr {
  FUSED_OPS(bfr)
  static constexpr bool collects = true;
  static void reprec(E *x, int p) { mpfr_set_prec(x, p); }
};
struct FBz {
  FUSED_OPS(bz)
  static constexpr bool collects = false;
  // Integers have no precision; the empty body lets the shared template code compile for them.
  static void reprec(E *, int) {}
};

template <class T>
class FusedVec : public HeapTest {
 protected:
  // n random elements, element i at precision precs[i % 3].
  void random_vec(typename T::V *v, int n, std::mt19937 &rng, std::vector<int> precs) {
    // Elements are made at 200 bits and then changed one by one, cycling through precs, which must
    // not be empty. With {200, 40} even elements get 200 bits and odd ones 40.
    T::init3(v, n, 200);
    for (int i = 0; i < n; i++) {
      T::reprec(&v->data[i], precs[i % precs.size()]);
      random_value(&v->data[i], rng);
    }
  }
};
using FusedKinds = ::testing::Types<FBfi, FBfr, FBz>;
TYPED_TEST_SUITE(FusedVec, FusedKinds);

// dst := x + y*c and x + y*d, with dst's elements at mixed precisions and dst
// apart from, equal to x or equal to y: each element as the helper rounds it,
// and for the collecting domains nothing left on the heap.
TYPED_TEST(FusedVec, LoopsRoundAsTheHelpersAndLeaveNothingBehind) {
  using T = TypeParam;
  using V = typename T::V;
  std::mt19937 rng(8);
  const int n = 24;
  V x, y;
  this->random_vec(&x, n, rng, {200});
  this->random_vec(&y, n, rng, {200, 40});
  V cv;
  this->random_vec(&cv, 1, rng, {200});
  // The scalar lives in a vector of its own, so writing to the destination never changes it
  // midway.
  const typename T::E *cp = &cv.data[0];
  const char *names[] = {"apart", "dst is x", "dst is y"};
  for (int form = 0; form < 2; form++)
    for (int alias = 0; alias < 3; alias++) {
      // d and ref are drawn from equal seeds and so start out identical. That matters when the
      // destination is also an operand, because its old contents then enter the result.
      std::mt19937 seed(alias);
      V d, ref;
      this->random_vec(&d, n, seed, {12, 53, 200});
      seed.seed(alias);
      this->random_vec(&ref, n, seed, {12, 53, 200});
      // d stands in for one operand here, and ref takes the same place below, so both sides see
      // the same aliasing.
      const V *xd = alias == 1 ? &d : &x, *yd = alias == 2 ? &d : &y;
      const V *xr = alias == 1 ? &ref : &x, *yr = alias == 2 ? &ref : &y;
      const double k = -3.75;
      // Taken once all vectors exist, so only the vector call can make a difference.
      HeapState before = HeapState::of(this->h);
      if (form == 0)
        T::mul_add(&d, xd, yd, cp);
      else
        T::mul_add_d(&d, xd, yd, k);
      if (T::collects) EXPECT_EQ(HeapState::of(this->h), before) << names[alias];
      for (int i = 0; i < n; i++) {
        if (form == 0)
          mul_add_helper(&ref.data[i], &xr->data[i], &yr->data[i], cp);
        else
          mul_add_d_helper(&ref.data[i], &xr->data[i], &yr->data[i], k);
        ASSERT_TRUE(same(&d.data[i], &ref.data[i])) << names[alias] << " form " << form << " element " << i;
      }
    }
}

// An empty destination is made at the default precision before the loop:
// the loop adds to the heap exactly what making it adds.
template <class T>
class FusedVecCollecting : public FusedVec<T> {};
using CollectingKinds = ::testing::Types<FBfi, FBfr>;
TYPED_TEST_SUITE(FusedVecCollecting, CollectingKinds);

TYPED_TEST(FusedVecCollecting, AnEmptyDestinationIsAllTheLoopLeaves) {
  using T = TypeParam;
  using V = typename T::V;
  std::mt19937 rng(9);
  const int n = 10;
  V x, y, made, d;
  this->random_vec(&x, n, rng, {200});
  this->random_vec(&y, n, rng, {200});
  T::init(&made);
  T::init(&d);
  // c1 - c0 measures what making n elements at the default precision costs. The call on the empty
  // d must move the fill pointer by the same distance.
  char *c0 = this->h->current->cur;
  T::init2(&made, n);
  char *c1 = this->h->current->cur;
  // The scalar is y's own first element, so it overlaps an operand but not the destination.
  T::mul_add(&d, &x, &y, &y.data[0]);
  EXPECT_EQ(this->h->current->cur - c1, c1 - c0);
  EXPECT_EQ(d.dim, n);
}

// Evaluation callback for the power table: halves the interval and passes on MPFI's return value.
int set_from_double_half(bfi *out, const bfi *in) { return mpfi_div_ui(out, in, 2); }

TEST_F(VecArith, PowerTablesOfIntervals) {
  vec_bfi p;
  vec_bfi_init2(&p, 3);
  bfi c;
  mpfi_init(&c);
  mpfi_interv_si(&c, -1, 1);
  bfi_pow(&p, &c, 2);
  EXPECT_EQ(mpfr_cmp_si(&p.data[1].left, -1), 0);  // a product of enclosures, not a square
  EXPECT_EQ(mpfr_cmp_si(&p.data[1].right, 1), 0);
  mpfi_set_ui(&c, 6);
  // The callback turns 6 into 3 first, and the table is built from that: entry 2 is 3^3 = 27.
  bfi_pow_eval(&p, &c, set_from_double_half, 3);
  EXPECT_EQ(mpfr_cmp_ui(&p.data[2].left, 27), 0);
}

TEST(VecArithDeath, DimensionAndIndexFailures) {
  // Death tests match what the child writes to standard error, while the message goes to standard
  // output, hence the dup2. There is no fixture here, so each child sets up its heaps itself. d
  // already has 3 elements and is not refitted to x's 2.
  EXPECT_EXIT(
      {
        ensure_thread_heaps();
        dup2(2, 1);
        vec_intgr d;
        vec_intgr x;
        vec_intgr_init2(&d, 3);
        vec_intgr_init2(&x, 2);
        vec_intgr_add(&d, &x, &x);
      },
      testing::ExitedWithCode(1), "^Error\\. Vector dimension mismatch\\. \n$");
  EXPECT_EXIT(
      {
        ensure_thread_heaps();
        dup2(2, 1);
        vec_bz a;
        vec_bz b;
        mpz_t r;
        mpz_init(r);
        vec_bz_init2(&a, 2);
        vec_bz_init2(&b, 3);
        vec_bz_scalar_prod(r, &a, &b);
      },
      testing::ExitedWithCode(1), "^Error\\. Vector dimension mismatch\\. \n$");
  // Index 2 is the first one past a vector of 2 elements.
  EXPECT_EXIT(
      {
        ensure_thread_heaps();
        dup2(2, 1);
        vec_dbl a;
        vec_dbl_init2(&a, 2);
        vec_dbl_set_el(&a, 1.0, 2);
      },
      testing::ExitedWithCode(1), "^Error\\. Index out of bounds\\.$");
  // An empty destination is first made with x's dimension.
  ensure_thread_heaps();
  vec_intgr d, x;
  vec_intgr_init(&d);
  vec_intgr_init2(&x, 2);
  x.data[0] = 4;
  vec_intgr_add(&d, &x, &x);
  EXPECT_EQ(d.dim, 2);
  EXPECT_EQ(d.data[0], 8);
}

}  // namespace
