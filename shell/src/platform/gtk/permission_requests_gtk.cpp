/*
 * Denies each permission request at once, inside the signal handler; returning TRUE marks it
 * handled, so WebKit's default handler does not run.
 */
#include "platform/gtk/permission_requests_gtk.hpp"

#include "platform/glib/signal.hpp"

namespace shell::gtk {

void refuse_permission_requests(WebKitWebView* view) {
  glib::connect<gboolean(WebKitWebView*, WebKitPermissionRequest*)>(
      view, "permission-request", [](WebKitWebView*, WebKitPermissionRequest* request) {
        webkit_permission_request_deny(request);
        return TRUE;
      });
}

}  // namespace shell::gtk
