// What a page made lives as long as the page: every committed load (a
// navigation, a reload), a crashed web process and the window's end release
// the resources of the web view's page.
#include <string>

#include "platform/glib/guard.hpp"
#include "platform/glib/signal.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::gtk {
namespace {

void release(const char* label) noexcept {
  glib::guarded("page resources", [&] {
    if (auto& core = state().core; core && label) core->resources.drop_owner(label);
  });
}

void release_page_resources(WebKitWebView* view) noexcept {
  release(static_cast<const char*>(g_object_get_data(G_OBJECT(view), "qv-label")));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
  if (event == WEBKIT_LOAD_COMMITTED) release_page_resources(view);
}

void on_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) noexcept {
  release_page_resources(view);
}

}  // namespace

void tie_resources_to_page(GtkWindow* window, WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_gone), nullptr);
  // By the window's "destroy" its child is gone already: keep the label.
  const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), "qv-label"));
  if (!label) return;
  glib::connect<void(GtkWidget*)>(
      window, "destroy", [label = std::string(label)](GtkWidget*) { release(label.c_str()); });
}

}  // namespace shell::gtk
