#include <gtest/gtest.h>

#include "app_driver.hpp"
#include "constants.hpp"
#include "current_url.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

TEST(MainWindow, OpensOnTheLiveOriginAsConfigured) {
  StandIn standin({LIVE_PORT});
  ASSERT_TRUE(standin.listening());
  std::optional<shell::WindowState> seen;
  std::vector<std::string> labels;
  // Starts as a failure, so a callback that stops early at an ASSERT shows up below as "not run".
  shell::Result<nlohmann::json> interface = shell::fail("not run");
  const auto ran = run_app(
      [&](Driver& d) {
        // Start-up navigation passes through the bootstrap page and comes back.
        ASSERT_TRUE(d.wait_until([&] {
          return qv::current_url(d.app.state<qv::CurrentUrl>()) == qv::LIVE_ORIGIN_SLASH;
        }));
        ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
        // A state can be reported before the window has a size, so it is polled until the width is
        // positive; `seen` keeps the last sample.
        ASSERT_TRUE(d.wait_until([&] {
          seen = d.state("main");
          return seen && seen->width > 0;
        }));
        for (const auto& w : d.app.windows()) labels.push_back(w.label());
        interface = d.eval("main", "return typeof window.__QV_SHELL__.invoke");
      },
      as_shipped);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(labels, std::vector<std::string>{"main"});
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->title, "Quorvale");
  EXPECT_EQ(seen->width, 1024);
  EXPECT_EQ(seen->height, 768);
  EXPECT_TRUE(seen->visible);
  EXPECT_EQ(seen->url, qv::LIVE_ORIGIN_SLASH);
  ASSERT_TRUE(interface.has_value()) << interface.error().message;
  EXPECT_EQ(*interface, "function");
  EXPECT_GT(standin.request_count(), 0);
}

// Without a window from the configuration, the setup step creates "main" on
// the bootstrap page.
TEST(MainWindow, SetupCreatesItOnTheBootstrapPageWhenMissing) {
  std::optional<shell::WindowState> seen;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", "qv-asset://localhost/bootstrap.html"));
        ASSERT_TRUE(d.wait_until([&] {
          seen = d.state("main");
          return seen && seen->width > 0;
        }));
      },
      {}, [](shell::Context& ctx) { ctx.windows.clear(); });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->title, "Quorvale");
  EXPECT_EQ(seen->width, 1024);
  EXPECT_EQ(seen->height, 768);
}

}  // namespace
