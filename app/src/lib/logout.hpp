#pragma once

#include "shell/app.hpp"

namespace qv {

// After "logout-happened": closes every window but "main", then shows and
// focuses "main" (without reloading, navigating or un-minimising it).
void on_logout(const shell::AppHandle& app);

}  // namespace qv
