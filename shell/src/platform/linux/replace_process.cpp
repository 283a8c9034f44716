#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "backend/program.hpp"

namespace shell::detail::backend {

std::string replace_process(std::string_view relative, char** argv) {
  std::error_code error;
  // The executable itself, wherever it was started from (a link in PATH, a
  // relative path): argv[0] says how it was called, not where it is.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "cannot find this executable: " + error.message();
  const auto program = (self.parent_path() / relative).lexically_normal();
  execv(program.c_str(), argv);
  return program.string() + ": " + std::strerror(errno);
}

}  // namespace shell::detail::backend
