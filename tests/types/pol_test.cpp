// Sparse monomials, polynomials and systems over intervals and integers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "gmp_on_heap.h"
#include "test_support.h"
#include "types/mat.h"
#include "types/pol.h"
#include "types/pol_impl.h"

namespace {

// The operations both families share, by one name per family.
#define POL_OPS(dom)                                                                                   \
  using C = dom;                                                                                       \
  using Mo = mon_##dom;                                                                                \
  using Po = pol_##dom;                                                                                \
  using V = vec_##dom;                                                                                 \
  using SetFn = dom##_set_fn;                                                                          \
  static void mon_init(Mo *m, int n, int p) { mon_##dom##_init(m, n, p); }                             \
  static void mon_set_co_d(Mo *m, double d) { mon_##dom##_set_co_d(m, d); }                            \
  static void mon_set_exps(Mo *m, const int *e) { mon_##dom##_set_exps(m, e); }                        \
  static void mon_set_exp_i(Mo *m, int v, int i) { mon_##dom##_set_exp_i(m, v, i); }                   \
  static void mon_set(Mo *o, const Mo *i) { mon_##dom##_set(o, i); }                                   \
  static void mon_copy(Mo *o, const Mo *i) { mon_##dom##_copy(o, i); }                                 \
  static void mon_set2(Mo *m, const C *c, const int *e) { mon_##dom##_set2(m, c, e); }                 \
  static void mon_set_d(Mo *m, double d, const int *e) { mon_##dom##_set_d(m, d, e); }                 \
  static void mon_init_copy(Mo *o, const Mo *i) { mon_##dom##_init_copy(o, i); }                       \
  static void mon_scalar_mul_d(Mo *o, const Mo *i, double x) { mon_##dom##_scalar_mul_d(o, i, x); }    \
  static void mon_scalar_mul(Mo *o, const Mo *i, const C *c) { mon_##dom##_scalar_mul(o, i, c); }      \
  static void mon_divvar(Mo *o, const Mo *i, int v, double k) { mon_##dom##_divvar(o, i, v, k); }      \
  static int mon_tdeg(const Mo *m) { return mon_##dom##_tdeg(m); }                                     \
  static void mon_swap(Mo *a, Mo *b) { mon_##dom##_swap(a, b); }                                       \
  static void mon_clear(Mo *m) { mon_##dom##_clear(m); }                                               \
  static void init(Po *p, int nv, int np, int nt, int pr) { pol_##dom##_init(p, nv, np, nt, pr); }     \
  static Po *init_ptr(int nv, int np, int nt, int pr) { return pol_##dom##_init_ptr(nv, np, nt, pr); } \
  static void init_copy(Po *o, const Po *i) { pol_##dom##_init_copy(o, i); }                           \
  static Po *copy_ptr(const Po *i) { return pol_##dom##_copy_ptr(i); }                                 \
  static void set(Po *o, const Po *i) { pol_##dom##_set(o, i); }                                       \
  static void clear(Po *p) { pol_##dom##_clear(p); }                                                   \
  static void set_zero(Po *p) { pol_##dom##_set_zero(p); }                                             \
  static Mo *term(const Po *p, int i) { return pol_##dom##_get_term_p(p, i); }                         \
  static void swap_terms(Po *p, int i, int j) { pol_##dom##_swap_terms(p, i, j); }                     \
  static void set_nbvars(Po *p, int n) { pol_##dom##_set_nbvars(p, n); }                               \
  static void set_nbparams(Po *p, int n) { pol_##dom##_set_nbparams(p, n); }                           \
  static void shift_vars(Po *p, int a, int b) { pol_##dom##_shift_vars(p, a, b); }                     \
  static void set_root(Po *p) { pol_##dom##_set_root(p); }                                             \
  static void unset_root(Po *p) { pol_##dom##_unset_root(p); }                                         \
  static void collect(Po *p) { pol_##dom##_collect(p); }                                               \
  static void compress(Po *p) { pol_##dom##_compress(p); }                                             \
  static void subs(Po *p, const V *v, int s, int e) { pol_##dom##_subs(p, v, s, e); }                  \
  static void comp_subs(Po *p, const V *v, const SetFn *f, int s, int e) { pol_##dom##_comp_subs(p, v, f, s, e); } \
  static void eval(const Po *p, const V *v, C *o) { pol_##dom##_eval(p, v, o); }                       \
  static void diff(Po *o, const Po *i, int c) { pol_##dom##_diff(o, i, c); }                           \
  static void diff_eval(const Po *p, const V *v, int c, C *o, int s, int e) { pol_##dom##_diff_eval(p, v, c, o, s, e); } \
  static void uni_pows(V *o, const C *x, int n) { pol_##dom##_uni_pows(o, x, n); }                     \
  static void uni_eval_pows(const Po *p, const V *w, C *o) { pol_##dom##_uni_eval_pows(p, w, o); }     \
  static void uni_eval(const Po *p, const C *x, C *o) { pol_##dom##_uni_eval(p, x, o); }               \
  static int max_power_i(const Po *p, int i) { return pol_##dom##_max_power_i(p, i); }                 \
  static Po *sys_init_ptr(int n) { return pols_##dom##_init_ptr(n); }                                  \
  static Po *sys_get(Po *ps, int i) { return pols_##dom##_get_pol_p(ps, i); }                          \
  static void sys_clear(Po *ps, int n) { pols_##dom##_clear(ps, n); }                                  \
  static void sys_set_root(Po *ps, int n) { pols_##dom##_set_root(ps, n); }                            \
  static void sys_unset_root(Po *ps, int n) { pols_##dom##_unset_root(ps, n); }                        \
  static int sys_max_power_i(const Po *ps, int i, int n) { return pols_##dom##_max_power_i(ps, i, n); } \
  static void vinit2(V *v, int n) { vec_##dom##_init2(v, n); }                                         \
  static void vclear(V *v) { vec_##dom##_clear(v); }

// Adapter that lets one typed test body drive the interval family. What POL_OPS cannot express is
// written by hand here and in Bz: set_init_d takes a trailing argument, passed as 0, that the
// integer twin lacks, and the coefficient helpers wrap mpfi instead of mpz.
struct Bfi {
  POL_OPS(bfi)
  static void set_init_d(Po *p, int nv, int np, int nt, const double *c, const int *e) {
    pol_bfi_set_init_d(p, nv, np, nt, c, e, 0);
  }
  static void cinit(C *x) { mpfi_init(x); }
  static void cclear(C *x) { mpfi_clear(x); }
  static void cset(C *x, long v) { mpfi_set_si(x, v); }
  // The value of a point coefficient (fails the test on a wide one).
  static long get(const C *x) {
    // EXPECT_EQ does not stop the function, so a wide interval still yields its left end rounded
    // to nearest, and 2.9 would read as 3. mpfr_cmp also returns 0 when an operand is NaN, and
    // mpfr_get_si turns NaN into 0, so an unset coefficient reads as 0 here.
    EXPECT_EQ(mpfr_cmp(&x->left, &x->right), 0);
    return mpfr_get_si(&x->left, MPFR_RNDN);
  }
  // Stricter than get(x) == 0: mpfr_zero_p is false for NaN and for anything that merely rounds to
  // 0, so both ends must be exactly zero.
  static bool is_zero(const C *x) { return mpfr_zero_p(&x->left) && mpfr_zero_p(&x->right); }
};
struct Bz {
  POL_OPS(bz)
  static void set_init_d(Po *p, int nv, int np, int nt, const double *c, const int *e) {
    pol_bz_set_init_d(p, nv, np, nt, c, e);
  }
  static void cinit(C *x) { mpz_init(x); }
  static void cclear(C *x) { mpz_clear(x); }
  static void cset(C *x, long v) { mpz_set_si(x, v); }
  // The value must fit a long. Tests whose results can grow larger compare with mpz_cmp instead.
  static long get(const C *x) { return mpz_get_si(x); }
  static bool is_zero(const C *x) { return mpz_sgn(x) == 0; }
};

// A polynomial given as terms (coefficient, exponents).
struct Term {
  // Passed on as a double, so tests use small whole numbers that both domains hold exactly.
  double co;
  // The variables' exponents come first, then the parameters', nv + np entries in all.
  std::vector<int> e;
};

// Typed fixture whose T is one of the two adapters. The base class depends on T, so test bodies
// have to reach the helpers and the heap h through this->.
template <class T>
class PolBoth : public HeapTest {
 protected:
  using Po = typename T::Po;
  // Flattens the terms into the two parallel arrays set_init_d expects. For {2, {1, 1}} and {-1,
  // {1, 0}} these are cos = {2, -1} and exps = {1, 1, 1, 0}.
  void make(Po *p, int nv, int np, const std::vector<Term> &terms) {
    std::vector<double> cos;
    std::vector<int> exps;
    for (const Term &t : terms) {
      cos.push_back(t.co);
      // The flat array has no separators, so a row of the wrong length would shift the exponents
      // of every later term.
      EXPECT_EQ((int)t.e.size(), nv + np);
      exps.insert(exps.end(), t.e.begin(), t.e.end());
    }
    T::set_init_d(p, nv, np, (int)terms.size(), cos.data(), exps.data());
  }
  // The terms as (value, exponents), absent ones with value 0.
  std::vector<std::pair<long, std::vector<int>>> read(const Po *p) {
    std::vector<std::pair<long, std::vector<int>>> r;
    // nterms counts slots, not present terms, so zero coefficients appear in the result and tests
    // can pin down which slot a term ended up in.
    for (int t = 0; t < p->nterms; t++) {
      typename T::Mo *m = T::term(p, t);
      // The row length comes from the exponent vector itself, not from nbvars + nbparams, which
      // lets tests see when an operation shortens the rows or leaves old columns behind.
      r.push_back({T::get(&m->co), std::vector<int>(m->exps.data, m->exps.data + m->exps.dim)});
    }
    return r;
  }
  // Entry 0 is the value of the first substituted variable, which is variable s when a range s..e
  // is given, not necessarily variable 0.
  void make_vals(typename T::V *v, std::vector<long> vals) {
    T::vinit2(v, (int)vals.size());
    for (size_t i = 0; i < vals.size(); i++) T::cset(&v->data[i], vals[i]);
  }
};

using Domains = ::testing::Types<Bfi, Bz>;
TYPED_TEST_SUITE(PolBoth, Domains);

using Rows = std::vector<std::pair<long, std::vector<int>>>;

// One running scenario: the expected numbers depend on the steps before them, so inserting or
// moving a call changes the values further down.
TYPED_TEST(PolBoth, MonomialOperations) {
  using T = TypeParam;
  typename T::Mo a, b;
  T::mon_init(&a, 3, 0);
  EXPECT_EQ(a.exps.dim, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(a.exps.data[i], 0);
  // The branch has to be if constexpr, because mpfi_nan_p does not compile on an mpz coefficient,
  // nor mpz_sgn on an interval.
  if constexpr (std::is_same_v<T, Bfi>)
    EXPECT_TRUE(mpfi_nan_p(&a.co));  // a fresh interval term is unset
  else
    EXPECT_EQ(mpz_sgn(&a.co), 0);
  int e1[3] = {1, 2, 3};
  T::mon_set_d(&a, -7, e1);
  EXPECT_EQ(T::mon_tdeg(&a), 6);
  // The new exponent comes before the variable index: variable 1 gets exponent 5, which makes a's
  // row (1, 5, 3).
  T::mon_set_exp_i(&a, 5, 1);
  EXPECT_EQ(a.exps.data[1], 5);
  // Given length 1 on purpose, so that the following set has to change b's length to 3.
  T::mon_init(&b, 1, 0);
  T::mon_set(&b, &a);  // takes a's exponent vector, length included
  EXPECT_EQ(b.exps.dim, 3);
  EXPECT_EQ(b.exps.data[2], 3);
  EXPECT_EQ(T::get(&b.co), -7);
  T::mon_scalar_mul_d(&b, &a, 3);
  EXPECT_EQ(T::get(&b.co), -21);
  typename T::C c;
  T::cinit(&c);
  T::cset(&c, -2);
  // Output and input are the same monomial, so the product must not spoil its own operand: -21 *
  // -2 = 42.
  T::mon_scalar_mul(&b, &b, &c);
  EXPECT_EQ(T::get(&b.co), 42);
  int marks = this->h->nb_marks;
  // The fractional 2.7 is cut to 2, taking exponent 5 to 3. b keeps its own 42 although the input
  // a holds -7, so the coefficient is not carried over.
  T::mon_divvar(&b, &a, 1, 2.7);  // lowered by 2
  EXPECT_EQ(this->h->nb_marks, marks);
  EXPECT_EQ(b.exps.data[1], 3);
  EXPECT_EQ(T::get(&b.co), 42);  // untouched
  int e2[3] = {0, 0, 9};
  T::mon_set2(&b, &c, e2);
  // Before the swap b is -2 with (0, 0, 9) and a is -7 with (1, 5, 3). Coefficients and exponents
  // must change places together.
  T::mon_swap(&a, &b);
  EXPECT_EQ(T::get(&a.co), -2);
  EXPECT_EQ(a.exps.data[2], 9);
  EXPECT_EQ(T::get(&b.co), -7);
  typename T::Mo d;
  // d gets an exponent vector of its own: rewriting a's row on the next line must leave the 9 in
  // d.
  T::mon_init_copy(&d, &a);
  T::mon_set_exps(&a, e1);
  EXPECT_EQ(d.exps.data[2], 9);
  T::mon_copy(&d, &a);
  EXPECT_EQ(d.exps.data[2], 3);
  T::mon_set_co_d(&d, 2.9);  // intervals keep 2.9; integers truncate
  T::mon_set_co_d(&a, -2.9);
  // Truncation goes toward zero, so -2.9 becomes -2, where rounding down would give -3. The
  // interval ends are read as doubles because T::get would round them to whole numbers.
  if constexpr (std::is_same_v<T, Bz>) {
    EXPECT_EQ(mpz_get_si(&d.co), 2);
    EXPECT_EQ(mpz_get_si(&a.co), -2);
  } else {
    EXPECT_EQ(mpfr_get_d(&d.co.left, MPFR_RNDN), 2.9);
    EXPECT_EQ(mpfr_get_d(&a.co.right, MPFR_RNDN), -2.9);
  }
  T::cclear(&c);
  T::mon_clear(&d);
}

// Separates the two operations: collect adds terms with equal exponents, while compress only moves
// present terms forward. Neither changes nterms.
TYPED_TEST(PolBoth, CollectMergesIntoTheFirstSlotAndCompressKeepsTheOrder) {
  using T = TypeParam;
  typename T::Po p;
  this->make(&p, 2, 0, {{2, {1, 1}}, {-1, {1, 0}}, {3, {1, 1}}});
  // Slots 0 and 2 share (1, 1), so slot 0 becomes 2 + 3 = 5 and slot 2 becomes absent, with its
  // exponents reset to zero as well.
  T::collect(&p);
  EXPECT_EQ(this->read(&p), (Rows{{5, {1, 1}}, {-1, {1, 0}}, {0, {0, 0}}}));
  T::compress(&p);
  EXPECT_EQ(this->read(&p), (Rows{{5, {1, 1}}, {-1, {1, 0}}, {0, {0, 0}}}));

  this->make(&p, 1, 0, {{0, {4}}, {2, {1}}, {0, {2}}, {-3, {3}}, {7, {1}}});
  // Slots 1, 3 and 4 move to 0, 1 and 2. The terms 2 and 7 share exponent 1 and still stay apart,
  // since compress does not merge.
  T::compress(&p);
  Rows r = this->read(&p);
  EXPECT_EQ(r[0], (std::pair<long, std::vector<int>>{2, {1}}));
  EXPECT_EQ(r[1], (std::pair<long, std::vector<int>>{-3, {3}}));
  EXPECT_EQ(r[2], (std::pair<long, std::vector<int>>{7, {1}}));
  // For the freed slots only the zero coefficient is required; their exponents are left open.
  EXPECT_EQ(r[3].first, 0);
  EXPECT_EQ(r[4].first, 0);
  EXPECT_EQ(p.nterms, 5);

  // Random terms with many repeated exponent vectors: the sums per
  // exponent vector are kept and no two present terms share one.
  std::mt19937 rng(5);
  // Fifteen terms over 3 * 2 = 6 possible exponent vectors force repeats in every trial.
  for (int trial = 0; trial < 20; trial++) {
    std::vector<Term> terms;
    std::map<std::vector<int>, long> want;
    for (int t = 0; t < 15; t++) {
      // Braced initialisers are evaluated left to right, so the draws happen in a fixed order and
      // the seed gives the same terms on every compiler. Coefficients run from -4 to 4, zero
      // included.
      Term x{(double)((int)(rng() % 9) - 4), {(int)(rng() % 3), (int)(rng() % 2)}};
      terms.push_back(x);
      want[x.e] += (long)x.co;
    }
    this->make(&p, 2, 0, terms);
    T::collect(&p);
    std::map<std::vector<int>, long> got;
    for (auto &[v, e] : this->read(&p)) {
      if (v == 0) continue;
      EXPECT_EQ(got.count(e), 0u);
      got[e] = v;
    }
    // Exponent vectors whose coefficients sum to 0 have no present term after collect, so they
    // leave the reference too. erase already returns the next iterator, which is why the loop
    // header has no increment.
    for (auto it = want.begin(); it != want.end();) it = it->second == 0 ? want.erase(it) : std::next(it);
    EXPECT_EQ(got, want);
  }
}

TYPED_TEST(PolBoth, SubstitutionEvaluationAndParameters) {
  using T = TypeParam;
  typename T::Po p;
  typename T::V v;
  typename T::C out;
  T::cinit(&out);
  // x^2 y - 3 x y^2 + 4 at (2, -5): 4*(-5) - 3*2*25 + 4 = -166
  this->make(&p, 2, 0, {{1, {2, 1}}, {-3, {1, 2}}, {4, {0, 0}}});
  this->make_vals(&v, {2, -5});
  // The number of marks and the top mark are noted before the call; eval has to release whatever
  // scratch marks it sets, or later allocations of the caller would sit under a foreign mark.
  int marks = this->h->nb_marks;
  vemo_mark *top = this->h->top;
  T::eval(&p, &v, &out);
  EXPECT_EQ(this->h->nb_marks, marks);
  EXPECT_EQ(this->h->top, top);
  EXPECT_EQ(T::get(&out), -166);
  EXPECT_EQ(T::get(&T::term(&p, 0)->co), 1);  // the polynomial is unchanged
  // Substituting only y = -5: -5 x^2 - 75 x + 4.
  typename T::V y;
  this->make_vals(&y, {-5});
  // The range 1..1 is inclusive and y.data[0] belongs to variable 1. The coefficients become 1 *
  // -5 and -3 * 25, y's exponent drops to 0, and the rows keep length 2.
  T::subs(&p, &y, 1, 1);
  EXPECT_EQ(this->read(&p), (Rows{{-5, {2, 0}}, {-75, {1, 0}}, {4, {0, 0}}}));

  // x - x cancels into an absent term: exactly 0.
  this->make(&p, 1, 0, {{1, {1}}, {-1, {1}}});
  this->make_vals(&v, {2});
  T::eval(&p, &v, &out);
  // get would accept an unset interval as 0, so the exact test is used for the cancelled sum 2 -
  // 2.
  EXPECT_TRUE(T::is_zero(&out));
  // No present term, and no term at all.
  this->make(&p, 1, 0, {{0, {1}}, {0, {0}}});
  // Preset to 9 so that an evaluation that writes nothing is caught. The same is done again below
  // for the polynomial with no slots.
  T::cset(&out, 9);
  T::eval(&p, &v, &out);
  EXPECT_TRUE(T::is_zero(&out));
  T::init(&p, 1, 0, 0, 0);
  T::cset(&out, 9);
  T::eval(&p, &v, &out);
  EXPECT_TRUE(T::is_zero(&out));

  // x a + 2 x + 3 a with a parameter: at x = 5 what remains is 8 a + 10,
  // and the first remaining coefficient is 8.
  this->make(&p, 1, 1, {{1, {1, 1}}, {2, {1, 0}}, {3, {0, 1}}});
  this->make_vals(&v, {5});
  // Substitution gives 5a, 10 and 3a, and merging puts 5a + 3a = 8a in the first slot. eval
  // returns that slot's coefficient, so its output is the full value only when no parameter is
  // left.
  T::eval(&p, &v, &out);
  EXPECT_EQ(T::get(&out), 8);

  // Composed substitution through doubling functions: x^2 + y at (3, 4)
  // becomes 36 + 8.
  this->make(&p, 2, 0, {{1, {2, 0}}, {1, {0, 1}}});
  this->make_vals(&v, {3, 4});
  // The lambdas capture nothing, so they convert to the plain function pointer type. The integer
  // one returns 0 explicitly because mpz_mul_ui itself returns nothing.
  typename T::SetFn f[2];
  if constexpr (std::is_same_v<T, Bfi>)
    f[0] = f[1] = [](bfi *o, const bfi *i) { return mpfi_mul_ui(o, i, 2); };
  else
    f[0] = f[1] = [](bz *o, const bz *i) { mpz_mul_ui(o, i, 2); return 0; };
  // Each value passes through its function before it is substituted: 3 becomes 6 and 6^2 = 36, 4
  // becomes 8. Both terms are then constants and merge into slot 0 as 44.
  T::comp_subs(&p, &v, f, 0, 1);
  EXPECT_EQ(this->h->nb_marks, marks);
  EXPECT_EQ(this->read(&p), (Rows{{44, {0, 0}}, {0, {0, 0}}}));
  T::cclear(&out);
}

TYPED_TEST(PolBoth, DerivativesTermByTerm) {
  using T = TypeParam;
  typename T::Po p, d;
  // d/dx (3 x^2 y + 5 y) = 6 x y + 0 y.
  this->make(&p, 2, 0, {{3, {2, 1}}, {5, {0, 1}}});
  // diff writes into an existing polynomial, so d needs the input's shape first: two variables and
  // two slots.
  T::init(&d, 2, 0, 2, 0);
  // The first term gives 3 * 2 = 6 and exponent 1. The second has no x: its coefficient becomes 0
  // and its exponent stays 0 instead of going to -1, so slots keep matching between input and
  // output.
  T::diff(&d, &p, 0);
  EXPECT_EQ(this->read(&d), (Rows{{6, {1, 1}}, {0, {0, 1}}}));
  // Demands a true zero; an unset interval would pass the comparison above because it reads as 0.
  EXPECT_TRUE(T::is_zero(&T::term(&d, 1)->co));
  T::diff(&p, &p, 1);  // in place, d/dy: 3 x^2 + 5
  EXPECT_EQ(this->read(&p), (Rows{{3, {2, 0}}, {5, {0, 0}}}));
  // The value of d/dx at (2, 3): 6 * 2 * 3 = 36, with s..e covering both.
  this->make(&p, 2, 0, {{3, {2, 1}}, {5, {0, 1}}});
  typename T::V v;
  this->make_vals(&v, {2, 3});
  typename T::C out;
  T::cinit(&out);
  int marks = this->h->nb_marks;
  T::diff_eval(&p, &v, 0, &out, 0, 1);
  EXPECT_EQ(this->h->nb_marks, marks);
  EXPECT_EQ(T::get(&out), 36);
  // Only y substituted (s = e = 1, values[0] is y): 18 x remains.
  typename T::V y;
  this->make_vals(&y, {3});
  // x is differentiated but not substituted: 6xy at y = 3 leaves 18x, and the output is the
  // coefficient of that first remaining term.
  T::diff_eval(&p, &y, 0, &out, 1, 1);
  EXPECT_EQ(T::get(&out), 18);
  T::cclear(&out);
}

TYPED_TEST(PolBoth, UnivariateEvaluation) {
  using T = TypeParam;
  typename T::Po p;
  // 2 - x + 3 x^4 at -2: 2 + 2 + 48 = 52; the constant term sits last.
  this->make(&p, 1, 0, {{-1, {1}}, {3, {4}}, {2, {0}}});
  typename T::C x, out;
  T::cinit(&x);
  T::cinit(&out);
  T::cset(&x, -2);
  int marks = this->h->nb_marks;
  T::uni_eval(&p, &x, &out);
  EXPECT_EQ(this->h->nb_marks, marks);
  EXPECT_EQ(T::get(&out), 52);
  typename T::V pows;
  // The table starts at the first power: index k holds x^(k+1), so index 3 is (-2)^4 = 16. It must
  // reach the highest exponent, here 4, for uni_eval_pows to use it.
  T::uni_pows(&pows, &x, 4);
  ASSERT_EQ(pows.dim, 4);
  EXPECT_EQ(T::get(&pows.data[3]), 16);
  T::uni_eval_pows(&p, &pows, &out);
  EXPECT_EQ(T::get(&out), 52);
  T::vclear(&pows);
  // Asking for no powers gives an empty vector with a null pointer, which is a valid result and
  // not a failure.
  T::uni_pows(&pows, &x, 0);
  EXPECT_EQ(pows.dim, 0);
  EXPECT_TRUE(pows.data == nullptr);
  // A constant polynomial needs no table.
  this->make(&p, 1, 0, {{7, {0}}});
  T::uni_eval(&p, &x, &out);
  EXPECT_EQ(T::get(&out), 7);
  T::cclear(&x);
  T::cclear(&out);
}

TYPED_TEST(PolBoth, StructureOperations) {
  using T = TypeParam;
  typename T::Po p, q;
  this->make(&p, 4, 0, {{1, {1, 2, 3, 4}}, {2, {5, 6, 7, 8}}});
  // Columns 2..3 are copied to the front and nbvars becomes 3 - 2 + 1 = 2, but the rows keep four
  // entries: (1, 2, 3, 4) turns into (3, 4, 3, 4).
  T::shift_vars(&p, 2, 3);
  EXPECT_EQ(p.nbvars, 2);
  EXPECT_EQ(this->read(&p), (Rows{{1, {3, 4, 3, 4}}, {2, {7, 8, 7, 8}}}));
  // This is the call that resizes the rows. Going from 2 to 3 variables keeps the first three
  // stored entries, so the third column shows what the shift left there.
  T::set_nbvars(&p, 3);
  EXPECT_EQ(this->read(&p), (Rows{{1, {3, 4, 3}}, {2, {7, 8, 7}}}));

  this->make(&p, 2, 2, {{1, {1, 2, 3, 4}}, {-4, {0, 9, 0, 1}}});
  EXPECT_EQ(T::max_power_i(&p, 0), 1);
  EXPECT_EQ(T::max_power_i(&p, 1), 9);
  // Both copies are taken before p loses its parameters, so their full rows afterwards show that
  // they share no exponent vectors with p.
  T::init_copy(&q, &p);
  typename T::Po *r = T::copy_ptr(&p);
  T::set_nbparams(&p, 0);  // drops the parameters' exponents
  EXPECT_EQ(p.nbparams, 0);
  EXPECT_EQ(this->read(&p), (Rows{{1, {1, 2}}, {-4, {0, 9}}}));
  EXPECT_EQ(this->read(&q), (Rows{{1, {1, 2, 3, 4}}, {-4, {0, 9, 0, 1}}}));
  EXPECT_EQ(this->read(r), this->read(&q));
  EXPECT_EQ(r->nbparams, 2);
  T::swap_terms(&q, 0, 1);
  EXPECT_EQ(this->read(&q), (Rows{{-4, {0, 9, 0, 1}}, {1, {1, 2, 3, 4}}}));
  T::set(r, &q);
  EXPECT_EQ(this->read(r), this->read(&q));
  T::set_zero(&q);
  EXPECT_TRUE(T::is_zero(&T::term(&q, 0)->co));
  EXPECT_TRUE(T::is_zero(&T::term(&q, 1)->co));
  // Since the counts survive, nterms does not tell whether a cleared polynomial still has terms.
  T::clear(&q);
  EXPECT_EQ(q.nterms, 2);  // the counts stay
  EXPECT_EQ(q.nbvars, 2);
  T::clear(&q);  // harmless

  typename T::Po *s = T::init_ptr(3, 1, 2, 0);
  EXPECT_EQ(s->nterms, 2);
  // Three variables and one parameter give four exponents, and the last slot is checked to show
  // that the rows past the first are set up too.
  EXPECT_EQ(T::term(s, 1)->exps.dim, 4);
}

// A system made above a mark survives a collection once its array and its
// polynomials are registered; unset_root takes every entry back.
TYPED_TEST(PolBoth, SystemsSurviveACollection) {
  using T = TypeParam;
  mark_heap(this->h);
  typename T::Po *ps = T::sys_init_ptr(3);
  // Polynomial k has k + 1 terms with coefficients 100k + t + 1 and exponents (t, k); for k = 2
  // they are 201, 202 and 203. Every value names its place, so a block that ends up in the wrong
  // spot is noticed.
  for (int k = 0; k < 3; k++) {
    std::vector<Term> terms;
    for (int t = 0; t <= k; t++) terms.push_back({(double)(100 * k + t + 1), {t, k}});
    this->make(T::sys_get(ps, k), 2, 0, terms);
    for (int j = 0; j < 30; j++) vemo_alloc(200, this->h);  // garbage between them
  }
  EXPECT_EQ(T::sys_max_power_i(ps, 0, 3), 2);
  EXPECT_EQ(T::sys_max_power_i(ps, 1, 3), 2);
  // The array is registered before its polynomials, and by the address of ps rather than its
  // value, so that the pointer itself can be updated if the array moves.
  set_object(this->h, (void **)&ps, 3 * sizeof(typename T::Po), 0);
  uint32_t before = this->h->nb_objects;
  T::sys_set_root(ps, 3);
  uint32_t registered = this->h->nb_objects;
  EXPECT_GT(registered, before);
  // The count falls to 0, so the array's own entry goes as well as those of the polynomials. That
  // is why the array is registered again below before the second sys_set_root.
  T::sys_unset_root(ps, 3);
  EXPECT_EQ(this->h->nb_objects, 0u);
  set_object(this->h, (void **)&ps, 3 * sizeof(typename T::Po), 0);
  T::sys_set_root(ps, 3);
  EXPECT_EQ(this->h->nb_objects, registered);
  // The order matters: registration, then collection, then removal of the mark. Only after that
  // does the large allocation test whether the survivors really lie outside the released space.
  collecte_heap(this->h);
  unmark_heap(this->h);
  vemo_alloc(100000, this->h);  // would overwrite anything left behind
  for (int k = 0; k < 3; k++) {
    typename T::Po *p = T::sys_get(ps, k);
    ASSERT_EQ(p->nterms, k + 1);
    for (int t = 0; t <= k; t++) {
      EXPECT_EQ(T::get(&T::term(p, t)->co), 100 * k + t + 1);
      EXPECT_EQ(T::term(p, t)->exps.data[0], t);
      EXPECT_EQ(T::term(p, t)->exps.data[1], k);
    }
  }
  // Terms are released and nulled while the counts stay. The array itself is still read
  // afterwards.
  T::sys_clear(ps, 3);
  EXPECT_EQ(ps[2].nterms, 3);
  EXPECT_EQ(ps[2].terms, nullptr);
}

TYPED_TEST(PolBoth, SubstitutingOutsideTheExponentsEndsTheProcess) {
  using T = TypeParam;
  typename T::Po p;
  this->make(&p, 2, 0, {{1, {1, 1}}});
  typename T::V v;
  // Three values for two variables: the values suffice, and index 2 is outside the exponent rows
  // only.
  this->make_vals(&v, {1, 1, 1});
  EXPECT_EXIT(
      {
        dup2(2, 1);
        T::subs(&p, &v, 0, 2);
      },
      testing::ExitedWithCode(1), "^Error\\. Index out of bounds\\.$");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        T::init(&p, 1, 0, -1, 0);
      },
      testing::ExitedWithCode(1), "^Error\\. Memory allocation was unsuccessful\\. \n$");
}

// ---------------------------------------------------------------------------
// Interval-only behaviour and cross-checks against exact arithmetic.

class PolBfi : public HeapTest {};

// Pins down the exact interval, not just enclosure: a tighter square or a symbolic cancellation
// would still contain the true values but would fail here.
TEST_F(PolBfi, IntervalsAreMultipliedNotSquared) {
  pol_bfi p;
  double co[1] = {1};
  int ex[1] = {2};
  pol_bfi_set_init_d(&p, 1, 0, 1, co, ex, 0);
  vec_bfi v;
  vec_bfi_init2(&v, 1);
  mpfi_interv_si(&v.data[0], -1, 1);
  bfi out;
  mpfi_init(&out);
  pol_bfi_eval(&p, &v, &out);
  EXPECT_EQ(mpfr_cmp_si(&out.left, -1), 0);  // [-1, 1], not [0, 1]
  EXPECT_EQ(mpfr_cmp_si(&out.right, 1), 0);
  // x - x at [1, 2]: [1, 2] + [-2, -1] = [-1, 1].
  double co2[2] = {1, -1};
  int ex2[2] = {1, 1};
  pol_bfi_set_init_d(&p, 1, 0, 2, co2, ex2, 0);
  mpfi_interv_si(&v.data[0], 1, 2);
  // The two terms share an exponent, yet they are evaluated separately and then added. Merging
  // them first would have given exactly 0.
  pol_bfi_eval(&p, &v, &out);
  EXPECT_EQ(mpfr_cmp_si(&out.left, -1), 0);
  EXPECT_EQ(mpfr_cmp_si(&out.right, 1), 0);
  // The output's precision is its own and must survive the evaluation.
  EXPECT_EQ(mpfi_get_prec(&out), mpfr_get_default_prec());
  mpfi_clear(&out);
}

TEST_F(PolBfi, PrintersWriteCoefficientTwoBlanksAndExponents) {
  // Captures whatever the callback prints. The flush comes before the capture is read, since text
  // still in the stdio buffer would be missing from it.
  auto capture = [](auto fn) {
    testing::internal::CaptureStdout();
    fn();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  };
  mon_bfi m;
  int e[2] = {1, 2};
  mon_bfi_init(&m, 2, 10);
  mpfi_interv_si(&m.co, 1, 2);
  mon_bfi_set_exps(&m, e);
  EXPECT_EQ(capture([&] { mon_bfi_out(&m); }), "[1.0000e0,2.0000e0]  [ 1, 2 ]");
  pol_bz p;
  double co[2] = {-12, 5};
  int ex[4] = {0, 3, 1, 0};
  pol_bz_set_init_d(&p, 2, 0, 2, co, ex);
  EXPECT_EQ(capture([&] { mon_bz_out(&p.terms[0]); }), "-12  [ 0, 3 ]");
  // A single monomial is printed without a line end; the polynomial printer adds one after each
  // term, the last included.
  EXPECT_EQ(capture([&] { pol_bz_out(&p); }), "-12  [ 0, 3 ]\n5  [ 1, 0 ]\n");
}

TEST_F(PolBfi, SetInitTakesIntervalsAndPrecisions) {
  bfi a, b;
  mpfi_init2(&a, 100);
  mpfi_init2(&b, 100);
  mpfi_interv_si(&a, -1, 3);
  mpfi_set_si(&b, 7);
  // Interval coefficients are passed as an array of pointers, unlike the plain double array of
  // set_init_d.
  bfi *cos[2] = {&a, &b};
  int ex[4] = {1, 0, 0, 1};
  pol_bfi p, q;
  // The sources have 100 bits but 80 are requested, and the stored coefficients follow the
  // request.
  pol_bfi_set_init(&p, 2, 0, 2, cos, ex, 80);
  EXPECT_EQ(mpfi_get_prec(&p.terms[0].co), 80);
  EXPECT_EQ(mpfr_cmp_si(&p.terms[0].co.left, -1), 0);
  EXPECT_EQ(p.terms[1].exps.data[1], 1);
  pol_bfi_init_copy(&q, &p);  // at the first coefficient's precision
  EXPECT_EQ(mpfi_get_prec(&q.terms[1].co), 80);
  mon_bfi m, n;
  mon_bfi_set_init(&m, &a, ex, 2, 0);
  // A requested precision of 0 stands for the current MPFR default, not for the 100 bits of a.
  EXPECT_EQ(mpfi_get_prec(&m.co), mpfr_get_default_prec());
  mon_bfi_set_init_d(&n, 0.1, ex, 2, 20);  // 0.1 enclosed at 20 bits
  EXPECT_TRUE(mpfi_is_inside_d(0.1, &n.co));
  // 0.1 has no finite binary expansion, so at 20 bits the two ends must differ for the interval to
  // contain it.
  EXPECT_GT(mpfr_cmp(&n.co.right, &n.co.left), 0);
  mon_bfi o;
  mon_bfi_init_copy(&o, &n);
  EXPECT_EQ(mpfi_get_prec(&o.co), 20);
  mpfi_clear(&a);
  mpfi_clear(&b);
}

// Rationals for the exact reference.
struct Q {
  // Initialised and cleared with the object. The implicit copy would duplicate GMP's pointers, so
  // vectors of Q are built at their final size and passed by reference.
  mpq_t v;
  Q() { mpq_init(v); }
  ~Q() { mpq_clear(v); }
};

bool contains(const bfi *x, mpq_srcptr q) {
  // mpfr_cmp_q compares exactly, with no rounding of q, and the ends count as inside.
  return mpfr_cmp_q(&x->left, q) <= 0 && mpfr_cmp_q(&x->right, q) >= 0;
}

struct RandomPol {
  int nv;
  std::vector<long> co;
  std::vector<int> ex;  // nv per term
  // The exact value at the point x (rationals), of the polynomial or of its
  // derivative with respect to variable c (c < 0: the polynomial).
  void value(mpq_ptr r, const std::vector<Q> &x, int c = -1) const {
    mpq_set_ui(r, 0, 1);
    Q t, p;
    for (size_t k = 0; k < co.size(); k++) {
      mpq_set_si(t.v, co[k], 1);
      for (int j = 0; j < nv; j++) {
        int e = ex[k * nv + j];
        // The factor e is applied before the exponent is lowered. For e = 0 it makes the whole
        // term 0, and the exponent stays 0 because mpz_pow_ui takes an unsigned one. For 3x^4 at
        // 1/2 this gives 3 * 4 * 1/8 = 3/2.
        if (j == c) {
          mpq_set_si(p.v, e, 1);
          mpq_mul(t.v, t.v, p.v);
          e = e > 0 ? e - 1 : 0;
        }
        mpz_pow_ui(mpq_numref(p.v), mpq_numref(x[j].v), e);
        mpz_pow_ui(mpq_denref(p.v), mpq_denref(x[j].v), e);
        // Raising both parts of an unreduced point such as 32/64 leaves an unreduced fraction,
        // while mpq_mul expects canonical operands.
        mpq_canonicalize(p.v);
        mpq_mul(t.v, t.v, p.v);
      }
      mpq_add(r, r, t.v);
    }
  }
};

RandomPol random_pol(std::mt19937 &rng, int nv, int nterms) {
  RandomPol p{nv, {}, {}};
  for (int k = 0; k < nterms; k++) {
    p.co.push_back((long)(rng() % 41) - 20);  // zeros included: absent terms
    // The first term has no predecessor to copy. Later ones reuse an earlier row about one time in
    // four, so that merging is exercised.
    if (k > 0 && rng() % 4 == 0) {            // a repeated exponent vector
      int from = (int)(rng() % k);
      for (int j = 0; j < nv; j++) p.ex.push_back(p.ex[from * nv + j]);
    } else {
      // Exponents run from 0 to 4. Both tests below build matrices with exactly four powers per
      // variable, so a larger range here needs wider matrices there.
      for (int j = 0; j < nv; j++) p.ex.push_back((int)(rng() % 5));
    }
  }
  return p;
}

// Random polynomials on random boxes: the evaluation, the evaluation from a
// matrix of powers and the derivative values contain the exact values at
// the centre and at a corner of the box, and the marks are as before.
TEST_F(PolBfi, EvaluationsEncloseTheExactValues) {
  std::mt19937 rng(2024);
  const int nv = 3;
  for (int trial = 0; trial < 25; trial++) {
    RandomPol rp = random_pol(rng, nv, 2 + trial % 9);
    int nt = (int)rp.co.size();
    std::vector<double> cos(rp.co.begin(), rp.co.end());
    pol_bfi p;
    pol_bfi_set_init_d(&p, nv, 0, nt, cos.data(), rp.ex.data(), 0);
    std::vector<Q> centre(nv), corner(nv);
    vec_bfi box;
    vec_bfi_init2(&box, nv);
    for (int j = 0; j < nv; j++) {
      long c = (long)(rng() % 401) - 200;  // c / 64, radius 1/1024 or 0
      // Odd trials use boxes of radius 1/1024, even ones single points. On a point centre and
      // corner coincide, and the width check further down applies.
      bool wide = trial % 2;
      mpq_set_si(centre[j].v, c, 64);
      Q r, lo, hi;
      mpq_set_si(r.v, wide ? 1 : 0, 1024);
      mpq_sub(lo.v, centre[j].v, r.v);
      mpq_add(hi.v, centre[j].v, r.v);
      mpfi_interv_q(&box.data[j], lo.v, hi.v);
      // Each coordinate picks its lower or upper end at random, so the corners vary between
      // trials.
      mpq_set(corner[j].v, rng() % 2 ? lo.v : hi.v);
    }
    Q want_c, want_k;
    rp.value(want_c.v, centre);
    rp.value(want_k.v, corner);

    bfi out;
    mpfi_init(&out);
    int marks = h->nb_marks;
    vemo_mark *top = h->top;
    pol_bfi_eval(&p, &box, &out);
    EXPECT_TRUE(contains(&out, want_c.v)) << trial;
    EXPECT_TRUE(contains(&out, want_k.v)) << trial;
    if (trial % 2 == 0) {  // a point: a narrow result
      // The ends are rounded outward when converted, so the measured width is never smaller than
      // the real one.
      double w = mpfr_get_d(&out.right, MPFR_RNDU) - mpfr_get_d(&out.left, MPFR_RNDD);
      EXPECT_LT(w, 1e-6);
    }

    // From a matrix of powers built by the rows of powers.
    mat_bfi pw;
    mat_bfi_init(&pw, nv, 4, 0);
    vec_intgr k;
    vec_intgr_init2(&k, nv);
    // Four powers are requested for each variable, as many as the matrix has columns. Row j holds
    // the powers of variable j starting with the first.
    for (int j = 0; j < nv; j++) k.data[j] = 4;
    vec_bfi_pow(&pw, &box, &k);
    bfi out2;
    mpfi_init2(&out2, 0 + 128);
    // Here the output comes first, the reverse of pol_bfi_eval. Its 128 bits must remain although
    // the polynomial was built with precision argument 0.
    pol_bfi_eval_wt_pow_mat(&out2, &p, &pw);
    EXPECT_EQ(mpfi_get_prec(&out2), 128);
    EXPECT_TRUE(contains(&out2, want_c.v)) << trial;
    EXPECT_TRUE(contains(&out2, want_k.v)) << trial;

    // Derivative values.
    for (int c = 0; c < nv; c++) {
      Q dc, dk;
      rp.value(dc.v, centre, c);
      rp.value(dk.v, corner, c);
      // Differentiates by c and substitutes all variables 0..nv - 1, so nothing symbolic remains
      // and the output is the value itself.
      pol_bfi_diff_eval(&p, &box, c, &out, 0, nv - 1);
      EXPECT_TRUE(contains(&out, dc.v)) << trial << " d" << c;
      EXPECT_TRUE(contains(&out, dk.v)) << trial << " d" << c;
    }
    EXPECT_EQ(h->nb_marks, marks);
    EXPECT_EQ(h->top, top);
    mpfi_clear(&out);
    mpfi_clear(&out2);
  }
}

// The integer twin against direct integer evaluation, the matrix of powers
// being the internal integer matrix.
TEST_F(PolBfi, IntegerTwinMatchesDirectEvaluation) {
  std::mt19937 rng(99);
  const int nv = 3;
  for (int trial = 0; trial < 25; trial++) {
    RandomPol rp = random_pol(rng, nv, 1 + trial % 10);
    int nt = (int)rp.co.size();
    std::vector<double> cos(rp.co.begin(), rp.co.end());
    pol_bz p;
    pol_bz_set_init_d(&p, nv, 0, nt, cos.data(), rp.ex.data());
    std::vector<Q> x(nv);
    vec_bz pt;
    vec_bz_init2(&pt, nv);
    for (int j = 0; j < nv; j++) {
      long v = (long)(rng() % 2001) - 1000;
      mpz_set_si(&pt.data[j], v);
      // With denominator 1 at every coordinate the reference value is a whole number too, so its
      // numerator can be compared directly. Values up to 1000 with total degree up to 12 outgrow
      // 64 bits, hence mpz_cmp.
      mpq_set_si(x[j].v, v, 1);
    }
    Q want;
    rp.value(want.v, x);
    bz out;
    mpz_init(&out);
    int marks = h->nb_marks;
    pol_bz_eval(&p, &pt, &out);
    EXPECT_EQ(mpz_cmp(&out, mpq_numref(want.v)), 0) << trial;

    mat_bz pw;
    sarn::mat_bz_init(&pw, nv, 4);
    vec_intgr k;
    vec_intgr_init2(&k, nv);
    for (int j = 0; j < nv; j++) k.data[j] = 4;
    sarn::vec_bz_pow_rows(&pw, &pt, &k);
    // A leftover value that must be overwritten: adding to the output instead of setting it would
    // be off by 12345.
    mpz_set_si(&out, 12345);
    pol_bz_eval_wt_pow_mat(&out, &p, &pw);
    EXPECT_EQ(mpz_cmp(&out, mpq_numref(want.v)), 0) << trial;

    for (int c = 0; c < nv; c++) {
      Q d;
      rp.value(d.v, x, c);
      pol_bz_diff_eval(&p, &pt, c, &out, 0, nv - 1);
      EXPECT_EQ(mpz_cmp(&out, mpq_numref(d.v)), 0) << trial << " d" << c;
    }
    EXPECT_EQ(h->nb_marks, marks);
    sarn::mat_bz_clear(&pw);
    EXPECT_EQ(pw.nrows, nv);
    mpz_clear(&out);
  }
}

// The internal integer matrix survives a collection once registered.
TEST_F(PolBfi, IntegerMatrixOfPowersSurvivesACollection) {
  mark_heap(h);
  mat_bz pw;
  sarn::mat_bz_init(&pw, 2, 3);
  vec_bz v;
  vec_bz_init2(&v, 2);
  // The cube of this number has about 60 digits, so the entry depends on limb storage of its own,
  // which the collection has to preserve along with the rows.
  mpz_set_str(&v.data[0], "123456789012345678901", 10);
  mpz_set_si(&v.data[1], -3);
  vec_intgr k;
  vec_intgr_init2(&k, 2);
  k.data[0] = 3;
  k.data[1] = 3;
  sarn::vec_bz_pow_rows(&pw, &v, &k);
  // Has to come before the collection. v and k are not registered, and nothing reads them
  // afterwards; the expected value is rebuilt from the string instead.
  sarn::mat_bz_set_root(&pw);
  collecte_heap(h);
  unmark_heap(h);
  vemo_alloc(100000, h);
  mpz_t want;
  mpz_init_set_str(want, "123456789012345678901", 10);
  mpz_pow_ui(want, want, 3);
  // Index 2 is the third power, matching the (-3)^3 = -27 in the second row.
  EXPECT_EQ(mpz_cmp(&pw.rows[0].data[2], want), 0);
  EXPECT_EQ(mpz_get_si(&pw.rows[1].data[2]), -27);
  mpz_clear(want);
}

}  // namespace
