// Web-view windows on GTK: one WebKitWebView per GtkApplicationWindow, both
// named by the window's label.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/wayland/gdkwayland.h>
#endif

#include <algorithm>

#include "backend/app.hpp"
#include "backend/window.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/download_notice_gtk.hpp"
#include "platform/gtk/downloads_gtk.hpp"
#include "platform/gtk/file_chooser_gtk.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/navigation_gtk.hpp"
#include "platform/gtk/notifications_gtk.hpp"
#include "platform/gtk/page_channel_gtk.hpp"
#include "platform/gtk/permission_requests_gtk.hpp"
#include "platform/gtk/print_gtk.hpp"
#include "platform/gtk/software_gl.hpp"
#include "platform/gtk/web_process_watch.hpp"

namespace shell::gtk {

// The window's child is whatever with_notice_area built around the view, not the view itself, so
// view_in has to dig it out. Code that needs the page goes through here rather than casting the
// child.
WebKitWebView* web_view_of(GtkWindow* window) { return view_in(gtk_window_get_child(window)); }

namespace {

GtkWindow* find(std::string_view label) { return window_of(label); }

// The time an X11 startup id carries ("..._TIME<ms>"), or the current time.
guint32 time_in(std::string_view startup_id) {
  const auto at = startup_id.rfind("_TIME");
  if (at == std::string_view::npos) return GDK_CURRENT_TIME;
  guint64 time = 0;
  for (const char c : startup_id.substr(at + 5)) {
    if (c < '0' || c > '9' || time > G_MAXUINT32 / 10) return GDK_CURRENT_TIME;
    time = time * 10 + static_cast<guint64>(c - '0');
  }
  return static_cast<guint32>(time);
}

void forget(GtkWidget* widget, gpointer) noexcept {
  glib::guarded("window destroyed", [&] {
    auto& windows = state().windows;
    const auto it = std::ranges::find(windows, GTK_WINDOW(widget), &NativeWindow::window);
    if (it == windows.end()) return;
    const std::string label = std::move(it->label);
    windows.erase(it);
    if (auto* d = delegate()) d->window_gone(label);
  });
}

// Builds a new content manager holding the context's scripts in their given order. They run in
// every frame at document start, ahead of the page's own scripts; the two null lists mean no URL
// is singled out or left out.
GObjectPtr<WebKitUserContentManager> page_scripts(const Context& context) {
  auto manager = adopt(webkit_user_content_manager_new());
  for (const auto& source : context.page_scripts) {
    const std::string text(source);
    // The manager takes its own reference to the script, so ours can go at the end of each round.
    const glib::Owned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(manager.get(), script.get());
  }
  return manager;
}

// Returns a borrowed pointer; the state keeps both sessions. All private windows share one
// ephemeral session, made when the first of them opens and kept afterwards, so they see each
// other's cookies but nothing of the normal session. Downloads are hooked up at creation, hence
// once per session.
WebKitNetworkSession* session_for(GtkState& s, const WindowConfig& config) {
  if (!config.private_browsing) return s.session.get();
  if (!s.private_session) {
    s.private_session = adopt(webkit_network_session_new_ephemeral());
    watch_downloads(s.private_session.get());
  }
  return s.private_session.get();
}

// A Wayland compositor matches a window to its desktop entry by the window's
// app id. GTK takes it from the application's registration on the session
// bus and, without a bus, names the window after the program's file instead;
// so each time the window maps (a new toplevel each time), it is named after
// the entry here.
void name_after_desktop_entry(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
  g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) noexcept {
                     auto* surface = gtk_native_get_surface(GTK_NATIVE(w));
                     const auto& context = state().context;
                     if (context && GDK_IS_WAYLAND_TOPLEVEL(surface))
                       gdk_wayland_toplevel_set_application_id(
                           GDK_TOPLEVEL(surface), context->identity.identifier.c_str());
                   }),
                   nullptr);
#else
  (void)window;
#endif
}

}  // namespace

GtkWindow* install_window(const WindowConfig& config, WebKitWebView* view) {
  auto& s = state();
  watch_navigation(view);
  watch_page_channel(view);
  follow_loads(view);
  watch_file_chooser(view);
  watch_printing(view);
  answer_permission_requests(view);
  send_notifications(view);
  watch_web_process(view);

  auto* window = GTK_WINDOW(gtk_application_window_new(s.app.get()));
  // The application menu bar, in every window; the page keeps its inner size.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(config.width),
                              static_cast<int>(config.height) + menubar_height());
  gtk_window_set_resizable(window, config.resizable);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_deletable(window, config.closable);
  gtk_window_set_child(window, with_notice_area(view));
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  g_signal_connect(window, "destroy", G_CALLBACK(forget), nullptr);
  name_after_desktop_entry(window);
  // Full screen gives the whole screen to the page.
  g_signal_connect(window, "notify::fullscreened",
                   G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer) noexcept {
                     gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(w),
                                                             !gtk_window_is_fullscreen(w));
                   }),
                   nullptr);
  s.windows.push_back({config.label, window, view, config});
  tie_resources_to_page(window, view, config.label);
  watch_geometry(window);
  watch_unclaimed_keys(window);
  watch_page_zoom(view);
  if (auto* d = delegate()) d->window_opened(config.label);
  return window;
}

WebKitWebView* open_related_window(WebKitWebView* opener, const std::string& label) {
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "user-content-manager",
                   webkit_web_view_get_user_content_manager(opener), "settings",
                   webkit_web_view_get_settings(opener), nullptr));
  WindowConfig config;
  config.label = label;
  auto* opener_window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(opener)));
  if (const char* title = opener_window ? gtk_window_get_title(opener_window) : nullptr)
    config.title = title;
  // The size of the opener's page, not of its window (which has the menu bar too).
  config.width = gtk_widget_get_width(GTK_WIDGET(opener));
  config.height = gtk_widget_get_height(GTK_WIDGET(opener));
  auto* window = install_window(config, view);
  // The engine loads the page into the view, then asks for it to be shown.
  g_signal_connect_object(
      view, "ready-to-show",
      G_CALLBACK(+[](WebKitWebView*, GtkWindow* w) noexcept { gtk_window_present(w); }), window,
      G_CONNECT_DEFAULT);
  g_signal_connect_object(view, "close", G_CALLBACK(+[](WebKitWebView*, GtkWindow* w) noexcept {
                            gtk_window_destroy(w);
                          }),
                          window, G_CONNECT_DEFAULT);
  return view;
}

void present_with(GtkWindow* window, std::string_view startup_id) {
  if (startup_id.empty()) return gtk_window_present(window);
  const std::string id(startup_id);
#ifdef GDK_WINDOWING_WAYLAND
  // GTK 4.8 activates a Wayland window with the display's startup id, once,
  // when it is next focused; without one it asks for a token of its own, which
  // a compositor refuses to a program that has not had the user's input.
  if (auto* display = gtk_widget_get_display(GTK_WIDGET(window)); GDK_IS_WAYLAND_DISPLAY(display)) {
    gdk_wayland_display_set_startup_notification_id(display, id.c_str());
    return gtk_window_present(window);
  }
#endif
  // X11: the id ends the launch's startup notification and gives the window
  // the launch's user time, which a window manager's focus-stealing
  // prevention compares.
  gtk_window_set_startup_id(window, id.c_str());
  gtk_window_present_with_time(window, time_in(startup_id));
}

}  // namespace shell::gtk

namespace shell::detail::backend {

using namespace shell::gtk;

Result<void> create_window(const WindowConfig& config, std::function<void(LoadOutcome)> settled) {
  auto& s = state();
  if (find(config.label)) return fail("a window labelled \"" + config.label + "\" exists");
  auto scripts = page_scripts(*s.context);
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), config.javascript);
  // A document restored from the back/forward cache keeps a page channel that
  // closed when it was left, and would never hear an event again: going back
  // loads the page afresh instead.
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  apply_rendering(settings.get());
  enable_page_powers(settings.get(), *s.context);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                            s.web_context.get(), "network-session",
                                            session_for(s, config), "user-content-manager",
                                            scripts.get(), "settings", settings.get(), nullptr));
  auto* window = install_window(config, view);
  load_from_app(view, config.url, std::move(settled));
  if (config.visible) gtk_window_present(window);
  return {};
}

// Like the other calls by label that return nothing, this ignores an unknown label. It only makes
// the window visible; a window already shown is not raised.
void show(std::string_view label) {
  if (auto* w = find(label)) gtk_widget_set_visible(GTK_WIDGET(w), TRUE);
}

void present(std::string_view label, std::string_view startup_id) {
  auto* w = find(label);
  if (w && !gtk_widget_get_visible(GTK_WIDGET(w))) gtk::present_with(w, startup_id);
}

void unminimize(std::string_view label) {
  if (auto* w = find(label)) gtk_window_unminimize(w);
}

void focus(std::string_view label, std::string_view startup_id) {
  if (auto* w = find(label)) gtk::present_with(w, startup_id);
}

// Asks as the title bar's button does: a close-request handler can still keep the window open.
void close(std::string_view label) {
  if (auto* w = find(label)) gtk_window_close(w);
}

// `settled` goes to the load when there is a window. Otherwise it is called right here, before
// navigate returns, so a caller must be ready for that.
void navigate(std::string_view label, const std::string& url,
              std::function<void(LoadOutcome)> settled) {
  if (auto* w = find(label))
    load_from_app(web_view_of(w), url, std::move(settled));
  else if (settled)
    settled(LoadOutcome::window_gone);
}

// Sizes are the page's in logical pixels, while window_facts multiplies them by the scale: a page
// 800 wide at scale 2 is 800 here and 1600 there.
std::optional<WindowState> query(std::string_view label) {
  auto* w = find(label);
  if (!w) return std::nullopt;
  auto* view = web_view_of(w);
  WindowState out;
  if (const char* title = gtk_window_get_title(w)) out.title = title;
  out.width = gtk_widget_get_width(GTK_WIDGET(view));
  out.height = gtk_widget_get_height(GTK_WIDGET(view));
  out.visible = gtk_widget_get_visible(GTK_WIDGET(w));
  out.focused = gtk_window_is_active(w);
  // There is no surface until the window is realized; `minimized` then keeps its default.
  if (auto* surface = gtk_native_get_surface(GTK_NATIVE(w)); surface && GDK_IS_TOPLEVEL(surface))
    out.minimized = gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED;
  if (const char* uri = webkit_web_view_get_uri(view)) out.url = uri;
  return out;
}

// The script is the body of an async function: it must use `return` to give a value, and it may
// await. For an unknown label `done` is called at once, otherwise later from the main loop.
void evaluate(std::string_view label, const std::string& script,
              std::function<void(Result<nlohmann::json>)> done) {
  auto* w = find(label);
  if (!w) return done(fail("no window labelled \"" + std::string(label) + "\""));
  using Done = std::function<void(Result<nlohmann::json>)>;
  // The length -1 means the text ends at its NUL. The nulls stand for no arguments, the page's own
  // script world, no source name and no cancelling.
  webkit_web_view_call_async_javascript_function(
      web_view_of(w), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        // Takes back the heap copy made at the call, so it is freed on every path out, a throwing
        // callback included.
        const std::unique_ptr<Done> done(static_cast<Done*>(data));
        glib::guarded("script result", [&] {
          glib::ErrorPtr error;
          auto value = adopt(webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), result, glib::error_out(error)));
          // An exception thrown by the script or a rejected promise also ends up here, with its
          // message.
          if (!value) return (*done)(fail(glib::message_of(error)));
          // Undefined has no JSON form. A script that returns nothing is a success with a null
          // value, not an error.
          if (jsc_value_is_undefined(value.get())) return (*done)(nlohmann::json());
          // The text is null for values JSON cannot express, and "null" is parsed instead. Parsing
          // is set not to throw.
          const glib::GFreePtr<> text(jsc_value_to_json(value.get(), 0));
          (*done)(nlohmann::json::parse(text ? text.get() : "null", nullptr, false));
        });
      },
      new Done(std::move(done)));
}

}  // namespace shell::detail::backend
