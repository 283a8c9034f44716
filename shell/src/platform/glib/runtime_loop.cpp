// The runtime thread on GLib: its own main context and loop, pushed as the
// thread's default context so that libsoup and GIO attach their sources there.
#include "runtime/runtime_loop.hpp"

#include <glib.h>

#include <thread>

#include "platform/glib/handoff.hpp"

namespace shell::detail::runtime {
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

gboolean run_once(gpointer data) {
  glib::handoff_acquire(data);
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) {
  glib::handoff_acquire(data);
  delete static_cast<std::function<void()>*>(data);
}

void attach(GSource* source, std::function<void()> work) {
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  auto* closure = new std::function<void()>(std::move(work));
  glib::handoff_release(closure);
  g_source_set_callback(source, run_once, closure, destroy);
  g_source_attach(source, context());
  g_source_unref(source);
}

}  // namespace

void post(std::function<void()> work) { attach(g_idle_source_new(), std::move(work)); }

void post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  const auto ms = delay.count() < 0 ? 0 : delay.count();
  attach(g_timeout_source_new(static_cast<guint>(ms)), std::move(work));
}

GMainContext* glib_context() { return context(); }

}  // namespace shell::detail::runtime
