#pragma once

// A page's requests for powers (notifications, geolocation, camera,
// microphone, pointer lock, storage access, ...) and its queries of their
// state are answered by the portable rule (policy/page_powers.hpp). The
// engine's defaults differ by kind, so the program answers every one itself.

#include <webkit/webkit.h>

namespace shell::gtk {

void answer_permission_requests(WebKitWebView* view);

}  // namespace shell::gtk
