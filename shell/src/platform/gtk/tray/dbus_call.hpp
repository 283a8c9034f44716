#pragma once

// Method calls on the bus without waiting: the answer comes to the main
// context later, so a peer that hangs holds up nothing but its own call.

#include <gio/gio.h>

#include <expected>
#include <functional>
#include <string>

#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/guard.hpp"

namespace shell::gtk {

using CallAnswer = std::expected<glib::VariantPtr, std::string>;

// Takes over a floating `args`.
inline void call_async(GDBusConnection* bus, const char* name, const char* path,
                       const char* interface, const char* method, GVariant* args,
                       const GVariantType* reply_type, GDBusCallFlags flags, int timeout_ms,
                       std::function<void(CallAnswer)> then) {
  g_dbus_connection_call(
      bus, name, path, interface, method, args, reply_type, flags, timeout_ms, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        const std::unique_ptr<std::function<void(CallAnswer)>> then(
            static_cast<std::function<void(CallAnswer)>*>(data));
        glib::ErrorPtr error;
        glib::VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result,
                                                             glib::error_out(error)));
        glib::guarded("a bus answer", [&] {
          if (reply)
            (*then)(std::move(reply));
          else
            (*then)(std::unexpected(glib::message_of(error)));
        });
      },
      new std::function<void(CallAnswer)>(std::move(then)));
}

}  // namespace shell::gtk
