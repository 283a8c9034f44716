#include "navigation.hpp"

#include <chrono>
#include <string>

#include "constants.hpp"
#include "current_url.hpp"
#include "online_probe.hpp"
#include "shell/context.hpp"
#include "shell/url.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

std::string bootstrap_address() {
  return std::string(shell::ASSET_ORIGIN) + std::string(BOOTSTRAP_PATH);
}

// Each task is a coroutine taking its values by copy: it outlives the caller.
shell::Task reload(shell::AppHandle app, std::string url) {
  const auto main = app.window(MAIN_WINDOW_LABEL);
  if (!main) co_return;
  // Bring the window up; no focus.
  if (const auto minimized = co_await main->is_minimized(); minimized && *minimized)
    main->unminimize();
  main->show();
  co_await shell::sleep_for(300ms);
  const std::string target = current_url(app.state<CurrentUrl>()).value_or(std::move(url));
  if (co_await is_online(target)) {
    if (const auto parsed = shell::parse_url(target)) main->navigate(std::string(parsed->href()));
  } else {
    main->navigate(bootstrap_address());
  }
}

bool shows_no_page(std::string_view address) {
  return address.empty() || address == "about:blank" || address == bootstrap_address();
}

shell::Answer<shell::Result<nlohmann::json>> document_address(const shell::Window& window) {
  return shell::Answer<shell::Result<nlohmann::json>>(
      [window](auto reply) { window.evaluate("return location.href", std::move(reply)); });
}

shell::Answer<std::optional<shell::WindowState>> view_state(const shell::Window& window) {
  return shell::Answer<std::optional<shell::WindowState>>(
      [window](auto reply) { window.query(std::move(reply)); });
}

}  // namespace

shell::Task startup_navigation(shell::Window main, shell::AppHandle app) {
  if (const auto minimized = co_await main.is_minimized(); minimized && *minimized)
    main.unminimize();
  main.show();
  co_await shell::sleep_for(300ms);
  main.navigate(bootstrap_address());
  while (true) {
    while (!co_await is_online(LIVE_ORIGIN_SLASH)) co_await shell::sleep_for(3s);
    main.navigate(std::string(LIVE_ORIGIN_SLASH));
    set_current_url(app.state<CurrentUrl>(), std::string(LIVE_ORIGIN_SLASH));
    // A probe answered by the head alone does not mean the page will load: an
    // origin that stalls, or goes down, after it leaves the load to fail, and
    // the window on no page at all. Done once a page has replaced the
    // bootstrap page; start over when the view's address, once on its way to
    // the live origin, falls back. (The load may first wait for the cookie
    // store, so an address not there yet is no failure.)
    bool started = false;
    while (true) {
      const auto shown = co_await document_address(main);
      if (shown && shown->is_string() && !shows_no_page(shown->get<std::string>())) co_return;
      const auto state = co_await view_state(main);
      if (!state) co_return;  // the window is gone
      if (!shows_no_page(state->url))
        started = true;
      else if (started)
        break;
      co_await shell::sleep_for(500ms);
    }
    main.navigate(bootstrap_address());
    co_await shell::sleep_for(3s);
  }
}

void safe_reload(const shell::AppHandle& app, std::string_view url) {
  shell::spawn(reload(app, std::string(url)));
}

}  // namespace qv
