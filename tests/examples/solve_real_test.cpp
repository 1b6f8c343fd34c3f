// The example program solve_real: its output on the shipped katsura-4
// against the committed text at every thread count, the small systems of
// examples/data (a linear form, a linear variable, no real solution) against
// theirs, and its messages on bad files, systems and arguments.
#include <gmp.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "examples/example_run.h"

namespace {

const std::string dir = std::string(SARN_EXAMPLES_DIR);

// An end "a/2^k" as a rational.
struct End {
  mpq_t v;
  explicit End(const std::string &t) {
    mpq_init(v);
    const size_t slash = t.find("/2^");
    mpz_set_str(mpq_numref(v), t.substr(0, slash).c_str(), 10);
    mpq_div_2exp(v, v, std::stoul(t.substr(slash + 3)));
  }
  ~End() { mpq_clear(v); }
  End(const End &) = delete;
  End &operator=(const End &) = delete;
};

// Every box of the solutions in `inner` lies inside the box of the same
// solution and variable in `outer` (both outputs of the program).
void expect_inside(const std::string &inner, const std::string &outer) {
  std::istringstream a(inner), b(outer);
  std::string la, lb;
  std::getline(a, la);
  std::getline(b, lb);
  ASSERT_EQ(la, lb);  // the count
  int boxes = 0;
  while (std::getline(a, la) && std::getline(b, lb)) {
    std::istringstream ta(la), tb(lb);
    std::string lo_a, hi_a, lo_b, hi_b;
    while (ta >> lo_a >> hi_a && tb >> lo_b >> hi_b) {
      const End in_lo(lo_a), in_hi(hi_a), out_lo(lo_b), out_hi(hi_b);
      EXPECT_LE(mpq_cmp(out_lo.v, in_lo.v), 0) << lo_b << " " << lo_a;
      EXPECT_LE(mpq_cmp(in_hi.v, out_hi.v), 0) << hi_a << " " << hi_b;
      EXPECT_LE(mpq_cmp(in_lo.v, in_hi.v), 0);
      boxes++;
    }
  }
  EXPECT_GT(boxes, 0);
}

TEST(SolveReal, Katsura4AtEveryThreadCount) {
  const std::string expected = text_of(dir + "/solve_real.expected");
  ASSERT_NE(expected.find("12 real solutions\n"), std::string::npos);
  // The library's thread count, one thread, three.
  for (const std::string threads : {"", " 1", " 3"}) {
    SCOPED_TRACE(threads);
    const Outcome r = run(dir + "/katsura4.kf" + threads);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    const std::string head = "degree of the eliminant 16 (distinct complex solutions), ";
    EXPECT_EQ(r.err.substr(0, head.size()), head);
  }
  // More bits: as many boxes, each inside the one of 53 bits.
  const Outcome fine = run(dir + "/katsura4.kf 2 128");
  EXPECT_EQ(fine.status, 0);
  EXPECT_NE(fine.out, expected);
  expect_inside(fine.out, expected);
}

TEST(SolveReal, SmallSystems) {
  for (const std::string name : {"cyclic5", "eco6", "no_real"}) {
    SCOPED_TRACE(name);
    const Outcome r = run(dir + "/data/" + name + ".kf 2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, text_of(dir + "/data/" + name + ".expected"));
  }
}

TEST(SolveReal, Failures) {
  const std::string unit = ::testing::TempDir() + "solve_real_unit.kf";
  const std::string curve = ::testing::TempDir() + "solve_real_curve.kf";
  std::ofstream(unit) << "x,y\n0\nx*y - 1,\nx,\ny - 2\n";
  std::ofstream(curve) << "x,y\n0\nx^2 + y^2 - 1\n";
  struct Case {
    std::string args;
    int status;
    std::string err;  // its beginning
  };
  for (const Case &c :
       {Case{dir + "/missing.kf", 1, "error -3 (bad input): f4: " + dir + "/missing.kf: "},
        Case{unit, 1, "error -1 (no solution): "}, Case{curve, 1, "error -2 (not zero-dimensional): "},
        Case{dir + "/katsura4.kf 0", 2, ""}, Case{dir + "/katsura4.kf 2 x", 2, ""}, Case{"", 2, "usage: "}}) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
