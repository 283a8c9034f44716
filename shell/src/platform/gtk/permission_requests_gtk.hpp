#pragma once

// A page's requests for powers (notifications, geolocation, camera,
// microphone, pointer lock, storage access, ...) and its queries of their
// state are answered by the portable rule (policy/page_powers.hpp, asked
// through the delegate, which holds the remembered answers): granted,
// refused, or asked in the window (permission_prompt_gtk.hpp). The engine's
// defaults differ by kind, so the program answers every one itself.

#include <webkit/webkit.h>

#include "shell/context.hpp"

namespace shell::gtk {

// The engine's media stream for camera and microphone (and its stand-in
// devices when the context asks for them).
void enable_page_powers(WebKitSettings* settings, const Context& context);

void answer_permission_requests(WebKitWebView* view);

}  // namespace shell::gtk
