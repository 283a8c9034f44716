/*
 * Flattens a menu into a list pairing each page-first key with its item's id, in menu order. When
 * items share a key, PageFirstKeys::item_for answers the earliest.
 */
#include "menu/page_first_keys.hpp"

#include <algorithm>

namespace shell::detail {
namespace {

void collect(const std::vector<MenuItem>& items, std::vector<PageFirstKey>& out) {
  for (const auto& item : items) {
    if (const auto* sub = std::get_if<Submenu>(&item.value)) {
      // A disabled submenu takes its whole subtree out, even items that are themselves enabled.
      if (sub->enabled) collect(sub->items, out);
      continue;
    }
    const auto* custom = std::get_if<CustomItem>(&item.value);
    if (!custom || !custom->page_first || !custom->enabled) continue;
    if (custom->accelerator) out.push_back({*custom->accelerator, custom->id});
    for (const auto& key : custom->also) out.push_back({key, custom->id});
  }
}

}  // namespace

std::vector<PageFirstKey> page_first_keys(const Menu& menu) {
  std::vector<PageFirstKey> out;
  for (const auto& sub : menu.submenus)
    if (sub.enabled) collect(sub.items, out);
  return out;
}

}  // namespace shell::detail
