// Signs of polynomials at the real roots of f: exact zeros through gcds
// (computed or handed in), nonzero signs from enclosures, roots given as
// points, the sequence rule, skipped polynomials without a sign, the gcds
// handed back or emptied after a failure, a multiple root of f, one thread
// against eight, and every sign checked against coordinate boxes computed
// independently.
#include "rur/rur_signs.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfi.h>

#include <vector>

#include "poly/dup_support.h"
#include "realroots/dsc.h"
#include "realroots/dsc_poly.h"
#include "runtime/sarn_error.h"
#include "runtime/sarn_init.h"
#include "runtime/sarn_pool.h"
#include "rur/rur_real.h"
#include "test_support.h"
#include "types/dyad.h"

namespace {

class RurSigns : public InComputation {
 public:
  void poly(dup_bz *P, std::vector<long> c) {
    vec_bz_init(P);
    vec_bz_resize(P, (int)c.size(), 0);
    for (size_t i = 0; i < c.size(); i++) mpz_set_si(&P->data[i], c[i]);
    dup_bz_normalize(P);
  }
  dup_bz P(std::vector<long> c) {
    dup_bz r;
    poly(&r, c);
    return r;
  }
  dup_bz mul(const dup_bz &a, const dup_bz &b) {
    dup_bz r;
    vec_bz_init(&r);
    dup_bz_mul_school(&r, &a, &b);
    return r;
  }
  bup_bz list(std::vector<dup_bz> ps) {
    bup_bz L;
    bup_bz_init(&L);
    bup_bz_resize(&L, (int)ps.size(), 0);
    for (size_t i = 0; i < ps.size(); i++) vec_bz_set(&L.data[i], &ps[i]);
    return L;
  }
  // The root (lo_n 2^lo_e, hi_n 2^hi_e); a point when both are equal.
  static dsc_root root(long lo_n, int lo_e, long hi_n, int hi_e) {
    dsc_root r;
    dyad_init(&r.lo);
    dyad_init(&r.hi);
    dyad_set_si_2exp(&r.lo, (int)lo_n, lo_e);
    dyad_set_si_2exp(&r.hi, (int)hi_n, hi_e);
    r.exact = dyad_cmp(&r.lo, &r.hi) == 0;
    return r;
  }
  static int sign(const rur_real &r, int i, int k) {
    const bfi *b = &r.coordinates.data[i * r.nvars + k];
    EXPECT_TRUE(mpfr_equal_p(&b->left, &b->right)) << "not a point";
    return mpfr_sgn(&b->left);
  }
  static std::vector<int> column(const rur_real &r, int k) {
    std::vector<int> c;
    for (int i = 0; i < r.nsols; i++) c.push_back(sign(r, i, k));
    return c;
  }
  // Every output root interval still isolates a root of f: a point that is
  // a root, or a sign change of f over the interval.
  void roots_hold(const rur_real &r, const dup_bz &f) {
    for (int i = 0; i < r.nsols; i++) {
      const bfi *I = &r.roots.data[i];
      dyad a, b;
      dyad_init(&a);
      dyad_init(&b);
      dyad_set_mpfr(&a, &I->left);
      dyad_set_mpfr(&b, &I->right);
      int sa = dsc_bz_sgn_dyad(&f, &a), sb = dsc_bz_sgn_dyad(&f, &b);
      if (dyad_cmp(&a, &b) == 0)
        EXPECT_EQ(sa, 0) << i;
      else
        EXPECT_EQ(sa * sb, -1) << i;
      const bfi *d = &r.den_values.data[i];
      EXPECT_TRUE(mpfr_cmp_ui(&d->left, 1) == 0 && mpfr_cmp_ui(&d->right, 1) == 0) << i;
    }
  }
};

// f = t^3 - 2t with roots -sqrt 2, 0, sqrt 2.
TEST_F(RurSigns, ZerosByGcdsAndSignsByEnclosures) {
  dup_bz f = P({0, -2, 0, 1});
  dup_bz empty;
  vec_bz_init(&empty);
  // 3f, t, t^2 - 1, t - 5, empty, -7, t^2 - 2 (zero at two roots, not at 0)
  bup_bz ps = list({P({0, -6, 0, 3}), P({0, 1}), P({-1, 0, 1}), P({-5, 1}), empty, P({-7}), P({-2, 0, 1})});
  std::vector<dsc_root> roots = {root(-2, 0, -1, 0), root(-1, -1, 1, -1), root(1, 0, 2, 0)};
  for (int threads : {1, 8}) {
    sarn_threads_set_nb(threads);
    bup_bz g;
    bup_bz_init(&g);
    bup_bz_resize(&g, 7, 0);
    rur_real r;
    rur_real_init(&r);
    ASSERT_EQ(rur_signs_at(&r, roots.data(), 3, &f, &ps, nullptr, 0, threads, &g, 1), 1) << sarn_last_error_msg();
    ASSERT_EQ(r.nsols, 3);
    ASSERT_EQ(r.nvars, 7);
    EXPECT_EQ(r.bits, 0);
    EXPECT_EQ(column(r, 0), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(column(r, 1), (std::vector<int>{-1, 0, 1}));
    EXPECT_EQ(column(r, 2), (std::vector<int>{1, -1, 1}));
    EXPECT_EQ(column(r, 3), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(column(r, 4), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(column(r, 5), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(column(r, 6), (std::vector<int>{0, -1, 0}));
    roots_hold(r, f);
    // The gcds computed are handed back: f (primitive), t, 1, t^2 - 2.
    EXPECT_EQ(g.data[0].dim, 4);
    EXPECT_EQ(g.data[1].dim, 2);
    EXPECT_EQ(g.data[6].dim, 3);
    sarn_threads_set_nb(1);
  }
}

// A polynomial that is a multiple of f with the skip flag: only a gcd
// handed in can decide it (its column is 0 from the set-up); without it the
// polynomial has no sign and the computation ends with an error.
TEST_F(RurSigns, MultipleOfFDecidedAtSetUpFromAGivenGcd) {
  dup_bz f = P({0, -2, 0, 1});
  bup_bz ps = list({P({0, 10, 0, -5}), P({1, 1})});
  std::vector<dsc_root> roots = {root(-2, 0, -1, 0), root(-1, -1, 1, -1), root(1, 0, 2, 0)};
  int skip[2] = {1, 0};
  bup_bz g;
  bup_bz_init(&g);
  bup_bz_resize(&g, 2, 0);
  vec_bz_set(&g.data[0], &f);
  rur_real r;
  rur_real_init(&r);
  ASSERT_EQ(rur_signs_at(&r, roots.data(), 3, &f, &ps, skip, 0, 1, &g, 0), 1) << sarn_last_error_msg();
  EXPECT_EQ(column(r, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(column(r, 1), (std::vector<int>{-1, 1, 1}));
  // The gcd given stays as it was, the one computed is handed back.
  EXPECT_EQ(g.data[0].dim, 4);
  EXPECT_EQ(mpz_cmp_si(&g.data[0].data[1], -2), 0);
  EXPECT_EQ(g.data[1].dim, 1);

  // Without the gcd: no sign at the first root, the gcd entry that was
  // empty on input is empty again, out is fresh.
  bup_bz g2;
  bup_bz_init(&g2);
  bup_bz_resize(&g2, 2, 0);
  EXPECT_EQ(rur_signs_at(&r, roots.data(), 3, &f, &ps, skip, 0, 2, &g2, 0), SARN_EINTERNAL);
  EXPECT_STREQ(sarn_last_error_msg(), "polynomial 0 has no sign at root 0");
  EXPECT_EQ(g2.data[0].dim, 0);
  EXPECT_EQ(g2.data[1].dim, 0);
  EXPECT_EQ(r.nsols, 0);
  EXPECT_EQ(r.nvars, 0);
  EXPECT_EQ(r.coordinates.dim, 0);

  // Without the skip flag the gcd decides it after the first enclosures.
  ASSERT_EQ(rur_signs_at(&r, roots.data(), 3, &f, &ps, nullptr, 0, 1, nullptr, 0), 1);
  EXPECT_EQ(column(r, 0), (std::vector<int>{0, 0, 0}));
}

// Root 0 given as a point: every sign there is the exact one.
TEST_F(RurSigns, PointRootsAreDecidedExactly) {
  dup_bz f = P({0, -2, 0, 1});
  // t^2 + t, t - 1, 2^-70 + t (positive by a margin below any start
  // precision), skipped t^3 (decided without any gcd)
  dup_bz tiny;
  vec_bz_init(&tiny);
  vec_bz_resize(&tiny, 2, 0);
  mpz_set_ui(&tiny.data[0], 1);
  mpz_set_ui(&tiny.data[1], 1);
  mpz_mul_2exp(&tiny.data[1], &tiny.data[1], 70);
  bup_bz ps = list({P({0, 1, 1}), P({-1, 1}), tiny, P({0, 0, 0, 1})});
  std::vector<dsc_root> roots = {root(0, 0, 0, 0), root(1, 0, 2, 0)};
  int skip[4] = {0, 0, 0, 1};
  rur_real r;
  rur_real_init(&r);
  ASSERT_EQ(rur_signs_at(&r, roots.data(), 2, &f, &ps, skip, 0, 1, nullptr, 1), 1) << sarn_last_error_msg();
  EXPECT_EQ(sign(r, 0, 0), 0);
  EXPECT_EQ(sign(r, 0, 1), -1);
  EXPECT_EQ(sign(r, 0, 2), 1);
  EXPECT_EQ(sign(r, 0, 3), 0);
  EXPECT_EQ(sign(r, 1, 3), 1);
  EXPECT_TRUE(mpfr_zero_p(&r.roots.data[0].left) && mpfr_zero_p(&r.roots.data[0].right));
  roots_hold(r, f);
}

// (1, undecided, -1): with the sequence flag the middle sign is 0 without
// being decided (t^2 - 2 is skipped and vanishes at +-sqrt 2); without the
// flag it has no sign.
TEST_F(RurSigns, SequenceRuleTurnsAnUndecidedSignBetweenOppositeSignsIntoZero) {
  dup_bz f = P({0, -2, 0, 1});
  bup_bz ps = list({P({1}), P({-2, 0, 1}), P({-1})});
  std::vector<dsc_root> roots = {root(-2, 0, -1, 0), root(-1, -1, 1, -1), root(1, 0, 2, 0)};
  int skip[3] = {0, 1, 0};
  rur_real r;
  rur_real_init(&r);
  ASSERT_EQ(rur_signs_at(&r, roots.data(), 3, &f, &ps, skip, 1, 1, nullptr, 0), 1) << sarn_last_error_msg();
  EXPECT_EQ(column(r, 1), (std::vector<int>{0, -1, 0}));
  // Undecided roots were never refined for it: still the given width 1.
  EXPECT_EQ(mpfr_cmp_si(&r.roots.data[0].left, -2), 0);
  EXPECT_EQ(mpfr_cmp_si(&r.roots.data[2].right, 2), 0);
  EXPECT_EQ(rur_signs_at(&r, roots.data(), 3, &f, &ps, skip, 0, 1, nullptr, 0), SARN_EINTERNAL);
  EXPECT_STREQ(sarn_last_error_msg(), "polynomial 1 has no sign at root 0");
}

// f = (t - 1)^3 and the interval [0, 2]: (t - 1)^2 and -(t - 1)^2 (t + 3)
// vanish at 1, t + 1 is positive; with the gcds computed and handed in.
TEST_F(RurSigns, MultipleRootOfF) {
  dup_bz f = P({-1, 3, -3, 1});
  dup_bz sq = P({1, -2, 1});
  bup_bz ps = list({sq, mul(P({-3, -1}), sq), P({1, 1}), P({-1, 0, 1})});
  std::vector<dsc_root> roots = {root(0, 0, 2, 0)};
  for (int given : {0, 1}) {
    bup_bz g;
    bup_bz_init(&g);
    bup_bz_resize(&g, 4, 0);
    if (given) {
      vec_bz_set(&g.data[0], &sq);
      vec_bz_set(&g.data[1], &sq);
    }
    rur_real r;
    rur_real_init(&r);
    ASSERT_EQ(rur_signs_at(&r, roots.data(), 1, &f, &ps, nullptr, 0, 1, &g, 1), 1) << sarn_last_error_msg();
    EXPECT_EQ(sign(r, 0, 0), 0) << given;
    EXPECT_EQ(sign(r, 0, 1), 0) << given;
    EXPECT_EQ(sign(r, 0, 2), 1) << given;
    EXPECT_EQ(sign(r, 0, 3), 0) << given;
    // The gcds handed back are gcd(f, p), not their squarefree parts.
    EXPECT_EQ(g.data[0].dim, 3);
    EXPECT_EQ(g.data[1].dim, 3);
  }
}

TEST_F(RurSigns, ErrorsAndEmptyInput) {
  dup_bz f = P({0, -2, 0, 1});
  bup_bz ps = list({P({0, 1}), P({1})});
  rur_real r;
  rur_real_init(&r);
  ASSERT_EQ(rur_signs_at(&r, nullptr, 0, &f, &ps, nullptr, 0, 1, nullptr, 1), 1);
  EXPECT_EQ(r.nsols, 0);
  EXPECT_EQ(r.nvars, 2);
  EXPECT_EQ(r.coordinates.dim, 0);
  dup_bz c = P({5});
  EXPECT_EQ(rur_signs_at(&r, nullptr, 0, &c, &ps, nullptr, 0, 1, nullptr, 0), SARN_EINPUT);
  EXPECT_STREQ(sarn_last_error_msg(), "f is constant");
  EXPECT_EQ(rur_signs_at(&r, nullptr, -1, &f, &ps, nullptr, 0, 1, nullptr, 0), SARN_EINPUT);
  EXPECT_STREQ(sarn_last_error_msg(), "a negative number of roots");
  bup_bz g;
  bup_bz_init(&g);
  bup_bz_resize(&g, 1, 0);
  std::vector<dsc_root> roots = {root(-2, 0, -1, 0)};
  EXPECT_EQ(rur_signs_at(&r, roots.data(), 1, &f, &ps, nullptr, 0, 1, &g, 0), SARN_EINPUT);
  // The check's messages pass through.
  struct {
    dsc_root second;
    const char *msg;
  } cases[] = {
      {root(3, -1, 1, 0), "interval 1: lo > hi"},
      {root(1, 0, 1, 0), "interval 1: the point is not a root of f"},
      {root(1, -2, 1, -1), "interval 1: f has the same sign inside both bounds, no root in the open interval"},
  };
  for (auto &cs : cases) {
    dsc_root two[2] = {root(-2, 0, -1, 0), cs.second};
    EXPECT_EQ(rur_signs_at(&r, two, 2, &f, &ps, nullptr, 0, 1, nullptr, 1), SARN_EINPUT);
    EXPECT_STREQ(sarn_last_error_msg(), cs.msg);
    EXPECT_EQ(r.nsols, 0);
  }
}

// A component of degree 64 (f = prod (t^2 - k), k = 1..32, with rational
// roots at the squares) and 12 numerators, a third sharing a factor with f:
// the signs on 8 threads equal those on 1 thread and those read off the
// 128-bit boxes of the real solutions (denominator 1) wherever a box
// excludes 0; a box holding 0 is an exact zero.
TEST_F(RurSigns, HostStyleRunAgainstCoordinateBoxes) {
  dup_bz f = P({1});
  for (int k = 1; k <= 32; k++) f = mul(f, P({-k, 0, 1}));
  std::vector<dup_bz> nums;
  gmp_randstate_t st;
  gmp_randinit_default(st);
  gmp_randseed_ui(st, 40);
  for (int j = 0; j < 12; j++) {
    dup_bz p;
    vec_bz_init(&p);
    int d = 3 + j % 5;
    vec_bz_resize(&p, d + 1, 0);
    for (int e = 0; e <= d; e++) {
      mpz_urandomb(&p.data[e], st, 20);
      mpz_sub_ui(&p.data[e], &p.data[e], 1 << 19);
    }
    if (mpz_sgn(&p.data[d]) == 0) mpz_set_ui(&p.data[d], 1);
    if (j % 3 == 0) p = mul(p, P({-(j + 1), 0, 1}));  // shares t^2 - (j + 1) with f
    nums.push_back(p);
  }
  gmp_randclear(st);
  bup_bz ps = list(nums);
  dup_bz one = P({1});
  rur_real box;
  rur_real_init(&box);
  ASSERT_EQ(rur_real_solve(&box, &f, &one, &ps, nullptr, 128, nullptr, 1), 1);
  ASSERT_EQ(box.nsols, 64);
  std::vector<dsc_root> roots(64);
  for (int i = 0; i < 64; i++) {
    dyad_init(&roots[i].lo);
    dyad_init(&roots[i].hi);
    dyad_set_mpfr(&roots[i].lo, &box.roots.data[i].left);
    dyad_set_mpfr(&roots[i].hi, &box.roots.data[i].right);
    roots[i].exact = dyad_cmp(&roots[i].lo, &roots[i].hi) == 0;
  }
  rur_real r1, r8;
  rur_real_init(&r1);
  rur_real_init(&r8);
  ASSERT_EQ(rur_signs_at(&r1, roots.data(), 64, &f, &ps, nullptr, 0, 1, nullptr, 1), 1) << sarn_last_error_msg();
  sarn_threads_set_nb(8);
  ASSERT_EQ(rur_signs_at(&r8, roots.data(), 64, &f, &ps, nullptr, 0, 8, nullptr, 1), 1) << sarn_last_error_msg();
  sarn_threads_set_nb(1);
  int zeros = 0;
  for (int i = 0; i < 64; i++)
    for (int k = 0; k < 12; k++) {
      int s = sign(r1, i, k);
      EXPECT_EQ(s, sign(r8, i, k)) << i << " " << k;
      const bfi *b = &box.coordinates.data[i * 12 + k];
      int bs = mpfr_sgn(&b->left) == mpfr_sgn(&b->right) ? mpfr_sgn(&b->left) : 2;
      if (bs != 2) EXPECT_EQ(s, bs) << i << " " << k;
      if (s == 0) zeros++;
    }
  EXPECT_GE(zeros, 8);  // t^2 - (j + 1) vanishes at two roots, j = 0, 3, 6, 9
  roots_hold(r1, f);
}

}  // namespace
