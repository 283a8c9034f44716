#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/handlers.hpp"
#include "core/operation.hpp"
#include "core/window_registry.hpp"
#include "events/event_bus.hpp"
#include "menu/page_first_keys.hpp"
#include "policy/power_answers.hpp"
#include "resources/resource_table.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/menu.hpp"
#include "shell/page_process.hpp"

namespace shell::detail {

// Everything the running application shares between threads. The context,
// the state map and the catalogue are fixed before the event loop starts; the
// window registry and the event bus guard themselves; the resource table is
// the main thread's.
struct WindowKeeper;  // memory/window_keeper.cpp
struct ZoomKeeper;    // memory/zoom.hpp

struct AppCore {
  Context context;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state;
  Catalogue operations;
  EventBus events;
  WindowRegistry windows;
  ResourceTable resources;  // what pages made, by the web view that made it
  // Calls answered later, by the web view that made them; main thread only.
  std::map<std::string, std::size_t, std::less<>> pending_calls;
  // The answers remembered from permission prompts (the backend reads and
  // writes their file); main thread only.
  PowerAnswers power_answers;
  // The remembered windows' saved states; main thread only.
  std::shared_ptr<WindowKeeper> window_keeper;
  std::shared_ptr<ZoomKeeper> zoom_keeper;  // the kept page zoom levels; main thread only
  // The installed menu's keys that pages see first; main thread only.
  std::vector<PageFirstKey> page_first_keys;

  // What the program asked to hear. They take the handle as an argument: one
  // held here would keep the core alive forever.
  Handlers<const AppHandle&, const MenuEvent&> menu_handlers;
  Handlers<const AppHandle&, const FailedLoad&> failed_load_handlers;
  Handlers<const AppHandle&, const PageProcessEvent&> page_process_handlers;
  // Told each later launch's arguments by the single-instance facility,
  // before its own callback runs (the deep link is one).
  Handlers<const AppHandle&, const std::vector<std::string>&> launch_observers;
};

// How the shell's own rows and facilities reach the services behind a
// handle; nothing outside shell/src sees this.
struct CoreAccess {
  static AppCore& of(const AppHandle& app) { return *app.core_; }
};
inline AppCore& core_of(const AppHandle& app) { return CoreAccess::of(app); }

}  // namespace shell::detail
