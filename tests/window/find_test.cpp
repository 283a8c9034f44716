// Find in page from real key presses: Ctrl+F opens the bar, typing finds and
// counts, Enter and Shift+Enter move through the matches, Escape gives the
// page its focus back; a page that handles Ctrl+F keeps it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "app_driver.hpp"
#include "backend/find_bar.hpp"
#include "backend/page_zoom.hpp"
#include "constants.hpp"
#include "process.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

using shell::detail::backend::FindBarFacts;

// Sends real key events with xdotool. The --sync option waits until the window is active, and &&
// sends no key if activation fails, so a false result can come from either step.
bool press(const std::string& x_window, const std::string& keys) {
  const std::string command = "timeout 10 xdotool windowactivate --sync " + x_window +
                              " && xdotool key --clearmodifiers " + keys;
  return std::system(command.c_str()) == 0;
}

// The shell sees the text between single quotes, so it must not contain one itself.
bool type(const std::string& x_window, const std::string& text) {
  const std::string command = "timeout 10 xdotool windowactivate --sync " + x_window +
                              " && xdotool type --delay 30 '" + text + "'";
  return std::system(command.c_str()) == 0;
}

// Reads the bar on the main thread while the caller waits up to 5 s. The callback shares ownership
// of the promise, so it can still set it after this function has timed out and returned. A timeout
// and a missing bar both give default facts.
FindBarFacts facts(Driver& d) {
  auto promise = std::make_shared<std::promise<FindBarFacts>>();
  auto future = promise->get_future();
  d.app.run_on_main([promise] {
    promise->set_value(shell::detail::backend::find_bar_facts("main").value_or(FindBarFacts{}));
  });
  return future.wait_for(5s) == std::future_status::ready ? future.get() : FindBarFacts{};
}

std::string describe(const FindBarFacts& f) {
  return std::string(f.shown ? "shown" : "hidden") + " text=\"" + f.text +
         "\" matches=" + std::to_string(f.matches) + (f.field_focused ? " field-focused" : "") +
         (f.page_focused ? " page-focused" : "");
}

// Gives -1 when there is no zoom level to read and -2 when the main thread does not answer within
// 5 s. Both stay below any threshold a test polls for, and tell the two cases apart in its
// message.
double zoom(Driver& d) {
  auto promise = std::make_shared<std::promise<double>>();
  auto future = promise->get_future();
  d.app.run_on_main(
      [promise] { promise->set_value(shell::detail::backend::zoom_level("main").value_or(-1)); });
  return future.wait_for(5s) == std::future_status::ready ? future.get() : -2;
}

// The id of the element holding the page's selection: where the find is.
std::string selected(Driver& d) {
  // The anchor is normally a text node, so its parent is the span with the id. No selection gives
  // an empty string, and a failed evaluation gives "?".
  const auto id = d.eval("main", "return getSelection().anchorNode?.parentElement?.id ?? ''");
  return id && id->is_string() ? id->get<std::string>() : "?";
}

// Waits for the live page first, then for exactly one matching window of this process. Failures
// are recorded without stopping, so callers must check for an empty id.
std::string main_window(Driver& d) {
  EXPECT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
  std::vector<std::string> ids;
  EXPECT_TRUE(d.wait_until([&] { return (ids = windows_of(getpid(), "Quorvale")).size() == 1; }));
  return ids.empty() ? std::string() : ids.front();
}

// The third match is capitalised: a count of 3 needs a search that ignores case.
constexpr const char* PAGE = R"(<!doctype html><title>live</title>
<p><span id="m1">apple</span> pear <span id="m2">apple</span> plum <span id="m3">Apple</span></p>)";

TEST(Find, TypesFindsMovesAndCloses) {
  StandIn standin({LIVE_PORT});
  standin.serve("/", PAGE);
  const auto ran = run_app([&](Driver& d) {
    const auto main = main_window(d);
    ASSERT_FALSE(main.empty());
    FindBarFacts seen;
    const auto last = [&] { return describe(seen); };
    ASSERT_TRUE(press(main, "ctrl+f"));
    // Text typed before the field has focus would go elsewhere.
    ASSERT_TRUE(
        d.wait_until([&] { return (seen = facts(d)).shown && seen.field_focused; }, 5s, last));
    ASSERT_TRUE(type(main, "apple"));
    // The text is compared as well as the count, because "app" already has three matches.
    ASSERT_TRUE(d.wait_until([&] { return (seen = facts(d)).text == "apple" && seen.matches == 3; },
                             5s, last));

    std::string at;
    // Typing alone selects the first match, before any Enter.
    EXPECT_TRUE(d.wait_until([&] { return (at = selected(d)) == "m1"; }, 5s, [&] { return at; }));
    struct Row {
      const char* keys;
      const char* match;
    };
    // From m1, Return goes to m2, m3 and round to m1; Shift+Return then wraps back to m3 and on to
    // m2.
    for (const Row row : {Row{"Return", "m2"}, Row{"Return", "m3"}, Row{"Return", "m1"},
                          Row{"shift+Return", "m3"}, Row{"shift+Return", "m2"}}) {
      SCOPED_TRACE(row.keys);
      ASSERT_TRUE(press(main, row.keys));
      EXPECT_TRUE(
          d.wait_until([&] { return (at = selected(d)) == row.match; }, 5s, [&] { return at; }));
    }
    ASSERT_TRUE(press(main, "Escape"));
    EXPECT_TRUE(
        d.wait_until([&] { return !(seen = facts(d)).shown && seen.page_focused; }, 5s, last));
  });
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

TEST(Find, APageThatHandlesCtrlFKeepsIt) {
  // The zoom level this test sets is kept: in a data folder of its own, not
  // the one the other tests share.
  const auto home =
      std::filesystem::temp_directory_path() / ("qv-find-" + std::to_string(getpid()));
  // Must be set before run_app starts the program in this same process.
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  StandIn standin({LIVE_PORT});
  standin.serve("/", std::string(PAGE) + R"(<script>
addEventListener('keydown', e => {
  if (e.ctrlKey && e.key === 'f') { e.preventDefault(); fetch('/kept'); }
});</script>)");
  const auto ran = run_app([&](Driver& d) {
    const auto main = main_window(d);
    ASSERT_FALSE(main.empty());
    ASSERT_TRUE(press(main, "ctrl+f"));
    // The request for /kept shows that the page's own handler ran.
    EXPECT_TRUE(d.wait_until([&] {
      for (const auto& r : standin.requests())
        if (r.path == "/kept") return true;
      return false;
    }));
    // A key the page lets pass, pressed after it, reaches the program: by
    // then the bar had its chance.
    ASSERT_TRUE(press(main, "ctrl+plus"));
    EXPECT_TRUE(d.wait_until([&] { return zoom(d) > 1.05; }, 5s,
                             [&] { return "zoom " + std::to_string(zoom(d)); }));
    const auto seen = facts(d);
    EXPECT_FALSE(seen.shown) << describe(seen);
    EXPECT_TRUE(seen.page_focused) << describe(seen);
  });
  // Comes before the assertion below, which would leave the test early and keep the folder.
  std::filesystem::remove_all(home);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace
