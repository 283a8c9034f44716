#pragma once

#include <functional>
#include <vector>

#include "shell/menu.hpp"

namespace shell::detail {

// The menu as one platform shows it: standard items it has no counterpart for
// are left out, and separators that end up next to each other or at the edge
// of a submenu collapse.
std::vector<MenuItem> platform_items(const std::vector<MenuItem>& items,
                                     const std::function<bool(StandardKind)>& supported);
Menu platform_menu(const Menu& menu, const std::function<bool(StandardKind)>& supported);

}  // namespace shell::detail
