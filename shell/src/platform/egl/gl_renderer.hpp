#pragma once

#include <string>

namespace shell::egl {

// The GL_RENDERER string of a fresh EGL context on the display the toolkit
// will open (Wayland when it is there and not overridden, else X11); empty
// when EGL gives none. Loads the GL driver into the calling process: call it
// in a short-lived child only.
std::string gl_renderer_of_display();

}  // namespace shell::egl
