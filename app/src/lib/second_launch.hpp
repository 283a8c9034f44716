#pragma once

#include <string>
#include <vector>

#include "shell/app.hpp"

namespace qv {

// A later launch reached this running copy: bring the first window of the
// enumeration forward and tell every listener the launch's arguments.
void on_second_launch(const shell::AppHandle& app, std::vector<std::string> arguments,
                      std::string working_directory);

}  // namespace qv
