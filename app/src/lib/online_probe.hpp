#pragma once

#include <string_view>

#include "shell/runtime.hpp"

namespace qv {

// co_await is_online(url): does `url` answer with a status from 200 to 399
// within 2 seconds, redirects included? Every failure is false.
shell::Answer<bool> is_online(std::string_view url);

}  // namespace qv
