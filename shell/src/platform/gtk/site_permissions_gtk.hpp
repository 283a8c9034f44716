#pragma once

namespace shell::gtk {

// Closes the window of remembered answers, if it is open (at quit).
void close_site_permissions();

}  // namespace shell::gtk
