#pragma once

// Menu items whose keys the focused page sees first (CustomItem::page_first):
// the backend hands over each key a page did not cancel, and the item it
// belongs to hears it as a menu event.

#include <memory>
#include <optional>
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

// The installed menu's page-first keys. Main thread only.
class PageFirstKeys {
 public:
  void take(const Menu& menu) { keys_ = page_first_keys(menu); }
  // The item a key belongs to, if it is one of them.
  std::optional<std::string> item_for(const Accelerator& key) const {
    for (const auto& k : keys_)
      if (k.key == key) return k.id;
    return std::nullopt;
  }

 private:
  std::vector<PageFirstKey> keys_;
};

}  // namespace shell::detail
