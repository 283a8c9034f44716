#pragma once

// The answers the user gave to the program's permission prompts (camera,
// microphone, screen sharing, location, clipboard reads), remembered per
// origin and kind in the program's data folder, and how the user takes them
// back. Main thread.

#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell {

struct RememberedPermission {
  std::string origin;  // "https://host[:port]"
  std::string kind;    // "camera", "microphone", "display-capture", "geolocation", "clipboard-read"
  bool allowed = false;
};

std::vector<RememberedPermission> remembered_permissions(const AppHandle& app);
// Forgets one answer (the next request asks again); written to the file. False
// when nothing was remembered for it.
bool forget_permission(const AppHandle& app, const std::string& origin, const std::string& kind);
void forget_all_permissions(const AppHandle& app);
// A small window that lists the remembered answers, each with Forget, and
// Forget All; made of toolkit widgets, not a page.
void show_site_permissions(const AppHandle& app);

}  // namespace shell
