#pragma once

// What the backend offers for a window's web process. Main thread only; a
// call about a window that is gone does nothing. The backend reports every
// change through its delegate.

#include <functional>
#include <string>
#include <string_view>

#include "shell/page_process.hpp"

namespace shell::detail::backend {

void end_page_process(std::string_view label);
void show_page_notice(std::string_view label, const PageNotice& notice,
                      std::function<void(const std::string&)> chosen);
void hide_page_notice(std::string_view label);

}  // namespace shell::detail::backend
