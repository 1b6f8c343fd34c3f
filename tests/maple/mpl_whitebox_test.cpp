// The plug-in's hidden helpers, on its object linked with the shared core
// library and the stand-in of maplec: the output bridge's buffer and its
// other threads, the interval vectors from dyadic ends, the int readings of
// vectors, the flattening of lists and bivariate polynomials, the builders'
// records, adopting results, and the interrupt check after a computation.
#include <gmp.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <mpfi.h>
#include <mpfr.h>
#include <stdlib.h>

#include <string>
#include <thread>

#include "maplec_control.h"
#include "torvel_mpl_impl.h"

namespace {

MKernelVector kv = nullptr;

class Session : public ::testing::Environment {
 public:
  void SetUp() override {
    kv = maplec_session_start();
    ASSERT_NE(kv, nullptr);
    ALGEB one = nullptr;
    ASSERT_EQ(maplec_call(kv, vk_init, 0, nullptr, &one), MAPLEC_RETURNED);
    EXPECT_STREQ(maplec_text(kv, one), "1");
  }
  void TearDown() override {
    vk_free_all();
    EXPECT_EQ(maplec_foreign_calls(kv), 0) << maplec_foreign_log(kv);
    EXPECT_EQ(maplec_session_end(kv), 0);
  }
};

::testing::Environment *const session = ::testing::AddGlobalTestEnvironment(new Session);

// A new integer handle holding the decimal value.
int Z(const char *decimal) {
  const int h = vk_new_z();
  EXPECT_EQ(mpz_set_str((mpz_ptr)vk_lookup(h, VK_Z), decimal, 10), 0);
  return h;
}

// A new vector handle of the decimal values.
int V(std::initializer_list<const char *> values) {
  const int v = vk_new_vec(), z = vk_new_z();
  int i = 0;
  for (const char *s : values) {
    mpz_set_str((mpz_ptr)vk_lookup(z, VK_Z), s, 10);
    EXPECT_EQ(vk_vec_set(v, i++, z), 1);
  }
  vk_free(z);
  return v;
}

TEST(MplOutput, CutsLongTextAndPrintsPercentSignsUnchanged) {
  maplec_transcript_clear(kv);
  std::string big(60000, 'x');
  big[0] = 'a';
  vk_output(stderr, "%s", big.c_str());
  const std::string got = maplec_transcript(kv);
  EXPECT_EQ(got.size(), 49999u);
  EXPECT_EQ(got, big.substr(0, 49999));
  maplec_transcript_clear(kv);
  vk_output(stderr, "%s|%d%%", "50%s%n", 3);
  EXPECT_EQ(std::string(maplec_transcript(kv)), "50%s%n|3%");
  maplec_transcript_clear(kv);
}

TEST(MplOutput, OtherThreadsWriteToStandardError) {
  maplec_transcript_clear(kv);
  const long printed = maplec_calls(kv, MAPLEC_PRINTF);
  std::thread t([] {
    std::string big(300, 'y');  // past a small buffer
    big += "\n";
    vk_output(stdout, "%s", "a pool job's line\n");
    vk_output(stdout, "%s", big.c_str());
  });
  t.join();
  EXPECT_EQ(maplec_calls(kv, MAPLEC_PRINTF), printed);
  EXPECT_EQ(maplec_foreign_calls(kv), 0);
  EXPECT_EQ(std::string(maplec_transcript(kv)), "");
}

// The interval [m 2^e] end as MPFR would hold it exactly.
bool end_is(mpfr_srcptr x, const char *m, long e) {
  mpz_t a;
  mpz_init_set_str(a, m, 10);
  mpfr_t y;
  mpfr_init2(y, (mpfr_prec_t)mpz_sizeinbase(a, 2) + 2);
  const int exact = mpfr_set_z_2exp(y, a, e, MPFR_RNDN) == 0;
  const bool same = exact && mpfr_equal_p(x, y);
  mpfr_clear(y);
  mpz_clear(a);
  return same;
}

TEST(MplMpfiVec, DyadicEndsExactOthersRoundedOutward) {
  const char *big = "1606938044258990275541962092341162602522202993782792835301377";  // 2^200 + 1
  const int lm = V({"3", "-7", big, "5", "1", "-1"}), hm = V({"5", "7", big, "5", "1", "-1"});
  const int le = V({"-1", "0", "-300", "2147483647", "-2147483648", "2147483647"});
  const int he = V({"-1", "10", "-300", "2147483647", "-2147483648", "2147483647"});
  mpfi_ptr x = vk_mpfi_vec(lm, le, hm, he, 6, 10);
  ASSERT_NE(x, nullptr);
  // Exact: precision at least both mantissas' bit sizes (201 for 2^200 + 1).
  EXPECT_TRUE(end_is(&x[0].left, "3", -1));
  EXPECT_TRUE(end_is(&x[0].right, "5", -1));
  EXPECT_TRUE(end_is(&x[1].left, "-7", 0));
  EXPECT_TRUE(end_is(&x[1].right, "7", 10));
  EXPECT_GE(mpfi_get_prec(&x[2]), 201);
  EXPECT_TRUE(end_is(&x[2].left, big, -300));
  EXPECT_TRUE(end_is(&x[2].right, big, -300));
  EXPECT_EQ(mpfi_get_prec(&x[0]), 10);
  // Beyond MPFR's exponent range (2^30 by default): outward.
  ASSERT_LT(mpfr_get_emax(), 2147483647L);
  EXPECT_TRUE(mpfr_number_p(&x[3].left) && mpfr_sgn(&x[3].left) > 0);  // the largest number, below
  EXPECT_TRUE(mpfr_inf_p(&x[3].right) && mpfr_sgn(&x[3].right) > 0);
  EXPECT_TRUE(mpfr_zero_p(&x[4].left));  // 2^-2^31 rounded down
  EXPECT_TRUE(mpfr_regular_p(&x[4].right) && mpfr_sgn(&x[4].right) > 0);
  EXPECT_TRUE(mpfr_inf_p(&x[5].left) && mpfr_sgn(&x[5].left) < 0);
  EXPECT_TRUE(mpfr_number_p(&x[5].right) && mpfr_sgn(&x[5].right) < 0);
  for (int i = 0; i < 6; i++) mpfi_clear(&x[i]);
  free(x);
  // A precision below the mantissas' sizes (3 bits for 5) gives way.
  x = vk_mpfi_vec(lm, le, hm, he, 1, -5);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(mpfi_get_prec(&x[0]), 3);
  EXPECT_TRUE(end_is(&x[0].left, "3", -1));
  mpfi_clear(&x[0]);
  free(x);
  // Count 0: one element, nothing initialised.
  x = vk_mpfi_vec(lm, le, hm, he, 0, 53);
  EXPECT_NE(x, nullptr);
  free(x);
  // Refusals: short vectors, bad handles, an exponent beyond an int.
  EXPECT_EQ(vk_mpfi_vec(lm, le, hm, he, 7, 53), nullptr);
  EXPECT_EQ(vk_mpfi_vec(lm, le, hm, -1, 1, 53), nullptr);
  EXPECT_EQ(vk_mpfi_vec(le, lm, hm, he, 6, 53), nullptr);  // 2^200 + 1 as an exponent
  const int wide = V({"2147483648"});
  EXPECT_EQ(vk_mpfi_vec(lm, wide, hm, he, 1, 53), nullptr);
  vk_free_all();
}

TEST(MplVecLongs, IntsOnly) {
  int len = 0;
  const int v = V({"0", "-5", "2147483647", "-2147483648"});
  int *a = vk_vec_longs(v, &len);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(len, 4);
  EXPECT_EQ(a[1], -5);
  EXPECT_EQ(a[2], INT_MAX);
  EXPECT_EQ(a[3], INT_MIN);
  free(a);
  // 2^31 is refused, and so is 2^40 (whose low bits would read as 0), as is
  // anything beyond a limb.
  for (const char *s : {"2147483648", "-2147483649", "1099511627776", "18446744073709551616"}) {
    SCOPED_TRACE(s);
    const int w = V({"1", s});
    len = 7;
    EXPECT_EQ(vk_vec_longs(w, &len), nullptr);
    EXPECT_EQ(len, -1);
  }
  const int e = vk_new_vec();
  a = vk_vec_longs(e, &len);
  EXPECT_NE(a, nullptr);
  EXPECT_EQ(len, 0);
  free(a);
  EXPECT_EQ(vk_vec_longs(vk_new_z(), &len), nullptr);
  EXPECT_EQ(len, -1);
  vk_free_all();
}

TEST(MplFlat, ListsAndBivariates) {
  const int a = V({"1", "2"}), b = V({}), c = V({"3"}), l = vk_new_veclist();
  int count = -1, *counts = nullptr;
  mpz_ptr *p = nullptr;
  ASSERT_EQ(vk_veclist_flat(l, &count, &counts, &p), 1);
  EXPECT_EQ(count, 0);
  EXPECT_NE(counts, nullptr);
  EXPECT_NE(p, nullptr);
  free(counts);
  free(p);
  for (int v : {a, b, c, a}) vk_veclist_push(l, v);
  ASSERT_EQ(vk_veclist_flat(l, &count, &counts, &p), 1);
  EXPECT_EQ(count, 4);
  const int want[] = {2, 0, 1, 2};
  for (int j = 0; j < 4; j++) EXPECT_EQ(counts[j], want[j]);
  const long vals[] = {1, 2, 3, 1, 2};
  for (int k = 0; k < 5; k++) EXPECT_EQ(mpz_get_si(p[k]), vals[k]);
  EXPECT_EQ((void *)p[0], (void *)&((vk_vec *)vk_lookup(a, VK_VEC))->v[0]);  // into the vector, not a copy
  free(counts);
  free(p);
  // A member freed since it was pushed.
  vk_free(c);
  EXPECT_EQ(vk_veclist_flat(l, &count, &counts, &p), 0);
  EXPECT_EQ(counts, nullptr);
  EXPECT_EQ(p, nullptr);

  const int P = vk_new_biv(), Q = vk_new_biv(), E = vk_new_biv(), z = Z("-9");
  for (int i = 0; i < 40; i++) vk_biv_push(P, i, 2 * i, z);
  vk_biv_push(Q, 3, 4, z);
  int nt[2] = {0, 0}, *pairs = nullptr;
  ASSERT_EQ(vk_biv_flat2(P, Q, nt, &pairs, &p), 1);
  EXPECT_EQ(nt[0], 40);
  EXPECT_EQ(nt[1], 1);
  EXPECT_EQ(pairs[2 * 39], 39);
  EXPECT_EQ(pairs[2 * 39 + 1], 78);
  EXPECT_EQ(pairs[80], 3);
  EXPECT_EQ(pairs[81], 4);
  EXPECT_EQ(mpz_get_si(p[40]), -9);
  free(pairs);
  free(p);
  int n = -1;
  ASSERT_EQ(vk_biv_flat(Q, &n, &pairs, &p), 1);
  EXPECT_EQ(n, 1);
  free(pairs);
  free(p);
  // No term, a bad handle, handle 0: refused.
  EXPECT_EQ(vk_biv_flat(E, &n, &pairs, &p), 0);
  EXPECT_EQ(vk_biv_flat2(P, E, nt, &pairs, &p), 0);
  EXPECT_EQ(vk_biv_flat2(P, 0, nt, &pairs, &p), 0);
  EXPECT_EQ(vk_biv_flat2(z, Q, nt, &pairs, &p), 0);
  EXPECT_EQ(pairs, nullptr);
  vk_free_all();
}

TEST(MplRecords, GrowthInitialisesAndRefusesBeyondAnInt) {
  const int v = vk_new_vec(), z = Z("5");
  ASSERT_EQ(vk_vec_set(v, 20, z), 1);
  const vk_vec *r = (const vk_vec *)vk_lookup(v, VK_VEC);
  EXPECT_EQ(r->cap, 32);
  EXPECT_EQ(r->len, 21);
  for (int i = 0; i < r->cap; i++) EXPECT_EQ(mpz_sgn(&r->v[i]), i == 20) << i;
  // The doubling from 16 past index 2^30 would pass INT_MAX: refused
  // before any allocation.
  EXPECT_EQ(vk_vec_set(v, 1 << 30, z), 0);
  EXPECT_EQ(vk_vec_set(v, INT_MAX, z), 0);
  EXPECT_EQ(r->cap, 32);
  EXPECT_EQ(r->len, 21);

  const int b = vk_new_biv();
  for (int i = 0; i < 33; i++) vk_biv_push(b, i, i, z);
  const vk_biv *br = (const vk_biv *)vk_lookup(b, VK_BIV);
  EXPECT_EQ(br->cap, 64);
  for (int i = 33; i < 64; i++) EXPECT_EQ(mpz_sgn(&br->c[i]), 0);

  // A system: the exponents of each term, the terms per polynomial.
  const int s = vk_new_sys(2);
  vk_sys_newpoly(s);
  for (int t = 0; t < 40; t++) {
    ASSERT_EQ(vk_sys_push(s, z), 1);
    ASSERT_EQ(vk_sys_exp(s, t % 2, t), 1);
  }
  vk_sys_newpoly(s);
  EXPECT_EQ(vk_sys_exp(s, 1, 99), 0);  // the new polynomial has no term
  vk_sys_push(s, z);
  const vk_sys *sr = (const vk_sys *)vk_lookup(s, VK_SYS);
  EXPECT_EQ(sr->npolys, 2);
  EXPECT_EQ(sr->nterms[0], 40);
  EXPECT_EQ(sr->nterms[1], 1);
  EXPECT_EQ(sr->total, 41);
  EXPECT_EQ(sr->cap_terms, 64);
  for (int t = 0; t < 40; t++) {
    EXPECT_EQ(sr->exps[2 * t + t % 2], t);
    EXPECT_EQ(sr->exps[2 * t + 1 - t % 2], 0);
  }
  EXPECT_EQ(sr->exps[80], 0);
  EXPECT_EQ(sr->exps[81], 0);
  vk_free_all();
}

TEST(MplAdopt, StoresOnSuccessReleasesOtherwise) {
  const int before = vk_new_z();
  vk_free(before);
  for (int status : {0, -1, -7, 2}) {
    SCOPED_TRACE(status);
    mpz_ptr x = (mpz_ptr)malloc(sizeof(__mpz_struct));
    mpz_init_set_str(x, "123456789012345678901234567890", 10);
    EXPECT_EQ(vk_adopt(VK_Z, x, status), -1);  // released: LeakSanitizer sees a leak otherwise
    vk_iso *r = (vk_iso *)malloc(sizeof(vk_iso));
    r->roots = vemo_roots_new(3);
    r->n = 3;
    EXPECT_EQ(vk_adopt(VK_ISO, r, status), -1);
  }
  EXPECT_EQ(vk_adopt(VK_Z, nullptr, 1), -1);
  EXPECT_EQ(vk_adopt_obj(VK_Z, nullptr), -1);
  // Nothing was stored: the freed handle is still the next one.
  mpz_ptr x = (mpz_ptr)malloc(sizeof(__mpz_struct));
  mpz_init_set_si(x, -3);
  EXPECT_EQ(vk_adopt(VK_Z, x, 1), before);
  EXPECT_EQ(vk_lookup(before, VK_Z), (void *)x);
  EXPECT_EQ(vk_lookup(before, VK_VEC), nullptr);
  vk_free_all();
}

// A Newton handle of x^2 - 2 from 1.4, adopted and released by its family's
// release function (LeakSanitizer sees a leak otherwise).
TEST(MplAdopt, NewtonHandles) {
  mpz_t c[2];
  mpz_init_set_si(c[0], 1);
  mpz_init_set_si(c[1], -2);
  mpz_srcptr coeffs[2] = {c[0], c[1]};
  const int nterms[1] = {2}, exps[2] = {2, 0};
  mpfr_t x;
  mpfr_init2(x, 64);
  mpfr_set_d(x, 1.4, MPFR_RNDN);
  mpfr_srcptr lower[1] = {x};
  for (int status_given : {1, 0}) {
    int status = 0;
    vemo_newton_t *h = vemo_newton(1, nterms, exps, coeffs, nullptr, lower, nullptr, 64, 50, 20, 0, 0, &status);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(status, 1);
    const int k = vk_adopt(VK_NEWTON, h, status_given ? status : -3);
    if (status_given) {
      ASSERT_GT(k, 0);
      EXPECT_EQ(vk_lookup(k, VK_NEWTON), (void *)h);
      EXPECT_EQ(vk_free(k), k);
      EXPECT_EQ(vk_lookup(k, VK_NEWTON), nullptr);
    } else {
      EXPECT_EQ(k, -1);
    }
  }
  mpfr_clear(x);
  mpz_clear(c[0]);
  mpz_clear(c[1]);
}

// x^300 - 2(1000003 x - 1)^2: enough polls for the interrupt bridge.
std::string mignotte_text() {
  std::string t = "300 -2 4000012 -2000012000018";
  for (int i = 3; i < 300; i++) t += " 0";
  return t + " 1";
}

// A computing wrapper's shape: the computation between vk_core_begin and
// vk_core_end.  No object with a destructor: vk_core_end may jump out.
struct Wrapped {
  const char *text;
  int ok;
};
void wrapped(void *data) {
  Wrapped *w = (Wrapped *)data;
  vk_core_begin();
  char *out = vemo_isolate_string(w->text, 0, nullptr);
  w->ok = out != nullptr;
  vemo_string_free(out);
  vk_core_end();
}

TEST(MplInterrupt, TheCheckAfterAComputationKeysOnThatComputation) {
  const std::string t = mignotte_text();
  Wrapped w = {t.c_str(), -1};
  // Interrupted: the check hands Maple its interrupt, which leaves the call.
  maplec_interrupt(kv, 2);
  EXPECT_EQ(maplec_run(kv, wrapped, &w), MAPLEC_INTERRUPTED);
  EXPECT_EQ(w.ok, 0);
  EXPECT_EQ(maplec_interrupt_pending(kv), 0);
  EXPECT_EQ(vemo_last_error_code(), -7);
  // A stale -7 in the last error: a computation that succeeds returns, even
  // with an interrupt pending once it is done.
  w.ok = -1;
  const long checks = maplec_calls(kv, MAPLEC_CHECK_INTERRUPT);
  struct After {
    static void run(void *data) {
      Wrapped *w = (Wrapped *)data;
      vk_core_begin();
      char *out = vemo_isolate_string(w->text, 0, nullptr);
      w->ok = out != nullptr;
      vemo_string_free(out);
      maplec_interrupt(kv, 1);
      vk_core_end();
    }
  };
  EXPECT_EQ(maplec_run(kv, After::run, &w), MAPLEC_RETURNED);
  EXPECT_EQ(w.ok, 1);
  EXPECT_EQ(vemo_last_error_code(), -7);
  EXPECT_EQ(maplec_calls(kv, MAPLEC_CHECK_INTERRUPT), checks);
  EXPECT_EQ(maplec_interrupt_pending(kv), 1);  // left to Maple
  maplec_interrupt(kv, 0);
  // Interrupted, but Maple withdrew it before the check: the call returns.
  struct Withdrawn {
    static void run(void *data) {
      Wrapped *w = (Wrapped *)data;
      vk_core_begin();
      maplec_interrupt(kv, 1);
      char *out = vemo_isolate_string(w->text, 0, nullptr);
      w->ok = out != nullptr;
      maplec_interrupt(kv, 0);
      vk_core_end();
    }
  };
  EXPECT_EQ(maplec_run(kv, Withdrawn::run, &w), MAPLEC_RETURNED);
  EXPECT_EQ(w.ok, 0);
  EXPECT_EQ(maplec_calls(kv, MAPLEC_CHECK_INTERRUPT), checks);
}

}  // namespace

namespace {

// The modular RUR handle keeps one residue polynomial: reads of the same
// polynomial use the copy (a value planted in it is what they return),
// reading another polynomial replaces it, and a refused index leaves it.
TEST(MplRurp, OnePolynomialCachedPerHandle) {
  // x^2 - 2, y - x - 1 in (x, y): the RUR of y has f = y^2 - 2y - 1.
  const int s = vk_new_sys(2), z = vk_new_z();
  const long terms[][3] = {{1, 2, 0}, {-2, 0, 0}, {1, 0, 1}, {-1, 1, 0}, {-1, 0, 0}};
  for (int t = 0; t < 5; t++) {
    if (t == 0 || t == 2) ASSERT_GE(vk_sys_newpoly(s), 0);
    mpz_set_si((mpz_ptr)vk_lookup(z, VK_Z), terms[t][0]);
    ASSERT_EQ(vk_sys_push(s, z), 1);
    for (int v = 0; v < 2; v++)
      if (terms[t][v + 1]) ASSERT_EQ(vk_sys_exp(s, v, (int)terms[t][v + 1]), 1);
  }
  const int h = vk_rur_modp(s, 65521, 0, 0, 0);
  ASSERT_GE(h, 1);
  vk_rurp *w = (vk_rurp *)vk_lookup(h, VK_RUR_MODP);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->cache_index, -1);
  EXPECT_EQ(w->nvars, 2);
  EXPECT_EQ(vk_rurp_get(h, 0, 0), 65520);
  EXPECT_EQ(w->cache_index, 0);
  ASSERT_EQ(w->cache_len, 3);
  w->cache[0] = 4321;
  EXPECT_EQ(vk_rurp_get(h, 0, 0), 4321);
  EXPECT_EQ(vk_rurp_get(h, 0, 3), 0);
  EXPECT_EQ(vk_rurp_get(h, 3, 0), -1);
  EXPECT_EQ(w->cache_index, 0);
  EXPECT_EQ(w->cache[0], 4321u);
  EXPECT_GE(vk_rurp_get(h, 1, 0), 0);
  EXPECT_EQ(w->cache_index, 1);
  EXPECT_EQ(vk_rurp_get(h, 0, 0), 65520);
  EXPECT_EQ(w->cache_index, 0);
  vk_free(h);
  vk_free(z);
  vk_free(s);
}

}  // namespace
