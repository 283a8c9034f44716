/*
 * Runs the version parser over one table of accepted and refused texts, comparing the parsed parts
 * only for texts that should be accepted.
 */
#include "shell/semver.hpp"

#include <gtest/gtest.h>

#include "row_name.hpp"

namespace {

struct Row {
  const char* name;
  const char* text;
  bool ok;
  // Ignored when ok is false, so refused rows leave it as {}.
  shell::SemVer expected;
};

// Leading zeros are refused in "01.0.0" and "1.0.0-01" but kept in the build part "001", which
// stays text. The too-large row has twenty digits, beyond 64 bits.
const Row rows[] = {
    {"plain", "1.0.0", true, {1, 0, 0, "", ""}},
    {"two digits", "10.20.30", true, {10, 20, 30, "", ""}},
    {"pre-release", "1.0.0-alpha.1", true, {1, 0, 0, "alpha.1", ""}},
    {"pre-release and build", "1.0.0-rc.1+build.5", true, {1, 0, 0, "rc.1", "build.5"}},
    {"build with a leading zero", "1.0.0+001", true, {1, 0, 0, "", "001"}},
    {"two parts", "1.0", false, {}},
    {"four parts", "1.0.0.0", false, {}},
    {"leading zero", "01.0.0", false, {}},
    {"numeric pre-release with a leading zero", "1.0.0-01", false, {}},
    {"empty pre-release", "1.0.0-", false, {}},
    {"empty build", "1.0.0+", false, {}},
    {"empty part", "1..0", false, {}},
    {"a v in front", "v1.0.0", false, {}},
    {"empty pre-release identifier", "1.0.0-a..b", false, {}},
    {"too large", "99999999999999999999.0.0", false, {}},
    {"empty", "", false, {}},
};

class SemVerParse : public ::testing::TestWithParam<Row> {};

TEST_P(SemVerParse, TakesStrictVersionsOnly) {
  const auto& c = GetParam();
  const auto parsed = shell::parse_semver(c.text);
  EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
  // Guards the dereference, and skips a wrongly accepted row already reported above.
  if (parsed && c.ok) {
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SemVerParse, ::testing::ValuesIn(rows), test::RowName{});

}  // namespace
