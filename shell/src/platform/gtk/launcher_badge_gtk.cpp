// The launcher-entry signal (com.canonical.Unity.LauncherEntry), which the
// common docks and task bars read: a signal on the session bus, so nothing
// waits for an answer.
#include "platform/gtk/launcher_badge_gtk.hpp"

#include <gio/gio.h>

#include <string>

#include "backend/launcher.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::gtk {
namespace {

bool shown = false;  // a count is on the launcher

void update(GDBusConnection* bus, std::optional<std::int64_t> count) {
  const auto& context = state().context;
  if (!context) return;  // the toolkit is gone
  const auto uri = "application://" + context->identity.identifier + ".desktop";
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible",
                        g_variant_new_boolean(count.has_value()));
  g_dbus_connection_emit_signal(bus, nullptr, "/com/quorvale/desktop/LauncherEntry",
                                "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", uri.c_str(), &properties), nullptr);
  // Out to the bus even when the program quits right after.
  g_dbus_connection_flush(bus, nullptr, nullptr, nullptr);
  shown = count.has_value();
}

}  // namespace

void clear_launcher_count_at_quit(GApplication* app) {
  shown = false;  // a new run of the application starts with none
  g_signal_connect(app, "shutdown", G_CALLBACK(+[](GApplication* a, gpointer) noexcept {
                     if (!shown) return;
                     if (auto* bus = g_application_get_dbus_connection(a))
                       glib::guarded("clearing the launcher count",
                                     [&] { update(bus, std::nullopt); });
                   }),
                   nullptr);
}

}  // namespace shell::gtk

namespace shell::detail::backend {

void show_launcher_count(std::optional<std::int64_t> count) {
  auto& s = gtk::state();
  auto* bus = s.app ? g_application_get_dbus_connection(G_APPLICATION(s.app.get())) : nullptr;
  if (!bus) return;  // no session bus: no launcher to tell
  gtk::update(bus, count);
}

}  // namespace shell::detail::backend
