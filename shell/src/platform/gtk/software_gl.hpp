#pragma once

// Drawing without a GPU. Before the toolkit starts, a short-lived child asks
// EGL which GL renderer this display gets; on a software renderer (or when the
// user asks for it) the toolkit draws with cairo and web views draw without
// hardware acceleration.

#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "policy/renderer_policy.hpp"

namespace shell::gtk {

// The GL_RENDERER string of a fresh EGL context on the display the toolkit
// will open, asked in a child process; nothing when EGL gives none in time.
std::optional<std::string> probe_gl_renderer();

// Decides the path from the environment and the probe, and sets up the
// toolkit for it. Call once, before gtk_init.
void choose_rendering();

// What choose_rendering decided (the full path before it ran).
const detail::RenderDecision& rendering_decision();

// Applies the decision to a new web view's settings.
void apply_rendering(WebKitSettings* settings);

}  // namespace shell::gtk
