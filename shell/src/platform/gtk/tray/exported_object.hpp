/*
 * Registers an object on a connection and ties the registration to a movable handle: `make` fills
 * one, a move passes it on, and `reset` or the destructor withdraws it. An id of 0 means that
 * nothing is registered, as after a move. The handle takes no reference on the connection, so its
 * owner must keep that alive longer than the handle.
 */
#pragma once

// One object exported on a D-Bus connection, unexported when the handle goes.

#include <gio/gio.h>

#include <expected>
#include <string>
#include <utility>

#include "platform/glib/glib_ptr.hpp"

namespace shell::gtk {

class ExportedObject {
 public:
  ExportedObject() = default;
  ExportedObject(const ExportedObject&) = delete;
  ExportedObject& operator=(const ExportedObject&) = delete;
  ExportedObject(ExportedObject&& other) noexcept
      : bus_(std::exchange(other.bus_, nullptr)), id_(std::exchange(other.id_, 0)) {}
  ExportedObject& operator=(ExportedObject&& other) noexcept {
    if (this != &other) {
      // Withdraws this handle's own object first; once its id is overwritten, nothing could
      // unregister it.
      reset();
      bus_ = std::exchange(other.bus_, nullptr);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~ExportedObject() { reset(); }

  void reset() {
    // The id is cleared as it is used, so a second reset does nothing.
    if (id_) g_dbus_connection_unregister_object(bus_, std::exchange(id_, 0));
  }

  // `data` is what the vtable's callbacks get; it must stay valid for them.
  static std::expected<ExportedObject, std::string> make(GDBusConnection* bus, const char* path,
                                                         GDBusInterfaceInfo* interface,
                                                         const GDBusInterfaceVTable* vtable,
                                                         gpointer data) {
    glib::ErrorPtr error;
    ExportedObject out;
    out.id_ = g_dbus_connection_register_object(bus, path, interface, vtable, data, nullptr,
                                                glib::error_out(error));
    if (!out.id_) return std::unexpected(glib::message_of(error));
    out.bus_ = bus;
    return out;
  }

 private:
  GDBusConnection* bus_ = nullptr;
  guint id_ = 0;
};

}  // namespace shell::gtk
