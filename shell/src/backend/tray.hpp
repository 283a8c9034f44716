#pragma once

// The platform's side of page-made tray icons (platform/gtk/tray/). Main
// thread only.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "tray/tray_icon.hpp"

namespace shell::detail::backend {

using TrayExported = std::function<void(std::expected<std::unique_ptr<TrayNative>, std::string>)>;

// Shows `icon` in the desktop's tray, or says why there is none to show it
// in. Waits for nothing: `done` runs later on the main thread, once.
void export_tray(const std::shared_ptr<TrayIcon>& icon, const std::string& app_id,
                 TrayExported done);
// Some page menu changed: trays showing one tell their hosts.
void tray_menus_changed();

}  // namespace shell::detail::backend
