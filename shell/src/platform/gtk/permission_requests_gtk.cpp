#include "platform/gtk/permission_requests_gtk.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/guard.hpp"
#include "platform/glib/signal.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/permission_prompt_gtk.hpp"
#include "policy/page_powers.hpp"
#include "shell/url.hpp"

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

// What a request asks for; `other` for every kind the program never grants.
std::vector<PagePower> powers_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media))
      return {PagePower::display_capture};
    std::vector<PagePower> out;
    if (webkit_user_media_permission_is_for_video_device(media)) out.push_back(PagePower::camera);
    if (webkit_user_media_permission_is_for_audio_device(media))
      out.push_back(PagePower::microphone);
    if (!out.empty()) return out;
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PagePower::location};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PagePower::clipboard_read};
  // Notifications are granted up front to the origins that have them; a
  // request is another origin's.
  return {PagePower::other};
}

// Refused unless the rule grants or asks, also when it throws or the
// toolkit is being torn down.
PowerAnswer decide(std::string_view origin, PagePower kind) {
  auto answer = PowerAnswer::refuse;
  if (auto* d = delegate())
    glib::guarded("a permission request", [&] { answer = d->page_power(origin, kind); });
  return answer;
}

std::string origin_text(WebKitSecurityOrigin* origin) {
  const glib::GFreePtr<> text(origin ? webkit_security_origin_to_string(origin) : nullptr);
  return text ? text.get() : "";
}

// The engine names no requesting frame for these requests: they are the top
// page's. A frame of another origin gets them only if the page delegates
// them to it (an iframe's allow="camera"), which the engine checks first.
std::string page_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  const auto url = uri ? parse_url(uri) : std::unexpected(UrlError{});
  return url ? url->origin() : "";
}

bool granted_up_front(const std::string& origin) {
  const auto origins = detail::origins_granted_up_front(state().context->permissions);
  return std::ranges::find(origins, origin) != origins.end();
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

void on_request(WebKitWebView* view, WebKitPermissionRequest* request) {
  const auto origin = page_origin(view);
  const auto kinds = powers_of(request);
  bool ask = false;
  for (const auto kind : kinds) {
    const auto answer = decide(origin, kind);
    if (answer == PowerAnswer::refuse) return webkit_permission_request_deny(request);
    ask = ask || answer == PowerAnswer::ask;
  }
  if (!ask) return webkit_permission_request_allow(request);
  ask_in_window(view, request, origin, kinds);
}

}  // namespace

void enable_page_powers(WebKitSettings* settings, const Context& context) {
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (context.mock_capture_devices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
}

void answer_permission_requests(WebKitWebView* view) {
  glib::connect<gboolean(WebKitWebView*, WebKitPermissionRequest*)>(
      view, "permission-request", [](WebKitWebView* v, WebKitPermissionRequest* request) {
        on_request(v, request);
        return TRUE;
      });
  glib::connect<gboolean(WebKitWebView*, WebKitPermissionStateQuery*)>(
      view, "query-permission-state", [](WebKitWebView*, WebKitPermissionStateQuery* query) {
        const auto kind = power_named(webkit_permission_state_query_get_name(query));
        const auto origin = origin_text(webkit_permission_state_query_get_security_origin(query));
        auto answer = decide(origin, kind);
        // Notifications are granted only up front (a request names no frame,
        // so none is granted later): an origin of a pattern with any port has none.
        if (kind == PagePower::notifications && answer == PowerAnswer::grant &&
            !granted_up_front(origin))
          answer = PowerAnswer::refuse;
        webkit_permission_state_query_finish(query, state_for(answer));
        return TRUE;
      });
}

}  // namespace shell::gtk
