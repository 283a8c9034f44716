// The main window comes back as the user left it: the real program run
// several times on the same data folder, its window changed through the
// window manager as a user would.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "process.hpp"
#include "row_name.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

namespace fs = std::filesystem;

struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const XGeometry&) const = default;
};

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

std::optional<XGeometry> geometry_of(const std::string& id) {
  std::istringstream lines(output_of("xdotool getwindowgeometry --shell " + id));
  XGeometry g;
  int found = 0;
  for (std::string line; std::getline(lines, line);) {
    for (auto [key, field] :
         {std::pair{"X=", &XGeometry::x}, std::pair{"Y=", &XGeometry::y},
          std::pair{"WIDTH=", &XGeometry::width}, std::pair{"HEIGHT=", &XGeometry::height}})
      if (line.starts_with(key)) {
        g.*field = std::stoi(line.substr(std::string_view(key).size()));
        ++found;
      }
  }
  if (found != 4) return std::nullopt;
  return g;
}

std::string describe(const std::optional<XGeometry>& g) {
  if (!g) return "no geometry";
  return std::to_string(g->width) + "x" + std::to_string(g->height) + " at " +
         std::to_string(g->x) + "," + std::to_string(g->y);
}

bool maximised(const std::string& id) {
  return output_of("xprop -id " + id + " _NET_WM_STATE").find("MAXIMIZED_HORZ") !=
         std::string::npos;
}

// Polls `done` until it holds or `timeout` passes; a failure says what it last saw.
testing::AssertionResult wait_until(const std::function<bool()>& done,
                                    const std::function<std::string()>& seen,
                                    std::chrono::milliseconds timeout = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return testing::AssertionFailure() << "timed out; last saw: " << seen();
    std::this_thread::sleep_for(50ms);
  }
  return testing::AssertionSuccess();
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class WindowMemory : public testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(home);
    ASSERT_TRUE(standin.listening());
    standin.serve("/", "<!doctype html><title>live</title><p>live");
  }
  void TearDown() override { fs::remove_all(home); }

  // Runs the program until its main window is shown, hands that window's X
  // id to `body`, then ends it as a session would; its exit status.
  std::optional<int> run(const std::function<void(const std::string&)>& body) {
    std::expected<std::string, std::string> window = std::unexpected("not started");
    const auto outcome = run_process({QV_APP_BINARY}, env, [&](pid_t pid) {
      window = wait_for_window(pid);
      if (window) {
        // The window manager has framed and placed it once it reports a state.
        EXPECT_TRUE(wait_until([&] { return geometry_of(*window).has_value(); },
                               [] { return std::string("no geometry"); }));
        body(*window);
      }
      kill(pid, SIGTERM);
    });
    EXPECT_TRUE(window) << (window ? "" : window.error()) << "\n" << outcome.standard_error;
    return outcome.exit_status;
  }

  fs::path state_file() const {
    return home / "data" / "com.quorvale.desktop" / "window-state.json";
  }

  const fs::path home =
      fs::temp_directory_path() / ("qv-window-memory-" + std::to_string(getpid()));
  const std::map<std::string, std::string> env = {{"HOME", home.string()},
                                                  {"XDG_DATA_HOME", (home / "data").string()},
                                                  {"XDG_CACHE_HOME", (home / "cache").string()},
                                                  {"XDG_CONFIG_HOME", (home / "config").string()}};
  StandIn standin{{LIVE_PORT}};
};

// Resized and moved, then maximised: each comes back at the next start.
TEST_F(WindowMemory, ComesBackResizedMovedAndMaximised) {
  std::optional<XGeometry> left;
  EXPECT_EQ(run([&](const std::string& id) {
              ASSERT_EQ(std::system(("xdotool windowsize --sync " + id + " 1200 900").c_str()), 0);
              ASSERT_EQ(std::system(("xdotool windowmove --sync " + id + " 40 60").c_str()), 0);
              ASSERT_TRUE(wait_until(
                  [&] {
                    left = geometry_of(id);
                    return left && left->width == 1200 && left->height == 900;
                  },
                  [&] { return describe(left); }));
              // Saved after a quiet moment, before the quit.
              EXPECT_TRUE(wait_until(
                  [&] { return read_text(state_file()).find("1200") != std::string::npos; },
                  [&] { return read_text(state_file()); }));
            }),
            0);
  ASSERT_TRUE(left);

  std::optional<XGeometry> restored;
  EXPECT_EQ(
      run([&](const std::string& id) {
        EXPECT_TRUE(wait_until(
            [&] {
              restored = geometry_of(id);
              return restored == left;
            },
            [&] { return describe(restored) + ", left " + describe(left); }));
        EXPECT_FALSE(maximised(id));
        ASSERT_EQ(
            std::system(("wmctrl -i -r " + id + " -b add,maximized_vert,maximized_horz").c_str()),
            0);
        ASSERT_TRUE(
            wait_until([&] { return maximised(id); }, [&] { return describe(geometry_of(id)); }));
      }),
      0);
  EXPECT_NE(read_text(state_file()).find("\"maximized\": true"), std::string::npos)
      << read_text(state_file());

  EXPECT_EQ(run([&](const std::string& id) {
              EXPECT_TRUE(wait_until([&] { return maximised(id); },
                                     [&] { return describe(geometry_of(id)); }));
            }),
            0);
  // Maximised, the window still keeps the size it had before.
  const auto kept = read_text(state_file());
  EXPECT_NE(kept.find("\"width\": 1200"), std::string::npos) << kept;
  EXPECT_NE(kept.find("\"maximized\": true"), std::string::npos) << kept;
}

struct SavedCase {
  std::string name;
  std::string text;
};

void PrintTo(const SavedCase& row, std::ostream* out) { *out << row.name; }

class SavedStateRefused : public WindowMemory, public testing::WithParamInterface<SavedCase> {};

// A file that is not a saved state, or a state that no longer fits the
// 1280x1024 screen, gives the configured window, and the program runs on.
TEST_P(SavedStateRefused, GivesTheConfiguredWindow) {
  fs::create_directories(state_file().parent_path());
  std::ofstream(state_file()) << GetParam().text;
  std::optional<XGeometry> seen;
  EXPECT_EQ(run([&](const std::string& id) {
              seen = geometry_of(id);
              ASSERT_TRUE(seen);
              EXPECT_EQ(seen->width, 1024) << describe(seen);
              EXPECT_GT(seen->height, 768) << describe(seen);  // the page's 768 and the menu bar
              EXPECT_LT(seen->height, 768 + 100) << describe(seen);
              EXPECT_FALSE(maximised(id));
            }),
            0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SavedStateRefused,
    testing::Values(
        SavedCase{"NotJson", "{\"format\": 1, \"windows\": {\"main\": {\"width\": 12"},
        SavedCase{"Binary", std::string("\0\xff\xfe garbage", 11)},
        SavedCase{"OtherFormat",
                  R"({"format": 7, "windows": {"main": {"width": 800, "height": 600}}})"},
        SavedCase{
            "WrongTypes",
            R"({"format": 1, "windows": {"main": {"width": "800", "height": 600, "maximized": 1}}})"},
        SavedCase{
            "OffEveryMonitor",
            R"({"format": 1, "windows": {"main": {"width": 800, "height": 600, "x": 5000, "y": 40, "maximized": true}}})"},
        SavedCase{
            "LargerThanTheScreen",
            R"({"format": 1, "windows": {"main": {"width": 3000, "height": 2000, "x": 0, "y": 0, "maximized": true}}})"}),
    test::RowName{});

}  // namespace
