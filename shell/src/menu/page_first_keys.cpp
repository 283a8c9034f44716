#include "menu/page_first_keys.hpp"

#include <algorithm>

#include "core/app_core.hpp"
#include "menu/menu_events.hpp"

namespace shell::detail {
namespace {

void collect(const std::vector<MenuItem>& items, std::vector<PageFirstKey>& out) {
  for (const auto& item : items) {
    if (const auto* sub = std::get_if<Submenu>(&item.value)) {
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

bool unclaimed_key(const std::shared_ptr<AppCore>& core, std::string_view label,
                   const Accelerator& key) {
  const auto it = std::ranges::find(core->page_first_keys, key, &PageFirstKey::key);
  if (it == core->page_first_keys.end()) return false;
  // The handlers may replace the menu: the id is copied first.
  const MenuEvent event{it->id, std::string(label)};
  dispatch_menu_event(core, event);
  return true;
}

}  // namespace shell::detail
