/*
 * Wraps the core in an AppHandle and passes it with the event to `menu_handlers`.
 */
#include "menu/menu_events.hpp"

#include "core/app_core.hpp"
#include "shell/app.hpp"

namespace shell::detail {

void dispatch_menu_event(const std::shared_ptr<AppCore>& core, const MenuEvent& event) {
  core->menu_handlers.call(AppHandle(core), event);
}

}  // namespace shell::detail
