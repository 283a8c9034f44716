#include "platform/gtk/permission_requests_gtk.hpp"

#include <string>
#include <string_view>

#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/signal.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "policy/page_powers.hpp"

namespace shell::gtk {
namespace {

using detail::PagePower;
using detail::PowerAnswer;

// The Permissions API's names, as the engine passes them on.
PagePower power_named(std::string_view name) {
  if (name == "notifications") return PagePower::notifications;
  if (name == "camera") return PagePower::camera;
  if (name == "microphone") return PagePower::microphone;
  if (name == "geolocation") return PagePower::location;
  if (name == "clipboard-read") return PagePower::clipboard_read;
  if (name == "display-capture") return PagePower::display_capture;
  return PagePower::other;
}

PowerAnswer decide(WebKitSecurityOrigin* origin, PagePower kind) {
  const glib::GFreePtr<> text(origin ? webkit_security_origin_to_string(origin) : nullptr);
  return detail::decide_page_power(state().core->context.permissions, text ? text.get() : "", kind);
}

WebKitPermissionState state_for(PowerAnswer answer) {
  switch (answer) {
    case PowerAnswer::grant:
      return WEBKIT_PERMISSION_STATE_GRANTED;
    case PowerAnswer::ask:
      return WEBKIT_PERMISSION_STATE_PROMPT;
    case PowerAnswer::refuse:
      break;
  }
  return WEBKIT_PERMISSION_STATE_DENIED;
}

}  // namespace

void answer_permission_requests(WebKitWebView* view) {
  // Requests carry no origin for most kinds; the origins granted
  // notifications were granted up front and never ask. Until prompts exist,
  // a request is refused.
  glib::connect<gboolean(WebKitWebView*, WebKitPermissionRequest*)>(
      view, "permission-request", [](WebKitWebView*, WebKitPermissionRequest* request) {
        webkit_permission_request_deny(request);
        return TRUE;
      });
  glib::connect<gboolean(WebKitWebView*, WebKitPermissionStateQuery*)>(
      view, "query-permission-state", [](WebKitWebView*, WebKitPermissionStateQuery* query) {
        const auto kind = power_named(webkit_permission_state_query_get_name(query));
        auto answer = decide(webkit_permission_state_query_get_security_origin(query), kind);
        // Nothing is prompted yet: what would be asked is refused.
        if (answer == PowerAnswer::ask) answer = PowerAnswer::refuse;
        webkit_permission_state_query_finish(query, state_for(answer));
        return TRUE;
      });
}

}  // namespace shell::gtk
