// The async runtime.
//
// Design. One runtime thread, started on first use and kept for the life of
// the process, runs an event loop of its own (on Linux a GLib main context,
// which libsoup's asynchronous calls attach to). A Task is a C++20 coroutine
// that starts suspended; spawn() posts its first resumption to that loop and
// returns. From then on a task runs only on the runtime thread, one step at a
// time between its suspension points, and is resumed only by events of that
// loop: a timer (sleep_for), or an Answer delivered by someone else (the main
// thread's reply to "minimised?", the network's reply to a probe), which
// stores the value and posts the resumption back to the loop. So:
//   - a waiting task holds no thread, and any number of tasks wait at once;
//   - no task ever runs on, or blocks, the UI thread: questions for it are
//     posted there and answered by posting back, never waited for;
//   - window calls a task makes are posted from this one thread, so they
//     reach the main thread in the order the task made them (the main loop
//     runs same-priority idle callbacks in the order they were added);
//   - nothing keeps a task alive but its pending event, and nothing cancels
//     it: a task whose answer never comes stays suspended until the process
//     ends, and a task's frame is freed when its body returns.
// The task's body must not block (no sleeping, no waiting on futures or
// locks held across waits): that would stall every other task.
#include "shell/runtime.hpp"

#include "backend/runtime_loop.hpp"

namespace shell {

void spawn(Task task) {
  const auto handle = std::exchange(task.handle_, {});
  if (handle) detail::resume_on_runtime(handle);
}

namespace detail {

void resume_on_runtime(std::coroutine_handle<> handle) {
  backend::post_runtime([handle] { handle.resume(); });
}

void resume_on_runtime_after(std::chrono::milliseconds delay, std::coroutine_handle<> handle) {
  backend::post_runtime_after(delay, [handle] { handle.resume(); });
}

}  // namespace detail
}  // namespace shell
