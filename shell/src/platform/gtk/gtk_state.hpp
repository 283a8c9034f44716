#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/app.hpp"
#include "backend/delegate.hpp"
#include "platform/glib/gobject_ptr.hpp"
#include "shell/context.hpp"

namespace shell::gtk {

// One open window: GTK owns the window (the application holds it) and the
// view inside it; the entry goes when the window is destroyed.
struct NativeWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WindowConfig config;  // what it was made from, for what GTK itself cannot tell
};

// The backend's objects. One application per process; touched on the main
// thread only.
struct GtkState {
  // What start_toolkit was given, until tear_down.
  std::shared_ptr<const Context> context;
  std::shared_ptr<detail::backend::Delegate> delegate;
  std::vector<NativeWindow> windows;  // in creation order
  GObjectPtr<GtkApplication> app;
  GObjectPtr<WebKitWebContext> web_context;
  GObjectPtr<WebKitNetworkSession> session;
  GObjectPtr<WebKitNetworkSession> private_session;  // made on first use
  GObjectPtr<GMenu> menubar;  // the application menu's one container, once installed
  // Page loads asked for before the cookie store has answered, made once it has.
  bool cookie_store_ready = false;
  struct WaitingLoad {
    GObjectPtr<WebKitWebView> view;
    std::string url;
    std::function<void(LoadOutcome)> settled;  // may be empty
  };
  std::vector<WaitingLoad> loads_waiting_for_cookies;
};

GtkState& state();

// The delegate, or null before the toolkit starts and after it is torn down.
inline detail::backend::Delegate* delegate() { return state().delegate.get(); }

// Our own web context with the asset scheme and the page channel, and the data
// session. Called once, before the first web view.
void init_web(GtkState& s, const detail::backend::WebStorage& storage);
// Makes the page loads that waited for the cookie store (web_context.cpp).
void release_waiting_loads(GtkState& s);

WebKitWebView* web_view_of(GtkWindow* window);

// The window labelled `label`, or null (window_queries.cpp).
GtkWindow* window_of(std::string_view label);
// The open window's entry, or null.
const NativeWindow* native_of(GtkWindow* window);
const NativeWindow* native_of(WebKitWebView* view);
// The configuration a window was made from, or null.
const WindowConfig* config_of(GtkWindow* window);
// The label of the view's window, or null.
const std::string* label_of(WebKitWebView* view);
// The height the application's menu bar takes from a window; 0 without one.
int menubar_height();
// Gives a window this logical size, also once it is shown (window_changes.cpp).
void resize_window(GtkWindow* window, int width, int height);
// Reports the window's size and state changes to the portable keeper
// (window_geometry_gtk.cpp).
void watch_geometry(GtkWindow* window);
// Hands the keys its page did not cancel to the menu (unclaimed_keys_gtk.cpp).
void watch_unclaimed_keys(GtkWindow* window);
// Reports each page the view commits to the zoom keeper (zoom_gtk.cpp).
void watch_page_zoom(WebKitWebView* view);
// Releases the resources of the view's page whenever that page goes (page_lifetime.cpp).
void tie_resources_to_page(GtkWindow* window, WebKitWebView* view, const std::string& label);

}  // namespace shell::gtk
