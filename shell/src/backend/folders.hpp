#pragma once

// Where the platform keeps the user's and the application's folders. The
// answer may need the platform's own settings read from a file: off the main
// thread, except for the application's own folders (app_*), which read none.

#include <expected>
#include <string>
#include <string_view>

#include "paths/paths.hpp"

namespace shell::detail::backend {

// The folder of kind `which`, absolute and normalized; `identifier` names the
// application's own folders. An error says why the platform has none.
std::expected<std::string, std::string> base_directory(paths::BaseDirectory which,
                                                       std::string_view identifier);
// Where downloads go; never the home folder itself.
std::expected<std::string, std::string> download_folder();

}  // namespace shell::detail::backend
