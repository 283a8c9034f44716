/*
 * Passes a failed load to the program's handlers, with a handle made for the call.
 */
#include "core/failed_loads.hpp"

#include "core/app_core.hpp"
#include "shell/app.hpp"

namespace shell::detail {

void report_failed_load(const std::shared_ptr<AppCore>& core, const FailedLoad& load) {
  core->failed_load_handlers.call(AppHandle(core), load);
}

}  // namespace shell::detail
