#include "setup.hpp"

#include "constants.hpp"
#include "logout.hpp"
#include "menu_actions.hpp"

namespace qv {

shell::Result<void> setup_with_menu(const shell::AppHandle& app, const MenuBuilder& build) {
  // The menu is built and installed before anything is registered, so that a
  // failure leaves no handler behind; what was built is released on return.
  auto menu = build(app);
  if (!menu) return std::unexpected(menu.error());
  if (auto installed = app.set_menu(*menu); !installed) return std::unexpected(installed.error());

  app.on_menu_event(on_menu_event);
  // The listener keeps its own handle; the payload is not used.
  app.listen("logout-happened", [app](const nlohmann::json&) { on_logout(app); });
  // The open-URL handler is registered here once the deep-link facility exists.

  // The configuration normally creates "main"; make sure it exists either way.
  if (!app.window(MAIN_WINDOW_LABEL)) {
    auto created = app.create_window({std::string(MAIN_WINDOW_LABEL), "bootstrap.html",
                                      std::string(WINDOW_TITLE), WINDOW_WIDTH, WINDOW_HEIGHT});
    if (!created) return std::unexpected(created.error());
  }
  // The start-up navigation task starts here once the runtime exists.
  return {};
}

shell::Result<void> setup(const shell::AppHandle& app) { return setup_with_menu(app, build_menu); }

}  // namespace qv
