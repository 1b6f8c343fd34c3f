// The example program eliminate: the shipped curve (t^2, t^3, t^4) with t
// eliminated against the committed text (Singular's eliminate gives the
// same two generators), nothing eliminated, and its messages on a bad file
// and bad arguments.
#include <gtest/gtest.h>

#include <string>

#include "examples/example_run.h"

namespace {

TEST(Eliminate, ShippedSystem) {
  const std::string kf = std::string(SARN_EXAMPLES_DIR) + "/eliminate.kf";
  const Outcome r = run(kf + " 1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, text_of(std::string(SARN_EXAMPLES_DIR) + "/eliminate.expected"));
  // The circle and the diagonal, x eliminated: 2y^2 - 1.
  const Outcome c = run(std::string(SARN_EXAMPLES_DIR) + "/circle.kf 1");
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out, "1 generator in y\n2*y^2 - 1\n");
}

TEST(Eliminate, Failures) {
  const std::string kf = std::string(SARN_EXAMPLES_DIR) + "/eliminate.kf";
  struct Case {
    std::string args;
    int status;
    std::string err;  // its beginning
  };
  for (const Case &c :
       {Case{kf + " 4", 1, "dv: 4 variables to eliminate out of 4\n"}, Case{kf + " -1", 2, "bad K: -1\n"},
        Case{kf, 2, "usage: "}, Case{kf + ".missing 1", 1, kf + ".missing: "}}) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
}

}  // namespace
