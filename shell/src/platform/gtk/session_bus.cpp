#include "platform/gtk/session_bus.hpp"

namespace shell::gtk {

GObjectPtr<GDBusConnection> connect_session_bus() {
  // The same call the application's registration makes, so both agree;
  // its failure is the answer, not something to report.
  // not on the loop: before the loop starts; the application's registration on
  // the bus, which follows, waits just the same.
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) g_setenv("GTK_A11Y", "none", TRUE);
  return bus;
}

}  // namespace shell::gtk
