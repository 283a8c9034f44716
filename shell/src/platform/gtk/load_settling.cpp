// Tells those who wait how a view's loading ends. A load replaced by another
// is cancelled and then ends too: the waiters follow the one that replaced it.
// Each load that fails is reported to the application, before its waiters hear.
#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/glib/guard.hpp"
#include "platform/glib/signal.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/navigation_gtk.hpp"

namespace shell::gtk {
namespace {

constexpr const char* SETTLING_KEY = "qv-settling";

struct Settling {
  std::vector<Settled> next;       // wait for the view's next load to start
  std::vector<Settled> following;  // wait for the current load to end
  bool failed = false;
  bool replaced = false;
  bool page_started = false;
  std::string failed_url;

  ~Settling() {
    for (auto& waiters : {&next, &following})
      for (auto& settled : std::exchange(*waiters, {})) settled(LoadOutcome::window_gone);
  }
};

// The load gave way to another one.
bool replaced_by_another(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
}

void report_failure(WebKitWebView* view, const Settling& s) {
  auto* d = delegate();
  const auto* label = label_of(view);
  if (d && label) d->load_failed({*label, s.failed_url, s.page_started});
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, Settling& s) {
  if (event == WEBKIT_LOAD_STARTED) {
    s.failed = s.replaced = false;
    s.page_started = page_started(view);
    std::ranges::move(std::exchange(s.next, {}), std::back_inserter(s.following));
  } else if (event == WEBKIT_LOAD_FINISHED && !s.replaced) {
    if (s.failed) report_failure(view, s);
    const auto outcome = s.failed ? LoadOutcome::network_failure : LoadOutcome::finished;
    for (auto& settled : std::exchange(s.following, {})) settled(outcome);
  }
}

// A failed load shows no engine error page. Such a page would be committed
// as a history entry of its own (behind the bootstrap page, say), and Back
// would land on it; handled here, nothing is committed and the view keeps
// what it showed.
gboolean on_load_failed(const char* url, GError* error, Settling& s) {
  if (replaced_by_another(error)) {
    s.replaced = true;
  } else if (!g_error_matches(error, WEBKIT_POLICY_ERROR,
                              WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    s.failed = true;
    s.failed_url = url ? url : "";
  }
  return TRUE;
}

}  // namespace

void follow_loads(WebKitWebView* view) {
  auto* s = new Settling;
  g_object_set_data_full(G_OBJECT(view), SETTLING_KEY, s, [](gpointer data) noexcept {
    glib::guarded("load waiters", [&] { delete static_cast<Settling*>(data); });
  });
  glib::connect<void(WebKitWebView*, WebKitLoadEvent)>(
      view, "load-changed",
      [s](WebKitWebView* view, WebKitLoadEvent event) { on_load_changed(view, event, *s); });
  glib::connect<gboolean(WebKitWebView*, WebKitLoadEvent, gchar*, GError*)>(
      view, "load-failed", [s](WebKitWebView*, WebKitLoadEvent, gchar* url, GError* error) {
        return on_load_failed(url, error, *s);
      });
}

void await_settled(WebKitWebView* view, Settled settled) {
  auto* s = static_cast<Settling*>(g_object_get_data(G_OBJECT(view), SETTLING_KEY));
  s->next.push_back(std::move(settled));
}

}  // namespace shell::gtk
