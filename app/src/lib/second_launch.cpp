#include "second_launch.hpp"

#include <nlohmann/json.hpp>

namespace qv {

void on_second_launch(const shell::AppHandle& app, std::vector<std::string> arguments,
                      std::string /*working_directory*/) {
  // Window requests are fire-and-forget: one that fails leaves the next to go.
  if (const auto windows = app.windows(); !windows.empty()) {
    const auto& window = windows.front();
    window.show();
    window.unminimize();
    window.focus();
  }
  (void)app.emit("single-instance", nlohmann::json(std::move(arguments)));
}

}  // namespace qv
