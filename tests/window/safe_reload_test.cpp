#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "navigation.hpp"
#include "navigation_steps.hpp"
#include "process.hpp"
#include "test_ports.hpp"
#include "waits.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Row {
  const char* name;
  // Applied only once the start page has loaded, so a slow root cannot hold up the setup.
  std::function<void(StandIn&)> live;   // how the live origin answers
  // nullopt leaves the state untouched, while "" is written as a value; the two lead to different
  // outcomes.
  std::optional<std::string> recorded;  // CurrentUrl before the reload
  std::string start;                    // where "main" is when Reload comes
  std::string expect;                   // where it ends
  // In order; an empty list means that no probe may go out.
  std::vector<std::string> probed;      // paths the probe asked for
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const auto up = [](StandIn&) {};
// The bootstrap page moves on to the live origin by itself on any answer; a
// root that answers too late keeps it where the reload put it.
const auto root_too_slow = [](StandIn& s) { s.route("/", {0, 2500, "", false}); };
const std::string INDEX = LIVE + "index.html";

// The first row starts on INDEX because a reload to LIVE from LIVE would show no change of
// address. In the second, the given origin would lead to "/", but the probe asks for
// /index.html?from=report and the window ends there, query included.
const Row rows[] = {
    {"NothingRecordedLoadsTheGivenUrl", up, std::nullopt, INDEX, LIVE, {"/"}},
    {"RecordedUrlWinsOverTheGivenOne",
     up,
     INDEX + "?from=report",
     LIVE,
     INDEX + "?from=report",
     {"/index.html?from=report"}},
    {"DeeperRecordedUrlAnswering404ShowsTheBootstrapPage",
     root_too_slow,
     LIVE + "deeper",
     LIVE,
     BOOTSTRAP,
     {"/deeper"}},
    {"OriginTooSlowShowsTheBootstrapPage", root_too_slow, std::nullopt, LIVE, BOOTSTRAP, {"/"}},
    {"EmptyRecordedValueShowsTheBootstrapPage", root_too_slow, "", LIVE, BOOTSTRAP, {}},
    {"NonHttpRecordedValueShowsTheBootstrapPage",
     root_too_slow,
     "javascript:location='" + LIVE + "x'",
     LIVE,
     BOOTSTRAP,
     {}},
};

class SafeReload : public ::testing::TestWithParam<Row> {};

// The Reload action passes the live origin without its slash.
TEST_P(SafeReload, LoadsWhatAnswers) {
  const Row& row = GetParam();
  StandIn live({LIVE_PORT});
  ASSERT_TRUE(live.listening());
  std::optional<std::string> after;
  std::vector<std::string> probed;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", LIVE)) << location(d);
        d.app.window("main")->navigate(row.start);
        ASSERT_TRUE(d.wait_for_page("main", row.start)) << location(d);
        row.live(live);
        // Skipped for nullopt, so that the reload meets a state this test has not set.
        if (row.recorded) qv::set_current_url(d.app.state<qv::CurrentUrl>(), *row.recorded);
        qv::safe_reload(d.app, qv::LIVE_ORIGIN);
        EXPECT_TRUE(d.wait_until([&] { return location(d) == row.expect; }, 5s)) << location(d);
        EXPECT_TRUE(d.wait_for_page("main", row.expect, 5s)) << location(d);
        // Nothing more comes: one probe, one navigation. Room for more to show.
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(location(d), row.expect);
        after = recorded(d);
        for (const auto& p : probes(live)) probed.push_back(p.path);
      },
      without_startup_navigation);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  // Holds for nullopt too: in the first row the window moves to LIVE, yet nothing may be recorded.
  EXPECT_EQ(after, row.recorded);  // never written
  // Compares count and order as well, so a second probe fails the row.
  EXPECT_EQ(probed, row.probed);
}

INSTANTIATE_TEST_SUITE_P(Rows, SafeReload, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

// A minimised main window is restored and shown before the probe goes out.
TEST(SafeReloadWindow, MinimisedWindowIsRestoredBeforeProbing) {
  StandIn live({LIVE_PORT});
  ASSERT_TRUE(live.listening());
  std::optional<Clock::time_point> restored;
  std::vector<StandIn::Request> probed;
  std::optional<shell::WindowState> end;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", LIVE)) << location(d);
        const auto ids = windows_of(getpid(), "Quorvale");
        ASSERT_EQ(ids.size(), 1u);
        ASSERT_TRUE(minimise(ids.front(), [&] {
          const auto s = d.state("main");
          return s && s->minimized;
        }));
        qv::safe_reload(d.app, qv::LIVE_ORIGIN);
        // Polled often: the moment it is restored is compared with the probe's.
        ASSERT_TRUE(wait_for(
            [&] {
              if (const auto s = d.state("main"); s && !s->minimized && s->visible)
                restored = Clock::now();
              return restored.has_value();
            },
            5s, [&] { return d.describe_windows(); }, 10ms));
        ASSERT_TRUE(d.wait_until([&] { return !probes(live).empty(); }, 5s));
        probed = probes(live);
        end = d.state("main");
      },
      without_startup_navigation);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_TRUE(restored.has_value());
  ASSERT_EQ(probed.size(), 1u);
  EXPECT_LT(*restored, probed.front().at);
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->minimized);
  EXPECT_TRUE(end->visible);
}

// Without a main window, Reload does nothing at all: no probe, no window.
TEST(SafeReloadWindow, WithoutAMainWindowNothingHappens) {
  StandIn live({LIVE_PORT});
  ASSERT_TRUE(live.listening());
  std::vector<std::string> labels;
  std::string other_at;
  const auto ran = run_app(
      [&](Driver& d) {
        d.app.run_on_main([app = d.app] {
          (void)app.create_window({"view-test", INDEX, "other", 400, 300});
        });
        ASSERT_TRUE(d.wait_for_page("view-test", INDEX));
        ASSERT_TRUE(d.app.window("main").has_value());
        d.app.window("main")->close();
        ASSERT_TRUE(d.wait_until([&] { return !d.app.window("main"); }, 5s));
        qv::safe_reload(d.app, qv::LIVE_ORIGIN);
        std::this_thread::sleep_for(1500ms);  // room for a probe or a window that should not come
        for (const auto& w : d.app.windows()) labels.push_back(w.label());
        other_at = location(d, "view-test");
      },
      without_startup_navigation);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_TRUE(probes(live).empty());
  EXPECT_EQ(labels, std::vector<std::string>{"view-test"});
  EXPECT_EQ(other_at, INDEX);
}

}  // namespace
