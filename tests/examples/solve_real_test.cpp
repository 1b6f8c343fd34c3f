// The example program solve_real: its output on the shipped katsura-4
// against the committed text at every thread count, the small systems of
// examples/data (a linear form, a linear variable, no real solution) against
// theirs, and its messages on bad files, systems and arguments.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "examples/example_run.h"

namespace {

const std::string dir = std::string(SARN_EXAMPLES_DIR);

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
  // More bits: narrower boxes, as many.
  const Outcome fine = run(dir + "/katsura4.kf 2 128");
  EXPECT_EQ(fine.status, 0);
  EXPECT_NE(fine.out, expected);
  EXPECT_EQ(fine.out.substr(0, 18), "12 real solutions\n");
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
