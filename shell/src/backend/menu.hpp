#pragma once

// The backend's application menu. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "shell/menu.hpp"

namespace shell::detail::backend {

// Whether this backend shows a standard item of this kind; items it has no
// counterpart for are left out of its menus.
bool supports_standard(StandardKind kind);

// Installs `menu` as the application menu; custom items report to the
// delegate (Delegate::menu_chosen).
Result<void> install_menu(const Menu& menu);

// The installed menu read back from the platform's objects, for tests.
struct InstalledItem {
  std::string label;  // "" for a separator
  std::string action;
  std::string accelerator;  // the platform's spelling, "" for none
  bool enabled = true;
  bool separator = false;
};
struct InstalledSubmenu {
  std::string title;
  std::vector<InstalledItem> items;
};
std::vector<InstalledSubmenu> installed_menu();

}  // namespace shell::detail::backend
