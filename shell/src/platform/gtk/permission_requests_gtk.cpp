#include "platform/gtk/permission_requests_gtk.hpp"

#include "platform/glib/guard.hpp"
#include "platform/glib/signal.hpp"
#include "policy/permission_requests.hpp"

namespace shell::gtk {
namespace {

using detail::PowerKind;

PowerKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PowerKind::notifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PowerKind::geolocation;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return PowerKind::camera_or_microphone;
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PowerKind::device_info;
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return PowerKind::pointer_lock;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PowerKind::clipboard;
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return PowerKind::storage_access;
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return PowerKind::media_keys;
  return PowerKind::other;
}

}  // namespace

void refuse_permission_requests(WebKitWebView* view) {
  glib::connect<gboolean(WebKitWebView*, WebKitPermissionRequest*)>(
      view, "permission-request", [](WebKitWebView* v, WebKitPermissionRequest* request) {
        detail::PowerRequest asked{kind_of(request), {}};
        if (const char* uri = webkit_web_view_get_uri(v)) asked.page_url = uri;
        // Denied unless the rule allows, also when it throws.
        bool allow = false;
        glib::guarded("a permission request", [&] {
          allow = detail::decide_power_request(asked) == detail::PowerVerdict::allow;
        });
        if (allow)
          webkit_permission_request_allow(request);
        else
          webkit_permission_request_deny(request);
        return TRUE;
      });
}

}  // namespace shell::gtk
