/*
 * Decides whether a new-window request may become a pop-up, and how large. may_be_popup judges the
 * request and its page; popup_size judges the window features, and an empty result from it means a
 * tab-like open.
 */
#include "window_rules/popups.hpp"

#include <algorithm>

#include "shell/url.hpp"

namespace shell::detail {

bool may_be_popup(const NavigationRequest& request, std::string_view opener, bool by_script,
                  const PermissionTable& table) {
  if (!by_script || request.kind != NavigationKind::new_window || !request.user_gesture ||
      request.initiator != Initiator::page || opener.empty())
    return false;
  const auto target = parse_url(request.url);
  if (!target || target->scheme() != "https") return false;
  const auto page = parse_url(request.page_url);
  if (!page) return false;
  // The table is asked about the parsed form of the page's address, not the text the request
  // carried.
  const CallSite site{std::string(page->href()), std::string(opener), std::string(opener)};
  return admits_any(table, site);
}

std::optional<PhysicalSize> popup_size(PhysicalSize requested, PhysicalSize opener,
                                       const std::vector<MonitorFacts>& monitors) {
  if ((requested.width <= 0 && requested.height <= 0) || requested == opener) return std::nullopt;
  // A side not given takes the other's; the largest monitor bounds both.
  int width = requested.width > 0 ? requested.width : requested.height;
  int height = requested.height > 0 ? requested.height : requested.width;
  int max_width = 0, max_height = 0;
  for (const auto& m : monitors) {
    const int scale = std::max(1, m.scale_factor);
    const auto size = m.work_area_size.value_or(m.size);
    // The widest and the tallest work area may come from different monitors; both are in logical
    // pixels.
    max_width = std::max(max_width, size.width / scale);
    max_height = std::max(max_height, size.height / scale);
  }
  if (max_width > 0) width = std::min(width, max_width);
  if (max_height > 0) height = std::min(height, max_height);
  // The minimum is applied last and wins: 100x0 becomes 100x100, then 200x200, even on a smaller
  // monitor.
  return PhysicalSize{std::max(width, MIN_POPUP_SIDE), std::max(height, MIN_POPUP_SIDE)};
}

}  // namespace shell::detail
