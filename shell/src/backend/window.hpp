#pragma once

// The seam between the portable shell and one platform backend. Everything
// here except post() runs on the main thread.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/window_facts.hpp"
#include "images/image.hpp"
#include "shell/builder.hpp"
#include "shell/menu.hpp"
#include "shell/rendering.hpp"
#include "shell/window.hpp"

namespace shell::detail {
struct AppCore;
}

namespace shell::detail::backend {

// Initialises the platform, runs the facilities, creates the configured
// windows, runs the setup step and then the event loop until it ends.
Result<void> run(const std::shared_ptr<AppCore>& core, std::vector<Facility> facilities,
                 SetupStep setup);

void post(std::function<void()> task);  // any thread
void quit();

Result<void> create_window(const std::shared_ptr<AppCore>& core, const WindowConfig& config);
void show(std::string_view label);
void unminimize(std::string_view label);
void focus(std::string_view label);
void close(std::string_view label);
// `settled`, if given, hears how the view's loading then ends (Window::load).
void navigate(std::string_view label, const std::string& url,
              std::function<void(LoadOutcome)> settled = {});
std::optional<WindowState> query(std::string_view label);
void evaluate(std::string_view label, const std::string& script,
              std::function<void(Result<nlohmann::json>)> done);
std::optional<Rendering> rendering(std::string_view label);

// Read-only window, web-view and monitor facts (platform/gtk/window_queries.cpp).
// Nothing when the window is gone.
std::optional<WindowFacts> window_facts(std::string_view label);
std::optional<WebViewFacts> webview_facts(std::string_view label);
std::vector<MonitorFacts> monitors();
std::optional<MonitorFacts> primary_monitor();  // absent where the platform has no primary
std::optional<MonitorFacts> current_monitor(std::string_view label);
std::optional<PhysicalPosition> cursor_position();             // absent where the platform keeps it
std::optional<bool> toggle_inspector(std::string_view label);  // the new state

// Window and web-view changes (platform/gtk/window_changes.cpp); each answers
// false when the window is gone.
bool set_window_flag(std::string_view label, WindowFlag flag, bool on);
bool set_title(std::string_view label, const std::string& title);
bool set_inner_size(std::string_view label, PhysicalSize size);
bool toggle_maximize(std::string_view label);  // what a title-bar double click does
bool set_zoom(std::string_view label, double zoom);
bool focus_webview(std::string_view label);
bool set_background(std::string_view label, Rgba color);
void open_inspector(std::string_view label);
void close_inspector(std::string_view label);
Result<bool> is_inspector_open(std::string_view label);

// Installs `menu` as the application menu; custom items report to
// dispatch_menu_event.
Result<void> install_menu(const std::shared_ptr<AppCore>& core, const Menu& menu);

// The installed menu read back from the platform's objects, for tests.
struct InstalledItem {
  std::string label;  // "" for a separator
  std::string action;
  std::string accelerator;  // the platform's spelling, "" for none
  bool enabled = true;
  bool separator = false;
};
struct InstalledSubmenu {
  std::string title;
  std::vector<InstalledItem> items;
};
std::vector<InstalledSubmenu> installed_menu();

// Decodes an encoded image (what the platform's image loaders read), refusing
// one of more than `max_pixels` before its pixels are allocated
// (platform/gtk/image_decode.cpp).
std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes,
                                               std::size_t max_pixels);

}  // namespace shell::detail::backend

namespace shell::detail {
// Hands a menu event to every registered handler; main thread.
void dispatch_menu_event(const std::shared_ptr<AppCore>& core, const MenuEvent& event);
}  // namespace shell::detail
