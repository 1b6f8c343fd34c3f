// Double intervals: the stored words of the cases that are fixed bit for bit
// (the nine sign cases, zeros, infinities and NaN, reciprocals, integer
// conversion), and random operations checked against exact rational values
// for enclosure and width, all under rounding toward +inf.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "poly/fi64_ops_impl.h"
#include "poly/fi_support.h"

namespace {

// Exercises interval arithmetic on pairs of doubles, where w1 holds the negated lower bound and w2
// the upper bound, so rounding either word upward can only widen the interval. Fixed cases build
// operands with iv or as raw words and go to expect_words, which demands identical bits. Random
// cases run twice, once on fi64 and once on rationals obtained through exact, and expect_encloses
// compares the two. The tests rely on the fixture's upward mode, since many expected words and
// tolerances hold only under it.
const double inf = fi_inf;
const double nan_ = __builtin_nan("");

// A lower bound of 0.0 is stored as -0.0 here, so cases that need +0 in w1 write the words
// directly.
fi64 iv(double lo, double hi) { return fi64{-lo, hi}; }
// The lower bound -inf is stored negated, hence +inf in both words.
fi64 whole() { return fi64{inf, inf}; }

// Comparing with == would equate -0 with +0 and reject a NaN that matches itself.
bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

std::string show(fi64 x) {
  char buf[96];
  snprintf(buf, sizeof buf, "(%a, %a)", x.w1, x.w2);
  return buf;
}

// Stored words equal bit for bit (so -0 and +0 differ).
void expect_words(fi64 got, fi64 want, const std::string &what) {
  EXPECT_TRUE(same_bits(got.w1, want.w1) && same_bits(got.w2, want.w2))
      << what << ": got " << show(got) << ", want " << show(want);
}

// GMP rationals have no infinity or NaN, so both words must be finite.
QI exact(fi64 x) { return {Q(-x.w1), Q(x.w2)}; }

// r encloses e, and each finite bound lies within tol of e's.
void expect_encloses(fi64 r, const QI &e, const Q &tol, const std::string &what) {
  // The NaN check comes first because the conversions below need finite values. ASSERT leaves only
  // this helper, not the calling test, which is why the random loops also look at HasFailure.
  ASSERT_FALSE(r.w1 != r.w1 || r.w2 != r.w2) << what << ": NaN in " << show(r);
  // An infinite word is replaced by 0.0 just to make the conversion legal; the null pointer passed
  // next drops that bound from the comparison, so an infinite bound is accepted whatever the
  // tolerance.
  Q lo(r.w1 == inf ? 0.0 : -r.w1), hi(r.w2 == inf ? 0.0 : r.w2);
  expect_bounds(r.w1 == inf ? nullptr : &lo, r.w2 == inf ? nullptr : &hi, e, tol, what + " " + show(r));
}

using Fi64 = UpwardRounding;

// ---------------------------------------------------------------------------
// Fixed cases

TEST_F(Fi64, ProductOfEverySignCaseInBothOrders) {
  const fi64 pos = iv(1, 2), neg = iv(-2, -1), mid = iv(-1, 2);
  const fi64 cpos = iv(3, 4), cneg = iv(-4, -3), cmid = iv(-3, 4);
  struct Case {
    fi64 a, c, want;
  } cases[] = {
      {pos, cpos, iv(3, 8)},   {pos, cneg, iv(-8, -3)}, {pos, cmid, iv(-6, 8)},
      {neg, cpos, iv(-8, -3)}, {neg, cneg, iv(3, 8)},   {neg, cmid, iv(-8, 6)},
      {mid, cpos, iv(-4, 8)},  {mid, cneg, iv(-8, 4)},  {mid, cmid, iv(-6, 8)},
  };
  // The endpoints are small integers, so each product is exact and the wanted words don't depend
  // on rounding.
  for (const Case &k : cases) {
    expect_words(fi64_mul(k.a, k.c), k.want, show(k.a) + " * " + show(k.c));
    expect_words(fi64_mul(k.c, k.a), k.want, show(k.c) + " * " + show(k.a));
  }
  // The stored form of [1, 2]*[3, 4] and of the straddling square.
  expect_words(fi64_mul(pos, cpos), fi64{-3.0, 8.0}, "[1,2]*[3,4]");
  // The endpoint products are 3, -4, -6 and 8, so the range is [-6, 8], with the lower end stored
  // as 6.
  expect_words(fi64_mul(mid, cmid), fi64{6.0, 8.0}, "[-1,2]*[-3,4]");
}

TEST_F(Fi64, ProductsWithZerosInfinitiesAndNaN) {
  const fi64 zero{0.0, 0.0}, negzero{-0.0, 0.0}, pzero{0.0, 0.0};
  struct Case {
    const char *what;
    fi64 a, c, want;
  } cases[] = {
      {"0 * whole line is the exact zero", zero, whole(), pzero},
      {"(-0, 0) * whole line", negzero, whole(), pzero},
      {"[1,2] * whole line", iv(1, 2), whole(), whole()},
      {"[0,1] * whole line (0*inf in a word)", fi64{-0.0, 1.0}, whole(), whole()},
      {"0 * [1,2] has no -0 word", zero, iv(1, 2), pzero},
      {"[0,1] * [2,3]: the -0 product word becomes +0", fi64{-0.0, 1.0}, iv(2, 3), fi64{0.0, 3.0}},
      {"[-1,0] * [2,3]", fi64{1.0, -0.0}, iv(2, 3), fi64{3.0, 0.0}},
      {"[1,2] * [3,+inf]", iv(1, 2), fi64{-3.0, inf}, fi64{-3.0, inf}},
      {"NaN word * [1,2]", fi64{nan_, 1.0}, iv(1, 2), whole()},
      {"NaN word * 0", fi64{nan_, nan_}, zero, pzero},
      {"overflowing upper word", iv(1e300, 1e300), iv(1e10, 1e10), fi64{-fi_dmax, inf}},
  };
  // In the overflow row 1e300 * 1e10 exceeds the largest double. Rounding upward sends the upper
  // word to +inf, but the negative product in w1 stops at -fi_dmax, so the lower bound stays
  // finite.
  for (const Case &k : cases) {
    expect_words(fi64_mul(k.a, k.c), k.want, k.what);
    expect_words(fi64_mul(k.c, k.a), k.want, std::string(k.what) + " (swapped)");
  }
}

TEST_F(Fi64, AccumulatorKeptWhenAFactorIsZeroAndTheProductUndefined) {
  const fi64 s = iv(1, 1);
  // Multiplying the words gives 0 * inf, which is NaN, yet an exact zero factor must leave the
  // accumulator's words untouched.
  expect_words(fi64_mul_acc(s, fi64{0.0, 0.0}, whole()), s, "s + 0*whole");
  expect_words(fi64_mul_acc(s, whole(), fi64{-0.0, 0.0}), s, "s + whole*(-0)");
  expect_words(fi64_mul_acc(s, iv(1, 2), whole()), whole(), "s + [1,2]*whole");
  // A defined product is added word by word.
  expect_words(fi64_mul_acc(iv(-1, 1), iv(1, 2), iv(3, 4)), iv(2, 9), "[-1,1] + [1,2]*[3,4]");
  // The upper word alone would be 0 + 1*1 = 1, but one NaN word turns the whole result into the
  // full line.
  expect_words(fi64_mul_acc(fi64{nan_, 0.0}, iv(1, 1), iv(1, 1)), whole(), "NaN accumulator");
}

TEST_F(Fi64, Reciprocals) {
  struct Case {
    const char *what;
    fi64 c, want;
  } cases[] = {
      {"[2,4]", iv(2, 4), fi64{-0.25, 0.5}},
      {"[-4,-2]", iv(-4, -2), fi64{0.5, -0.25}},
      {"[-1,1]", iv(-1, 1), whole()},
      {"[0,3]", fi64{0.0, 3.0}, whole()},
      {"[-0,3]", fi64{-0.0, 3.0}, whole()},
      {"[-2,-0]", fi64{2.0, -0.0}, whole()},
      {"[-2,0]", fi64{2.0, 0.0}, whole()},
      {"NaN bound", fi64{nan_, 3.0}, whole()},
      {"[2,+inf]", fi64{-2.0, inf}, fi64{-0.0, 0.5}},
  };
  // A zero at either end, of either sign, yields the whole line. For [2, +inf] the lower bound
  // 1/inf is 0, stored negated as -0.0.
  for (const Case &k : cases) expect_words(fi64_inv(k.c), k.want, k.what);
  // Inexact quotients round outward.
  fi64 third = fi64_inv(iv(3, 3));
  // 1/3 is not a double, so the two bounds must be distinct.
  EXPECT_LT(-third.w1, third.w2);
  expect_encloses(third, {inv(Q(3.0)), inv(Q(3.0))}, pow2(-53), "1/3");
}

TEST_F(Fi64, IntegerConversion) {
  struct Case {
    const char *z;
    fi64 want;
  } cases[] = {
      {"0", fi64{-0.0, 0.0}},
      {"-7", iv(-7, -7)},
      {"9007199254740991", iv(0x1p53 - 1, 0x1p53 - 1)},   // 2^53 - 1: 53 bits, exact
      {"9007199254740992", iv(0x1p53, 0x1p53 + 2)},       // 2^53: 54 bits, widened
      {"9007199254740993", iv(0x1p53, 0x1p53 + 2)},       // 2^53 + 1
      {"-9007199254740993", iv(-0x1p53 - 2, -0x1p53)},
      // 2^64 - 1, one limb of 64 bits: the margin just above 2^11 carries the
      // upper bound past 2^64.
      {"18446744073709551615", iv(0x1p64 - 2048, 0x1p64 + 4096)},
  };
  mpz_t z;
  mpz_init(z);
  // Above 53 bits the result is widened even if the integer is itself a double: 2^53 gives [2^53,
  // 2^53 + 2], because doubles there are 2 apart.
  for (const Case &k : cases) {
    mpz_set_str(z, k.z, 10);
    expect_words(fi64_set_z(z), k.want, k.z);
  }
  mpz_ui_pow_ui(z, 2, 2000);
  expect_words(fi64_set_z(z), fi64{-fi_dmax, inf}, "2^2000");
  mpz_neg(z, z);
  expect_words(fi64_set_z(z), fi64{inf, -fi_dmax}, "-2^2000");
  mpz_clear(z);
}

TEST_F(Fi64, ZeroTestAndOverlap) {
  EXPECT_TRUE(fi64_is_zero(fi64{-0.0, 0.0}));
  EXPECT_TRUE(fi64_is_zero(fi64{0.0, -0.0}));
  EXPECT_FALSE(fi64_is_zero(fi64{nan_, 0.0}));
  // The smallest positive double must still count as nonzero.
  EXPECT_FALSE(fi64_is_zero(fi64{0.0, 0x1p-1074}));
  // The intervals are closed, so a shared endpoint overlaps: [1, 2] and [2, 3] give 1.
  struct Case {
    const char *what;
    fi64 x, y;
    int want;
  } cases[] = {
      {"touching", iv(1, 2), iv(2, 3), 1},
      {"apart", iv(1, 2), iv(2.5, 3), 0},
      {"nested", iv(-5, 5), iv(1, 2), 1},
      // A NaN bound separates nothing; the other bound still does.
      {"below a NaN lower bound", fi64{nan_, 2.0}, iv(-7, -6), 1},
      {"above a NaN upper bound", fi64{-1.0, nan_}, iv(6, 7), 1},
      {"above the finite upper bound", fi64{nan_, 2.0}, iv(3, 4), 0},
      {"below by one ulp", iv(1, 2), iv(nextafter(2.0, 3.0), 3), 0},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(fi64_overlaps(k.x, k.y), k.want) << k.what;
    EXPECT_EQ(fi64_overlaps(k.y, k.x), k.want) << k.what << " (swapped)";
  }
}

// ---------------------------------------------------------------------------
// Random operations against exact values

// Random intervals of every sign class, points, zero ends and exact zeros.
fi64 random_interval(FiRandom &r, int emin, int emax) {
  // Kind 0 is the exact zero, 1 a point, 2 an interval with one end at zero; the other seven
  // values keep two independent ends.
  int kind = r.uniform(0, 9);
  if (kind == 0) return fi64{0.0, 0.0};
  double a = r.value(emin, emax), b = r.value(emin, emax);
  if (kind == 1) b = a;
  if (kind == 2) a = 0.0;
  // Restores lo <= hi; for kind 2 with a negative b this gives [b, 0].
  if (b < a) std::swap(a, b);
  return iv(a, b);
}

TEST_F(Fi64, RandomOperationsEncloseTheExactRange) {
  struct Op {
    const char *name;
    fi64 (*fi)(fi64, fi64);
    QI (*exact)(const QI &, const QI &);
  } ops[] = {
      {"add", fi64_add, [](const QI &a, const QI &b) { return a + b; }},
      {"sub", fi64_sub, [](const QI &a, const QI &b) { return a - b; }},
      {"mul", fi64_mul, [](const QI &a, const QI &b) { return a * b; }},
  };
  FiRandom r(64);
  for (const Op &op : ops) {
    for (int i = 0; i < 4000; i++) {
      // Exponents up to 70 keep products below 2^142, far from overflow.
      fi64 a = random_interval(r, -70, 70), b = random_interval(r, -70, 70);
      QI e = op.exact(exact(a), exact(b));
      // One upward rounding per word: within one unit in the last place.
      Q tol = mag(e) * pow2(-52) + pow2(-1074);
      expect_encloses(op.fi(a, b), e, tol, std::string(op.name) + " " + show(a) + ", " + show(b));
      if (HasFailure()) return;
    }
  }
}

TEST_F(Fi64, RandomAccumulationsAndReciprocals) {
  FiRandom r(65);
  for (int i = 0; i < 4000; i++) {
    fi64 s = random_interval(r, -70, 70), a = random_interval(r, -70, 70), c = random_interval(r, -70, 70);
    QI prod = exact(a) * exact(c);
    QI e = exact(s) + prod;
    // The product rounded, then the sum.
    Q tol = (mag(exact(s)) + mag(prod) * Q(2.0)) * pow2(-52) + pow2(-1073);
    // The tolerance uses the magnitudes of s and the product rather than of their sum: when they
    // cancel, e may be tiny while the product's rounding error remains.
    expect_encloses(fi64_mul_acc(s, a, c), e, tol, "mul_acc " + show(s) + " " + show(a) + " " + show(c));
    QI ec = exact(c);
    // The exact inverse exists only when zero lies strictly outside the interval.
    if (Q(0.0) < ec.lo || ec.hi < Q(0.0)) {
      QI q = inv(ec);
      expect_encloses(fi64_inv(c), q, mag(q) * pow2(-52), "inv " + show(c));
    }
    if (HasFailure()) return;
  }
}

// Horner's rule with the accumulating product against the same rule in exact
// interval arithmetic (hull of the four endpoint products at every step).
TEST_F(Fi64, HornerChainsEncloseExactIntervalHorner) {
  FiRandom r(66);
  for (int t = 0; t < 200; t++) {
    int n = r.uniform(1, 40);
    std::vector<fi64> a(n);
    for (fi64 &c : a) c = random_interval(r, -20, 20);
    double x0 = r.value(-3, 1), w = ldexp(fabs(x0), -r.uniform(5, 50));
    // The ends may round here, which is harmless because exact(x) reads back the stored words.
    fi64 x = iv(x0 - w, x0 + w);
    fi64 y = a[n - 1];
    QI ey = exact(a[n - 1]), bound{Q(0.0), mag(exact(a[n - 1]))};
    for (int i = n - 2; i >= 0; i--) {
      y = fi64_mul_acc(a[i], y, x);
      ey = exact(a[i]) + ey * exact(x);
      // Runs the same recurrence on magnitudes, so bound.hi can't shrink through cancellation and
      // stays a fair scale for the accumulated error. Only hi is used.
      bound.hi = mag(exact(a[i])) + bound.hi * mag(exact(x));
    }
    // Every step rounds each word twice: a relative 2^-51 of the magnitudes
    // that pass through it.
    expect_encloses(y, ey, bound.hi * pow2(-50) * Q((double)n), "Horner of length " + std::to_string(n));
    if (HasFailure()) return;
  }
}

TEST_F(Fi64, RandomIntegersOfAnyLength) {
  FiRandom r(67);
  mpz_t z;
  mpz_init(z);
  for (int i = 0; i < 3000; i++) {
    // The extra weight on 1 to 64 bits makes the switch from points to widened intervals at 53
    // bits come up often.
    int nbits = r.chance(30) ? r.uniform(1, 64) : r.uniform(1, 1100);
    r.integer(z, nbits);
    fi64 x = fi64_set_z(z);
    Q q(z);
    if (nbits <= 53) {
      expect_words(x, iv(mpz_get_d(z), mpz_get_d(z)), "point " + std::to_string(nbits));
    } else if (nbits > 1024) {
      // With more than 1024 bits the magnitude is at least 2^1024, above every finite double.
      expect_words(x, mpz_sgn(z) > 0 ? fi64{-fi_dmax, inf} : fi64{inf, -fi_dmax}, "beyond the doubles");
    } else {
      expect_encloses(x, {q, q}, abs(q) * pow2(-51), "integer of " + std::to_string(nbits) + " bits");
      EXPECT_LT(-x.w1, x.w2) << nbits;
    }
    // Breaks instead of returning so that z is still cleared below.
    if (HasFailure()) break;
  }
  mpz_clear(z);
}

}  // namespace
