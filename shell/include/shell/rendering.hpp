#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/window.hpp"

namespace shell {

// How a window draws. The path is chosen once at start: the light path (no
// GL in the toolkit, no hardware acceleration in web views) on a machine
// whose GL is software-rendered, or when QV_RENDERER=light; the full path
// otherwise, or when QV_RENDERER=full.
struct Rendering {
  bool light = false;
  std::string reason;            // why the path was chosen
  std::string window_renderer;   // what draws the window: "cairo", "gl", ...
  bool web_acceleration = true;  // its web view may use hardware acceleration
};

// Asked on the main thread; nothing when the window is gone or not drawn yet.
void query_rendering(const Window& window, std::function<void(std::optional<Rendering>)> done);

}  // namespace shell
