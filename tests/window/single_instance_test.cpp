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
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "app_driver.hpp"
#include "constants.hpp"
#include "instance_path.hpp"
#include "listening_at.hpp"
#include "process.hpp"
#include "standin.hpp"
#include "test_ports.hpp"
#include "waits.hpp"

namespace {

using namespace std::string_literals;

const std::string ENDPOINT = instance_endpoint();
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

// The user time a window manager compares for focus-stealing prevention:
// GTK sets it on the window itself, else it is on the window GTK names for it.
std::string user_time(const std::string& x_window) {
  const auto time_on = [](const std::string& window) {
    const auto time = x_property(window, "_NET_WM_USER_TIME");
    const auto at = time.find("= ");
    return at == std::string::npos ? std::string()
                                   : time.substr(at + 2, time.find('\n', at) - (at + 2));
  };
  if (auto time = time_on(x_window); !time.empty()) return time;
  const auto named = x_property(x_window, "_NET_WM_USER_TIME_WINDOW");
  const auto at = named.find("# ");
  if (at == std::string::npos) return "";
  return time_on(named.substr(at + 2, named.find_first_of(" \n,", at + 2) - (at + 2)));
}

// The processes `pid` started, and theirs.
std::vector<pid_t> descendants_of(pid_t pid) {
  std::map<pid_t, pid_t> parent;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::vector<pid_t> out;
  for (const auto& [child, _] : parent) {
    for (pid_t up = parent[child]; up > 1; up = parent.contains(up) ? parent[up] : 0)
      if (up == pid) {
        out.push_back(child);
        break;
      }
  }
  return out;
}

// The environment a process started with.
std::string environment_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

// A later launch's startup identity reaches the running copy and goes with
// the window it brings forward: here an X11 startup id, whose time becomes
// the window's user time, what a window manager's focus-stealing prevention
// compares with the time of the user's last input elsewhere.
TEST_F(SingleInstance, LaterLaunchsStartupIdGoesWithTheWindowItBringsForward) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    std::string user_time;
  };
  const std::vector<Row> rows = {
      {"from the entry", {{"DESKTOP_STARTUP_ID", "dock-7-host-quorvale-0_TIME4242"}}, "4242"},
      {"from a link, without a display",
       {{"DESKTOP_STARTUP_ID", "files-2-host-quorvale-1_TIME5353"},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""}},
       "5353"},
  };
  std::vector<Launch> launches;
  std::vector<testing::AssertionResult> seen;
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    const auto x_window = wait_for_window(getpid());
    ASSERT_TRUE(x_window);
    for (const auto& row : rows) {
      ASSERT_TRUE(minimise(*x_window, [&] {
        const auto s = d.state("main");
        return s && s->minimized;
      })) << row.name;
      launches.push_back(launch_again({"quorvale://open"}, row.env));
      std::string time;
      seen.push_back(d.wait_until(
          [&] {
            time = user_time(*x_window);
            const auto s = d.state("main");
            return time == row.user_time && s && !s->minimized;
          },
          10s, [&] { return "user time \"" + time + "\""; }));
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_EQ(launches.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(launches[i].outcome.exit_status, 0) << launches[i].outcome.standard_error;
    EXPECT_FALSE(launches[i].window_seen);
    EXPECT_TRUE(seen[i]);
  }
}

// The first copy shows its window with its own launch's startup identity, and
// no process it starts (the engine's) inherits the identity as its own.
TEST_F(SingleInstance, StartupIdentityIsUsedAndNotPassedOn) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    std::string user_time;  // of the first window, when the identity carries one
  };
  const Row rows[] = {
      {"an X11 startup id", {{"DESKTOP_STARTUP_ID", "dock-9-host-quorvale-0_TIME7777"}}, "7777"},
      {"a Wayland token and an X11 id",
       {{"DESKTOP_STARTUP_ID", "dock-9-host-quorvale-1_TIME8888"},
        {"XDG_ACTIVATION_TOKEN", "wl-token-for-the-first-copy"}},
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    bool shown = false;
    std::string time;
    std::vector<std::pair<pid_t, std::string>> children;
    const auto outcome = run_process({QV_APP_BINARY}, row.env, [&](pid_t pid) {
      const auto window = wait_for_window(pid);
      shown = window.has_value();
      if (shown) time = user_time(*window);
      // The web and network processes start with the first page.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (shown && children.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        children.clear();
        for (const pid_t child : descendants_of(pid))
          children.emplace_back(child, environment_of(child));
        std::this_thread::sleep_for(50ms);
      }
      kill(pid, SIGTERM);
    });
    ASSERT_TRUE(shown) << outcome.standard_error;
    EXPECT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    if (!row.user_time.empty()) {
      EXPECT_EQ(time, row.user_time);
    }
    ASSERT_GE(children.size(), 2u) << "the engine's processes were not found";
    for (const auto& [child, environment] : children) {
      SCOPED_TRACE("process " + std::to_string(child));
      EXPECT_EQ(environment.find("XDG_ACTIVATION_TOKEN="), std::string::npos);
      EXPECT_EQ(environment.find("DESKTOP_STARTUP_ID="), std::string::npos);
    }
    std::filesystem::remove(ENDPOINT);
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
