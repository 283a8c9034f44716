#pragma once

// The download notices of a window read back from its widgets, and a way to
// press their buttons, for tests (no toolkit types). Main thread.

#include <string>
#include <string_view>
#include <vector>

namespace shell::gtk {

struct DownloadNoticeFacts {
  std::string title;    // the file's name, or "Download failed: <name>"
  std::string status;   // "Downloading… 40%", "Saved in Downloads", ...
  double fraction = 0;  // what the progress bar shows
  bool progress_shown = false;
  std::vector<std::string> buttons;  // the visible buttons, by label ("Dismiss": the close button)
  bool revealed = false;             // shown, not sliding away
};

// Oldest first; empty when the window is gone.
std::vector<DownloadNoticeFacts> download_notices(std::string_view label);

// Activates the button labelled `button` of the window's `index`th notice, as
// a click would; false when there is none.
bool press_notice_button(std::string_view label, std::size_t index, std::string_view button);

}  // namespace shell::gtk
