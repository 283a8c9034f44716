#pragma once

// <input type="file"> through the system's file chooser (the desktop portal
// where there is one), modal to the page's window, so that it never opens
// behind the window or unparented.

#include <webkit/webkit.h>

namespace shell::gtk {

void watch_file_chooser(WebKitWebView* view);

}  // namespace shell::gtk
