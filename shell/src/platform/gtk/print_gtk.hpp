#pragma once

// window.print() through the system's print dialog, modal to the page's
// window. The engine's own handler runs the dialog in a loop of its own that
// holds the main thread until the dialog closes; this one shows the same
// dialog and prints when it is answered, so the program goes on meanwhile.

#include <webkit/webkit.h>

namespace shell::gtk {

void watch_printing(WebKitWebView* view);

}  // namespace shell::gtk
