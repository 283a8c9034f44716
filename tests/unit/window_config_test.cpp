// The window part of the configuration: every key either does what it says
// on this platform or is refused when the context is produced.
#include <gtest/gtest.h>

#include <optional>

#include "embedded.hpp"
#include "page_command.hpp"
#include "shell/context.hpp"

namespace {

using nlohmann::json;

// Produces a context from the app's configuration with its one window changed.
shell::Result<shell::Context> with_window(const std::function<void(json&)>& change) {
  auto config = json::parse(qv::embedded::config_json());
  change(config["windows"][0]);
  const auto config_text = config.dump();
  const auto [w, h] = qv::embedded::icon_rgba_dimensions();
  const auto command = qv::page_command();
  shell::EmbeddedContext in;
  in.config_json = config_text;
  in.capability_json = {{"default", qv::embedded::capability_default_json()}};
  in.commands = {{command.name, command.permission}};
  in.icon_rgba = qv::embedded::icon_rgba();
  in.icon_width = w;
  in.icon_height = h;
  return shell::produce_context(in);
}

TEST(WindowConfig, RefusesWhatThePlatformCannotDo) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    const char* reason;  // part of the error
  };
  const Case cases[] = {
      {"unknown key", [](json& w) { w["transparent"] = true; }, "\"transparent\" is not"},
      {"misspelt key", [](json& w) { w["Resizable"] = true; }, "\"Resizable\" is not"},
      {"always on top", [](json& w) { w["alwaysOnTop"] = true; }, "can only be false"},
      {"not maximizable", [](json& w) { w["maximizable"] = false; }, "can only be true"},
      {"not minimizable", [](json& w) { w["minimizable"] = false; }, "can only be true"},
      {"shown without focus", [](json& w) { w["focus"] = false; }, "can only be true"},
      {"drops refused", [](json& w) { w["dragDrop"] = false; }, "can only be true"},
      {"zoom hotkeys", [](json& w) { w["zoomHotkeys"] = true; }, "can only be false"},
      {"switch as a string", [](json& w) { w["resizable"] = "yes"; }, "must be true or false"},
      {"fixed switch as a number", [](json& w) { w["focus"] = 1; }, "must be true or false"},
      {"title as a number", [](json& w) { w["title"] = 7; }, "must be a string"},
      {"zero width", [](json& w) { w["width"] = 0; }, "from 1 to 65535"},
      {"width as a string", [](json& w) { w["width"] = "1024"; }, "from 1 to 65535"},
      {"no url", [](json& w) { w.erase("url"); }, "\"url\" must be a string"},
      {"no label", [](json& w) { w.erase("label"); }, "no label"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto produced = with_window(c.change);
    ASSERT_FALSE(produced.has_value());
    EXPECT_NE(produced.error().message.find(c.reason), std::string::npos)
        << produced.error().message;
  }
}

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
    w["width"] = 640.5;
    w.erase("title");
  });
  ASSERT_TRUE(produced.has_value()) << produced.error().message;
  const auto& w = produced->windows.at(0);
  EXPECT_FALSE(w.resizable || w.closable || w.visible || w.decorations || w.javascript || w.create);
  EXPECT_TRUE(w.maximized && w.fullscreen && w.private_browsing);
  EXPECT_EQ(w.width, 640.5);
  EXPECT_EQ(w.title, "");
  // Keys left out keep the platform's behaviour.
  EXPECT_TRUE(w.maximizable && w.minimizable && w.focus && w.drag_drop);
  EXPECT_FALSE(w.always_on_top || w.zoom_hotkeys);
}

}  // namespace
