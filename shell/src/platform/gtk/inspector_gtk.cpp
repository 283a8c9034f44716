// The web inspector of a window's web view.
#include "backend/inspector.hpp"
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

// WebKitGTK 2.50.x: a close asked while the inspector is starting up can be
// lost, and its view stays (seen in loaded test runs). So a close is checked
// and asked again until the view has gone, for a few seconds, unless the
// inspector is opened again. Remove the check once a newer engine passes
// this test: with CLOSE_CHECKS at 1, the window tests that toggle the
// inspector (DeveloperTools.*, the webview.toggle_inspector row) pass 50 runs
// in a row with `tests/run_isolated.sh build/dev -L window -j 8` loading the machine.
constexpr guint CLOSE_CHECK_MS = 500;
constexpr int CLOSE_CHECKS = 10;
constexpr const char* CLOSE_CHECK = "qv-close-check";  // on the inspector: the check's source

struct CloseCheck {
  WebKitWebInspector* inspector;  // outlives the check: its data removes the check
  int left;
};

gboolean check_closed(gpointer data) noexcept {
  auto* check = static_cast<CloseCheck*>(data);
  if (webkit_web_inspector_get_web_view(check->inspector) && --check->left > 0) {
    webkit_web_inspector_close(check->inspector);
    return G_SOURCE_CONTINUE;
  }
  g_object_steal_data(G_OBJECT(check->inspector), CLOSE_CHECK);  // the source ends by itself
  return G_SOURCE_REMOVE;
}

void close_until_gone(WebKitWebInspector* inspector) {
  webkit_web_inspector_close(inspector);
  const guint source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, CLOSE_CHECK_MS, check_closed, new CloseCheck{inspector, CLOSE_CHECKS},
      [](gpointer data) noexcept { delete static_cast<CloseCheck*>(data); });
  // Replaces (and so ends) an earlier check; the inspector's end ends this one.
  g_object_set_data_full(G_OBJECT(inspector), CLOSE_CHECK, GUINT_TO_POINTER(source),
                         [](gpointer id) noexcept { g_source_remove(GPOINTER_TO_UINT(id)); });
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
  auto* inspector = webkit_web_view_get_inspector(view);
  g_object_set_data(G_OBJECT(inspector), CLOSE_CHECK, nullptr);  // a close still checked is over
  webkit_web_inspector_show(inspector);
}

void close_inspector(std::string_view label) {
  if (auto* inspector = inspector_of(label)) close_until_gone(inspector);
}

Result<bool> is_inspector_open(std::string_view label) {
  auto* inspector = inspector_of(label);
  if (!inspector) return fail("no window labelled \"" + std::string(label) + "\"");
  // The inspector's own view exists from the moment it is shown until it closes.
  return webkit_web_inspector_get_web_view(inspector) != nullptr;
}

}  // namespace shell::detail::backend
