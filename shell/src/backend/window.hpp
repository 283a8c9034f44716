#pragma once

// The backend's windows and their web views. Main thread only; a window is
// named by its label, and a call about one that is gone does nothing.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/window_facts.hpp"
#include "shell/context.hpp"
#include "shell/rendering.hpp"
#include "shell/window.hpp"

namespace shell::detail {
struct AppCore;
}

namespace shell::detail::backend {

// `settled`, if given, hears how the window's first load ends.
Result<void> create_window(const std::shared_ptr<AppCore>& core, const WindowConfig& config,
                           std::function<void(LoadOutcome)> settled = {});
void show(std::string_view label);
void unminimize(std::string_view label);
// Raises the window and asks for the focus; `startup_id`, when not empty, is
// the startup identity of the launch that asks (an activation token on
// Wayland, a startup id on X11).
void focus(std::string_view label, std::string_view startup_id = {});
void close(std::string_view label);
// `settled`, if given, hears how the view's loading then ends (Window::load).
void navigate(std::string_view label, const std::string& url,
              std::function<void(LoadOutcome)> settled = {});
std::optional<WindowState> query(std::string_view label);
void evaluate(std::string_view label, const std::string& script,
              std::function<void(Result<nlohmann::json>)> done);
std::optional<Rendering> rendering(std::string_view label);

// Read-only window, web-view and monitor facts.
// Nothing when the window is gone.
std::optional<WindowFacts> window_facts(std::string_view label);
std::optional<WebViewFacts> webview_facts(std::string_view label);
std::vector<MonitorFacts> monitors();
std::optional<MonitorFacts> primary_monitor();  // absent where the platform has no primary
std::optional<MonitorFacts> current_monitor(std::string_view label);
std::optional<PhysicalPosition> cursor_position();             // absent where the platform keeps it
std::optional<bool> toggle_inspector(std::string_view label);  // the new state

// What this backend can do to a window, asked by the portable rows and the
// configuration rather than written into them. A window setting this backend
// always has one way (by configuration key), and why: the configuration
// accepts only that value.
struct FixedSetting {
  std::string_view key;
  bool value;
  std::string_view why;
};
std::span<const FixedSetting> fixed_window_settings();
// Whether set_window_flag can change `flag`.
bool supports_window_flag(WindowFlag flag);

// Window and web-view changes; each answers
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

}  // namespace shell::detail::backend
