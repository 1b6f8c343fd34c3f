// Dense univariate polynomials over the double and double-double intervals:
// fi64 under rounding toward +inf, fi128 under rounding toward +inf and to
// nearest.  Random operations and evaluations are checked against exact
// rational interval arithmetic: every result encloses the exact one, and each
// bound lies within the error the operations may make (a relative term per
// rounding and an absolute floor, carried through the computation).  Integer
// polynomials, with coefficients beyond 53 and 106 bits, are evaluated and
// pseudo-divided against their exact values (FLINT), subresultants against
// their determinants; then the word operations, the errors, the cases fixed
// bit for bit, and the caller's rounding mode, unchanged in all four modes.
#include <flint/fmpz_poly.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <xmmintrin.h>

#include <functional>
#include <string>
#include <vector>

#include "poly/dup_fi_impl.h"
#include "poly/dup_support.h"
#include "poly/fi_support.h"
#include "test_support.h"

namespace {

using testing::AssertionFailure;
using testing::AssertionResult;
using testing::AssertionSuccess;

const double inf = fi_inf;
const double nan_ = __builtin_nan("");
const double u = 0x1p-1074;  // the least subnormal

bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

// ---------------------------------------------------------------------------
// Domains: the C names, element constructors and readers, and the error of
// one operation relative to the magnitudes it combines (eps) and absolute
// (floor).

struct Fi64D {
  DUP_OPS(fi64)
  static constexpr const char *name = "fi64";
  static constexpr bool dd = false;
  static constexpr double eps = 0x1p-52;
  static constexpr double floor = 0x1p-1070;
  static void enter(fi_round_guard *g) { fi_round_up_enter(g); }
  static constexpr auto scalar_div = dup_fi64_scalar_div;
  // [lo + lo2, hi + hi2]; the low words are not stored.
  static E make(double lo, double, double hi, double) { return fi64{-lo, hi}; }
  static E of_z(const mpz_t z) { return fi64_set_z(z); }
  static E whole() { return fi64{inf, inf}; }
  static E exact_zero() { return fi64{0.0, 0.0}; }
  static bool zero(const E &x) { return fi64_is_zero(x); }
  static bool has_nan(const E &x) { return x.w1 != x.w1 || x.w2 != x.w2; }
  static bool lower_inf(const E &x) { return x.w1 == inf; }
  static bool upper_inf(const E &x) { return x.w2 == inf; }
  static Q lower(const E &x) { return -Q(x.w1); }
  static Q upper(const E &x) { return Q(x.w2); }
  static bool same(const E &a, const E &b) { return same_bits(a.w1, b.w1) && same_bits(a.w2, b.w2); }
  static std::string show(const E &x) {
    char buf[96];
    snprintf(buf, sizeof buf, "(%a, %a)", x.w1, x.w2);
    return buf;
  }
};

// Under upward rounding the split of a factor whose mantissa ends in a long
// run of ones leaves a low half of 28 bits, so that the error term of a
// product (or of a reciprocal's correction) is itself rounded, by up to about
// 2^-79 of the product; under rounding to nearest the split is exact.
struct Fi128D {
  DUP_OPS(fi128)
  static constexpr const char *name = "fi128";
  static constexpr bool dd = true;
  static constexpr double eps = 0x1p-77;
  static constexpr double floor = 0x1p-1068;
  static void enter(fi_round_guard *g) { fi_round_up_enter(g); }
  static constexpr auto scalar_div = dup_fi128_scalar_div;
  static E make(double lo, double lo2, double hi, double hi2) { return fi128{-lo, -lo2, hi, hi2}; }
  static E of_z(const mpz_t z) { return fi128_set_z(z); }
  static E whole() { return fi128_whole(); }
  static E exact_zero() { return fi128{0.0, 0.0, 0.0, 0.0}; }
  static bool zero(const E &x) { return fi128_is_zero(x); }
  static bool has_nan(const E &x) { return fi128_has_nan(x); }
  static bool lower_inf(const E &x) { return x.w1 == inf; }
  static bool upper_inf(const E &x) { return x.w3 == inf; }
  static Q lower(const E &x) { return -(Q(x.w1) + Q(x.w2)); }
  static Q upper(const E &x) { return Q(x.w3) + Q(x.w4); }
  static bool same(const E &a, const E &b) {
    return same_bits(a.w1, b.w1) && same_bits(a.w2, b.w2) && same_bits(a.w3, b.w3) && same_bits(a.w4, b.w4);
  }
  static std::string show(const E &x) {
    char buf[160];
    snprintf(buf, sizeof buf, "(%a, %a, %a, %a)", x.w1, x.w2, x.w3, x.w4);
    return buf;
  }
};

// The same operations computed under rounding to nearest.
struct Fi128NearD : Fi128D {
  static constexpr const char *name = "fi128_nearest";
  static constexpr double eps = 0x1p-100;
  static void enter(fi_round_guard *g) { fi_round_near_enter(g); }
};

// ---------------------------------------------------------------------------
// The reference: an exact interval v, a bound m on the magnitudes of the
// values it was computed from, and a bound err on how far a computed bound
// may lie outside v.  Each operation adds eps times the magnitudes it
// combines and the floor; errors of the operands are carried through.

struct R {
  QI v;
  Q m, err;
};

R exact_r(const QI &v) { return R{v, mag(v), Q()}; }
R zero_r() { return exact_r(QI{Q(), Q()}); }

struct Model {
  Q eps, floor;
  R sum(const R &a, const R &b) const { return {a.v + b.v, a.m + b.m, a.err + b.err + eps * (a.m + b.m) + floor}; }
  R diff(const R &a, const R &b) const { return {a.v - b.v, a.m + b.m, a.err + b.err + eps * (a.m + b.m) + floor}; }
  R prod(const R &a, const R &b) const {
    Q m = a.m * b.m;
    return {a.v * b.v, m, a.err * b.m + b.err * a.m + a.err * b.err + eps * m + floor};
  }
  // s + a*b.
  R fused(const R &s, const R &a, const R &b) const { return sum(s, prod(a, b)); }
  // The reciprocal of an exact interval that does not contain zero.
  R inverse(const R &c) const {
    QI w = inv(c.v);
    Q m = mag(w);
    return {w, m, eps * m + floor * (Q(1.0) + m)};
  }
  // An integer converted to the domain.
  R integer(const Q &z) const { return {QI{z, z}, abs(z), eps * abs(z) + floor}; }
};

using RP = std::vector<R>;

R at(const RP &a, size_t i) { return i < a.size() ? a[i] : zero_r(); }
QI negated(const QI &a) { return {-a.hi, -a.lo}; }

// ---------------------------------------------------------------------------
// The fixture: the thread's default heap under a mark of the test's own, the
// domain's rounding mode, and a check that nothing changed that mode.

constexpr unsigned status_flags = 0x3f;

template <class T>
class DupFi : public ::testing::Test {
 public:
  using P = typename T::P;
  using E = typename T::E;
  vemo_heap *h = nullptr;
  fi_round_guard guard;
  unsigned control = 0;
  FiRandom rng{1414};
  Model model{Q(T::eps), Q(T::floor)};

  void SetUp() override {
    ensure_thread_heaps();
    h = sarn_default_heap();
    mark_heap(h);
    T::enter(&guard);
    control = _mm_getcsr() & ~status_flags;
  }
  void TearDown() override {
    EXPECT_EQ(_mm_getcsr() & ~status_flags, control) << "the rounding mode changed";
    fi_round_leave(&guard);
    restore_heap(h);
    unmark_heap(h);
  }

  // ---- Inputs

  // A random endpoint with magnitude in [2^emin, 2^emax], of either sign,
  // with a low word in fi128.
  void endpoint(double *hi, double *lo, int emin, int emax) {
    *hi = rng.value(emin, emax);
    *lo = T::dd ? rng.low_word(*hi) : 0.0;
  }
  // Intervals of every sign class: exact zeros (either sign of the zero
  // words), points, one end at zero, narrow and wide ones.
  E random_el(int emin = -20, int emax = 20) {
    int kind = rng.uniform(0, 9);
    if (kind == 0) return rng.chance(50) ? T::exact_zero() : T::make(0.0, 0.0, -0.0, 0.0);
    double a, al, b, bl;
    endpoint(&a, &al, emin, emax);
    endpoint(&b, &bl, emin, emax);
    if (kind == 1) b = a, bl = al;
    if (kind == 2) a = 0.0, al = 0.0;
    if (kind == 3) b = a + ldexp(fabs(a), -rng.uniform(5, 40)), bl = 0.0;
    if (Q(b) + Q(bl) < Q(a) + Q(al)) {
      std::swap(a, b);
      std::swap(al, bl);
    }
    return T::make(a, al, b, bl);
  }
  // A random record of len coefficients with zero_tops exact zeros on top.
  void random(P *p, int len, int zero_tops = 0) {
    T::init(p);
    for (int i = 0; i < len; i++) {
      E x = random_el();
      if (i == len - 1 && T::zero(x)) x = T::make(1.0, 0.0, 2.0, 0.0);
      T::set_coeff(p, i, &x);
    }
    E z = T::exact_zero();
    for (int i = 0; i < zero_tops; i++) T::set_coeff(p, len + i, &z);
  }
  int len() { return rng.uniform(0, 12); }
  int tops() { return rng.chance(25) ? rng.uniform(1, 2) : 0; }
  // An output record holding a longer polynomial of its own.
  void junk(P *r) { random(r, 20); }

  // ---- The reference

  QI exact(const E &x) { return QI{T::lower(x), T::upper(x)}; }
  R ref_el(const E &x) { return exact_r(exact(x)); }
  RP ref(const P *a) {
    RP r;
    for (int i = 0; i < a->dim; i++) r.push_back(ref_el(a->data[i]));
    return r;
  }

  // ---- Checks

  // x encloses e.v, and each bound lies within e.err of e.v's.
  AssertionResult encloses(const E &x, const R &e) {
    if (T::has_nan(x)) return AssertionFailure() << "NaN in " << T::show(x);
    if (T::lower_inf(x) || T::upper_inf(x)) return AssertionFailure() << "infinite bound in " << T::show(x);
    Q lo = T::lower(x), hi = T::upper(x);
    if (e.v.lo < lo) return AssertionFailure() << T::show(x) << ": lower bound above the exact one";
    if (hi < e.v.hi) return AssertionFailure() << T::show(x) << ": upper bound below the exact one";
    if (e.err < e.v.lo - lo || e.err < hi - e.v.hi)
      return AssertionFailure() << T::show(x) << ": wider than the bound " << e.err.approx() << " allows, by "
                                << (qmax(e.v.lo - lo, hi - e.v.hi) - e.err).approx();
    return AssertionSuccess();
  }
  // r is normalised and encloses e coefficient by coefficient (a coefficient
  // beyond r's length is the exact zero).
  AssertionResult matches(const P *r, const RP &e) {
    if (r->dim > 0 && T::zero(r->data[r->dim - 1])) return AssertionFailure() << "not normalised";
    size_t n = std::max((size_t)r->dim, e.size());
    for (size_t i = 0; i < n; i++) {
      AssertionResult c = encloses(i < (size_t)r->dim ? r->data[i] : T::exact_zero(), at(e, i));
      if (!c) return c << " at " << i << " of length " << r->dim;
    }
    return AssertionSuccess();
  }
  AssertionResult same_words(const P *r, const std::vector<E> &want) {
    if (r->dim != (int)want.size()) return AssertionFailure() << "length " << r->dim << ", expected " << want.size();
    for (int i = 0; i < r->dim; i++)
      if (!T::same(r->data[i], want[i]))
        return AssertionFailure() << "coefficient " << i << " is " << T::show(r->data[i]) << ", expected "
                                  << T::show(want[i]);
    return AssertionSuccess();
  }
};

using Domains = ::testing::Types<Fi64D, Fi128D, Fi128NearD>;
TYPED_TEST_SUITE(DupFi, Domains, DomainNames);

// ---------------------------------------------------------------------------
// Random operations against exact interval arithmetic

TYPED_TEST(DupFi, LinearOperationsEncloseTheExactResults) {
  using T = TypeParam;
  using P = typename T::P;
  using E = typename T::E;
  const Model &md = this->model;
  for (int trial = 0; trial < 150; trial++) {
    P a, b, store[3];
    this->random(&a, this->len(), this->tops());
    this->random(&b, this->len(), this->tops());
    E c = this->random_el();
    R rc = this->ref_el(c);
    Share s = SHARES[trial % 4];
    const P *b2 = s == SAME_INPUTS ? &a : &b;
    std::string what = std::string(" trial ") + std::to_string(trial) + ", sharing " + std::to_string(s);

    P *r = run_binary<T>(this, s, T::add, &a, &b, store);
    RP ra = this->ref(&a), rb = this->ref(b2), e;
    size_t n = std::max(ra.size(), rb.size());
    for (size_t i = 0; i < n; i++) e.push_back(md.sum(at(ra, i), at(rb, i)));
    ASSERT_TRUE(this->matches(r, e)) << "add" << what;

    r = run_binary<T>(this, s, T::sub, &a, &b, store);
    e.clear();
    for (size_t i = 0; i < n; i++) e.push_back(md.diff(at(ra, i), at(rb, i)));
    ASSERT_TRUE(this->matches(r, e)) << "sub" << what;

    r = run_binary<T>(
        this, s, [&](P *o, const P *x, const P *y) { T::scalar_mul_add(o, x, y, &c); }, &a, &b, store);
    e.clear();
    for (size_t i = 0; i < n; i++) e.push_back(md.fused(at(ra, i), at(rb, i), rc));
    ASSERT_TRUE(this->matches(r, e)) << "scalar_mul_add" << what;

    // The unary operations, into a record of their own or in place.
    bool in_place = trial % 2;
    P o;
    T::copy(&store[0], &a);
    this->junk(&o);
    P *out = in_place ? &store[0] : &o;
    T::scalar_mul(out, &store[0], &c);
    e.clear();
    for (const R &x : ra) e.push_back(md.prod(x, rc));
    ASSERT_TRUE(this->matches(out, e)) << "scalar_mul" << what;

    T::copy(&store[0], &a);
    T::derivative(out, &store[0]);
    e.clear();
    for (size_t i = 1; i < ra.size(); i++) e.push_back(md.prod(ra[i], exact_r(QI{Q((double)i), Q((double)i)})));
    ASSERT_TRUE(this->matches(out, e)) << "derivative" << what;

    T::copy(&store[0], &a);
    T::neg(out, &store[0]);
    e.clear();
    for (const R &x : ra) e.push_back(R{negated(x.v), x.m, Q()});
    ASSERT_TRUE(this->matches(out, e)) << "neg" << what;

    // Division by an interval without zero; by one that contains zero every
    // coefficient but the exact zeros is the whole line.
    T::copy(&store[0], &a);
    QI ec = this->exact(c);
    T::scalar_div(out, &store[0], &c);
    if (Q() < ec.lo || ec.hi < Q()) {
      R w = md.inverse(rc);
      e.clear();
      for (const R &x : ra) e.push_back(md.prod(x, w));
      ASSERT_TRUE(this->matches(out, e)) << "scalar_div by " << T::show(c) << what;
    } else {
      int top = a.dim - 1;
      while (top >= 0 && T::zero(a.data[top])) top--;
      ASSERT_EQ(out->dim, top + 1) << "scalar_div by " << T::show(c) << what;
      for (int i = 0; i <= top; i++)
        ASSERT_TRUE(T::same(out->data[i], T::zero(a.data[i]) ? T::exact_zero() : T::whole()))
            << i << ": " << T::show(out->data[i]) << what;
    }
  }
}

TYPED_TEST(DupFi, ProductsAndEvaluationEncloseTheExactResults) {
  using T = TypeParam;
  using P = typename T::P;
  using E = typename T::E;
  const Model &md = this->model;
  for (int trial = 0; trial < 150; trial++) {
    P a, b, c, store[3];
    this->random(&a, this->len(), this->tops());
    this->random(&b, this->len(), this->tops());
    this->random(&c, this->len(), this->tops());
    Share s = SHARES[trial % 4];
    const P *b2 = s == SAME_INPUTS ? &a : &b;
    std::string what = std::string(" trial ") + std::to_string(trial) + ", sharing " + std::to_string(s);
    int n = this->rng.uniform(-1, a.dim + b.dim + 1);

    // t[i + j] accumulates a[i]*b[j] for increasing i: the schoolbook order.
    auto product = [&](const RP &x, const RP &y, int cut) {
      RP t;
      int m = std::min<int>(cut, (int)(x.size() + y.size()) - 1);
      if (x.empty() || y.empty() || m <= 0) return t;
      t.assign(m, zero_r());
      for (size_t i = 0; i < x.size() && (int)i < m; i++)
        for (size_t j = 0; j < y.size() && (int)(i + j) < m; j++) t[i + j] = md.fused(t[i + j], x[i], y[j]);
      return t;
    };

    P *r = run_binary<T>(this, s, T::mul_school, &a, &b, store);
    RP ra = this->ref(&a), rb = this->ref(b2);
    ASSERT_TRUE(this->matches(r, product(ra, rb, INT_MAX))) << "mul_school" << what;

    r = run_binary<T>(
        this, s, [&](P *o, const P *x, const P *y) { T::mul_trunc_school(o, x, y, n); }, &a, &b, store);
    ASSERT_TRUE(this->matches(r, product(ra, rb, n))) << "mul_trunc_school to " << n << what;

    // a + b*c with the output in each of the three inputs, or apart.
    P x, y, z, o;
    T::copy(&x, &a);
    T::copy(&y, &b);
    T::copy(&z, &c);
    this->junk(&o);
    P *out = s == FRESH ? &o : s == INTO_A ? &x : s == INTO_B ? &y : &z;
    T::mul_add(out, &x, &y, &z);
    RP bc = product(this->ref(&b), this->ref(&c), INT_MAX), e;
    for (size_t i = 0; i < std::max(ra.size(), bc.size()); i++) e.push_back(md.sum(at(ra, i), at(bc, i)));
    ASSERT_TRUE(this->matches(out, e)) << "mul_add" << what;

    // Horner's rule at a random interval, a point, or the exact zero.
    E pt = this->random_el(-3, 1);
    E v;
    T::eval(&v, &a, &pt);
    R ey = zero_r();
    if (!ra.empty()) {
      ey = ra.back();
      for (size_t i = ra.size() - 1; i-- > 0;) ey = md.fused(ra[i], ey, this->ref_el(pt));
    }
    ASSERT_TRUE(this->encloses(v, ey)) << "eval at " << T::show(pt) << what;
  }
}

// Integer polynomials of up to 60 coefficients, many beyond 106 bits, at
// narrow intervals and points: the converted coefficients enclose the
// integers, and the value encloses the exact value of the integer polynomial.
TYPED_TEST(DupFi, IntegerPolynomialsEvaluateWithinTheirBounds) {
  using T = TypeParam;
  using P = typename T::P;
  using E = typename T::E;
  const Model &md = this->model;
  mpz_t z;
  mpz_init(z);
  int beyond = 0;
  for (int trial = 0; trial < 100; trial++) {
    int n = this->rng.uniform(1, 60);
    P a;
    T::init(&a);
    std::vector<Q> co;
    for (int i = 0; i < n; i++) {
      int bits = this->rng.chance(40) ? this->rng.uniform(100, 120) : this->rng.uniform(1, 250);
      this->rng.integer(z, bits);
      beyond += bits >= 107;
      E x = T::of_z(z);
      T::set_coeff(&a, i, &x);
      co.push_back(Q(z));
    }
    double lo, lo2;
    this->endpoint(&lo, &lo2, -4, 1);
    E pt = this->rng.chance(30) ? T::make(lo, lo2, lo, lo2)
                                 : T::make(lo, lo2, lo + ldexp(fabs(lo), -this->rng.uniform(10, 90)), lo2);
    R rx = this->ref_el(pt), ey = md.integer(co.back());
    for (int i = n - 2; i >= 0; i--) ey = md.fused(md.integer(co[i]), ey, rx);
    E v;
    T::eval(&v, &a, &pt);
    ASSERT_TRUE(this->encloses(v, ey)) << "length " << n << " at " << T::show(pt);
  }
  EXPECT_GT(beyond, 500);
  mpz_clear(z);
}

// ---------------------------------------------------------------------------
// Pseudo-division and subresultants of integer polynomials

Q q_of(const fmpz *c) {
  mpz_t m;
  mpz_init(m);
  fmpz_get_mpz(m, c);
  Q q(m);
  mpz_clear(m);
  return q;
}

// Every coefficient of r encloses the integer one of f (zero beyond f), and
// lies within tol(exact value) of it; a negative tol checks the enclosure
// only (infinite bounds included).
template <class T, class Tol>
AssertionResult encloses_integers(const typename T::P *r, const fmpz_poly_struct *f, Tol tol) {
  long n = std::max<long>(r->dim, fmpz_poly_length(f));
  for (long i = 0; i < n; i++) {
    typename T::E x = i < r->dim ? r->data[i] : T::exact_zero();
    Q e = i < fmpz_poly_length(f) ? q_of(fmpz_poly_get_coeff_ptr(f, i)) : Q();
    bool ok = !T::has_nan(x) && (T::lower_inf(x) || T::lower(x) <= e) && (T::upper_inf(x) || e <= T::upper(x));
    if (!ok) return AssertionFailure() << T::show(x) << " misses " << e.approx() << " at " << i;
    Q t = tol(e);
    if (t < Q()) continue;
    if (T::lower_inf(x) || T::upper_inf(x) || t < T::upper(x) - e || t < e - T::lower(x))
      return AssertionFailure() << T::show(x) << " is wider than " << t.approx() << " around " << e.approx() << " at "
                                << i;
  }
  return AssertionSuccess();
}

// Polynomials of up to 60-bit coefficients (enclosed), and of small ones,
// whose intermediate values fit in 53 bits: fi64 divides them exactly, fi128
// within its relative terms and floors.
TYPED_TEST(DupFi, PseudoDivisionEnclosesTheIntegerOne) {
  using T = TypeParam;
  using P = typename T::P;
  using E = typename T::E;
  mpz_t z;
  mpz_init(z);
  for (int trial = 0; trial < 80; trial++) {
    bool small = trial % 2;
    int db = this->rng.uniform(0, 4), da = this->rng.uniform(0, 9);
    fmpz_poly_t A, B, Qt, Rm;
    fmpz_poly_init(A);
    fmpz_poly_init(B);
    fmpz_poly_init(Qt);
    fmpz_poly_init(Rm);
    P a, b;
    T::init(&a);
    T::init(&b);
    for (int k = 0; k < 2; k++) {
      int deg = k ? db : da;
      for (int i = 0; i <= deg; i++) {
        if (small)
          mpz_set_si(z, this->rng.uniform(-3, 3));
        else
          this->rng.integer(z, this->rng.uniform(1, 60));
        if (i == deg && mpz_sgn(z) == 0) mpz_set_si(z, 7);
        fmpz_poly_set_coeff_mpz(k ? B : A, i, z);
        E x = T::of_z(z);
        T::set_coeff(k ? &b : &a, i, &x);
      }
    }
    if (da < db) {
      fmpz_poly_set(Rm, A);
    } else {
      ulong d;
      fmpz_poly_pseudo_divrem(Qt, Rm, &d, A, B);
      // FLINT may stop at a lower power of the leading coefficient.
      fmpz_t c;
      fmpz_init(c);
      fmpz_pow_ui(c, fmpz_poly_lead(B), (ulong)(da - db + 1) - d);
      fmpz_poly_scalar_mul_fmpz(Qt, Qt, c);
      fmpz_poly_scalar_mul_fmpz(Rm, Rm, c);
      fmpz_clear(c);
    }
    P q, r;
    this->junk(&q);
    this->junk(&r);
    T::pseudo_divrem(&q, &r, &a, &b);
    std::string what = "trial " + std::to_string(trial) + ", degrees " + std::to_string(da) + ", " + std::to_string(db);
    auto tol = [&](const Q &e) {
      if (!small) return Q(-1.0);  // enclosure only
      return T::dd ? pow2(-60) : Q();
    };
    EXPECT_TRUE(encloses_integers<T>(&q, Qt, tol)) << "quotient, " << what;
    EXPECT_TRUE(encloses_integers<T>(&r, Rm, tol)) << "remainder, " << what;
    // In place, with the remainder only.
    T::pseudo_rem(&a, &a, &b);
    EXPECT_TRUE(encloses_integers<T>(&a, Rm, tol)) << "pseudo_rem in place, " << what;
    fmpz_poly_clear(A);
    fmpz_poly_clear(B);
    fmpz_poly_clear(Qt);
    fmpz_poly_clear(Rm);
    if (this->HasFailure()) break;
  }
  mpz_clear(z);
}

// Pairs of small integer polynomials whose sequences have no degree gap past
// the first (where the computed enclosures take the exact degrees), sometimes
// with zero top coefficients, against the determinants.
TYPED_TEST(DupFi, SubresultantsEncloseTheDeterminants) {
  using T = TypeParam;
  using P = typename T::P;
  int checked = 0;
  for (int trial = 0; trial < 150; trial++) {
    int p = 1 + this->rng.uniform(0, 5), q = this->rng.uniform(0, p - 1);
    fmpz_poly_t A, B;
    fmpz_poly_init(A);
    fmpz_poly_init(B);
    for (int i = 0; i <= p; i++) fmpz_poly_set_coeff_si(A, i, i == p ? this->rng.uniform(1, 3) : this->rng.uniform(-3, 3));
    for (int i = 0; i <= q; i++) fmpz_poly_set_coeff_si(B, i, i == q ? (this->rng.chance(50) ? 2 : -1) : this->rng.uniform(-3, 3));
    {
      DetSequence ref(A, B);
      if (ref.normal()) {
        P a, b, S[6];
        T::init(&a);
        T::init(&b);
        int tops_a = this->tops(), tops_b = this->tops();
        for (int i = 0; i <= p + tops_a; i++) T::set_coeff_si(&a, i, (int)fmpz_poly_get_coeff_si(A, i));
        for (int i = 0; i <= q + tops_b; i++) T::set_coeff_si(&b, i, (int)fmpz_poly_get_coeff_si(B, i));
        T::subresultants(S, p - 1, &a, &b);
        for (int j = 0; j < p; j++) {
          // Relative to the largest exact coefficient of the sequence member.
          Q big(1.0);
          for (long i = 0; i < fmpz_poly_length(&ref.S[j]); i++)
            big = qmax(big, abs(q_of(fmpz_poly_get_coeff_ptr(&ref.S[j], i))));
          // Cancellations in the recurrence amplify the errors of the
          // operations, by less than 2^26 on these pairs.
          Q t = big * Q(T::eps) * pow2(26);
          ASSERT_TRUE(encloses_integers<T>(&S[j], &ref.S[j], [&](const Q &) { return t; }))
              << "S_" << j << ", trial " << trial << ", degrees " << p << ", " << q;
        }
        checked++;
      }
    }
    fmpz_poly_clear(A);
    fmpz_poly_clear(B);
  }
  EXPECT_GE(checked, 60);
}

// The pairs of known sequences, common factors included: where the exact
// remainder vanishes, fi64 stops as the integers do, fi128 (whose floors
// leave a small remainder) may go on, but every member still encloses the
// exact one.
TYPED_TEST(DupFi, SubresultantsOfKnownPairs) {
  using T = TypeParam;
  using P = typename T::P;
  for (const KnownSubresultants &k : known_subresultants) {
    P a, b, S[6];
    T::init(&a);
    T::init(&b);
    int i = 0, p = -1;
    for (long v : k.a) {
      T::set_coeff_si(&a, i, (int)v);
      if (v) p = i;
      i++;
    }
    i = 0;
    for (long v : k.b) T::set_coeff_si(&b, i++, (int)v);
    T::subresultants(S, 5, &a, &b);
    int j = 0;
    for (std::initializer_list<long> co : k.S) {
      if (j >= p) break;
      fmpz_poly_t f;
      fmpz_poly_init(f);
      i = 0;
      for (long v : co) fmpz_poly_set_coeff_si(f, i++, v);
      bool vanishes = fmpz_poly_is_zero(f);
      // Members that are exactly zero after a vanished remainder may be
      // whole lines in fi128; the others are narrow.
      auto tol = [&](const Q &) { return vanishes && T::dd ? Q(-1.0) : pow2(T::dd ? -70 : -40); };
      EXPECT_TRUE(encloses_integers<T>(&S[j], f, tol)) << "S_" << j << " of the pair " << &k - known_subresultants;
      if (!T::dd && vanishes) EXPECT_EQ(S[j].dim, 0) << "S_" << j << " of the pair " << &k - known_subresultants;
      fmpz_poly_clear(f);
      j++;
    }
  }
}

// ---------------------------------------------------------------------------
// Word operations: coefficients are moved, not computed

TYPED_TEST(DupFi, ShiftsTruncationReversalAndCoefficientsMoveWords) {
  using T = TypeParam;
  using P = typename T::P;
  using E = typename T::E;
  for (int trial = 0; trial < 60; trial++) {
    P a;
    int la = this->len();
    this->random(&a, la, this->tops());
    std::vector<E> w(a.data, a.data + a.dim);
    int top = (int)w.size() - 1;
    while (top >= 0 && T::zero(w[top])) top--;
    std::vector<E> norm(w.begin(), w.begin() + (top + 1));
    int n = this->rng.uniform(0, 4);
    const E z = T::exact_zero();
    auto cut = [&](std::vector<E> v) {
      while (!v.empty() && T::zero(v.back())) v.pop_back();
      return v;
    };
    for (int in_place = 0; in_place < 2; in_place++) {
      P x, o;
      auto run = [&](auto op) -> P * {
        T::copy(&x, &a);
        this->junk(&o);
        P *out = in_place ? &x : &o;
        op(out, &x);
        return out;
      };
      std::string what = " n " + std::to_string(n) + (in_place ? " in place" : "");
      std::vector<E> want;
      if (!norm.empty()) {
        want.assign(n, z);
        want.insert(want.end(), norm.begin(), norm.end());
      }
      EXPECT_TRUE(this->same_words(run([&](P *r, P *s) { T::shift_left(r, s, n); }), want)) << "shift_left" << what;
      want = n < (int)w.size() ? cut(std::vector<E>(w.begin() + n, w.end())) : std::vector<E>();
      EXPECT_TRUE(this->same_words(run([&](P *r, P *s) { T::shift_right(r, s, n); }), want)) << "shift_right" << what;
      want = cut(std::vector<E>(w.begin(), w.begin() + std::min<size_t>(n, w.size())));
      EXPECT_TRUE(this->same_words(run([&](P *r, P *s) { T::truncate(r, s, n); }), want)) << "truncate" << what;
      int m = std::max(-1, n + la - 3);
      want.clear();
      for (int j = 0; j <= m; j++) want.push_back(m - j < (int)w.size() ? w[m - j] : z);
      EXPECT_TRUE(this->same_words(run([&](P *r, P *s) { T::reverse(r, s, m); }), cut(want))) << "reverse to " << m << what;
    }
    // get_coeff copies the words, and gives +0 words beyond the length.
    for (int i = 0; i < a.dim + 2; i++) {
      E c;
      memset((void *)&c, 0x5a, sizeof c);
      T::get_coeff(&c, &a, i);
      EXPECT_TRUE(T::same(c, i < a.dim ? a.data[i] : z)) << "get_coeff " << i << ": " << T::show(c);
    }
    // set_coeff stores the words as given, the gap as +0 words, and does not
    // normalise; a scalar taken from the record itself is read before it moves.
    P r;
    T::copy(&r, &a);
    int i = a.dim + n;
    E c = a.dim ? a.data[0] : this->random_el();
    T::set_coeff(&r, i, a.dim ? &r.data[0] : &c);
    std::vector<E> want = w;
    want.resize(i, z);
    want.push_back(c);
    EXPECT_TRUE(this->same_words(&r, want)) << "set_coeff at " << i;
    E zc = T::exact_zero();
    T::set_coeff(&r, i + 1, &zc);
    EXPECT_EQ(r.dim, i + 2) << "set_coeff does not normalise";
  }
}

// ---------------------------------------------------------------------------
// Conversions, tests, errors

TYPED_TEST(DupFi, ConversionsAreTheExactPointsOfTheIntegerConversion) {
  using T = TypeParam;
  using P = typename T::P;
  using E = typename T::E;
  const long values[] = {0, 1, -1, 3, 2147483647L, -2147483648L};
  mpz_t z;
  mpz_init(z);
  for (long v : values) {
    mpz_set_si(z, v);
    E want = T::of_z(z);
    P r;
    T::init(&r);
    T::set_si(&r, (int)v);
    if (v == 0) {
      EXPECT_EQ(r.dim, 0) << "set_si 0 gives the zero polynomial";
    } else {
      EXPECT_TRUE(this->same_words(&r, {want})) << "set_si " << v;
    }
    EXPECT_EQ(T::set_coeff_si(&r, 2, (int)v), 2);
    EXPECT_TRUE(T::same(r.data[2], want)) << "set_coeff_si " << v;
    EXPECT_EQ(r.dim, 3);
  }
  mpz_set_ui(z, 4294967295UL);
  P r;
  T::init(&r);
  T::set_ui(&r, 4294967295U);
  EXPECT_TRUE(this->same_words(&r, {T::of_z(z)})) << "set_ui 2^32 - 1 stays positive";
  const int arr[] = {5, 0, -7, 0, 0};
  T::set_si_array(&r, arr, 5);
  std::vector<E> want;
  for (int v : {5, 0, -7}) {
    mpz_set_si(z, v);
    want.push_back(T::of_z(z));
  }
  EXPECT_TRUE(this->same_words(&r, want)) << "set_si_array normalised";
  // The derivative multiplies by the exact points of the indices.
  P d;
  T::init(&d);
  T::derivative(&d, &r);
  // fi64 multiplies exactly; fi128 adds its relative term and floor.
  mpz_set_si(z, -14);
  if (T::dd)
    EXPECT_TRUE(this->encloses(d.data[1], this->model.prod(exact_r({Q(-7.0), Q(-7.0)}), exact_r({Q(2.0), Q(2.0)}))));
  else
    EXPECT_TRUE(T::same(d.data[1], T::of_z(z))) << T::show(d.data[1]);
  mpz_clear(z);
}

TYPED_TEST(DupFi, TestsOfZeroOneAndEquality) {
  using T = TypeParam;
  using P = typename T::P;
  using E = typename T::E;
  const E z = T::exact_zero(), nz = T::make(0.0, 0.0, -0.0, 0.0), one = T::make(1.0, 0.0, 1.0, 0.0);
  const E nan_el = T::make(nan_, 0.0, 1.0, 0.0);
  auto poly = [&](std::vector<E> co) {
    P p;
    T::init(&p);
    for (size_t i = 0; i < co.size(); i++) T::set_coeff(&p, (int)i, &co[i]);
    return p;
  };
  struct Norm {
    std::vector<E> co;
    int degree;
  } norms[] = {{{one, z, nz}, 0}, {{z, nz}, -1}, {{}, -1}, {{z, nan_el, z}, 1}};
  for (const Norm &k : norms) {
    P p = poly(k.co);
    EXPECT_EQ(T::normalize(&p), k.degree) << "normalize of length " << k.co.size();
    EXPECT_EQ(p.dim, k.degree + 1);
  }
  P o;
  T::init(&o);
  T::one(&o);
  struct One {
    P p;
    int want;
  } ones[] = {{o, 1}, {poly({one, z, nz}), 1}, {poly({one, one}), 0}, {poly({}), 0}, {poly({T::make(1.0, 0.0, 1.5, 0.0)}), 0}};
  for (const One &k : ones) EXPECT_EQ(T::is_one(&k.p), k.want) << "is_one of length " << k.p.dim;
  struct Eq {
    std::vector<E> a, b;
    int want;
  } eqs[] = {
      {{T::make(1, 0, 2, 0)}, {T::make(2, 0, 3, 0)}, 1},  // touching
      {{T::make(1, 0, 2, 0)}, {T::make(2.5, 0, 3, 0)}, 0},
      {{T::make(1, 0, 2, 0)}, {T::make(-5, 0, -4, 0)}, 0},
      {{nan_el}, {T::make(-5, 0, -4, 0)}, 1},  // a NaN separates nothing
      {{one, one}, {one, one, z}, 1},
      {{one, one}, {one, one, T::make(-1, 0, 1, 0)}, 0},  // surplus not the exact zero
      {{}, {z, nz}, 1},
  };
  for (const Eq &k : eqs) {
    P a = poly(k.a), b = poly(k.b);
    EXPECT_EQ(T::equal(&a, &b), k.want) << T::show(k.a.empty() ? z : k.a[0]) << " and " << T::show(k.b[0]);
    EXPECT_EQ(T::equal(&b, &a), k.want) << "swapped";
  }
}

TYPED_TEST(DupFi, ErrorsRaiseBeforeTheOutputsChange) {
  using T = TypeParam;
  using P = typename T::P;
  using E = typename T::E;
  P a, b, q, r, S[3];
  T::init(&a);
  T::init(&b);
  int co[] = {1, 2, 3, 4};
  T::set_si_array(&a, co, 4);
  E zeros[] = {T::exact_zero(), T::make(0.0, 0.0, -0.0, 0.0)};
  for (int i = 0; i < 2; i++) T::set_coeff(&b, i, &zeros[i]);
  this->junk(&q);
  this->junk(&r);
  P q0 = q, r0 = r;
  std::string msg;
  EXPECT_EQ(catch_code([&] { T::pseudo_divrem(&q, &r, &a, &b); }, &msg), -3);
  EXPECT_EQ(msg, "pseudo-division by the zero polynomial");
  EXPECT_TRUE(q.data == q0.data && q.dim == q0.dim && r.data == r0.data && r.dim == r0.dim);
  EXPECT_EQ(catch_code([&] { T::pseudo_rem(&r, &a, &b); }), -3);
  // A top coefficient with a NaN word counts: b has degree 1.
  E nan_el = T::make(nan_, 0.0, 1.0, 0.0);
  T::set_coeff(&b, 1, &nan_el);
  EXPECT_EQ(catch_code([&] { T::pseudo_divrem(&q, &r, &a, &b); }), 0);
  EXPECT_EQ(q.dim, 3);
  EXPECT_LE(r.dim, 1);

  struct Case {
    std::vector<int> a, b;
    const char *msg;
  } cases[] = {
      {{1, 0, 1}, {1, 1, 1}, "subresultants need deg x > deg y >= 0, got 2 and 2"},
      {{1, 0, 0, 1}, {}, "subresultants need deg x > deg y >= 0, got 3 and -1"},
      {{1}, {1}, "subresultants need deg x > deg y >= 0, got 0 and 0"},
  };
  for (const Case &k : cases) {
    T::set_si_array(&a, k.a.data(), (int)k.a.size());
    T::set_si_array(&b, k.b.data(), (int)k.b.size());
    for (P &s : S) this->junk(&s);
    P s0 = S[0];
    EXPECT_EQ(catch_code([&] { T::subresultants(S, 2, &a, &b); }, &msg), -3);
    EXPECT_EQ(msg, k.msg);
    EXPECT_TRUE(S[0].data == s0.data && S[0].dim == s0.dim) << k.msg;
  }
}

// Every operation, called under each of the four rounding modes of the
// processor, leaves the mode (and the rest of the control word) as it was.
TYPED_TEST(DupFi, EveryOperationLeavesTheRoundingModeAsItWas) {
  using T = TypeParam;
  using P = typename T::P;
  using E = typename T::E;
  P a, b, c, r, q, S[3];
  E x = T::make(0.5, 0.0, 0.75, 0.0), y;
  int co[] = {1, -2, 3, 4};
  T::init(&a);
  T::init(&b);
  T::init(&c);
  T::init(&r);
  T::init(&q);
  T::set_si_array(&a, co, 4);
  T::set_si_array(&b, co, 2);
  T::set_si_array(&c, co + 1, 3);
  const std::vector<std::pair<const char *, std::function<void()>>> ops = {
      {"normalize", [&] { T::normalize(&r); }},
      {"one", [&] { T::one(&r); }},
      {"set_ui", [&] { T::set_ui(&r, 7); }},
      {"set_si", [&] { T::set_si(&r, -7); }},
      {"set_si_array", [&] { T::set_si_array(&r, co, 4); }},
      {"get_coeff", [&] { T::get_coeff(&y, &a, 1); }},
      {"set_coeff", [&] { T::set_coeff(&r, 5, &x); }},
      {"set_coeff_si", [&] { T::set_coeff_si(&r, 6, -3); }},
      {"is_one", [&] { T::is_one(&a); }},
      {"equal", [&] { T::equal(&a, &b); }},
      {"add", [&] { T::add(&r, &a, &b); }},
      {"sub", [&] { T::sub(&r, &a, &b); }},
      {"neg", [&] { T::neg(&r, &a); }},
      {"scalar_mul", [&] { T::scalar_mul(&r, &a, &x); }},
      {"scalar_mul_add", [&] { T::scalar_mul_add(&r, &a, &b, &x); }},
      {"shift_left", [&] { T::shift_left(&r, &a, 2); }},
      {"shift_right", [&] { T::shift_right(&r, &a, 1); }},
      {"truncate", [&] { T::truncate(&r, &a, 2); }},
      {"reverse", [&] { T::reverse(&r, &a, 5); }},
      {"derivative", [&] { T::derivative(&r, &a); }},
      {"eval", [&] { T::eval(&y, &a, &x); }},
      {"mul_trunc_school", [&] { T::mul_trunc_school(&r, &a, &c, 3); }},
      {"mul_school", [&] { T::mul_school(&r, &a, &c); }},
      {"pseudo_divrem", [&] { T::pseudo_divrem(&q, &r, &a, &b); }},
      {"pseudo_rem", [&] { T::pseudo_rem(&r, &a, &c); }},
      {"subresultants", [&] { T::subresultants(S, 2, &a, &c); }},
      {"mul_add", [&] { T::mul_add(&r, &a, &b, &c); }},
      {"scalar_div", [&] { T::scalar_div(&r, &a, &x); }},
  };
  const unsigned saved = _mm_getcsr();
  for (unsigned mode : {0x0000u, 0x2000u, 0x4000u, 0x6000u}) {
    const unsigned word = (saved & ~0x6000u & ~status_flags) | mode;
    _mm_setcsr(word);
    for (const auto &op : ops) {
      op.second();
      unsigned now = _mm_getcsr() & ~status_flags;
      _mm_setcsr(word);
      EXPECT_EQ(now, word) << op.first << " under the rounding field " << std::hex << mode;
    }
  }
  _mm_setcsr(saved);
}

// ---------------------------------------------------------------------------
// Cases fixed by the rules of the elements

TYPED_TEST(DupFi, EvaluationOfSmallPolynomials) {
  using T = TypeParam;
  using P = typename T::P;
  using E = typename T::E;
  P p, zero;
  T::init(&p);
  T::init(&zero);
  int co[] = {1, 2, 3};
  T::set_si_array(&p, co, 3);
  E v;
  E two = T::make(2, 0, 2, 0), z = T::exact_zero();
  T::eval(&v, &p, &two);
  Q tol = T::dd ? pow2(-95) : Q();
  EXPECT_TRUE(this->encloses(v, R{QI{Q(17.0), Q(17.0)}, Q(17.0), tol})) << "[1, 2, 3] at 2";
  T::eval(&v, &p, &z);
  EXPECT_TRUE(this->encloses(v, R{QI{Q(1.0), Q(1.0)}, Q(1.0), tol})) << "[1, 2, 3] at 0";
  // The floors of fi128 widen even the value at the exact zero.
  EXPECT_EQ(T::same(v, T::make(1, 0, 1, 0)), !T::dd) << T::show(v);
  memset((void *)&v, 0x5a, sizeof v);
  T::eval(&v, &zero, &two);
  EXPECT_TRUE(T::same(v, T::exact_zero())) << "the zero polynomial gives +0 words, " << T::show(v);
  // 1 + x at [-1, 1] is [0, 2].
  int lin[] = {1, 1};
  T::set_si_array(&p, lin, 2);
  E mid = T::make(-1, 0, 1, 0);
  T::eval(&v, &p, &mid);
  EXPECT_TRUE(this->encloses(v, R{QI{Q(0.0), Q(2.0)}, Q(2.0), tol})) << "1 + x at [-1, 1]";
}

using Fi64Up = DupFi<Fi64D>;
using Fi128Up = DupFi<Fi128D>;

TEST_F(Fi64Up, ThePartsCasesBitForBit) {
  P p, r;
  vec_fi64_init(&p);
  vec_fi64_init(&r);
  // 1 + x at [-1, 1]: the stored (+0, 2).
  int lin[] = {1, 1};
  dup_fi64_set_si_array(&p, lin, 2);
  fi64 v, mid{1.0, 1.0};
  dup_fi64_eval(&v, &p, &mid);
  EXPECT_TRUE(Fi64D::same(v, fi64{0.0, 2.0})) << Fi64D::show(v);
  // The derivative of 5 + 3x + x^2 is 3 + 2x, points.
  int q[] = {5, 3, 1};
  dup_fi64_set_si_array(&p, q, 3);
  dup_fi64_derivative(&r, &p);
  EXPECT_TRUE(same_words(&r, {fi64{-3.0, 3.0}, fi64{-2.0, 2.0}}));
  // The zero coefficient (-0, +0) times the index: the product's words have
  // +0 added, so no -0 is left.
  int z[] = {5, 3, 0, 1};
  dup_fi64_set_si_array(&p, z, 4);
  dup_fi64_derivative(&p, &p);
  EXPECT_TRUE(same_words(&p, {fi64{-3.0, 3.0}, fi64{0.0, 0.0}, fi64{-3.0, 3.0}}));
  // 2 + 4x divided by the point 2, by [-1, 1] and by the interval of the two
  // infinite ends [+inf, +inf].
  int d[] = {2, 4};
  dup_fi64_set_si_array(&p, d, 2);
  const fi64 two{-2.0, 2.0}, mid2{1.0, 1.0}, infs{-inf, inf};
  dup_fi64_scalar_div(&r, &p, &two);
  EXPECT_TRUE(same_words(&r, {fi64{-1.0, 1.0}, fi64{-2.0, 2.0}}));
  dup_fi64_scalar_div(&r, &p, &mid2);
  EXPECT_TRUE(same_words(&r, {fi64{inf, inf}, fi64{inf, inf}}));
  dup_fi64_scalar_div(&p, &p, &infs);
  EXPECT_EQ(p.dim, 0);
  // one, and the product of one by one, which stays one in fi64.
  dup_fi64_one(&p);
  EXPECT_TRUE(same_words(&p, {fi64{-1.0, 1.0}}));
  dup_fi64_mul_school(&r, &p, &p);
  EXPECT_EQ(dup_fi64_is_one(&r), 1);
}

TEST_F(Fi128Up, ThePartsCasesBitForBit) {
  P p, r, s;
  vec_fi128_init(&p);
  vec_fi128_init(&r);
  vec_fi128_init(&s);
  // The derivative of x^2: the constant coefficient is the product of the
  // exact zero and [1, 1], the floors of the product and of its sum.
  int x2[] = {0, 0, 1};
  dup_fi128_set_si_array(&p, x2, 3);
  dup_fi128_derivative(&r, &p);
  ASSERT_EQ(r.dim, 2);
  EXPECT_TRUE(Fi128D::same(r.data[0], fi128{17 * u, 0.0, 17 * u, 0.0})) << Fi128D::show(r.data[0]);
  EXPECT_TRUE(encloses(r.data[1], R{QI{Q(2.0), Q(2.0)}, Q(2.0), pow2(-100)}));
  // a + (-a) keeps its length: 3 gives an interval of half-width about
  // 6*2^-104 around zero.
  int three[] = {1, 3};
  dup_fi128_set_si_array(&p, three, 2);
  dup_fi128_neg(&r, &p);
  dup_fi128_add(&r, &p, &r);
  ASSERT_EQ(r.dim, 2);
  EXPECT_TRUE(6 * 0x1p-104 <= r.data[1].w3 + r.data[1].w4 && r.data[1].w3 + r.data[1].w4 <= 7 * 0x1p-104);
  EXPECT_TRUE(r.data[1].w1 == r.data[1].w3 && r.data[1].w2 == r.data[1].w4);
  // one is (-1, -0, 1, 0); the product of one by one is no longer one.
  dup_fi128_one(&p);
  EXPECT_TRUE(same_words(&p, {fi128{-1.0, -0.0, 1.0, 0.0}}));
  EXPECT_EQ(dup_fi128_is_one(&p), 1);
  dup_fi128_mul_school(&r, &p, &p);
  EXPECT_EQ(dup_fi128_is_one(&r), 0);
  // The constant 1 equals [0.5, 1.5], and not 1 + c*x with c what the
  // cancellation left.
  fi128 half{-0.5, 0.0, 1.5, 0.0};
  dup_fi128_set_si(&r, 1);
  dup_fi128_set_coeff(&s, 0, &half);
  EXPECT_EQ(dup_fi128_equal(&r, &s), 1);
  dup_fi128_set_si_array(&p, three, 2);
  dup_fi128_sub(&s, &p, &p);
  dup_fi128_set_coeff(&s, 0, &r.data[0]);
  EXPECT_EQ(dup_fi128_equal(&r, &s), 0);
  // [0, [1, 2]] divided by [-1, 1]: the exact zero stays, the other
  // coefficient is the whole line.
  fi128 one2{-1.0, 0.0, 2.0, 0.0}, mid{1.0, 0.0, 1.0, 0.0};
  vec_fi128_init(&p);
  dup_fi128_set_coeff(&p, 1, &one2);
  dup_fi128_scalar_div(&r, &p, &mid);
  EXPECT_TRUE(same_words(&r, {fi128{0.0, 0.0, 0.0, 0.0}, fi128{inf, 0.0, inf, 0.0}}));
}

}  // namespace
