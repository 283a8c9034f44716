/*
 * Moves page zoom through ZOOM_STEPS and remembers the chosen level by origin. change applies the
 * next level, then stores and saves it; page_committed brings the stored level back when a page
 * arrives. Both ask kept_origin whether the page has a level to keep, and both work on the levels
 * that start loaded from the file.
 */
#include "memory/zoom.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "backend/page_zoom.hpp"
#include "backend/window.hpp"
#include "backend/window_changes.hpp"
#include "backend/window_queries.hpp"
#include "memory/small_file.hpp"
#include "shell/permissions.hpp"
#include "shell/url.hpp"

namespace shell::detail {
namespace {

constexpr double CLOSE = 0.005;  // levels this near are one

}  // namespace

double next_zoom(double current, ZoomChange change) {
  switch (change) {
    case ZoomChange::reset:
      return 1.0;
    case ZoomChange::in:
      // Takes the first match, so ZOOM_STEPS has to be in ascending order. At 0.998 the bound is
      // 1.003, so a step of 1.0 counts as reached and a larger one is chosen. Past the last step
      // the largest is returned.
      for (const double step : ZOOM_STEPS)
        if (step > current + CLOSE) return step;
      return std::ranges::max(ZOOM_STEPS);
    case ZoomChange::out:
      for (auto it = std::rbegin(ZOOM_STEPS); it != std::rend(ZOOM_STEPS); ++it)
        if (*it < current - CLOSE) return *it;
      return std::ranges::min(ZOOM_STEPS);
  }
  return 1.0;
}

ZoomLevels parse_zoom_levels(std::string_view text) {
  // Parses without exceptions: broken text gives a discarded value, which is not an object, so the
  // result is empty.
  const auto document = nlohmann::json::parse(text, nullptr, false);
  ZoomLevels out;
  if (!document.is_object()) return out;
  const auto levels = document.find("levels");
  if (levels == document.end() || !levels->is_object()) return out;
  for (const auto& [origin, level] : levels->items()) {
    // Drops only the bad entry; the other origins keep their levels.
    if (!level.is_number()) continue;
    const double value = level.get<double>();
    if (value >= std::ranges::min(ZOOM_STEPS) - CLOSE &&
        value <= std::ranges::max(ZOOM_STEPS) + CLOSE)
      out.emplace(origin, value);
  }
  return out;
}

std::string serialise_zoom_levels(const ZoomLevels& levels) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [origin, level] : levels) out[origin] = level;
  return nlohmann::json{{"levels", std::move(out)}}.dump(2) + "\n";
}

// The origin whose level is kept, or nothing for a page that is not the program's own.
std::optional<std::string> ZoomKeeper::kept_origin(std::string_view label,
                                                   std::string_view url) const {
  const auto parsed = parse_url(url);
  if (!parsed) return std::nullopt;
  const std::string origin = parsed->origin();
  // An opaque origin, such as that of a data: page, is written "null"; keeping it would make
  // unrelated pages share one level.
  if (origin == "null") return std::nullopt;
  const CallSite site{std::string(parsed->href()), std::string(label), std::string(label)};
  // The permission table decides what is the program's own: a page admitted for no call has no
  // level kept.
  if (!admits_any(table_, site)) return std::nullopt;
  return origin;
}

void ZoomKeeper::save() {
  if (file_.empty()) return;
  save_in_worker(file_, serialise_zoom_levels(levels_), ++generation_);
}

void ZoomKeeper::start(std::string_view identifier) {
  file_ = data_file(identifier, ZOOM_FILE);
  if (!file_.empty()) levels_ = parse_zoom_levels(read_small_file(file_));
}

void ZoomKeeper::page_committed(std::string_view label, std::string_view url) {
  const auto origin = kept_origin(label, url);
  const auto it = origin ? levels_.find(*origin) : levels_.end();
  // A page with no kept level is set to 1.0, so that it does not inherit the zoom of the page
  // before it.
  const double level = it != levels_.end() ? it->second : 1.0;
  // The tolerance is 0.0005, tighter than CLOSE, so a view at 1.004 is still put back to 1.0 while
  // rounding noise causes no call.
  if (const auto current = backend::zoom_level(label);
      current && std::abs(*current - level) > CLOSE / 10)
    backend::set_zoom(label, level);
}

void ZoomKeeper::change(std::string_view label, ZoomChange change) {
  const auto current = backend::zoom_level(label);
  if (!current) return;
  const double level = next_zoom(*current, change);
  // Applied before the origin is looked at, so other pages zoom too; their level is just not
  // remembered.
  backend::set_zoom(label, level);
  const auto state = backend::query(label);
  if (!state) return;
  const auto origin = kept_origin(label, state->url);
  if (!origin) return;
  // The default level is not kept: a page at 100 % follows any later default.
  if (std::abs(level - 1.0) < CLOSE)
    levels_.erase(*origin);
  else
    levels_.insert_or_assign(*origin, level);
  // Also runs after an erase, so that the file forgets an origin set back to the default.
  save();
}

}  // namespace shell::detail
