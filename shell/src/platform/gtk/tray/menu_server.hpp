#pragma once

// A tray icon's menu as the desktop's tray reads it: a com.canonical.dbusmenu
// object. Items get numbers as hosts first see them (0 is the menu itself),
// kept for as long as the icon lives; a number whose item left the menu
// finds nothing.

#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "menu/page_menu.hpp"
#include "platform/gtk/tray/exported_object.hpp"
#include "tray/tray_icon.hpp"

namespace shell::gtk {

inline constexpr const char* MENU_PATH = "/MenuBar";

// Which properties a host asked for; all when it named none.
using Wanted = std::function<bool(const char*)>;

class MenuServer {
 public:
  MenuServer(std::weak_ptr<detail::TrayIcon> icon, GDBusConnection* bus)
      : icon_(std::move(icon)), bus_(bus) {}

  // Serves the menu at MENU_PATH; `serial` names the icon to the callbacks.
  std::expected<void, std::string> start(std::uint64_t serial);

  // The menu changed: hosts read it again.
  void layout_changed();

  std::uint32_t revision() const { return revision_; }
  // Item `n` with its children to `depth` levels (-1: all); null when there is no such item.
  GVariant* layout(std::int32_t n, std::int32_t depth, const Wanted& wanted);
  // The properties of item `n`; null when there is no such item.
  GVariant* properties(std::int32_t n, const Wanted& wanted);
  bool knows(std::int32_t n) const { return n == 0 || item_numbered(n) != nullptr; }
  // What a click on item `n` does, if it is still in the menu.
  void click(std::int32_t n);

 private:
  std::int32_t number_of(const std::shared_ptr<detail::PageMenuItem>& item);
  std::shared_ptr<detail::PageMenuItem> item_numbered(std::int32_t n) const;
  GVariant* layout_of(std::int32_t number, const detail::PageMenuItem* item,
                      const detail::PageMenu* children, std::int32_t depth, const Wanted& wanted,
                      std::size_t level);

  std::weak_ptr<detail::TrayIcon> icon_;
  GDBusConnection* bus_;
  ExportedObject exported_;
  std::uint32_t revision_ = 1;
  std::map<const detail::PageMenuItem*, std::int32_t> numbers_;
  std::map<std::int32_t, std::weak_ptr<detail::PageMenuItem>> items_;
  std::int32_t next_number_ = 1;
};

// The menu server of the live icon `serial`, or null when it is gone.
MenuServer* menu_server_of(std::uint64_t serial);

// The dbusmenu methods, one function each; answers `invocation` on every path.
void call_menu_method(MenuServer& server, const char* method, GVariant* args,
                      GDBusMethodInvocation* invocation);

}  // namespace shell::gtk
