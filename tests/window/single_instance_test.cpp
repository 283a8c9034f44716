// One running copy: later launches, started as real processes, hand their
// arguments to the first copy and end. Every copy of the test build meets at
// its own endpoint directory (QV_INSTANCE_DIR), never at /tmp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <thread>

#include "app_driver.hpp"
#include "constants.hpp"
#include "listening_at.hpp"
#include "process.hpp"
#include "standin.hpp"
#include "test_ports.hpp"
#include "waits.hpp"

namespace {

using namespace std::string_literals;

const std::string ENDPOINT = QV_INSTANCE_DIR "/com_quorvale_desktop_si.sock";
const std::map<std::string, std::string> NO_DISPLAY = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

bool endpoint_exists() {
  return std::filesystem::exists(std::filesystem::symlink_status(ENDPOINT));
}

struct Launch {
  ProcessOutcome outcome;
  bool window_seen = false;
};

// A later launch of the app with `arguments`; watches for a window of its own
// for as long as it runs.
Launch launch_again(const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& env = {}) {
  Launch launch;
  std::vector<std::string> argv{QV_APP_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  launch.outcome = run_process(
      argv, env,
      [&](pid_t pid) {
        EXPECT_TRUE(wait_for(
            [&] {
              launch.window_seen = !windows_of(pid, "Quorvale").empty();
              return launch.window_seen || has_ended(pid);
            },
            10s, [&] { return "the later launch: " + describe_windows_of(pid); }, 10ms));
      },
      10s);
  return launch;
}

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standin.listening());
    // A socket left by a crashed test is harmless; a copy listening there is not.
    ASSERT_FALSE(listening_at(ENDPOINT)) << "a copy is already listening at " << ENDPOINT;
    std::filesystem::remove(ENDPOINT);
  }
  void TearDown() override { std::filesystem::remove(ENDPOINT); }

  StandIn standin{{LIVE_PORT}};
};

// The second copy ends with status 0 before it opens any display or window,
// the running copy's window comes back from minimised and takes the focus, and
// a page listening for "single-instance" hears every launch.
TEST_F(SingleInstance, LaterLaunchesHandOverAndBringTheWindowForward) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> env;
  };
  const std::vector<Row> rows = {
      {"with a display", {"--flag", "quorvale://open?x=1"}, {}},
      {"without any display", {"\xC3\xBC", "", "two words"}, NO_DISPLAY},
      {"no arguments", {}, NO_DISPLAY},
  };
  std::vector<Launch> launches;
  std::vector<std::optional<shell::WindowState>> restored;
  nlohmann::json heard;
  bool listening = false;
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    listening = endpoint_exists();
    const auto listened = d.eval("main",
                                 "window.heard = [];"
                                 "await window.__QV_SHELL__.listen('single-instance',"
                                 " p => window.heard.push(p)); return 'ok';");
    ASSERT_TRUE(listened.has_value()) << listened.error().message;
    const auto x_window = wait_for_window(getpid());
    ASSERT_TRUE(x_window) << x_window.error();
    for (const auto& row : rows) {
      ASSERT_TRUE(minimise(*x_window, [&] {
        const auto s = d.state("main");
        return s && s->minimized;
      })) << row.name;
      launches.push_back(launch_again(row.arguments, row.env));
      std::optional<shell::WindowState> seen;
      EXPECT_TRUE(d.wait_until([&] {
        seen = d.state("main");
        return seen && seen->visible && !seen->minimized && seen->focused;
      })) << row.name;
      restored.push_back(seen);
    }
    EXPECT_TRUE(d.wait_until(
        [&] {
          const auto r = d.eval("main", "return window.heard");
          heard = r ? *r : nlohmann::json(r.error().message);
          return heard.is_array() && heard.size() >= rows.size();
        },
        15s, [&] { return "the page heard " + heard.dump(); }));
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_TRUE(listening);
  EXPECT_FALSE(endpoint_exists()) << "the endpoint outlived a quit";
  // The page hears each launch's arguments exactly, program path first, in order.
  nlohmann::json expected = nlohmann::json::array();
  for (const auto& row : rows) {
    std::vector<std::string> arguments{QV_APP_BINARY};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    expected.push_back(arguments);
  }
  EXPECT_EQ(heard, expected);
  ASSERT_EQ(launches.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(launches[i].outcome.exit_status, 0) << launches[i].outcome.standard_error;
    EXPECT_EQ(launches[i].outcome.standard_error, "");
    EXPECT_FALSE(launches[i].window_seen);
    ASSERT_TRUE(restored[i].has_value());
    EXPECT_TRUE(restored[i]->visible);
    EXPECT_FALSE(restored[i]->minimized);
    EXPECT_TRUE(restored[i]->focused);
  }
}

// With the main window and two view windows, only the first window of the
// enumeration comes forward; the others stay minimised.
TEST_F(SingleInstance, OneOfSeveralWindowsComesForward) {
  const std::vector<std::string> labels = {"main", "view-1", "view-2"};
  std::map<std::string, bool> minimized_after;
  std::vector<std::string> enumerated;
  Launch launch;
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    for (const auto& label : {labels[1], labels[2]}) {
      auto created = std::make_shared<std::promise<bool>>();
      d.app.run_on_main([&d, created, label] {
        created->set_value(
            d.app.create_window({label, "bootstrap.html", label, 400, 300}).has_value());
      });
      ASSERT_TRUE(created->get_future().get());
    }
    std::vector<std::string> x_windows;
    ASSERT_TRUE(d.wait_until([&] {
      x_windows.clear();
      for (const auto& label : labels) {
        const auto ids = windows_of(getpid(), label == "main" ? "Quorvale" : label);
        if (!ids.empty()) x_windows.push_back(ids.front());
      }
      return x_windows.size() == labels.size();
    }));
    for (std::size_t k = 0; k < labels.size(); ++k)
      ASSERT_TRUE(minimise(x_windows[k], [&] {
        const auto s = d.state(labels[k]);
        return s && s->minimized;
      })) << labels[k];
    for (const auto& w : d.app.windows()) enumerated.push_back(w.label());
    launch = launch_again({"again"}, NO_DISPLAY);
    EXPECT_TRUE(d.wait_until([&] {
      const auto s = d.state(enumerated.front());
      return s && !s->minimized && s->focused;
    }));
    std::this_thread::sleep_for(500ms);  // room for a wrong window to come up too
    for (const auto& label : labels) {
      const auto s = d.state(label);
      minimized_after[label] = s && s->minimized;
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(launch.outcome.exit_status, 0) << launch.outcome.standard_error;
  ASSERT_EQ(enumerated.size(), labels.size());
  int forward = 0;
  for (const auto& [label, minimized] : minimized_after) {
    if (!minimized) ++forward;
    EXPECT_EQ(minimized, label != enumerated.front()) << label;
  }
  EXPECT_EQ(forward, 1);
}

// A running copy killed outright leaves its socket behind; the next launch
// removes it and becomes the running copy, which later launches reach.
TEST_F(SingleInstance, NextLaunchAfterACrashBecomesTheRunningCopy) {
  std::expected<std::string, std::string> first_shown = std::unexpected("not started");
  const auto first = run_process({QV_APP_BINARY}, {}, [&](pid_t pid) {
    first_shown = wait_for_window(pid);
    kill(pid, SIGKILL);
  });
  ASSERT_TRUE(first_shown) << first_shown.error() << "\n" << first.standard_error;
  ASSERT_TRUE(endpoint_exists()) << "a killed copy cannot remove its socket";

  std::expected<std::string, std::string> second_shown = std::unexpected("not started");
  Launch third;
  const auto second = run_process({QV_APP_BINARY}, {}, [&](pid_t pid) {
    second_shown = wait_for_window(pid);
    if (second_shown) third = launch_again({"third"}, NO_DISPLAY);
    kill(pid, SIGTERM);
  });
  EXPECT_TRUE(second_shown) << second_shown.error();
  EXPECT_EQ(second.exit_status, 0) << second.standard_error;
  EXPECT_EQ(second.standard_error.find("not listening"), std::string::npos)
      << second.standard_error;
  EXPECT_EQ(third.outcome.exit_status, 0) << third.outcome.standard_error;
  EXPECT_FALSE(third.window_seen);
  EXPECT_FALSE(endpoint_exists());
}

// However the running copy ends normally, its endpoint file goes with it.
TEST_F(SingleInstance, EndpointRemovedWhenTheRunningCopyEnds) {
  struct Row {
    const char* name;
    std::function<void(pid_t, const std::string& window)> end;
  };
  const Row rows[] = {
      {"the last window closed",
       [](pid_t, const std::string& window) { std::system(("wmctrl -i -c " + window).c_str()); }},
      {"SIGTERM", [](pid_t pid, const std::string&) { kill(pid, SIGTERM); }},
      {"SIGINT", [](pid_t pid, const std::string&) { kill(pid, SIGINT); }},
  };
  for (const auto& row : rows) {
    bool existed = false;
    const auto outcome = run_process({QV_APP_BINARY}, {}, [&](pid_t pid) {
      const auto window = wait_for_window(pid);
      EXPECT_TRUE(window) << row.name << ": " << window.error();
      existed = endpoint_exists();
      if (window) {
        row.end(pid, *window);
      } else {
        kill(pid, SIGKILL);
      }
    });
    EXPECT_TRUE(existed) << row.name;
    EXPECT_EQ(outcome.exit_status, 0) << row.name << "\n" << outcome.standard_error;
    EXPECT_FALSE(endpoint_exists()) << row.name;
    std::filesystem::remove(ENDPOINT);
  }
}

// Two copies started at the same moment: one runs, the other hands over.
TEST_F(SingleInstance, SimultaneousStartsLeaveOneRunningCopy) {
  std::atomic<int> windows{0};
  std::atomic<int> settled{0};  // copies that handed over or showed a window
  std::atomic<bool> done{false};
  const auto start = [&] {
    return run_process({QV_APP_BINARY, "together"}, {}, [&](pid_t pid) {
      bool mine = false, ended = false;
      EXPECT_TRUE(wait_for(
          [&] {
            if ((ended = has_ended(pid))) return true;
            mine = !windows_of(pid, "Quorvale").empty();
            return mine || done;
          },
          20s, [&] { return describe_windows_of(pid); }));
      if (ended) {  // handed over
        ++settled;
        return;
      }
      if (mine) {
        ++windows;
        ++settled;
        // Until the other copy has handed over, or shown a second window.
        EXPECT_TRUE(wait_for([&] { return settled == 2; }, 20s,
                             [&] {
                               return std::to_string(settled) + " of 2 copies settled, " +
                                      std::to_string(windows) + " with a window";
                             }));
        done = true;
      }
      kill(pid, SIGTERM);
    });
  };
  auto a = std::async(std::launch::async, start);
  auto b = std::async(std::launch::async, start);
  const auto first = a.get();
  const auto second = b.get();
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(first.exit_status, 0) << first.standard_error;
  EXPECT_EQ(second.exit_status, 0) << second.standard_error;
  EXPECT_EQ((first.standard_error + second.standard_error).find("not listening"),
            std::string::npos);
  EXPECT_FALSE(endpoint_exists());
}

// What a copy must not use as its endpoint: it starts all the same, without
// listening, and leaves the path as it was.
TEST_F(SingleInstance, ForeignEndpointStartsWithoutListening) {
  struct Row {
    const char* name;
    bool needs_root;
    std::function<bool()> make;
  };
  const Row rows[] = {
      {"a symbolic link", false,
       [] { return symlink((ENDPOINT + ".target").c_str(), ENDPOINT.c_str()) == 0; }},
      {"another user's socket file", true,
       [] {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strncpy(address.sun_path, ENDPOINT.c_str(), sizeof address.sun_path - 1);
         const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                         lchown(ENDPOINT.c_str(), 65534, 65534) == 0;
         close(fd);
         return ok;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needs_root && geteuid() != 0) {
      std::cout << "[  SKIPPED ] " << row.name << ": needs root to make another user's file\n";
      continue;
    }
    ASSERT_TRUE(row.make());
    struct stat before {};
    ASSERT_EQ(lstat(ENDPOINT.c_str(), &before), 0);
    std::expected<std::string, std::string> shown = std::unexpected("not started");
    const auto outcome = run_process({QV_APP_BINARY}, {}, [&](pid_t pid) {
      shown = wait_for_window(pid);
      kill(pid, SIGTERM);
    });
    EXPECT_TRUE(shown) << shown.error();
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find("not listening"), std::string::npos)
        << outcome.standard_error;
    struct stat after {};
    ASSERT_EQ(lstat(ENDPOINT.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_FALSE(std::filesystem::exists(ENDPOINT + ".target"));
    std::filesystem::remove(ENDPOINT);
  }
}

}  // namespace
