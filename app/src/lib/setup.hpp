#pragma once

#include "shell/app.hpp"

namespace qv {

// The one-time start-up step, run by the shell on the main thread once the
// configured windows exist.
shell::Result<void> setup(const shell::AppHandle& app);

}  // namespace qv
