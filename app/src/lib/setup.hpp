#pragma once

#include "menu.hpp"
#include "shell/app.hpp"

namespace qv {

// The one-time start-up step, run by the shell on the main thread once the
// configured windows exist.
shell::Result<void> setup(const shell::AppHandle& app);

// The same with another menu; tests use it to make the menu fail.
shell::Result<void> setup_with_menu(const shell::AppHandle& app, const MenuBuilder& build);

}  // namespace qv
