#include "ipc/bounded_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "row_name.hpp"

namespace {

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

struct Row {
  const char* name;
  std::string text;
  bool accepted;
};

const Row rows[] = {
    {"four levels", "[[[[1]]]]", true},
    {"five levels", "[[[[[1]]]]]", false},
    {"five levels of objects", R"({"a":{"a":{"a":{"a":{"a":1}}}}})", false},
    {"levels closed again do not add up", "[[[[]]],[[[]]]]", true},
    {"an array and nine commas", "[1,2,3,4,5,6,7,8,9,10]", true},
    {"an array and ten commas", "[1,2,3,4,5,6,7,8,9,10,11]", false},
    {"empty containers count", "[[],[],[],[],[],[]]", false},
    {"brackets in a string", R"(["[[[[[[,,,,,,,,,,,,"])", true},
    {"an escaped quote does not end the string", R"(["\"[[[[[[[[,,,,,,,,,,,"])", true},
    {"an escaped backslash does", R"(["\\",[[[[1]]]]])", false},
    {"not JSON", "{", false},
    {"empty", "", false},
};

// Limits of 4 levels and 10 values (containers plus commas); brackets and commas inside strings,
// escaped quotes included, are text and count for nothing.
class BoundedJson : public ::testing::TestWithParam<Row> {};

TEST_P(BoundedJson, RefusesWhatCostsTooMuch) {
  const auto& c = GetParam();
  const shell::detail::JsonLimits limits{4, 10};
  EXPECT_EQ(shell::detail::parse_bounded_json(c.text, limits).has_value(), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Rows, BoundedJson, ::testing::ValuesIn(rows), test::RowName{});

// The default limits let ordinary large bodies through: a long string, and
// thousands of values.
TEST(BoundedJsonDefaults, AdmitOrdinaryBodies) {
  const auto text = R"({"url":")" + std::string(4 * 1024 * 1024, 'a') + R"(","list":[)" +
                    repeat("1,", 50'000) + "1]}";
  const auto parsed = shell::detail::parse_bounded_json(text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ((*parsed)["list"].size(), 50'001u);
}

}  // namespace
