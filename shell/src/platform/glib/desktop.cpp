#include "platform/glib/desktop.hpp"

#include <gio/gio.h>

#include "platform/glib/gobject_ptr.hpp"

namespace shell::detail {
namespace {

void drop_error(GError* error, const char* what) {
  if (!error) return;
  g_debug("%s: %s", what, error->message);
  g_error_free(error);
}

}  // namespace

bool is_default_scheme_handler(const std::string& scheme, std::string_view desktop_id) {
  const auto handler = gtk::adopt(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
  if (!handler) return false;
  const char* id = g_app_info_get_id(handler.get());
  return id && desktop_id == id;
}

void open_with_default_handler(const std::string& uri) {
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        g_app_info_launch_default_for_uri_finish(result, &error);
        drop_error(error, "opening with the default handler failed");
      },
      nullptr);
}

void reveal_in_file_manager(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  const char* uris[] = {uri, nullptr};
  GVariant* args = g_variant_new("(^ass)", uris, "");
  g_free(uri);
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* call_args = static_cast<GVariant*>(data);
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &error);
        if (!bus) {
          g_variant_unref(call_args);
          return drop_error(error, "no session bus to reach the file manager");
        }
        g_dbus_connection_call(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", call_args, nullptr, G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr,
            [](GObject* source, GAsyncResult* reply_result, gpointer) {
              GError* call_error = nullptr;
              GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source),
                                                              reply_result, &call_error);
              if (reply) g_variant_unref(reply);
              drop_error(call_error, "the file manager did not show the item");
            },
            nullptr);
        g_variant_unref(call_args);
        g_object_unref(bus);
      },
      g_variant_ref_sink(args));
}

}  // namespace shell::detail
