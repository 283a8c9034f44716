#pragma once

#include <memory>

#include "shell/window.hpp"

namespace shell::detail {

struct AppCore;

// Hands a failed load a page started itself to every registered handler;
// main thread.
void report_failed_page_load(const std::shared_ptr<AppCore>& core, const FailedPageLoad& load);

}  // namespace shell::detail
