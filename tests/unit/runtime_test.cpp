#include "shell/runtime.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/app.hpp"
#include "main_loop.hpp"
#include "shell/window.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Woken {
  std::thread::id thread;
  Clock::duration slept;
};

shell::Task sleeper(std::chrono::milliseconds delay, std::mutex* lock, std::vector<Woken>* out) {
  const auto start = Clock::now();
  co_await shell::sleep_for(delay);
  std::lock_guard guard(*lock);
  out->push_back({std::this_thread::get_id(), Clock::now() - start});
}

// Fifty tasks sleeping at once take one sleep's time, all on the one runtime
// thread, none woken early.
TEST(Runtime, WaitingTasksHoldNoThread) {
  std::mutex lock;
  std::vector<Woken> woken;
  const auto start = Clock::now();
  for (int i = 0; i < 50; ++i) shell::spawn(sleeper(300ms, &lock, &woken));
  const auto all_woken = [&] {
    std::lock_guard guard(lock);
    return woken.size() == 50;
  };
  while (!all_woken() && Clock::now() - start < 5s) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(all_woken());
  EXPECT_LT(Clock::now() - start, 1500ms);
  for (const auto& w : woken) {
    EXPECT_EQ(w.thread, woken.front().thread);
    EXPECT_GE(w.slept, 300ms);
  }
  EXPECT_NE(woken.front().thread, std::this_thread::get_id());
}

shell::Task poster(int id, std::mutex* lock, std::vector<std::pair<int, int>>* seen) {
  for (int i = 0; i < 200; ++i) {
    shell::detail::backend::post([=] {
      std::lock_guard guard(*lock);
      seen->emplace_back(id, i);
    });
    if (i % 50 == 0) co_await shell::sleep_for(1ms);
  }
}

// What tasks post to the main thread (window calls among it) arrives there in
// the order each task posted it.
TEST(Runtime, PostsReachTheMainThreadInOrder) {
  std::mutex lock;
  std::vector<std::pair<int, int>> seen;
  for (int id = 0; id < 3; ++id) shell::spawn(poster(id, &lock, &seen));
  ASSERT_TRUE(run_main_loop_until(
      [&] {
        std::lock_guard guard(lock);
        return seen.size() == 600;
      },
      5s));
  std::vector<int> next(3, 0);
  for (const auto& [id, i] : seen) EXPECT_EQ(i, next[id]++) << "task " << id;
}

struct Asked {
  shell::Result<bool> answer = false;
  std::thread::id resumed_on;
};

shell::Task ask(shell::Window window, std::promise<Asked>* out) {
  auto answer = co_await window.is_minimized();
  out->set_value({std::move(answer), std::this_thread::get_id()});
}

// The question goes to the main thread, which the task does not block: until
// the main loop runs, the task just waits; then it resumes on the runtime.
TEST(Runtime, MinimisedQuestionIsAnsweredByTheMainLoop) {
  std::promise<Asked> asked;
  auto answer = asked.get_future();
  shell::spawn(ask(shell::Window("no-such-window"), &asked));
  EXPECT_EQ(answer.wait_for(300ms), std::future_status::timeout);
  ASSERT_TRUE(
      run_main_loop_until([&] { return answer.wait_for(0ms) == std::future_status::ready; }, 5s));
  const auto got = answer.get();
  EXPECT_FALSE(got.answer.has_value());
  EXPECT_NE(got.resumed_on, std::this_thread::get_id());
}

}  // namespace
