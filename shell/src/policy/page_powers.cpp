/*
 * Answers requests for desktop powers by origin first and kind second. An origin must match a
 * remote pattern found in the table's grants; only then does the kind choose between an outright
 * grant and the user's remembered answer. The list of origins granted up front is run through the
 * same decision, so the two cannot disagree.
 */
#include "policy/page_powers.hpp"

#include <algorithm>

#include "policy/power_answers.hpp"
#include "shell/context.hpp"
#include "shell/url.hpp"

namespace shell::detail {
namespace {

// An origin is "scheme://host[:port]" with the default port left out, as the
// engine serialises it; anything else (a URL with a path, "null") is no origin.
bool admitted_remote(const PermissionTable& table, std::string_view origin) {
  const auto url = parse_url(origin);
  if (!url || url->origin() != origin) return false;
  const auto patterns = origins_admitted_anywhere(table);
  return std::ranges::any_of(patterns, [&](const OriginPattern& p) {
    // A grant for local pages appears in this list as the asset origin; skipping it keeps the
    // app's own pages from counting as remote callers.
    if (p.scheme == ASSET_SCHEME) return false;
    return url->scheme() == p.scheme && url->hostname() == p.host &&
           (p.port == "*" || url->port() == p.port);
  });
}

}  // namespace

PowerAnswer decide_page_power(const PermissionTable& table, const PowerAnswers& remembered,
                              std::string_view origin, PagePower kind) {
  // The origin check comes before any remembered answer is read, so a stored "allowed" has no
  // effect once the table no longer admits its origin.
  if (kind == PagePower::other || !admitted_remote(table, origin)) return PowerAnswer::refuse;
  switch (kind) {
    case PagePower::notifications:
    case PagePower::badge:
      return PowerAnswer::grant;
    case PagePower::camera:
    case PagePower::microphone:
    case PagePower::display_capture:
    case PagePower::location:
    case PagePower::clipboard_read:
      // The user's answer, once given, stands until withdrawn.
      if (const auto answer = remembered_power(remembered, origin, kind))
        return *answer ? PowerAnswer::grant : PowerAnswer::refuse;
      // No stored answer is different from a stored false, which refuses above without a new
      // prompt.
      return PowerAnswer::ask;
    case PagePower::other:
      break;
  }
  return PowerAnswer::refuse;
}

std::vector<std::string> origins_granted_up_front(const PermissionTable& table) {
  std::vector<std::string> out;
  for (const auto& p : origins_admitted_anywhere(table)) {
    // A "*" port cannot be written as one address, so such a pattern is skipped here.
    if (p.scheme == ASSET_SCHEME || p.port == "*") continue;
    auto origin = p.scheme + "://" + p.host + (p.port.empty() ? "" : ":" + p.port);
    // Notifications are never asked, so nothing remembered bears on them.
    if (decide_page_power(table, PowerAnswers{}, origin, PagePower::notifications) ==
        PowerAnswer::grant)
      out.push_back(std::move(origin));
  }
  return out;
}

std::string_view power_name(PagePower kind) {
  switch (kind) {
    case PagePower::notifications:
      return "notifications";
    case PagePower::badge:
      return "the launcher badge";
    case PagePower::camera:
      return "camera";
    case PagePower::microphone:
      return "microphone";
    case PagePower::display_capture:
      return "screen sharing";
    case PagePower::location:
      return "location";
    case PagePower::clipboard_read:
      return "clipboard reading";
    case PagePower::other:
      break;
  }
  return "other";
}

}  // namespace shell::detail
