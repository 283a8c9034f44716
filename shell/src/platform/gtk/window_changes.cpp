// Window and web-view changes on GTK 4. The catalogue refuses them to pages
// today; they are here so that a capability could grant them.
#include "core/backend.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::detail::backend {

using namespace shell::gtk;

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
    case WindowFlag::decorated: gtk_window_set_decorated(w, on); break;
    case WindowFlag::resizable: gtk_window_set_resizable(w, on); break;
    case WindowFlag::closable: gtk_window_set_deletable(w, on); break;
    case WindowFlag::enabled: gtk_widget_set_sensitive(GTK_WIDGET(w), on); break;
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
  // GTK 4 resizes a shown window through its default size.
  gtk_window_set_default_size(w, std::max(1, size.width / scale), std::max(1, size.height / scale));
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
