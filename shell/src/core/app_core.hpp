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

#include "core/window_registry.hpp"
#include "events/event_bus.hpp"
#include "ops/catalogue.hpp"
#include "resources/resource_table.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/menu.hpp"

namespace shell::detail {

// Everything the running application shares between threads. The context,
// the state map and the catalogue are fixed before the event loop starts; the
// window registry and the event bus guard themselves; the resource table is
// the main thread's.
struct AppCore {
  Context context;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state;
  Catalogue operations;
  EventBus events;
  WindowRegistry windows;
  ResourceTable resources;  // what pages made, by the web view that made it
  // Calls answered later, by the web view that made them; main thread only.
  std::map<std::string, std::size_t, std::less<>> pending_calls;

  mutable std::mutex menu_lock;
  std::vector<MenuHandler> menu_handlers;

  mutable std::mutex failed_load_lock;
  std::vector<FailedLoadHandler> failed_load_handlers;

  // Told each later launch's arguments by the single-instance facility,
  // before its own callback runs (the deep link is one). They take the
  // handle as an argument: one held here would keep the core alive forever.
  mutable std::mutex launch_lock;
  std::vector<std::function<void(const AppHandle&, const std::vector<std::string>&)>>
      launch_observers;

  // The deep-link facility's most recent links.
  mutable std::mutex links_lock;
  std::vector<std::string> current_links;
};

// The backend reports a window that is gone: it leaves the registry and its
// pages' listeners die with it.
void forget_window(AppCore& core, const void* native);

}  // namespace shell::detail
