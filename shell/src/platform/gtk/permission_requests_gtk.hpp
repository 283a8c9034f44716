#pragma once

// A page's requests for powers the program does not grant (notifications,
// geolocation, camera, microphone, pointer lock, storage access, ...) are
// refused at once, without asking the user. The engine's defaults differ by
// kind, so the program answers every one itself.

#include <webkit/webkit.h>

namespace shell::gtk {

void refuse_permission_requests(WebKitWebView* view);

}  // namespace shell::gtk
