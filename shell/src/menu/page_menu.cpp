/*
 * Holds the rules for menus that pages build. parse_item_spec checks a page's JSON and gives an
 * ItemSpec; insert_item and the two removal functions then keep a menu's item list and each item's
 * parent link in step, so both must change together. Menus form a tree through their items'
 * submenus, and the search and checking helpers walk it by recursion, which relies on there being
 * no cycles. describe and choose_page_item produce the JSON a page gets back.
 */
#include "menu/page_menu.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace shell::detail {
namespace {

using nlohmann::json;
using Kind = PageMenuItem::Kind;

// Read in both directions, by standard_kind_named and name_of, so each kind and each name may
// stand here only once.
constexpr std::array<std::pair<StandardKind, std::string_view>, 16> STANDARD_NAMES = {{
    {StandardKind::about, "about"},
    {StandardKind::services, "services"},
    {StandardKind::hide, "hide"},
    {StandardKind::hide_others, "hide_others"},
    {StandardKind::show_all, "show_all"},
    {StandardKind::quit, "quit"},
    {StandardKind::undo, "undo"},
    {StandardKind::redo, "redo"},
    {StandardKind::cut, "cut"},
    {StandardKind::copy, "copy"},
    {StandardKind::paste, "paste"},
    {StandardKind::select_all, "select_all"},
    {StandardKind::fullscreen, "fullscreen"},
    {StandardKind::minimize, "minimize"},
    {StandardKind::maximize, "maximize"},
    {StandardKind::close_window, "close_window"},
}};

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::normal:
      return "normal";
    case Kind::check:
      return "check";
    case Kind::separator:
      return "separator";
    case Kind::submenu:
      return "submenu";
    case Kind::predefined:
      return "predefined";
  }
  return "normal";
}

// How deep submenus go below `menu` (0 when it has none).
std::size_t depth_below(const PageMenu& menu) {
  // A menu whose submenu holds no further submenu gives 1; one more level inside that gives 2.
  std::size_t deepest = 0;
  for (const auto& item : menu.items)
    if (item->submenu) deepest = std::max(deepest, 1 + depth_below(*item->submenu));
  return deepest;
}

// Compares by address, and counts the menu itself as contained.
bool contains_menu(const PageMenu& menu, const PageMenu* target) {
  if (&menu == target) return true;
  return std::ranges::any_of(menu.items, [&](const auto& item) {
    return item->submenu && contains_menu(*item->submenu, target);
  });
}

}  // namespace

std::optional<StandardKind> standard_kind_named(std::string_view name) {
  for (const auto& [kind, text] : STANDARD_NAMES)
    if (text == name) return kind;
  return std::nullopt;
}

std::string_view name_of(StandardKind kind) {
  for (const auto& [k, text] : STANDARD_NAMES)
    if (k == kind) return text;
  return "";
}

// Each field is checked for itself in the loop; the rules on combinations wait until after it, as
// they need the whole object. Icon and submenu ids are carried over as text and not looked up
// here.
std::expected<ItemSpec, std::string> parse_item_spec(const json& value) {
  if (!value.is_object()) return std::unexpected("an item must be an object");
  ItemSpec spec;
  bool has_text = false;
  for (const auto& [name, v] : value.items()) {
    const auto text = [&]() -> std::expected<std::string, std::string> {
      if (!v.is_string()) return std::unexpected("`" + name + "` must be a string");
      return v.get<std::string>();
    };
    if (name == "text") {
      auto t = text();
      if (!t) return std::unexpected(t.error());
      // The limit counts bytes, not characters.
      if (t->size() > MAX_MENU_TEXT) return std::unexpected("`text` is too long");
      spec.text = std::move(*t);
      has_text = true;
    } else if (name == "key") {
      auto t = text();
      if (!t) return std::unexpected(t.error());
      if (t->size() > MAX_MENU_TEXT) return std::unexpected("`key` is too long");
      spec.key = std::move(*t);
    } else if (name == "enabled") {
      if (!v.is_boolean()) return std::unexpected("`enabled` must be true or false");
      spec.enabled = v.get<bool>();
    } else if (name == "checked") {
      if (!v.is_boolean()) return std::unexpected("`checked` must be true or false");
      // The field's presence makes a check item, even when its value is false.
      spec.kind = Kind::check;
      spec.checked = v.get<bool>();
    } else if (name == "accelerator") {
      // Null counts as leaving the field out; the same holds for `icon`.
      if (v.is_null()) continue;
      auto t = text();
      if (!t) return std::unexpected(t.error());
      auto accel = parse_accelerator(*t);
      if (!accel) return std::unexpected("`accelerator`: " + accel.error().message);
      spec.accelerator = std::move(*accel);
    } else if (name == "icon") {
      if (v.is_null()) continue;
      auto t = text();
      if (!t) return std::unexpected(t.error());
      spec.icon = std::move(*t);
    } else if (name == "submenu") {
      auto t = text();
      if (!t) return std::unexpected(t.error());
      spec.submenu = std::move(*t);
    } else if (name == "separator") {
      if (v != true) return std::unexpected("`separator` must be true when given");
      spec.kind = Kind::separator;
    } else if (name == "predefined") {
      auto t = text();
      if (!t) return std::unexpected(t.error());
      auto kind = standard_kind_named(*t);
      if (!kind) return std::unexpected("`predefined`: no predefined item \"" + *t + "\"");
      spec.kind = Kind::predefined;
      spec.predefined = *kind;
    } else {
      return std::unexpected("unknown item field `" + name + "`");
    }
  }
  // Counts the fields that choose a kind; a plain item has none. "checked" with "submenu" counts 2
  // and is refused, so the order in which the loop set spec.kind cannot matter. A separator must
  // be the only field, so even a `key` beside it is an error.
  const int kinds = value.contains("checked") + value.contains("separator") +
                    value.contains("predefined") + value.contains("submenu");
  if (kinds > 1 || (value.contains("separator") && value.size() > 1))
    return std::unexpected(
        "an item is one of: a plain or check item, a submenu, a separator, a predefined item");
  // An empty submenu id leaves the item a plain one.
  if (!spec.submenu.empty()) spec.kind = Kind::submenu;
  // Separators and predefined items pass without a text.
  if ((spec.kind == Kind::normal || spec.kind == Kind::check || spec.kind == Kind::submenu) &&
      !has_text)
    return std::unexpected("the item needs a `text`");
  return spec;
}

std::expected<void, std::string> insert_item(const std::shared_ptr<PageMenu>& menu,
                                             std::size_t position,
                                             const std::shared_ptr<PageMenuItem>& item) {
  // A position equal to the size appends. All checks come before the first change, so a refusal
  // leaves both menu and item untouched.
  if (position > menu->items.size()) return std::unexpected("position past the end of the menu");
  if (menu->items.size() >= MAX_MENU_ITEMS) return std::unexpected("the menu is full");
  // The parent link is weak, so an item whose menu has been destroyed counts as free again.
  if (!item->parent.expired()) return std::unexpected("the item is in a menu already");
  if (item->submenu) {
    // Also catches a submenu that is `menu` itself. A cycle would send the recursive walks round
    // without end, and the shared pointers in it would never be released.
    if (contains_menu(*item->submenu, menu.get()))
      return std::unexpected("a menu cannot hold itself");
    if (depth_below(*item->submenu) + 1 > MAX_MENU_DEPTH)
      return std::unexpected("menus nest too deep");
  }
  menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(position), item);
  item->parent = menu;
  return {};
}

bool remove_item(PageMenu& menu, const PageMenuItem& item) {
  // Matches the very object, not an item with an equal id or key.
  const auto it = std::ranges::find_if(menu.items, [&](const auto& i) { return i.get() == &item; });
  if (it == menu.items.end()) return false;
  (*it)->parent.reset();
  // The parent link is cleared first because erasing drops the menu's reference, which may be the
  // last; `item` may then be gone.
  menu.items.erase(it);
  return true;
}

std::shared_ptr<PageMenuItem> remove_item_at(PageMenu& menu, std::size_t position) {
  if (position >= menu.items.size()) return nullptr;
  // This copy keeps the item alive past the erase, so the caller can put it elsewhere.
  auto item = menu.items[position];
  item->parent.reset();
  menu.items.erase(menu.items.begin() + static_cast<std::ptrdiff_t>(position));
  return item;
}

std::shared_ptr<PageMenuItem> find_by_key(const PageMenu& menu, std::string_view key) {
  for (const auto& item : menu.items) {
    // An empty key finds nothing, since it marks items the page gave no name. An item is tested
    // before its own submenu's items.
    if (!key.empty() && item->key == key) return item;
    if (item->submenu)
      if (auto found = find_by_key(*item->submenu, key)) return found;
  }
  return nullptr;
}

json describe(const PageMenuItem& item) {
  json out = {{"id", item.id}, {"kind", kind_name(item.kind)}, {"key", item.key}};
  // A separator has nothing more to tell, and a predefined item adds just its name.
  if (item.kind == Kind::separator) return out;
  if (item.kind == Kind::predefined) {
    out["predefined"] = name_of(item.predefined);
    return out;
  }
  out["text"] = item.text;
  out["enabled"] = item.enabled;
  if (item.kind == Kind::check) out["checked"] = item.checked;
  // Gives the submenu's id, not its contents.
  if (item.submenu) out["submenu"] = item.submenu->id;
  out["icon"] = item.icon != nullptr;
  return out;
}

std::vector<DefaultSubmenu> default_menu_layout(const std::string& product) {
  using S = StandardKind;
  return {
      {product,
       {S::about, std::nullopt, S::services, std::nullopt, S::hide, S::hide_others, S::show_all,
        std::nullopt, S::quit}},
      {"Edit", {S::undo, S::redo, std::nullopt, S::cut, S::copy, S::paste, S::select_all}},
      {"View", {S::fullscreen}},
      {"Window", {S::minimize, S::maximize, std::nullopt, S::close_window}},
  };
}

json choose_page_item(PageMenuItem& item) {
  // Flipped before the payload is built, so the page hears the new state: choosing an unchecked
  // item sends true.
  if (item.kind == Kind::check) item.checked = !item.checked;
  json payload = {{"id", item.id}, {"key", item.key}};
  if (item.kind == Kind::check) payload["checked"] = item.checked;
  return payload;
}

}  // namespace shell::detail
