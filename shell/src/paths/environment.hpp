#pragma once

#include "paths/paths.hpp"

namespace shell::detail::paths {

// This process's environment, home folder and user-dirs.dirs, read now.
Environment current_environment();

}  // namespace shell::detail::paths
