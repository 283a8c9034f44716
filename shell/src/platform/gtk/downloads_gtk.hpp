#pragma once

// Downloads owned by the program: every download of `session` goes to the
// user's download folder under a safe, free name (downloads/), and shows a
// notice in the window it came from (download_notice_gtk.hpp).

#include <webkit/webkit.h>

namespace shell::gtk {

void watch_downloads(WebKitNetworkSession* session);

}  // namespace shell::gtk
