#pragma once

// A page's tray icon as the desktop's tray sees it: a StatusNotifierItem with
// its menu, exported on a session-bus connection of its own (so that the
// icon's bus name goes away with it, which every tray host notices) and
// registered with the desktop's StatusNotifierWatcher, again each time a new
// watcher takes over the name.

#include <gio/gio.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/glib/gobject_ptr.hpp"
#include "platform/gtk/tray/exported_object.hpp"
#include "platform/gtk/tray/menu_server.hpp"
#include "tray/tray_icon.hpp"

namespace shell::gtk {

inline constexpr const char* WATCHER = "org.kde.StatusNotifierWatcher";
inline constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
// How long a call to the watcher may take; a page's tray.new waits at most
// this per call, and the main loop not at all.
inline constexpr int WATCHER_TIMEOUT_MS = 2000;

class TrayItem final : public detail::TrayNative {
 public:
  TrayItem(const std::shared_ptr<detail::TrayIcon>& icon, GObjectPtr<GDBusConnection> bus,
           std::string app_id);
  ~TrayItem() override;

  // Serves the item and its menu on the bus.
  std::expected<void, std::string> start();
  // Asks the watcher to show the item; `done` gets its answer. From then on
  // a new watcher is asked again without a page having to.
  void register_with_watcher(std::function<void(std::expected<void, std::string>)> done);

  void changed(Change what) override;

  // The live item `serial`, or null when it is gone.
  static TrayItem* find(std::uint64_t serial);
  // Tells every live item of a change.
  static void each_changed(Change what);

  MenuServer& menu() { return menu_; }

 private:
  void signal(const char* name, GVariant* args);
  std::string status() const;
  GVariant* property(const std::string& name) const;
  void event(const char* method);
  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant*, GDBusMethodInvocation* invocation, gpointer serial) noexcept;
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                               const char* name, GError** error, gpointer serial) noexcept;
  static void on_watcher_appeared(GDBusConnection*, const char*, const char* owner,
                                  gpointer serial) noexcept;

  std::weak_ptr<detail::TrayIcon> icon_;
  GObjectPtr<GDBusConnection> bus_;
  std::string app_id_;
  std::uint64_t serial_ = 0;
  ExportedObject exported_;
  MenuServer menu_;
  guint watch_ = 0;
  std::string watcher_owner_;  // the watcher the item last registered with
};

}  // namespace shell::gtk
