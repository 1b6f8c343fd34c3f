// Four host threads call vemo_isolate, vemo_isolate_string_owned and
// vemo_newton at once, each many times: every result equals the one
// computed serially beforehand (the heaps, last errors and owned texts are
// the threads' own; one of them also runs the isolation on the pool).
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "api/vemo.h"
#include "vemo_support.h"

namespace {

using vemo_support::Poly;

// Writes the count, then each interval as "a/k b/l;" for a/2^k and b/2^l. A negative n gives just
// the code and a colon, so a failed call also shows up as a different text.
std::string roots_text(const vemo_root_t *r, int n) {
  std::string s = std::to_string(n) + ":";
  for (int i = 0; i < n; i++) {
    char *a = mpz_get_str(nullptr, 10, r[i].a), *b = mpz_get_str(nullptr, 10, r[i].b);
    s += std::string(a) + "/" + std::to_string(r[i].k) + " " + b + "/" + std::to_string(r[i].l) + ";";
    free(a);
    free(b);
  }
  return s;
}

std::string isolate(const Poly &p, int threads) {
  vemo_isolate_options_t o;
  vemo_isolate_options_default(&o);
  o.threads = threads;
  vemo_root_t *r = nullptr;
  const int n = vemo_isolate(&r, p.data(), p.degree(), &o);
  // Refined, the intervals no longer depend on the order of the workers.
  if (n > 0) vemo_refine(r, n, p.data(), p.degree(), 64, 1, 0);
  std::string s = roots_text(r, n);
  vemo_roots_clear(r, n > 0 ? n : 0);
  return s;
}

std::string newton() {
  // Five terms with two exponents each, three for the first equation and two for the second: x0^2
  // + x1^2 - 1 and x0 - x1. The start (0.7, 0.7) is near the solution, where both are 1/sqrt(2) =
  // 0.7071...
  const int nterms[2] = {3, 2}, exps[10] = {2, 0, 0, 2, 0, 0, 1, 0, 0, 1};
  const long v[5] = {1, 1, -1, 1, -1};
  mpz_t c[5];
  mpz_srcptr cp[5];
  for (int j = 0; j < 5; j++) {
    mpz_init_set_si(c[j], v[j]);
    cp[j] = c[j];
  }
  mpfr_t x[2];
  mpfr_srcptr xp[2];
  for (int i = 0; i < 2; i++) {
    mpfr_init2(x[i], 53);
    mpfr_set_d(x[i], 0.7, MPFR_RNDN);
    xp[i] = x[i];
  }
  int status = 0;
  vemo_newton_t *h = vemo_newton(2, nterms, exps, cp, nullptr, xp, nullptr, 128, 100, 30, 1, 0, &status);
  std::string s = std::to_string(status) + " " + std::to_string(h ? vemo_newton_status(h) : -99);
  if (h) {
    char buf[200];
    // Forty decimals go beyond the 53 bits of the start, so a difference in the later digits still
    // changes the text.
    mpfr_snprintf(buf, sizeof buf, " %.40Rf %.40Rf", vemo_newton_box_ptr(h, 0, 0), vemo_newton_box_ptr(h, 1, 1));
    s += buf;
  }
  vemo_newton_free(h);
  for (int j = 0; j < 5; j++) mpz_clear(c[j]);
  for (int i = 0; i < 2; i++) mpfr_clear(x[i]);
  return s;
}

TEST(VemoThreads, HostThreadsComputeAtOnce) {
  vemo_set_verbose(0);
  vemo_set_nb_threads(4);
  const Poly p(vemo_support::mignotte(60, 101));
  const Poly w(vemo_support::from_roots({-5, -2, 1, 3, 8}));
  const char *text = "5 -240 182 101 -39 -5 1";  // (x + 5)(x + 2)(x - 1)(x - 3)(x - 8)
  const std::string iso1 = isolate(p, 1), iso2 = isolate(w, 2);
  const std::string str = vemo_isolate_string_owned(text, 30, 1, 0);
  const std::string nw = newton();
  // The serial results are checked first, because threads that all repeat the same failure would
  // otherwise match it.
  ASSERT_EQ(iso1.substr(0, 2), "4:");
  ASSERT_EQ(iso2.substr(0, 2), "5:");
  ASSERT_EQ(std::count(str.begin(), str.end(), '\n'), 5);
  ASSERT_EQ(nw.substr(0, 4), "1 1 ");

  // The workers only count differences, and the test's single verdict is given after the join.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 12; round++) {
        if (isolate(p, 1) != iso1) mismatches++;
        if (t == 0 && isolate(w, 2) != iso2) mismatches++;
        // The text belongs to the library and lasts until this thread's next call, so it is copied
        // at once.
        if (std::string(vemo_isolate_string_owned(text, 30, 1, 0)) != str) mismatches++;
        if (newton() != nw) mismatches++;
      }
    });
  }
  // The workers use the locals of this test by reference, so all must have ended before it
  // returns.
  for (auto &th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
