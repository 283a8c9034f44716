#pragma once

// The seam between the portable shell and one platform backend. Everything
// here except post() runs on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/builder.hpp"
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
void navigate(std::string_view label, const std::string& url);
std::optional<WindowState> query(std::string_view label);
void evaluate(std::string_view label, const std::string& script,
              std::function<void(Result<nlohmann::json>)> done);
std::optional<Rendering> rendering(std::string_view label);

}  // namespace shell::detail::backend
