#pragma once

// Tray icons that pages make: resources of the page that made them, shown by
// the desktop's tray through the platform (platform/gtk/tray/).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "images/image.hpp"
#include "menu/page_menu.hpp"
#include "resources/resource_table.hpp"

namespace shell::detail {

// What a tray icon raises in its page's window when it is clicked.
inline constexpr std::string_view TRAY_EVENT = "tray://event";

// Trays draw icons small; a larger one would only make every update a large
// bus message.
inline constexpr std::uint32_t MAX_TRAY_ICON_SIDE = 1024;
inline constexpr std::size_t MAX_TRAY_TEXT = 4096;

// The platform's side of one icon: told what changed, gone with the icon.
class TrayNative {
 public:
  enum class Change { icon, title, tooltip, status, menu };
  virtual ~TrayNative() = default;
  virtual void changed(Change what) = 0;
};

struct TrayIcon : Resource {
  std::string id;
  std::string window;  // where its events go: the window of the page that made it
  std::string title;
  std::string tooltip;
  bool visible = true;
  bool menu_on_left_click = true;
  bool icon_is_template = false;  // accepted and kept; Linux trays have no template images
  std::string temp_dir;           // accepted and kept; nothing is written there (see the docs)
  std::shared_ptr<const Image> icon;
  std::shared_ptr<PageMenu> menu;
  std::unique_ptr<TrayNative> native;  // released first, while the rest still stands
  ~TrayIcon() override { native.reset(); }
  std::size_t bytes() const override { return 0; }
};

// What a tray host did to an icon.
enum class TrayAction { click, middle_click, context_menu, scroll };

// What the icon's window hears (TRAY_EVENT) when its host acted on it.
nlohmann::json tray_event_payload(const TrayIcon& icon, TrayAction action);

// What a page reads back about its icon.
nlohmann::json describe(const TrayIcon& icon);

}  // namespace shell::detail
