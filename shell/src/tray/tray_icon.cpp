/*
 * Turns a tray icon's state, and what its host did to it, into the JSON objects its page receives.
 */
#include "tray/tray_icon.hpp"

namespace shell::detail {

nlohmann::json describe(const TrayIcon& icon) {
  // The menu and temp_dir_path become null when unset; the icon field only tells whether an image
  // is set.
  return {
      {"id", icon.id},
      {"title", icon.title},
      {"tooltip", icon.tooltip},
      {"visible", icon.visible},
      {"menu", icon.menu ? nlohmann::json(icon.menu->id) : nlohmann::json()},
      {"show_menu_on_left_click", icon.menu_on_left_click},
      {"icon", icon.icon != nullptr},
      {"icon_as_template", icon.icon_is_template},
      {"temp_dir_path", icon.temp_dir.empty() ? nlohmann::json() : nlohmann::json(icon.temp_dir)}};
}

nlohmann::json tray_event_payload(const TrayIcon& icon, TrayAction action) {
  // The last branch takes whatever is left: an action added to TrayAction reads as "scroll" until
  // it is named here.
  const char* type = action == TrayAction::click          ? "click"
                     : action == TrayAction::middle_click ? "middle_click"
                     : action == TrayAction::context_menu ? "context_menu"
                                                          : "scroll";
  return {{"id", icon.id}, {"type", type}};
}

}  // namespace shell::detail
