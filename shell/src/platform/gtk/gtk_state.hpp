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

#include "core/app_core.hpp"
#include "platform/glib/gobject_ptr.hpp"

namespace shell::gtk {

// The backend's objects. One application per process; touched on the main
// thread only. Open windows are in the core's registry (core->windows).
struct GtkState {
  std::shared_ptr<detail::AppCore> core;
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

// Our own web context with the asset scheme and the page channel, and the data
// session. Called once, before the first web view.
void init_web(GtkState& s);
// Makes the page loads that waited for the cookie store (web_context.cpp).
void release_waiting_loads(GtkState& s);

WebKitWebView* web_view_of(GtkWindow* window);

// The window labelled `label`, or null (window_queries.cpp).
GtkWindow* window_of(std::string_view label);
// The configuration a window was made from, for what GTK itself cannot tell.
void remember_config(GtkWindow* window, const WindowConfig& config);
const WindowConfig* config_of(GtkWindow* window);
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
void tie_resources_to_page(GtkWindow* window, WebKitWebView* view);

}  // namespace shell::gtk
