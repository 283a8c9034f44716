// The live origin answers, but its page cannot load: document loads of it
// redirect to a sign-in host that refuses connections. The program as it
// ships, against the stand-in.
#include <gtest/gtest.h>

#include <cstdio>

#include "navigation_steps.hpp"
#include "test_ports.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class LivePageRetries : public ::testing::Test {
 protected:
  LivePageRetries() {
    // The probe and the bootstrap page's own check ask for "/" too, but not
    // for a document: they get the page, and pass.
    live.route_documents("/", {302, 0, SIGN_IN_ORIGIN + "/sign-in", false});
  }

  void bring_back_sign_in() {
    sign_in.emplace(std::vector<int>{SIGN_IN_PORT});
    ASSERT_TRUE(sign_in->listening());
    sign_in->route("/sign-in", {302, 0, LIVE + "?signed-in", false});
  }

  // When the live page was asked for as a document, merging requests less
  // than 1 s apart: one attempt can be a load and the page's own move that
  // it replaced.
  std::vector<Clock::time_point> attempts() const {
    std::vector<Clock::time_point> out;
    for (const auto& r : live.requests())
      if (r.path == "/" && r.header("Accept").value_or("").starts_with("text/html") &&
          (out.empty() || r.at - out.back() >= 1s))
        out.push_back(r.at);
    return out;
  }

  static std::string gaps(const std::vector<Clock::time_point>& at) {
    std::string out;
    for (size_t i = 1; i < at.size(); ++i) {
      char gap[16];
      std::snprintf(gap, sizeof gap, "%.1f s", seconds(at[i] - at[i - 1]));
      out += (i > 1 ? ", " : "") + std::string(gap);
    }
    return out;
  }

  // The bootstrap page with its offline card on screen, its texts as written.
  static bool card_up(Driver& d) {
    const auto seen = d.eval("main", R"(
      const card = document.getElementById('offline');
      return [location.href, !!card && !card.hidden && card.getClientRects().length > 0,
              card ? [...card.children].map(e => e.textContent) : []];
    )",
                             2s);
    return seen &&
           *seen ==
               json::array({BOOTSTRAP,
                            true,
                            {"Offline", "No Internet yet. We’ll retry automatically.", "Try now"}});
  }

  StandIn live{std::vector<int>{LIVE_PORT}};
  std::optional<StandIn> sign_in;  // down until brought back
};

// The card stays up for as long as the sign-in host is down, while the
// attempts thin out; once the host is back, the live page comes within seconds.
TEST_F(LivePageRetries, DeadSignInHostShowsTheCardAndBacksOff) {
  ASSERT_TRUE(live.listening());
  std::vector<Clock::time_point> seen;
  int samples = 0, without_card = 0;
  std::optional<double> arrived_after;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_until([&] { return card_up(d); }, 10s)) << location(d);
        ASSERT_TRUE(d.wait_until([&] { return !attempts().empty(); }, 5s));
        const auto first = attempts().front();
        // Long enough for the waits of 3, 6 and 12 s.
        while (Clock::now() - first < 23s) {
          ++samples;
          if (!card_up(d)) ++without_card;
          std::this_thread::sleep_for(500ms);
        }
        seen = attempts();
        ASSERT_NO_FATAL_FAILURE(bring_back_sign_in());
        const auto back = Clock::now();
        EXPECT_TRUE(d.wait_for_page("main", LIVE + "?signed-in", 10s)) << location(d);
        arrived_after = seconds(Clock::now() - back);
      },
      as_shipped);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  std::printf("attempts in 23 s: %zu; gaps: %s; card missing in %d of %d samples\n", seen.size(),
              gaps(seen).c_str(), without_card, samples);
  if (arrived_after)
    std::printf("the live page %.1f s after the sign-in host came back\n", *arrived_after);
  EXPECT_EQ(without_card, 0) << "of " << samples << " samples";
  // Every 3 s would be 8; one every 1.5 s, 16.
  EXPECT_GE(seen.size(), 3u) << gaps(seen);
  EXPECT_LE(seen.size(), 5u) << gaps(seen);
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i] - seen[i - 1], 2500ms) << gaps(seen);
    if (i > 1) {
      EXPECT_GT(seen[i] - seen[i - 1], (seen[i - 1] - seen[i - 2]) * 3 / 2) << gaps(seen);
    }
  }
  ASSERT_TRUE(arrived_after.has_value());
  EXPECT_LE(*arrived_after, 5.0);
}

// Try now is an attempt at once, and the waits start over from 3 s.
TEST_F(LivePageRetries, TryNowStartsTheWaitsOver) {
  ASSERT_TRUE(live.listening());
  std::vector<Clock::time_point> seen;
  Clock::time_point clicked;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_until([&] { return card_up(d); }, 10s)) << location(d);
        // After the third attempt the wait is 12 s.
        ASSERT_TRUE(d.wait_until([&] { return attempts().size() >= 3; }, 15s)) << gaps(attempts());
        std::this_thread::sleep_for(1s);
        clicked = Clock::now();
        ASSERT_TRUE(d.eval("main", "document.getElementById('retry').click()").has_value());
        ASSERT_TRUE(d.wait_until([&] { return attempts().size() >= 5; }, 8s)) << gaps(attempts());
        EXPECT_TRUE(card_up(d));
        seen = attempts();
      },
      as_shipped);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_GE(seen.size(), 5u);
  std::printf("gaps: %s; Try now %.1f s before the fourth attempt\n", gaps(seen).c_str(),
              seconds(seen[3] - clicked));
  EXPECT_LT(seen[3] - clicked, 2500ms) << gaps(seen);
  EXPECT_GE(seen[4] - seen[3], 2500ms) << gaps(seen);
  EXPECT_LT(seen[4] - seen[3], 5s) << gaps(seen);
}

}  // namespace
