// The XDG base and user folders (paths/paths.hpp holds their rules).
#include "backend/folders.hpp"

#include "downloads/download_folder.hpp"
#include "paths/environment.hpp"

namespace shell::detail::backend {
namespace {

bool is_application_folder(paths::BaseDirectory which) {
  using enum paths::BaseDirectory;
  return which == app_config || which == app_data || which == app_local_data ||
         which == app_cache || which == app_log;
}

}  // namespace

std::expected<std::string, std::string> base_directory(paths::BaseDirectory which,
                                                       std::string_view identifier) {
  // The application's folders come from the variables alone; the user's
  // named folders need user-dirs.dirs (a file).
  const auto env =
      is_application_folder(which) ? paths::current_variables() : paths::current_environment();
  return paths::base_directory(which, env, identifier);
}

std::expected<std::string, std::string> download_folder() {
  return downloads::download_folder(paths::current_environment());
}

}  // namespace shell::detail::backend
