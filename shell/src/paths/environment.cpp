#include "paths/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace shell::detail::paths {

namespace {

constexpr const char* VARIABLES[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_CACHE_HOME",
                                     "XDG_STATE_HOME",  "XDG_RUNTIME_DIR", "TMPDIR"};
// user-dirs.dirs is a handful of lines; anything longer is not one.
constexpr std::streamsize MAX_USER_DIRS = 64 * 1024;

// An empty HOME counts as unset and the user database is asked instead. If both fail the result is
// empty, which home_of later refuses.
std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::string buffer(16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir)
    return found->pw_dir;
  return {};
}

}  // namespace

Environment current_variables() {
  Environment env;
  for (const char* name : VARIABLES)
    if (const char* value = std::getenv(name)) env.variables.emplace(name, value);
  env.home = home_folder();
  return env;
}

Environment current_environment() {
  auto env = current_variables();
  auto config = base_directory(BaseDirectory::config, env, "");
  if (config) {
    // not on the loop: callers run it on a worker (downloads, path.resolve_directory).
    std::ifstream file(*config + "/user-dirs.dirs", std::ios::binary);
    if (file) {
      std::string text(MAX_USER_DIRS, '\0');
      file.read(text.data(), MAX_USER_DIRS);
      text.resize(static_cast<std::size_t>(file.gcount()));
      env.user_dirs = std::move(text);
    }
  }
  return env;
}

}  // namespace shell::detail::paths
