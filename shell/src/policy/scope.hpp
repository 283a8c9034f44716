#pragma once

#include <string_view>

#include "shell/permissions.hpp"

namespace shell::detail {

// Does `scope` admit `url`? The URL is parsed first and its serialised form is
// matched, so "HTTPS://Host" and "https://host/" are judged alike. A URL that
// does not parse, or that a deny pattern matches, is refused; otherwise one
// allow pattern must match. Patterns are globs: '*' matches any run of bytes.
bool scope_admits(const Scope& scope, std::string_view url);

}  // namespace shell::detail
