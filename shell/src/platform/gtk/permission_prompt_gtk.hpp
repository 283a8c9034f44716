#pragma once

// A permission prompt in the page's window: a bar over the top of the page,
// made of GTK widgets (no page can draw over it or press it), naming the
// origin and what it wants, with Deny and Allow. It blocks nothing: the page
// waits for its answer, the window and the loop do not. The answer is
// remembered for the origin and each kind; a page that goes (a navigation,
// its window closing) takes its prompts with it, denied.

#include <webkit/webkit.h>

#include <string>
#include <vector>

#include "policy/page_powers.hpp"

namespace shell::gtk {

void ask_in_window(WebKitWebView* view, WebKitPermissionRequest* request, std::string origin,
                   std::vector<detail::PagePower> kinds);

}  // namespace shell::gtk
