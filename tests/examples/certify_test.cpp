// The example program certify: on the shipped circle its output against the
// committed text, whose Newton box is checked to hold sqrt2/2 (the decimal
// ends squared exactly); a point where the Jacobian is singular; and its
// messages on bad files and arguments.
#include <gmp.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "examples/example_run.h"

namespace {

const std::string CIRCLE = SARN_EXAMPLES_DIR "/circle.kf";

std::string write_temp(const std::string &name, const std::string &text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

// The decimal d as an exact rational.
void decimal(mpq_t q, const std::string &d) {
  const size_t dot = d.find('.');
  std::string digits = d;
  size_t frac = 0;
  if (dot != std::string::npos) {
    digits = d.substr(0, dot) + d.substr(dot + 1);
    frac = d.size() - dot - 1;
  }
  mpz_set_str(mpq_numref(q), digits.c_str(), 10);
  mpz_ui_pow_ui(mpq_denref(q), 10, frac);
  mpq_canonicalize(q);
}

TEST(Certify, Circle) {
  const Outcome r = run(CIRCLE + " 0.7 0.7");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string expected = text_of(SARN_EXAMPLES_DIR "/certify.expected");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  // Both coordinates of the committed box hold sqrt2/2: lo^2 <= 1/2 <= hi^2.
  std::istringstream in(expected);
  std::string line;
  int boxes = 0;
  mpq_t lo, hi, half;
  mpq_inits(lo, hi, half, nullptr);
  mpq_set_ui(half, 1, 2);
  while (std::getline(in, line)) {
    if (line.find(" in [") == std::string::npos) continue;
    const size_t a = line.find('[') + 1, c = line.find(", "), b = line.find(']');
    decimal(lo, line.substr(a, c - a));
    decimal(hi, line.substr(c + 2, b - c - 2));
    mpq_mul(lo, lo, lo);
    mpq_mul(hi, hi, hi);
    EXPECT_LE(mpq_cmp(lo, half), 0) << line;
    EXPECT_GE(mpq_cmp(hi, half), 0) << line;
    boxes++;
  }
  mpq_clears(lo, hi, half, nullptr);
  EXPECT_EQ(boxes, 2);
  EXPECT_EQ(expected.rfind("kantorovich: certified", 0), 0u);
  EXPECT_NE(expected.find("newton: status 1\n"), std::string::npos);
}

TEST(Certify, SingularPointAndFailures) {
  Outcome r = run(CIRCLE + " 1 -1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("kantorovich: not certified (no inverse of the Jacobian at the point)\n", 0), 0u) << r.out;
  struct Case {
    std::string text;  // a kf file's text, or empty: CIRCLE
    std::string args;  // after the file
    int status;
    std::string err;   // its beginning
  };
  for (const Case &c : {Case{"x,y\n0\nx^2 - 1\n", " 1 1", 1, "@: not a square system over the integers"},
                        Case{"x\n7\nx - 1\n", " 1", 1, "@: not a square system over the integers"},
                        Case{"x\n0\nx ^^ 2\n", " 1", 1, "@: line 3: "},
                        Case{"", " 0.7", 2, "usage: "},
                        Case{"", " 0.7 0.7 1", 2, ""},
                        Case{"", " 0.7 zz", 2, ""},
                        Case{"", " 0.7 0.7 128 0", 2, ""}}) {
    const std::string path = c.text.empty() ? CIRCLE : write_temp("certify_bad.kf", c.text);
    std::string err = c.err;
    if (err[0] == '@') err.replace(0, 1, path);
    SCOPED_TRACE(c.text + c.args);
    r = run(path + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, err.size()), err);
    EXPECT_FALSE(r.err.empty());
  }
  r = run("/nonexistent/file.kf 1");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
