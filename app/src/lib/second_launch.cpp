#include "second_launch.hpp"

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
  // Telling the pages ("single-instance" with the arguments) waits for
  // application events on the shell's handle.
  (void)arguments;
}

}  // namespace qv
