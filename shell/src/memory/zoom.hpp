#pragma once

// Page zoom as in a browser: fixed steps, and the level kept per origin for
// the program's own origins (those the permission table admits), across runs.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/context.hpp"
#include "shell/window.hpp"

namespace shell::detail {

inline constexpr double ZOOM_STEPS[] = {0.67, 0.75, 0.8,  0.9, 1.0, 1.1,
                                        1.25, 1.5,  1.75, 2.0, 2.5, 3.0};

// The level after `change` from `current`: the next step up or down (from a
// level between steps, the nearest in that direction), 1 for a reset.
double next_zoom(double current, ZoomChange change);

using ZoomLevels = std::map<std::string, double, std::less<>>;  // by origin
// Levels outside the steps' range, and entries that are not numbers, are left out.
ZoomLevels parse_zoom_levels(std::string_view text);
std::string serialise_zoom_levels(const ZoomLevels& levels);

// The levels kept for the program's own origins. Main thread only.
class ZoomKeeper {
 public:
  // `table` is the application's, and outlives the keeper.
  explicit ZoomKeeper(const PermissionTable& table) : table_(table) {}

  // Before the event loop: reads the kept levels from the data folder of
  // the application `identifier`.
  void start(std::string_view identifier);
  // The backend's report of a page committed in window `label`: it gets the
  // level kept for its origin, or 1.
  void page_committed(std::string_view label, std::string_view url);
  // The window's level steps by `change`, and is kept for its page's origin.
  void change(std::string_view label, ZoomChange change);

 private:
  std::optional<std::string> kept_origin(std::string_view label, std::string_view url) const;
  void save();

  const PermissionTable& table_;
  std::string file_;  // empty when the data folder is unknown: nothing is kept
  ZoomLevels levels_;
  std::uint64_t generation_ = 0;
};

// The file, in the application's data folder.
inline constexpr std::string_view ZOOM_FILE = "zoom.json";

}  // namespace shell::detail
