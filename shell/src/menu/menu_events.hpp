#pragma once

#include <memory>

#include "shell/menu.hpp"

namespace shell::detail {

struct AppCore;

// Hands a menu event to every registered handler; main thread.
void dispatch_menu_event(const std::shared_ptr<AppCore>& core, const MenuEvent& event);

}  // namespace shell::detail
