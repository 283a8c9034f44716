// Zoom steps and the kept levels' file.
#include "memory/zoom.hpp"

#include <gtest/gtest.h>

#include "row_name.hpp"

namespace {

using shell::ZoomChange;

struct StepCase {
  std::string name;
  double from;
  ZoomChange change;
  double to;
};

class Steps : public testing::TestWithParam<StepCase> {};

// Compares as doubles within a few units in the last place, so steps need not be bit for bit
// equal.
TEST_P(Steps, GoToTheNextStep) {
  EXPECT_DOUBLE_EQ(shell::detail::next_zoom(GetParam().from, GetParam().change), GetParam().to);
}

// A level between steps goes to the neighbour on the side asked for: 1.3 goes in to 1.5 and out to
// 1.25. 1.0999 counts as already being 1.1, so zooming in gives 1.25 and not a change too small to
// see.
INSTANTIATE_TEST_SUITE_P(
    Levels, Steps,
    testing::Values(StepCase{"InFromDefault", 1.0, ZoomChange::in, 1.1},
                    StepCase{"OutFromDefault", 1.0, ZoomChange::out, 0.9},
                    StepCase{"InAtTheTop", 3.0, ZoomChange::in, 3.0},
                    StepCase{"OutAtTheBottom", 0.67, ZoomChange::out, 0.67},
                    StepCase{"InFromBetweenSteps", 1.3, ZoomChange::in, 1.5},
                    StepCase{"OutFromBetweenSteps", 1.3, ZoomChange::out, 1.25},
                    StepCase{"InFromAlmostAStep", 1.0999, ZoomChange::in, 1.25},
                    StepCase{"OutFromAboveTheTop", 5.0, ZoomChange::out, 3.0},
                    StepCase{"Reset", 2.5, ZoomChange::reset, 1.0}),
    test::RowName{});

// The string "2" and the level 40 are dropped without losing their neighbours, and 0.67, the
// lowest step, is still in range.
TEST(ZoomLevels, KeepOnlyLevelsInRange) {
  const auto levels = shell::detail::parse_zoom_levels(
      R"({"levels": {"https://a": 1.25, "https://b": "2", "https://c": 40, "https://d": 0.67}})");
  EXPECT_EQ(levels, (shell::detail::ZoomLevels{{"https://a", 1.25}, {"https://d", 0.67}}));
  EXPECT_EQ(shell::detail::parse_zoom_levels(shell::detail::serialise_zoom_levels(levels)), levels);
  // Text cut off inside a number gives no levels at all.
  EXPECT_TRUE(shell::detail::parse_zoom_levels("{\"levels\": {\"x\": 1.").empty());
}

}  // namespace
