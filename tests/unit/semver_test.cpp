/*
 * Runs a table of version strings through the parser, checking first whether each is accepted and
 * then, for valid ones, the parsed parts.
 */
#include <gtest/gtest.h>

#include "shell/semver.hpp"

namespace {

struct Case {
  const char* text;
  bool ok;
  shell::SemVer expected;
};

TEST(SemVer, ParsesStrictVersions) {
  // Leading zeros are refused in "01.0.0" and "1.0.0-01" but kept in the build part, where "+001"
  // stays "001".
  const Case cases[] = {
      {"1.0.0", true, {1, 0, 0, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", true, {1, 0, 0, "alpha.1", ""}},
      {"1.0.0-rc.1+build.5", true, {1, 0, 0, "rc.1", "build.5"}},
      {"1.0.0+001", true, {1, 0, 0, "", "001"}},
      {"1.0", false, {}},
      {"1.0.0.0", false, {}},
      {"01.0.0", false, {}},
      {"1.0.0-01", false, {}},
      {"1.0.0-", false, {}},
      {"1.0.0+", false, {}},
      {"1..0", false, {}},
      {"v1.0.0", false, {}},
      {"1.0.0-a..b", false, {}},
      {"99999999999999999999.0.0", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    const auto parsed = shell::parse_semver(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
    // Rows that must fail carry only a placeholder value, so it is not compared.
    if (parsed && c.ok) {
      EXPECT_EQ(*parsed, c.expected) << c.text;
    }
  }
}

}  // namespace
