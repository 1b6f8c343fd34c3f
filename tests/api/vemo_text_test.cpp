// The text front end: what it reads (degree token, separators, signs, the
// exact number of coefficients), what it writes (the isolating intervals of
// vemo_isolate, refined on request), the owned variant, and its failures,
// which all give null (or "" for the owned variant).
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/vemo.h"
#include "api/vemo_impl.h"
#include "runtime/sarn_memory.h"
#include "vemo_support.h"

namespace {

using vemo_support::Poly;

// The text of vemo_isolate's roots, written independently of the library.
std::string expected_text(const Poly &p, int bits) {
  vemo_root_t *r = nullptr;
  const int n = vemo_isolate(&r, p.data(), p.degree(), nullptr);
  EXPECT_GE(n, 0);
  if (bits > 0 && n > 0) EXPECT_EQ(vemo_refine(r, n, p.data(), p.degree(), bits, 1, 0), 1);
  std::ostringstream out;
  for (int i = 0; i < n; i++) {
    char *a = mpz_get_str(nullptr, 10, r[i].a), *b = mpz_get_str(nullptr, 10, r[i].b);
    out << a << "/2^" << r[i].k << " " << b << "/2^" << r[i].l << "\n";
    free(a);
    free(b);
  }
  vemo_roots_clear(r, n > 0 ? n : 0);
  return out.str();
}

std::string take(char *s) {
  std::string t = s ? s : "<null>";
  vemo_string_free(s);
  return t;
}

TEST(VemoText, Reading) {
  vemo_set_verbose(0);
  const Poly sq2({-2, 0, 1});
  const std::string two = expected_text(sq2, 0);
  ASSERT_EQ(std::count(two.begin(), two.end(), '\n'), 2);
  struct Case {
    const char *text;
    std::string out;
  };
  const Case cases[] = {
      {"2 -2 0 1", two},
      {"  \t\r\n2 -2 0 1\n", two},
      {"2 -2, 0, 1", two},
      {"2\n-2\n0\n1", two},
      {"2 -2,0,,1", two},
      {"+2 -2 +0 +1", two},
      {"2,-2,0,1", "<null>"},  // the degree token runs to the first blank
      {"2 -2 0", "<null>"},    // a coefficient missing
      {"2 -2 0 1 7", "<null>"},  // a token after them
      {"2 -2 0 1x", "<null>"},
      {"2 -2 - 1", "<null>"},
      {"2 -2 0x10 1", "<null>"},
      {"-1 5", "<null>"},
      {"x 1", "<null>"},
      {"99999999999 1", "<null>"},
      {"2147483647 1", "<null>"},  // nothing is sized by the degree first
      {"", "<null>"},
      {"   ", "<null>"},
      {"1 0 0", "<null>"},  // the zero polynomial
      {"2 1 0 1", ""},      // no real root: the empty text
      {"0 5", ""},          // a constant
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(take(vemo_isolate_string(c.text, 0, nullptr)), c.out);
  }
  EXPECT_EQ(take(vemo_isolate_string(nullptr, 0, nullptr)), "<null>");
  // A double root: (x - 1)^2 (x + 2) reads as its squarefree part.
  EXPECT_EQ(take(vemo_isolate_string("3 2 -3 0 1", 0, nullptr)), expected_text(Poly({-2, 1, 1}), 0));
  // Big coefficients.
  const Poly big({-2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  std::string text = "20 -200000000000000000000000000000000000000";
  for (int i = 1; i < 20; i++) text += " 0";
  text += " 100000000000000000000000000000000000000";
  EXPECT_EQ(take(vemo_isolate_string(text.c_str(), 0, nullptr)), expected_text(big, 0));
}

TEST(VemoText, Refinement) {
  vemo_set_verbose(0);
  const Poly sq2({-2, 0, 1});
  for (int bits : {53, 1000}) {
    SCOPED_TRACE(bits);
    const std::string got = take(vemo_isolate_string("2 -2 0 1", bits, nullptr));
    EXPECT_EQ(got, expected_text(sq2, bits));
    // Parse the lines back and check the widths and sign changes.
    std::istringstream in(got);
    std::string a, b;
    std::vector<vemo_root_t> roots;
    vemo_root_t *r = vemo_roots_new(2);
    int i = 0;
    while (in >> a >> b) {
      ASSERT_LT(i, 2);
      mpz_t za, zb;
      mpz_init_set_str(za, a.substr(0, a.find('/')).c_str(), 10);
      mpz_init_set_str(zb, b.substr(0, b.find('/')).c_str(), 10);
      vemo_roots_set(r, i, za, std::stoi(a.substr(a.find('^') + 1)), zb, std::stoi(b.substr(b.find('^') + 1)));
      mpz_clear(za);
      mpz_clear(zb);
      i++;
    }
    EXPECT_EQ(i, 2);
    vemo_support::check_roots(sq2, r, 2, bits);
    vemo_roots_clear(r, 2);
  }
}

TEST(VemoText, OptionsAndOwned) {
  vemo_set_verbose(0);
  const Poly w(vemo_support::from_roots({-3, -1, 2, 4}));
  const std::string all = expected_text(w, 0);
  const char *text = "4 24 14 -13 -2 1";
  EXPECT_EQ(take(vemo_isolate_string_opts(text, 0, 2, 0, 7, 5, 0)), all);
  vemo_isolate_options_t o;
  vemo_isolate_options_default(&o);
  o.threads = 0;
  EXPECT_EQ(take(vemo_isolate_string(text, 0, &o)), all);
  // The owned text lives until the thread's next call, "" for failures.
  const char *first = vemo_isolate_string_owned(text, 0, 1, 0);
  EXPECT_EQ(std::string(first), all);
  EXPECT_STREQ(vemo_isolate_string_owned("2,-2,0,1", 0, 1, 0), "");
  EXPECT_STREQ(vemo_isolate_string_owned("2 1 0 1", 0, 1, 0), "");
  const char *again = vemo_isolate_string_owned(text, 10, 1, 0);
  EXPECT_EQ(std::string(again), expected_text(w, 10));
  // Another thread keeps its own; the leak checker sees it freed at its end.
  std::string other;
  std::thread([&] { other = vemo_isolate_string_owned("2 -2 0 1", 0, 1, 0); }).join();
  EXPECT_EQ(other, expected_text(Poly({-2, 0, 1}), 0));
  EXPECT_EQ(std::string(again), expected_text(w, 10));
}

TEST(VemoText, FailingCopiesGiveNull) {
  vemo_set_verbose(0);
  for (int k = 1;; k++) {
    vemo_test_fail_alloc(k);
    char *s = vemo_isolate_string("3 2 -3 0 1", 20, nullptr);
    const int allocs = vemo_test_fail_alloc(0);
    EXPECT_EQ(memory_depth(), 0);
    if (s) {
      EXPECT_LT(allocs, k);
      vemo_string_free(s);
      EXPECT_GE(k, 3);  // the squarefree part, the roots, the text
      break;
    }
    ASSERT_LT(k, 50);
  }
}

}  // namespace
