#pragma once

#include "menu.hpp"
#include "shell/app.hpp"

namespace qv {

// Everything the setup step does before it starts start-up navigation: the
// menu and the handlers, then the main window, made here if the configuration
// did not. Hands back the main window.
shell::Result<shell::Window> prepare(const shell::AppHandle& app,
                                     const MenuBuilder& build = build_menu);

// The one-time start-up step, run by the shell on the main thread once the
// configured windows exist: prepare(), then start-up navigation, detached.
shell::Result<void> setup(const shell::AppHandle& app);

// The same with another menu; tests use it to make the menu fail.
shell::Result<void> setup_with_menu(const shell::AppHandle& app, const MenuBuilder& build);

}  // namespace qv
