#pragma once

// Drawing without a GPU. Before the toolkit starts, a short-lived child asks
// EGL which GL renderer this display gets; on a software renderer (or when the
// user asks for it) the toolkit draws with cairo and web views draw without
// hardware acceleration.

#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "policy/renderer_policy.hpp"

namespace shell::gtk {

// The GL_RENDERER string of a fresh EGL context on the display the toolkit
// will open, asked in a child process; nothing when EGL gives none in time.
std::optional<std::string> probe_gl_renderer();

// Decides the path from the environment and the probe, and sets up the
// toolkit for it. Call once, before gtk_init.
void choose_rendering();

// While it lives, GL drivers are hidden from this process, on the light path
// with cairo drawing; nothing otherwise. Make it just around gtk_init: GTK
// 4.8 opens GL on an X11 display only to pick a visual, which loads the
// software driver (LLVM with it) into the UI process for nothing. Its end
// shows them again, before any web process starts (WebGL runs there).
class ToolkitGlHidden {
 public:
  ToolkitGlHidden();
  ~ToolkitGlHidden();
  ToolkitGlHidden(const ToolkitGlHidden&) = delete;
  ToolkitGlHidden& operator=(const ToolkitGlHidden&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;  // name, earlier value
};

// What choose_rendering decided (the full path before it ran).
const detail::RenderDecision& rendering_decision();

// Applies the decision to a new web view's settings.
void apply_rendering(WebKitSettings* settings);

}  // namespace shell::gtk
