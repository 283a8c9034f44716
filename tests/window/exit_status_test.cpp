#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "app_driver.hpp"
#include "process.hpp"
#include "standin.hpp"
#include "test_ports.hpp"
#include "waits.hpp"

namespace {

// A normal quit ends the process with status 0, however it is asked for.
TEST(ExitStatus, NormalQuitIsZero) {
  StandIn standin({LIVE_PORT});
  struct Row {
    const char* name;
    std::function<void(pid_t, const std::string& window)> quit;
  };
  const Row rows[] = {
      {"the window closed",
       [](pid_t, const std::string& window) { std::system(("wmctrl -i -c " + window).c_str()); }},
      {"terminated by the session", [](pid_t pid, const std::string&) { kill(pid, SIGTERM); }},
  };
  for (const auto& row : rows) {
    std::expected<std::string, std::string> window = std::unexpected("not started");
    const auto outcome = run_process({QV_APP_BINARY}, {}, [&](pid_t pid) {
      window = wait_for_window(pid);
      if (window)
        row.quit(pid, *window);
      else
        kill(pid, SIGKILL);
    });
    EXPECT_TRUE(window) << row.name << ": " << window.error();
    EXPECT_EQ(outcome.exit_status, 0) << row.name << "\n" << outcome.standard_error;
  }
}

TEST(ExitStatus, NoDisplayIsAStartUpFailure) {
  const auto outcome = run_process({QV_APP_BINARY}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(outcome.exit_status, 101);
  EXPECT_NE(outcome.standard_error.find("error while running Quorvale Desktop: "),
            std::string::npos)
      << outcome.standard_error;
}

// The test-only build whose configured version does not parse.
TEST(ExitStatus, FailedContextProductionEndsBeforeAnyWindow) {
  bool window_seen = false;
  const auto outcome = run_process({QV_BROKEN_APP_BINARY}, {}, [&](pid_t pid) {
    // Looks for a window for as long as the process lives.
    EXPECT_TRUE(wait_for(
        [&] {
          window_seen = window_seen || !windows_of(pid, "Quorvale").empty();
          return has_ended(pid);
        },
        10s, [&] { return describe_windows_of(pid); }));
  });
  EXPECT_EQ(outcome.exit_status, 101);
  EXPECT_FALSE(window_seen);
  EXPECT_EQ(outcome.standard_error,
            "the generated application context failed during creation: "
            "invalid semantic version \"1.0\"\n");
}

TEST(ExitStatus, FailingSetupStepIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Were run_app to return, std::exit(0) would give status 0 and fail the match on 101.
  EXPECT_EXIT(
      {
        // The body holds the program open: only the failing step may end it.
        (void)run_app([](Driver&) { std::this_thread::sleep_for(5s); },
                      [](shell::Builder& b) {
                        b.setup([](const shell::AppHandle&) -> shell::Result<void> {
                          return shell::fail("menu could not be built");
                        });
                      });
        std::exit(0);
      },
      ::testing::ExitedWithCode(101),
      "Failed to setup app: error encountered during setup hook: menu could not be built\n");
}

}  // namespace
