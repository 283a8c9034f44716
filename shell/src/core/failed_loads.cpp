#include "core/failed_loads.hpp"

#include "core/app_core.hpp"
#include "shell/app.hpp"

namespace shell::detail {

void report_failed_load(const std::shared_ptr<AppCore>& core, const FailedLoad& load) {
  std::vector<FailedLoadHandler> handlers;
  {
    // Copied so that a handler may register another without deadlock.
    std::lock_guard lock(core->failed_load_lock);
    handlers = core->failed_load_handlers;
  }
  const AppHandle app(core);
  for (const auto& handler : handlers) {
    // Called from a GLib signal: nothing may escape into C.
    try {
      handler(app, load);
    } catch (...) {
    }
  }
}

}  // namespace shell::detail
