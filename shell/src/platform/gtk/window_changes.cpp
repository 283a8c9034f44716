// Window and web-view changes on GTK 4. The catalogue refuses them to pages
// today; they are here so that a capability could grant them.
#include "backend/window_changes.hpp"

#include <algorithm>

#include "backend/window.hpp"
#include "platform/gtk/gtk_state.hpp"

#if defined(GDK_WINDOWING_X11) && defined(QV_HAVE_X11)
#include <gdk/x11/gdkx.h>
#define QV_X11 1
#endif

namespace shell::gtk {

void resize_window(GtkWindow* w, int width, int height) {
  gtk_window_set_default_size(w, width, height);
#ifdef QV_X11
  // GTK 4.8 applies a default size only when it maps the window; a shown
  // window is resized by asking the X server, and GTK follows.
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
  if (surface && gtk_widget_get_mapped(GTK_WIDGET(w)) &&
      GDK_IS_X11_DISPLAY(gdk_surface_get_display(surface))) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    const int extra_w = gdk_surface_get_width(surface) - gtk_widget_get_width(GTK_WIDGET(w));
    const int extra_h = gdk_surface_get_height(surface) - gtk_widget_get_height(GTK_WIDGET(w));
    XResizeWindow(gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface)),
                  gdk_x11_surface_get_xid(surface), (width + extra_w) * scale,
                  (height + extra_h) * scale);
  }
#endif
}

}  // namespace shell::gtk

namespace shell::detail::backend {

using namespace shell::gtk;

namespace {

// GTK 4 and WebKitGTK give no call to do otherwise.
constexpr FixedSetting FIXED_SETTINGS[] = {
    {"maximizable", true, "GTK 4 cannot keep a resizable window from being maximized"},
    {"minimizable", true, "GTK 4 cannot keep a window from being minimized"},
    {"focus", true, "GTK 4 cannot show a window without focusing it"},
    {"alwaysOnTop", false, "GTK 4 cannot keep a window above the others"},
    {"dragDrop", true, "WebKitGTK always lets the page take files dropped on it"},
    {"zoomHotkeys", false, "WebKitGTK has no zoom hotkeys"},
};

}  // namespace

std::span<const FixedSetting> fixed_window_settings() { return FIXED_SETTINGS; }

bool supports_window_flag(WindowFlag flag) {
  return flag != WindowFlag::always_on_top && flag != WindowFlag::maximizable &&
         flag != WindowFlag::minimizable;
}

bool set_window_flag(std::string_view label, WindowFlag flag, bool on) {
  auto* w = window_of(label);
  if (!w) return false;
  switch (flag) {
    case WindowFlag::visible:
      if (on)
        gtk_window_present(w);
      else
        gtk_widget_set_visible(GTK_WIDGET(w), FALSE);
      break;
    case WindowFlag::maximized:
      on ? gtk_window_maximize(w) : gtk_window_unmaximize(w);
      break;
    case WindowFlag::minimized:
      on ? gtk_window_minimize(w) : gtk_window_unminimize(w);
      break;
    case WindowFlag::fullscreen:
      on ? gtk_window_fullscreen(w) : gtk_window_unfullscreen(w);
      break;
    case WindowFlag::decorated:
      gtk_window_set_decorated(w, on);
      break;
    case WindowFlag::resizable:
      gtk_window_set_resizable(w, on);
      break;
    case WindowFlag::closable:
      gtk_window_set_deletable(w, on);
      break;
    case WindowFlag::enabled:
      gtk_widget_set_sensitive(GTK_WIDGET(w), on);
      break;
    case WindowFlag::always_on_top:
    case WindowFlag::maximizable:
    case WindowFlag::minimizable:
      break;  // not supported (supports_window_flag)
  }
  return true;
}

bool set_title(std::string_view label, const std::string& title) {
  auto* w = window_of(label);
  if (w) gtk_window_set_title(w, title.c_str());
  return w;
}

bool set_inner_size(std::string_view label, PhysicalSize size) {
  auto* w = window_of(label);
  if (!w) return false;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  // The size asked for is the page's; the window also holds the menu bar.
  resize_window(w, std::max(1, size.width / scale),
                std::max(1, size.height / scale) + menubar_height());
  return true;
}

bool toggle_maximize(std::string_view label) {
  auto* w = window_of(label);
  if (!w) return false;
  // As a title bar does: only a window the user could maximize anyway.
  const WindowConfig* config = config_of(w);
  if (!gtk_window_get_resizable(w) || (config && !config->maximizable)) return true;
  gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
  return true;
}

bool set_zoom(std::string_view label, double zoom) {
  auto* w = window_of(label);
  if (w) webkit_web_view_set_zoom_level(web_view_of(w), zoom);
  return w;
}

bool focus_webview(std::string_view label) {
  auto* w = window_of(label);
  if (w) gtk_widget_grab_focus(GTK_WIDGET(web_view_of(w)));
  return w;
}

bool set_background(std::string_view label, Rgba color) {
  auto* w = window_of(label);
  if (!w) return false;
  const GdkRGBA rgba{color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f};
  webkit_web_view_set_background_color(web_view_of(w), &rgba);
  return true;
}

}  // namespace shell::detail::backend
