/*
 * Builds menu items and cuts a finished menu down to what one platform can show. The builders
 * parse accelerator text at once and answer an error naming the item when it is malformed.
 * platform_menu then copies a menu, with platform_items filtering every level, and leaves the
 * source as it was.
 */
#include "shell/menu.hpp"

#include "menu/platform_menu.hpp"

namespace shell {

MenuItem standard_item(StandardKind kind) { return {StandardItem{kind}}; }

Result<MenuItem> custom_item(std::string id, std::string label, bool enabled,
                             std::string_view accelerator) {
  CustomItem item{std::move(id), std::move(label), enabled, std::nullopt, false, {}};
  // Empty text means an item without an accelerator; the parser itself would refuse it.
  if (!accelerator.empty()) {
    auto parsed = parse_accelerator(accelerator);
    // The id was moved into the item above, so the message has to read it from there.
    if (!parsed) return fail("menu item \"" + item.id + "\": " + parsed.error().message);
    item.accelerator = std::move(*parsed);
  }
  return MenuItem{std::move(item)};
}

// Extends custom_item and starts enabled. An empty entry in `also` is an error, unlike an empty
// `accelerator`.
Result<MenuItem> page_first_item(std::string id, std::string label, std::string_view accelerator,
                                 const std::vector<std::string_view>& also) {
  auto item = custom_item(std::move(id), std::move(label), true, accelerator);
  if (!item) return item;
  auto& custom = std::get<CustomItem>(item->value);
  custom.page_first = true;
  for (const auto notation : also) {
    auto parsed = parse_accelerator(notation);
    if (!parsed) return fail("menu item \"" + custom.id + "\": " + parsed.error().message);
    custom.also.push_back(std::move(*parsed));
  }
  return item;
}

MenuItem separator() { return {Separator{}}; }

MenuItem submenu(std::string title, std::vector<MenuItem> items) {
  return {Submenu{std::move(title), std::move(items), true}};
}

namespace detail {

std::vector<MenuItem> platform_items(const std::vector<MenuItem>& items,
                                     const std::function<bool(StandardKind)>& supported) {
  std::vector<MenuItem> out;
  for (const auto& item : items) {
    if (const auto* standard = std::get_if<StandardItem>(&item.value);
        standard && !supported(standard->kind))
      continue;
    // Neighbours are judged by what was kept: with B unsupported, the row A, separator, B,
    // separator, C becomes A, separator, C.
    const bool is_separator = std::holds_alternative<Separator>(item.value);
    // A separator separates only when something stands on both sides of it.
    if (is_separator && (out.empty() || std::holds_alternative<Separator>(out.back().value)))
      continue;
    if (const auto* sub = std::get_if<Submenu>(&item.value)) {
      // A submenu whose items all drop out still stays, empty.
      out.push_back({Submenu{sub->title, platform_items(sub->items, supported), sub->enabled}});
      continue;
    }
    out.push_back(item);
  }
  // One pop is enough, since the loop never lets two separators stand together.
  if (!out.empty() && std::holds_alternative<Separator>(out.back().value)) out.pop_back();
  return out;
}

Menu platform_menu(const Menu& menu, const std::function<bool(StandardKind)>& supported) {
  Menu out;
  for (const auto& sub : menu.submenus)
    out.submenus.push_back({sub.title, platform_items(sub.items, supported), sub.enabled});
  return out;
}

}  // namespace detail
}  // namespace shell
