#pragma once

#include <glib.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "app_driver.hpp"

// The longest stall of the application's main loop while the meter lives: a
// timer on the main context notes the largest gap between its ticks. Made
// and read from the test's worker thread.
class StallMeter {
 public:
  explicit StallMeter(const shell::AppHandle& app) : app_(app) {
    on_main(app_, [ticks = ticks_] {
      ticks->last = std::chrono::steady_clock::now();
      ticks->source = g_timeout_add(
          TICK_MS,
          [](gpointer data) noexcept -> gboolean {
            auto* t = static_cast<Ticks*>(data);
            const auto now = std::chrono::steady_clock::now();
            const auto gap =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - t->last).count();
            if (gap > t->longest_ms) t->longest_ms = gap;
            t->last = now;
            return G_SOURCE_CONTINUE;
          },
          ticks.get());
    });
  }
  ~StallMeter() {
    on_main(app_, [ticks = ticks_] {
      if (ticks->source) g_source_remove(ticks->source);
    });
  }
  StallMeter(const StallMeter&) = delete;
  StallMeter& operator=(const StallMeter&) = delete;

  // The longest gap seen, less the timer's own period.
  std::chrono::milliseconds longest() const {
    return std::chrono::milliseconds(std::max<long>(0, ticks_->longest_ms - TICK_MS));
  }

 private:
  static constexpr guint TICK_MS = 5;
  struct Ticks {
    std::chrono::steady_clock::time_point last;  // main thread only
    std::atomic<long> longest_ms{0};
    guint source = 0;
  };
  shell::AppHandle app_;
  std::shared_ptr<Ticks> ticks_ = std::make_shared<Ticks>();
};
