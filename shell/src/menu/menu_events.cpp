#include "menu/menu_events.hpp"

#include <exception>

#include "core/app_core.hpp"
#include "shell/app.hpp"

namespace shell::detail {

void dispatch_menu_event(const std::shared_ptr<AppCore>& core, const MenuEvent& event) {
  std::vector<MenuHandler> handlers;
  {
    // Copied so that a handler may register another without deadlock.
    std::lock_guard lock(core->menu_lock);
    handlers = core->menu_handlers;
  }
  const AppHandle app(core);
  for (const auto& handler : handlers) {
    // Called from a GLib signal: nothing may escape into C.
    try {
      handler(app, event);
    } catch (...) {
    }
  }
}

}  // namespace shell::detail
