// What a page made lives as long as the page: every committed load (a
// navigation, a reload), a crashed web process and the window's end tell the
// delegate that the web view's page went.
#include <string>

#include "platform/glib/guard.hpp"
#include "platform/glib/signal.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::gtk {
namespace {

void release(const std::string& label) noexcept {
  glib::guarded("page resources", [&] {
    if (auto* d = delegate()) d->page_gone(label);
  });
}

void release_page_resources(WebKitWebView* view) noexcept {
  if (const auto* label = label_of(view)) release(*label);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
  if (event == WEBKIT_LOAD_COMMITTED) release_page_resources(view);
}

void on_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) noexcept {
  release_page_resources(view);
}

}  // namespace

void tie_resources_to_page(GtkWindow* window, WebKitWebView* view, const std::string& label) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_gone), nullptr);
  // By the window's "destroy" its entry and child are gone already: keep the label.
  glib::connect<void(GtkWidget*)>(window, "destroy", [label](GtkWidget*) { release(label); });
}

}  // namespace shell::gtk
