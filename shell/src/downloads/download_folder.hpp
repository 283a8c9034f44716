#pragma once

// Where downloads go: the user's download folder as the XDG user folders name
// it, or ~/Downloads when none is set. Never the home folder itself, where a
// download would sit among the user's dot files. Text only.

#include <expected>
#include <string>

#include "paths/paths.hpp"

namespace shell::detail::downloads {

std::expected<std::string, std::string> download_folder(const paths::Environment& env);

}  // namespace shell::detail::downloads
