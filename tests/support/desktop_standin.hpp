#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peer_thread.hpp"

// The desktop's notification service (org.freedesktop.Notifications) and a
// dock listening for launcher-entry updates, as a test runs them on the
// session bus: on a connection and a thread of their own, recording what
// reaches them.
class DesktopStandIn {
 public:
  struct Shown {
    std::uint32_t id = 0;
    std::string app_name, app_icon, summary, body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints;  // printed values
  };
  struct Badge {
    std::string app_uri;
    std::map<std::string, std::string> properties;  // printed values
  };

  // `serve_notifications`: also own the notification service's name.
  explicit DesktopStandIn(bool serve_notifications = true);
  ~DesktopStandIn();
  DesktopStandIn(const DesktopStandIn&) = delete;
  DesktopStandIn& operator=(const DesktopStandIn&) = delete;

  bool ok() const { return peer_->ok(); }
  std::vector<Shown> shown();
  std::vector<std::uint32_t> withdrawn();  // CloseNotification calls
  std::vector<Badge> badges();
  // The service's signal that the user clicked the notification's action.
  void click(std::uint32_t id, const std::string& action = "default");
  std::string describe();

 private:
  bool set_up(GDBusConnection* bus);
  void tear_down(GDBusConnection* bus);
  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant*, GDBusMethodInvocation*, gpointer);

  bool serve_ = true;
  GDBusNodeInfo* info_ = nullptr;
  guint registration_ = 0;
  guint subscription_ = 0;
  std::mutex lock_;
  std::vector<Shown> shown_;
  std::vector<std::uint32_t> withdrawn_;
  std::vector<Badge> badges_;
  // Last: it ends, and stops serving, before the rest goes.
  std::unique_ptr<PeerThread> peer_;
};
