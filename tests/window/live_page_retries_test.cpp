// The live origin answers, but its page cannot load: document loads of it
// redirect to a sign-in host that refuses connections. The program as it
// ships, against the stand-in.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "menu_actions.hpp"
#include "navigation.hpp"
#include "navigation_steps.hpp"
#include "test_ports.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class LivePageRetries : public ::testing::Test {
 protected:
  // The probe and the bootstrap page's own check ask for "/" too, but not for
  // a document: they get the page, and pass.
  void sign_in_goes_down() {
    live.route_documents("/", {302, 0, SIGN_IN_ORIGIN + "/sign-in", false});
  }

  void bring_back_sign_in() {
    sign_in.emplace(std::vector<int>{SIGN_IN_PORT});
    ASSERT_TRUE(sign_in->listening());
    sign_in->route("/sign-in", {302, 0, LIVE + "?signed-in", false});
  }

  // When the live page was asked for as a document (from `since` on),
  // merging requests less than 1 s apart: one attempt can be a load and the
  // page's own move that it replaced.
  std::vector<Clock::time_point> attempts(Clock::time_point since = {}) const {
    std::vector<Clock::time_point> out;
    for (const auto& r : live.requests())
      if (r.at >= since && r.path == "/" &&
          r.header("Accept").value_or("").starts_with("text/html") &&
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
  static bool card_up(Driver& d, const std::string& label = "main") {
    const auto seen = d.eval(label, R"(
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
  sign_in_goes_down();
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
          std::this_thread::sleep_for(500ms);  // sampling: the card never goes meanwhile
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
  sign_in_goes_down();
  std::vector<Clock::time_point> seen;
  Clock::time_point clicked;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_until([&] { return card_up(d); }, 10s)) << location(d);
        // After the third attempt the wait is 12 s.
        ASSERT_TRUE(d.wait_until([&] { return attempts().size() >= 3; }, 15s)) << gaps(attempts());
        // Pacing: the click lands inside that wait, clear of the attempt before it.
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

// How the user asks for the live page again once it is shown; the label of
// the window that then loads it.
struct Entry {
  const char* name;
  std::string (*act)(Driver& d);
};

void PrintTo(const Entry& entry, std::ostream* os) { *os << entry.name; }

std::set<std::string> labels(const shell::AppHandle& app) {
  std::set<std::string> out;
  for (const auto& w : app.windows()) out.insert(w.label());
  return out;
}

const Entry entries[] = {
    {"Reload",
     [](Driver& d) {
       qv::safe_reload(d.app, qv::LIVE_ORIGIN);
       return std::string("main");
     }},
    {"NewWindow",
     [](Driver& d) {
       const auto before = labels(d.app);
       EXPECT_TRUE(on_main(d.app, [&] { qv::new_window(d.app); }));
       for (const auto& label : labels(d.app))
         if (!before.contains(label)) return label;
       ADD_FAILURE() << "no new window";
       return std::string("main");
     }},
};

class AfterTheLivePage : public LivePageRetries, public ::testing::WithParamInterface<Entry> {};

// The live page was shown; then its sign-in host goes down. The window the
// user asks it of again shows the card, with the same waits as at start-up.
TEST_P(AfterTheLivePage, ShowsTheCardAndBacksOff) {
  ASSERT_TRUE(live.listening());
  std::vector<Clock::time_point> seen;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", LIVE)) << location(d);
        sign_in_goes_down();
        const auto start = Clock::now();
        const auto label = GetParam().act(d);
        EXPECT_TRUE(d.wait_until([&] { return card_up(d, label); }, 5s)) << location(d, label);
        std::this_thread::sleep_until(start + 8s);
        EXPECT_TRUE(card_up(d, label)) << location(d, label);
        seen = attempts(start);
      },
      as_shipped);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  std::printf("attempts in 8 s: %zu; gaps: %s\n", seen.size(), gaps(seen).c_str());
  // At once (the load, and the bootstrap page's own move when it comes more
  // than 1 s later), then 3 s later; the next would be 6 s after that.
  EXPECT_GE(seen.size(), 1u);
  EXPECT_LE(seen.size(), 3u) << gaps(seen);
}

INSTANTIATE_TEST_SUITE_P(Entries, AfterTheLivePage, ::testing::ValuesIn(entries),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
