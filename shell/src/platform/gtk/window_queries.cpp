// Read-only facts about windows, web views and monitors on GTK 4. GTK 4 keeps
// window and pointer positions to itself: on X11 we ask the X server (frame
// extents from the window manager's _NET_FRAME_EXTENTS); on other backends
// those answers are absent. Sizes are GTK's logical sizes times the scale.
#include "backend/window_queries.hpp"

#include <algorithm>

#include "backend/inspector.hpp"
#include "backend/window.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/gtk/gtk_state.hpp"

#if defined(GDK_WINDOWING_X11) && defined(QV_HAVE_X11)
#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>
// Set only when GTK has its X11 backend and the build also defines QV_HAVE_X11, because the code
// under it calls Xlib directly as well as GDK. Each use still checks at run time that the display,
// or the monitor, is an X11 one.
#define QV_X11 1
#endif

namespace shell::gtk {

using detail::MonitorFacts;
using detail::PhysicalPosition;
using detail::PhysicalSize;

// Null once the window is being destroyed: forget() erases its entry before it tells the delegate.
// Callers test for null instead of keeping the pointer.
GtkWindow* window_of(std::string_view label) {
  for (const auto& w : state().windows)
    if (w.label == label) return w.window;
  return nullptr;
}

// The result points into state().windows, which install_window adds to and forget() erases from,
// so use it at once and don't keep it across either.
const NativeWindow* native_of(GtkWindow* window) {
  for (const auto& w : state().windows)
    if (w.window == window) return &w;
  return nullptr;
}

const NativeWindow* native_of(WebKitWebView* view) {
  for (const auto& w : state().windows)
    if (w.view == view) return &w;
  return nullptr;
}

// The configuration as it stood when install_window stored it. A window from open_related_window
// has only its label, title and size filled in, the rest being defaults. The pointer lives no
// longer than native_of's.
const WindowConfig* config_of(GtkWindow* window) {
  const auto* native = native_of(window);
  return native ? &native->config : nullptr;
}

const std::string* label_of(WebKitWebView* view) {
  const auto* native = native_of(view);
  return native ? &native->label : nullptr;
}

namespace {

// Logical to physical pixels: 800 by 600 at scale 2 gives 1600 by 1200.
PhysicalSize scaled(int width, int height, int scale) { return {width * scale, height * scale}; }

// Read from the default GtkSettings, so every window gets the same answer. Either sign of darkness
// is enough: "Adwaita-dark" counts as dark even with the preference off.
std::string theme() {
  gboolean prefer_dark = FALSE;
  char* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark,
               "gtk-theme-name", &name, nullptr);
  // g_object_get returns an allocated copy of the string that the caller has to free, hence the
  // hand-over.
  const std::string theme_name = glib::take_string(name);
  // A dark variant is named "<theme>-dark" or "<theme>:dark".
  const bool dark = prefer_dark || theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
  return dark ? "dark" : "light";
}

// The window's content origin within its surface (client-side shadows and
// title bar included), in logical pixels.
graphene_point_t content_offset(GtkWindow* window) {
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &sx, &sy);
  return {static_cast<float>(sx), static_cast<float>(sy)};
}

// The web view's origin within the window, in logical pixels; whatever lies above the page, such
// as the menu bar, shows up in y. If GTK cannot relate the two widgets the offset counts as zero.
graphene_point_t view_offset(GtkWindow* window) {
  const graphene_point_t zero{0, 0};
  graphene_point_t at{0, 0};
  if (!gtk_widget_compute_point(GTK_WIDGET(web_view_of(window)), GTK_WIDGET(window), &zero, &at))
    return {0, 0};
  return at;
}

#ifdef QV_X11
struct X11Placement {
  PhysicalPosition surface;                       // the surface's origin on the root window
  long left = 0, right = 0, top = 0, bottom = 0;  // the window manager's frame
};

// Empty when the display is not X11 or the origin cannot be read. Missing frame extents are no
// failure: the four widths stay 0, and the caller's sums then leave position and size as they are.
std::optional<X11Placement> x11_placement(GdkSurface* surface) {
  GdkDisplay* display = gdk_surface_get_display(surface);
  if (!GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* dpy = gdk_x11_display_get_xdisplay(display);
  const ::Window xid = gdk_x11_surface_get_xid(surface);
  X11Placement out;
  ::Window child = 0;
  // The window may vanish on the server while we ask, and an untrapped X error ends the program by
  // default.
  gdk_x11_display_error_trap_push(display);
  const bool placed = XTranslateCoordinates(dpy, xid, gdk_x11_display_get_xrootwindow(display), 0,
                                            0, &out.surface.x, &out.surface.y, &child);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom extents = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
  // Success is also returned for a property that does not exist, with no type and no items, so
  // type, format and count are checked before the data is read as four values.
  if (XGetWindowProperty(dpy, xid, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && type == XA_CARDINAL && format == 32 && count == 4) {
    const auto* e = reinterpret_cast<const long*>(data);  // format 32 arrives as longs
    out.left = e[0];
    out.right = e[1];
    out.top = e[2];
    out.bottom = e[3];
  }
  // Outside the check above, since Xlib can allocate a buffer even when the property is not what
  // we wanted.
  if (data) XFree(data);
  gdk_x11_display_error_trap_pop_ignored(display);
  // Tested only now so that the error trap is popped on this path too.
  if (!placed) return std::nullopt;
  return out;
}
#endif

MonitorFacts facts_of(GdkMonitor* monitor) {
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  MonitorFacts out;
  if (const char* connector = gdk_monitor_get_connector(monitor)) out.name = connector;
  out.position = {geometry.x * scale, geometry.y * scale};
  out.size = scaled(geometry.width, geometry.height, scale);
  out.scale_factor = scale;
#ifdef QV_X11
  // Elsewhere the work area stays unset, so a caller can tell "unknown" from "the whole monitor".
  if (GDK_IS_X11_MONITOR(monitor)) {
    GdkRectangle area{};
    gdk_x11_monitor_get_workarea(monitor, &area);
    out.work_area_position = PhysicalPosition{area.x * scale, area.y * scale};
    out.work_area_size = scaled(area.width, area.height, scale);
  }
#endif
  return out;
}

}  // namespace
}  // namespace shell::gtk

namespace shell::detail::backend {

using namespace shell::gtk;

std::optional<WindowFacts> window_facts(std::string_view label) {
  auto* w = window_of(label);
  if (!w) return std::nullopt;
  auto* widget = GTK_WIDGET(w);
  auto* view = GTK_WIDGET(web_view_of(w));
  const int scale = gtk_widget_get_scale_factor(widget);
  WindowFacts f;
  if (const char* title = gtk_window_get_title(w)) f.title = title;
  f.theme = theme();
  f.scale_factor = scale;
  f.inner_size = scaled(gtk_widget_get_width(view), gtk_widget_get_height(view), scale);
  f.outer_size = scaled(gtk_widget_get_width(widget), gtk_widget_get_height(widget), scale);
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
#ifdef QV_X11
  // An unmapped window has no meaningful place on the screen, so both positions stay unset and the
  // outer size stays without a frame.
  if (surface && gtk_widget_get_mapped(widget)) {
    if (const auto placed = x11_placement(surface)) {
      const auto content = content_offset(w);
      const auto inside = view_offset(w);
      // The X server's answer is already in physical pixels; only GTK's offsets are scaled, after
      // their fraction is dropped. Surface x 100 with an offset of 12.5 at scale 2 gives 100 + 12
      // * 2 = 124.
      const int x = placed->surface.x + static_cast<int>(content.x) * scale;
      const int y = placed->surface.y + static_cast<int>(content.y) * scale;
      f.inner_position = PhysicalPosition{x + static_cast<int>(inside.x) * scale,
                                          y + static_cast<int>(inside.y) * scale};
      // Frame widths are physical pixels too, so they are not scaled. Content at (100, 137) in a
      // frame with left 1 and top 37 puts the outer corner at (99, 100).
      f.outer_position =
          PhysicalPosition{x - static_cast<int>(placed->left), y - static_cast<int>(placed->top)};
      f.outer_size.width += static_cast<int>(placed->left + placed->right);
      f.outer_size.height += static_cast<int>(placed->top + placed->bottom);
    }
  }
#endif
  f.visible = gtk_widget_get_visible(widget);
  f.focused = gtk_window_is_active(w);
  f.maximized = gtk_window_is_maximized(w);
  f.fullscreen = gtk_window_is_fullscreen(w);
  if (surface && GDK_IS_TOPLEVEL(surface))
    f.minimized = gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED;
  f.decorated = gtk_window_get_decorated(w);
  f.resizable = gtk_window_get_resizable(w);
  f.closable = gtk_window_get_deletable(w);
  f.enabled = gtk_widget_get_sensitive(widget);
  // GTK 4 has no call for these: the configured value, which the
  // configuration only accepts where it is what the window does.
  const WindowConfig* config = config_of(w);
  f.maximizable = f.resizable && (!config || config->maximizable);
  f.minimizable = !config || config->minimizable;
  f.always_on_top = config && config->always_on_top;
  return f;
}

// The position is relative to the window, unlike inner_position in window_facts, which is on the
// screen.
std::optional<WebViewFacts> webview_facts(std::string_view label) {
  auto* w = window_of(label);
  if (!w) return std::nullopt;
  auto* view = GTK_WIDGET(web_view_of(w));
  const int scale = gtk_widget_get_scale_factor(view);
  const auto at = view_offset(w);
  WebViewFacts f;
  f.label = f.window = std::string(label);
  f.position = {static_cast<int>(at.x) * scale, static_cast<int>(at.y) * scale};
  f.size = scaled(gtk_widget_get_width(view), gtk_widget_get_height(view), scale);
  return f;
}

std::vector<MonitorFacts> monitors() {
  std::vector<MonitorFacts> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GListModel* list = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    // The list model returns a new reference for each item, which adopt() releases at the end of
    // the turn.
    auto monitor = adopt(GDK_MONITOR(g_list_model_get_item(list, i)));
    out.push_back(facts_of(monitor.get()));
  }
  return out;
}

std::optional<MonitorFacts> primary_monitor() {
#ifdef QV_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    if (GdkMonitor* monitor = gdk_x11_display_get_primary_monitor(display))
      return facts_of(monitor);
  }
#endif
  return std::nullopt;
}

std::optional<MonitorFacts> current_monitor(std::string_view label) {
  auto* w = window_of(label);
  if (!w) return std::nullopt;
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
  // Without a mapped surface there is no monitor to name.
  if (!surface || !gtk_widget_get_mapped(GTK_WIDGET(w))) return std::nullopt;
  GdkMonitor* monitor =
      gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface);
  if (!monitor) return std::nullopt;
  return facts_of(monitor);
}

std::optional<PhysicalPosition> cursor_position() {
#ifdef QV_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) {
    Display* dpy = gdk_x11_display_get_xdisplay(display);
    ::Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // Fails when the pointer is on another X screen. Root coordinates are physical pixels already,
    // so no scale is applied.
    if (XQueryPointer(dpy, gdk_x11_display_get_xrootwindow(display), &root, &child, &root_x,
                      &root_y, &x, &y, &mask))
      return PhysicalPosition{root_x, root_y};
  }
#endif
  return std::nullopt;
}

// Returns the new state, true for now open, worked out from the state read before the call and not
// read again afterwards.
std::expected<bool, InspectorRefusal> toggle_inspector(std::string_view label) {
  const auto open = is_inspector_open(label);
  if (!open) return std::unexpected(InspectorRefusal::no_window);
  if (*open)
    close_inspector(label);
  else
    open_inspector(label);
  return !*open;
}

}  // namespace shell::detail::backend
