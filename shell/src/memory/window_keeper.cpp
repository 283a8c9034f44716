#include "memory/window_keeper.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "backend/app.hpp"
#include "backend/window.hpp"
#include "backend/window_changes.hpp"
#include "backend/window_geometry.hpp"
#include "backend/window_queries.hpp"
#include "core/app_core.hpp"
#include "memory/small_file.hpp"
#include "paths/environment.hpp"
#include "window_rules/window_memory.hpp"

namespace shell::detail {

struct WindowKeeper {
  std::string file;  // empty when the data folder is unknown: nothing is kept
  SavedWindows saved;
  // The windows restored at start whose position is still to be applied.
  std::vector<std::string> to_place;
  std::uint64_t generation = 0;  // of the latest state handed to a writer
  std::uint64_t armed = 0;       // the change the pending quiet-moment save is for
  bool dirty = false;
};

namespace {

constexpr auto QUIET = std::chrono::milliseconds(500);
const WindowConfig* remembered_config(const AppCore& core, std::string_view label) {
  for (const auto& config : core.context().windows)
    if (config.label == label && config.remember_state) return &config;
  return nullptr;
}

// Reads what each remembered window shows now into the saved states.
void record(AppCore& core, std::string_view label) {
  auto& keeper = *core.window_keeper();
  const auto now = backend::window_geometry(label);
  if (!now) return;
  const auto it = keeper.saved.find(label);
  std::optional<WindowGeometry> previous;
  if (it != keeper.saved.end()) previous = it->second;
  keeper.saved.insert_or_assign(std::string(label), to_keep(*now, previous));
  keeper.dirty = true;
}

void record_all(AppCore& core) {
  for (const auto& label : core.windows().labels())
    if (remembered_config(core, label)) record(core, label);
}

// Hands the saved states to a worker, which writes them beside the file and
// renames them over it.
void save(AppCore& core) {
  auto& keeper = *core.window_keeper();
  if (keeper.file.empty() || !keeper.dirty) return;
  keeper.dirty = false;
  backend::run_in_worker(
      [file = keeper.file, text = serialise_saved_windows(keeper.saved),
       generation = ++keeper.generation] { write_file_atomically(file, text, generation); },
      [] {});
}

}  // namespace

void start_window_keeper(AppCore& core) {
  core.window_keeper() = std::make_shared<WindowKeeper>();
  const auto folder =
      paths::base_directory(paths::BaseDirectory::app_data, paths::current_environment(),
                            core.context().identity.identifier);
  if (!folder) return;
  core.window_keeper()->file = *folder + "/" + std::string(WINDOW_STATE_FILE);
  core.window_keeper()->saved = parse_saved_windows(read_small_file(core.window_keeper()->file));
}

WindowConfig restore_window(AppCore& core, WindowConfig config) {
  if (!core.window_keeper() || !config.remember_state) return config;
  auto& keeper = *core.window_keeper();
  const auto it = keeper.saved.find(config.label);
  if (it == keeper.saved.end()) return config;
  if (!fits_a_monitor(it->second, backend::monitors())) {
    keeper.saved.erase(it);
    return config;
  }
  if (it->second.position && !it->second.maximized && !it->second.fullscreen)
    keeper.to_place.push_back(config.label);
  return restored_config(std::move(config), it->second);
}

void place_restored_windows(AppCore& core) {
  if (!core.window_keeper()) return;
  auto& keeper = *core.window_keeper();
  for (const auto& label : std::exchange(keeper.to_place, {}))
    if (const auto it = keeper.saved.find(label); it != keeper.saved.end() && it->second.position)
      backend::place_window(label, *it->second.position);
}

void window_geometry_changed(AppCore& core, std::string_view label, GeometryChange change) {
  if (!core.window_keeper() || !remembered_config(core, label)) return;
  auto& keeper = *core.window_keeper();
  if (change == GeometryChange::closing) {
    record(core, label);
    return save(core);
  }
  // Each report moves the save on: it happens once the window has been
  // still for a moment. The keeper lives in the core, so a live keeper means
  // a live core.
  const auto armed = ++keeper.armed;
  backend::post_after(QUIET, [weak = std::weak_ptr(core.window_keeper()), core = &core, armed] {
    const auto alive = weak.lock();
    if (!alive || alive->armed != armed) return;
    record_all(*core);
    save(*core);
  });
}

void save_windows_at_exit(AppCore& core) {
  if (!core.window_keeper()) return;
  auto& keeper = *core.window_keeper();
  record_all(core);
  if (keeper.file.empty() || !keeper.dirty) return;
  keeper.dirty = false;
  write_file_atomically(keeper.file, serialise_saved_windows(keeper.saved), ++keeper.generation);
}

}  // namespace shell::detail
