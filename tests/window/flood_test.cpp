// Pages flooding the call channel: the window keeps answering. A GLib timer on
// the main context records the longest gap between its ticks (the longest
// stall of the UI thread) while a page posts as fast as it can.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "app_driver.hpp"
#include "constants.hpp"
#include "standin.hpp"
#include "test_ports.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Ticks every 5 ms on the default main context, the one the application runs.
class StallMeter {
 public:
  StallMeter() {
    source_ = g_timeout_source_new(5);
    g_source_set_callback(source_, &StallMeter::tick, this, nullptr);
    g_source_attach(source_, nullptr);
  }
  ~StallMeter() {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;

  // Longest gap between two ticks since the meter started, in milliseconds.
  double longest_ms() const { return longest_us_.load() / 1000.0; }

 private:
  static gboolean tick(gpointer self_ptr) {
    auto* self = static_cast<StallMeter*>(self_ptr);
    const auto now = g_get_monotonic_time();
    if (self->last_ != 0) {
      const auto gap = now - self->last_;
      if (gap > self->longest_us_.load()) self->longest_us_ = gap;
    }
    self->last_ = now;
    return G_SOURCE_CONTINUE;
  }

  GSource* source_ = nullptr;
  gint64 last_ = 0;  // main thread only
  std::atomic<gint64> longest_us_{0};
};

// A JSON argument whose body is just under the 8 MiB cap and costs the most to
// parse: millions of empty objects.
constexpr const char* kHeavyArgs =
    "{url: 'x', pad: JSON.parse('[' + '{},'.repeat((8 * 1024 * 1024 - 200) / 3) + '{}]')}";

class Flood : public ::testing::Test {
 protected:
  StandIn standin{{LIVE_PORT, FOREIGN_PORT}};
};

// The page in main posts the heavy argument 20 times, one after the other;
// what the calls answered, counted by kind, and the longest stall meanwhile.
// The argument is built before the meter starts: only the posting counts.
void post_heavy_bodies(Driver& d, shell::Result<nlohmann::json>& answered, double& stall) {
  const auto built =
      d.eval("main", std::string("window.heavy = ") + kHeavyArgs + "; return 1;", 120s);
  ASSERT_TRUE(built.has_value()) << built.error().message;
  StallMeter meter;
  answered = d.eval("main",
                    "const seen = {};"
                    "for (let i = 0; i < 20; ++i) {"
                    "  const v = await window.__QV_SHELL__.invoke('set_current_url', heavy)"
                    "    .then(() => 'ok', e => e.kind);"
                    "  seen[v] = (seen[v] || 0) + 1;"
                    "}"
                    "return seen;",
                    120s);
  stall = meter.longest_ms();
}

// 10,000 calls at once from a live page: every one is answered.
TEST_F(Flood, LivePageCallingAsFastAsItCan) {
  ASSERT_TRUE(standin.listening());
  shell::Result<nlohmann::json> answered = shell::fail("not run");
  double stall = 0;
  const auto ran = run_app(
      [&](Driver& d) {
        ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
        StallMeter meter;
        answered =
            d.eval("main",
                   "const calls = [];"
                   "for (let i = 0; i < 10000; ++i)"
                   "  calls.push(window.__QV_SHELL__.invoke('app.name').then(v => v, e => e.kind));"
                   "const seen = {};"
                   "for (const v of await Promise.all(calls)) seen[v] = (seen[v] || 0) + 1;"
                   "return seen;",
                   120s);
        stall = meter.longest_ms();
      },
      without_startup_navigation);
  ASSERT_TRUE(ran.has_value()) << ran.error().message;
  ASSERT_TRUE(answered.has_value()) << answered.error().message;
  EXPECT_EQ(*answered, (nlohmann::json{{"Quorvale Desktop", 10000}}));
  std::printf("longest main-loop stall, 10,000 calls from a live page: %.1f ms\n", stall);
  RecordProperty("longest_stall_ms", static_cast<int>(stall));
}

// Bodies of almost 8 MiB posted in a loop. From a page admitted for nothing
// each is refused from its headers, before the UI thread reads or parses it;
// from a page that may call, each is refused for its size of structure,
// before the UI thread builds millions of values.
TEST_F(Flood, PagesPostingLargeBodies) {
  ASSERT_TRUE(standin.listening());
  struct Row {
    const char* name;
    std::optional<std::string> navigate_to;
    const char* refusal;
  };
  const Row rows[] = {
      {"a foreign page", FOREIGN_ORIGIN + "/", "not_allowed"},
      {"a live page", std::nullopt, "invalid_args"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    shell::Result<nlohmann::json> answered = shell::fail("not run");
    double stall = 0;
    const auto ran = run_app(
        [&](Driver& d) {
          ASSERT_TRUE(d.wait_for_page("main", std::string(qv::LIVE_ORIGIN_SLASH)));
          if (row.navigate_to) {
            d.app.window("main")->navigate(*row.navigate_to);
            ASSERT_TRUE(d.wait_for_page("main", *row.navigate_to));
          }
          post_heavy_bodies(d, answered, stall);
        },
        without_startup_navigation);
    ASSERT_TRUE(ran.has_value()) << ran.error().message;
    ASSERT_TRUE(answered.has_value()) << answered.error().message;
    EXPECT_EQ(*answered, (nlohmann::json{{row.refusal, 20}}));
    std::printf("longest main-loop stall, 20 posts of 8 MiB from %s: %.1f ms\n", row.name, stall);
  }
}

}  // namespace
