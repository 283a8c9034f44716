/*
 * Finds out which renderer the display's GL driver reports by bringing up a minimal OpenGL ES 2
 * context and asking it. The display is picked from the environment and EGL's client extensions;
 * initialisation, config, context and make-current then follow in an order EGL requires. A step
 * that fails ends the query with an empty string.
 */
#include "platform/egl/gl_renderer.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <string_view>

namespace shell::egl {
namespace {

// Compares whole space-separated names, so a longer name that starts with the wanted one does not
// match: looking for "A_b" in "A_b_c A_b" drops six characters, then matches the last token, where
// end is npos.
bool has_extension(const char* list, std::string_view name) {
  if (!list) return false;
  for (std::string_view rest(list); !rest.empty();) {
    const auto end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// The EGL display of the window system the toolkit will use: Wayland when it
// is there and not overridden, else X11. A null native display makes EGL
// open its own connection.
EGLDisplay window_system_display() {
  const char* backend = std::getenv("GDK_BACKEND");
  // Only the front of the list counts: "x11,wayland" forces X11, "wayland,x11" does not.
  const bool x11_forced = backend && std::string_view(backend).starts_with("x11");
  // Null where EGL has no client extensions; has_extension then answers false and plain
  // eglGetDisplay is used.
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client, "EGL_EXT_platform_base")) return eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (std::getenv("WAYLAND_DISPLAY") && !x11_forced &&
      has_extension(client, "EGL_KHR_platform_wayland"))
    return eglGetPlatformDisplayEXT(EGL_PLATFORM_WAYLAND_KHR, nullptr, nullptr);
  if (std::getenv("DISPLAY") && has_extension(client, "EGL_KHR_platform_x11"))
    return eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, nullptr, nullptr);
  return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

std::string gl_renderer_of_display() {
  const EGLDisplay display = window_system_display();
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return {};
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return {};
  const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE,
                                      EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, config_attributes, &config, 1, &count) || count < 1) return {};
  const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  const EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
  if (context == EGL_NO_CONTEXT) return {};
  EGLSurface surface = EGL_NO_SURFACE;
  // Without this extension a context needs a surface to become current, so a 1x1 pbuffer serves;
  // EGL_PBUFFER_BIT above makes the config fit for it.
  if (!has_extension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface = eglCreatePbufferSurface(display, config, size);
    if (surface == EGL_NO_SURFACE) return {};
  }
  if (!eglMakeCurrent(display, surface, surface, context)) return {};
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return name ? name : "";
}

}  // namespace shell::egl
