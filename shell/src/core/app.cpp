/*
 * Carries out the calls made on an application handle by passing them to the shared core's
 * services or to the platform backend. Lookups read the window registry, and menu and failed-load
 * handlers go into lists the core owns. Creating a window, installing a menu and showing the find
 * bar call the backend directly on the caller's thread, while events, tasks and quitting are
 * posted to the main thread and happen after the call returns.
 */
#include "shell/app.hpp"

#include <algorithm>

#include "backend/app.hpp"
#include "backend/find_bar.hpp"
#include "backend/menu.hpp"
#include "backend/window.hpp"
#include "core/app_core.hpp"
#include "policy/window_labels.hpp"
#include "shell/url.hpp"
#include "shell/uuid.hpp"

namespace shell {

namespace backend = detail::backend;

const Context& AppHandle::context() const { return core_->context(); }

// The result holds a label, not the native window, so it tells that the window was registered at
// this moment, not that it stays open.
std::optional<Window> AppHandle::window(std::string_view label) const {
  if (!core_->windows().contains(label)) return std::nullopt;
  return Window(std::string(label));
}

std::vector<Window> AppHandle::windows() const {
  std::vector<Window> out;
  // labels() hands back its own copy of the names, so moving them out leaves the registry intact.
  for (auto& label : core_->windows().labels()) out.emplace_back(std::move(label));
  return out;
}

Result<Window> AppHandle::create_window(const WindowRequest& request,
                                        std::function<void(LoadOutcome)> settled) const {
  if (window(request.label)) return fail("a window labelled \"" + request.label + "\" exists");
  const auto url = parse_url(request.url, std::string(ASSET_ORIGIN) + "/");
  if (!url) return fail("invalid window address \"" + request.url + "\"");
  WindowConfig config;
  config.label = request.label;
  config.url = url->href();
  config.title = request.title;
  config.width = request.width;
  config.height = request.height;
  // Only this call hands `settled` on: when a check above fails, it is dropped uncalled and the
  // returned error is all the caller hears.
  if (auto created = backend::create_window(config, std::move(settled)); !created)
    return std::unexpected(created.error());
  return Window(request.label);
}

void AppHandle::show_find_bar(std::string_view window) const { backend::show_find_bar(window); }

Result<void> AppHandle::set_menu(const Menu& menu) const {
  auto installed = backend::install_menu(menu);
  // The keys follow the menu only once it is installed, so a failed install leaves the earlier
  // keys in force.
  if (installed) core_->page_first_keys().take(menu);
  return installed;
}

void AppHandle::on_menu_event(MenuHandler handler) const {
  core_->menu_handlers().add(std::move(handler));
}

void AppHandle::on_load_failed(FailedLoadHandler handler) const {
  core_->failed_load_handlers().add(std::move(handler));
}

EventId AppHandle::listen(std::string event, EventHandler handler) const {
  return core_->events().listen(std::move(event), std::move(handler));
}

void AppHandle::unlisten(EventId id) const { core_->events().unlisten(id); }

namespace {

Result<void> post_event(const std::shared_ptr<detail::AppCore>& core,
                        std::optional<std::string> target, std::string_view event,
                        nlohmann::json payload) {
  // Checked before posting, so a bad name such as "my event" (it has a space) fails at once.
  // Success means queued, not delivered.
  if (!valid_event_name(event))
    return fail("invalid event name \"" + std::string(event) +
                "\": use letters, digits, '-', '/', ':' and '_'");
  // The task owns copies of the name and target, since the caller's views may be gone when it
  // runs, and its share of the core keeps the event bus alive until then.
  backend::post(
      [core, target = std::move(target), event = std::string(event), payload = std::move(payload)] {
        core->events().deliver(event, payload,
                               target ? std::optional<std::string_view>(*target) : std::nullopt);
      });
  return {};
}

}  // namespace

Result<void> AppHandle::emit(std::string_view event, nlohmann::json payload) const {
  return post_event(core_, std::nullopt, event, std::move(payload));
}

Result<void> AppHandle::emit_to(std::string_view target, std::string_view event,
                                nlohmann::json payload) const {
  return post_event(core_, std::string(target), event, std::move(payload));
}

std::string random_uuid() { return backend::random_uuid(); }

std::string new_window_label() { return detail::unnamed_window_label(random_uuid()); }

void AppHandle::run_on_main(std::function<void()> task) const { backend::post(std::move(task)); }

void AppHandle::quit() const {
  backend::post([] { backend::quit(); });
}

// Reaches the zoom keeper without a post, and that state belongs to the main thread, so call this
// from there.
void AppHandle::change_zoom(std::string_view window, ZoomChange change) const {
  core_->zoom_keeper().change(window, change);
}

}  // namespace shell
