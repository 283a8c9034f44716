#pragma once

// Menus that pages make: menus and their items are resources of the page
// that made them. The model and its rules live here; the platform shows it
// (platform/gtk/page_menu_gtk.cpp, platform/gtk/tray/).

#include <cstddef>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "images/image.hpp"
#include "resources/resource_table.hpp"
#include "shell/menu.hpp"

namespace shell::detail {

struct PageMenu;

// The event a page's own menu items raise, delivered to the pages of the
// window whose page made the item, and to nobody else.
inline constexpr std::string_view PAGE_MENU_EVENT = "menu://event";

// Items in one menu, and menus nested inside each other: enough for any real
// menu, and a bound on what one page can make the platform build.
inline constexpr std::size_t MAX_MENU_ITEMS = 1024;
inline constexpr std::size_t MAX_MENU_DEPTH = 16;
inline constexpr std::size_t MAX_MENU_TEXT = 1024;

struct PageMenuItem : Resource {
  enum class Kind { normal, check, separator, submenu, predefined };
  Kind kind = Kind::normal;
  std::string id;      // its resource id
  std::string window;  // where its events go: the window of the page that made it
  std::string key;     // the page's own name for it, for menu.get; may be empty
  std::string text;
  bool enabled = true;
  bool checked = false;  // check items only
  std::optional<Accelerator> accelerator;
  std::shared_ptr<const Image> icon;
  std::shared_ptr<PageMenu> submenu;  // submenu items only
  StandardKind predefined{};          // predefined items only
  std::weak_ptr<PageMenu> parent;     // the menu holding it, if any: one at a time
  std::shared_ptr<void> native;       // the platform's part (its action), released with it
  std::size_t bytes() const override { return icon ? icon->rgba.size() : 0; }
};

struct PageMenu : Resource {
  std::string id;
  std::vector<std::shared_ptr<PageMenuItem>> items;
  // Set by the platform while this menu is shown as the application menu; its
  // release puts the application's own menu back.
  std::shared_ptr<void> installed;
};

// What a page may say about an item when it makes one. Unknown keys are refused.
struct ItemSpec {
  PageMenuItem::Kind kind = PageMenuItem::Kind::normal;
  std::string key;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<Accelerator> accelerator;
  std::string icon;     // an image resource id, "" for none
  std::string submenu;  // a menu resource id, "" for none
  StandardKind predefined{};
};
std::expected<ItemSpec, std::string> parse_item_spec(const nlohmann::json& value);

// The predefined items by the names pages use ("quit", "select_all", ...).
std::optional<StandardKind> standard_kind_named(std::string_view name);
std::string_view name_of(StandardKind kind);

// Places `item` in `menu` at `position` (clamped to the end is refused: a
// position past the end is an error). Refuses an item that is in a menu
// already, and a submenu that would hold `menu` itself (a cycle) or nest
// deeper than MAX_MENU_DEPTH.
std::expected<void, std::string> insert_item(const std::shared_ptr<PageMenu>& menu,
                                             std::size_t position,
                                             const std::shared_ptr<PageMenuItem>& item);
// Takes the item out of its menu; false when it is not there.
bool remove_item(PageMenu& menu, const PageMenuItem& item);
std::shared_ptr<PageMenuItem> remove_item_at(PageMenu& menu, std::size_t position);

// The first item whose key is `key`, searching submenus depth first.
std::shared_ptr<PageMenuItem> find_by_key(const PageMenu& menu, std::string_view key);

// What a page reads back about an item.
nlohmann::json describe(const PageMenuItem& item);

// The items of the default menu: the platform's standard items in the usual
// submenus, titled `product` for the first.
struct DefaultSubmenu {
  std::string title;
  std::vector<std::optional<StandardKind>> items;  // nullopt: a separator
};
std::vector<DefaultSubmenu> default_menu_layout(const std::string& product);

// A page's item was chosen (main thread): a check item flips. Answers what the
// item's window then hears as PAGE_MENU_EVENT.
nlohmann::json choose_page_item(PageMenuItem& item);

}  // namespace shell::detail
