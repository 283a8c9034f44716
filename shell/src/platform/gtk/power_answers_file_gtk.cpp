#include "platform/gtk/power_answers_file_gtk.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "backend/site_permissions.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/worker.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::gtk {
namespace {

namespace fs = std::filesystem;

fs::path file_path() {
  return fs::path(g_get_user_data_dir()) / state().context->identity.identifier /
         "permissions.json";
}

// What is being written, and the text to write after it.
struct Writes {
  bool busy = false;
  std::optional<std::string> next;
};

Writes& writes() {
  static Writes w;
  return w;
}

// On a worker. True when the file holds `text`.
bool write_whole(const fs::path& path, const std::string& text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  auto temporary = path;
  temporary += ".new";
  {
    // not on the loop: runs on GIO's worker pool.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) return false;
  }
  fs::rename(temporary, path, error);
  return !error;
}

void write_next() {
  auto& w = writes();
  if (w.busy || !w.next) return;
  w.busy = true;
  glib::run_in_worker(
      nullptr,
      [path = file_path(), text = std::exchange(w.next, std::nullopt).value()] {
        return write_whole(path, text);
      },
      [](bool written) {
        if (!written) g_warning("remembered permissions: the file could not be written");
        writes().busy = false;
        write_next();
      });
}

}  // namespace

void load_power_answers_file() {
  // A new run starts from the file alone: the core's answers start empty.
  glib::run_in_worker(
      nullptr,
      [path = file_path()] {
        // not on the loop: runs on GIO's worker pool.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
      },
      [](std::string text) {
        if (auto* d = delegate()) d->power_answers_read(text);
      });
}

void save_power_answers_file(std::string text) {
  writes().next = std::move(text);
  write_next();
}

}  // namespace shell::gtk

namespace shell::detail::backend {

void save_power_answers(std::string text) { gtk::save_power_answers_file(std::move(text)); }

}  // namespace shell::detail::backend
