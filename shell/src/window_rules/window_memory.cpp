/*
 * Converts window geometries to and from JSON text and holds the rules for reusing them. Parsing
 * judges each entry by itself and lets only complete ones through; fits_a_monitor then compares
 * such a geometry with the monitors in logical pixels. to_keep chooses the geometry worth saving,
 * and restored_config carries a saved one into a window's configuration.
 */
#include "window_rules/window_memory.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace shell::detail {
namespace {

using nlohmann::json;

// Written by serialise_saved_windows and demanded by parse_saved_windows, so changing it makes
// texts saved earlier read as empty.
constexpr int FORMAT = 1;
// Larger than any screen a window could be restored to: anything above is damage.
constexpr int MAX_EXTENT = 100000;

// Nothing for a missing key, a number written as a fraction (800.0 too), or a value outside low to
// MAX_EXTENT.
std::optional<int> extent(const json& entry, const char* key, int low) {
  const auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  const auto value = it->get<long long>();
  if (value < low || value > MAX_EXTENT) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<WindowGeometry> parse_entry(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  WindowGeometry out;
  const auto width = extent(entry, "width", 1);
  const auto height = extent(entry, "height", 1);
  if (!width || !height) return std::nullopt;
  out.size = {*width, *height};
  const bool has_x = entry.contains("x"), has_y = entry.contains("y");
  // A position needs both coordinates: one alone drops the entry, while neither leaves a valid
  // size without a position.
  if (has_x || has_y) {
    const auto x = extent(entry, "x", -MAX_EXTENT);
    const auto y = extent(entry, "y", -MAX_EXTENT);
    if (!x || !y) return std::nullopt;
    out.position = PhysicalPosition{*x, *y};
  }
  for (auto [key, field] : {std::pair{"maximized", &WindowGeometry::maximized},
                            std::pair{"fullscreen", &WindowGeometry::fullscreen}}) {
    const auto it = entry.find(key);
    // A missing flag keeps the struct's default; one that is not a boolean drops the entry.
    if (it == entry.end()) continue;
    if (!it->is_boolean()) return std::nullopt;
    out.*field = it->get<bool>();
  }
  return out;
}

struct Area {
  int x, y, width, height;
};

Area usable_area(const MonitorFacts& m) {
  // Keeps the divisions below from dividing by zero. A 3840x2160 work area at scale 2 becomes
  // 1920x1080.
  const int scale = std::max(1, m.scale_factor);
  const auto position = m.work_area_position.value_or(m.position);
  const auto size = m.work_area_size.value_or(m.size);
  return {position.x / scale, position.y / scale, size.width / scale, size.height / scale};
}

bool fits(const WindowGeometry& saved, const Area& a) {
  if (saved.size.width > a.width || saved.size.height > a.height) return false;
  if (!saved.position) return true;
  const auto [x, y] = *saved.position;
  // Width of the horizontal overlap, negative when there is none. On an area from 0 to 1920, a
  // window 800 wide at x 1850 shows 70 pixels and fails; at x 1800 it shows 120 and passes. One
  // narrower than MIN_VISIBLE must show its whole width.
  const int visible = std::min(x + saved.size.width, a.x + a.width) - std::max(x, a.x);
  return y >= a.y && y < a.y + a.height && visible >= std::min(MIN_VISIBLE, saved.size.width);
}

}  // namespace

SavedWindows parse_saved_windows(std::string_view text) {
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // so ends in the empty result.
  const auto document = json::parse(text, nullptr, false);
  if (!document.is_object() || document.value("format", 0) != FORMAT) return {};
  const auto windows = document.find("windows");
  if (windows == document.end() || !windows->is_object()) return {};
  SavedWindows out;
  for (const auto& [label, entry] : windows->items())
    if (auto geometry = parse_entry(entry)) out.emplace(label, *geometry);
  return out;
}

std::string serialise_saved_windows(const SavedWindows& saved) {
  json windows = json::object();
  for (const auto& [label, g] : saved) {
    json entry = {{"width", g.size.width},
                  {"height", g.size.height},
                  {"maximized", g.maximized},
                  {"fullscreen", g.fullscreen}};
    if (g.position) {
      entry["x"] = g.position->x;
      entry["y"] = g.position->y;
    }
    windows[label] = std::move(entry);
  }
  return json{{"format", FORMAT}, {"windows", std::move(windows)}}.dump(2) + "\n";
}

bool fits_a_monitor(const WindowGeometry& saved, const std::vector<MonitorFacts>& monitors) {
  return std::ranges::any_of(monitors, [&](const auto& m) { return fits(saved, usable_area(m)); });
}

WindowGeometry to_keep(const WindowGeometry& now, const std::optional<WindowGeometry>& previous) {
  // An 800x600 window now maximised at 1920x1080 is kept as 800x600 with maximized set; without a
  // previous geometry the 1920x1080 is kept.
  if (!(now.maximized || now.fullscreen) || !previous) return now;
  WindowGeometry out = *previous;
  out.maximized = now.maximized;
  out.fullscreen = now.fullscreen;
  return out;
}

WindowConfig restored_config(WindowConfig config, const WindowGeometry& saved) {
  config.width = saved.size.width;
  config.height = saved.size.height;
  config.maximized = saved.maximized;
  config.fullscreen = saved.fullscreen;
  return config;
}

}  // namespace shell::detail
