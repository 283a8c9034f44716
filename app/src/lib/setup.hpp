#pragma once

#include "shell/app.hpp"

namespace qv {

// Everything the setup step does before it starts start-up navigation;
// hands back the main window, made here if the configuration did not.
shell::Result<shell::Window> prepare(const shell::AppHandle& app);

// The one-time start-up step, run by the shell on the main thread once the
// configured windows exist: prepare(), then start-up navigation, detached.
shell::Result<void> setup(const shell::AppHandle& app);

}  // namespace qv
