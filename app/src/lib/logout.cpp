#include "logout.hpp"

#include "constants.hpp"

namespace qv {

void on_logout(const shell::AppHandle& app) {
  for (const auto& listed : app.windows()) {
    if (listed.label() == MAIN_WINDOW_LABEL) continue;
    // Looked up again: it may have gone since the list was taken.
    if (const auto window = app.window(listed.label())) window->close();
  }
  if (const auto main = app.window(MAIN_WINDOW_LABEL)) {
    main->show();
    main->focus();
  }
}

}  // namespace qv
