// Links of the "quorvale" scheme: from the first launch's arguments, from
// later launches handed over to the running copy, and through the desktop's
// own dispatch of a default scheme handler.
#include "shell/deep_link.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "app_driver.hpp"
#include "constants.hpp"
#include "instance_path.hpp"
#include "process.hpp"
#include "standin.hpp"
#include "test_ports.hpp"
#include "waits.hpp"

// The toolkit's un-minimise requests made in this process, each passed on.
// On this desktop focusing a window also brings it back from minimised, so
// the window's state cannot tell whether the program asked for that too.
std::atomic<int> unminimize_requests{0};

extern "C" void gtk_window_unminimize(void* window) {
  ++unminimize_requests;
  static const auto real =
      reinterpret_cast<void (*)(void*)>(dlsym(RTLD_NEXT, "gtk_window_unminimize"));
  real(window);
}

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

const std::string ENDPOINT = instance_endpoint();
const std::string LINK = "quorvale://open?x=1";
const std::map<std::string, std::string> NO_DISPLAY = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

// A private XDG data and config home in which the packaged desktop entry,
// pointed at the built binary, is the default handler of our scheme. Only
// this test process (and the children it starts) sees it.
class DesktopHome {
 public:
  DesktopHome() {
    char dir[] = "/tmp/qv-deeplink-XXXXXX";
    root_ = mkdtemp(dir);
    fs::create_directories(root_ / "applications");
    std::ifstream in(QV_DESKTOP_ENTRY);
    std::ofstream out(root_ / "applications" / "com.quorvale.desktop.desktop");
    for (std::string line; std::getline(in, line);)
      out << (line.starts_with("Exec=") ? "Exec=" QV_APP_BINARY " %u" : line) << "\n";
    out.close();
    std::ofstream(root_ / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/quorvale=com.quorvale.desktop.desktop\n";
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  ~DesktopHome() { fs::remove_all(root_); }

 private:
  fs::path root_;
};

class DeepLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standin.listening());
    fs::remove(ENDPOINT);
  }
  void TearDown() override { fs::remove(ENDPOINT); }

  DesktopHome home;
  StandIn standin{{LIVE_PORT}};
};

// The first launch's link reaches the open-URL handler once the setup step has
// registered it: the main window, started hidden, is shown and focused, its
// page is not moved, and the current links hold the link. Pages read it, ask
// whether the scheme is ours, and may not register schemes.
TEST_F(DeepLink, FirstLaunchLinkReachesTheHandlerAfterSetup) {
  const std::string live(qv::LIVE_ORIGIN_SLASH);
  std::optional<shell::WindowState> state;
  std::vector<std::string> links;
  json page;
  std::string address;
  const auto ran = run_app(
      [&](Driver& d) {
        EXPECT_TRUE(d.wait_until([&] {
          state = d.state("main");
          return state && state->visible && state->focused;
        }));
        links = shell::current_links(d.app);
        ASSERT_TRUE(d.wait_for_page("main", live));
        const auto r = d.eval(
            "main",
            "const dl = window.__QV_SHELL_DEEP_LINK__; const out = {};"
            "const attempt = async (name, f) => {"
            "  try { out[name] = await f(); } catch (e) { out[name] = 'error: ' + e.kind; } };"
            "await attempt('current', () => dl.getCurrent());"
            "await attempt('ours', () => dl.isRegistered('quorvale'));"
            "await attempt('other', () => dl.isRegistered('quorvale-other'));"
            "await attempt('not a scheme', () => dl.isRegistered('no such'));"
            "await attempt('register', () => dl.register('quorvale'));"
            "await attempt('unregister', () => dl.unregister('quorvale'));"
            "out.address = location.href; return out;");
        page = r ? *r : json(r.error().message);
      },
      without_startup_navigation, [](shell::Context& c) { c.windows.at(0).visible = false; },
      std::vector<std::string>{QV_APP_BINARY, "--flag", "QUORVALE://open?x=1", "relative"});
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->visible);
  EXPECT_TRUE(state->focused);
  EXPECT_EQ(links, std::vector<std::string>{LINK});
  EXPECT_EQ(page, json({{"current", {LINK}},
                        {"ours", true},
                        {"other", false},
                        {"not a scheme", "error: invalid_args"},
                        {"register", "error: not_allowed"},
                        {"unregister", "error: not_allowed"},
                        {"address", live}}));
}

// A link for a minimised main window, alone: it is shown and focused, and
// nothing asks for it to be un-minimised.
TEST_F(DeepLink, MinimisedMainAloneIsShownAndFocusedOnly) {
  const std::string live(qv::LIVE_ORIGIN_SLASH);
  int requests_for_link = -1, requests_asked = -1;
  std::optional<shell::WindowState> state;
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", live));
    const auto x_window = wait_for_window(getpid());
    ASSERT_TRUE(x_window) << x_window.error();
    ASSERT_TRUE(minimise(*x_window, [&] {
      const auto s = d.state("main");
      return s && s->minimized;
    }));
    unminimize_requests = 0;
    ASSERT_TRUE(d.app.emit(std::string(shell::URL_OPENED_EVENT), json::array({LINK})));
    EXPECT_TRUE(d.wait_until([&] {
      state = d.state("main");
      return state && state->visible && state->focused;
    }));
    std::this_thread::sleep_for(300ms);  // room for a request that should not come
    requests_for_link = unminimize_requests;
    // The spy sees a request when there is one.
    d.app.windows().front().unminimize();
    EXPECT_TRUE(d.wait_until([&] { return unminimize_requests > requests_for_link; }, 15s,
                             [&] {
                               return std::to_string(unminimize_requests) +
                                      " un-minimise requests, " +
                                      std::to_string(requests_for_link) + " before";
                             }));
    requests_asked = unminimize_requests - requests_for_link;
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->visible);
  EXPECT_TRUE(state->focused);
  EXPECT_EQ(requests_for_link, 0);
  EXPECT_EQ(requests_asked, 1);
}

// With the main window and two view windows, a link opened by a later launch
// (started directly, or by the desktop's dispatch of the scheme) leaves
// exactly one window, shown and focused. Its page hears the URL-opened event,
// then "single-instance".
TEST_F(DeepLink, LaterLaunchKeepsOneWindowAndTellsThePage) {
  struct Row {
    const char* name;
    std::vector<std::string> argv;
  };
  const std::vector<Row> rows = {
      {"the app started with the link", {QV_APP_BINARY, LINK}},
      {"the desktop's dispatch", {"/usr/bin/gio", "open", LINK}},
  };
  const std::string live(qv::LIVE_ORIGIN_SLASH);
  struct Seen {
    ProcessOutcome outcome;
    std::size_t windows = 0;
    std::optional<shell::WindowState> state;
    json heard;
  };
  std::vector<Seen> seen;
  const auto ran = run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", live));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      Seen s;
      // Up to three windows again, each a live page listening for both events.
      for (int v = 0; d.app.windows().size() < 3; ++v) {
        const auto label = "view-" + std::to_string(r) + "-" + std::to_string(v);
        auto created = std::make_shared<std::promise<bool>>();
        d.app.run_on_main([&d, created, label, live] {
          created->set_value(d.app.create_window({label, live, label, 400, 300}).has_value());
        });
        ASSERT_TRUE(created->get_future().get());
      }
      for (const auto& w : d.app.windows()) {
        ASSERT_TRUE(d.wait_for_page(w.label(), live)) << w.label();
        const auto listened =
            d.eval(w.label(),
                   // The window kept by the row before listens already.
                   "window.heard = []; if (!window.listening)"
                   "  for (const name of ['deep-link://new-url', 'single-instance'])"
                   "    await window.__QV_SHELL__.listen(name, p => window.heard.push([name, p]));"
                   "window.listening = true; return 'ok';");
        ASSERT_TRUE(listened.has_value()) << listened.error().message;
      }
      s.outcome = run_process(rows[r].argv, {}, [](pid_t pid) {
        EXPECT_TRUE(wait_for([&] { return has_ended(pid); }, 20s,
                             [&] { return "the launch: " + describe_windows_of(pid); }, 20ms));
      });
      EXPECT_TRUE(d.wait_until([&] { return d.app.windows().size() == 1; }));
      std::this_thread::sleep_for(300ms);  // room for a wrong close to land too
      const auto windows = d.app.windows();
      s.windows = windows.size();
      if (windows.empty()) {
        seen.push_back(std::move(s));
        continue;
      }
      const auto kept = windows.front().label();
      EXPECT_TRUE(d.wait_until(
          [&] {
            const auto h = d.eval(kept, "return window.heard");
            s.heard = h ? *h : json(h.error().message);
            return s.heard.is_array() && s.heard.size() >= 2;
          },
          15s, [&] { return kept + " heard " + s.heard.dump(); }));
      EXPECT_TRUE(d.wait_until([&] {
        s.state = d.state(kept);
        return s.state && s.state->visible && s.state->focused;
      }));
      seen.push_back(std::move(s));
    }
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_EQ(seen.size(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(rows[r].name);
    const auto& s = seen[r];
    EXPECT_EQ(s.outcome.exit_status, 0) << s.outcome.standard_error;
    EXPECT_EQ(s.windows, 1u);
    ASSERT_TRUE(s.state.has_value());
    EXPECT_TRUE(s.state->visible);
    EXPECT_TRUE(s.state->focused);
    ASSERT_TRUE(s.heard.is_array()) << s.heard;
    ASSERT_EQ(s.heard.size(), 2u) << s.heard;
    EXPECT_EQ(s.heard[0], json({"deep-link://new-url", {LINK}}));
    EXPECT_EQ(s.heard[1][0], "single-instance");
    EXPECT_EQ(s.heard[1][1].back(), LINK);
  }
}

}  // namespace
