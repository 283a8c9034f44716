#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "core/handlers.hpp"
#include "core/operation.hpp"
#include "core/pending_calls.hpp"
#include "core/remembered_powers.hpp"
#include "events/event_bus.hpp"
#include "memory/window_keeper.hpp"
#include "memory/zoom.hpp"
#include "menu/page_first_keys.hpp"
#include "registry/window_registry.hpp"
#include "resources/resource_table.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/menu.hpp"
#include "shell/page_process.hpp"

namespace shell::detail {

using ManagedState = std::unordered_map<std::type_index, std::shared_ptr<void>>;

// The running application's services, each the owner of its own state. The
// context, the managed state and the catalogue are fixed when it is made;
// the window registry, the event bus and the handler lists guard
// themselves; the rest is the main thread's.
class AppCore {
 public:
  explicit AppCore(Context context = {}, Catalogue operations = {}, ManagedState state = {})
      : context_(std::move(context)),
        operations_(std::move(operations)),
        state_(std::move(state)),
        powers_(context_.permissions),
        window_keeper_(std::make_shared<WindowKeeper>(context_.windows, windows_)),
        zoom_keeper_(context_.permissions) {}
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  const Context& context() const { return context_; }
  const Catalogue& operations() const { return operations_; }
  // What Builder::manage and the facilities placed, by type; nullptr for none.
  void* state(std::type_index type) const {
    const auto it = state_.find(type);
    return it == state_.end() ? nullptr : it->second.get();
  }

  EventBus& events() { return events_; }
  WindowRegistry& windows() { return windows_; }
  const WindowRegistry& windows() const { return windows_; }
  ResourceTable& resources() { return resources_; }  // what pages made, by web view
  PendingCalls& pending_calls() { return pending_calls_; }
  RememberedPowers& powers() { return powers_; }
  PageFirstKeys& page_first_keys() { return page_first_keys_; }
  // What the program keeps across runs (memory/).
  WindowKeeper& window_keeper() { return *window_keeper_; }
  ZoomKeeper& zoom_keeper() { return zoom_keeper_; }

  // What the program asked to hear. They take the handle as an argument: one
  // held here would keep the core alive forever.
  Handlers<const AppHandle&, const MenuEvent&>& menu_handlers() { return menu_handlers_; }
  Handlers<const AppHandle&, const FailedLoad&>& failed_load_handlers() {
    return failed_load_handlers_;
  }
  Handlers<const AppHandle&, const PageProcessEvent&>& page_process_handlers() {
    return page_process_handlers_;
  }
  // Told each later launch's arguments by the single-instance facility,
  // before its own callback runs (the deep link is one).
  Handlers<const AppHandle&, const std::vector<std::string>&>& launch_observers() {
    return launch_observers_;
  }

  // Once the loop has ended: the handlers may hold the application's handle,
  // and letting go of them lets the core go too.
  void release_handlers() {
    events_.clear();
    menu_handlers_.clear();
    failed_load_handlers_.clear();
    page_process_handlers_.clear();
    launch_observers_.clear();
  }

 private:
  const Context context_;
  const Catalogue operations_;
  const ManagedState state_;
  EventBus events_;
  WindowRegistry windows_;
  ResourceTable resources_;
  PendingCalls pending_calls_;
  RememberedPowers powers_;
  PageFirstKeys page_first_keys_;
  // Shared: a pending save holds it weakly.
  std::shared_ptr<WindowKeeper> window_keeper_;
  ZoomKeeper zoom_keeper_;
  Handlers<const AppHandle&, const MenuEvent&> menu_handlers_;
  Handlers<const AppHandle&, const FailedLoad&> failed_load_handlers_;
  Handlers<const AppHandle&, const PageProcessEvent&> page_process_handlers_;
  Handlers<const AppHandle&, const std::vector<std::string>&> launch_observers_;
};

// How the shell's own rows and facilities reach the services behind a
// handle; nothing outside shell/src sees this.
struct CoreAccess {
  static AppCore& of(const AppHandle& app) { return *app.core_; }
};
inline AppCore& core_of(const AppHandle& app) { return CoreAccess::of(app); }

}  // namespace shell::detail
