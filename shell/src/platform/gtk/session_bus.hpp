#pragma once

#include <gio/gio.h>

#include <chrono>

#include "platform/glib/gobject_ptr.hpp"

namespace shell::gtk {

// How long start-up waits for the session bus: a working one answers in
// milliseconds, one that took the connection and hung never does.
inline constexpr std::chrono::milliseconds SESSION_BUS_PATIENCE{3000};

// Connects to the session bus before the application registers on it (the
// connection is shared: the application uses this one), or learns that
// there is none, or that it did not answer within `patience`. Without one,
// GTK's accessibility layer is turned off for this process: it needs the
// application's object path on the session bus, so GTK 4.8 warns "Unable to
// acquire session bus", and where a screen reader's bus is still advertised
// on the X display, it emits criticals and crashes on quit. Keep the result
// until the application has ended.
GObjectPtr<GDBusConnection> connect_session_bus(std::chrono::milliseconds patience);

}  // namespace shell::gtk
