#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/context.hpp"
#include "shell/error.hpp"
#include "shell/events.hpp"
#include "shell/menu.hpp"
#include "shell/window.hpp"

namespace shell {

namespace detail {
struct AppCore;
void* managed_state(const AppCore& core, std::type_index type);
// A facility's kept state of that type; nothing when no such facility runs.
void* facility_state(const AppCore& core, std::type_index type);
}  // namespace detail

namespace detail {
struct CoreAccess;  // the shell's own code, in its source tree only
}

// What a new window needs beyond the shell's defaults.
struct WindowRequest {
  std::string label;
  std::string url;  // absolute, or a path on the asset origin such as "bootstrap.html"
  std::string title;
  double width = 800;
  double height = 600;
};

using FailedLoadHandler = std::function<void(const AppHandle& app, const FailedLoad& load)>;

// The running application, cheap to copy and safe to use from any thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  // Managed state placed with Builder::manage. It must exist: asking for a
  // type that was never placed is a programming error and ends the process.
  template <class T>
  T& state() const {
    return *static_cast<T*>(detail::managed_state(*core_, typeid(T)));
  }

  const Context& context() const;

  std::optional<Window> window(std::string_view label) const;
  std::vector<Window> windows() const;

  // Main thread only: creates a web-view window. `settled`, if given, hears
  // on the main thread how its first load ends.
  Result<Window> create_window(const WindowRequest& request,
                               std::function<void(LoadOutcome)> settled = {}) const;

  // Main thread only: installs `menu` as the application menu, shown in every
  // window, and releases the one installed before. Fails, leaving the previous
  // menu in place, when the platform cannot express it.
  Result<void> set_menu(const Menu& menu) const;
  // Main thread only: zooms the page of window `window` one step as a
  // browser does, and keeps the level for the page's origin across runs when
  // it is one of the program's own (the permission table admits it).
  void change_zoom(std::string_view window, ZoomChange change) const;
  // Main thread only: opens the find bar of window `window`, the focus in it.
  void show_find_bar(std::string_view window) const;
  // Adds a handler for every menu event of the application (any thread).
  void on_menu_event(MenuHandler handler) const;
  // Adds a handler (any thread) that hears, on the main thread, of every load
  // the network failed, in any window, before Window::load answers for it.
  void on_load_failed(FailedLoadHandler handler) const;

  // Runs `task` on the main thread, after the current event.
  void run_on_main(std::function<void()> task) const;

  // Application events. listen works from any thread; the handler runs on the
  // main thread for every event of that name emitted to all listeners.
  EventId listen(std::string event, EventHandler handler) const;
  void unlisten(EventId id) const;
  // Any thread. Delivery happens on the main thread after this returns:
  // emit reaches native listeners and the pages of every window; emit_to only
  // the pages of the window labelled `target` (nothing when it is gone).
  // An invalid event name is an error and nothing is delivered.
  Result<void> emit(std::string_view event, nlohmann::json payload) const;
  Result<void> emit_to(std::string_view target, std::string_view event,
                       nlohmann::json payload) const;

  // Ends the event loop; the run call then returns.
  void quit() const;

 private:
  friend struct detail::CoreAccess;
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace shell
