// Double-double intervals: the stored words of the cases that are fixed bit
// for bit under rounding toward +inf (the absolute floor, zeros, infinities,
// NaN, overflow of the exact split), the choice between the candidates of a
// straddling product, and random operations and Horner chains checked against
// exact rational values for enclosure and width, under rounding toward +inf
// and under rounding to nearest.
#include <gtest/gtest.h>
#include <string.h>

#include <cmath>
#include <vector>

#include "poly/fi128_ops_impl.h"
#include "poly/fi_support.h"

namespace {

const double inf = fi_inf;
const double nan_ = __builtin_nan("");
const double dmax = fi_dmax;
const double u = 0x1p-1074;  // the least subnormal

fi128 point(double v) { return fi128{-v, 0.0, v, 0.0}; }
fi128 iv(double lo, double hi) { return fi128{-lo, 0.0, hi, 0.0}; }
const fi128 zero{0.0, 0.0, 0.0, 0.0};

bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

std::string show(const fi128 &x) {
  char buf[160];
  snprintf(buf, sizeof buf, "(%a, %a, %a, %a)", x.w1, x.w2, x.w3, x.w4);
  return buf;
}

// Stored words equal as doubles (a zero low word of either sign passes).
void expect_words(const fi128 &got, const fi128 &want, const std::string &what) {
  auto eq = [](double a, double b) { return a == b || same_bits(a, b); };
  EXPECT_TRUE(eq(got.w1, want.w1) && eq(got.w2, want.w2) && eq(got.w3, want.w3) && eq(got.w4, want.w4))
      << what << ": got " << show(got) << ", want " << show(want);
}

QI exact(const fi128 &x) { return {-(Q(x.w1) + Q(x.w2)), Q(x.w3) + Q(x.w4)}; }

// r encloses e and each finite endpoint lies within tol of e's.
void expect_encloses(const fi128 &r, const QI &e, const Q &tol, const std::string &what) {
  ASSERT_FALSE(fi128_has_nan(r)) << what << ": NaN in " << show(r);
  EXPECT_NE(r.w1, -inf) << what;
  EXPECT_NE(r.w3, -inf) << what;
  Q lo = r.w1 == inf ? Q() : -(Q(r.w1) + Q(r.w2)), hi = r.w3 == inf ? Q() : Q(r.w3) + Q(r.w4);
  expect_bounds(r.w1 == inf ? nullptr : &lo, r.w3 == inf ? nullptr : &hi, e, tol, what + " " + show(r));
}

// Rounding toward +inf, where the stored words are fixed bit for bit.
using Fi128Up = UpwardRounding;

// ---------------------------------------------------------------------------
// Fixed cases under rounding toward +inf

TEST_F(Fi128Up, TheAbsoluteFloorIsAddedEvenWhenNothingIsInexact) {
  const double f = 0x1p-1071;
  expect_words(fi128_add(zero, zero), fi128{f, 0.0, f, 0.0}, "0 + 0");
  expect_words(fi128_sub(zero, zero), fi128{f, 0.0, f, 0.0}, "0 - 0");
  // The product's floor 8u, then the sum's relative term rounded up to u and
  // its floor 8u.
  expect_words(fi128_mul(zero, point(1)), fi128{17 * u, 0.0, 17 * u, 0.0}, "0 * [1,1]");
  expect_words(fi128_mul(point(1), zero), fi128{17 * u, 0.0, 17 * u, 0.0}, "[1,1] * 0");
  // a + (-a) keeps a small interval around zero: the relative term 6*2^-104.
  fi128 d = fi128_add(point(3), fi128_neg(point(3)));
  EXPECT_GE(d.w3 + d.w4, 6 * 0x1p-104);
  EXPECT_LE(d.w3 + d.w4, 7 * 0x1p-104);
  EXPECT_EQ(d.w1, d.w3);
  EXPECT_EQ(d.w2, d.w4);
}

TEST_F(Fi128Up, ProductRuleForZerosInfinitiesNaNAndSplitOverflow) {
  const fi128 whole = fi128_whole();
  const fi128 big = point(1e301);  // beyond the largest double over 2^27 + 1
  struct Case {
    const char *what;
    fi128 x, y, want;
  } cases[] = {
      {"0 * whole line is the exact zero", zero, whole, zero},
      {"(-0, 0, 0, 0) * whole line", fi128{-0.0, 0.0, 0.0, 0.0}, whole, zero},
      {"[1,2] * whole line", iv(1, 2), whole, whole},
      {"[0,1] * whole line", fi128{-0.0, 0.0, 1.0, 0.0}, whole, whole},
      {"[1,1] * 1e301 overflows the split", point(1), big, whole},
      {"0 * 1e301: the split's NaN gives the accumulator", zero, big, zero},
      {"NaN word * [1,2]", fi128{nan_, 0.0, 1.0, 0.0}, iv(1, 2), whole},
      {"NaN words * 0", fi128{nan_, 0.0, nan_, 0.0}, zero, zero},
      // A candidate of a straddling product is NaN: it is not passed over for
      // the other one, whose bound would not hold.
      {"[-1, NaN] * [-1,1]", fi128{1.0, 0.0, nan_, 0.0}, iv(-1, 1), whole},
      {"[NaN, 1] * [-1,1]", fi128{nan_, 0.0, 1.0, 0.0}, iv(-1, 1), whole},
  };
  for (const Case &k : cases) {
    expect_words(fi128_mul(k.x, k.y), k.want, k.what);
    expect_words(fi128_mul(k.y, k.x), k.want, std::string(k.what) + " (swapped)");
  }
}

TEST_F(Fi128Up, AccumulatorKeptWhenAFactorIsZeroAndTheProductUndefined) {
  const fi128 acc{nan_, 1.0, 2.0, nan_};
  fi128 out;
  fi128_mul_acc(&out, &zero, &acc, dd_pair{acc.w1, acc.w2}, dd_pair{acc.w3, acc.w4});
  EXPECT_TRUE(std::isnan(out.w1) && out.w2 == 1.0 && out.w3 == 2.0 && std::isnan(out.w4)) << show(out);
  const fi128 s = point(5), whole = fi128_whole();
  fi128_mul_acc(&out, &whole, &zero, dd_pair{s.w1, s.w2}, dd_pair{s.w3, s.w4});
  expect_words(out, s, "5 + whole*0");
  fi128_mul_acc(&out, &whole, &s, dd_pair{s.w1, s.w2}, dd_pair{s.w3, s.w4});
  expect_words(out, whole, "5 + whole*5");
  // The output may be a factor or the accumulator's storage.
  fi128 x = iv(1, 2);
  fi128_mul_acc(&x, &x, &x, dd_pair{x.w1, x.w2}, dd_pair{x.w3, x.w4});
  expect_encloses(x, {Q(2.0), Q(6.0)}, pow2(-98), "x = x + x*x");
}

TEST_F(Fi128Up, SumsAtTheEndOfTheDoubles) {
  fi128 s = fi128_add(iv(1, dmax), iv(1, dmax));
  EXPECT_EQ(s.w3, inf);
  EXPECT_EQ(s.w4, 0.0);
  // A high word -inf (only a -inf input reaches it upward) is stored as -dmax.
  dd_pair p = dd_add_up(dd_pair{-inf, 0.0}, dd_pair{1.0, 0.0});
  EXPECT_EQ(p.hi, -dmax);
  EXPECT_EQ(p.lo, 0.0);
  p = dd_mul_up(dd_pair{-inf, 0.0}, dd_pair{2.0, 0.0});
  EXPECT_EQ(p.hi, -dmax);
  p = dd_add_up(dd_pair{nan_, 0.0}, dd_pair{1.0, 0.0});
  EXPECT_TRUE(std::isnan(p.hi) && p.lo == 0.0);
}

TEST_F(Fi128Up, ReciprocalsAndTheZeroTestAndOverlap) {
  for (const fi128 &c : {iv(-1, 1), fi128{-0.0, 0.0, 1.0, 0.0}, fi128{2.0, 0.0, 0.0, 0.0},
                         fi128{-2.0, 0.0, inf, 0.0}, fi128{nan_, 0.0, 1.0, 0.0}})
    expect_words(fi128_inv(c), fi128_whole(), "1/" + show(c));
  expect_encloses(fi128_inv(iv(2, 4)), {Q(0.25), Q(0.5)}, pow2(-100), "1/[2,4]");
  expect_encloses(fi128_inv(iv(-4, -2)), {Q(-0.5), Q(-0.25)}, pow2(-100), "1/[-4,-2]");

  EXPECT_TRUE(fi128_is_zero(fi128{-0.0, 0.0, 0.0, -0.0}));
  EXPECT_FALSE(fi128_is_zero(fi128{0.0, 0.0, 0.0, u}));
  EXPECT_FALSE(fi128_is_zero(fi128{nan_, 0.0, 0.0, 0.0}));
  struct Case {
    const char *what;
    fi128 x, y;
    int want;
  } cases[] = {
      {"touching", iv(1, 2), iv(2, 3), 1},
      {"apart in the low word", iv(1, 2), fi128{-2.0, -0x1p-80, 3.0, 0.0}, 0},
      {"touching in the low word", fi128{-1.0, 0.0, 2.0, 0x1p-80}, fi128{-2.0, -0x1p-80, 3.0, 0.0}, 1},
      {"apart", iv(1, 2), iv(2.5, 3), 0},
      {"NaN word", fi128{nan_, 0.0, 2.0, 0.0}, iv(-5, -4), 1},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(fi128_overlaps(k.x, k.y), k.want) << k.what;
    EXPECT_EQ(fi128_overlaps(k.y, k.x), k.want) << k.what << " (swapped)";
  }
}

TEST_F(Fi128Up, IntegerConversion) {
  struct Case {
    const char *z;
    fi128 want;
  } cases[] = {
      {"0", fi128{-0.0, 0.0, 0.0, 0.0}},
      {"-12345", point(-12345)},
      // 2^53 + 1 and 2^106 - 1: exact points; the sum of the truncated high
      // word and the rest rounds up, and the low word takes the difference.
      {"9007199254740993", fi128{-(0x1p53 + 2), 1.0, 0x1p53 + 2, -1.0}},
      {"81129638414606681695789005144063", fi128{-0x1p106, 1.0, 0x1p106, -1.0}},
  };
  mpz_t z;
  mpz_init(z);
  for (const Case &k : cases) {
    mpz_set_str(z, k.z, 10);
    expect_words(fi128_set_z(z), k.want, k.z);
  }
  // From 107 bits the endpoint away from zero is widened by |s|2^-104 +
  // 2^-1071 (with the ulp of l that upward rounding may add), for either sign.
  mpz_ui_pow_ui(z, 2, 106);
  mpz_add_ui(z, z, 1);
  for (int sign = 0; sign < 2; sign++) {
    fi128 x = fi128_set_z(z);
    Q q(z), term(4.0);
    expect_encloses(x, {q, q}, term * Q(2.0), "2^106 + 1, sign " + std::to_string(sign));
    Q away = sign == 0 ? Q(x.w3) + Q(x.w4) - q : q + Q(x.w1) + Q(x.w2);
    EXPECT_TRUE(term <= away) << sign;
    mpz_neg(z, z);
  }
  // Beyond the largest double, and within an ulp of 2^1024.
  mpz_ui_pow_ui(z, 2, 2000);
  expect_words(fi128_set_z(z), fi128{-dmax, 0.0, inf, 0.0}, "2^2000");
  mpz_neg(z, z);
  expect_words(fi128_set_z(z), fi128{inf, 0.0, -dmax, 0.0}, "-2^2000");
  mpz_ui_pow_ui(z, 2, 1024);
  mpz_sub_ui(z, z, 1);
  expect_words(fi128_set_z(z), fi128{-dmax, 0.0, inf, 0.0}, "2^1024 - 1");
  mpz_neg(z, z);
  fi128 x = fi128_set_z(z);
  EXPECT_EQ(x.w1, inf);
  expect_encloses(x, {Q(z), Q(z)}, abs(Q(z)) * pow2(-50), "-(2^1024 - 1)");
  mpz_clear(z);
}

// Both factors straddle zero: of each pair of candidates the larger is kept,
// compared by high words and then by low words.
TEST_F(Fi128Up, StraddlingProductsKeepTheLargerCandidate) {
  const double t = 0x1p-60;
  struct Case {
    const char *what;
    fi128 x, y;
    QI want;
  } cases[] = {
      {"[-1,2]^2", iv(-1, 2), iv(-1, 2), {Q(-2.0), Q(4.0)}},
      {"[-3,1]*[-1,2]", iv(-3, 1), iv(-1, 2), {Q(-6.0), Q(3.0)}},
      // The candidates differ only in their low words.
      {"[-1, 1+2^-60]*[-1,1]", fi128{1.0, 0.0, 1.0, t}, iv(-1, 1), {-(Q(1.0) + Q(t)), Q(1.0) + Q(t)}},
      {"[-1-2^-60, 1]*[-1,1]", fi128{1.0, t, 1.0, 0.0}, iv(-1, 1), {-(Q(1.0) + Q(t)), Q(1.0) + Q(t)}},
  };
  for (const Case &k : cases) {
    expect_encloses(fi128_mul(k.x, k.y), k.want, pow2(-98), k.what);
    expect_encloses(fi128_mul(k.y, k.x), k.want, pow2(-98), std::string(k.what) + " (swapped)");
  }
}

// Horner's rule: the current value is the first factor, x the second, the
// coefficient the accumulator.
fi128 horner(const std::vector<fi128> &a, const fi128 &x) {
  fi128 y = a.back();
  for (size_t i = a.size() - 1; i-- > 0;)
    fi128_mul_acc(&y, &y, &x, dd_pair{a[i].w1, a[i].w2}, dd_pair{a[i].w3, a[i].w4});
  return y;
}

TEST_F(Fi128Up, HornerOfSmallPolynomials) {
  std::vector<fi128> p = {point(1), point(2), point(3)};
  expect_encloses(horner(p, point(2)), {Q(17.0), Q(17.0)}, pow2(-95), "1 + 2x + 3x^2 at 2");
  fi128 at0 = horner(p, zero);
  expect_encloses(at0, {Q(1.0), Q(1.0)}, pow2(-95), "at the exact zero");
  EXPECT_TRUE(at0.w1 != -1.0 || at0.w2 != 0.0 || at0.w3 != 1.0 || at0.w4 != 0.0) << "floors widen it";
}

// ---------------------------------------------------------------------------
// Random operations, under both rounding modes

struct Mode {
  const char *name;
  void (*enter)(fi_round_guard *);
};

void PrintTo(const Mode &m, std::ostream *os) { *os << m.name; }

class Fi128Modes : public ::testing::TestWithParam<Mode> {
 protected:
  fi_round_guard guard;
  void SetUp() override { GetParam().enter(&guard); }
  void TearDown() override { fi_round_leave(&guard); }
};

// A double-double near 2^e for e in [emin, emax].
dd_pair random_dd(FiRandom &r, int emin, int emax) {
  double hi = r.value(emin, emax);
  return dd_pair{hi, r.low_word(hi)};
}

Q q_of(dd_pair a) { return Q(a.hi) + Q(a.lo); }

// Intervals of every sign class, points, zero ends and exact zeros; given
// `near`, also intervals with an end within a few units in the last place of
// -lower(near), upper(near) or lower(near), whose sums and differences with
// near cancel.
fi128 random_interval(FiRandom &r, int emin, int emax, const fi128 *near = nullptr) {
  int kind = r.uniform(0, 11);
  if (kind == 0) return zero;
  dd_pair a = random_dd(r, emin, emax), b = random_dd(r, emin, emax);
  if (kind == 1) b = a;
  if (kind == 2) a = dd_pair{0.0, 0.0};
  if (kind >= 9 && near) {
    double end = kind == 9 ? near->w1 : kind == 10 ? near->w3 : -near->w1;
    if (end != 0.0) {
      end += ldexp((double)r.uniform(-2, 2), ilogb(end) - 52);
      a = dd_pair{end, r.low_word(end)};
    }
  }
  if (q_of(b) < q_of(a)) std::swap(a, b);
  return fi128{-a.hi, -a.lo, b.hi, b.lo};
}

TEST_P(Fi128Modes, RandomOperationsEncloseTheExactRange) {
  // Sums are measured against their operands' ends (they may cancel),
  // products against the product's ends.
  struct Op {
    const char *name;
    fi128 (*fi)(const fi128 &, const fi128 &);
    QI (*exact)(const QI &, const QI &);
    bool of_operands;
    int rel;  // log2 of the relative width allowed
  } ops[] = {
      {"add", fi128_add, [](const QI &a, const QI &b) { return a + b; }, true, -100},
      {"sub", fi128_sub, [](const QI &a, const QI &b) { return a - b; }, true, -100},
      {"mul", fi128_mul, [](const QI &a, const QI &b) { return a * b; }, false, -98},
  };
  FiRandom r(128);
  for (const Op &op : ops) {
    for (int i = 0; i < 3000; i++) {
      fi128 a = random_interval(r, -60, 60), b = random_interval(r, -60, 60, &a);
      QI ea = exact(a), eb = exact(b);
      Q scale = op.of_operands ? mag(ea) + mag(eb) : mag(op.exact(ea, eb));
      expect_encloses(op.fi(a, b), op.exact(ea, eb), scale * pow2(op.rel) + pow2(-1060),
                      std::string(op.name) + " " + show(a) + " " + show(b));
      if (HasFailure()) return;
    }
  }
}

TEST_P(Fi128Modes, RandomAccumulationsAndReciprocals) {
  FiRandom r(129);
  for (int i = 0; i < 3000; i++) {
    fi128 s = random_interval(r, -60, 60), a = random_interval(r, -60, 60), c = random_interval(r, -60, 60);
    QI prod = exact(a) * exact(c);
    fi128 out;
    fi128_mul_acc(&out, &a, &c, dd_pair{s.w1, s.w2}, dd_pair{s.w3, s.w4});
    expect_encloses(out, exact(s) + prod, (mag(exact(s)) + mag(prod)) * pow2(-98) + pow2(-1060),
                    "mul_acc " + show(s) + " " + show(a) + " " + show(c));
    QI ec = exact(c);
    if (Q(0.0) < ec.lo || ec.hi < Q(0.0)) {
      QI q = inv(ec);
      expect_encloses(fi128_inv(c), q, mag(q) * pow2(-98), "inv " + show(c));
    }
    if (HasFailure()) return;
  }
}

// Operands whose low words sit near one unit in the last place: under
// rounding to nearest the roundings of the low-order terms use up nearly all
// of a relative term of 2^-102, which is why that term doubles there.
TEST_P(Fi128Modes, ProductsOfPairsWithExtremeLowWords) {
  const double cases[][4] = {
      {0x1.0000000000041p+0, 0x1.ffffffffffff8p-53, 0x1.2000000000001p+0, 0x1.ffffffffffff9p-53},
      {0x1.1087fdbfc03ddp+0, -0x1.fffdfeff7ffdp-53, 0x1.0fdf17dbebffdp+0, -0x1.fff1fffffff78p-53},
      {-0x1.15e58af80d9d3p+0, 0x1.ffffffffffff8p-53, -0x1.1fde11dfa8197p+0, 0x1.f590c34e9da0ep-53},
  };
  for (const auto &k : cases) {
    fi128 x{-k[0], -k[1], k[0], k[1]}, y{-k[2], -k[3], k[2], k[3]};
    QI e = exact(x) * exact(y);
    expect_encloses(fi128_mul(x, y), e, mag(e) * pow2(-98), "product " + show(x) + " " + show(y));
  }
}

TEST_P(Fi128Modes, RandomIntegersOfAnyLength) {
  FiRandom r(130);
  mpz_t z;
  mpz_init(z);
  for (int i = 0; i < 3000; i++) {
    int nbits = r.chance(50) ? r.uniform(100, 120) : r.uniform(1, 1100);
    r.integer(z, nbits);
    fi128 x = fi128_set_z(z);
    Q q(z);
    std::string what = "integer of " + std::to_string(nbits) + " bits";
    if (nbits <= 106) {
      expect_encloses(x, {q, q}, Q(0.0), what + " is exact");
    } else if (nbits > 1024) {
      expect_words(x, mpz_sgn(z) > 0 ? fi128{-dmax, 0.0, inf, 0.0} : fi128{inf, 0.0, -dmax, 0.0}, what);
    } else {
      expect_encloses(x, {q, q}, abs(q) * pow2(-101), what);
      QI e = exact(x);
      EXPECT_TRUE(e.lo < q || q < e.hi) << what << ": widened on one side at least";
    }
    if (HasFailure()) break;
  }
  mpz_clear(z);
}

// Horner's rule over integer coefficients (many beyond 106 bits) at narrow
// double-double intervals, against the same rule in exact interval arithmetic.
TEST_P(Fi128Modes, HornerChainsEncloseExactIntervalHorner) {
  FiRandom r(131);
  mpz_t z;
  mpz_init(z);
  for (int t = 0; t < 150; t++) {
    int n = r.uniform(1, 40);
    std::vector<fi128> a(n);
    std::vector<QI> ea(n);
    for (int i = 0; i < n; i++) {
      r.integer(z, r.uniform(1, 200));
      a[i] = fi128_set_z(z);
      ea[i] = {Q(z), Q(z)};
    }
    dd_pair lower = random_dd(r, -3, 1);
    dd_pair upper = dd_add_up(lower, dd_pair{ldexp(fabs(lower.hi), -r.uniform(20, 100)), 0.0});
    fi128 x{-lower.hi, -lower.lo, upper.hi, upper.lo};
    QI ex = exact(x), ey = ea[n - 1];
    Q bound = mag(ea[n - 1]);
    for (int i = n - 2; i >= 0; i--) {
      ey = ea[i] + ey * ex;
      bound = mag(ea[i]) + bound * mag(ex);
    }
    expect_encloses(horner(a, x), ey, bound * pow2(-96) * Q((double)n), "Horner of length " + std::to_string(n));
    if (HasFailure()) break;
  }
  mpz_clear(z);
}

INSTANTIATE_TEST_SUITE_P(Rounding, Fi128Modes,
                         ::testing::Values(Mode{"Upward", fi_round_up_enter}, Mode{"Nearest", fi_round_near_enter}),
                         [](const ::testing::TestParamInfo<Mode> &info) { return std::string(info.param.name); });

}  // namespace
