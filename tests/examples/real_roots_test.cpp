// The example program real_roots: on every shipped polynomial its output on
// one thread against the committed text, checked itself against FLINT (the
// count of real roots of the squarefree part, a sign change across every
// open interval, a zero at every exact root); on several threads the same
// number of roots in intervals nested with the committed ones; small inputs
// checked against FLINT alike; and its messages on bad files and arguments.
#include <dirent.h>
#include <flint/fmpq.h>
#include <flint/fmpz_poly.h>
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "examples/example_run.h"

namespace {

std::string write_temp(const std::string &name, const std::string &text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

// The shipped polynomials: examples/data/*.txt, by name without the suffix.
std::vector<std::string> shipped() {
  std::vector<std::string> names;
  DIR *d = opendir(SARN_EXAMPLES_DIR "/data");
  while (dirent *e = d ? readdir(d) : nullptr) {
    std::string n = e->d_name;
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0) names.push_back(n.substr(0, n.size() - 4));
  }
  if (d) closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// One end a/2^k of an output line as an exact rational.
struct End {
  mpq_t q;
  End() { mpq_init(q); }
  ~End() { mpq_clear(q); }
  End(const End &o) {
    mpq_init(q);
    mpq_set(q, o.q);
  }
};

struct Interval {
  End lo, hi;
};

// Parses "a/2^k b/2^l" lines; a line that does not parse fails the test.
std::vector<Interval> intervals(const std::string &text) {
  std::vector<Interval> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string w[2];
    words >> w[0] >> w[1];
    Interval iv;
    End *ends[2] = {&iv.lo, &iv.hi};
    for (int i = 0; i < 2; i++) {
      const size_t slash = w[i].find("/2^");
      EXPECT_NE(slash, std::string::npos) << line;
      if (slash == std::string::npos) return out;
      mpz_set_str(mpq_numref(ends[i]->q), w[i].substr(0, slash).c_str(), 10);
      const long k = std::stol(w[i].substr(slash + 3));
      EXPECT_GE(k, 0) << line;
      mpz_ui_pow_ui(mpq_denref(ends[i]->q), 2, (unsigned long)k);
      mpq_canonicalize(ends[i]->q);
    }
    out.push_back(iv);
  }
  return out;
}

// The squarefree part of the polynomial of a data file (degree, then the
// coefficients from the constant term up).
void squarefree_of_file(fmpz_poly_t s, const std::string &path) {
  std::string text = text_of(path);
  std::replace(text.begin(), text.end(), ',', ' ');
  std::istringstream in(text);
  long d;
  in >> d;
  fmpz_poly_t p, g, dp;
  fmpz_poly_init(p);
  fmpz_poly_init(g);
  fmpz_poly_init(dp);
  std::string c;
  for (long i = 0; i <= d && in >> c; i++) {
    fmpz_t z;
    fmpz_init(z);
    fmpz_set_str(z, c.c_str() + (c[0] == '+'), 10);
    fmpz_poly_set_coeff_fmpz(p, i, z);
    fmpz_clear(z);
  }
  fmpz_poly_derivative(dp, p);
  fmpz_poly_gcd(g, p, dp);
  fmpz_poly_div(s, p, g);
  fmpz_poly_clear(p);
  fmpz_poly_clear(g);
  fmpz_poly_clear(dp);
}

int sign_at(const fmpz_poly_t p, const mpq_t x) {
  fmpq_t fx, v;
  fmpq_init(fx);
  fmpq_init(v);
  fmpq_set_mpq(fx, x);
  fmpz_poly_evaluate_fmpq(v, p, fx);
  const int s = fmpq_sgn(v);
  fmpq_clear(fx);
  fmpq_clear(v);
  return s;
}

// The sign of p just inside (lo, hi) near the end x (inner = +1 at lo, -1
// at hi): the sign at x, or, when x is a simple root, the sign of p / (x - root)
// there times the sign of (y - x) inside.
int sign_inside(const fmpz_poly_t p, const mpq_t x, int inner) {
  const int s = sign_at(p, x);
  if (s != 0) return s;
  fmpz_poly_t l, q;
  fmpz_poly_init(l);
  fmpz_poly_init(q);
  fmpz_t c;
  fmpz_init(c);
  fmpz_set_mpz(c, mpq_denref(x));
  fmpz_poly_set_coeff_fmpz(l, 1, c);
  fmpz_set_mpz(c, mpq_numref(x));
  fmpz_neg(c, c);
  fmpz_poly_set_coeff_fmpz(l, 0, c);
  fmpz_poly_div(q, p, l);
  const int t = sign_at(q, x) * inner;
  fmpz_clear(c);
  fmpz_poly_clear(l);
  fmpz_poly_clear(q);
  return t;
}

// The printed roots of the polynomial of a data file against FLINT: as many
// as the squarefree part has real roots, increasing and disjoint, each exact
// root a zero of it, each open interval with a sign change of it inside (an
// end may be a root itself): so each holds one root.
void check_roots(const std::string &out, const std::string &path) {
  const std::vector<Interval> roots = intervals(out);
  fmpz_poly_t s;
  fmpz_poly_init(s);
  squarefree_of_file(s, path);
  EXPECT_EQ((long)roots.size(), (long)fmpz_poly_num_real_roots(s));
  for (size_t i = 0; i < roots.size(); i++) {
    const Interval &iv = roots[i];
    if (mpq_equal(iv.lo.q, iv.hi.q)) {
      EXPECT_EQ(sign_at(s, iv.lo.q), 0) << i;
    } else {
      EXPECT_LT(mpq_cmp(iv.lo.q, iv.hi.q), 0) << i;
      EXPECT_EQ(sign_inside(s, iv.lo.q, 1) * sign_inside(s, iv.hi.q, -1), -1) << i;
    }
    if (i > 0) {
      EXPECT_LE(mpq_cmp(roots[i - 1].hi.q, iv.lo.q), 0) << i;
    }
  }
  fmpz_poly_clear(s);
}

TEST(RealRoots, ShippedPolynomialsOnOneThread) {
  const std::vector<std::string> names = shipped();
  ASSERT_GE(names.size(), 2u);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const std::string base = std::string(SARN_EXAMPLES_DIR "/data") + "/" + name;
    const Outcome r = run(base + ".txt 1");
    EXPECT_EQ(r.status, 0);
    const std::string expected = text_of(base + ".expected");
    EXPECT_EQ(r.out, expected);
    const size_t n = intervals(expected).size();
    EXPECT_EQ(r.err.rfind(std::to_string(n) + " real roots, isolated in ", 0), 0u) << r.err;
    // The committed text itself.
    check_roots(expected, base + ".txt");
  }
}

TEST(RealRoots, ShippedPolynomialsOnSeveralThreads) {
  for (const std::string &name : shipped()) {
    const std::string base = std::string(SARN_EXAMPLES_DIR "/data") + "/" + name;
    const std::vector<Interval> expected = intervals(text_of(base + ".expected"));
    // The process thread count, and a fixed count above one.
    for (const std::string &threads : {std::string(""), std::string(" 4")}) {
      SCOPED_TRACE(name + threads);
      const Outcome r = run(base + ".txt" + threads);
      EXPECT_EQ(r.status, 0);
      const std::vector<Interval> got = intervals(r.out);
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); i++) {
        const Interval &a = got[i], &b = expected[i];
        const bool inside = mpq_cmp(b.lo.q, a.lo.q) <= 0 && mpq_cmp(a.hi.q, b.hi.q) <= 0;
        const bool around = mpq_cmp(a.lo.q, b.lo.q) <= 0 && mpq_cmp(b.hi.q, a.hi.q) <= 0;
        EXPECT_TRUE(inside || around) << i;
      }
    }
  }
}

// Both ways into the library, the program's own reader with vemo_isolate and
// the text front end, find the same number of roots, each checked against
// FLINT; refined to BITS, every interval is at most 2^-BITS wide.
TEST(RealRoots, TextModeAndRefinement) {
  for (const std::string &name : shipped()) {
    const std::string base = std::string(SARN_EXAMPLES_DIR "/data") + "/" + name;
    const size_t n = intervals(text_of(base + ".expected")).size();
    const std::pair<std::string, int> runs[] = {
        {"--text " + base + ".txt 1", 0}, {"--text " + base + ".txt 3 40", 40}, {base + ".txt 2 60", 60},
        {base + ".txt 1 300", 300}};
    for (const auto &[args, bits] : runs) {
      SCOPED_TRACE(args);
      const Outcome r = run(args);
      EXPECT_EQ(r.status, 0);
      const std::vector<Interval> got = intervals(r.out);
      EXPECT_EQ(got.size(), n);
      EXPECT_EQ(r.err.rfind(std::to_string(n) + " real roots, isolated in ", 0), 0u) << r.err;
      check_roots(r.out, base + ".txt");
      for (const Interval &iv : got) {
        if (bits == 0) break;
        mpq_t w;
        mpq_init(w);
        mpq_sub(w, iv.hi.q, iv.lo.q);
        mpq_mul_2exp(w, w, (mp_bitcnt_t)bits);
        EXPECT_LE(mpq_cmp_ui(w, 1, 1), 0);
        mpq_clear(w);
      }
    }
  }
}

TEST(RealRoots, SmallInputs) {
  struct Case {
    std::string text;
    std::string out;  // when the output is fixed whatever the cells
  };
  for (const Case &c : {Case{"2\n1, 0, 1\n", ""},                      // x^2 + 1
                        Case{"0 7", ""},                                // a constant
                        Case{"1 -3 +2", "?"},                           // 2x - 3
                        Case{"3 0,0,-1,0", "0/2^0 0/2^0\n"},            // -x^2, top zero dropped
                        Case{"  2\r\n-4,,0 ,\t1,\n", "?"},             // x^2 - 4
                        Case{"4 -6 11 -3 -3 1", "?"}}) {               // (x + 2)(x - 1)^2 (x - 3)
    SCOPED_TRACE(c.text);
    const std::string path = write_temp("real_roots_small.txt", c.text);
    const Outcome r = run(path + " 1");
    EXPECT_EQ(r.status, 0);
    if (c.out != "?") {
      EXPECT_EQ(r.out, c.out);
    }
    check_roots(r.out, path);
  }
}

TEST(RealRoots, Failures) {
  const std::string missing = ::testing::TempDir() + "real_roots_missing.txt";
  const std::string data = std::string(SARN_EXAMPLES_DIR "/data") + "/dyadic.txt";
  struct Case {
    std::string text;  // the file's text, or empty: the arguments alone
    std::string args;
    int status;
    std::string err;  // its beginning
  };
  const std::string bad = "error -3 (bad input): ";
  for (const Case &c : {Case{"", missing, 1, bad + missing + ": "},
                        Case{"x 1 2", "", 1, bad + "@: not a degree: x\n"},
                        Case{"-1 3", "", 1, bad + "@: not a degree: -1\n"},
                        Case{"2, 1 0 1", "", 1, bad + "@: not a degree: 2,\n"},
                        Case{"", "", 1, bad + "@: not a degree: \n"},
                        Case{"3 1 2 3", "", 1, bad + "@: 3 coefficients, 4 expected\n"},
                        Case{"2 1 0x1 1", "", 1, bad + "@: coefficient 1 is not a decimal integer: 0x1\n"},
                        Case{"1 1 -", "", 1, bad + "@: coefficient 1 is not a decimal integer: -\n"},
                        Case{"1 1 2 3", "", 1, bad + "@: more than 2 coefficients\n"},
                        Case{"2 0 0 0", "", 1, bad + "@: the zero polynomial: every real number is a root\n"},
                        Case{"", "--text " + missing, 1, bad + missing + ": "},
                        Case{"", "--text " + data + " 1 0", 2, ""},
                        Case{"", data + " 1 x", 2, ""},
                        Case{"", data + " 1 2 3", 2, "usage: "},
                        Case{"", data + " 0", 2, ""},
                        Case{"", data + " 65", 2, ""},
                        Case{"", data + " 2x", 2, ""},
                        Case{"", "", 2, "usage: "}}) {
    std::string args = c.args, err = c.err;
    if (!c.text.empty() || (c.args.empty() && c.status == 1)) {
      const std::string path = write_temp("real_roots_bad.txt", c.text);
      args = path + " 1";
      err.replace(err.find('@'), 1, path);
    }
    SCOPED_TRACE(args);
    const Outcome r = run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, err.size()), err);
    EXPECT_FALSE(r.err.empty());
  }
  // The text front end refuses what the program's reader refuses.
  for (const std::string text : {"2,-2,0,1", "2 1 0", "2 0 0 0", "2 1 0x 1"}) {
    SCOPED_TRACE(text);
    const std::string path = write_temp("real_roots_bad.txt", text);
    const Outcome r = run("--text " + path + " 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bad + path + ": the text front end refused the file\n");
  }
}

}  // namespace
