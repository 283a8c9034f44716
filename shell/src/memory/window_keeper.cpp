/*
 * Carries window geometry from one run to the next. start loads the saved states and has to come
 * before restore, which applies them and queues the positions for place_restored. While the loop
 * runs, geometry_changed records windows and saves through a worker; save_at_exit writes directly.
 * Both ways draw from one generation counter, so the exit write outranks worker writes that are
 * still unfinished.
 */
#include "memory/window_keeper.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backend/app.hpp"
#include "backend/window.hpp"
#include "backend/window_changes.hpp"
#include "backend/window_queries.hpp"
#include "memory/small_file.hpp"

namespace shell::detail {
namespace {

constexpr auto QUIET = std::chrono::milliseconds(500);

}  // namespace

const WindowConfig* WindowKeeper::remembered(std::string_view label) const {
  for (const auto& config : configs_)
    if (config.label == label && config.remember_state) return &config;
  return nullptr;
}

// Reads what the window shows now into the saved states.
void WindowKeeper::record(std::string_view label) {
  const auto now = backend::window_geometry(label);
  // A window without readable geometry keeps the state saved for it earlier.
  if (!now) return;
  const auto it = saved_.find(label);
  std::optional<WindowGeometry> previous;
  if (it != saved_.end()) previous = it->second;
  saved_.insert_or_assign(std::string(label), to_keep(*now, previous));
  dirty_ = true;
}

void WindowKeeper::record_all() {
  for (const auto& label : windows_.labels())
    if (remembered(label)) record(label);
}

// Hands the saved states to a worker, which writes them beside the file and
// renames them over it.
void WindowKeeper::save() {
  if (file_.empty() || !dirty_) return;
  // Cleared at the hand-over, so another save without a new record starts no worker.
  dirty_ = false;
  save_in_worker(file_, serialise_saved_windows(saved_), ++generation_);
}

void WindowKeeper::start(std::string_view identifier) {
  file_ = data_file(identifier, WINDOW_STATE_FILE);
  if (!file_.empty()) saved_ = parse_saved_windows(read_small_file(file_));
}

WindowConfig WindowKeeper::restore(WindowConfig config) {
  if (!config.remember_state) return config;
  const auto it = saved_.find(config.label);
  if (it == saved_.end()) return config;
  if (!fits_a_monitor(it->second, backend::monitors())) {
    // Forgotten, not just skipped, so the next record of this window starts without a previous
    // state.
    saved_.erase(it);
    return config;
  }
  // A window that comes back maximized or fullscreen is not moved afterwards.
  if (it->second.position && !it->second.maximized && !it->second.fullscreen)
    to_place_.push_back(config.label);
  return restored_config(std::move(config), it->second);
}

void WindowKeeper::place_restored() {
  // The exchange empties the list, so a second call places nothing. States are looked up again
  // because they may have changed since restore.
  for (const auto& label : std::exchange(to_place_, {}))
    if (const auto it = saved_.find(label); it != saved_.end() && it->second.position)
      backend::place_window(label, *it->second.position);
}

void WindowKeeper::geometry_changed(std::string_view label, GeometryChange change) {
  if (!remembered(label)) return;
  // Recorded at once, because the window could be gone by the time a delayed save ran.
  if (change == GeometryChange::closing) {
    record(label);
    return save();
  }
  // Each report moves the save on: it happens once the window has been
  // still for a moment.
  const auto armed = ++armed_;
  // Reports at 0, 200 and 400 ms arm 1, 2 and 3. The timers at 500 and 700 ms find armed_ at 3 and
  // do nothing; the one at 900 ms saves. The counter is shared by all windows, so the last timer
  // has to record every remembered one.
  backend::post_after(QUIET, [weak = weak_from_this(), armed] {
    const auto alive = weak.lock();
    if (!alive || alive->armed_ != armed) return;
    alive->record_all();
    alive->save();
  });
}

void WindowKeeper::save_at_exit() {
  record_all();
  if (file_.empty() || !dirty_) return;
  dirty_ = false;
  write_file_atomically(file_, serialise_saved_windows(saved_), ++generation_);
}

}  // namespace shell::detail
