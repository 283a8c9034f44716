#pragma once

#include "paths/paths.hpp"

namespace shell::detail::paths {

// This process's environment, home folder and user-dirs.dirs, read now.
// It reads a file: off the main thread.
Environment current_environment();
// The same without user-dirs.dirs: enough for every folder but the user's
// named ones (desktop, downloads, ...), and reads no file.
Environment current_variables();

}  // namespace shell::detail::paths
