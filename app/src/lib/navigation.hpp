#pragma once

#include <string_view>

#include "shell/app.hpp"
#include "shell/runtime.hpp"

namespace qv {

// Puts the main window on the bootstrap page, then probes the live origin
// every 3 s after a failure until it answers; then loads it and records it in
// CurrentUrl; back to the bootstrap page and probing when the network fails
// that load. Started once, by the setup step.
shell::Task startup_navigation(shell::Window main, shell::AppHandle app);

// Returns at once; in the background, loads the recorded URL (else `url`) in
// the main window if it answers, the bootstrap page if not. Never records.
void safe_reload(const shell::AppHandle& app, std::string_view url);

}  // namespace qv
