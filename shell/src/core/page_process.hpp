#pragma once

#include <memory>

#include "shell/page_process.hpp"

namespace shell::detail {

struct AppCore;

// The backend reports a change of a window's web process: handed to every
// handler the program registered; main thread.
void report_page_process(const std::shared_ptr<AppCore>& core, const PageProcessEvent& event);

}  // namespace shell::detail
