// At rest each window has one web process of its own: none left behind by the
// start's detour through the bootstrap page (another site, so another process),
// nor by a closed window or a later swap; and no two windows share one.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <sstream>

#include "logout.hpp"
#include "menu_actions.hpp"
#include "navigation.hpp"
#include "navigation_steps.hpp"
#include "test_ports.hpp"

namespace {

struct ProcessInfo {
  pid_t parent = -1;
  bool web = false;  // the engine's web process, alive (not a zombie)
};

// The whole of a small /proc file; "" once the process has gone.
std::string read_small(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(fd);
  return out;
}

std::optional<ProcessInfo> read_process(pid_t pid) {
  const auto dir = "/proc/" + std::to_string(pid);
  const auto stat = read_small(dir + "/stat");
  // The command name may hold spaces and parentheses: fields follow the last ')'.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  char state = 0;
  ProcessInfo info;
  fields >> state >> info.parent;
  const auto cmdline = read_small(dir + "/cmdline");
  const std::string exe = cmdline.substr(0, cmdline.find('\0'));
  info.web = state != 'Z' && exe.ends_with("WebKitWebProcess");
  return info;
}

// The engine's live web processes below this one (the app runs in the test's
// process); with the engine's sandbox on they are a level further down.
std::vector<pid_t> web_processes() {
  std::map<pid_t, ProcessInfo> all;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (*end != '\0' || pid <= 0) continue;
      if (auto info = read_process(static_cast<pid_t>(pid))) all[static_cast<pid_t>(pid)] = *info;
    }
    closedir(proc);
  }
  const auto below_us = [&](pid_t pid) {
    for (int depth = 0; depth < 8 && pid > 1; ++depth) {
      const auto it = all.find(pid);
      if (it == all.end()) return false;
      if (it->second.parent == getpid()) return true;
      pid = it->second.parent;
    }
    return false;
  };
  std::vector<pid_t> out;
  for (const auto& [pid, info] : all)
    if (info.web && below_us(pid)) out.push_back(pid);
  return out;
}

std::string listed(const std::vector<pid_t>& pids) {
  std::string out;
  for (const pid_t pid : pids) out += (out.empty() ? "" : " ") + std::to_string(pid);
  return out;
}

// Waits until there is one web process per window and that has held for two
// seconds (a process left behind stays for minutes); says what it last saw
// when it does not come.
::testing::AssertionResult one_process_per_window(Driver& d) {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> since;
  size_t windows = 0;
  std::vector<pid_t> seen;
  const bool held = d.wait_until(
      [&] {
        windows = d.app.windows().size();
        seen = web_processes();
        if (seen.size() != windows) {
          since.reset();
          return false;
        }
        if (!since) since = Clock::now();
        return Clock::now() - *since >= 2s;
      },
      30s);
  if (held) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << windows << " window(s), " << seen.size() << " web process(es): " << listed(seen);
}

bool all_on_live_pages(Driver& d) {
  for (const auto& window : d.app.windows())
    if (!d.wait_for_page(window.label(), LIVE)) return false;
  return true;
}

void new_windows(Driver& d, int count) {
  for (int i = 0; i < count; ++i) ASSERT_TRUE(on_main(d.app, [&] { qv::new_window(d.app); }));
  ASSERT_EQ(d.app.windows().size(), static_cast<size_t>(count + 1));
  ASSERT_TRUE(all_on_live_pages(d));
}

// Does `act`, then waits until "main" shows a live page loaded since.
void on_a_new_live_document(Driver& d, const std::function<void()>& act) {
  const auto before = d.eval("main", "return performance.timeOrigin");
  ASSERT_TRUE(before.has_value());
  act();
  ASSERT_TRUE(d.wait_until([&] {
    const auto now = d.eval("main", "return [location.href, performance.timeOrigin]", 2s);
    return now && now->is_array() && (*now)[0] == LIVE && (*now)[1] != *before;
  })) << location(d);
  ASSERT_TRUE(d.wait_for_page("main", LIVE)) << location(d);
}

// What the user does once the start has ended on the live page; the windows
// then show live pages again.
struct Row {
  const char* name;
  void (*act)(Driver& d);
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row rows[] = {
    {"AfterTheStart", [](Driver&) {}},
    {"AfterReload",
     [](Driver& d) {
       ASSERT_NO_FATAL_FAILURE(
           on_a_new_live_document(d, [&] { qv::safe_reload(d.app, qv::LIVE_ORIGIN); }));
     }},
    {"AfterNewWindows", [](Driver& d) { ASSERT_NO_FATAL_FAILURE(new_windows(d, 2)); }},
    {"AfterLogout",
     [](Driver& d) {
       ASSERT_NO_FATAL_FAILURE(new_windows(d, 2));
       ASSERT_TRUE(one_process_per_window(d));
       ASSERT_TRUE(on_main(d.app, [&] { qv::on_logout(d.app); }));
       ASSERT_TRUE(d.wait_until([&] { return d.app.windows().size() == 1; }));
     }},
    // The offline card's page moves on to the live origin by itself: two
    // swaps, both committed.
    {"AfterTheBootstrapPageAndBack",
     [](Driver& d) {
       ASSERT_NO_FATAL_FAILURE(
           on_a_new_live_document(d, [&] { d.app.window("main")->navigate(BOOTSTRAP); }));
     }},
};

class WebProcesses : public ::testing::TestWithParam<Row> {};

TEST_P(WebProcesses, OnePerWindowAtRest) {
  StandIn live({LIVE_PORT});
  ASSERT_TRUE(live.listening());
  const auto ran = run_app(
      [&](Driver& d) {
        // The start has ended once the live origin is recorded and shown.
        ASSERT_TRUE(d.wait_until([&] { return recorded(d) == LIVE; }));
        ASSERT_TRUE(d.wait_for_page("main", LIVE)) << location(d);
        ASSERT_NO_FATAL_FAILURE(GetParam().act(d));
        ASSERT_TRUE(all_on_live_pages(d));
        EXPECT_TRUE(one_process_per_window(d));
      },
      as_shipped);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

INSTANTIATE_TEST_SUITE_P(Rows, WebProcesses, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing answers at launch: the configured load fails, the bootstrap page
// stands in, and the live page comes once the origin is up.
TEST(WebProcessesOffline, OnePerWindowOnceTheOriginComesUp) {
  std::optional<StandIn> live;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", BOOTSTRAP)) << location(d);
        EXPECT_TRUE(one_process_per_window(d));
        live.emplace(std::vector<int>{LIVE_PORT});
        ASSERT_TRUE(live->listening());
        ASSERT_TRUE(d.wait_until([&] { return recorded(d) == LIVE; }));
        ASSERT_TRUE(d.wait_for_page("main", LIVE)) << location(d);
        EXPECT_TRUE(one_process_per_window(d));
      },
      as_shipped);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace
