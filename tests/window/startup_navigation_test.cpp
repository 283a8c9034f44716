#include <gtest/gtest.h>

#include "navigation_steps.hpp"
#include "test_ports.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Nothing listens at launch: the bootstrap page stands in; once the origin
// answers, the live app loads and is recorded, replacing an earlier report.
TEST(StartupNavigation, OfflineAtLaunchThenTheOriginComesUp) {
  std::optional<StandIn> live;
  std::string report;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", BOOTSTRAP)) << location(d);
        // The configured live address failed first; its failure left no page.
        EXPECT_EQ(d.eval("main", "return history.length").value_or(0), 1);
        EXPECT_FALSE(d.wait_until([&] { return location(d) != BOOTSTRAP; }, 3500ms)) << location(d);
        // A report made before the task succeeds (the asset origin may report).
        const auto reported = d.eval("main",
                                     "await window.__QV_SHELL__.invoke('set_current_url', "
                                     "{url: '" +
                                         LIVE + "deeper'}); return 'ok'");
        ASSERT_TRUE(reported.has_value()) << reported.error().message;
        report = recorded(d).value_or("");
        live.emplace(std::vector<int>{LIVE_PORT});
        ASSERT_TRUE(live->listening());
        // Refused connections fail fast: the next probe comes within 3 s.
        EXPECT_TRUE(d.wait_until([&] { return recorded(d) == LIVE; }, 6s))
            << recorded(d).value_or("");
        EXPECT_TRUE(d.wait_for_page("main", LIVE, 5s)) << location(d);
      },
      as_shipped);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(report, LIVE + "deeper");
}

// An origin that never answers within the limit is probed every ~5 s (2 s
// limit, 3 s wait), while the window stays on the bootstrap page.
TEST(StartupNavigation, ProbesEveryFiveSecondsWhileTheOriginTimesOut) {
  StandIn live({LIVE_PORT});
  ASSERT_TRUE(live.listening());
  live.set_reply({0, 2500, "", false});
  std::vector<StandIn::Request> seen;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_until([&] { return probes(live).size() >= 3; }, 16s));
        seen = probes(live);
        EXPECT_EQ(location(d), BOOTSTRAP);
        EXPECT_EQ(recorded(d), std::nullopt);
        live.set_reply({});
        EXPECT_TRUE(d.wait_until([&] { return recorded(d) == LIVE; }, 7s));
        EXPECT_TRUE(d.wait_for_page("main", LIVE, 5s)) << location(d);
      },
      as_shipped);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  for (size_t i = 1; i < 3; ++i) {
    const auto gap =
        std::chrono::duration_cast<std::chrono::milliseconds>(seen[i].at - seen[i - 1].at);
    EXPECT_GE(gap.count(), 4500) << "between probes " << i - 1 << " and " << i;
    EXPECT_LE(gap.count(), 6000) << "between probes " << i - 1 << " and " << i;
  }
}

// Online at launch: after ~300 ms the bootstrap page, right after the first
// probe the live app, recorded.
TEST(StartupNavigation, OnlineAtLaunch) {
  StandIn live({LIVE_PORT});
  ASSERT_TRUE(live.listening());
  const auto start = Clock::now();
  std::optional<StandIn::Request> first_probe;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_until([&] { return recorded(d) == LIVE; }, 5s));
        EXPECT_TRUE(d.wait_for_page("main", LIVE, 5s)) << location(d);
        const auto seen = probes(live);
        ASSERT_EQ(seen.size(), 1u);
        first_probe = seen.front();
        // The last request is the one the final navigation made, after the probe.
        const auto all = live.requests();
        EXPECT_GT(all.back().at, first_probe->at);
        EXPECT_LT(all.back().at - first_probe->at, 2s);
        // Back from the live app goes to the bootstrap page, never further to an
        // engine error page (there is none) or out of the app's pages.
        d.eval("main", "history.back()");
        EXPECT_TRUE(d.wait_until(
            [&] {
              const auto at = location(d);
              return at == BOOTSTRAP || at == LIVE;
            },
            5s));
      },
      as_shipped);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_TRUE(first_probe.has_value());
  // The probe follows the navigation to the bootstrap page, which waits 300 ms.
  EXPECT_GE(first_probe->at - start, 300ms);
  EXPECT_LE(first_probe->at - start, 3s);
}

// The main window closed while the task runs: the task goes on and records.
TEST(StartupNavigation, GoesOnAfterTheMainWindowCloses) {
  std::optional<StandIn> live;
  std::vector<std::string> labels;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", BOOTSTRAP)) << location(d);
        // Another window keeps the application running.
        d.app.run_on_main([app = d.app] {
          (void)app.create_window({"view-test", LIVE, "other", 400, 300});
        });
        ASSERT_TRUE(d.wait_until([&] { return d.app.window("view-test").has_value(); }, 5s));
        d.app.window("main")->close();
        ASSERT_TRUE(d.wait_until([&] { return !d.app.window("main"); }, 5s));
        live.emplace(std::vector<int>{LIVE_PORT});
        EXPECT_TRUE(d.wait_until([&] { return recorded(d) == LIVE; }, 8s));
        for (const auto& w : d.app.windows()) labels.push_back(w.label());
      },
      as_shipped);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  EXPECT_EQ(labels, std::vector<std::string>{"view-test"});
}

// A navigation that fails leaves no engine error page in the history: Back
// and the failed load itself keep the user on real pages.
TEST(StartupNavigation, BackNeverLandsOnAnErrorPage) {
  std::optional<StandIn> live;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", BOOTSTRAP)) << location(d);
        d.eval("main", "history.back()");
        EXPECT_FALSE(d.wait_until([&] { return location(d) != BOOTSTRAP; }, 1500ms)) << location(d);
        live.emplace(std::vector<int>{LIVE_PORT});
        ASSERT_TRUE(d.wait_until([&] { return recorded(d) == LIVE; }, 8s));
        ASSERT_TRUE(d.wait_for_page("main", LIVE)) << location(d);
        live.reset();
        // Offline now: a failed navigation keeps the page shown and adds nothing.
        d.app.window("main")->navigate(LIVE + "elsewhere");
        EXPECT_FALSE(d.wait_until([&] { return location(d) != LIVE; }, 2s)) << location(d);
        EXPECT_EQ(d.eval("main", "return history.length").value_or(0), 2);
        d.eval("main", "history.back()");
        EXPECT_TRUE(d.wait_for_page("main", BOOTSTRAP, 5s)) << location(d);
        d.eval("main", "history.back()");
        EXPECT_FALSE(d.wait_until([&] { return location(d) != BOOTSTRAP; }, 1500ms)) << location(d);
      },
      as_shipped);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
}

}  // namespace
