// The real-solution host entries: a RUR handle converted to host memory and
// read through its accessors, the real solutions of {x^2 - 2, y^2 - 3}
// (separated by x + y) from the handle and given flat, checked against the
// exact square roots; a component with no real solution; the solution in a
// host interval with a zero numerator; coordinates and signs at roots from
// vemo_isolate; interval values; bad input with its message; every failing
// copy and interrupts; two host threads at once.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfi.h>
#include <mpfr.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/vemo.h"
#include "api/vemo_impl.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_memory.h"
#include "runtime/sarn_state_impl.h"
#include "rur/rur_qq.h"

namespace {

// Host integers and the pointer array the entries take.
struct Ints {
  // Sized once in the constructor and not resized later, because p keeps the addresses of these
  // elements; a reallocation would leave the whole pointer array dangling.
  std::vector<__mpz_struct> z;
  std::vector<mpz_srcptr> p;
  explicit Ints(const std::vector<long> &v) : z(v.size()), p(v.size()) {
    for (size_t i = 0; i < v.size(); i++) {
      mpz_init_set_si(&z[i], v[i]);
      p[i] = &z[i];
    }
  }
  // A member-wise copy would share the limbs, so both destructors would clear them, and its p
  // would still point into the source's z.
  Ints(const Ints &) = delete;
  ~Ints() {
    for (auto &x : z) mpz_clear(&x);
  }
  mpz_srcptr const *ptrs() const { return p.data(); }
  int n() const { return (int)z.size(); }
};

// The sign of sum c_i q^i at the rational value of an MPFR number.
int sign_at(const std::vector<long> &c, mpfr_srcptr x) {
  mpq_t q, s, t;
  mpq_inits(q, s, t, nullptr);
  // The conversion is exact: a finite MPFR number is an integer times a power of two. The sign
  // computed below is therefore free of rounding error.
  mpfr_get_q(q, x);
  // Horner's scheme from the top coefficient down; mpq_inits has set s to 0. For c = {-2, 0, 1} at
  // 3/2, s runs through 1, 3/2 and 9/4 - 2 = 1/4, so the sign is 1.
  for (size_t i = c.size(); i-- > 0;) {
    mpq_mul(s, s, q);
    mpq_set_si(t, c[i], 1);
    mpq_add(s, s, t);
  }
  const int sg = mpq_sgn(s);
  mpq_clears(q, s, t, nullptr);
  return sg;
}

// [l, r] holds a root of c of the sign of r (l and r of one sign).
bool holds_root(const std::vector<long> &c, mpfr_srcptr l, mpfr_srcptr r) {
  // An interval with ends of opposite signs is refused even if a root lies inside, so callers may
  // read the root's sign off either end. An end equal to 0 passes, since the product is then 0.
  if (mpfr_cmp(l, r) > 0 || mpfr_sgn(l) * mpfr_sgn(r) < 0) return false;
  // A sign change between the ends proves a root by continuity, and a product of 0 means that an
  // end is itself a root. For x^2 - 2 on [1, 3/2] the signs are -1 and 1, so the product -1
  // passes.
  return sign_at(c, l) * sign_at(c, r) <= 0;
}

// Reads a component on the heap of a host level and hands it out.
vemo_rur_qq_t *handle_of(const char *text, int status = 1) {
  // This push is matched by the pop below on both paths: an error raised while adopting comes back
  // through setjmp with a non-zero value and skips the block, so control still reaches the pop.
  vemo_gmp_alloc_push();
  rur_qq q;
  rur_qq_init(&q);
  // The cast drops const for fmemopen's signature; mode "r" only reads. The length leaves out the
  // terminating zero, so the reader meets the end of file right after the text.
  FILE *f = fmemopen((void *)text, strlen(text), "r");
  EXPECT_EQ(rur_qq_read(&q, f), 1);
  fclose(f);
  // Set before setjmp and assigned only when the adoption returns, so after a raised error it is
  // still null. EveryCopyMayFail relies on that null.
  vemo_rur_qq_t *h = nullptr;
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    h = vemo_rur_qq_adopt(&q, 1, status);
    sarn_error_clear(&fr);
  }
  vemo_gmp_alloc_pop();
  return h;
}

// t = x + y, f = t^4 - 10 t^2 + 1, x = (t^3 - 9 t)/2, y = (11 t - t^3)/2.
const char *kSqrt23 =
    "sep_lin 1 1\nsep 0\nmult 1\nden 1 1\nf 5 den 1 1 0 -10 0 1\nnum 1 4 den 2 0 -9 0 1\nnum 2 4 den 2 0 11 0 -1\n";
// x^2 + 1 = 0, y = 1.
const char *kNoReal = "sep 1\nmult 1\nden 1 1\nf 3 den 1 1 0 1\nnum 2 1 den 1 1\n";

// The four boxes of {x^2 - 2, y^2 - 3}: each holds (+-sqrt2, +-sqrt3), all
// four sign pairs, pairwise disjoint, each coordinate at least `bits` tight.
void check_sqrt23(vemo_real_t *h, int bits) {
  // A fatal failure here returns from this helper only; the calling test goes on and still frees
  // its handle.
  ASSERT_EQ(vemo_real_nsols(h), 4);
  ASSERT_EQ(vemo_real_nvars(h), 2);
  EXPECT_EQ(vemo_real_prec(h), bits);
  int seen = 0;
  mpfr_t w;
  // Much wider than the requested precision, and the subtraction below rounds up, so a box that is
  // too wide cannot pass through rounding of its width.
  mpfr_init2(w, 4 * bits + 64);
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(holds_root({-2, 0, 1}, vemo_real_coord_ptr(h, i, 0, 0), vemo_real_coord_ptr(h, i, 0, 1)));
    EXPECT_TRUE(holds_root({-3, 0, 1}, vemo_real_coord_ptr(h, i, 1, 0), vemo_real_coord_ptr(h, i, 1, 1)));
    // Each box sets one of four bits: a positive x adds 2 to the shift and a positive y adds 1. So
    // (-, -) sets 1, (-, +) sets 2, (+, -) sets 4 and (+, +) sets 8. With four boxes, a total of
    // 15 means that no sign pair is missing or repeated. The left ends suffice because holds_root
    // has refused intervals that straddle 0.
    seen |=
        1 << ((mpfr_sgn(vemo_real_coord_ptr(h, i, 0, 0)) > 0) * 2 + (mpfr_sgn(vemo_real_coord_ptr(h, i, 1, 0)) > 0));
    // The root of f: t = x + y, ascending.
    EXPECT_TRUE(holds_root({1, 0, -10, 0, 1}, vemo_real_root_ptr(h, i, 0), vemo_real_root_ptr(h, i, 1)));
    // Strictly greater, so neighbouring root intervals may not even touch. The expected order is
    // that of t = x + y: about -3.146, -0.318, 0.318, 3.146.
    if (i) EXPECT_GT(mpfr_cmp(vemo_real_root_ptr(h, i, 0), vemo_real_root_ptr(h, i - 1, 1)), 0);
    for (int j = 0; j < 2; j++) {
      mpfr_sub(w, vemo_real_coord_ptr(h, i, j, 1), vemo_real_coord_ptr(h, i, j, 0), MPFR_RNDU);
      // Scaling by 2^(bits - 3) and comparing with 1 bounds the width by 2^(3 - bits); at 64 bits
      // that is 2^-61.
      mpfr_mul_2si(w, w, bits - 3, MPFR_RNDU);  // relative to |x| <= 2
      EXPECT_LE(mpfr_cmp_ui(w, 1), 0);
    }
  }
  mpfr_clear(w);
  EXPECT_EQ(seen, 15);
}

class VemoReal : public ::testing::Test {
 protected:
  void SetUp() override { vemo_set_verbose(0); }
};

TEST_F(VemoReal, HandleAccessors) {
  vemo_rur_qq_t *h = handle_of(kSqrt23);
  ASSERT_TRUE(h != nullptr);
  EXPECT_EQ(h->converted, 1);
  EXPECT_EQ(vemo_rur_qq_ncomps(h), 1);
  EXPECT_EQ(vemo_rur_qq_flag(h), 1);
  EXPECT_EQ(vemo_rur_qq_sepvar(h, 0), 0);
  // Fatal on failure, because form below has room for exactly two coefficients.
  ASSERT_EQ(vemo_rur_qq_nvars(h, 0), 2);
  int form[2] = {0, 0};
  vemo_rur_qq_seplin(h, 0, form);
  EXPECT_EQ(form[0], 1);
  EXPECT_EQ(form[1], 1);
  // Vector 0 is f and vectors 1 and 2 are the numerators of x and y. With a separating linear form
  // no variable is t itself, so both need a numerator.
  EXPECT_EQ(vemo_rur_qq_nvecs(h, 0), 3);
  EXPECT_EQ(vemo_rur_qq_veclen(h, 0, 0), 5);
  // The arguments are component, vector and power of t, lowest power first: this is the -10 of -10
  // t^2 in f, and the next line reads the -1 of -t^3 in the numerator of y.
  EXPECT_EQ(mpz_get_si(vemo_rur_qq_num_ptr(h, 0, 0, 2)), -10);
  EXPECT_EQ(mpz_get_si(vemo_rur_qq_num_ptr(h, 0, 2, 3)), -1);
  EXPECT_EQ(mpz_get_si(vemo_rur_qq_den_ptr(h, 0, 1)), 2);
  EXPECT_EQ(vemo_rur_qq_dpoly_len(h, 0), 1);
  EXPECT_EQ(mpz_get_si(vemo_rur_qq_dpoly_ptr(h, 0, 0)), 1);
  EXPECT_EQ(vemo_rur_qq_mult(h, 0), 1);
  EXPECT_EQ(vemo_rur_qq_nmult(h, 0), 0);
  // Host lists: capacity = length, empty ones null.
  const rur_qq *q = h->components;
  EXPECT_EQ(q->polys.alloc, 3);
  EXPECT_EQ(q->polys.data[1].alloc, 4);
  EXPECT_TRUE(q->mfac.data == nullptr);
  EXPECT_TRUE(q->mfac_exps.data == nullptr);
  vemo_rur_qq_free(h);
  // A null handle, and a computation that gave nothing.
  EXPECT_EQ(vemo_rur_qq_ncomps(nullptr), 0);
  EXPECT_EQ(vemo_rur_qq_flag(nullptr), VEMO_BADINPUT);
  EXPECT_EQ(vemo_rur_qq_nprimes(nullptr), 0);
  vemo_gmp_alloc_push();
  sarn_error_frame fr;
  if (setjmp(fr.jb) == 0) {
    sarn_error_install(&fr);
    // Adopting nothing still gives a handle: it has no components and keeps the status -2 as its
    // flag, so the caller can read why there is no result. It has to be freed like a full one.
    h = vemo_rur_qq_adopt(nullptr, 0, -2);
    sarn_error_clear(&fr);
  }
  vemo_gmp_alloc_pop();
  EXPECT_EQ(vemo_rur_qq_ncomps(h), 0);
  EXPECT_EQ(vemo_rur_qq_nprimes(h), 0);
  EXPECT_EQ(vemo_rur_qq_flag(h), -2);
  vemo_rur_qq_free(h);
  vemo_rur_qq_free(nullptr);
}

TEST_F(VemoReal, SolveFromHandle) {
  vemo_rur_qq_t *h = handle_of(kSqrt23);
  // One handle serves all four solves, so a solve must leave the components as it found them,
  // whatever the precision or the number of threads.
  for (int bits : {64, 200}) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(threads) + " threads");
      int st = 0;
      vemo_real_t *r = vemo_real_solve(h, 0, bits, threads, &st);
      ASSERT_TRUE(r != nullptr);
      EXPECT_EQ(st, 1);
      check_sqrt23(r, bits);
      vemo_real_free(r);
    }
  }
  vemo_rur_qq_free(h);
  // No real solution: status 1, none.
  h = handle_of(kNoReal);
  int st = 0;
  vemo_real_t *r = vemo_real_solve(h, 0, 64, 1, &st);
  // Status 1 with no solutions is a completed computation; it is the status, not the count, that
  // tells it from a failure.
  EXPECT_EQ(st, 1);
  EXPECT_EQ(vemo_real_nsols(r), 0);
  vemo_real_free(r);
  vemo_rur_qq_free(h);
}

TEST_F(VemoReal, SolveFlat) {
  // The same component given flat; the status pointer may be null.
  const Ints c({1, 0, -10, 0, 1, 0, -9, 0, 1, 0, 11, 0, -1}), dens({1, 2, 2}), one({1});
  // The coefficients lie end to end, lowest power first, and these lengths cut them: 5 for f, then
  // 4 and 4 for the numerators, 13 in all. The separator argument 0 below means that no variable
  // stands for t, hence three vectors for two variables.
  const int lens[3] = {5, 4, 4};
  vemo_real_t *r = vemo_real_solve_flat(2, 3, lens, c.ptrs(), dens.ptrs(), 1, one.ptrs(), 0, 80, 2, 1, nullptr);
  EXPECT_EQ(r->status, 1);
  check_sqrt23(r, 80);
  vemo_real_free(r);
  // Separated by x: f = x^2 - 2, y = x^2 / f' = x / 2 (f' = 2x), not known
  // squarefree: both solutions, y = x/2.
  const Ints c2({-2, 0, 1, 0, 0, 1}), d2({1, 1});
  const int lens2[2] = {3, 3};
  int st = 0;
  // Separator 1 makes the first variable t itself, so it has no numerator and two vectors describe
  // two variables. The empty denominator list stands for f' here, which is why y comes out as x^2
  // / (2x).
  r = vemo_real_solve_flat(2, 2, lens2, c2.ptrs(), nullptr, 0, nullptr, 1, 64, 1, 0, &st);
  ASSERT_EQ(st, 1);
  ASSERT_EQ(vemo_real_nsols(r), 2);
  for (int i = 0; i < 2; i++) {
    EXPECT_TRUE(holds_root({-2, 0, 1}, vemo_real_coord_ptr(r, i, 0, 0), vemo_real_coord_ptr(r, i, 0, 1)));
    // At x^2 = 2, y = 2 / (2x) = 1/x, which is plus or minus sqrt2/2, a root of 2 y^2 - 1.
    EXPECT_TRUE(holds_root({-1, 0, 2}, vemo_real_coord_ptr(r, i, 1, 0), vemo_real_coord_ptr(r, i, 1, 1)));
  }
  vemo_real_free(r);
}

TEST_F(VemoReal, BadComponentAndPrecision) {
  int st = 0;
  vemo_real_t *r = vemo_real_solve(nullptr, 0, 64, 1, &st);
  // Refused input still gives a handle. It holds the status and no solutions, and the caller frees
  // it as usual.
  ASSERT_TRUE(r != nullptr);
  EXPECT_EQ(st, VEMO_BADINPUT);
  EXPECT_EQ(vemo_real_nsols(r), 0);
  // The numbers in the message are those the accessors give for a null handle: 0 components and
  // the flag -3.
  EXPECT_STREQ(vemo_last_error_msg(), "vemo_real_solve: no component 0 in a handle of 0 (flag -3)");
  vemo_real_free(r);
  vemo_rur_qq_t *h = handle_of(kSqrt23);
  r = vemo_real_solve(h, 1, 64, 1, &st);
  EXPECT_EQ(st, VEMO_BADINPUT);
  EXPECT_STREQ(vemo_last_error_msg(), "vemo_real_solve: no component 1 in a handle of 1 (flag 1)");
  vemo_real_free(r);
  r = vemo_real_solve(h, 0, 0, 1, &st);
  EXPECT_EQ(st, VEMO_BADINPUT);
  EXPECT_EQ(r->status, VEMO_BADINPUT);
  EXPECT_STREQ(vemo_last_error_msg(), "vemo_real_solve: precision 0 below 1");
  vemo_real_free(r);
  // Counts that do not match: a numerator missing.
  h->components[0].polys.dim = 2;
  r = vemo_real_solve(h, 0, 64, 1, &st);
  EXPECT_EQ(st, VEMO_BADINPUT);
  // Compares the first 43 characters, exactly the length of this literal, and leaves the rest of
  // the message open.
  EXPECT_EQ(strncmp(vemo_last_error_msg(), "vemo_real_solve: a component of 2 variables", 43), 0);
  vemo_real_free(r);
  // The true length goes back before the free, so that the handle is released with the three
  // vectors it was built with.
  h->components[0].polys.dim = 3;
  vemo_rur_qq_free(h);
}

TEST_F(VemoReal, SolveAtInterval) {
  // f = t^2 - 2, d = 1, numerators t and the zero polynomial (twice: no
  // coefficient, and a written 0).
  const Ints f({-2, 0, 1}), nums({0, 1, 0}), lo({1}), hi({3}), lo2({-3});
  // The lengths cut {0, 1, 0} into {0, 1}, which is t, then an empty list, then {0}.
  const int lens[3] = {2, 0, 1};
  int st = 0;
  // Each end is an integer with a binary exponent: 1 with 0 is 1, and 3 with -1 is 3/2. f is -1
  // and 1/4 there, so the interval holds sqrt2. Unlike in vemo_real_solve_flat, the empty
  // denominator list means d = 1 here; dividing by f' would give 1/2 for the first coordinate
  // instead of sqrt2.
  vemo_real_t *r = vemo_real_solve_at(f.ptrs(), 3, nullptr, 0, 3, lens, nums.ptrs(), lo.p[0], 0, hi.p[0], -1, 100, &st);
  ASSERT_EQ(st, 1);
  ASSERT_EQ(vemo_real_nsols(r), 1);
  ASSERT_EQ(vemo_real_nvars(r), 3);
  EXPECT_TRUE(holds_root({-2, 0, 1}, vemo_real_coord_ptr(r, 0, 0, 0), vemo_real_coord_ptr(r, 0, 0, 1)));
  for (int j = 1; j < 3; j++) {
    EXPECT_TRUE(mpfr_zero_p(vemo_real_coord_ptr(r, 0, j, 0)));
    EXPECT_TRUE(mpfr_zero_p(vemo_real_coord_ptr(r, 0, j, 1)));
  }
  vemo_real_free(r);
  // [-3, 3/2] holds both roots: status 0, nothing.
  r = vemo_real_solve_at(f.ptrs(), 3, nullptr, 0, 3, lens, nums.ptrs(), lo2.p[0], 0, hi.p[0], -1, 100, &st);
  // 0 is a separate outcome from the negative error codes: the input is well formed, but the
  // interval does not single out one root. f is 7 at -3 and 1/4 at 3/2, so there is no sign
  // change.
  EXPECT_EQ(st, 0);
  EXPECT_EQ(vemo_real_nsols(r), 0);
  vemo_real_free(r);
}

// t^3 - 2t: roots -sqrt2, 0, sqrt2 isolated by vemo_isolate.
struct Cubic {
  Ints f{{0, -2, 0, 1}};
  vemo_root_t *roots = nullptr;
  int n = 0;
  // These pointers borrow the integers held in roots, so they are valid until the destructor
  // clears that array.
  std::vector<mpz_srcptr> lm, um;
  std::vector<int> le, ue;
  Cubic() {
    std::vector<__mpz_struct> c(4);
    // vemo_isolate takes a writable coefficient array, so it gets copies; the tests go on using f
    // as the defining polynomial.
    for (int i = 0; i < 4; i++) mpz_init_set(&c[i], f.p[i]);
    n = vemo_isolate(&roots, c.data(), 3, nullptr);
    for (auto &z : c) mpz_clear(&z);
    for (int i = 0; i < n; i++) {
      lm.push_back(roots[i].a);
      um.push_back(roots[i].b);
      // The sign flips because the entries multiply an end by 2 to the given exponent, as with 3
      // and -1 for 3/2 in SolveAtInterval.
      le.push_back(-roots[i].k);
      ue.push_back(-roots[i].l);
    }
  }
  ~Cubic() { vemo_roots_clear(roots, n); }
};

TEST_F(VemoReal, CoordsAtHostRoots) {
  Cubic c;
  // Fatal on failure: the calls below pass the literal count 3 and would read past the end of
  // shorter lists.
  ASSERT_EQ(c.n, 3);
  // x = t^2: 2, 0, 2.
  const Ints num({0, 0, 1});
  const int lens[1] = {3};
  int st = 0;
  vemo_real_t *r = vemo_rur_coords(c.f.ptrs(), 4, nullptr, 0, 1, lens, num.ptrs(), 3, c.lm.data(), c.le.data(),
                                   c.um.data(), c.ue.data(), 64, 2, 1, &st);
  ASSERT_EQ(st, 1);
  ASSERT_EQ(vemo_real_nsols(r), 3);
  // Solutions come in the order of the intervals handed in, here -sqrt2, 0, sqrt2. Two different
  // roots may share a coordinate, and both stay in the result.
  const long want[3] = {2, 0, 2};
  for (int i = 0; i < 3; i++) {
    EXPECT_LE(mpfr_cmp_si(vemo_real_coord_ptr(r, i, 0, 0), want[i]), 0);
    EXPECT_GE(mpfr_cmp_si(vemo_real_coord_ptr(r, i, 0, 1), want[i]), 0);
  }
  vemo_real_free(r);
  // A point that is not a root, with the check: -3 and the engine's message.
  const Ints one({1});
  // The same array is passed for both ends, which makes the interval the single point 1. There f =
  // 1 - 2 = -1, so the check refuses it.
  const mpz_srcptr p[1] = {one.p[0]};
  const int e[1] = {0};
  r = vemo_rur_coords(c.f.ptrs(), 4, nullptr, 0, 1, lens, num.ptrs(), 1, p, e, p, e, 64, 1, 1, &st);
  EXPECT_EQ(st, VEMO_BADINPUT);
  EXPECT_EQ(vemo_real_nsols(r), 0);
  EXPECT_STREQ(vemo_last_error_msg(), "interval 0: the point is not a root of f");
  vemo_real_free(r);
}

TEST_F(VemoReal, SignsAtHostRoots) {
  Cubic c;
  ASSERT_EQ(c.n, 3);
  const Ints polys({0, 1, -1, 0, 1});  // t, t^2 - 1
  const int lens[2] = {2, 3};
  int st = 0;
  vemo_real_t *r = vemo_signs_at(c.f.ptrs(), 4, 2, lens, polys.ptrs(), 3, c.lm.data(), c.le.data(), c.um.data(),
                                 c.ue.data(), nullptr, 0, nullptr, nullptr, 2, 1, &st);
  ASSERT_EQ(st, 1);
  ASSERT_EQ(vemo_real_nsols(r), 3);
  ASSERT_EQ(vemo_real_nvars(r), 2);
  // One row per root, one column per polynomial. At both square roots t^2 - 1 is 1, and at 0 it is
  // -1; t vanishes at 0, so its sign there must be an exact 0.
  const int want[3][2] = {{-1, 1}, {0, -1}, {1, 1}};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 2; j++) {
      // A sign is stored as a coordinate interval whose two ends both equal -1, 0 or 1.
      EXPECT_EQ(mpfr_cmp_si(vemo_real_coord_ptr(r, i, j, 0), want[i][j]), 0) << i << " " << j;
      EXPECT_EQ(mpfr_cmp_si(vemo_real_coord_ptr(r, i, j, 1), want[i][j]), 0) << i << " " << j;
    }
  // gcd(f, t) = t, gcd(f, t^2 - 1) = 1.
  ASSERT_EQ(vemo_signs_gcd_len(r, 0), 2);
  ASSERT_EQ(vemo_signs_gcd_len(r, 1), 1);
  // An index past the last polynomial gives length 0.
  EXPECT_EQ(vemo_signs_gcd_len(r, 2), 0);
  // The gcd is fixed only up to a constant factor, so the test asks for a zero constant term and a
  // non-zero leading one, not for a particular multiple of t.
  EXPECT_EQ(mpz_sgn(vemo_signs_gcd_ptr(r, 0, 0)), 0);
  EXPECT_NE(mpz_sgn(vemo_signs_gcd_ptr(r, 0, 1)), 0);
  EXPECT_EQ(mpz_cmpabs_ui(vemo_signs_gcd_ptr(r, 1, 0), 1), 0);
  // The gcds handed back in give the same signs.
  std::vector<mpz_srcptr> g = {vemo_signs_gcd_ptr(r, 0, 0), vemo_signs_gcd_ptr(r, 0, 1), vemo_signs_gcd_ptr(r, 1, 0)};
  const int glens[2] = {2, 1};
  vemo_real_t *r2 = vemo_signs_at(c.f.ptrs(), 4, 2, lens, polys.ptrs(), 3, c.lm.data(), c.le.data(), c.um.data(),
                                  c.ue.data(), nullptr, 0, glens, g.data(), 1, 0, &st);
  ASSERT_EQ(st, 1);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 2; j++) EXPECT_EQ(mpfr_cmp_si(vemo_real_coord_ptr(r2, i, j, 0), want[i][j]), 0);
  // g borrows its integers from r, so r has to outlive the second call and is freed after it.
  vemo_real_free(r2);
  vemo_real_free(r);
  // No polynomial: no gcd list.
  r = vemo_signs_at(c.f.ptrs(), 4, 0, nullptr, nullptr, 3, c.lm.data(), c.le.data(), c.um.data(), c.ue.data(), nullptr,
                    0, nullptr, nullptr, 1, 0, &st);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(vemo_signs_gcd_len(r, 0), 0);
  vemo_real_free(r);
}

TEST_F(VemoReal, IntervalValues) {
  const Ints p({-2, 0, 1, 5});  // x^2 - 2, then the constant 5
  const int lens[2] = {3, 1};
  mpfi_t x;
  mpfi_init2(x, 64);
  // 3/2 is exact in binary, so the true value of x^2 - 2 is exactly 9/4 - 2 = 1/4 and the ends can
  // be compared with a double.
  mpfi_set_d(x, 1.5);
  // Above 128 bits the value comes from the multiprecision image: exact;
  // at 64 and 100 bits from double and double-double enclosures: 1/4 is
  // inside, within a few units of the last place.
  for (int prec : {64, 100, 200}) {
    SCOPED_TRACE(prec);
    vemo_eval_t *h = vemo_eval_bfi(2, lens, p.ptrs(), x, prec);
    ASSERT_TRUE(h != nullptr);
    EXPECT_EQ(h->length, 2);
    EXPECT_LE(mpfr_cmp_d(vemo_eval_bfi_ptr(h, 0, 0), 0.25), 0);
    EXPECT_GE(mpfr_cmp_d(vemo_eval_bfi_ptr(h, 0, 1), 0.25), 0);
    EXPECT_GE(mpfr_cmp_d(vemo_eval_bfi_ptr(h, 0, 0), 0.25 - 0x1p-40), 0);
    EXPECT_LE(mpfr_cmp_d(vemo_eval_bfi_ptr(h, 0, 1), 0.25 + 0x1p-40), 0);
    if (prec > 128) {
      EXPECT_EQ(mpfr_cmp_d(vemo_eval_bfi_ptr(h, 0, 0), 0.25), 0);
      EXPECT_EQ(mpfr_cmp_d(vemo_eval_bfi_ptr(h, 0, 1), 0.25), 0);
    }
    EXPECT_LE(mpfr_cmp_si(vemo_eval_bfi_ptr(h, 1, 0), 5), 0);
    EXPECT_GE(mpfr_cmp_si(vemo_eval_bfi_ptr(h, 1, 1), 5), 0);
    // The ends carry the requested precision even where the value was computed in a narrower
    // format.
    EXPECT_EQ(mpfr_get_prec(vemo_eval_bfi_ptr(h, 0, 0)), prec);
    vemo_eval_bfi_free(h);
  }
  vemo_eval_t *h = nullptr;
  // Interval coefficients: [1, 2] x + 0 at [3, 3] is [3, 6].
  __mpfi_struct c[2];
  mpfi_init2(&c[0], 64);
  mpfi_init2(&c[1], 64);
  mpfi_set_ui(&c[0], 0);
  mpfi_interv_d(&c[1], 1, 2);
  mpfi_set_ui(x, 3);
  // The count is the degree, not the number of coefficients: 1 goes with the two entries of c,
  // lowest power first.
  h = vemo_eval_bfi_coeffs(c, 1, x, 64);
  ASSERT_TRUE(h != nullptr);
  EXPECT_EQ(h->length, 1);
  EXPECT_EQ(mpfr_cmp_ui(vemo_eval_bfi_ptr(h, 0, 0), 3), 0);
  EXPECT_EQ(mpfr_cmp_ui(vemo_eval_bfi_ptr(h, 0, 1), 6), 0);
  vemo_eval_bfi_free(h);
  // Bad input: null and the last error.
  EXPECT_TRUE(vemo_eval_bfi(2, lens, p.ptrs(), x, 1) == nullptr);
  EXPECT_EQ(vemo_last_error_code(), VEMO_BADINPUT);
  EXPECT_STREQ(vemo_last_error_msg(), "vemo_eval_bfi: precision 1 below 2");
  EXPECT_TRUE(vemo_eval_bfi(-1, lens, p.ptrs(), x, 64) == nullptr);
  EXPECT_TRUE(vemo_eval_bfi(2, nullptr, p.ptrs(), x, 64) == nullptr);
  EXPECT_TRUE(vemo_eval_bfi_coeffs(c, -1, x, 64) == nullptr);
  EXPECT_TRUE(vemo_eval_bfi_coeffs(nullptr, 1, x, 64) == nullptr);
  EXPECT_EQ(vemo_last_error_code(), VEMO_BADINPUT);
  mpfi_clear(&c[0]);
  mpfi_clear(&c[1]);
  mpfi_clear(x);
}

// Bad input of every real entry: -3, a message naming the entry, a handle
// without contents.
TEST_F(VemoReal, BadInputTable) {
  const Ints f({-2, 0, 1}), one({1});
  const int neg[1] = {-1}, two[1] = {2};
  const mpz_srcptr nullp[1] = {nullptr};
  const int e[1] = {0};
  struct Case {
    const char *entry;
    std::function<vemo_real_t *(int *)> call;
  };
  // The four flat cases are, in order, a negative number of vectors, no length list, a negative
  // length, and two variables separated by the first with f alone, where the second variable lacks
  // its numerator.
  const Case cases[] = {
      {"vemo_real_solve_flat",
       [&](int *st) { return vemo_real_solve_flat(1, -1, two, f.ptrs(), nullptr, 0, nullptr, 1, 64, 1, 1, st); }},
      {"vemo_real_solve_flat",
       [&](int *st) { return vemo_real_solve_flat(1, 1, nullptr, f.ptrs(), nullptr, 0, nullptr, 1, 64, 1, 1, st); }},
      {"vemo_real_solve_flat",
       [&](int *st) { return vemo_real_solve_flat(1, 1, neg, f.ptrs(), nullptr, 0, nullptr, 1, 64, 1, 1, st); }},
      {"vemo_real_solve_flat",
       [&](int *st) { return vemo_real_solve_flat(2, 1, two, f.ptrs(), nullptr, 0, nullptr, 1, 64, 1, 1, st); }},
      {"vemo_real_solve_at",
       [&](int *st) {
         return vemo_real_solve_at(nullptr, 3, nullptr, 0, 0, nullptr, nullptr, one.p[0], 0, one.p[0], 0, 64, st);
       }},
      {"vemo_real_solve_at",
       [&](int *st) {
         return vemo_real_solve_at(f.ptrs(), 3, nullptr, 0, -1, nullptr, nullptr, one.p[0], 0, one.p[0], 0, 64, st);
       }},
      {"vemo_real_solve_at",
       [&](int *st) {
         return vemo_real_solve_at(f.ptrs(), 3, nullptr, 0, 0, nullptr, nullptr, nullptr, 0, one.p[0], 0, 64, st);
       }},
      {"vemo_rur_coords",
       [&](int *st) {
         return vemo_rur_coords(f.ptrs(), 3, nullptr, 0, 0, nullptr, nullptr, -1, nullptr, nullptr, nullptr, nullptr,
                                64, 1, 0, st);
       }},
      {"vemo_rur_coords",
       [&](int *st) {
         // The arrays are there but the integer inside is null, so the entry has to check each
         // element and not just the array pointers.
         return vemo_rur_coords(f.ptrs(), 3, nullptr, 0, 0, nullptr, nullptr, 1, nullp, e, nullp, e, 64, 1, 0, st);
       }},
      {"vemo_signs_at",
       [&](int *st) {
         return vemo_signs_at(f.ptrs(), 3, -1, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                              nullptr, nullptr, 1, 0, st);
       }},
      {"vemo_signs_at",
       [&](int *st) {
         // Lengths for known gcds come without their coefficients, a pair that makes sense only
         // together.
         return vemo_signs_at(f.ptrs(), 3, 1, two, f.ptrs(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, two,
                              nullptr, 1, 0, st);
       }},
      {"vemo_signs_at",
       [&](int *st) {
         return vemo_signs_at(f.ptrs(), 3, 0, nullptr, nullptr, 1, nullptr, e, nullptr, e, nullptr, 0, nullptr, nullptr,
                              1, 0, st);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry);
    int st = 0;
    vemo_real_t *r = c.call(&st);
    ASSERT_TRUE(r != nullptr);
    EXPECT_EQ(st, VEMO_BADINPUT);
    EXPECT_EQ(r->status, VEMO_BADINPUT);
    EXPECT_EQ(vemo_real_nsols(r), 0);
    EXPECT_TRUE(r->roots == nullptr && r->coords == nullptr);
    // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
    // message starts with the entry's name.
    EXPECT_EQ(std::string(vemo_last_error_msg()).rfind(std::string(c.entry) + ": ", 0), 0u) << vemo_last_error_msg();
    vemo_real_free(r);
  }
}

// Every host allocation of an entry fails in turn until the call succeeds:
// the handle's own allocation gives null, a later one a handle with -6 and
// no contents (the leak checker sees the rest).
TEST_F(VemoReal, EveryCopyMayFail) {
  vemo_rur_qq_t *h = handle_of(kSqrt23);
  Cubic c;
  const Ints polys({0, 1, -1, 0, 1}), f({-2, 0, 1}), num({0, 1}), lo({1}), hi({3}), fl({-2, 0, 1, 0, 0, 1});
  const int lens[2] = {2, 3}, nlens[1] = {2};
  struct Entry {
    const char *name;
    std::function<vemo_real_t *(int *)> call;
  };
  const Entry entries[] = {
      {"solve", [&](int *st) { return vemo_real_solve(h, 0, 64, 1, st); }},
      {"flat",
       [&](int *st) {
         const int flens[2] = {3, 3};
         return vemo_real_solve_flat(2, 2, flens, fl.ptrs(), nullptr, 0, nullptr, 1, 64, 1, 0, st);
       }},
      {"at",
       [&](int *st) {
         return vemo_real_solve_at(f.ptrs(), 3, nullptr, 0, 1, nlens, num.ptrs(), lo.p[0], 0, hi.p[0], -1, 64, st);
       }},
      {"coords",
       [&](int *st) {
         return vemo_rur_coords(c.f.ptrs(), 4, nullptr, 0, 1, nlens, num.ptrs(), 3, c.lm.data(), c.le.data(),
                                c.um.data(), c.ue.data(), 64, 1, 0, st);
       }},
      {"signs",
       [&](int *st) {
         return vemo_signs_at(c.f.ptrs(), 4, 2, lens, polys.ptrs(), 3, c.lm.data(), c.le.data(), c.um.data(),
                              c.ue.data(), nullptr, 0, nullptr, nullptr, 1, 0, st);
       }},
  };
  for (const Entry &e : entries) {
    SCOPED_TRACE(e.name);
    int k = 1;
    // Round k makes the k-th host allocation fail. As k grows, the failure moves through the call
    // until it lies beyond the last allocation and the call succeeds.
    for (;; k++) {
      vemo_test_fail_alloc(k);
      int st = 0;
      vemo_real_t *r = e.call(&st);
      // Disarms the failure before any check runs and returns the number of allocations counted.
      // On success this must be below k, which shows that the armed one was not reached.
      const int allocs = vemo_test_fail_alloc(0);
      if (st == 1) {
        EXPECT_GT(vemo_real_nsols(r), 0);
        EXPECT_LT(allocs, k);
        vemo_real_free(r);
        break;
      }
      EXPECT_EQ(st, VEMO_NOMEM) << k;
      EXPECT_EQ(vemo_last_error_code(), VEMO_NOMEM);
      EXPECT_EQ(memory_depth(), 0);
      if (k == 1) {
        EXPECT_TRUE(r == nullptr);
      } else {
        ASSERT_TRUE(r != nullptr);
        EXPECT_EQ(vemo_real_nsols(r), 0);
        EXPECT_TRUE(r->roots == nullptr && r->coords == nullptr && r->gcd_lens == nullptr);
        vemo_real_free(r);
      }
      // Ends the loop if an entry keeps failing, which would otherwise go on for ever.
      ASSERT_LT(k, 50);
    }
    // At least two different allocations have failed by then, so both branches above have run: the
    // handle itself and something it holds.
    EXPECT_GE(k, 3);
  }
  // The interval values: null on every failure.
  mpfi_t x;
  mpfi_init2(x, 64);
  mpfi_set_d(x, 1.5);
  int k = 1;
  for (;; k++) {
    vemo_test_fail_alloc(k);
    vemo_eval_t *v = vemo_eval_bfi(2, lens, polys.ptrs(), x, 64);
    vemo_test_fail_alloc(0);
    if (v) {
      vemo_eval_bfi_free(v);
      break;
    }
    EXPECT_EQ(vemo_last_error_code(), VEMO_NOMEM);
    ASSERT_LT(k, 20);
  }
  EXPECT_GE(k, 3);
  __mpfi_struct cs[2];
  for (auto &y : cs) {
    mpfi_init2(&y, 64);
    mpfi_set_ui(&y, 1);
  }
  for (k = 1;; k++) {
    vemo_test_fail_alloc(k);
    vemo_eval_t *v = vemo_eval_bfi_coeffs(cs, 1, x, 64);
    vemo_test_fail_alloc(0);
    if (v) {
      // Both coefficients are 1, so the value at 3/2 is 1 + 3/2 = 5/2, which is exact at 64 bits.
      EXPECT_EQ(mpfr_cmp_d(vemo_eval_bfi_ptr(v, 0, 0), 2.5), 0);
      vemo_eval_bfi_free(v);
      break;
    }
    EXPECT_EQ(vemo_last_error_code(), VEMO_NOMEM);
    ASSERT_LT(k, 20);
  }
  EXPECT_GE(k, 3);
  for (auto &y : cs) mpfi_clear(&y);
  mpfi_clear(x);
  // The conversion of a RUR handle: null on every failure.
  for (k = 1;; k++) {
    vemo_test_fail_alloc(k);
    // handle_of also expects its read to succeed, so the armed failure has to strike the
    // conversion and not the parsing.
    vemo_rur_qq_t *q = handle_of(kSqrt23);
    vemo_test_fail_alloc(0);
    if (q) {
      vemo_rur_qq_free(q);
      break;
    }
    EXPECT_EQ(vemo_last_error_code(), VEMO_NOMEM);
    ASSERT_LT(k, 50);
  }
  EXPECT_GE(k, 10);
  vemo_rur_qq_free(h);
}

// An interrupt raised by the host's hook after N polls: -7, the heap back at
// its mark, nothing leaked.
int polls_left = 0;
// The hook takes no argument, so its countdown is a global. It raises once, on the poll that
// reaches 0; later polls see negative values and return. The counter is not atomic, which suits
// the single-threaded calls of this test.
void interrupt_after(void) {
  if (--polls_left == 0) sarn_raise(SARN_EINTR, "interrupted by the host");
}

TEST_F(VemoReal, Interrupts) {
  // A larger component: f = prod (t - i), i = -12..12, x = t^2 (sep 1).
  std::vector<long> f = {1};
  // Each round multiplies f by (t - i): the shifted copy is t f and the second term is -i f. From
  // {1}, i = -12 gives {12, 1} and i = -11 gives {132, 23, 1}. The final absolute values add up to
  // (1 + 1)(1 + 4)...(1 + 144), below 8e17, which fits a 64-bit long. Going on to 13 would not
  // fit: the coefficient of t would be (13!)^2, about 3.9e19.
  for (long i = -12; i <= 12; i++) {
    std::vector<long> g(f.size() + 1, 0);
    for (size_t j = 0; j < f.size(); j++) {
      g[j + 1] += f[j];
      g[j] -= i * f[j];
    }
    f = g;
  }
  std::string text = "sep 1\nmult 1\nden 1 1\nf " + std::to_string(f.size()) + " den 1";
  for (long v : f) text += " " + std::to_string(v);
  text += "\nnum 2 3 den 1 0 0 1\n";
  vemo_rur_qq_t *h = handle_of(text.c_str());
  ASSERT_TRUE(h != nullptr);
  // The same parts flat, the roots -12..12 as exact points, t^2 and t^2 - 2
  // for the signs and the values.
  std::vector<long> flat = f;
  flat.insert(flat.end(), {0, 0, 1});
  const Ints F(f), fl(flat), sq({0, 0, 1, -2, 0, 1}), one({1});
  std::vector<long> ints;
  for (long i = -12; i <= 12; i++) ints.push_back(i);
  const Ints pts(ints);
  const std::vector<int> zeros(25, 0);
  // f has 26 coefficients for its degree 25, followed by the three of t^2. nlens takes just the
  // first polynomial of sq, slens both.
  const int flens[2] = {(int)f.size(), 3}, nlens[1] = {3}, slens[2] = {3, 3};
  mpfi_t x;
  mpfi_init2(x, 64);
  mpfi_set_d(x, 1.5);
  __mpfi_struct cs[26];
  for (int i = 0; i < 26; i++) {
    mpfi_init2(&cs[i], 300);
    mpfi_set_si(&cs[i], f[(size_t)i]);
  }
  struct Entry {
    const char *name;
    bool must;                      // large enough to take the first polls
    std::function<int(void)> call;  // the status, 1 with the right result
  };
  // A run with status 1 but the wrong number of solutions becomes -100, which is neither success
  // nor an interrupt and so fails the check in the loop. The handle is freed in every case.
  auto real = [](vemo_real_t *r, int n) {
    const int st = r->status == 1 && vemo_real_nsols(r) != n ? -100 : r->status;
    vemo_real_free(r);
    return st;
  };
  // These entries return no handle on failure, so the status comes from the last error.
  auto eval = [](vemo_eval_t *v) {
    const int st = v ? 1 : vemo_last_error_code();
    if (v) vemo_eval_bfi_free(v);
    return st;
  };
  const Entry entries[] = {
      {"solve", true, [&] { return real(vemo_real_solve(h, 0, 300, 1, nullptr), 25); }},
      {"flat", true,
       [&] {
         return real(vemo_real_solve_flat(2, 2, flens, fl.ptrs(), nullptr, 1, one.ptrs(), 1, 300, 1, 1, nullptr), 25);
       }},
      {"at", true,
       [&] {
         // Index 3 is the point -12 + 3 = -9, given as both ends, so exactly one solution is
         // expected.
         return real(vemo_real_solve_at(F.ptrs(), F.n(), nullptr, 0, 1, nlens, sq.ptrs(), pts.p[3], 0, pts.p[3], 0, 300,
                                        nullptr),
                     1);
       }},
      {"coords", true,
       [&] {
         return real(vemo_rur_coords(F.ptrs(), F.n(), nullptr, 0, 1, nlens, sq.ptrs(), 25, pts.ptrs(), zeros.data(),
                                     pts.ptrs(), zeros.data(), 300, 1, 1, nullptr),
                     25);
       }},
      {"signs", true,
       [&] {
         return real(vemo_signs_at(F.ptrs(), F.n(), 2, slens, sq.ptrs(), 25, pts.ptrs(), zeros.data(), pts.ptrs(),
                                   zeros.data(), nullptr, 0, nullptr, nullptr, 1, 1, nullptr),
                     25);
       }},
      {"eval", false, [&] { return eval(vemo_eval_bfi(2, slens, sq.ptrs(), x, 300)); }},
      {"eval coefficients", true, [&] { return eval(vemo_eval_bfi_coeffs(cs, 25, x, 300)); }},
  };
  vemo_heap *hp = sarn_default_heap();
  // Taken before any call, so that each run can be compared with it: an interrupt that left a mark
  // behind would show up as a higher count.
  const int marks = hp->nb_marks;
  for (const Entry &e : entries) {
    SCOPED_TRACE(e.name);
    int interrupted = 0;
    // Small values stop a call at its first polls, large ones deep inside or not at all. A call
    // that ends before its n-th poll must give the full result with status 1.
    for (int n : {1, 2, 3, 5, 8, 13, 40, 200, 1000}) {
      SCOPED_TRACE(n);
      polls_left = n;
      // The hook is set around the call alone, so the checks and frees that follow cannot be
      // interrupted.
      sarn_set_check_interrupt(interrupt_after);
      const int st = e.call();
      sarn_set_check_interrupt(nullptr);
      if (st == VEMO_INTERRUPTED) {
        interrupted++;
        EXPECT_STREQ(vemo_last_error_msg(), "interrupted by the host");
      } else {
        EXPECT_EQ(st, 1);
      }
      EXPECT_EQ(hp->nb_marks, marks);
      EXPECT_EQ(memory_depth(), 0);
    }
    // Without this, an entry that does not poll at all would pass with plain successes.
    if (e.must) EXPECT_GE(interrupted, 1);
  }
  for (auto &c : cs) mpfi_clear(&c);
  mpfi_clear(x);
  vemo_rur_qq_free(h);
}

// Two host threads solve different components at once, each many times:
// their results equal the serial ones.
std::string text_of(vemo_real_t *r) {
  std::string s = std::to_string(r->status) + ":" + std::to_string(vemo_real_nsols(r));
  char buf[256];
  for (int i = 0; i < vemo_real_nsols(r); i++)
    for (int j = 0; j < vemo_real_nvars(r); j++) {
      // Thirty digits after the point are fewer than the 38 or so that 128 bits hold, so the texts
      // compare values closely, not bit for bit.
      mpfr_snprintf(buf, sizeof buf, " %.30Re,%.30Re", vemo_real_coord_ptr(r, i, j, 0),
                    vemo_real_coord_ptr(r, i, j, 1));
      s += buf;
    }
  return s;
}

TEST_F(VemoReal, TwoHostThreads) {
  vemo_rur_qq_t *a = handle_of(kSqrt23), *b = handle_of(kNoReal);
  Cubic c;
  const Ints polys({0, 1, -1, 0, 1});
  const int lens[2] = {2, 3};
  // The call itself asks for two threads, so the engine's own threads run while the other host
  // thread is solving.
  auto solve_a = [&] {
    vemo_real_t *r = vemo_real_solve(a, 0, 128, 2, nullptr);
    std::string s = text_of(r);
    vemo_real_free(r);
    return s;
  };
  auto signs = [&] {
    vemo_real_t *r = vemo_signs_at(c.f.ptrs(), 4, 2, lens, polys.ptrs(), 3, c.lm.data(), c.le.data(), c.um.data(),
                                   c.ue.data(), nullptr, 0, nullptr, nullptr, 2, 0, nullptr);
    std::string s = text_of(r);
    vemo_real_free(r);
    r = vemo_real_solve(b, 0, 64, 1, nullptr);
    s += "|" + text_of(r);
    vemo_real_free(r);
    return s;
  };
  const std::string sa = solve_a(), sb = signs();
  // Checks that the serial reference is a real result with four solutions; otherwise equal
  // failures in the threads would count as agreement.
  ASSERT_EQ(sa.substr(0, 4), "1:4 ");
  std::atomic<int> mismatches{0};
  std::thread t1([&] {
    for (int i = 0; i < 8; i++)
      if (solve_a() != sa) mismatches++;
  });
  std::thread t2([&] {
    for (int i = 0; i < 8; i++)
      if (signs() != sb) mismatches++;
  });
  // Both joins come before the count is read and the handles are freed, since the threads use a, b
  // and c by reference.
  t1.join();
  t2.join();
  EXPECT_EQ(mismatches.load(), 0);
  vemo_rur_qq_free(a);
  vemo_rur_qq_free(b);
}

}  // namespace
