// The window part of the configuration: every key either does what it says
// on this platform or is refused when the context is produced.
#include <gtest/gtest.h>

#include <optional>

#include "embedded_context.hpp"
#include "shell/context.hpp"

namespace {

using nlohmann::json;

// Produces a context from the app's configuration with its one window changed.
shell::Result<shell::Context> with_window(const std::function<void(json&)>& change) {
  // The callback gets the first entry of "windows" by reference, so its edits land in the
  // configuration being produced. The second JSON argument is left alone.
  return qv::test::produce_changed([&](json& config, json&) { change(config["windows"][0]); });
}

struct Refusal {
  const char* name;
  std::function<void(json&)> change;
  const char* reason;  // part of the error
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Refusal; a failing row then prints its name.
void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

class WindowConfigRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(WindowConfigRefusal, SaysWhy) {
  const auto produced = with_window(GetParam().change);
  // Stops the test here because the next line reads error(), which only a refused configuration
  // holds.
  ASSERT_FALSE(produced.has_value());
  EXPECT_NE(produced.error().message.find(GetParam().reason), std::string::npos)
      << produced.error().message;
}

// The names become test name suffixes, so they must be unique and alphanumeric. The expected texts
// also pin which check speaks first: "focus" set to 1 is reported as not being a boolean, not as a
// switch that can only be true, and the string "1024" gets the range message.
INSTANTIATE_TEST_SUITE_P(
    WhatThePlatformCannotDo, WindowConfigRefusal,
    ::testing::Values(

        Refusal{"UnknownKey", [](json& w) { w["transparent"] = true; }, "\"transparent\" is not"},
        Refusal{"MisspeltKey", [](json& w) { w["Resizable"] = true; }, "\"Resizable\" is not"},
        Refusal{"AlwaysOnTop", [](json& w) { w["alwaysOnTop"] = true; }, "can only be false"},
        Refusal{"NotMaximizable", [](json& w) { w["maximizable"] = false; }, "can only be true"},
        Refusal{"NotMinimizable", [](json& w) { w["minimizable"] = false; }, "can only be true"},
        Refusal{"ShownWithoutFocus", [](json& w) { w["focus"] = false; }, "can only be true"},
        Refusal{"DropsRefused", [](json& w) { w["dragDrop"] = false; }, "can only be true"},
        Refusal{"ZoomHotkeys", [](json& w) { w["zoomHotkeys"] = true; }, "can only be false"},
        Refusal{"SwitchAsAString", [](json& w) { w["resizable"] = "yes"; },
                "must be true or false"},
        Refusal{"FixedSwitchAsANumber", [](json& w) { w["focus"] = 1; }, "must be true or false"},
        Refusal{"TitleAsANumber", [](json& w) { w["title"] = 7; }, "must be a string"},
        Refusal{"ZeroWidth", [](json& w) { w["width"] = 0; }, "from 1 to 65535"},
        Refusal{"WidthAsAString", [](json& w) { w["width"] = "1024"; }, "from 1 to 65535"},
        Refusal{"NoUrl", [](json& w) { w.erase("url"); }, "\"url\" must be a string"},
        Refusal{"NoLabel", [](json& w) { w.erase("label"); }, "no label"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowConfig, ReadsWhatThePlatformHonours) {
  const auto produced = with_window([](json& w) {
    w["resizable"] = false;
    w["closable"] = false;
    w["visible"] = false;
    w["decorations"] = false;
    w["maximized"] = true;
    w["fullscreen"] = true;
    w["privateBrowsing"] = true;
    w["javascript"] = false;
    w["create"] = false;
    // A fractional size must come through unrounded. 640.5 has an exact binary form, so the plain
    // equality below is sound.
    w["width"] = 640.5;
    w.erase("title");
  });
  ASSERT_TRUE(produced.has_value()) << produced.error().message;
  const auto& w = produced->windows.at(0);
  // One true member among the six fails the whole line, without saying which.
  EXPECT_FALSE(w.resizable || w.closable || w.visible || w.decorations || w.javascript || w.create);
  EXPECT_TRUE(w.maximized && w.fullscreen && w.private_browsing);
  EXPECT_EQ(w.width, 640.5);
  // A missing title is accepted and reads as empty, unlike a missing "url" or "label", which is
  // refused.
  EXPECT_EQ(w.title, "");
  // Keys left out keep the platform's behaviour.
  EXPECT_TRUE(w.maximizable && w.minimizable && w.focus && w.drag_drop);
  EXPECT_FALSE(w.always_on_top || w.zoom_hotkeys);
}

}  // namespace
