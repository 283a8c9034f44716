/*
 * Reads and replaces small files. A write goes to a temporary file named by process id and
 * generation, so that concurrent writes with different generations do not share one, and is then
 * renamed over the target. The map of written generations decides under the lock whether a
 * finished write is still wanted.
 */
#include "memory/small_file.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "backend/app.hpp"
#include "paths/environment.hpp"

namespace shell::detail {
namespace {

constexpr std::streamsize MAX_FILE = 256 * 1024;

// Held across both the generation check and the rename, so no other write in this process can slip
// in between.
std::mutex write_lock;
std::map<std::string, std::uint64_t> written;  // the generation in place, by file

}  // namespace

void write_file_atomically(const std::string& file, const std::string& text,
                           std::uint64_t generation) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(file);
  fs::create_directories(target.parent_path(), ec);
  const auto temp =
      target.string() + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(generation);
  {
    // not on the loop: a worker, or after the loop has ended
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // One check covers opening, writing and flushing, since a failed stream stays failed; the
    // target is untouched at this point.
    if (!out.flush()) {
      fs::remove(temp, ec);
      return;
    }
  }
  const std::lock_guard lock(write_lock);
  // With generation 3 in place, a late 2 is dropped. An unknown file starts at 0, so generations
  // have to begin at 1.
  if (generation <= written[file]) {
    fs::remove(temp, ec);
    return;
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return;
  }
  written[file] = generation;
}

std::string read_small_file(const std::string& file) {
  // not on the loop: before the loop starts
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // The extra byte tells a file of exactly 262144 bytes, which is returned, from a longer one,
  // which gives an empty string.
  std::string text(MAX_FILE + 1, '\0');
  in.read(text.data(), MAX_FILE + 1);
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text.size() > static_cast<std::size_t>(MAX_FILE) ? std::string() : text;
}

std::string data_file(std::string_view identifier, std::string_view name) {
  const auto folder = paths::base_directory(paths::BaseDirectory::app_data,
                                            paths::current_environment(), std::string(identifier));
  return folder ? *folder + "/" + std::string(name) : std::string();
}

void save_in_worker(std::string file, std::string text, std::uint64_t generation) {
  // The task owns its strings, so the caller may change its state while the write is under way.
  backend::run_in_worker([file = std::move(file), text = std::move(text),
                          generation] { write_file_atomically(file, text, generation); },
                         [] {});
}

}  // namespace shell::detail
