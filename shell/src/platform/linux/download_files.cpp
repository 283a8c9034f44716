#include "backend/download_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "downloads/download_name.hpp"
#include "paths/paths.hpp"

namespace shell::detail::downloads {
namespace {

// Numbered names tried before giving up on a folder.
constexpr unsigned MAX_TRIES = 10000;

std::string error_text(const char* what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

// mkdir -p, folders made private to the user only where the umask says so.
std::expected<void, std::string> make_folders(const std::string& folder) {
  std::string path;
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    path = folder.substr(0, at);
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
      return std::unexpected(error_text("cannot create", path, errno));
  }
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::unexpected(folder + " is not a folder");
  return {};
}

// Moves without replacing: 0, or the errno. Where the file system has no
// no-replace rename, a hard link does the same (it fails on an existing name),
// and the temporary name is dropped after.
int move_no_replace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

}  // namespace

std::expected<std::string, std::string> reserve_temporary(const std::string& folder) {
  if (!paths::is_absolute(folder)) return std::unexpected("the download folder is not absolute");
  if (auto made = make_folders(folder); !made) return std::unexpected(made.error());
  std::string path = folder + "/.download-XXXXXX.part";
  const int fd = mkstemps(path.data(), 5);
  if (fd < 0) return std::unexpected(error_text("cannot write in", folder, errno));
  close(fd);
  return path;
}

std::expected<std::string, std::string> move_into_place(const std::string& temporary,
                                                        const std::string& folder,
                                                        const std::string& name) {
  for (unsigned n = 0; n < MAX_TRIES; ++n) {
    const auto target = folder + "/" + numbered_name(name, n);
    const int error = move_no_replace(temporary, target);
    if (error == 0) return target;
    if (error != EEXIST) return std::unexpected(error_text("cannot save", target, error));
  }
  return std::unexpected("no free name for " + name + " in " + folder);
}

void discard_temporary(const std::string& temporary) { unlink(temporary.c_str()); }

}  // namespace shell::detail::downloads
