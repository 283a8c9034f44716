#include "core/page_loads.hpp"

#include "core/app_core.hpp"
#include "shell/app.hpp"

namespace shell::detail {

void report_failed_page_load(const std::shared_ptr<AppCore>& core, const FailedPageLoad& load) {
  std::vector<PageLoadHandler> handlers;
  {
    // Copied so that a handler may register another without deadlock.
    std::lock_guard lock(core->page_load_lock);
    handlers = core->page_load_handlers;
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
