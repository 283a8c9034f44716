#include "platform/gtk/session_bus.hpp"

#include "platform/glib/glib_ptr.hpp"

namespace shell::gtk {
namespace {

struct Connecting {
  GObjectPtr<GDBusConnection> bus;
  bool done = false;
};

}  // namespace

GObjectPtr<GDBusConnection> connect_session_bus(std::chrono::milliseconds patience) {
  // The connection is made on GIO's worker and answered on a context of our
  // own, so that nothing else runs before the toolkit starts; a bus that
  // accepted the connection and never speaks is given up on in time.
  const glib::Owned<GMainContext, g_main_context_unref> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  auto cancellable = adopt(g_cancellable_new());
  Connecting connecting;
  g_bus_get(
      G_BUS_TYPE_SESSION, cancellable.get(),
      [](GObject*, GAsyncResult* result, gpointer data) noexcept {
        auto& c = *static_cast<Connecting*>(data);
        // Its failure is the answer, not something to report.
        c.bus = adopt(g_bus_get_finish(result, nullptr));
        c.done = true;
      },
      &connecting);
  const glib::Owned<GSource, g_source_unref> deadline(
      g_timeout_source_new(static_cast<guint>(patience.count())));
  g_source_set_callback(
      deadline.get(),
      [](gpointer cancel) noexcept {
        g_cancellable_cancel(static_cast<GCancellable*>(cancel));
        return G_SOURCE_REMOVE;
      },
      cancellable.get(), nullptr);
  g_source_attach(deadline.get(), context.get());
  // not on the loop: before the loop starts, bounded by the deadline above.
  while (!connecting.done) g_main_context_iteration(context.get(), TRUE);
  g_source_destroy(deadline.get());
  g_main_context_pop_thread_default(context.get());
  if (!connecting.bus) {
    if (g_cancellable_is_cancelled(cancellable.get())) {
      g_warning("the session bus did not answer within %lld ms; going on without it",
                static_cast<long long>(patience.count()));
      // Every later connection, the toolkit's and the engine's processes'
      // included, fails at once instead of waiting on the same bus again: a
      // path that cannot exist, since /dev/null is no folder.
      g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus", TRUE);
    }
    g_setenv("GTK_A11Y", "none", TRUE);
  }
  return std::move(connecting.bus);
}

}  // namespace shell::gtk
