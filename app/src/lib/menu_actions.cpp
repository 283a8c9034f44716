#include "menu_actions.hpp"

#include "constants.hpp"
#include "current_url.hpp"
#include "navigation.hpp"
#include "page_recovery.hpp"
#include "shell/site_permissions.hpp"
#include "shell/url.hpp"
#include "shell/uuid.hpp"

namespace qv {

void new_window(const shell::AppHandle& app) {
  const auto recorded = current_url(app.state<CurrentUrl>());  // the lock is held for the copy only
  const std::string address = recorded.value_or(std::string(LIVE_ORIGIN));
  const std::string label = shell::new_window_label();
  const auto url = shell::parse_url(address);
  if (!url) return;
  const std::string href(url->href());
  // A first load that fails leaves the window to the retries, as the main one.
  auto settled = [app, label, href](shell::LoadOutcome outcome) {
    if (outcome == shell::LoadOutcome::network_failure) retry_window(app, label, href);
  };
  // Failures are dropped: the menu has no one to report them to.
  (void)app.create_window({label, href, std::string(WINDOW_TITLE), WINDOW_WIDTH, WINDOW_HEIGHT},
                          std::move(settled));
}

void toggle_devtools(const shell::AppHandle& app) {
  const auto main = app.window(MAIN_WINDOW_LABEL);
  if (!main) return;
  main->is_inspector_open().deliver([main = *main](shell::Result<bool> open) {
    if (open && *open)
      main.close_inspector();
    else
      main.open_inspector();
  });
}

void on_menu_event(const shell::AppHandle& app, const shell::MenuEvent& event) {
  if (event.id == "new_window") {
    new_window(app);
  } else if (event.id == "reload") {
    user_reload(app, MAIN_WINDOW_LABEL);
  } else if (event.id == "devtools") {
    toggle_devtools(app);
  } else if (event.id == "site_permissions") {
    shell::show_site_permissions(app);
  } else if (event.id == "find") {
    if (!event.window.empty()) app.show_find_bar(event.window);
  } else if (event.id == "zoom_in" || event.id == "zoom_out" || event.id == "zoom_reset") {
    // The window it came from: zoom is each window's own.
    if (event.window.empty()) return;
    app.change_zoom(event.window, event.id == "zoom_in"    ? shell::ZoomChange::in
                                  : event.id == "zoom_out" ? shell::ZoomChange::out
                                                           : shell::ZoomChange::reset);
  }
}

}  // namespace qv
