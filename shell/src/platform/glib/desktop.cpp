/*
 * Talks to the desktop through GIO and the session bus, and reads the packaging format from the
 * environment. The scheme query, the opening of a URI and the reveal in the file manager each
 * start an asynchronous call and return at once; their callbacks run on the main context that was
 * the caller's thread default, so a loop must be running there. The scheme query reports its
 * outcome to the caller, while the other two only log a failure.
 */
#include "backend/desktop.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>

#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/gobject_ptr.hpp"
#include "platform/glib/guard.hpp"

namespace shell::detail::backend {
namespace {

using glib::adopt;
using glib::error_out;
using glib::ErrorPtr;

void drop_error(const ErrorPtr& error, const char* what) noexcept {
  if (error) g_message("%s: %s", what, error->message);
}

}  // namespace

void is_default_scheme_handler(const std::string& scheme, const std::string& identifier,
                               std::function<void(bool)> done) {
  // Our desktop entry is named after the application's identifier.
  std::string desktop_id = identifier + ".desktop";
  struct Asking {
    std::string desktop_id;
    std::function<void(bool)> done;
  };
  // The look-up reads the desktop's handler files: GIO does it off this thread.
  g_app_info_get_default_for_uri_scheme_async(
      scheme.c_str(), nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) noexcept {
        // Takes back the object handed to GIO as user data, so it is freed however the callback
        // ends.
        const std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
        const auto handler = adopt(g_app_info_get_default_for_uri_scheme_finish(result, nullptr));
        // No handler, or a handler without an id, counts as not ours. Identifier "org.example.App"
        // matches only the whole id "org.example.App.desktop".
        const char* id = handler ? g_app_info_get_id(handler.get()) : nullptr;
        const bool ours = id && asking->desktop_id == id;
        glib::guarded("the default handler's answer", [&] { asking->done(ours); });
      },
      new Asking{std::move(desktop_id), std::move(done)});
}

void open_with_default_handler(const std::string& uri) {
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) noexcept {
        ErrorPtr error;
        // The error reaches `error` when this statement ends, so it is read from the next one on.
        g_app_info_launch_default_for_uri_finish(result, error_out(error));
        drop_error(error, "opening with the default handler failed");
      },
      nullptr);
}

void reveal_in_file_manager(const std::string& path) {
  const auto file = adopt(g_file_new_for_path(path.c_str()));
  const glib::GFreePtr<> uri(g_file_get_uri(file.get()));
  // The format "^as" needs a null-terminated array and copies its strings, so both locals may go
  // before the bus answers.
  const char* uris[] = {uri.get(), nullptr};
  // Held by the bus callback until it has made its call.
  GVariant* args = g_variant_ref_sink(g_variant_new("(^ass)", uris, ""));
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) noexcept {
        // Takes over the reference sunk before g_bus_get, so it is released without a bus too.
        const glib::VariantPtr call_args(static_cast<GVariant*>(data));
        ErrorPtr error;
        const auto bus = adopt(g_bus_get_finish(result, error_out(error)));
        if (!bus) return drop_error(error, "no session bus to reach the file manager");
        g_dbus_connection_call(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", call_args.get(), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            [](GObject* source, GAsyncResult* reply_result, gpointer) noexcept {
              ErrorPtr call_error;
              const glib::VariantPtr reply(g_dbus_connection_call_finish(
                  G_DBUS_CONNECTION(source), reply_result, error_out(call_error)));
              drop_error(call_error, "the file manager did not show the item");
            },
            nullptr);
      },
      args);
}

// From what the packaging formats leave in the environment of the programs
// they start.
std::optional<std::string> bundle_type() {
  // Presence alone counts, even with an empty value, and the first match wins: FLATPAK_ID with
  // APPIMAGE gives "flatpak".
  if (std::getenv("FLATPAK_ID")) return "flatpak";
  if (std::getenv("SNAP")) return "snap";
  if (std::getenv("APPIMAGE")) return "appimage";
  return std::nullopt;
}

}  // namespace shell::detail::backend
