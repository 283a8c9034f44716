#pragma once

#include <gio/gio.h>

#include "platform/glib/gobject_ptr.hpp"

namespace shell::gtk {

// Connects to the session bus before the application registers on it (the
// connection is shared: the application uses this one), or learns that
// there is none. Without one, GTK's accessibility layer is turned off for
// this process: it needs the application's object path on the session bus,
// so GTK 4.8 warns "Unable to acquire session bus", and where a screen
// reader's bus is still advertised on the X display, it emits criticals and
// crashes on quit. Keep the result until the application has ended.
GObjectPtr<GDBusConnection> connect_session_bus();

}  // namespace shell::gtk
