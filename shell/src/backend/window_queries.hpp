#pragma once

// What the platform tells of windows, web views and monitors. Main thread
// only; a window is named by its label.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/window_facts.hpp"
#include "shell/context.hpp"
#include "shell/error.hpp"

namespace shell::detail::backend {

// Read-only window, web-view and monitor facts.
// Nothing when the window is gone.
std::optional<WindowFacts> window_facts(std::string_view label);
std::optional<WebViewFacts> webview_facts(std::string_view label);
std::vector<MonitorFacts> monitors();
std::optional<MonitorFacts> primary_monitor();  // absent where the platform has no primary
std::optional<MonitorFacts> current_monitor(std::string_view label);
std::optional<PhysicalPosition> cursor_position();  // absent where the platform keeps it

}  // namespace shell::detail::backend
