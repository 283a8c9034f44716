#include "navigation.hpp"

#include <chrono>
#include <string>
#include <utility>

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

}  // namespace

shell::Task startup_navigation(shell::Window main, shell::AppHandle app) {
  if (const auto minimized = co_await main.is_minimized(); minimized && *minimized)
    main.unminimize();
  main.show();
  co_await shell::sleep_for(300ms);
  main.navigate(bootstrap_address());
  bool recorded = false;
  while (true) {
    while (!co_await is_online(LIVE_ORIGIN_SLASH)) co_await shell::sleep_for(3s);
    if (!std::exchange(recorded, true))
      set_current_url(app.state<CurrentUrl>(), std::string(LIVE_ORIGIN_SLASH));
    // The probe waits for the head alone: an origin that stalls or drops the
    // body after it fails the page's load, which would leave the window on
    // a dead bootstrap page for good. Then start over from the bootstrap page.
    const auto outcome = co_await main.load(std::string(LIVE_ORIGIN_SLASH));
    if (outcome != shell::LoadOutcome::network_failure) co_return;
    main.navigate(bootstrap_address());
    co_await shell::sleep_for(3s);
  }
}

void safe_reload(const shell::AppHandle& app, std::string_view url) {
  shell::spawn(reload(app, std::string(url)));
}

}  // namespace qv
