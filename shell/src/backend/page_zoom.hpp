#pragma once

// A window's page zoom; set_zoom (backend/window.hpp) changes it. Main thread only.

#include <optional>
#include <string_view>

namespace shell::detail::backend {

// Nothing when the window is gone.
std::optional<double> zoom_level(std::string_view label);

}  // namespace shell::detail::backend
