#pragma once

// Translates WebKit's navigation and new-window requests for the portable
// navigation policy, and carries out its verdicts.

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>

#include "policy/navigation_policy.hpp"
#include "shell/context.hpp"
#include "shell/window.hpp"

namespace shell::gtk {

// Answers every navigation and new-window request of `view` by the policy.
void watch_navigation(WebKitWebView* view);

using Settled = std::function<void(LoadOutcome)>;

// Whether the load `view` is starting was the page's own (a link, a form, a
// script), not one the program asked for; redirects keep what their load was.
bool page_started(WebKitWebView* view);

// Loads `url` in `view` on the program's own behalf (not the page's);
// `settled`, if given, hears how the view's loading then ends.
void load_from_app(WebKitWebView* view, const std::string& url, Settled settled = {});

// How the view's loads end, for await_settled and for the application's
// handlers of failed loads; and no engine error pages (load_settling.cpp).
// Set up once per view, before anything else handles its failed loads.
void follow_loads(WebKitWebView* view);
// `settled` hears how the view's next load ends, or that the view is gone.
void await_settled(WebKitWebView* view, Settled settled);

// Defined with the windows: wraps `view` in a registered window, and makes a
// window for a page's new-window request whose view the engine then loads.
GtkWindow* install_window(const WindowConfig& config, WebKitWebView* view);
WebKitWebView* open_related_window(WebKitWebView* opener, const std::string& label);

// Sign-in pop-ups (popup_gtk.cpp): whether a request sent outside may be one,
// and the view that becomes one, or goes, once its features are known.
bool may_be_popup(WebKitWebView* opener, WebKitNavigationAction* action,
                  const detail::NavigationRequest& request);
WebKitWebView* open_popup_candidate(WebKitWebView* opener, const std::string& url);

}  // namespace shell::gtk
