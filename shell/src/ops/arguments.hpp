#pragma once

// Argument readers of every operation's rows, and the answers the window and
// web-view rows share. Each reader gives the value or the shell's argument
// error naming the key.

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/window_facts.hpp"
#include "shell/command.hpp"
#include "shell/permissions.hpp"

namespace shell::detail {

CommandError invalid_argument(const Invocation& call, std::string_view key, std::string_view why);
inline std::unexpected<CommandError> invalid(const Invocation& call, std::string_view key,
                                             std::string_view why) {
  return std::unexpected(invalid_argument(call, key, why));
}
CommandError no_window(std::string_view label);

// Labels are what the shell names windows by: letters, digits, '-', '/', ':', '_'.
bool valid_label(std::string_view label);

// The window or web view a call is about: its "label" argument, else the caller's own.
std::expected<std::string, CommandError> target_label(const Invocation& call,
                                                      const std::string& caller);
std::expected<bool, CommandError> bool_argument(const Invocation& call, std::string_view key);
// A finite number.
std::expected<double, CommandError> number_argument(const Invocation& call, std::string_view key);
// "width" and "height": whole physical pixels from 1 to MAX_EXTENT.
inline constexpr int MAX_EXTENT = 65535;
std::expected<PhysicalSize, CommandError> size_arguments(const Invocation& call);
// [r, g, b] or [r, g, b, a], each a whole number from 0 to 255.
std::expected<Rgba, CommandError> color_argument(const Invocation& call, std::string_view key);

// What a page asks for when it creates a window with a web view. The address
// must be absolute and on an origin the permission table admits for a page:
// the shell never opens a window on a page no capability trusts.
struct NewWebView {
  std::string label;
  std::string url;
  std::string title;
  double width = 800;
  double height = 600;
};
std::expected<NewWebView, CommandError> new_webview_arguments(const Invocation& call,
                                                              const PermissionTable& table);

// The monitor whose area holds the physical point, if any.
std::optional<MonitorFacts> monitor_at(const std::vector<MonitorFacts>& monitors, double x,
                                       double y);

void to_json(nlohmann::json& out, const PhysicalPosition& position);
void to_json(nlohmann::json& out, const PhysicalSize& size);
void to_json(nlohmann::json& out, const MonitorFacts& monitor);
nlohmann::json to_json(const std::optional<MonitorFacts>& monitor);  // null when absent

}  // namespace shell::detail
