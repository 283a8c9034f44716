#pragma once

// Window and web-view changes, and what this backend can change. Main
// thread only; a window is named by its label.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/window_facts.hpp"
#include "shell/context.hpp"
#include "shell/error.hpp"

namespace shell::detail::backend {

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

}  // namespace shell::detail::backend
