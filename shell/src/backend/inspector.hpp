#pragma once

// The web inspector of a window's view. Main thread only.

#include <optional>
#include <string_view>

#include "shell/error.hpp"

namespace shell::detail::backend {

// Opens it when closed and closes it when open; the new state.
std::optional<bool> toggle_inspector(std::string_view label);
void open_inspector(std::string_view label);
void close_inspector(std::string_view label);
Result<bool> is_inspector_open(std::string_view label);

}  // namespace shell::detail::backend
