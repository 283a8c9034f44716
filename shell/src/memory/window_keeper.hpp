#pragma once

// Keeps the state of the windows whose configuration asks for it
// (rememberState) in the application's data folder, and gives it back at the
// next start. Main thread only, except where a method says otherwise.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/window_geometry.hpp"
#include "registry/window_registry.hpp"
#include "shell/context.hpp"
#include "window_rules/window_memory.hpp"

namespace shell::detail {

class WindowKeeper : public std::enable_shared_from_this<WindowKeeper> {
 public:
  // `configs` and `windows` are the application's, and outlive the keeper.
  WindowKeeper(const std::vector<WindowConfig>& configs, const WindowRegistry& windows)
      : configs_(configs), windows_(windows) {}

  // Before the event loop: reads the saved states from the data folder of
  // the application `identifier`. A missing or damaged file gives none.
  void start(std::string_view identifier);
  // The configuration the window is to be made from: the saved state applied
  // when there is one that fits a monitor, else `config` as it is.
  WindowConfig restore(WindowConfig config);
  // Once the restored windows are shown: puts them where they were, where the
  // platform lets a program place its windows.
  void place_restored();
  // The backend's report (through its delegate). Saves after a quiet moment,
  // never on every event.
  void geometry_changed(std::string_view label, GeometryChange change);
  // After the loop has ended, with the windows still there: saves what they
  // show, waiting for the file.
  void save_at_exit();

 private:
  const WindowConfig* remembered(std::string_view label) const;
  void record(std::string_view label);
  void record_all();
  void save();

  const std::vector<WindowConfig>& configs_;
  const WindowRegistry& windows_;
  std::string file_;  // empty when the data folder is unknown: nothing is kept
  SavedWindows saved_;
  // The windows restored at start whose position is still to be applied.
  std::vector<std::string> to_place_;
  std::uint64_t generation_ = 0;  // of the latest state handed to a writer
  std::uint64_t armed_ = 0;       // the change the pending quiet-moment save is for
  bool dirty_ = false;
};

// The file, in the application's data folder.
inline constexpr std::string_view WINDOW_STATE_FILE = "window-state.json";

}  // namespace shell::detail
