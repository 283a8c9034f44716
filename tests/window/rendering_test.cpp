#include "shell/rendering.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_driver.hpp"
#include "constants.hpp"
#include "process.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

// The colour of tests/fixtures/pages/solid.html.
constexpr std::array<int, 3> PAGE_RGB = {0x1e, 0x5a, 0xa0};

// Whether a GL driver is loaded into this process (the app runs in it).
bool gl_driver_loaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("/dri/") != std::string::npos || line.find("libLLVM") != std::string::npos ||
        line.find("libEGL_mesa") != std::string::npos)
      return true;
  return false;
}

std::optional<shell::Rendering> rendering_of(const shell::Window& window) {
  auto promise = std::make_shared<std::promise<std::optional<shell::Rendering>>>();
  auto future = promise->get_future();
  shell::query_rendering(window,
                         [promise](std::optional<shell::Rendering> r) { promise->set_value(r); });
  if (future.wait_for(5s) != std::future_status::ready) return std::nullopt;
  return future.get();
}

struct Case {
  const char* name;
  const char* wish;          // QV_RENDERER, or nullptr for unset
  const char* gsk_renderer;  // the user's own GSK_RENDERER, or nullptr
  bool light;
  const char* window_renderer;
  bool web_acceleration;
  bool driver_in_ui;  // drawing with cairo needs no GL driver in this process
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Rendering : public testing::TestWithParam<Case> {};

// This machine's GL is llvmpipe on a virtual display: left to itself the app
// takes the light path, the override takes the full one, a renderer the user
// chose stays, and the page is drawn either way. The UI process loads a GL
// driver only where the toolkit draws with GL; pages have WebGL on every path.
TEST_P(Rendering, PathOnThisMachineAndThePageDrawn) {
  const auto& c = GetParam();
  const auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  set("QV_RENDERER", c.wish);
  set("GSK_RENDERER", c.gsk_renderer);
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  const std::string page = std::string(qv::LIVE_ORIGIN_SLASH) + "solid.html";
  std::optional<shell::Rendering> seen;
  double share = 0;
  bool driver_in_ui = false;
  shell::Result<nlohmann::json> webgl = nlohmann::json();
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    d.app.window("main")->navigate(page);
    ASSERT_TRUE(d.wait_for_page("main", page));
    seen = rendering_of(*d.app.window("main"));
    std::vector<std::string> ids;
    ASSERT_TRUE(d.wait_until([&] { return !(ids = windows_of(getpid(), "Quorvale")).empty(); }));
    // Most of the window is the page; the rest is the frame the window
    // manager may draw around it.
    EXPECT_TRUE(d.wait_until(
        [&] { return (share = colour_share(ids.front(), PAGE_RGB).value_or(0)) > 0.6; }, 15s,
        [&] { return "the page's colour covers " + std::to_string(share) + " of the window"; }));
    driver_in_ui = gl_driver_loaded();
    webgl = d.eval("main",
                   "const gl = document.createElement('canvas').getContext('webgl');"
                   "return gl ? gl.getParameter(gl.VERSION) : null;");
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->light, c.light) << seen->reason;
  EXPECT_EQ(seen->window_renderer, c.window_renderer);
  EXPECT_EQ(seen->web_acceleration, c.web_acceleration);
  if (!c.wish) {
    EXPECT_NE(seen->reason.find("llvmpipe"), std::string::npos) << seen->reason;
  }
  EXPECT_GT(share, 0.6) << "the page's colour covers too little of the window";
  EXPECT_EQ(driver_in_ui, c.driver_in_ui);
  ASSERT_TRUE(webgl.has_value()) << webgl.error().message;
  EXPECT_TRUE(webgl->is_string()) << "no WebGL context: " << webgl->dump();
  // The web processes start after the toolkit: none may inherit the hiding.
  EXPECT_EQ(std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES"), nullptr);
  EXPECT_EQ(std::getenv("LIBGL_ALWAYS_INDIRECT"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    SoftwareGl, Rendering,
    testing::Values(Case{"Detected", nullptr, nullptr, true, "cairo", false, false},
                    Case{"ForcedFull", "full", nullptr, false, "gl", true, true},
                    Case{"ForcedLight", "light", nullptr, true, "cairo", false, false},
                    Case{"UsersToolkitRendererKept", nullptr, "gl", true, "gl", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
