// The runtime's hand-offs between threads, for ThreadSanitizer: tasks spawned
// from many threads at once, their posts to the main thread, the answers the
// main thread posts back, and probes on the runtime thread's own context while
// all of that goes on. Each task hands plain (non-atomic) data across every
// hop, so a missing happens-before edge on any of them is a reported race.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backend/app.hpp"
#include "main_loop.hpp"
#include "shell/http.hpp"
#include "shell/runtime.hpp"
#include "shell/window.hpp"

namespace {

using namespace std::chrono_literals;

// What a task carries from hop to hop; written on one thread, read on the next.
struct Trip {
  int spawner = 0;
  int index = 0;
  std::string written_by_task;
  std::string written_by_main;
  bool answered_missing = false;
};

// Touched only on the main thread (in posted work and by the test body).
struct MainSide {
  std::vector<std::unique_ptr<Trip>> arrived;
};

shell::Task round_trip(std::unique_ptr<Trip> trip, MainSide* main, std::atomic<int>* finished) {
  co_await shell::sleep_for(std::chrono::milliseconds(trip->index % 3));
  trip->written_by_task =
      "task " + std::to_string(trip->spawner) + "/" + std::to_string(trip->index);
  // Window questions go to the main thread and come back here.
  const auto minimised = co_await shell::Window("no-such-window").is_minimized();
  trip->answered_missing = !minimised.has_value();
  Trip* raw = trip.release();
  shell::detail::backend::post([raw, main, finished] {
    raw->written_by_main = "seen " + raw->written_by_task;
    main->arrived.emplace_back(raw);
    finished->fetch_add(1, std::memory_order_relaxed);
  });
}

// Many threads spawn at once, as the runtime allows from any thread; every
// task's data arrives whole on the main thread.
TEST(RuntimeThreads, TasksFromManyThreadsHandOffWhole) {
  constexpr int spawners = 6, per_spawner = 40;
  MainSide main;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int s = 0; s < spawners; ++s)
    threads.emplace_back([s, &main, &finished] {
      for (int i = 0; i < per_spawner; ++i) {
        auto trip = std::make_unique<Trip>();
        trip->spawner = s;
        trip->index = i;
        shell::spawn(round_trip(std::move(trip), &main, &finished));
      }
    });
  ASSERT_TRUE(run_main_loop_until([&] { return finished.load() == spawners * per_spawner; }, 30s));
  for (auto& t : threads) t.join();
  ASSERT_EQ(main.arrived.size(), static_cast<std::size_t>(spawners * per_spawner));
  for (const auto& trip : main.arrived) {
    EXPECT_TRUE(trip->answered_missing);
    EXPECT_EQ(trip->written_by_main,
              "seen task " + std::to_string(trip->spawner) + "/" + std::to_string(trip->index));
  }
}

shell::Task probe_closed_port(int port, std::vector<std::optional<int>>* slots, int slot,
                              std::atomic<int>* finished) {
  shell::http::ProbeOptions options;
  options.total_timeout = 3s;
  (*slots)[slot] = co_await shell::http::probe("http://127.0.0.1:" + std::to_string(port) + "/",
                                               std::move(options));
  finished->fetch_add(1, std::memory_order_release);
}

// Probes run on the runtime thread's own context, each with a session of its
// own, while other tasks sleep and post there; answers are written by the
// runtime thread and read here after the count says they are all in.
TEST(RuntimeThreads, ProbesBesideOtherTasks) {
  constexpr int probes = 12;
  // A port nothing listens on: the connection is refused at once.
  constexpr int closed_port = 47899;
  std::vector<std::optional<int>> slots(probes, 0);
  std::atomic<int> finished{0};
  MainSide main;
  std::atomic<int> trips{0};
  for (int i = 0; i < probes; ++i) {
    shell::spawn(probe_closed_port(closed_port, &slots, i, &finished));
    auto trip = std::make_unique<Trip>();
    trip->index = i;
    shell::spawn(round_trip(std::move(trip), &main, &trips));
  }
  ASSERT_TRUE(run_main_loop_until(
      [&] { return finished.load(std::memory_order_acquire) == probes && trips.load() == probes; },
      30s));
  for (const auto& slot : slots) EXPECT_EQ(slot, std::nullopt);
  EXPECT_EQ(main.arrived.size(), static_cast<std::size_t>(probes));
}

}  // namespace
