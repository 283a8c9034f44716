#pragma once

#include "shell/app.hpp"
#include "shell/single_instance.hpp"

namespace qv {

// A later launch reached this running copy: bring the first window of the
// enumeration forward, with the launch's startup identity so that the desktop
// gives it the focus, and tell every listener the launch's arguments.
void on_second_launch(const shell::AppHandle& app, shell::LaterLaunch launch);

}  // namespace qv
