// The bivariate host entries on the circle y^2 + x^2 - 1 and the diagonal
// y - x: the resultant +-(2x^2 - 1) at 1 and 8 threads with the default
// thread count unchanged, the decomposition with one generic level of that
// factor and its subresultant, the signed coefficients, the decomposition
// modulo a prime checked against the integer one, the refusals (prime 0,
// prime bits, a constant resultant, bad input), the certification switch,
// every failing copy, interrupts and two host threads at once; the RUR of
// the pair with its real solutions, a forced shear and its refusals.
#include <gmp.h>
#include <gtest/gtest.h>
#include <math.h>
#include <mpfr.h>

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

namespace {

// A pair as the host gives it: per term (coefficient, y exponent, x
// exponent), P's terms then Q's.
struct Pair {
  // Number of terms of P, then of Q. It is the only thing that says where Q starts, since
  // exponents and coefficients run on without a gap.
  int nterms[2];
  // Two entries per term, y exponent first: term t has y^exps[2t] x^exps[2t+1].
  std::vector<int> exps;
  // Owns the coefficients; the destructor clears each one.
  std::vector<__mpz_struct> z;
  // Borrowed pointers into z, in the array-of-pointers form the host entries take.
  std::vector<mpz_srcptr> p;
  // The circle and diagonal give nterms = {3, 2}, exps = {2,0, 0,2, 0,0, 1,0, 0,1} and five
  // coefficients 1, 1, -1, 1, -1.
  Pair(const std::vector<std::vector<long>> &P, const std::vector<std::vector<long>> &Q) {
    nterms[0] = (int)P.size();
    nterms[1] = (int)Q.size();
    // z gets its final size before the loop because p keeps addresses of its elements; growing it
    // later would move them and leave p dangling.
    z.resize(P.size() + Q.size());
    p.resize(z.size());
    size_t t = 0;
    for (auto *F : {&P, &Q})
      for (auto &term : *F) {
        mpz_init_set_si(&z[t], term[0]);
        p[t] = &z[t];
        t++;
        exps.push_back((int)term[1]);
        exps.push_back((int)term[2]);
      }
  }
  // A copy would share the limbs of each coefficient, clear them twice, and hold pointers into the
  // other object's z.
  Pair(const Pair &) = delete;
  ~Pair() {
    for (auto &x : z) mpz_clear(&x);
  }
};

// Built on first use and then only read, so all tests and both host threads can share it. Putting
// y = x into y^2 + x^2 - 1 leaves 2x^2 - 1, the polynomial most checks look for.
const Pair &circle_diagonal() {
  static const Pair c({{1, 2, 0}, {1, 0, 2}, {-1, 0, 0}}, {{1, 1, 0}, {-1, 0, 1}});
  return c;
}

// Reads n coefficients through an index accessor, lowest degree first. mpz_get_si drops the high
// bits of a value that does not fit a long, so this suits only the small coefficients expected
// here; text_of prints larger ones exactly.
std::vector<long> longs(int n, const std::function<mpz_ptr(int)> &at) {
  std::vector<long> v;
  for (int i = 0; i < n; i++) v.push_back(mpz_get_si(at(i)));
  return v;
}

// +-(2x^2 - 1).
bool is_2x2_1(const std::vector<long> &v) {
  // The constant term comes first, so {-1, 0, 2} is 2x^2 - 1. Both signs pass, but a multiple such
  // as 4x^2 - 2 does not.
  return v == std::vector<long>{-1, 0, 2} || v == std::vector<long>{1, 0, -2};
}

class VemoBiv : public ::testing::Test {
 protected:
  void SetUp() override { vemo_set_verbose(0); }
};

TEST_F(VemoBiv, Resultant) {
  const Pair &c = circle_diagonal();
  // Each call gets its own thread count; comparing with this value afterwards shows that the count
  // did not stick as the process default.
  const int before = vemo_nb_threads();
  for (int threads : {1, 8, 0}) {
    SCOPED_TRACE(threads);
    int st = 0;
    vemo_vec_t *h = vemo_biv_resultant(c.nterms, c.exps.data(), c.p.data(), threads, &st);
    ASSERT_TRUE(h != nullptr);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(h->status, 1);
    ASSERT_EQ(vemo_vec_len(h), 3);
    EXPECT_TRUE(is_2x2_1(longs(3, [&](int i) { return vemo_vec_ptr(h, i); })));
    vemo_vec_free(h);
    EXPECT_EQ(vemo_nb_threads(), before);
  }
  // No y in either polynomial: the engine's refusal in the handle.
  const Pair flat({{1, 0, 1}}, {{1, 0, 2}, {1, 0, 0}});
  // P = x and Q = x^2 + 1 have y exponent 0 in every term. The refusal still returns a handle,
  // with length 0 and null data, and the caller still has to free it.
  int st = 0;
  vemo_vec_t *h = vemo_biv_resultant(flat.nterms, flat.exps.data(), flat.p.data(), 1, &st);
  EXPECT_EQ(st, VEMO_BADINPUT);
  EXPECT_EQ(vemo_vec_len(h), 0);
  EXPECT_TRUE(h->data == nullptr);
  EXPECT_NE(std::string(vemo_last_error_msg()).find("neither polynomial involves the variable to eliminate"),
            std::string::npos)
      << vemo_last_error_msg();
  vemo_vec_free(h);
}

TEST_F(VemoBiv, Decomposition) {
  const Pair &c = circle_diagonal();
  for (int coefficients : {0, 1}) {
    SCOPED_TRACE(coefficients);
    int st = 0;
    // 62 prime bits and 2 threads. The flag decides whether the signed coefficients are kept as
    // well, and the other results must be the same either way.
    vemo_biv_dec_t *h = vemo_biv_decomposition(c.nterms, c.exps.data(), c.p.data(), 62, 2, coefficients, &st);
    ASSERT_TRUE(h != nullptr);
    ASSERT_EQ(st, 1);
    EXPECT_GE(vemo_biv_dec_nprimes(h), 1);
    EXPECT_TRUE(is_2x2_1(longs(vemo_biv_dec_res_len(h), [&](int i) { return vemo_biv_dec_res_ptr(h, i); })));
    // Both polynomials have leading coefficient 1 in y, so the two leading coefficients have no
    // common root in x.
    EXPECT_EQ(vemo_biv_dec_asymp_len(h), 0);
    // Level 1 (1-based): the generic factor 2x^2 - 1, S_1 = y - x up to a
    // factor (two y-coefficients, -s_1 x and s_1).
    ASSERT_EQ(vemo_biv_dec_nlevels(h), 1);
    EXPECT_TRUE(is_2x2_1(longs(vemo_biv_dec_gen_len(h, 1), [&](int i) { return vemo_biv_dec_gen_ptr(h, 1, i); })));
    // The y coefficient of S_1 is a nonzero constant, so S_1 keeps degree 1 at both roots of 2x^2
    // - 1 and no degenerate part splits off.
    EXPECT_EQ(vemo_biv_dec_nongen_len(h, 1), 0);
    ASSERT_EQ(vemo_biv_dec_sk_nb(h, 1), 2);
    // Arguments are level, power of y, power of x. The y^1 coefficient is the constant s_1 (length
    // 1) and the y^0 coefficient is 0 - s_1 x (length 2).
    ASSERT_EQ(vemo_biv_dec_sk_len(h, 1, 1), 1);
    ASSERT_EQ(vemo_biv_dec_sk_len(h, 1, 0), 2);
    EXPECT_EQ(mpz_sgn(vemo_biv_dec_sk_ptr(h, 1, 0, 0)), 0);
    // Equal size here and opposite sign on the next line give y - x without fixing s_1: with s_1 =
    // 1 the entries are -1 and 1, with s_1 = -3 they are 3 and -3.
    EXPECT_EQ(mpz_cmpabs(vemo_biv_dec_sk_ptr(h, 1, 0, 1), vemo_biv_dec_sk_ptr(h, 1, 1, 0)), 0);
    EXPECT_EQ(mpz_sgn(vemo_biv_dec_sk_ptr(h, 1, 0, 1)), -mpz_sgn(vemo_biv_dec_sk_ptr(h, 1, 1, 0)));
    if (coefficients) {
      // p = 2, q = 1: -psc_0 = -R, then lc_y(Q) = 1, then lc_y(P) = 1
      // (psc 0-based).
      ASSERT_EQ(vemo_biv_dec_psc_nb(h), 3);
      EXPECT_TRUE(is_2x2_1(longs(vemo_biv_dec_psc_len(h, 0), [&](int i) { return vemo_biv_dec_psc_ptr(h, 0, i); })));
      EXPECT_EQ(longs(vemo_biv_dec_psc_len(h, 1), [&](int i) { return vemo_biv_dec_psc_ptr(h, 1, i); }),
                std::vector<long>{1});
      EXPECT_EQ(longs(vemo_biv_dec_psc_len(h, 2), [&](int i) { return vemo_biv_dec_psc_ptr(h, 2, i); }),
                std::vector<long>{1});
    } else {
      EXPECT_EQ(vemo_biv_dec_psc_nb(h), 0);
    }
    vemo_biv_dec_free(h);
  }
  // The coefficients alone: no resultant, no level, entry 0 +-R.
  int st = 0;
  // With 40 prime bits and one thread; entry 0 must agree with the resultant up to sign, as it did
  // in the full decomposition.
  vemo_biv_dec_t *h = vemo_biv_psc(c.nterms, c.exps.data(), c.p.data(), 40, 1, &st);
  ASSERT_EQ(st, 1);
  EXPECT_EQ(vemo_biv_dec_res_len(h), 0);
  EXPECT_EQ(vemo_biv_dec_nlevels(h), 0);
  ASSERT_EQ(vemo_biv_dec_psc_nb(h), 3);
  EXPECT_TRUE(is_2x2_1(longs(vemo_biv_dec_psc_len(h, 0), [&](int i) { return vemo_biv_dec_psc_ptr(h, 0, i); })));
  // No level: the three level arrays still exist.
  EXPECT_TRUE(h->generic && h->nongeneric && h->blocks);
  vemo_biv_dec_free(h);
  // Certified exactly: the same answer.
  EXPECT_EQ(vemo_biv_set_certify(3), 1);
  EXPECT_EQ(vemo_biv_certify(), 1);
  h = vemo_biv_decomposition(c.nterms, c.exps.data(), c.p.data(), 30, 1, 0, &st);
  EXPECT_EQ(st, 1);
  EXPECT_TRUE(is_2x2_1(longs(vemo_biv_dec_gen_len(h, 1), [&](int i) { return vemo_biv_dec_gen_ptr(h, 1, i); })));
  vemo_biv_dec_free(h);
  // The switch outlives the call, so it is put back for later tests. The checks since it was set
  // are EXPECT, not ASSERT, so a failed one does not skip this line.
  EXPECT_EQ(vemo_biv_set_certify(0), 0);
  EXPECT_EQ(vemo_biv_certify(), 0);
}

TEST_F(VemoBiv, ModuloAPrime) {
  const Pair &c = circle_diagonal();
  const unsigned long long p = 1000003;
  int st = 0;
  vemo_biv_dec_t *h = vemo_biv_decomposition_modp(c.nterms, c.exps.data(), c.p.data(), p, 1, &st);
  ASSERT_EQ(st, 1);
  EXPECT_EQ(vemo_biv_dec_nprimes(h), 1);
  // R = +-(2x^2 - 1) modulo p; the level's factor monic: x^2 - 1/2.
  const std::vector<long> r = longs(vemo_biv_dec_res_len(h), [&](int i) { return vemo_biv_dec_res_ptr(h, i); });
  // Residues lie in 0..p-1, so -1 shows as 1000002 and -2 as 1000001. Either sign of R is
  // accepted.
  EXPECT_TRUE(r == (std::vector<long>{(long)p - 1, 0, 2}) || r == (std::vector<long>{1, 0, (long)p - 2})) << r[0];
  ASSERT_EQ(vemo_biv_dec_nlevels(h), 1);
  const std::vector<long> g = longs(vemo_biv_dec_gen_len(h, 1), [&](int i) { return vemo_biv_dec_gen_ptr(h, 1, i); });
  // -1/2 modulo 1000003 is (p - 1)/2 = 500001, because 2 * 500001 = 1000002, which is -1 modulo p.
  // Being monic, the factor has no sign left open.
  EXPECT_EQ(g, (std::vector<long>{(long)(p - 1) / 2, 0, 1}));
  EXPECT_EQ(vemo_biv_dec_psc_nb(h), 3);
  vemo_biv_dec_free(h);
  // Prime 0 is refused as 1; 12 is no prime.
  for (unsigned long long q : {0ull, 12ull}) {
    h = vemo_biv_decomposition_modp(c.nterms, c.exps.data(), c.p.data(), q, 0, &st);
    EXPECT_EQ(st, VEMO_BADPRIME);
    EXPECT_EQ(h->status, VEMO_BADPRIME);
    EXPECT_EQ(vemo_biv_dec_nlevels(h), 0);
    // The expected texts are "1 is not a prime" for 0 and "12 is not a prime" for 12.
    EXPECT_EQ(std::string(vemo_last_error_msg()), std::to_string(q ? q : 1) + " is not a prime");
    vemo_biv_dec_free(h);
  }
}

TEST_F(VemoBiv, Refusals) {
  const Pair &c = circle_diagonal();
  // y - x and y - x - 1: no common point, a constant resultant.
  const Pair parallel({{1, 1, 0}, {-1, 0, 1}}, {{1, 1, 0}, {-1, 0, 1}, {-1, 0, 0}});
  int st = 0;
  // The lines y = x and y = x + 1 are parallel, so eliminating y leaves a nonzero constant. This
  // gets its own status, distinct from bad input, with an empty handle.
  vemo_biv_dec_t *h = vemo_biv_decomposition(parallel.nterms, parallel.exps.data(), parallel.p.data(), 62, 1, 0, &st);
  EXPECT_EQ(st, VEMO_NOSOL);
  EXPECT_EQ(vemo_biv_dec_nlevels(h), 0);
  EXPECT_EQ(vemo_biv_dec_res_len(h), 0);
  EXPECT_STREQ(vemo_last_error_msg(), "the resultant is a constant");
  vemo_biv_dec_free(h);
  // A negative term count for P beside a valid one for Q.
  const int neg[2] = {-1, 2};
  // The exponents of the circle and diagonal with one change: the seventh entry, the y exponent of
  // Q's first term, is -1 instead of 1. The array keeps its full ten entries, so the sign is the
  // only thing to object to.
  const int bad_exps[10] = {2, 0, 0, 2, 0, 0, -1, 0, 0, 1};
  struct Case {
    // Name of the entry called; the error message must start with it followed by ": ".
    const char *entry;
    std::function<int(void)> call;  // the handle's status, checked empty
  };
  // Returns the status once the handle is seen to be empty. It dereferences d at once, so a
  // refusal has to return a handle rather than null. Psc are requested, which makes their absence
  // a real check.
  auto dec = [&](const int *nt, const int *ex, mpz_srcptr const *co, int bits) {
    int s = 0;
    vemo_biv_dec_t *d = vemo_biv_decomposition(nt, ex, co, bits, 1, 1, &s);
    EXPECT_EQ(d->status, s);
    EXPECT_EQ(vemo_biv_dec_nlevels(d), 0);
    EXPECT_EQ(vemo_biv_dec_psc_nb(d), 0);
    vemo_biv_dec_free(d);
    return s;
  };
  // The same for the resultant entry: a refused call must give a vector of length 0.
  auto res = [&](const int *nt, const int *ex, mpz_srcptr const *co) {
    int s = 0;
    vemo_vec_t *v = vemo_biv_resultant(nt, ex, co, 1, &s);
    EXPECT_EQ(vemo_vec_len(v), 0);
    vemo_vec_free(v);
    return s;
  };
  const Case cases[] = {
      {"vemo_biv_decomposition", [&] { return dec(c.nterms, c.exps.data(), c.p.data(), 7); }},
      {"vemo_biv_decomposition", [&] { return dec(c.nterms, c.exps.data(), c.p.data(), 64); }},
      {"vemo_biv_decomposition", [&] { return dec(nullptr, c.exps.data(), c.p.data(), 30); }},
      {"vemo_biv_decomposition", [&] { return dec(neg, c.exps.data(), c.p.data(), 30); }},
      {"vemo_biv_decomposition", [&] { return dec(c.nterms, nullptr, c.p.data(), 30); }},
      {"vemo_biv_decomposition", [&] { return dec(c.nterms, bad_exps, c.p.data(), 30); }},
      {"vemo_biv_psc",
       [&] {
         int s = 0;
         vemo_biv_dec_t *d = vemo_biv_psc(c.nterms, c.exps.data(), c.p.data(), 0, 1, &s);
         vemo_biv_dec_free(d);
         return s;
       }},
      {"vemo_biv_decomposition_modp",
       [&] {
         int s = 0;
         vemo_biv_dec_t *d = vemo_biv_decomposition_modp(neg, c.exps.data(), c.p.data(), 101, 0, &s);
         vemo_biv_dec_free(d);
         return s;
       }},
      {"vemo_biv_resultant", [&] { return res(nullptr, c.exps.data(), c.p.data()); }},
      {"vemo_biv_resultant", [&] { return res(c.nterms, c.exps.data(), nullptr); }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.entry);
    EXPECT_EQ(k.call(), VEMO_BADINPUT);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
    // rest of the message stays free.
    EXPECT_EQ(std::string(vemo_last_error_msg()).rfind(std::string(k.entry) + ": ", 0), 0u) << vemo_last_error_msg();
  }
}

// Every host allocation fails in turn until the call succeeds: the handle's
// own allocation gives null, a later one a handle with -6 and no contents.
TEST_F(VemoBiv, EveryCopyMayFail) {
  const Pair &c = circle_diagonal();
  // The values 0 to 3 pick decomposition, decomposition modulo a prime, coefficients alone and
  // resultant.
  for (int which = 0; which < 4; which++) {
    SCOPED_TRACE(which);
    int k = 1;
    for (;; k++) {
      // Arms a failure of the k-th allocation. When the call succeeds, it needed fewer than k
      // allocations, so every one of them has failed once and the loop ends.
      vemo_test_fail_alloc(k);
      int st = 0;
      if (which == 3) {
        vemo_vec_t *h = vemo_biv_resultant(c.nterms, c.exps.data(), c.p.data(), 1, &st);
        // Disarmed right after the call, so that nothing in the checks or in the free can trigger
        // the failure.
        vemo_test_fail_alloc(0);
        if (st == 1) {
          EXPECT_EQ(vemo_vec_len(h), 3);
          vemo_vec_free(h);
          break;
        }
        // The first allocation is the handle itself, so null is expected for k = 1 and for no
        // other k.
        EXPECT_EQ(k == 1, h == nullptr);
        if (h) {
          EXPECT_EQ(h->status, VEMO_NOMEM);
          EXPECT_TRUE(h->data == nullptr);
          vemo_vec_free(h);
        }
      } else {
        vemo_biv_dec_t *h = which == 0   ? vemo_biv_decomposition(c.nterms, c.exps.data(), c.p.data(), 62, 1, 1, &st)
                            : which == 1 ? vemo_biv_decomposition_modp(c.nterms, c.exps.data(), c.p.data(), 101, 1, &st)
                                         : vemo_biv_psc(c.nterms, c.exps.data(), c.p.data(), 62, 1, &st);
        vemo_test_fail_alloc(0);
        if (st == 1) {
          EXPECT_EQ(vemo_biv_dec_psc_nb(h), 3);
          vemo_biv_dec_free(h);
          break;
        }
        EXPECT_EQ(k == 1, h == nullptr);
        if (h) {
          EXPECT_EQ(h->status, VEMO_NOMEM);
          EXPECT_EQ(vemo_biv_dec_nlevels(h), 0);
          // Nothing half-copied may stay visible: the level array, resultant and coefficients are
          // all null, and the handle can still be freed.
          EXPECT_TRUE(h->generic == nullptr && h->res.data == nullptr && h->psc.data == nullptr);
          vemo_biv_dec_free(h);
        }
      }
      EXPECT_EQ(st, VEMO_NOMEM) << k;
      EXPECT_EQ(vemo_last_error_code(), VEMO_NOMEM);
      EXPECT_EQ(memory_depth(), 0);
      // Stops the loop if the call never succeeds.
      ASSERT_LT(k, 100);
    }
    // Reaching 3 means that k = 1 and k = 2 both failed, so the null handle and the emptied handle
    // have each been seen.
    EXPECT_GE(k, 3);
  }
}

// Polls still to go before the interrupt. It is a global because the callback takes no argument;
// the test sets it before each call.
int polls_left = 0;
void interrupt_after(void) {
  // Fires on the n-th poll only: with n = 1 the first poll raises. After that the count goes
  // negative and stays quiet until it is set again.
  if (--polls_left == 0) sarn_raise(SARN_EINTR, "interrupted by the host");
}

TEST_F(VemoBiv, Interrupts) {
  // A larger pair: P = y^3 + x^9 y - 3x^5 + 7, Q = x y^2 - y + x^8 - 2.
  const Pair big({{1, 3, 0}, {1, 1, 9}, {-3, 0, 5}, {7, 0, 0}}, {{1, 2, 1}, {-1, 1, 0}, {1, 0, 8}, {-2, 0, 0}});
  vemo_heap *hp = sarn_default_heap();
  // An interrupt leaves the computation midway, so the heap marks must come back to this number
  // after every call, finished or not.
  const int marks = hp->nb_marks;
  int interrupted[4] = {0, 0, 0, 0};
  // Small budgets stop a call early and large ones may let it finish. Both outcomes are accepted,
  // since the number of polls in a call is not fixed here.
  for (int n : {1, 2, 3, 5, 8, 13, 40, 200, 1000}) {
    SCOPED_TRACE(n);
    for (int which = 0; which < 4; which++) {
      polls_left = n;
      sarn_set_check_interrupt(interrupt_after);
      int st = 0;
      if (which == 3) {
        vemo_vec_free(vemo_biv_resultant(big.nterms, big.exps.data(), big.p.data(), 1, &st));
      } else {
        vemo_biv_dec_t *h =
            which == 0   ? vemo_biv_decomposition(big.nterms, big.exps.data(), big.p.data(), 30, 1, 1, &st)
            : which == 1 ? vemo_biv_decomposition_modp(big.nterms, big.exps.data(), big.p.data(), 1000003, 1, &st)
                         : vemo_biv_psc(big.nterms, big.exps.data(), big.p.data(), 30, 1, &st);
        vemo_biv_dec_free(h);
      }
      // The hook is removed before the checks so that it cannot fire outside the call under test.
      sarn_set_check_interrupt(nullptr);
      if (st == VEMO_INTERRUPTED) {
        interrupted[which]++;
        EXPECT_NE(std::string(vemo_last_error_msg()).find("interrupted by the host"), std::string::npos);
      } else {
        EXPECT_EQ(st, 1) << which;
      }
      EXPECT_EQ(hp->nb_marks, marks);
      EXPECT_EQ(memory_depth(), 0);
    }
  }
  // Without this the test would pass even if an entry never polled: each of the four must have
  // been stopped at least once.
  for (int which = 0; which < 4; which++) EXPECT_GE(interrupted[which], 1) << which;
}

// Two host threads decompose and take resultants of different pairs at
// once: their results equal the serial ones.
std::string text_of(vemo_biv_dec_t *h) {
  // Builds status, level count, then the resultant, the generic factors and the coefficients in
  // brackets. The circle pair without coefficients reads "1:1 [-1,0,2,] [-1,0,2,]" for that choice
  // of signs. The handle is only read; the caller frees it.
  std::string s = std::to_string(h->status) + ":" + std::to_string(vemo_biv_dec_nlevels(h));
  auto add = [&](int n, const std::function<mpz_ptr(int)> &at) {
    s += " [";
    for (int i = 0; i < n; i++) {
      // GMP allocates the string itself; free is the right counterpart as long as GMP uses its
      // default malloc-based allocator.
      char *c = mpz_get_str(nullptr, 10, at(i));
      s += std::string(c) + ",";
      free(c);
    }
    s += "]";
  };
  add(vemo_biv_dec_res_len(h), [&](int i) { return vemo_biv_dec_res_ptr(h, i); });
  // Levels count from 1 and the coefficients below from 0, hence the different loop bounds.
  for (int k = 1; k <= vemo_biv_dec_nlevels(h); k++)
    add(vemo_biv_dec_gen_len(h, k), [&](int i) { return vemo_biv_dec_gen_ptr(h, k, i); });
  for (int j = 0; j < vemo_biv_dec_psc_nb(h); j++)
    add(vemo_biv_dec_psc_len(h, j), [&](int i) { return vemo_biv_dec_psc_ptr(h, j, i); });
  return s;
}

TEST_F(VemoBiv, TwoHostThreads) {
  const Pair &c = circle_diagonal();
  const Pair big({{1, 3, 0}, {1, 1, 9}, {-3, 0, 5}, {7, 0, 0}}, {{1, 2, 1}, {-1, 1, 0}, {1, 0, 8}, {-2, 0, 0}});
  auto dec = [&] {
    // The status pointer may be null; the status is then taken from the handle, where text_of
    // reads it.
    vemo_biv_dec_t *h = vemo_biv_decomposition(big.nterms, big.exps.data(), big.p.data(), 62, 2, 1, nullptr);
    std::string s = text_of(h);
    vemo_biv_dec_free(h);
    return s;
  };
  auto res = [&] {
    vemo_vec_t *h = vemo_biv_resultant(c.nterms, c.exps.data(), c.p.data(), 2, nullptr);
    std::string s = std::to_string(h->status) + ":";
    for (int i = 0; i < vemo_vec_len(h); i++) s += std::to_string(mpz_get_si(vemo_vec_ptr(h, i))) + ",";
    vemo_vec_free(h);
    return s;
  };
  // The reference texts come from serial runs made before either thread starts.
  const std::string sa = dec(), sb = res();
  // Without a check for status 1, two equal failures would later count as agreement.
  ASSERT_EQ(sa.substr(0, 2), "1:");
  ASSERT_EQ(sb.substr(0, 2), "1:");
  // Both threads add to it, so it is atomic. They only count; the assertion is made in the main
  // thread after the joins.
  std::atomic<int> mismatches{0};
  std::thread t1([&] {
    for (int i = 0; i < 6; i++)
      if (dec() != sa) mismatches++;
  });
  std::thread t2([&] {
    for (int i = 0; i < 6; i++)
      if (res() != sb) mismatches++;
  });
  // Both joins come before the count is read and before the lambdas, strings and pair that the
  // threads use by reference go out of scope.
  t1.join();
  t2.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(VemoBiv, RurOfThePair) {
  const Pair &c = circle_diagonal();
  int st = 0;
  vemo_rur_qq_t *h = vemo_rur_biv(c.nterms, c.exps.data(), c.p.data(), 0, 62, 2, &st);
  ASSERT_EQ(st, VEMO_OK);
  ASSERT_EQ(vemo_rur_qq_flag(h), VEMO_OK);
  ASSERT_EQ(vemo_rur_qq_ncomps(h), 1);
  // A nonzero value names one variable as separating: the two solutions already differ in it. The
  // sheared pair further down gives 0 and a linear form instead.
  EXPECT_EQ(vemo_rur_qq_sepvar(h, 0), 2);
  EXPECT_EQ(vemo_rur_qq_mult(h, 0), 1);
  EXPECT_GE(vemo_rur_qq_nprimes(h), 1);
  EXPECT_TRUE(is_2x2_1(longs(vemo_rur_qq_veclen(h, 0, 0), [&](int i) { return vemo_rur_qq_num_ptr(h, 0, 0, i); })));
  // The real solutions: +-(1/sqrt 2, 1/sqrt 2).
  vemo_real_t *r = vemo_real_solve(h, 0, 64, 1, &st);
  ASSERT_EQ(st, VEMO_OK);
  ASSERT_EQ(vemo_real_nsols(r), 2);
  ASSERT_EQ(vemo_real_nvars(r), 2);
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++) {
      // Solutions come in increasing order, and on the diagonal both coordinates are equal: about
      // (-0.7071, -0.7071), then (0.7071, 0.7071).
      const double v = (i == 0 ? -1 : 1) * sqrt(0.5);
      // The last index picks the lower (0) or upper (1) end of the interval. Converting outwards,
      // down here and up below, keeps the enclosure, and 1e-15 allows for v itself being a rounded
      // double.
      EXPECT_LE(mpfr_get_d(vemo_real_coord_ptr(r, i, j, 0), MPFR_RNDD), v + 1e-15) << i << j;
      EXPECT_GE(mpfr_get_d(vemo_real_coord_ptr(r, i, j, 1), MPFR_RNDU), v - 1e-15) << i << j;
      // An interval can contain the value and still be useless, so its width is bounded too.
      EXPECT_LT(mpfr_get_d(vemo_real_coord_ptr(r, i, j, 1), MPFR_RNDU) -
                    mpfr_get_d(vemo_real_coord_ptr(r, i, j, 0), MPFR_RNDD),
                1e-12);
    }
  vemo_real_free(r);
  vemo_rur_qq_free(h);
  // x^2 + y^2 - 1 and x meet at (0, +-1): mode 2 refuses the unsheared pair,
  // another mode shears (form -x_1 + x_2).
  const Pair axis({{1, 2, 0}, {1, 0, 2}, {-1, 0, 0}}, {{1, 0, 1}});
  // Both points have x = 0, so x alone cannot tell them apart. The refusal has status and flag 0
  // and no component, but still a handle to free.
  h = vemo_rur_biv(axis.nterms, axis.exps.data(), axis.p.data(), 2, 62, 1, &st);
  EXPECT_EQ(st, 0);
  EXPECT_EQ(vemo_rur_qq_flag(h), 0);
  EXPECT_EQ(vemo_rur_qq_ncomps(h), 0);
  vemo_rur_qq_free(h);
  h = vemo_rur_biv(axis.nterms, axis.exps.data(), axis.p.data(), 1, 62, 1, &st);
  ASSERT_EQ(st, VEMO_OK);
  ASSERT_EQ(vemo_rur_qq_ncomps(h), 1);
  EXPECT_EQ(vemo_rur_qq_sepvar(h, 0), 0);
  ASSERT_EQ(vemo_rur_qq_nvars(h, 0), 2);
  int form[2] = {0, 0};
  vemo_rur_qq_seplin(h, 0, form);
  // One coordinate is 0 and the other +-1 at the two points, so the form -x_1 + x_2 takes the
  // values 1 and -1 and separates them.
  EXPECT_EQ(form[0], -1);
  EXPECT_EQ(form[1], 1);
  EXPECT_EQ(vemo_rur_qq_nvecs(h, 0), 3);
  vemo_rur_qq_free(h);
  // No common point; prime bits out of range.
  const Pair parallel({{1, 1, 0}, {-1, 0, 1}}, {{1, 1, 0}, {-1, 0, 1}, {-1, 0, 0}});
  // The status and message are those the decomposition gives for the same pair of parallel lines.
  h = vemo_rur_biv(parallel.nterms, parallel.exps.data(), parallel.p.data(), 0, 62, 1, &st);
  EXPECT_EQ(st, VEMO_NOSOL);
  EXPECT_EQ(vemo_rur_qq_flag(h), VEMO_NOSOL);
  EXPECT_EQ(vemo_rur_qq_ncomps(h), 0);
  EXPECT_STREQ(vemo_last_error_msg(), "the resultant is a constant");
  vemo_rur_qq_free(h);
  // Both sizes are also refused by the decomposition; here the message must carry this entry's own
  // name.
  for (int bits : {7, 64}) {
    h = vemo_rur_biv(c.nterms, c.exps.data(), c.p.data(), 0, bits, 1, &st);
    EXPECT_EQ(st, VEMO_BADINPUT);
    EXPECT_EQ(vemo_rur_qq_ncomps(h), 0);
    EXPECT_EQ(std::string(vemo_last_error_msg()).rfind("vemo_rur_biv: ", 0), 0u) << vemo_last_error_msg();
    vemo_rur_qq_free(h);
  }
}

}  // namespace
