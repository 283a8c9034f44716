// The rules for bringing a window back: what a saved state must be, and when
// it still fits the monitors there are now.
#include "window_rules/window_memory.hpp"

#include <gtest/gtest.h>

#include "row_name.hpp"

namespace {

using shell::detail::MonitorFacts;
using shell::detail::PhysicalPosition;
using shell::detail::PhysicalSize;
using shell::detail::WindowGeometry;

// Takes logical units and stores device pixels: monitor(0, 0, 1280, 1024, 2) gives a size of 2560
// by 2048 with scale_factor 2. At the default scale of 1 the two are the same.
MonitorFacts monitor(int x, int y, int width, int height, int scale = 1) {
  MonitorFacts m;
  m.position = {x * scale, y * scale};
  m.size = {width * scale, height * scale};
  m.scale_factor = scale;
  return m;
}

// Sets a position and leaves both flags false. Cases without a position, or with a flag set, spell
// out the WindowGeometry themselves.
WindowGeometry at(int x, int y, int width, int height) {
  return {PhysicalPosition{x, y}, PhysicalSize{width, height}, false, false};
}

struct FitCase {
  std::string name;
  WindowGeometry saved;
  std::vector<MonitorFacts> monitors;
  bool fits;
};

class Fits : public testing::TestWithParam<FitCase> {};

TEST_P(Fits, AsTheMonitorsAllow) {
  EXPECT_EQ(shell::detail::fits_a_monitor(GetParam().saved, GetParam().monitors), GetParam().fits);
}

const std::vector<MonitorFacts> ONE = {monitor(0, 0, 1280, 1024)};
// The second monitor starts at x = 1280, where the first ends, so a window at x = 1400 lies on a
// monitor in TWO but on none in ONE.
const std::vector<MonitorFacts> TWO = {monitor(0, 0, 1280, 1024), monitor(1280, 0, 1920, 1080)};

// A width of 2000 fails although the two monitors together span 3200, as the widest single one is
// 1920. On ONE, a window at x = 1250 leaves 30 pixels in view and is refused, while one at x =
// 1000 leaves 280 and is accepted.
INSTANTIATE_TEST_SUITE_P(
    Monitors, Fits,
    testing::Values(
        FitCase{"Inside", at(40, 60, 1200, 900), ONE, true},
        FitCase{"NoPositionOnlySize", {std::nullopt, {1200, 900}, false, false}, ONE, true},
        FitCase{"WiderThanAnyMonitor", at(0, 0, 2000, 900), TWO, false},
        FitCase{"OnTheSecondMonitor", at(1400, 100, 1600, 900), TWO, true},
        FitCase{"SecondMonitorUnplugged", at(1400, 100, 1600, 900), ONE, false},
        FitCase{"TitleAboveTheScreen", at(100, -20, 800, 600), ONE, false},
        FitCase{"MostlyOffTheRightEdge", at(1250, 100, 800, 600), ONE, false},
        FitCase{"PartlyOffButGrabbable", at(1000, 100, 800, 600), ONE, true},
        FitCase{"NoMonitors", at(0, 0, 800, 600), {}, false},
        // Monitors are told in device pixels, saved states in logical ones.
        FitCase{"ScaledMonitor", at(100, 100, 1200, 800), {monitor(0, 0, 1280, 1024, 2)}, true}),
    test::RowName{});

// Covers what is easily lost in writing: a negative coordinate, a missing position that must stay
// missing, and both flags set.
TEST(SavedWindows, RoundTrip) {
  shell::detail::SavedWindows saved = {{"main", at(-30, 60, 1200, 900)},
                                       {"other", {std::nullopt, {640, 480}, true, true}}};
  EXPECT_EQ(shell::detail::parse_saved_windows(shell::detail::serialise_saved_windows(saved)),
            saved);
}

struct ParseCase {
  std::string name;
  std::string text;
  std::vector<std::string> labels;  // what is kept
};

class Parse : public testing::TestWithParam<ParseCase> {};

// Compares labels only, not the sizes or positions read.
TEST_P(Parse, KeepsOnlyWellFormedEntries) {
  std::vector<std::string> kept;
  for (const auto& [label, g] : shell::detail::parse_saved_windows(GetParam().text))
    kept.push_back(label);
  EXPECT_EQ(kept, GetParam().labels);
}

// Damage to the file as a whole gives an empty result, while a bad entry is dropped alone: "a"
// stays though "b" has zero width and "c" has no height. An x without a y drops the whole entry,
// and 8.5 is refused, not rounded.
INSTANTIATE_TEST_SUITE_P(
    Files, Parse,
    testing::Values(
        ParseCase{"Empty", "", {}},
        ParseCase{"Truncated", R"({"format": 1, "windows": {"main": {"width": 8)", {}},
        ParseCase{"NoFormat", R"({"windows": {"main": {"width": 800, "height": 600}}})", {}},
        ParseCase{"WindowsNotAnObject", R"({"format": 1, "windows": []})", {}},
        ParseCase{"OneDamagedEntry",
                  R"({"format": 1, "windows": {"a": {"width": 800, "height": 600},
                      "b": {"width": 0, "height": 600}, "c": {"width": 800}}})",
                  {"a"}},
        ParseCase{"HalfAPosition",
                  R"({"format": 1, "windows": {"a": {"width": 8, "height": 6, "x": 3}}})",
                  {}},
        ParseCase{"FractionalSize",
                  R"({"format": 1, "windows": {"a": {"width": 8.5, "height": 6}}})",
                  {}},
        ParseCase{"HugeSize",
                  R"({"format": 1, "windows": {"a": {"width": 99999999, "height": 6}}})",
                  {}}),
    test::RowName{});

// While maximised or full screen the window keeps the size and place it had
// before, so that leaving the state goes back there.
TEST(ToKeep, MaximisedKeepsTheEarlierPlacement) {
  const auto before = at(40, 60, 1200, 900);
  const WindowGeometry maximised{PhysicalPosition{0, 0}, {1200, 900}, true, false};
  // The new geometry goes first and the one kept so far second. The result has the position 40, 60
  // from before and the flag from the maximised state.
  const auto kept = shell::detail::to_keep(maximised, before);
  EXPECT_EQ(kept.position, before.position);
  EXPECT_TRUE(kept.maximized);
  const auto moved = at(10, 20, 800, 600);
  // With both flags clear the new geometry replaces the kept one whole, so the maximised flag held
  // in kept goes too.
  EXPECT_EQ(shell::detail::to_keep(moved, kept), moved);
}

}  // namespace
