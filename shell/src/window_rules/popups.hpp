#pragma once

// Sign-in pop-ups: a page of the program's own that, during a user action,
// opens a window of another https site and asks for a pop-up (a size in its
// window features) gets a small window of the program, with window.opener
// kept, so that the other site can answer it and close itself. A tab-like
// open (no features) of such a site goes to the browser, as any other.

#include <optional>
#include <string_view>
#include <vector>

#include "backend/window_facts.hpp"
#include "policy/navigation_policy.hpp"

namespace shell::detail {

// Whether a new-window request the navigation policy sends outside may
// instead be a pop-up, once its window features are known: window.open
// (`by_script`; a link or form has no window features) of an https page,
// during a user action, by a page the table admits in the opener's window
// `opener`.
bool may_be_popup(const NavigationRequest& request, std::string_view opener, bool by_script,
                  const PermissionTable& table);

// The pop-up's content size for what the engine reports its features asked
// (0 for a side not given), kept within the largest monitor. Nothing when no
// size was asked for, which makes the request tab-like: the engine then
// reports the opener's window size (`opener`), so a pop-up asking for exactly
// that size is taken for tab-like too.
inline constexpr int MIN_POPUP_SIDE = 200;
std::optional<PhysicalSize> popup_size(PhysicalSize requested, PhysicalSize opener,
                                       const std::vector<MonitorFacts>& monitors);

}  // namespace shell::detail
