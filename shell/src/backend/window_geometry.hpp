#pragma once

// Where a backend's windows are, and putting them back there. Main thread only.

#include <optional>
#include <string_view>

#include "backend/window_facts.hpp"

namespace shell::detail {

// What the backend can tell of a window's placement, in logical pixels.
struct WindowGeometry {
  // The frame's top-left on the desktop; absent where the platform does not
  // reveal positions (Wayland).
  std::optional<PhysicalPosition> position;
  PhysicalSize size;  // the page's size in the window when neither maximised nor full screen
  bool maximized = false;
  bool fullscreen = false;
  bool operator==(const WindowGeometry&) const = default;
};

// What the backend reports of a window's placement.
enum class GeometryChange {
  changed,  // its size, position, maximised or full-screen state may have changed
  closing,  // it is about to go: what it shows now is the last word
};

}  // namespace shell::detail

namespace shell::detail::backend {

// Nothing when the window is gone.
std::optional<WindowGeometry> window_geometry(std::string_view label);
// Moves a shown window's frame to `position` (logical pixels); false where
// the platform does not let a program place its windows, or it is gone.
bool place_window(std::string_view label, PhysicalPosition position);

}  // namespace shell::detail::backend
