#pragma once

#include "shell/app.hpp"
#include "shell/menu.hpp"

namespace qv {

// The menu-event handler: acts on "new_window", "reload" and "devtools",
// compared byte for byte, and ignores every other id. Main thread.
void on_menu_event(const shell::AppHandle& app, const shell::MenuEvent& event);

// Opens a view window on the recorded address (the live origin when none is
// recorded); does nothing when that address does not parse. Main thread.
void new_window(const shell::AppHandle& app);

// Toggles the main window's web inspector, whichever window has the focus.
void toggle_devtools(const shell::AppHandle& app);

}  // namespace qv
