#include "tray/tray_icon.hpp"

namespace shell::detail {

std::vector<std::uint8_t> argb32_network_order(const Image& image) {
  std::vector<std::uint8_t> out(image.rgba.size());
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    out[i] = image.rgba[i + 3];
    out[i + 1] = image.rgba[i];
    out[i + 2] = image.rgba[i + 1];
    out[i + 3] = image.rgba[i + 2];
  }
  return out;
}

nlohmann::json describe(const TrayIcon& icon) {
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
  const char* type = action == TrayAction::click          ? "click"
                     : action == TrayAction::middle_click ? "middle_click"
                     : action == TrayAction::context_menu ? "context_menu"
                                                          : "scroll";
  return {{"id", icon.id}, {"type", type}};
}

}  // namespace shell::detail
