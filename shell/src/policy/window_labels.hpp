#pragma once

// The labels of windows nobody named: those the program opens on its own (New
// Window) and those the backend makes for a page's new-window request. One
// rule, so that both look alike: "view-" and a fresh UUID.

#include <string>
#include <string_view>

namespace shell::detail {

std::string unnamed_window_label(std::string_view uuid);

}  // namespace shell::detail
