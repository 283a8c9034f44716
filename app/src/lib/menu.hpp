#pragma once

#include <functional>

#include "shell/app.hpp"
#include "shell/menu.hpp"

namespace qv {

// Builds the application menu; the first submenu carries the product name
// from the package information.
shell::Result<shell::Menu> build_menu(const shell::AppHandle& app);

using MenuBuilder = std::function<shell::Result<shell::Menu>(const shell::AppHandle&)>;

}  // namespace qv
