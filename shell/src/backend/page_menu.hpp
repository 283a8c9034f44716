#pragma once

// The platform's side of the menus pages make (platform/gtk/page_menu_gtk.cpp).
// Main thread only.

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "menu/page_menu.hpp"
#include "shell/error.hpp"

namespace shell::detail::backend {

// The item's platform part: the action that its entries in menus activate.
// Releasing it removes the action.
std::shared_ptr<void> make_item_action(const std::shared_ptr<PageMenuItem>& item);
// Brings the action in line with the item (enabled, checked).
void sync_item_action(const PageMenuItem& item);

// Shows `menu` as the application menu bar of every window until the menu is
// released or another menu is installed; the application's own menu comes
// back on release.
Result<void> install_page_menu(const std::shared_ptr<PageMenu>& menu);
// Some page menu changed: the bar shows it again if it is a page's.
void page_menus_changed();

// Pops `menu` up in the window's web view, at `at` (view coordinates) or the pointer.
Result<void> popup_page_menu(std::string_view window, const PageMenu& menu,
                             std::optional<std::pair<double, double>> at);
// The role a page gives one of its submenus, for platforms whose menus have
// such places (a help menu with its search, a list of the open windows).
enum class SubmenuRole { help, window_list };
// Gives `submenu` (an item of kind submenu) the role where the platform has it.
void set_submenu_role(const PageMenuItem& submenu, SubmenuRole role);

// Whether a pop-up of a page menu is open in the window, for tests.
bool page_popup_open(std::string_view window);

}  // namespace shell::detail::backend
