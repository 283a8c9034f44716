#include "memory/zoom.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "backend/app.hpp"
#include "backend/page_zoom.hpp"
#include "backend/window.hpp"
#include "backend/window_changes.hpp"
#include "backend/window_queries.hpp"
#include "core/app_core.hpp"
#include "memory/small_file.hpp"
#include "paths/environment.hpp"
#include "shell/app.hpp"
#include "shell/url.hpp"

namespace shell::detail {
namespace {

constexpr double CLOSE = 0.005;  // levels this near are one

// The origin whose level is kept, or nothing for a page that is not the program's own.
std::optional<std::string> kept_origin(const AppCore& core, std::string_view label,
                                       std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed) return std::nullopt;
  const std::string origin = parsed->origin();
  if (origin == "null") return std::nullopt;
  const CallSite site{std::string(parsed->href()), std::string(label), std::string(label)};
  if (!admits_any(core.context().permissions, site)) return std::nullopt;
  return origin;
}

void save(AppCore& core) {
  auto& keeper = *core.zoom_keeper();
  if (keeper.file.empty()) return;
  backend::run_in_worker(
      [file = keeper.file, text = serialise_zoom_levels(keeper.levels),
       generation = ++keeper.generation] { write_file_atomically(file, text, generation); },
      [] {});
}

}  // namespace

double next_zoom(double current, ZoomChange change) {
  switch (change) {
    case ZoomChange::reset:
      return 1.0;
    case ZoomChange::in:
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
  const auto document = nlohmann::json::parse(text, nullptr, false);
  ZoomLevels out;
  if (!document.is_object()) return out;
  const auto levels = document.find("levels");
  if (levels == document.end() || !levels->is_object()) return out;
  for (const auto& [origin, level] : levels->items()) {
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

void start_zoom_keeper(AppCore& core) {
  core.zoom_keeper() = std::make_shared<ZoomKeeper>();
  const auto folder =
      paths::base_directory(paths::BaseDirectory::app_data, paths::current_environment(),
                            core.context().identity.identifier);
  if (!folder) return;
  core.zoom_keeper()->file = *folder + "/" + std::string(ZOOM_FILE);
  core.zoom_keeper()->levels = parse_zoom_levels(read_small_file(core.zoom_keeper()->file));
}

void page_committed(AppCore& core, std::string_view label, std::string_view url) {
  if (!core.zoom_keeper()) return;
  const auto origin = kept_origin(core, label, url);
  const auto it =
      origin ? core.zoom_keeper()->levels.find(*origin) : core.zoom_keeper()->levels.end();
  const double level = it != core.zoom_keeper()->levels.end() ? it->second : 1.0;
  if (const auto current = backend::zoom_level(label);
      current && std::abs(*current - level) > CLOSE / 10)
    backend::set_zoom(label, level);
}

}  // namespace shell::detail

namespace shell {

void AppHandle::change_zoom(std::string_view window, ZoomChange change) const {
  auto& core = *core_;
  const auto current = detail::backend::zoom_level(window);
  if (!current) return;
  const double level = detail::next_zoom(*current, change);
  detail::backend::set_zoom(window, level);
  const auto state = detail::backend::query(window);
  if (!core.zoom_keeper() || !state) return;
  const auto origin = detail::kept_origin(core, window, state->url);
  if (!origin) return;
  auto& levels = core.zoom_keeper()->levels;
  // The default level is not kept: a page at 100 % follows any later default.
  if (std::abs(level - 1.0) < detail::CLOSE)
    levels.erase(*origin);
  else
    levels.insert_or_assign(*origin, level);
  detail::save(core);
}

}  // namespace shell
