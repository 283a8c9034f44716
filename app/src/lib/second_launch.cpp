#include "second_launch.hpp"

#include <nlohmann/json.hpp>

namespace qv {

void on_second_launch(const shell::AppHandle& app, shell::LaterLaunch launch) {
  // Window requests are fire-and-forget: one that fails leaves the next to go.
  if (const auto windows = app.windows(); !windows.empty()) {
    const auto& window = windows.front();
    window.show();
    window.unminimize();
    window.focus(std::move(launch.startup_id));
  }
  (void)app.emit("single-instance", nlohmann::json(std::move(launch.arguments)));
}

}  // namespace qv
