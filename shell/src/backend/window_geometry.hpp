#pragma once

// Where a backend's windows are, and putting them back there. Main thread only.

#include <optional>
#include <string_view>

#include "core/window_facts.hpp"
#include "memory/window_memory.hpp"

namespace shell::detail::backend {

// Nothing when the window is gone.
std::optional<WindowGeometry> window_geometry(std::string_view label);
// Moves a shown window's frame to `position` (logical pixels); false where
// the platform does not let a program place its windows, or it is gone.
bool place_window(std::string_view label, PhysicalPosition position);

}  // namespace shell::detail::backend
