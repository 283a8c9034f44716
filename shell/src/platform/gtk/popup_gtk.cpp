// Sign-in pop-ups on GTK (the rules: policy/popups.cpp). The engine tells a
// pop-up from a tab-like open only once the new view exists: its window
// properties then hold the size the features asked for, or, when they asked
// for none, the opener's window size. So a candidate view
// is made, related to its opener (same session, window.opener kept), and put
// in a small window at "ready-to-show", or dropped and its address handed to
// the browser when no size was asked for.
#include "backend/desktop.hpp"
#include "backend/window.hpp"
#include "backend/window_changes.hpp"
#include "backend/window_queries.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/navigation_gtk.hpp"
#include "window_rules/popups.hpp"

namespace shell::gtk {
namespace {

constexpr const char* URL_KEY = "qv-popup-url";
constexpr const char* TITLE_KEY = "qv-popup-title";
constexpr const char* OPENER_SIZE_KEY = "qv-popup-opener-size";

void drop(WebKitWebView* view) {
  // Not from inside the engine's own signal: the view goes on the next turn.
  g_idle_add_once(
      [](gpointer p) noexcept {
        auto* v = static_cast<WebKitWebView*>(p);
        g_object_ref_sink(v);
        g_object_unref(v);
      },
      view);
}

void on_ready_to_show(WebKitWebView* view, gpointer) noexcept {
  glib::guarded("pop-up", [&] {
    const std::string url = static_cast<const char*>(g_object_get_data(G_OBJECT(view), URL_KEY));
    GdkRectangle asked{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
    const auto* opener = static_cast<const detail::PhysicalSize*>(
        g_object_get_data(G_OBJECT(view), OPENER_SIZE_KEY));
    const auto size =
        detail::popup_size({asked.width, asked.height}, opener ? *opener : detail::PhysicalSize{},
                           detail::backend::monitors());
    if (!size) {
      drop(view);
      detail::backend::open_with_default_handler(url);
      return;
    }
    WindowConfig config;
    config.label = "popup-" + glib::take_string(g_uuid_string_random());
    if (const char* title = static_cast<const char*>(g_object_get_data(G_OBJECT(view), TITLE_KEY)))
      config.title = title;
    config.width = size->width;
    config.height = size->height;
    auto* window = install_window(config, view);
    g_signal_connect_object(view, "close", G_CALLBACK(+[](WebKitWebView*, GtkWindow* w) noexcept {
                              gtk_window_destroy(w);
                            }),
                            window, G_CONNECT_DEFAULT);
    gtk_window_present(window);
  });
}

}  // namespace

bool may_be_popup(WebKitWebView* opener, WebKitNavigationAction* action,
                  const detail::NavigationRequest& request) {
  const std::string* label = label_of(opener);
  const auto& context = state().context;
  const auto type = webkit_navigation_action_get_navigation_type(action);
  const bool by_script = type != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         type != WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED &&
                         type != WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
  return label && context && detail::may_be_popup(request, *label, by_script, context->permissions);
}

WebKitWebView* open_popup_candidate(WebKitWebView* opener, const std::string& url) {
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "user-content-manager",
                   webkit_web_view_get_user_content_manager(opener), "settings",
                   webkit_web_view_get_settings(opener), nullptr));
  g_object_set_data_full(G_OBJECT(view), URL_KEY, g_strdup(url.c_str()), g_free);
  auto* opener_window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(opener)));
  if (const char* title = opener_window ? gtk_window_get_title(opener_window) : nullptr)
    g_object_set_data_full(G_OBJECT(view), TITLE_KEY, g_strdup(title), g_free);
  // What the engine reports for a window that asked for no size.
  if (opener_window)
    g_object_set_data_full(
        G_OBJECT(view), OPENER_SIZE_KEY,
        new detail::PhysicalSize{gtk_widget_get_width(GTK_WIDGET(opener_window)),
                                 gtk_widget_get_height(GTK_WIDGET(opener_window))},
        [](gpointer p) noexcept { delete static_cast<detail::PhysicalSize*>(p); });
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), nullptr);
  return view;
}

}  // namespace shell::gtk
