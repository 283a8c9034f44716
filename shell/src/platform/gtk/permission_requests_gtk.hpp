#pragma once

// A page's requests for powers (notifications, geolocation, camera,
// microphone, pointer lock, storage access, ...) are answered at once by the
// portable rule (policy/permission_requests.hpp), never left to the engine,
// whose defaults differ by kind.

#include <webkit/webkit.h>

namespace shell::gtk {

void refuse_permission_requests(WebKitWebView* view);

}  // namespace shell::gtk
