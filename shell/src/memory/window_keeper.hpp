#pragma once

// Keeps the state of the windows whose configuration asks for it
// (rememberState) in the application's data folder, and gives it back at the
// next start. Main thread only, except where a function says otherwise.

#include <memory>
#include <string_view>

#include "backend/window_geometry.hpp"
#include "shell/context.hpp"

namespace shell::detail {

struct AppCore;
struct WindowKeeper;

// Before the event loop: reads the saved states into the core's keeper. A
// missing or damaged file gives none.
void start_window_keeper(AppCore& core);
// The configuration the window is to be made from: the saved state applied
// when there is one that fits a monitor, else `config` as it is.
WindowConfig restore_window(AppCore& core, WindowConfig config);
// Once the restored windows are shown: puts them where they were, where the
// platform lets a program place its windows.
void place_restored_windows(AppCore& core);
// The backend's report (through its delegate). Saves after a quiet moment, never on every event.
void window_geometry_changed(AppCore& core, std::string_view label, GeometryChange change);
// After the loop has ended, with the windows still there: saves what they
// show, waiting for the file.
void save_windows_at_exit(AppCore& core);

// The file, in the application's data folder.
inline constexpr std::string_view WINDOW_STATE_FILE = "window-state.json";

}  // namespace shell::detail
