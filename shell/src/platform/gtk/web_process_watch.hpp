#pragma once

// A window's web process: what the engine says of it goes to the portable
// core (detail::report_page_process), as facts only; the web context's memory
// ceiling; the page notice the program puts over a window's page.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>
#include <string_view>
#include <vector>

#include "platform/glib/gobject_ptr.hpp"
#include "shell/context.hpp"
#include "shell/page_process.hpp"

namespace shell::gtk {

// Reports the view's web process ending and going unresponsive or coming
// back; in a build that trusts an extra certificate, gives that trust again
// when a restarted network process has lost it.
void watch_web_process(WebKitWebView* view);

// A web context whose web processes the engine stops above the page memory
// ceiling (policy/page_memory).
GObjectPtr<WebKitWebContext> web_context_with_memory_ceiling(const Context& context);

// Destroying a view only asks its process to close: a hung one would go on
// for seconds at full speed after the program has gone. So at quit the views
// are held past their windows, then their processes ended. WebKitGTK 2.50
// crashes disposing of a view whose process was ended after its inspector had
// been opened (WindowOps.WebViewArea and Menu.ShortcutsProduceMenuEvents show
// it): such a view's process is ended only when it has stopped answering,
// and otherwise closes as it would without this.
std::vector<GObjectPtr<WebKitWebView>> hold_every_view();
void end_web_processes(std::vector<GObjectPtr<WebKitWebView>> views);

// What the window's page notice shows, and pressing one of its buttons; for tests.
std::optional<PageNotice> page_notice(std::string_view label);
bool press_page_notice(std::string_view label, std::string_view button);

}  // namespace shell::gtk
