#include "setup.hpp"

#include "constants.hpp"
#include "logout.hpp"
#include "menu_actions.hpp"
#include "navigation.hpp"
#include "open_url.hpp"
#include "page_recovery.hpp"
#include "shell/deep_link.hpp"

namespace qv {

shell::Result<shell::Window> prepare(const shell::AppHandle& app, const MenuBuilder& build) {
  // The menu is built and installed before anything is registered, so that a
  // failure leaves no handler behind; what was built is released on return.
  auto menu = build(app);
  if (!menu) return std::unexpected(menu.error());
  if (auto installed = app.set_menu(*menu); !installed) return std::unexpected(installed.error());

  app.on_menu_event(on_menu_event);
  app.on_load_failed(on_failed_load);
  shell::on_page_process(app, on_page_process);
  // The listener keeps its own handle; the payload is not used.
  app.listen("logout-happened", [app](const nlohmann::json&) { on_logout(app); });
  // The registration's id is not kept: the handler stays for the application's life.
  (void)shell::on_open_url(app, [app](const nlohmann::json& urls) { on_open_url(app, urls); });

  // The configuration normally creates "main"; make sure it exists either way.
  if (auto main = app.window(MAIN_WINDOW_LABEL)) return *main;
  return app.create_window({std::string(MAIN_WINDOW_LABEL), "bootstrap.html",
                            std::string(WINDOW_TITLE), WINDOW_WIDTH, WINDOW_HEIGHT});
}

shell::Result<void> setup_with_menu(const shell::AppHandle& app, const MenuBuilder& build) {
  auto main = prepare(app, build);
  if (!main) return std::unexpected(main.error());
  shell::spawn(startup_navigation(*main, app));
  return {};
}

shell::Result<void> setup(const shell::AppHandle& app) { return setup_with_menu(app, build_menu); }

}  // namespace qv
