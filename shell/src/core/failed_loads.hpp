#pragma once

#include <memory>

#include "shell/window.hpp"

namespace shell::detail {

struct AppCore;

// Hands a failed load to every registered handler; main thread.
void report_failed_load(const std::shared_ptr<AppCore>& core, const FailedLoad& load);

}  // namespace shell::detail
