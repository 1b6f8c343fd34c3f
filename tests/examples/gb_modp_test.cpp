// The example program gb_modp: its output on the shipped katsura-4 against
// the committed text, and its messages on a bad file, a bad prime and bad
// arguments.
#include <gtest/gtest.h>

#include <string>

#include "examples/example_run.h"

namespace {

TEST(GbModp, PrintsTheBasisOfTheShippedSystem) {
  const std::string kf = std::string(SARN_EXAMPLES_DIR) + "/katsura4.kf";
  for (const std::string &args : {kf, kf + " 32003"}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, text_of(std::string(SARN_EXAMPLES_DIR) + "/gb_modp.expected"));
  }
  // Another prime, another basis of the same shape.
  const Outcome other = run(kf + " 65521");
  EXPECT_EQ(other.status, 0);
  EXPECT_NE(other.out, text_of(std::string(SARN_EXAMPLES_DIR) + "/gb_modp.expected"));
  EXPECT_NE(other.out.find("modulo 65521 (degree reverse lexicographic order), 13 polynomials:\n"), std::string::npos);
}

TEST(GbModp, Failures) {
  const std::string kf = std::string(SARN_EXAMPLES_DIR) + "/katsura4.kf";
  const std::string missing = ::testing::TempDir() + "gb_modp_missing.kf";
  struct Case {
    std::string args;
    int status;
    std::string err;  // its beginning
  };
  for (const Case &c : {Case{missing, 1, "f4: " + missing + ": "},
                        Case{kf + " 32004", 1, "f4: groebner: not an odd prime below 2^31\n"},
                        Case{kf + " 2147483648", 1, "f4: groebner: not an odd prime below 2^31\n"},
                        Case{kf + " 12x", 2, ""},
                        Case{"", 2, "usage: "}}) {
    SCOPED_TRACE(c.args);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_FALSE(r.err.empty());
  }
}

}  // namespace
