// Making a tray icon, one asynchronous step after another: find the session
// bus, connect to it, ask the watcher whether a tray host is there, serve
// the item and register it. A desktop without a watcher and a tray host has
// no tray: making an icon fails, saying so.
#include <optional>
#include <string>
#include <utility>

#include "backend/tray.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/tray/dbus_call.hpp"
#include "platform/gtk/tray/tray_item.hpp"

namespace shell::detail::backend {
namespace {

using gtk::adopt;
using gtk::CallAnswer;
using gtk::GObjectPtr;
using Exported = std::expected<std::unique_ptr<TrayNative>, std::string>;

// What the steps hand along. The callbacks share it, so it lives until the last of them is done;
// the icon is held weakly, so one dropped while the bus is still being asked is not kept alive by
// its own export.
struct Exporting {
  std::weak_ptr<TrayIcon> icon;
  std::string app_id;
  TrayExported done;
};
using Job = std::shared_ptr<Exporting>;

// The last step. The icon is looked up again here, since it may have gone during the waits before;
// each failure answers `done` and returns.
void register_item(const Job& job, GObjectPtr<GDBusConnection> bus) {
  const auto icon = job->icon.lock();
  if (!icon) return job->done(std::unexpected("the icon is gone"));
  // A std::function must be copyable and a unique_ptr is not, hence the shared_ptr around it. The
  // callback's copy keeps the item alive until the watcher answers; success moves the item out to
  // `done`, and on failure it goes with the last copy.
  auto item = std::make_shared<std::unique_ptr<gtk::TrayItem>>(
      std::make_unique<gtk::TrayItem>(icon, std::move(bus), job->app_id));
  if (auto started = (*item)->start(); !started)
    return job->done(std::unexpected("no tray: " + started.error()));
  (*item)->register_with_watcher([job, item](std::expected<void, std::string> registered) {
    if (!registered) return job->done(std::unexpected(registered.error()));
    job->done(std::unique_ptr<TrayNative>(std::move(*item)));
  });
}

void ask_for_host(const Job& job, GObjectPtr<GDBusConnection> bus) {
  // Read before the move on the next line, which leaves `bus` empty.
  auto* connection = bus.get();
  auto held = std::make_shared<GObjectPtr<GDBusConnection>>(std::move(bus));
  gtk::call_async(
      connection, gtk::WATCHER, gtk::WATCHER_PATH, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", gtk::WATCHER, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, gtk::WATCHER_TIMEOUT_MS, [job, held](CallAnswer answer) {
        if (!answer)
          return job->done(
              std::unexpected("no tray on this desktop: no StatusNotifierWatcher answers (" +
                              answer.error() + ")"));
        GVariant* host = nullptr;
        g_variant_get(answer->get(), "(v)", &host);
        const glib::VariantPtr hold(host);
        // The reply is a variant that may hold a value of another type, and g_variant_get_boolean
        // accepts booleans only, so the type is tested first. A wrong type counts as no host.
        if (!g_variant_is_of_type(host, G_VARIANT_TYPE_BOOLEAN) || !g_variant_get_boolean(host))
          return job->done(
              std::unexpected(std::string("no tray on this desktop: no tray host is registered")));
        register_item(job, std::move(*held));
      });
}

// Where the session bus is, as the desktop advertises it: the environment's
// address, else the user's bus in the runtime folder. Asking GLib instead may
// start a bus of its own (X11 autolaunch) and blocks while it does.
std::optional<std::string> session_bus_address() {
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return std::string(address);
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return std::nullopt;
  const glib::GFreePtr<> escaped(
      g_dbus_address_escape_value((std::string(runtime) + "/bus").c_str()));
  return "unix:path=" + std::string(escaped.get());
}

}  // namespace

void export_tray(const std::shared_ptr<TrayIcon>& icon, const std::string& app_id,
                 TrayExported done) {
  auto job = std::make_shared<Exporting>(icon, app_id, std::move(done));
  const auto address = session_bus_address();
  if (!address) return job->done(std::unexpected(std::string("no tray: no session bus")));
  // Its own connection, so that the icon's bus name goes with it.
  g_dbus_connection_new_for_address(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) noexcept {
        const std::unique_ptr<Job> job(static_cast<Job*>(data));
        glib::ErrorPtr error;
        auto bus = adopt(g_dbus_connection_new_for_address_finish(result, glib::error_out(error)));
        glib::guarded("connecting a tray icon", [&] {
          if (!bus)
            return (*job)->done(std::unexpected("no tray: cannot reach the session bus (" +
                                                glib::message_of(error) + ")"));
          g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
          ask_for_host(*job, std::move(bus));
        });
      },
      new Job(job));
}

void tray_menus_changed() { gtk::TrayItem::each_changed(TrayNative::Change::menu); }

}  // namespace shell::detail::backend
