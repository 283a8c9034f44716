#pragma once

// The web inspector of a window's view. Main thread only.

#include <expected>
#include <string_view>

#include "shell/error.hpp"

namespace shell::detail::backend {

// Why the inspector could not be toggled: the window is gone, or this
// platform gives the program no way to open or close it.
enum class InspectorRefusal { no_window, not_available };
// Opens it when closed and closes it when open; the new state.
std::expected<bool, InspectorRefusal> toggle_inspector(std::string_view label);
void open_inspector(std::string_view label);
void close_inspector(std::string_view label);
Result<bool> is_inspector_open(std::string_view label);

}  // namespace shell::detail::backend
