#include "setup.hpp"

#include "constants.hpp"
#include "navigation.hpp"

namespace qv {

shell::Result<shell::Window> prepare(const shell::AppHandle& app) {
  // The configuration normally creates "main"; make sure it exists either way.
  if (auto main = app.window(MAIN_WINDOW_LABEL)) return *main;
  return app.create_window({std::string(MAIN_WINDOW_LABEL), "bootstrap.html",
                            std::string(WINDOW_TITLE), WINDOW_WIDTH, WINDOW_HEIGHT});
}

shell::Result<void> setup(const shell::AppHandle& app) {
  auto main = prepare(app);
  if (!main) return std::unexpected(main.error());
  shell::spawn(startup_navigation(*main, app));
  return {};
}

}  // namespace qv
