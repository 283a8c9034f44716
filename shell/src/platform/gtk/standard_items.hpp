#pragma once

// What the application menu's standard items are on GTK (menu_gtk.cpp), for
// the menus pages make as well.

#include <optional>
#include <string>

#include "shell/error.hpp"
#include "shell/menu.hpp"

namespace shell::gtk {

// The item's label here; nothing when the platform has no such item.
std::optional<std::string> standard_item_label(StandardKind kind);
void activate_standard_item(StandardKind kind);
// An accelerator in GTK's spelling, or why the platform has no such key.
Result<std::string> accelerator_for_gtk(const Accelerator& accel);
// Doubles underscores, which GTK and dbusmenu labels take as mnemonics.
std::string literal_menu_label(std::string_view label);

}  // namespace shell::gtk
