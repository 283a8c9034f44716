#pragma once

// The platform's side of page-made tray icons (platform/gtk/tray_sni.cpp).
// Main thread only.

#include <expected>
#include <memory>
#include <string>

#include "tray/tray_icon.hpp"

namespace shell::detail::backend {

// Shows `icon` in the desktop's tray, or says why there is none to show it in.
std::expected<std::unique_ptr<TrayNative>, std::string> export_tray(
    const std::shared_ptr<TrayIcon>& icon, const std::string& app_id);
// Some page menu changed: trays showing one tell their hosts.
void tray_menus_changed();

}  // namespace shell::detail::backend
