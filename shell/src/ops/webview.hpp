#pragma once

#include "ops/operation.hpp"

namespace shell::detail {

// The "webview" area: granted by "webview:default", changes under "webview:write".
Operations webview_operations();

}  // namespace shell::detail
