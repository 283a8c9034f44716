#pragma once

#include <gio/gio.h>

namespace shell::gtk {

// Takes the count off the launcher, if the program put one there, when the
// application shuts down (while it still has its bus).
void clear_launcher_count_at_quit(GApplication* app);

}  // namespace shell::gtk
