#pragma once

// The backend's windows and their web views. Main thread only; a window is
// named by its label, and a call about one that is gone does nothing.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"
#include "shell/rendering.hpp"
#include "shell/window.hpp"

namespace shell::detail::backend {

// `settled`, if given, hears how the window's first load ends.
Result<void> create_window(const WindowConfig& config,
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

}  // namespace shell::detail::backend
