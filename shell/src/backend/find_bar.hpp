#pragma once

// Find in page: a bar of the backend's own over a window's page, searching as
// the user types with the engine's find controller. Main thread only.

#include <optional>
#include <string>
#include <string_view>

namespace shell::detail::backend {

// Opens the bar in window `label` (or goes back to it) with the focus in its
// field; false when the window is gone.
bool show_find_bar(std::string_view label);

// What the bar shows, for tests and diagnostics; nothing when the window is gone.
struct FindBarFacts {
  bool shown = false;
  std::string text;
  int matches = -1;  // -1 before a count has come back
  bool field_focused = false;
  bool page_focused = false;
};
std::optional<FindBarFacts> find_bar_facts(std::string_view label);

}  // namespace shell::detail::backend
