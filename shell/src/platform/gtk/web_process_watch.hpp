#pragma once

// A window's web process: what the engine says of it goes to the portable
// core (detail::report_page_process), as facts only; the web context's memory
// ceiling; the page notice the program puts over a window's page.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>
#include <string_view>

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

// What the window's page notice shows, and pressing one of its buttons; for tests.
std::optional<PageNotice> page_notice(std::string_view label);
bool press_page_notice(std::string_view label, std::string_view button);

}  // namespace shell::gtk
