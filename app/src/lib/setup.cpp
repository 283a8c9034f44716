#include "setup.hpp"

#include "constants.hpp"

namespace qv {

shell::Result<void> setup(const shell::AppHandle& app) {
  // The configuration normally creates "main"; make sure it exists either way.
  if (!app.window(MAIN_WINDOW_LABEL)) {
    auto created = app.create_window({std::string(MAIN_WINDOW_LABEL), "bootstrap.html",
                                      std::string(WINDOW_TITLE), WINDOW_WIDTH, WINDOW_HEIGHT});
    if (!created) return std::unexpected(created.error());
  }
  return {};
}

}  // namespace qv
