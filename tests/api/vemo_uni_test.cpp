// The univariate host entries: isolation of all real roots and of those in
// an interval (bounded, half-bounded, unbounded, roots on the ends), the
// interval-coefficient isolation mapped back to the host's scale,
// refinement to 53 and 1000 bits, the squarefree part and the integer
// operations, host root arrays, bad input with its status and message,
// results that outlive further computations, and the failure paths: every
// failing allocation of a copy, and interrupts, leave no leak and the heap
// at its mark.
#include <flint/fmpz_poly.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfi.h>

#include <functional>
#include <string>
#include <vector>

#include "api/vemo.h"
#include "api/vemo_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "vemo_support.h"

namespace {

using vemo_support::check_roots;
using vemo_support::from_roots;
using vemo_support::Poly;

struct Roots {
  vemo_root_t *r = nullptr;
  int n = 0;
  ~Roots() { vemo_roots_clear(r, n > 0 ? n : 0); }
};

class VemoUni : public ::testing::Test {
 protected:
  void SetUp() override { vemo_set_verbose(0); }
};

TEST_F(VemoUni, SquareRootOfTwo) {
  const Poly p({-2, 0, 1});
  Roots R;
  R.n = vemo_isolate(&R.r, p.data(), 2, nullptr);
  ASSERT_EQ(R.n, 2);
  check_roots(p, R.r, 2);
  EXPECT_LT(mpz_sgn(R.r[0].b), 0 + 1);  // the negative root first
  EXPECT_LE(mpz_sgn(R.r[0].a), 0);
  EXPECT_GE(mpz_sgn(R.r[1].a), 0);
}

TEST_F(VemoUni, FamiliesAgainstFlint) {
  fmpz_poly_t f;
  fmpz_poly_init(f);
  fmpz_poly_chebyshev_t(f, 60);
  const Poly cheb(f);
  fmpz_poly_clear(f);
  const Poly mig(vemo_support::mignotte(40, 17));
  const Poly wil(from_roots({-3, -1, 0, 2, 5, 7}));
  for (const Poly *p : {&cheb, &mig, &wil}) {
    for (int threads : {1, 4}) {
      vemo_isolate_options_t o;
      vemo_isolate_options_default(&o);
      o.threads = threads;
      Roots R;
      R.n = vemo_isolate(&R.r, p->data(), p->degree(), &o);
      ASSERT_EQ(R.n, vemo_support::real_root_count(*p));
      check_roots(*p, R.r, R.n);
    }
  }
}

TEST_F(VemoUni, DoubleRootBothWays) {
  // (x - 1)^2 (x + 2): the interval entry makes it squarefree itself; the
  // whole-line entry hands it to the isolator, which does.
  const Poly p(from_roots({1, 1, -2}));
  const Poly s(from_roots({1, -2}));
  Roots A, B;
  A.n = vemo_isolate(&A.r, p.data(), 3, nullptr);
  ASSERT_EQ(A.n, 2);
  check_roots(s, A.r, 2);
  B.n = vemo_isolate_interval(&B.r, p.data(), 3, nullptr, -1, nullptr, -1, nullptr);
  ASSERT_EQ(B.n, 2);
  check_roots(s, B.r, 2);
  // The squarefree part itself.
  mpz_ptr part = nullptr;
  ASSERT_EQ(vemo_squarefree_part(&part, p.data(), 3), 2);
  for (int i = 0; i <= 2; i++) EXPECT_EQ(mpz_cmp(&part[i], &s.c[i]), 0) << i;
  vemo_roots_clear_coeffs(part, 2);
}

// The roots of p in the interval, as rationals lo/2^k .. hi/2^l (negative
// exponent: unbounded), against the expected number and the exact ones.
struct IntervalCase {
  const char *name;
  std::vector<long> roots;  // integer roots of the polynomial (times x^2 - 2 when sqrt2)
  bool sqrt2;
  long lo;
  int k;
  long hi;
  int l;
  int count;
  std::vector<long> exact;  // integer roots returned as points
};

TEST_F(VemoUni, IntervalCases) {
  const IntervalCase cases[] = {
      {"whole line", {-2, 1, 3}, false, 0, -1, 0, -1, 3, {}},
      {"closed on roots", {-2, 1, 3}, false, -2, 0, 1, 0, 2, {-2, 1}},
      {"upper end a root", {-2, 1, 3}, false, 0, 0, 3, 0, 2, {3}},
      {"nothing inside", {-2, 1, 3}, false, 3, 1, 3, 2, 0, {}},  // [3/2, 3/4] is empty
      {"left half line", {-2, 1, 3}, false, 0, -1, 1, 1, 1, {}},  // (-inf, 1/2]
      {"right half line", {-2, 1, 3}, false, 1, 0, 0, -1, 2, {1}},  // [1, inf)
      {"sqrt2 inside", {}, true, 1, 0, 3, 1, 1, {}},  // [1, 3/2]
      {"sqrt2 just outside", {}, true, 3, 1, 2, 0, 0, {}},  // [3/2, 2]
      {"sqrt2 below lo", {}, true, 91, 6, 3, 1, 0, {}},  // [91/64, 3/2]: sqrt2 < 1.421875
      {"half line beyond the bound", {-2, 1, 3}, false, 1000, 0, 0, -1, 0, {}},
      {"half line below the bound", {-2, 1, 3}, false, 0, -1, -1000, 0, 0, {}},
  };
  for (const IntervalCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<long> coeffs = c.sqrt2 ? std::vector<long>{-2, 0, 1} : from_roots(c.roots);
    const Poly p(coeffs);
    mpz_t lo, hi;
    mpz_init_set_si(lo, c.lo);
    mpz_init_set_si(hi, c.hi);
    Roots R;
    R.n = vemo_isolate_interval(&R.r, p.data(), p.degree(), lo, c.k, hi, c.l, nullptr);
    ASSERT_EQ(R.n, c.count);
    ASSERT_TRUE(R.r != nullptr);
    check_roots(p, R.r, R.n);
    // Every root lies inside the interval.
    mpq_t a, e;
    mpq_inits(a, e, nullptr);
    for (int i = 0; i < R.n; i++) {
      if (c.k >= 0) {
        vemo_support::end_q(a, R.r[i].a, R.r[i].k);
        vemo_support::end_q(e, lo, c.k);
        EXPECT_GE(mpq_cmp(a, e), 0) << i;
      }
      if (c.l >= 0) {
        vemo_support::end_q(a, R.r[i].b, R.r[i].l);
        vemo_support::end_q(e, hi, c.l);
        EXPECT_LE(mpq_cmp(a, e), 0) << i;
      }
    }
    for (long x : c.exact) {
      bool found = false;
      for (int i = 0; i < R.n; i++)
        if (R.r[i].k == 0 && R.r[i].l == 0 && mpz_cmp_si(R.r[i].a, x) == 0 && mpz_cmp_si(R.r[i].b, x) == 0)
          found = true;
      EXPECT_TRUE(found) << x;
    }
    mpq_clears(a, e, nullptr);
    mpz_clear(lo);
    mpz_clear(hi);
  }
}

TEST_F(VemoUni, IntervalCoefficients) {
  // x^2 - 2 with point coefficients, and with a slightly wide constant.
  __mpfi_struct c[3];
  for (auto &x : c) mpfi_init2(&x, 80);
  mpfi_set_si(&c[0], -2);
  mpfi_set_si(&c[1], 0);
  mpfi_set_si(&c[2], 1);
  const Poly p({-2, 0, 1});
  mpz_t lo, hi;
  mpz_init_set_si(lo, 0);
  mpz_init_set_si(hi, 2);
  int undecided = -1;
  {
    Roots R;
    R.n = vemo_isolate_bfi_interval(&R.r, &undecided, c, 2, lo, 0, hi, 0);
    ASSERT_EQ(R.n, 1);
    EXPECT_EQ(undecided, 0);
    check_roots(p, R.r, 1);
  }
  {
    Roots R;  // both sides unbounded: the far bounds
    R.n = vemo_isolate_bfi_interval(&R.r, &undecided, c, 2, lo, -1, hi, -1);
    ASSERT_EQ(R.n, 2);
    check_roots(p, R.r, 2);
  }
  {
    Roots R;  // upper side unbounded from 3/2: no root
    mpz_set_si(lo, 3);
    R.n = vemo_isolate_bfi_interval(&R.r, &undecided, c, 2, lo, 1, hi, -1);
    EXPECT_EQ(R.n, 0);
  }
  {
    Roots R;  // an empty interval
    mpz_set_si(lo, 2);
    mpz_set_si(hi, 1);
    R.n = vemo_isolate_bfi_interval(&R.r, &undecided, c, 2, lo, 0, hi, 0);
    EXPECT_EQ(R.n, 0);
  }
  // A leading coefficient interval holding 0.
  mpfi_interv_si(&c[2], -1, 1);
  vemo_root_t *r = nullptr;
  EXPECT_EQ(vemo_isolate_bfi_interval(&r, &undecided, c, 2, lo, 0, hi, 0), VEMO_NOSOL);
  EXPECT_TRUE(r == nullptr);
  EXPECT_EQ(vemo_last_error_code(), VEMO_NOSOL);
  for (auto &x : c) mpfi_clear(&x);
  mpz_clear(lo);
  mpz_clear(hi);
}

TEST_F(VemoUni, Refinement) {
  const Poly p({-2, 0, 1});
  for (int bits : {53, 1000}) {
    for (int threads : {1, 2}) {
      SCOPED_TRACE(std::to_string(bits) + " bits on " + std::to_string(threads));
      Roots R;
      R.n = vemo_isolate(&R.r, p.data(), 2, nullptr);
      ASSERT_EQ(R.n, 2);
      EXPECT_EQ(vemo_refine(R.r, R.n, p.data(), 2, bits, threads, 0), 1);
      check_roots(p, R.r, 2, bits);
    }
  }
  // Host-made roots, also inside a host's level: [1, 2] around sqrt2, and
  // the exact root 3 of (x - 3)(x^2 - 2).
  const Poly q({6, -2, -3, 1});
  for (int level : {0, 1}) {
    mpz_t one, two, three;
    mpz_init_set_si(one, 1);
    mpz_init_set_si(two, 2);
    mpz_init_set_si(three, 3);
    if (level) vemo_gmp_alloc_push();
    vemo_root_t *r = vemo_roots_new(2);
    ASSERT_TRUE(r != nullptr);
    EXPECT_EQ(mpz_sgn(r[0].a), 0);
    vemo_roots_set(r, 0, one, 0, two, 0);
    vemo_roots_set(r, 1, three, 0, three, 0);
    EXPECT_EQ(vemo_refine(r, 2, q.data(), 3, 100, 1, 0), 1);
    if (level) vemo_gmp_alloc_pop();
    check_roots(q, r, 2, 100);
    EXPECT_EQ(mpz_cmp_si(r[1].a, 3), 0);
    vemo_roots_clear(r, 2);
    mpz_clears(one, two, three, nullptr);
  }
  EXPECT_TRUE(vemo_roots_new(-1) == nullptr);
  vemo_roots_clear(nullptr, 3);
  vemo_roots_clear_coeffs(nullptr, 3);
  // Nothing to do gives 1.
  EXPECT_EQ(vemo_refine(nullptr, 0, p.data(), 2, 10, 1, 0), 1);
  EXPECT_EQ(vemo_refine(nullptr, 2, p.data(), 2, 0, 1, 0), 1);
}

TEST_F(VemoUni, IntegerOperations) {
  struct Case {
    int op;
    std::vector<long> a, b;
    int rc;
    int out_int;
    std::vector<long> result;
    const char *msg;
  };
  const std::vector<long> x_1 = {-1, 1};
  const Case cases[] = {
      {0, from_roots({1, -2}), from_roots({1, 3}), 1, 1, {-1, 1}, nullptr},
      {1, from_roots({1, -2, 4}), from_roots({1, 4}), 1, 1, {2, 1}, nullptr},
      {2, {1, 1}, {-1, 1}, 1, 2, {-1, 0, 1}, nullptr},
      {3, {4, 6}, {}, 1, 0, {2}, nullptr},
      {4, {-4, 0, -6}, {}, 1, 2, {2, 0, 3}, nullptr},
      {3, {0, 0}, {}, 1, -1, {}, nullptr},  // the content of zero
      {5, {0}, {0}, 1, 1, {}, nullptr},     // zero divides zero
      {5, {1}, {0, 0}, 1, 0, {}, nullptr},  // and nothing else
      {5, from_roots({1, 2}), {-1, 1}, 1, 1, {}, nullptr},
      {5, {1, 0, 1}, {-1, 1}, 1, 0, {}, nullptr},
      {1, {1, 0, 1}, {0}, -3, -1, {}, "division by the zero polynomial"},
      {1, {1, 0, 1}, {-1, 1}, -3, -1, {}, "inexact polynomial division"},
      {6, {1}, {1}, -3, -1, {}, "unknown operation"},
      {-1, {1}, {1}, -3, -1, {}, "unknown operation"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("operation " + std::to_string(c.op) + " expecting " + std::to_string(c.out_int));
    const Poly A(c.a.empty() ? std::vector<long>{0} : c.a), B(c.b.empty() ? std::vector<long>{0} : c.b);
    mpz_ptr out = (mpz_ptr)0x1;
    int deg = 99;
    EXPECT_EQ(vemo_zx(c.op, &out, &deg, A.data(), (int)c.a.size() - 1, B.data(), (int)c.b.size() - 1), c.rc);
    EXPECT_EQ(deg, c.out_int);
    if (c.msg) {
      EXPECT_EQ(vemo_last_error_code(), c.rc);
      EXPECT_STREQ(vemo_last_error_msg(), c.msg);
    }
    if (c.rc != 1 || c.op == 5) {
      EXPECT_TRUE(out == nullptr);
      continue;
    }
    ASSERT_TRUE(out != nullptr);
    for (int i = 0; i <= deg; i++) EXPECT_EQ(mpz_cmp_si(&out[i], c.result[(size_t)i]), 0) << i;
    vemo_roots_clear_coeffs(out, deg);
  }
}

TEST_F(VemoUni, BadInput) {
  const Poly zero({0, 0, 0}), p({-2, 0, 1}), top0({-2, 1, 0}), constant({5});
  vemo_root_t *r = (vemo_root_t *)0x1;
  // Degrees <= 0 and constants: no root, no array.
  EXPECT_EQ(vemo_isolate(&r, p.data(), 0, nullptr), 0);
  EXPECT_TRUE(r == nullptr);
  EXPECT_EQ(vemo_isolate(&r, p.data(), -4, nullptr), 0);
  EXPECT_EQ(vemo_isolate_interval(&r, p.data(), -1, nullptr, -1, nullptr, -1, nullptr), 0);
  EXPECT_EQ(vemo_isolate(&r, constant.data(), 0, nullptr), 0);
  EXPECT_TRUE(r == nullptr);
  // A zero top coefficient is dropped.
  {
    Roots R;
    R.n = vemo_isolate(&R.r, top0.data(), 2, nullptr);
    EXPECT_EQ(R.n, 1);
  }
  struct Case {
    const char *name;
    std::function<int()> call;
    int rc;
    const char *msg;
  };
  mpz_ptr part = nullptr;
  const Case cases[] = {
      {"isolate zero", [&] { return vemo_isolate(&r, zero.data(), 2, nullptr); }, -3, "the zero polynomial"},
      {"interval zero",
       [&] { return vemo_isolate_interval(&r, zero.data(), 2, nullptr, -1, nullptr, -1, nullptr); }, -3,
       "the zero polynomial"},
      {"refine zero",
       [&] {
         vemo_root_t *q = vemo_roots_new(1);
         int rc = vemo_refine(q, 1, zero.data(), 2, 10, 1, 0);
         vemo_roots_clear(q, 1);
         return rc;
       },
       0, "the zero polynomial"},
      {"isolate null array", [&] { return vemo_isolate(&r, nullptr, 2, nullptr); }, -3,
       "vemo_isolate: null coefficient array"},
      {"isolate null out", [&] { return vemo_isolate(nullptr, p.data(), 2, nullptr); }, -3,
       "vemo_isolate: null output pointer"},
      {"interval null end",
       [&] { return vemo_isolate_interval(&r, p.data(), 2, nullptr, 0, nullptr, -1, nullptr); }, -3,
       "vemo_isolate_interval: null interval end"},
      {"squarefree negative degree", [&] { return vemo_squarefree_part(&part, p.data(), -1); }, -1,
       "vemo_squarefree_part: negative degree"},
      {"squarefree null array", [&] { return vemo_squarefree_part(&part, nullptr, 2); }, -3,
       "vemo_squarefree_part: null coefficient array"},
      {"squarefree zero", [&] { return vemo_squarefree_part(&part, zero.data(), 2); }, -3, "the zero polynomial"},
      {"zx null B", [&] { int d; return vemo_zx(0, &part, &d, p.data(), 2, nullptr, 1); }, -3,
       "vemo_zx: null coefficient array"},
      {"zx null out int", [&] { return vemo_zx(2, &part, nullptr, p.data(), 2, p.data(), 2); }, -3,
       "vemo_zx: null output pointer"},
      {"refine null roots", [&] { return vemo_refine(nullptr, 2, p.data(), 2, 10, 1, 0); }, 0,
       "vemo_refine: null root array"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.rc);
    EXPECT_EQ(vemo_last_error_code(), c.rc == 0 ? -3 : c.rc);
    EXPECT_STREQ(vemo_last_error_msg(), c.msg);
    EXPECT_TRUE(r == nullptr || r == (vemo_root_t *)0x1);
    EXPECT_TRUE(part == nullptr);
    // Nothing of the call is left on the heap or in the depth.
    EXPECT_EQ(memory_depth(), 0);
  }
  // The operation table needs no B for content and primitive part.
  int d = 0;
  EXPECT_EQ(vemo_zx(3, &part, &d, p.data(), 2, nullptr, 5), 1);
  vemo_roots_clear_coeffs(part, d);
}

TEST_F(VemoUni, ResultsOutliveLaterComputations) {
  // Heap limbs would pass a read right after the call: read the handles
  // after a hundred further computations instead.
  const Poly p(vemo_support::mignotte(30, 1000003));
  Roots R;
  R.n = vemo_isolate(&R.r, p.data(), p.degree(), nullptr);
  ASSERT_EQ(R.n, 4);
  mpz_ptr part = nullptr;
  ASSERT_EQ(vemo_squarefree_part(&part, p.data(), p.degree()), p.degree());
  std::vector<std::string> before;
  for (int i = 0; i < R.n; i++) {
    for (mpz_srcptr z : {(mpz_srcptr)R.r[i].a, (mpz_srcptr)R.r[i].b}) {
      char *t = mpz_get_str(nullptr, 16, z);
      before.push_back(t);
      free(t);
    }
  }
  for (int round = 0; round < 100; round++) {
    Roots S;
    S.n = vemo_isolate(&S.r, p.data(), p.degree(), nullptr);
    ASSERT_EQ(S.n, 4);
  }
  for (int i = 0; i < R.n; i++) {
    char *a = mpz_get_str(nullptr, 16, R.r[i].a);
    char *b = mpz_get_str(nullptr, 16, R.r[i].b);
    EXPECT_EQ(before[2 * (size_t)i], a);
    EXPECT_EQ(before[2 * (size_t)i + 1], b);
    free(a);
    free(b);
  }
  check_roots(p, R.r, R.n);
  for (int i = 0; i <= p.degree(); i++) EXPECT_EQ(mpz_cmp(&part[i], &p.c[i]), 0);
  vemo_roots_clear_coeffs(part, p.degree());
}

// Every copy that leaves the entry fails in turn, k = 1, 2, ... until the
// call succeeds: each failure is -6 "out of memory" with nothing handed
// out (the leak checker sees the rest).
TEST_F(VemoUni, EveryCopyMayFail) {
  const Poly p({-2, 0, 1});
  const Poly q(from_roots({1, 1, -2}));
  struct Entry {
    const char *name;
    std::function<int(bool *)> call;  // sets *made when it handed something out
  };
  mpz_t lo, hi;
  mpz_init_set_si(lo, 0);
  mpz_init_set_si(hi, 4);
  const Entry entries[] = {
      {"isolate",
       [&](bool *made) {
         Roots R;
         R.n = vemo_isolate(&R.r, p.data(), 2, nullptr);
         *made = R.r != nullptr;
         return R.n;
       }},
      {"interval",
       [&](bool *made) {
         Roots R;
         R.n = vemo_isolate_interval(&R.r, q.data(), 3, lo, 0, hi, 0, nullptr);
         *made = R.r != nullptr;
         return R.n;
       }},
      {"interval coefficients",
       [&](bool *made) {
         __mpfi_struct c[3];
         for (int i = 0; i < 3; i++) {
           mpfi_init2(&c[i], 64);
           mpfi_set_z(&c[i], &p.c[(size_t)i]);
         }
         Roots R;
         int undecided = 0;
         R.n = vemo_isolate_bfi_interval(&R.r, &undecided, c, 2, lo, 0, hi, 0);
         *made = R.r != nullptr;
         for (auto &x : c) mpfi_clear(&x);
         return R.n;
       }},
      {"squarefree",
       [&](bool *made) {
         mpz_ptr s = nullptr;
         int rc = vemo_squarefree_part(&s, q.data(), 3);
         *made = s != nullptr;
         vemo_roots_clear_coeffs(s, rc);
         return rc;
       }},
      {"zx",
       [&](bool *made) {
         mpz_ptr s = nullptr;
         int d = 0;
         int rc = vemo_zx(2, &s, &d, p.data(), 2, q.data(), 3);
         *made = s != nullptr;
         vemo_roots_clear_coeffs(s, d);
         return rc;
       }},
  };
  for (const Entry &e : entries) {
    SCOPED_TRACE(e.name);
    int k = 1;
    for (;; k++) {
      vemo_test_fail_alloc(k);
      bool made = false;
      const int rc = e.call(&made);
      const int allocs = vemo_test_fail_alloc(0);
      if (rc >= 0) {
        EXPECT_TRUE(made);
        EXPECT_LT(allocs, k);  // the hook did not fire
        break;
      }
      EXPECT_EQ(rc, VEMO_NOMEM) << k;
      EXPECT_FALSE(made) << k;
      EXPECT_EQ(vemo_last_error_code(), VEMO_NOMEM);
      EXPECT_STREQ(vemo_last_error_msg(), "out of memory");
      EXPECT_EQ(memory_depth(), 0);
      ASSERT_LT(k, 50);
    }
    EXPECT_GE(k, 2);  // one failure at least was seen
  }
  vemo_test_fail_alloc(1);
  EXPECT_TRUE(vemo_roots_new(3) == nullptr);
  vemo_test_fail_alloc(0);
  mpz_clear(lo);
  mpz_clear(hi);
}

// An interrupt raised by the host's hook after N polls: -7, the heap back at
// its mark, nothing leaked; the entry works again afterwards.
int polls_left = 0;
void interrupt_after(void) {
  if (--polls_left == 0) sarn_raise(SARN_EINTR, "interrupted by the host");
}

TEST_F(VemoUni, Interrupts) {
  const Poly p(vemo_support::mignotte(300, 1000003));
  vemo_heap *h = sarn_default_heap();
  const int marks = h->nb_marks;
  int interrupted = 0;
  for (int n : {1, 2, 3, 5, 8, 13, 40, 200}) {
    SCOPED_TRACE(n);
    polls_left = n;
    sarn_set_check_interrupt(interrupt_after);
    Roots R;
    R.n = vemo_isolate(&R.r, p.data(), p.degree(), nullptr);
    sarn_set_check_interrupt(nullptr);
    if (R.n == VEMO_INTERRUPTED) {
      interrupted++;
      EXPECT_TRUE(R.r == nullptr);
      EXPECT_EQ(vemo_last_error_code(), VEMO_INTERRUPTED);
      EXPECT_STREQ(vemo_last_error_msg(), "interrupted by the host");
    } else {
      EXPECT_EQ(R.n, 4);
    }
    EXPECT_EQ(h->nb_marks, marks);
    EXPECT_EQ(memory_depth(), 0);
  }
  EXPECT_GE(interrupted, 1);
  // A caught code that is not negative is reported as -5.
  polls_left = 1;
  sarn_set_check_interrupt([] {
    if (--polls_left == 0) sarn_raise(4, "a positive code");
  });
  {
    Roots R;
    R.n = vemo_isolate(&R.r, p.data(), p.degree(), nullptr);
    sarn_set_check_interrupt(nullptr);
    EXPECT_EQ(R.n, VEMO_INTERNAL);
    EXPECT_TRUE(R.r == nullptr);
    EXPECT_EQ(h->nb_marks, marks);
  }
  Roots R;
  R.n = vemo_isolate(&R.r, p.data(), p.degree(), nullptr);
  EXPECT_EQ(R.n, 4);
}

}  // namespace
