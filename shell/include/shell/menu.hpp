// The native application menu: a portable model the application builds and
// installs; each platform backend translates it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/error.hpp"

namespace shell {

class AppHandle;

// The platform's predefined items. Label, shortcut and action are the
// platform's; a platform without a counterpart leaves the item out.
enum class StandardKind {
  about,
  services,
  hide,
  hide_others,
  show_all,
  quit,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  fullscreen,
  minimize,
  maximize,
  close_window,
};

// A parsed accelerator: modifiers and one key. The key is kept in a portable
// spelling: "A".."Z", "0".."9", "F1".."F24", a named key ("Enter", "Escape",
// "Tab", "Space", "Backspace", "Delete", "Insert", "Home", "End", "PageUp",
// "PageDown", "Up", "Down", "Left", "Right", "Plus") or one punctuation mark.
struct Accelerator {
  // `primary` is the platform's usual modifier for shortcuts (Control on
  // Linux, Command on macOS): the backend that shows the accelerator says
  // which key it is.
  enum Modifier : unsigned { control = 1, shift = 2, alt = 4, super = 8, primary = 16 };
  unsigned modifiers = 0;
  std::string key;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Parses the shell's notation: modifiers and a key joined by "+", for example
// "CmdOrCtrl+Shift+I". "CmdOrCtrl" (or "CommandOrControl") is the primary
// modifier (Command on macOS, Control elsewhere); "Cmd"/"Command"/"Super"/"Meta" is the logo key;
// "Ctrl"/"Control", "Shift", "Alt"/"Option". Names are case-insensitive.
Result<Accelerator> parse_accelerator(std::string_view notation);

struct StandardItem {
  StandardKind kind;
};

struct CustomItem {
  std::string id;  // handed to the menu-event handler, byte for byte
  std::string label;
  bool enabled = true;
  std::optional<Accelerator> accelerator;
  // The focused page sees the key first, as in a browser: the item hears it
  // only when the page did not cancel its keydown. The menu still shows it.
  bool page_first = false;
  std::vector<Accelerator> also;  // further keys for a page-first item, not shown
};

struct Separator {};

struct MenuItem;

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
  bool enabled = true;
};

struct MenuItem {
  std::variant<StandardItem, CustomItem, Separator, Submenu> value;
};

// A menu bar: its submenus, left to right.
struct Menu {
  std::vector<Submenu> submenus;
};

MenuItem standard_item(StandardKind kind);
// Fails when the accelerator (empty for none) is not in the shell's notation.
Result<MenuItem> custom_item(std::string id, std::string label, bool enabled,
                             std::string_view accelerator);
// An item whose keys the focused page sees first (CustomItem::page_first);
// `also` are further keys for it, in the same notation.
Result<MenuItem> page_first_item(std::string id, std::string label, std::string_view accelerator,
                                 const std::vector<std::string_view>& also = {});
MenuItem separator();
MenuItem submenu(std::string title, std::vector<MenuItem> items);

// What the application is told when a custom item is chosen.
struct MenuEvent {
  std::string id;
  // The label of the program's window it came from (the focused one), or
  // empty when none of them had the focus.
  std::string window = {};
};

// Runs on the main thread for every menu event of the application, whichever
// window it came from.
using MenuHandler = std::function<void(const AppHandle& app, const MenuEvent& event)>;

}  // namespace shell
