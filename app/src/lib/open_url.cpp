#include "open_url.hpp"

#include <algorithm>

#include "shell/url.hpp"

namespace qv {

bool is_url_list(const nlohmann::json& payload) {
  return payload.is_array() && std::ranges::all_of(payload, [](const nlohmann::json& item) {
           return item.is_string() && shell::parse_url(item.get<std::string>()).has_value();
         });
}

void on_open_url(const shell::AppHandle& app, const nlohmann::json& payload) {
  if (!is_url_list(payload)) return;
  const auto windows = app.windows();
  if (windows.empty()) return;
  // Window requests are fire-and-forget: one that fails leaves the next to go.
  for (std::size_t i = 1; i < windows.size(); ++i) windows[i].close();
  const auto& kept = windows.front();
  kept.show();
  kept.focus();
}

}  // namespace qv
