// Page zoom from real key presses: the steps, the level kept for the
// program's own origin across a restart, and a page that keeps the keys.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "app_driver.hpp"
#include "backend/page_zoom.hpp"
#include "constants.hpp"
#include "process.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

namespace fs = std::filesystem;

bool press(const std::string& x_window, const std::string& keys) {
  const std::string command = "timeout 10 xdotool windowactivate --sync " + x_window +
                              " && xdotool key --clearmodifiers " + keys;
  return std::system(command.c_str()) == 0;
}

double zoom_of(Driver& d, const std::string& label) {
  auto promise = std::make_shared<std::promise<double>>();
  auto future = promise->get_future();
  d.app.run_on_main([promise, label] {
    promise->set_value(shell::detail::backend::zoom_level(label).value_or(-1));
  });
  return future.wait_for(5s) == std::future_status::ready ? future.get() : -2;
}

bool near(double a, double b) { return std::abs(a - b) < 0.001; }

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A data folder of the test's own: the levels it keeps must not reach other tests.
class Zoom : public testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(home);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ASSERT_TRUE(standin.listening());
  }
  void TearDown() override { fs::remove_all(home); }

  // The main window's X id, once it shows the live page.
  std::string main_window(Driver& d) {
    EXPECT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    std::vector<std::string> ids;
    EXPECT_TRUE(d.wait_until([&] { return (ids = windows_of(getpid(), "Quorvale")).size() == 1; }));
    return ids.empty() ? std::string() : ids.front();
  }

  fs::path zoom_file() const { return home / "data" / "com.quorvale.desktop" / "zoom.json"; }

  const fs::path home = fs::temp_directory_path() / ("qv-zoom-" + std::to_string(getpid()));
  StandIn standin{{LIVE_PORT}};
};

TEST_F(Zoom, StepsAsABrowserDoes) {
  standin.serve("/", "<!doctype html><title>live</title><p>live");
  const auto ran = run_app([&](Driver& d) {
    const auto main = main_window(d);
    ASSERT_FALSE(main.empty());
    struct Row {
      const char* keys;
      double level;
    };
    for (const Row row : {Row{"ctrl+plus", 1.1}, Row{"ctrl+equal", 1.25}, Row{"ctrl+plus", 1.5},
                          Row{"ctrl+minus", 1.25}, Row{"ctrl+0", 1.0}, Row{"ctrl+minus", 0.9},
                          Row{"ctrl+minus", 0.8}, Row{"ctrl+0", 1.0}}) {
      SCOPED_TRACE(row.keys);
      ASSERT_TRUE(press(main, row.keys));
      double seen = 0;
      EXPECT_TRUE(d.wait_until([&] { return near(seen = zoom_of(d, "main"), row.level); }, 5s,
                               [&] { return "zoom " + std::to_string(seen); }));
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// The level is kept for the live origin: a later page of it, and the next
// run of the program, open at it. At 100 % the page is 1024 wide; the level
// reaches the page's layout a moment after the page commits, so the page
// reports its width on every resize too.
TEST_F(Zoom, KeptForTheOriginAcrossARestart) {
  standin.serve("/",
                "<!doctype html><title>live</title><script>"
                "const report = () => fetch('/width?' + innerWidth);"
                "addEventListener('load', report); addEventListener('resize', report);</script>");
  standin.serve("/other", "<!doctype html><title>other</title><p>other");
  const auto ran = run_app([&](Driver& d) {
    const auto main = main_window(d);
    ASSERT_FALSE(main.empty());
    ASSERT_TRUE(press(main, "ctrl+plus"));
    ASSERT_TRUE(press(main, "ctrl+plus"));
    double seen = 0;
    ASSERT_TRUE(d.wait_until([&] { return near(seen = zoom_of(d, "main"), 1.25); }, 5s,
                             [&] { return "zoom " + std::to_string(seen); }));
    EXPECT_TRUE(
        d.wait_until([&] { return read_text(zoom_file()).find("1.25") != std::string::npos; }, 5s,
                     [&] { return read_text(zoom_file()); }));
    d.app.window("main")->navigate(std::string(qv::LIVE_ORIGIN) + "/other");
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN) + "/other"));
    EXPECT_TRUE(near(zoom_of(d, "main"), 1.25)) << zoom_of(d, "main");
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_NE(read_text(zoom_file()).find(qv::LIVE_ORIGIN), std::string::npos)
      << read_text(zoom_file());

  // Only what the second run asks for.
  const auto first_run = standin.requests().size();
  std::vector<int> widths;
  const auto width_seen = [&]() -> std::optional<int> {
    const auto requests = standin.requests();
    widths.clear();
    for (auto i = first_run; i < requests.size(); ++i)
      if (requests[i].path.starts_with("/width?"))
        widths.push_back(std::stoi(requests[i].path.substr(7)));
    for (const int w : widths)
      if (std::abs(w - 819) <= 3) return w;  // 1024 / 1.25
    return std::nullopt;
  };
  std::optional<int> width;
  const auto outcome = run_process(
      {QV_APP_BINARY}, {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()}},
      [&](pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!(width = width_seen()) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(50ms);
        kill(pid, SIGTERM);
      });
  std::string reported;
  for (const int w : widths) reported += std::to_string(w) + " ";
  EXPECT_TRUE(width) << "widths reported: " << reported << "\n" << outcome.standard_error;
  EXPECT_EQ(outcome.exit_status, 0);
}

// A page that cancels the keydown keeps the key; one it lets pass zooms.
TEST_F(Zoom, APageThatCancelsTheKeyKeepsIt) {
  standin.serve("/",
                "<!doctype html><title>live</title><script>"
                "addEventListener('keydown', e => {"
                "  if (e.ctrlKey && (e.key === '+' || e.key === '=')) {"
                "    e.preventDefault(); fetch('/kept');"
                "  }"
                "});</script><p>live");
  const auto ran = run_app([&](Driver& d) {
    const auto main = main_window(d);
    ASSERT_FALSE(main.empty());
    ASSERT_TRUE(press(main, "ctrl+plus"));
    EXPECT_TRUE(d.wait_until([&] {
      for (const auto& r : standin.requests())
        if (r.path == "/kept") return true;
      return false;
    }));
    EXPECT_TRUE(near(zoom_of(d, "main"), 1.0)) << zoom_of(d, "main");
    // Had the kept key zoomed in, this would go back to 100 %.
    ASSERT_TRUE(press(main, "ctrl+minus"));
    double seen = 0;
    EXPECT_TRUE(d.wait_until([&] { return near(seen = zoom_of(d, "main"), 0.9); }, 5s,
                             [&] { return "zoom " + std::to_string(seen); }));
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace
