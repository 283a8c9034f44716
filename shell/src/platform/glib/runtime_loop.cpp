// The runtime thread on GLib: its own main context and loop, pushed as the
// thread's default context so that libsoup and GIO attach their sources there.
#include "backend/runtime_loop.hpp"

#include <glib.h>

#include <thread>

#include "platform/glib/signal.hpp"

namespace shell::detail::backend {
namespace {

// Made once and never destroyed: tasks may be pending when the process exits,
// and the loop must outlive every static that a task could touch.
GMainContext* context() {
  static GMainContext* const ctx = [] {
    GMainContext* c = g_main_context_new();
    std::thread([c] {
      g_main_context_push_thread_default(c);
      GMainLoop* loop = g_main_loop_new(c, FALSE);
      g_main_loop_run(loop);  // never quits
    }).detach();
    return c;
  }();
  return ctx;
}

}  // namespace

void post_runtime(std::function<void()> work) {
  glib::run_once(g_idle_source_new(), context(), std::move(work));
}

void post_runtime_after(std::chrono::milliseconds delay, std::function<void()> work) {
  const auto ms = delay.count() < 0 ? 0 : delay.count();
  glib::run_once(g_timeout_source_new(static_cast<guint>(ms)), context(), std::move(work));
}

GMainContext* glib_context() { return context(); }

}  // namespace shell::detail::backend
