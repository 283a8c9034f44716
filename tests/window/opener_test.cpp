// Links and new windows in real windows: real X clicks on a fixture page, and
// a default handler of the test's own that records what the desktop was given.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app_driver.hpp"
#include "backend/desktop.hpp"
#include "backend/window.hpp"
#include "backend/window_queries.hpp"
#include "constants.hpp"
#include "process.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A private XDG data and configuration folder whose default handler for
// https, http, mailto and tel appends the URL it is given to a file. GIO reads
// these variables once per process, so they are set before anything else and
// kept for the whole process.
class TestDesktop {
 public:
  static TestDesktop& get() {
    static TestDesktop desktop;
    return desktop;
  }

  std::vector<std::string> opened() const {
    std::vector<std::string> lines;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  void clear() const { fs::remove(record_); }

  ~TestDesktop() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

 private:
  TestDesktop() {
    std::string pattern = (fs::temp_directory_path() / "qv-opener-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    record_ = dir_ / "opened.txt";
    fs::create_directories(dir_ / "data/applications");
    fs::create_directories(dir_ / "config");
    const auto script = dir_ / "record.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record_.string() << "'\n";
    std::ofstream(dir_ / "data/applications/qv-test-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Recording handler\nNoDisplay=true\n"
        << "Exec=/bin/sh " << script.string() << " %u\n"
        << "MimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;"
           "x-scheme-handler/tel;\n";
    std::ofstream(dir_ / "config/mimeapps.list")
        << "[Default Applications]\n"
        << "x-scheme-handler/https=qv-test-handler.desktop\n"
        << "x-scheme-handler/http=qv-test-handler.desktop\n"
        << "x-scheme-handler/mailto=qv-test-handler.desktop\n"
        << "x-scheme-handler/tel=qv-test-handler.desktop\n";
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }

  fs::path dir_;
  fs::path record_;
};

const std::string LIVE(qv::LIVE_ORIGIN);
const std::string LINKS_PAGE = LIVE + "/links.html?foreign=" + FOREIGN_ORIGIN;
const std::string SENTINEL = "https://sentinel.invalid/";

// Runs the app as the program assembles it, on the links page.
shell::Result<void> run_on_links_page(const std::function<void(Driver&)>& body) {
  return run_app([&](Driver& d) {
    ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
    d.app.window("main")->navigate(LINKS_PAGE);
    ASSERT_TRUE(d.wait_for_page("main", LINKS_PAGE));
    body(d);
  });
}

// Hands the sentinel to the desktop the same way and waits until it is
// recorded, then a little longer: whatever an earlier action handed over has
// arrived by then.
std::vector<std::string> opened_after_sentinel(Driver& d,
                                               const std::vector<std::string>& expected) {
  auto& desktop = TestDesktop::get();
  d.app.run_on_main([] { shell::detail::backend::open_with_default_handler(SENTINEL); });
  std::vector<std::string> seen;
  const auto arrived = d.wait_until(
      [&] {
        seen = desktop.opened();
        return std::ranges::find(seen, SENTINEL) != seen.end() &&
               std::ranges::all_of(expected, [&](const auto& e) {
                 return std::ranges::find(seen, e) != seen.end();
               });
      },
      15s,
      [&] {
        std::string out = "handed to the desktop:";
        for (const auto& s : seen) out += " " + s;
        return out;
      });
  EXPECT_TRUE(arrived);
  // Without the sentinel, an empty record would prove nothing.
  const auto first = desktop.opened();
  EXPECT_TRUE(std::ranges::find(first, SENTINEL) != first.end())
      << "the test's default handler never ran";
  if (arrived) std::this_thread::sleep_for(300ms);  // room for what should not come
  seen = desktop.opened();
  std::erase(seen, SENTINEL);
  std::ranges::sort(seen);
  return seen;
}

enum class Input { click, shift_click, synthetic_meta_click };
enum class Then { stays, navigates_in_place, opens_view_window };

struct ClickRow {
  const char* name;
  const char* element;  // script expression for the link
  Input input;
  const char* recorded;  // nullptr: nothing; "/..." a path on the other site; else the URL
  bool prevented;        // defaultPrevented as the page saw it after the opener's listener
  Then then;
};

void PrintTo(const ClickRow& row, std::ostream* os) { *os << row.element; }

// Real clicks (XTEST through xdotool) in the middle of the element.
bool x_click(Driver& d, const std::string& element, Input input) {
  const auto at = d.eval("main", "const r = (" + element +
                                     ").getBoundingClientRect();"
                                     "return [Math.round(r.left + r.width / 2),"
                                     " Math.round(r.top + r.height / 2)]");
  const auto windows = windows_of(getpid(), "Quorvale");
  if (!at || windows.empty()) return false;
  // The page sits below the window's menu bar.
  auto offset = std::make_shared<std::promise<shell::detail::PhysicalPosition>>();
  auto placed = offset->get_future();
  d.app.run_on_main([offset] {
    const auto facts = shell::detail::backend::webview_facts("main");
    offset->set_value(facts ? facts->position : shell::detail::PhysicalPosition{});
  });
  if (placed.wait_for(5s) != std::future_status::ready) return false;
  const auto view = placed.get();
  const std::string keys = input == Input::shift_click ? "keydown shift " : "";
  // --sync waits for the pointer to move, so it starts from a corner of the screen.
  const std::string command = "xdotool mousemove 0 0 mousemove --sync --window " + windows.front() +
                              " " + std::to_string((*at)[0].get<int>() + view.x) + " " +
                              std::to_string((*at)[1].get<int>() + view.y) + " " + keys +
                              "click 1" + (keys.empty() ? "" : " keyup shift");
  return std::system(command.c_str()) == 0;
}

class OpenerClicks : public ::testing::TestWithParam<ClickRow> {
 protected:
  TestDesktop& desktop = TestDesktop::get();  // first: before GLib reads the environment
  StandIn standin{{LIVE_PORT, FOREIGN_PORT}};
};

TEST_P(OpenerClicks, ActAsTheRowSays) {
  const ClickRow& row = GetParam();
  ASSERT_TRUE(standin.listening());
  desktop.clear();
  std::vector<std::string> expected;
  if (row.recorded)
    expected.push_back(row.recorded[0] == '/' ? FOREIGN_ORIGIN + row.recorded : row.recorded);

  json click;
  std::string main_page, other_page;
  std::vector<std::string> opened;
  size_t window_count = 0;
  const auto ran = run_on_links_page([&](Driver& d) {
    if (row.input == Input::synthetic_meta_click) {
      // X11 reports no metaKey on Super+click, so this row dispatches the event itself.
      std::string dispatch(1, '(');  // appended, not "(" + ...: g++ 12 -O3 warns falsely on that
      dispatch += row.element;
      dispatch +=
          ").dispatchEvent(new MouseEvent('click', {bubbles: true,"
          " cancelable: true, composed: true, metaKey: true}))";
      ASSERT_TRUE(d.eval("main", dispatch).has_value());
    } else {
      ASSERT_TRUE(x_click(d, row.element, row.input));
    }
    if (row.then == Then::navigates_in_place) {
      EXPECT_TRUE(d.wait_for_page("main", FOREIGN_ORIGIN + "/index.html?plain"));
    } else {
      ASSERT_TRUE(d.wait_until([&] {
        const auto clicks = d.eval("main", "return window.clicks", 2s);
        if (clicks && clicks->is_array() && !clicks->empty()) click = clicks->back();
        return !click.is_null();
      })) << "the click did not reach the page";
    }
    if (row.then == Then::opens_view_window) {
      EXPECT_TRUE(d.wait_until([&] { return d.app.windows().size() == 2; }));
    }
    opened = opened_after_sentinel(d, expected);
    for (const auto& w : d.app.windows()) {
      if (w.label() == "main") continue;
      EXPECT_TRUE(d.wait_for_page(w.label(), LIVE));
      if (const auto page = d.eval(w.label(), "return location.href")) other_page = *page;
    }
    window_count = d.app.windows().size();
    if (const auto page = d.eval("main", "return location.href")) main_page = *page;
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;

  EXPECT_EQ(opened, expected);
  if (row.then != Then::navigates_in_place) {
    // The click landed on the row's link, and the opener did (not) cancel it.
    const std::string element = row.element;
    const size_t id_begin = element.rfind("('") + 2;
    EXPECT_EQ(click.value("anchor", ""), element.substr(id_begin, element.rfind("')") - id_begin));
    EXPECT_EQ(click.value("prevented", !row.prevented), row.prevented) << click.dump();
    EXPECT_EQ(main_page, LINKS_PAGE);
  } else {
    EXPECT_EQ(main_page, FOREIGN_ORIGIN + "/index.html?plain");
  }
  if (row.then == Then::opens_view_window) {
    EXPECT_EQ(window_count, 2u);
    EXPECT_EQ(other_page, LIVE + "/index.html?same");
  } else {
    EXPECT_EQ(window_count, 1u);
  }
}

constexpr auto click = Input::click;
constexpr auto stays = Then::stays;

const ClickRow click_rows[] = {
    {"BlankToAnotherSiteOpensOutside", "document.getElementById('blank-foreign')", click,
     "/opened?blank", true, stays},
    // Not cancelled: the view gets the new-window request and, as the script runs
    // from the program and so counts as a user action, the policy sends it out.
    {"BlankWithMetaIsLeftToTheView", "document.getElementById('blank-foreign')",
     Input::synthetic_meta_click, "/opened?blank", false, stays},
    {"BlankToThisSiteOpensAViewWindow", "document.getElementById('blank-same')", click, nullptr,
     false, Then::opens_view_window},
    {"PlainWithShiftOpensOutside", "document.getElementById('plain-foreign')", Input::shift_click,
     "/index.html?plain", true, stays},
    {"PlainNavigatesInPlace", "document.getElementById('plain-foreign')", click, nullptr, false,
     Then::navigates_in_place},
    {"BlankMailtoOpensOutside", "document.getElementById('blank-mailto')", click,
     "mailto:someone@example.com", true, stays},
    // Left by the interception; the view cannot show it and the user asked.
    {"PlainMailtoGoesOutsideByThePolicy", "document.getElementById('plain-mailto')", click,
     "mailto:plain@example.com", false, stays},
    {"LinkInAShadowRootOpensOutside",
     "document.getElementById('shadow-host').shadowRoot.getElementById('in-shadow')", click,
     "/opened?shadow", true, stays},
    {"CancelledByThePageDoesNothing", "document.getElementById('prevented')", click, nullptr, true,
     stays},
    {"BlankJavascriptIsNotSent", "document.getElementById('blank-javascript')", click, nullptr,
     false, stays},
    {"BlankFileIsNotSent", "document.getElementById('blank-file')", click, nullptr, false, stays},
};

INSTANTIATE_TEST_SUITE_P(Rows, OpenerClicks, ::testing::ValuesIn(click_rows),
                         [](const auto& info) { return std::string(info.param.name); });

class OpenRequest : public ::testing::Test {
 protected:
  TestDesktop& desktop = TestDesktop::get();
  StandIn standin{{LIVE_PORT, FOREIGN_PORT}};
};

std::string invoke_open(Driver& d, const std::string& label, const std::string& url) {
  const auto outcome =
      d.eval(label, "try { await window.__QV_SHELL__.invoke('opener.open_url', {url: '" + url +
                        "'}); return 'ok'; } catch (e) { return e.kind || String(e); }");
  return outcome ? outcome->get<std::string>() : "eval failed: " + outcome.error().message;
}

// The open request called directly: the scope decides for admitted pages.
TEST_F(OpenRequest, ScopeDecidesForAnAdmittedPage) {
  ASSERT_TRUE(standin.listening());
  desktop.clear();
  struct Case {
    const char* url;
    const char* outcome;
  };
  const Case cases[] = {{"tel:+15550100", "ok"},
                        {"file:///etc/passwd", "failed"},
                        {"javascript:alert(1)", "failed"},
                        {"qv-asset://localhost/bootstrap.html", "failed"}};
  std::vector<std::string> outcomes, opened;
  const auto ran = run_on_links_page([&](Driver& d) {
    for (const auto& c : cases) outcomes.push_back(invoke_open(d, "main", c.url));
    opened = opened_after_sentinel(d, {"tel:+15550100"});
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_EQ(outcomes.size(), std::size(cases));
  for (size_t i = 0; i < outcomes.size(); ++i)
    EXPECT_EQ(outcomes[i], cases[i].outcome) << cases[i].url;
  EXPECT_EQ(opened, std::vector<std::string>{"tel:+15550100"});
}

// A page of an origin the permission table does not admit gets nothing
// opened, neither by asking nor by a click its interception cancels.
TEST_F(OpenRequest, ForeignPageIsRefused) {
  ASSERT_TRUE(standin.listening());
  desktop.clear();
  std::string outcome;
  std::vector<std::string> opened;
  const auto ran = run_on_links_page([&](Driver& d) {
    d.app.window("main")->navigate(FOREIGN_ORIGIN + "/links.html?foreign=" + LIVE);
    ASSERT_TRUE(d.wait_for_page("main", FOREIGN_ORIGIN + "/links.html"));
    outcome = invoke_open(d, "main", "https://elsewhere.example.net/");
    ASSERT_TRUE(x_click(d, "document.getElementById('blank-foreign')", Input::click));
    opened = opened_after_sentinel(d, {});
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(outcome, "not_allowed");
  EXPECT_EQ(opened, std::vector<std::string>{});
}

// What a page does on its own, with no user action under way: no pop-ups, no
// hand-over to the desktop, and no asset page in place of a remote one.
TEST_F(OpenRequest, PagesActingAloneGetNoPopUpsAndNoDesktop) {
  ASSERT_TRUE(standin.listening());
  desktop.clear();
  std::vector<std::string> opened;
  size_t window_count = 0;
  std::string main_page;
  const auto ran = run_on_links_page([&](Driver& d) {
    const auto main = *d.app.window("main");
    for (const char* act : {"popups", "mailto"}) {
      main.navigate(LINKS_PAGE + "&act=" + act);
      ASSERT_TRUE(d.wait_for_page("main", LINKS_PAGE + "&act=" + act));
    }
    opened = opened_after_sentinel(d, {});
    main.navigate(LINKS_PAGE + "&act=asset");
    ASSERT_TRUE(d.wait_for_page("main", LINKS_PAGE + "&act=asset"));
    // A refused navigation leaves no trace to wait for; give it time to happen.
    std::this_thread::sleep_for(1500ms);
    window_count = d.app.windows().size();
    if (const auto page = d.eval("main", "return location.href")) main_page = *page;
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(opened, std::vector<std::string>{});
  EXPECT_EQ(window_count, 1u);
  EXPECT_EQ(main_page, LINKS_PAGE + "&act=asset");
}

// window.open() for the live origin, by the user (the program's script
// counts as a user action in the engine): a window of the app that keeps its
// link to the page that opened it, as sign-in pop-ups expect.
TEST_F(OpenRequest, UserWindowOpenForTheLiveOriginIsAViewWindowWithItsOpener) {
  ASSERT_TRUE(standin.listening());
  desktop.clear();
  std::string label, page;
  json has_opener;
  std::vector<std::string> opened;
  const auto ran = run_on_links_page([&](Driver& d) {
    ASSERT_TRUE(d.eval("main", "window.popup = window.open('/index.html?opened')").has_value());
    ASSERT_TRUE(d.wait_until([&] { return d.app.windows().size() == 2; }));
    for (const auto& w : d.app.windows())
      if (w.label() != "main") label = w.label();
    ASSERT_TRUE(d.wait_for_page(label, LIVE + "/index.html?opened"));
    if (const auto v = d.eval(label, "return window.opener === null ? 'none' : 'kept'"))
      has_opener = *v;
    opened = opened_after_sentinel(d, {});
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_TRUE(label.starts_with("view-")) << label;
  EXPECT_EQ(label.size(), std::string("view-").size() + 36) << label;
  EXPECT_EQ(has_opener, "kept");
  EXPECT_EQ(opened, std::vector<std::string>{});
}

// Sign-in pop-ups: the live page asks, during a user action, for a pop-up of
// a site the table does not admit. It opens in a small window of the program
// at the size asked for, its page answers the opener and closes itself, and it
// gets no page-interface rights; nothing goes to the browser.
class SignInPopUp : public OpenRequest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standin.listening());
    desktop.clear();
    standin.serve("/signin.html", R"html(<!doctype html><title>sign in</title>
<button id="done" onclick="opener.postMessage('signed-in', '*'); window.close()">Done</button>)html");
  }

  std::vector<std::string> popups(Driver& d) {
    std::vector<std::string> out;
    for (const auto& w : d.app.windows())
      if (w.label().starts_with("popup-")) out.push_back(w.label());
    return out;
  }
};

TEST_F(SignInPopUp, OpensAtItsSizeAnswersTheOpenerAndClosesItself) {
  std::string label;
  std::optional<shell::WindowState> shown;
  json has_opener, heard, rights;
  std::vector<std::string> opened;
  const auto ran = run_on_links_page([&](Driver& d) {
    ASSERT_TRUE(
        d.eval("main",
               "addEventListener('message', e => { window.heard = e.origin + ' ' + e.data; });"
               "window.signin = window.open('" +
                   FOREIGN_ORIGIN + "/signin.html', 'signin', 'popup,width=480,height=600')")
            .has_value());
    std::vector<std::string> found;
    ASSERT_TRUE(d.wait_until([&] { return (found = popups(d)).size() == 1; }));
    label = found.front();
    ASSERT_TRUE(d.wait_for_page(label, FOREIGN_ORIGIN + "/signin.html"));
    shown = d.state(label);
    if (const auto v = d.eval(label, "return window.opener !== null")) has_opener = *v;
    rights = json(invoke_open(d, label, "https://elsewhere.example.net/"));
    ASSERT_TRUE(d.eval(label, "document.getElementById('done').click()").has_value());
    EXPECT_TRUE(d.wait_until([&] { return popups(d).empty(); }));
    EXPECT_TRUE(d.wait_until([&] {
      const auto v = d.eval("main", "return window.heard ?? null");
      if (v) heard = *v;
      return heard.is_string();
    }));
    const auto closed = d.eval("main", "return window.signin.closed");
    EXPECT_TRUE(closed && *closed == true);
    opened = opened_after_sentinel(d, {});
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width, 480);
  EXPECT_EQ(shown->height, 600);
  EXPECT_EQ(has_opener, true);
  EXPECT_EQ(rights, "not_allowed");
  EXPECT_EQ(heard, FOREIGN_ORIGIN + " signed-in");
  EXPECT_EQ(opened, std::vector<std::string>{});
}

// Beside it, what is not a pop-up still reaches the browser: a window.open
// without features and a _blank link to the same site.
TEST_F(SignInPopUp, TabLikeOpensStillGoToTheBrowser) {
  std::vector<std::string> opened;
  size_t windows = 0;
  const auto ran = run_on_links_page([&](Driver& d) {
    ASSERT_TRUE(
        d.eval("main", "window.open('" + FOREIGN_ORIGIN + "/signin.html?tab')").has_value());
    ASSERT_TRUE(x_click(d, "document.getElementById('blank-foreign')", Input::click));
    opened = opened_after_sentinel(
        d, {FOREIGN_ORIGIN + "/signin.html?tab", FOREIGN_ORIGIN + "/opened?blank"});
    windows = d.app.windows().size();
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(opened, (std::vector<std::string>{FOREIGN_ORIGIN + "/opened?blank",
                                              FOREIGN_ORIGIN + "/signin.html?tab"}));
  EXPECT_EQ(windows, 1u);
}

}  // namespace
