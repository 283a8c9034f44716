// The web inspector of a window's web view.
#include "backend/window.hpp"
#include "platform/gtk/gtk_state.hpp"

namespace shell::gtk {
namespace {

WebKitWebView* view_of(std::string_view label) {
  auto* window = window_of(label);
  return window ? web_view_of(window) : nullptr;
}

WebKitWebInspector* inspector_of(std::string_view label) {
  auto* view = view_of(label);
  return view ? webkit_web_view_get_inspector(view) : nullptr;
}

}  // namespace
}  // namespace shell::gtk

namespace shell::detail::backend {

using namespace shell::gtk;

void open_inspector(std::string_view label) {
  auto* view = view_of(label);
  if (!view) return;
  // Developer extras stay off until asked for, which keeps "Inspect Element"
  // out of the page's context menu until then.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  webkit_web_inspector_show(webkit_web_view_get_inspector(view));
}

void close_inspector(std::string_view label) {
  if (auto* inspector = inspector_of(label)) webkit_web_inspector_close(inspector);
}

Result<bool> is_inspector_open(std::string_view label) {
  auto* inspector = inspector_of(label);
  if (!inspector) return fail("no window labelled \"" + std::string(label) + "\"");
  // The inspector's own view exists from the moment it is shown until it closes.
  return webkit_web_inspector_get_web_view(inspector) != nullptr;
}

}  // namespace shell::detail::backend
