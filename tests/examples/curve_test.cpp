// The example program curve: its slices and tracked arc on the shipped cubic
// y^2 = x^3 - x against the committed text, the slices alone, and its
// messages on a bad file and bad arguments.
#include <gtest/gtest.h>

#include <string>

#include "examples/example_run.h"

namespace {

TEST(Curve, SlicesAndArcOfTheShippedCurve) {
  const std::string kf = std::string(SARN_EXAMPLES_DIR) + "/curve.kf";
  const std::string expected = text_of(std::string(SARN_EXAMPLES_DIR) + "/curve.expected");
  const Outcome r = run(kf + " -1 2 6 --track");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
  // Without --track: the slices only, the same lines.
  const Outcome s = run(kf + " -1 2 6");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.out, expected.substr(0, expected.find("arc from")));
}

TEST(Curve, Failures) {
  const std::string kf = std::string(SARN_EXAMPLES_DIR) + "/curve.kf";
  const std::string three = std::string(SARN_EXAMPLES_DIR) + "/katsura4.kf";
  struct Case {
    std::string args;
    int status;
    std::string err;  // its beginning
  };
  for (const Case &c :
       {Case{three + " 0 1 4", 1, three + ": a curve in the two variables x and y is expected\n"},
        Case{kf + " 1 0 4", 1, "tci: a box of nb >= 1 points is expected\n"}, Case{kf + " 0 1 0", 2, "bad LINES: 0\n"},
        Case{kf + " 0 x 3", 2, "bad XHI: x\n"}, Case{kf + " 0 1 3 --tracks", 2, "usage: "}}) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
}

}  // namespace
