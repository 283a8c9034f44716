// The shell's async runtime: detached tasks and timed waits for background work.
#pragma once

#include <atomic>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace shell {

namespace detail {
// Task frames alive now; the soak and fault benchmarks read it to catch tasks
// that never end.
inline std::atomic<long> live_tasks{0};
}  // namespace detail

// The return type of a detached task: write a coroutine returning Task and
// hand it to spawn(). Its body runs on the runtime thread, from start to end;
// it may co_await sleep_for(), Window::is_minimized() and the HTTP probe, and
// call Window methods, which post to the main thread. Parameters are copied
// into the task, so take them by value.
class Task {
 public:
  struct promise_type {
    promise_type() noexcept { detail::live_tasks.fetch_add(1, std::memory_order_relaxed); }
    ~promise_type() { detail::live_tasks.fetch_sub(1, std::memory_order_relaxed); }
    promise_type(const promise_type&) = delete;
    promise_type& operator=(const promise_type&) = delete;
    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    // Nobody waits for a task: its frame goes away as soon as it ends.
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    // Tasks report nothing; an exception escaping one is a programming error,
    // and it must not unwind through the event loop that resumed it.
    void unhandled_exception() noexcept { std::terminate(); }
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&&) = delete;
  Task(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();  // never spawned: never started
  }

 private:
  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  friend void spawn(Task task);
  std::coroutine_handle<promise_type> handle_;
};

// Starts `task` on the runtime thread and returns at once, from any thread.
// Nothing waits for it and nothing cancels it but the end of the process.
void spawn(Task task);

namespace detail {
// Resume `handle` on the runtime thread, after the current event there.
void resume_on_runtime(std::coroutine_handle<> handle);
void resume_on_runtime_after(std::chrono::milliseconds delay, std::coroutine_handle<> handle);
}  // namespace detail

// co_await sleep_for(300ms): suspends the task, not a thread.
struct Sleep {
  std::chrono::milliseconds delay;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) const {
    detail::resume_on_runtime_after(delay, handle);
  }
  void await_resume() const noexcept {}
};

inline Sleep sleep_for(std::chrono::milliseconds delay) { return Sleep{delay}; }

// An answer that some other party (the main thread, the network) delivers
// through a callback. Awaiting it starts the work; the task is resumed on the
// runtime thread with the value. The callback must be called exactly once;
// if it never is, the task stays suspended until the process ends.
template <class T>
class Answer {
 public:
  using Reply = std::function<void(T)>;
  using Start = std::function<void(Reply)>;

  explicit Answer(Start start) : start_(std::move(start)) {}

  // This answer passed through `f`.
  template <class F>
  auto then(F f) && -> Answer<std::invoke_result_t<F, T>> {
    using U = std::invoke_result_t<F, T>;
    return Answer<U>(
        [start = std::move(start_), f = std::move(f)](typename Answer<U>::Reply reply) {
          start([f, reply = std::move(reply)](T value) { reply(f(std::move(value))); });
        });
  }

  // For code outside tasks: starts the work and hands the value to `reply`,
  // on the thread that answers.
  void deliver(Reply reply) && { start_(std::move(reply)); }

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    // The reply only stores and posts: the task never runs inside someone
    // else's callback, and never on the thread that answered.
    start_([this, handle](T value) {
      value_.emplace(std::move(value));
      detail::resume_on_runtime(handle);
    });
  }
  T await_resume() { return std::move(*value_); }

 private:
  Start start_;
  std::optional<T> value_;
};

}  // namespace shell
