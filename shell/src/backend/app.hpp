#pragma once

// The backend's application and event loop: the primitives the portable
// start-up (assembly/start_up.cpp) is made of. Everything here except post()
// runs on the main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "backend/delegate.hpp"
#include "shell/context.hpp"
#include "shell/error.hpp"

namespace shell::detail::backend {

// Opens the display and makes the application object, named by the context's
// identifier; a quit signal from the session (SIGTERM, SIGINT) ends the loop
// from here on. The backend keeps `context` (what it was built with: identity,
// page scripts, assets, the permission table for its navigation policy) and
// tells `delegate` what happens, until tear_down(). An error means no display:
// nothing else of the backend may be used then, except tear_down().
Result<void> start_toolkit(const Context& context, std::shared_ptr<Delegate> delegate);

// Where the web engine keeps what outlives a run (cookies, storage) and its
// cache: the application's own data and cache folders (paths/paths.hpp). Both
// empty: keep nothing beyond the run.
struct WebStorage {
  std::string data_dir;
  std::string cache_dir;
};

// Makes the web engine's shared context (schemes, data store, trust), before
// the first window. Inside the loop's ready callback.
void prepare_web(const WebStorage& storage);

// Runs the event loop until quit(). `ready` runs once on the loop's first
// turn, with the application held so that it does not end for want of a
// window. Returns the loop's own status (0 for an ordinary end).
int run_loop(std::function<void()> ready);

// Destroys every window and engine object while the toolkit is still whole,
// and answers waits that can no longer be met. Safe after a failed start.
void tear_down();

void post(std::function<void()> task);  // any thread: runs on the main thread
// Any thread: runs `work` on a worker thread, then `then` on the main
// thread. `work` must not touch what the main thread owns; `then` is never
// run or released on the worker (if `work` throws, it is released unrun).
void run_in_worker(std::function<void()> work, std::function<void()> then);
// Main thread: runs `task` there once `delay` has passed.
void post_after(std::chrono::milliseconds delay, std::function<void()> task);
void quit();

// A fresh random (version 4) UUID, lower-case and hyphenated; any thread.
// The public shell::random_uuid is this.
std::string random_uuid();

// Shows a window that is still hidden and raises it; a visible one is left as
// it is. `startup_id` as for focus(): this launch's own, for its first window.
void present(std::string_view label, std::string_view startup_id = {});

}  // namespace shell::detail::backend
