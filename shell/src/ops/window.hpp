#pragma once

#include "ops/operation.hpp"

namespace shell::detail {

// The "window" area: reads granted by "window:read", changes under "window:write".
Operations window_operations();

}  // namespace shell::detail
