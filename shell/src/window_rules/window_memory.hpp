#pragma once

// How windows come back as the user left them: the saved state's format and
// the rules for using it. Pure functions; the file and the windows are the
// keeper's (memory/window_keeper.cpp).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/window_facts.hpp"
#include "backend/window_geometry.hpp"
#include "shell/context.hpp"

namespace shell::detail {

// The saved states, by window label.
using SavedWindows = std::map<std::string, WindowGeometry, std::less<>>;

// Nothing for a file that is not a saved state of ours; a damaged entry is
// left out, the others kept.
SavedWindows parse_saved_windows(std::string_view text);
std::string serialise_saved_windows(const SavedWindows& saved);

// Whether the saved state still fits one of the monitors (logical pixels):
// the size fits inside it and, with a position, the frame's top edge lies on
// it with at least MIN_VISIBLE pixels of it in view, so the user can grab it.
inline constexpr int MIN_VISIBLE = 100;
bool fits_a_monitor(const WindowGeometry& saved, const std::vector<MonitorFacts>& monitors);

// The geometry to keep: what the window shows now, but while it is maximised
// or full screen, the size and position it had before (`previous`).
WindowGeometry to_keep(const WindowGeometry& now, const std::optional<WindowGeometry>& previous);

// The configuration with the saved size and states applied; the position is
// applied once the window is shown.
WindowConfig restored_config(WindowConfig config, const WindowGeometry& saved);

}  // namespace shell::detail
