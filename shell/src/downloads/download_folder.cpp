#include "downloads/download_folder.hpp"

namespace shell::detail::downloads {

std::expected<std::string, std::string> download_folder(const paths::Environment& env) {
  // user-dirs.dirs setting the folder to the home folder means "none" there.
  if (auto set = paths::base_directory(paths::BaseDirectory::downloads, env, "")) return *set;
  auto home = paths::base_directory(paths::BaseDirectory::home, env, "");
  if (!home) return home;
  return paths::join({*home, "Downloads"});
}

}  // namespace shell::detail::downloads
