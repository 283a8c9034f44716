#include "policy/navigation_policy.hpp"

#include <algorithm>
#include <array>

#include "shell/context.hpp"
#include "shell/url.hpp"

namespace shell::detail {
namespace {

// Schemes the web view shows itself.
constexpr std::array<std::string_view, 5> VIEW_SCHEMES = {"http", "https", "about", "data", "blob"};

// Never handed to the desktop on a page's behalf: local files (a remote page
// could have the desktop open or run one), and what is ours or the engine's.
constexpr std::array<std::string_view, 5> NEVER_OUTSIDE = {"file", "javascript", "about", "data",
                                                           "blob"};

bool one_of(std::string_view scheme, const auto& list) {
  return std::ranges::find(list, scheme) != list.end();
}

bool on_asset_origin(const Url& url) {
  return url.scheme() == ASSET_SCHEME && url.hostname() == ASSET_HOST;
}

bool page_is_local(std::string_view page_url) {
  const auto page = parse_url(page_url);
  return page && on_asset_origin(*page);
}

// Asset pages carry every right of the permission table, so only the program
// or an asset page may put one into a view; a remote page never can. Going
// back to one the view showed (the bootstrap page behind the live app) only
// returns to what the program loaded.
bool asset_allowed(const NavigationRequest& r) {
  return r.initiator == Initiator::app || r.initiator == Initiator::history ||
         page_is_local(r.page_url);
}

bool may_go_outside(const Url& url, const NavigationRequest& r) {
  return r.user_gesture && r.initiator == Initiator::page && !one_of(url.scheme(), NEVER_OUTSIDE) &&
         url.scheme() != ASSET_SCHEME;
}

NavigationVerdict decide_in_place(const Url& url, const NavigationRequest& r) {
  if (url.scheme() == ASSET_SCHEME)
    return asset_allowed(r) ? NavigationVerdict::load : NavigationVerdict::refuse;
  if (one_of(url.scheme(), VIEW_SCHEMES)) return NavigationVerdict::load;
  // The program may load what it likes (it never asks for more than its own
  // pages and the service's); pages get no local files.
  if (url.scheme() == "file")
    return r.initiator == Initiator::app ? NavigationVerdict::load : NavigationVerdict::refuse;
  // mailto:, tel: and other programs' schemes: the view cannot show them.
  return may_go_outside(url, r) ? NavigationVerdict::open_outside : NavigationVerdict::refuse;
}

NavigationVerdict decide_new_window(const Url& url, const NavigationRequest& r,
                                    const PermissionTable& table) {
  // Pop-ups nobody asked for are refused whatever their address.
  if (!r.user_gesture) return NavigationVerdict::refuse;
  if (url.scheme() == ASSET_SCHEME && !asset_allowed(r)) return NavigationVerdict::refuse;
  // A window of the app only for pages the permission table admits: they keep
  // the session and the rights they have in every other window.
  const CallSite site{std::string(url.href()), r.new_window, r.new_window};
  if (!r.new_window.empty() && admits_any(table, site)) return NavigationVerdict::open_view_window;
  return may_go_outside(url, r) ? NavigationVerdict::open_outside : NavigationVerdict::refuse;
}

}  // namespace

NavigationVerdict decide_navigation(const NavigationRequest& request,
                                    const PermissionTable& table) {
  const auto url = parse_url(request.url);
  if (!url) return NavigationVerdict::refuse;
  switch (request.kind) {
    case NavigationKind::navigation:
      return decide_in_place(*url, request);
    case NavigationKind::new_window:
      return decide_new_window(*url, request, table);
  }
  return NavigationVerdict::refuse;
}

std::string_view to_string(NavigationVerdict verdict) {
  switch (verdict) {
    case NavigationVerdict::load:
      return "load";
    case NavigationVerdict::open_view_window:
      return "open_view_window";
    case NavigationVerdict::open_outside:
      return "open_outside";
    case NavigationVerdict::refuse:
      break;
  }
  return "refuse";
}

}  // namespace shell::detail
