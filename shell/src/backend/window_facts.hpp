#pragma once

// What the platform can tell about windows, web views and monitors. Positions
// and sizes are in physical (device) pixels; a value the platform cannot give
// is absent rather than guessed.

#include <cstdint>
#include <optional>
#include <string>

namespace shell::detail {

struct PhysicalPosition {
  int x = 0;
  int y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct MonitorFacts {
  std::string name;  // the connector ("HDMI-1"), or empty when the platform has none
  PhysicalPosition position;
  PhysicalSize size;
  int scale_factor = 1;
  // The part not taken by panels and docks; only some platforms tell it.
  std::optional<PhysicalPosition> work_area_position;
  std::optional<PhysicalSize> work_area_size;
};

struct WindowFacts {
  std::string title;
  std::string theme;  // "light" or "dark"
  int scale_factor = 1;
  // Where the platform does not reveal window positions (Wayland), absent.
  std::optional<PhysicalPosition> inner_position;  // the content area
  std::optional<PhysicalPosition> outer_position;  // the frame, decorations included
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  bool visible = false;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool decorated = false;
  bool resizable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool closable = false;
  bool enabled = false;
  bool always_on_top = false;
};

struct WebViewFacts {
  std::string label;
  std::string window;
  PhysicalPosition position;  // within its window's content area
  PhysicalSize size;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The switches a window change can turn on or off.
enum class WindowFlag {
  visible,
  maximized,
  minimized,
  fullscreen,
  decorated,
  resizable,
  closable,
  enabled,
  always_on_top,
  maximizable,
  minimizable,
};

}  // namespace shell::detail
