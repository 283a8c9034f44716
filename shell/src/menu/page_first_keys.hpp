#pragma once

// Menu items whose keys the focused page sees first (CustomItem::page_first):
// the backend hands over each key a page did not cancel, and the item it
// belongs to hears it as a menu event.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/menu.hpp"

namespace shell::detail {

struct PageFirstKey {
  Accelerator key;
  std::string id;  // the item's
};

// Every key of the menu's page-first items, its submenus' included.
std::vector<PageFirstKey> page_first_keys(const Menu& menu);

}  // namespace shell::detail
