// A window's web process dies, hangs or runs away, and the network process
// dies: real processes, killed for real, against the HTTPS stand-in.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>

#include "navigation_steps.hpp"
#include "page_recovery.hpp"
#include "platform/gtk/web_process_watch.hpp"
#include "test_ports.hpp"

namespace {

using Clock = std::chrono::steady_clock;

const std::string INDEX = LIVE + "index.html";

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// This process's children (the tests run without the engine's sandbox, so the
// engine's processes are its direct children) whose name starts with `name`
// and which have not ended.
std::set<pid_t> children_named(const std::string& name) {
  std::set<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto file = entry.path().filename().string();
    if (!std::all_of(file.begin(), file.end(), ::isdigit)) continue;
    const auto stat = read_all(entry.path().string() + "/stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const auto comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    char status = 0;
    pid_t parent = 0;
    rest >> status >> parent;
    if (parent == getpid() && status != 'Z' && comm.starts_with(name)) out.insert(std::stoi(file));
  }
  return out;
}
// The names as the kernel keeps them (15 characters).
std::set<pid_t> web_processes() { return children_named("WebKitWebProces"); }
std::set<pid_t> network_processes() { return children_named("WebKitNetworkPr"); }

std::optional<shell::PageNotice> notice(Driver& d, const std::string& label) {
  return on_main_value(d, [label] { return shell::gtk::page_notice(label); })
      .value_or(std::nullopt);
}

std::string describe(const std::optional<shell::PageNotice>& n) {
  if (!n) return "no notice";
  std::string out = "notice \"" + n->text + "\" with";
  for (const auto& b : n->buttons) out += " [" + b + "]";
  return out;
}

// Waits until the window's notice starts with `text`; what it last showed.
testing::AssertionResult wait_for_notice(Driver& d, const std::string& label,
                                         const std::string& text,
                                         std::chrono::milliseconds timeout) {
  std::optional<shell::PageNotice> seen;
  return d.wait_until(
      [&] {
        seen = notice(d, label);
        return seen && seen->text.starts_with(text);
      },
      timeout, [&] { return describe(seen); });
}

bool press(Driver& d, const std::string& label, const std::string& button) {
  return on_main_value(d, [label, button] { return shell::gtk::press_page_notice(label, button); })
      .value_or(false);
}

// The page's own loads of `path` (the program's probes send no user agent).
std::size_t page_loads(const StandIn& live, const std::string& path) {
  std::size_t n = 0;
  for (const auto& r : live.requests())
    if (r.path == path && r.header("User-Agent")) ++n;
  return n;
}

// A document that the test marked is still the one it marked.
bool marked(Driver& d, const std::string& label) {
  const auto v = d.eval(label, "return window.testMark === 1", 2s);
  return v && *v == true;
}

// Puts `label` on the live index page and marks its document; the window's
// web process, told apart from those that were there before.
std::optional<pid_t> on_index(Driver& d, const std::string& label) {
  const auto before = web_processes();
  if (label == "main") {
    if (!d.wait_until([&] { return d.app.window("main").has_value(); }, 5s)) return std::nullopt;
    d.app.window("main")->navigate(INDEX);
    if (!d.wait_for_page("main", INDEX)) return std::nullopt;
  } else if (!d.open_window(label, INDEX)) {
    return std::nullopt;
  }
  if (!d.eval(label, "window.testMark = 1; return 1")) return std::nullopt;
  const auto now = web_processes();
  std::vector<pid_t> fresh;
  std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                      std::back_inserter(fresh));
  if (label != "main") return fresh.size() == 1 ? std::optional(fresh.front()) : std::nullopt;
  // Main is the only window: its process is the only one.
  return now.size() == 1 ? std::optional(*now.begin()) : std::nullopt;
}

struct CrashRow {
  const char* name;
  std::string label;  // the window whose web process is killed
};
void PrintTo(const CrashRow& row, std::ostream* os) { *os << row.name; }

class CrashedPage : public ::testing::TestWithParam<CrashRow> {};

// kill -9, as the kernel's out-of-memory killer does: the window says so and
// shows the live page again in a fresh process, whose page channel works; the
// other window is left alone.
TEST_P(CrashedPage, ComesBackByItself) {
  const auto& row = GetParam();
  StandIn live({LIVE_PORT});
  ASSERT_TRUE(live.listening());
  const auto ran = run_app([&](Driver& d) {
    const auto main_process = on_index(d, "main");
    ASSERT_TRUE(main_process);
    const auto victim = row.label == "main" ? main_process : on_index(d, row.label);
    ASSERT_TRUE(victim);
    const auto loads = page_loads(live, "/index.html");
    const auto killed = Clock::now();
    ASSERT_EQ(kill(*victim, SIGKILL), 0);
    ASSERT_TRUE(
        wait_for_notice(d, row.label, "The page stopped unexpectedly and was reloaded", 10s));
    ASSERT_TRUE(d.wait_until(
        [&] { return page_loads(live, "/index.html") > loads && !marked(d, row.label); }, 10s));
    ASSERT_TRUE(d.wait_for_page(row.label, INDEX, 10s));
    std::printf(
        "[figure] %s: page back %lld ms after the kill\n", row.name,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count()));
    EXPECT_FALSE(web_processes().contains(*victim));
    EXPECT_TRUE(d.invoke(row.label, "app.version", nlohmann::json::object()).contains("value"));
    if (row.label != "main") {
      EXPECT_TRUE(marked(d, "main"));
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

INSTANTIATE_TEST_SUITE_P(Rows, CrashedPage,
                         ::testing::Values(CrashRow{"MainWindow", "main"},
                                           CrashRow{"ViewWindow", "view-crashing"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A page whose process dies at every load is reloaded a few times with
// growing waits, then left with a notice; the user's Reload starts over.
TEST(CrashingPage, IsReloadedAFewTimesThenOffersReload) {
  StandIn live({LIVE_PORT});
  ASSERT_TRUE(live.listening());
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(on_index(d, "main"));
    const auto first = page_loads(live, "/index.html");
    const auto start = Clock::now();
    std::size_t killed_after = first - 1;
    std::optional<shell::PageNotice> seen;
    // Each load that reaches the origin is killed once it has.
    const auto kill_each_load = [&] {
      const auto loads = page_loads(live, "/index.html");
      if (loads > killed_after) {
        for (const pid_t p : web_processes()) kill(p, SIGKILL);
        killed_after = loads;
      }
      seen = notice(d, "main");
      return seen && seen->text.starts_with("The page stopped unexpectedly again");
    };
    ASSERT_TRUE(d.wait_until(kill_each_load, 20s, [&] { return describe(seen); }));
    EXPECT_EQ(seen->buttons, std::vector<std::string>{"Reload"});
    // Nothing more is loaded by itself.
    const auto given_up = page_loads(live, "/index.html");
    EXPECT_FALSE(d.wait_until([&] { return page_loads(live, "/index.html") > given_up; }, 3s));
    const auto reloads = given_up - first;
    std::printf(
        "[figure] crash loop: %zu reloads in %lld ms, then the notice\n", reloads,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
    EXPECT_EQ(reloads, qv::CRASH_RELOADS);
    // The page is well again; the user's Reload loads it.
    ASSERT_TRUE(press(d, "main", "Reload"));
    ASSERT_TRUE(d.wait_until([&] { return page_loads(live, "/") > 0; }, 10s));
    EXPECT_TRUE(d.wait_for_page("main", LIVE, 10s));
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// Above the ceiling the engine stops the page; the window says why.
TEST(RunawayPage, IsStoppedAtTheCeiling) {
  StandIn live({LIVE_PORT});
  ASSERT_TRUE(live.listening());
  const auto ran = run_app(
      [&](Driver& d) {
        const auto process = on_index(d, "main");
        ASSERT_TRUE(process);
        // 16 MiB every 10 ms, as a runaway page grows, but never past 1.5 GiB:
        // without a ceiling the test must not take the machine's memory.
        ASSERT_TRUE(d.eval("main",
                           "const kept = []; setInterval(() => { for (let i = 0; i < 16 &&"
                           " kept.length < 1536; ++i) kept.push(new Uint8Array(1 << 20).fill(7));"
                           " }, 10); return 1"));
        ASSERT_TRUE(wait_for_notice(d, "main", "The page used too much memory", 20s));
        EXPECT_EQ(notice(d, "main")->buttons, std::vector<std::string>{"Reload"});
        // The engine reaps the stopped process a moment after it reports it.
        EXPECT_TRUE(d.wait_until([&] { return !web_processes().contains(*process); }, 5s));
        // Reload of the main window loads what Reload always does: the live origin.
        ASSERT_TRUE(press(d, "main", "Reload"));
        EXPECT_TRUE(d.wait_until([&] { return !marked(d, "main"); }, 10s));
        EXPECT_TRUE(d.wait_for_page("main", LIVE, 10s));
      },
      without_startup_navigation, [](shell::Context& c) { c.page_memory_limit_mib = 400; });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// Starts an endless loop in the window's page; true once the page no longer answers.
bool hang(Driver& d, const std::string& label) {
  if (!d.eval(label, "setTimeout(() => { for (;;) {} }, 300); return 1")) return false;
  return d.wait_until([&] { return !d.eval(label, "return 1", 500ms); }, 5s);
}

// A page stuck in a loop. The engine checks a process only when it sends it
// something (input, a load): the user's Reload, which loads into the hung
// process, is what makes it tell. The window then says so and offers a way
// out; Reload ends the hung process and loads the page in a fresh one.
TEST(HungPage, IsNoticedAndReplacedByReload) {
  StandIn live({LIVE_PORT});
  ASSERT_TRUE(live.listening());
  const auto ran = run_app([&](Driver& d) {
    const auto process = on_index(d, "main");
    ASSERT_TRUE(process);
    ASSERT_TRUE(hang(d, "main"));
    const auto hung = Clock::now();
    ASSERT_TRUE(on_main(d.app, [app = d.app] { qv::user_reload(app, "main"); }));
    ASSERT_TRUE(wait_for_notice(d, "main", "The page is not responding", 20s));
    EXPECT_EQ(notice(d, "main")->buttons, (std::vector<std::string>{"Wait", "Reload"}));
    ASSERT_TRUE(press(d, "main", "Reload"));
    const auto reload = Clock::now();
    ASSERT_TRUE(d.wait_until([&] { return !marked(d, "main"); }, 10s));
    ASSERT_TRUE(d.wait_for_page("main", LIVE, 10s));
    std::printf(
        "[figure] hung page: notice after %lld ms, page back %lld ms after Reload\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(reload - hung).count()),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - reload).count()));
    EXPECT_FALSE(web_processes().contains(*process));
    EXPECT_FALSE(notice(d, "main"));
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

// Quit with a hung page: no web process of the program stays behind.
TEST(HungPage, EndsWithTheProgram) {
  StandIn live({LIVE_PORT});
  ASSERT_TRUE(live.listening());
  std::optional<pid_t> process;
  const auto ran = run_app([&](Driver& d) {
    process = on_index(d, "main");
    ASSERT_TRUE(process);
    ASSERT_TRUE(hang(d, "main"));
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_TRUE(process);
  const auto ended = Clock::now();
  while (web_processes().contains(*process) && Clock::now() - ended < 1s)
    std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(web_processes().contains(*process))
      << "the hung page's process outlived the program";
}

// The page's own requests since `since`.
std::size_t polls_since(const StandIn& live, Clock::time_point since) {
  std::size_t n = 0;
  for (const auto& r : live.requests())
    if (r.path.starts_with("/poll") && r.at > since) ++n;
  return n;
}

// The network process dies: this build's trust in the stand-in's certificate
// (a per-host exception) is given again, and the page's polls and a new load
// reach the origin as before.
TEST(NetworkProcess, RestartKeepsTheTestTrust) {
  StandIn live({LIVE_PORT});
  ASSERT_TRUE(live.listening());
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(on_index(d, "main"));
    ASSERT_TRUE(d.eval("main",
                       "setInterval(() => fetch('/poll?' + Date.now()).catch(() => {}), 250);"
                       " return 1"));
    ASSERT_TRUE(d.wait_until([&] { return polls_since(live, {}) > 0; }, 5s));
    const auto network = network_processes();
    ASSERT_EQ(network.size(), 1u);
    ASSERT_EQ(kill(*network.begin(), SIGKILL), 0);
    ASSERT_TRUE(d.wait_until([&] { return !network_processes().contains(*network.begin()); }, 5s));
    const auto killed = Clock::now();
    ASSERT_TRUE(d.wait_until([&] { return polls_since(live, killed + 200ms) > 0; }, 5s));
    d.app.window("main")->navigate(INDEX + "?after=restart");
    EXPECT_TRUE(d.wait_for_page("main", INDEX + "?after=restart", 10s));
    EXPECT_TRUE(d.invoke("main", "app.version", nlohmann::json::object()).contains("value"));
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace
