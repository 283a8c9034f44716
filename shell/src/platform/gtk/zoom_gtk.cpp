// Page zoom on GTK: the level is the web view's, and each committed page is
// reported so that the portable keeper (memory/zoom.cpp) gives it its origin's.
#include "backend/page_zoom.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::gtk {
namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  glib::guarded("page zoom", [&] {
    const std::string* label = label_of(view);
    const char* uri = webkit_web_view_get_uri(view);
    if (auto* d = delegate(); d && label && uri) d->page_committed(*label, uri);
  });
}

}  // namespace

void watch_page_zoom(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace shell::gtk

namespace shell::detail::backend {

std::optional<double> zoom_level(std::string_view label) {
  auto* w = shell::gtk::window_of(label);
  if (!w) return std::nullopt;
  return webkit_web_view_get_zoom_level(shell::gtk::web_view_of(w));
}

}  // namespace shell::detail::backend
