// Where windows are on GTK 4, for the windows the portable keeper remembers
// (memory/window_keeper.cpp): their changes are reported, their placement read
// and restored. GTK 4 neither reports nor sets a window's position; on X11 we
// ask the X server, elsewhere the position stays the compositor's.
#include <algorithm>

#include "backend/window.hpp"
#include "backend/window_geometry.hpp"
#include "backend/window_queries.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/gtk_state.hpp"

#if defined(GDK_WINDOWING_X11) && defined(QV_HAVE_X11)
#include <gdk/x11/gdkx.h>
#define QV_X11 1
#endif

namespace shell::gtk {
namespace {

void report(GtkWindow* window, detail::GeometryChange change) {
  glib::guarded("window geometry", [&] {
    const auto* native = native_of(window);
    if (auto* d = delegate(); d && native) d->window_geometry_changed(native->label, change);
  });
}

void on_changed(GtkWindow* window, GParamSpec*, gpointer) noexcept {
  report(window, detail::GeometryChange::changed);
}

gboolean on_close_request(GtkWindow* window, gpointer) noexcept {
  report(window, detail::GeometryChange::closing);
  return FALSE;  // the close goes on
}

}  // namespace

void watch_geometry(GtkWindow* window) {
  // GTK keeps the default size as the size of the window neither maximised
  // nor full screen, and updates it as the user resizes.
  for (const char* signal : {"notify::default-width", "notify::default-height", "notify::maximized",
                             "notify::fullscreened", "notify::is-active"})
    g_signal_connect(window, signal, G_CALLBACK(on_changed), nullptr);
  g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), nullptr);
}

}  // namespace shell::gtk

namespace shell::detail::backend {

using namespace shell::gtk;

std::optional<WindowGeometry> window_geometry(std::string_view label) {
  auto* w = window_of(label);
  if (!w) return std::nullopt;
  WindowGeometry out;
  int width = 0, height = 0;
  gtk_window_get_default_size(w, &width, &height);
  auto* view = GTK_WIDGET(web_view_of(w));
  if (width <= 0 || height <= 0) {
    width = gtk_widget_get_width(view);
    height = gtk_widget_get_height(view) + menubar_height();
  }
  out.size = {width, std::max(1, height - menubar_height())};
  out.maximized = gtk_window_is_maximized(w);
  out.fullscreen = gtk_window_is_fullscreen(w);
  if (const auto facts = window_facts(label); facts && facts->outer_position) {
    const int scale = std::max(1, facts->scale_factor);
    out.position =
        PhysicalPosition{facts->outer_position->x / scale, facts->outer_position->y / scale};
  }
  return out;
}

bool place_window(std::string_view label, PhysicalPosition position) {
  auto* w = window_of(label);
  if (!w) return false;
#ifdef QV_X11
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
  if (surface && GDK_IS_X11_DISPLAY(gdk_surface_get_display(surface))) {
    // With the usual north-west gravity the window manager puts the frame's
    // corner where we ask.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    XMoveWindow(gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface)),
                gdk_x11_surface_get_xid(surface), position.x * scale, position.y * scale);
    return true;
  }
#endif
  (void)position;
  return false;
}

}  // namespace shell::detail::backend
