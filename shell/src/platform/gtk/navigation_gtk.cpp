#include "platform/gtk/navigation_gtk.hpp"

#include "backend/app.hpp"
#include "backend/desktop.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/guard.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "policy/navigation_policy.hpp"
#include "policy/window_labels.hpp"
#include "shell/url.hpp"

namespace shell::gtk {
namespace {

using detail::Initiator;
using detail::NavigationKind;
using detail::NavigationRequest;
using detail::NavigationVerdict;

// The address the program last asked `view` to load, until the view's next
// navigation decision consumes it.
constexpr const char* APP_LOAD_KEY = "qv-app-load";

// Whether the view's next load is the page's own, until a decision for
// another load overwrites it; the load's start reads it (page_started).
constexpr const char* PAGE_STARTED_KEY = "qv-page-started";

void expect_app_load(WebKitWebView* view, const std::string& url) {
  g_object_set_data_full(G_OBJECT(view), APP_LOAD_KEY, g_strdup(url.c_str()), g_free);
}

std::string normalised(const char* url) {
  if (!url) return {};
  const auto parsed = parse_url(url);
  return parsed ? std::string(parsed->href()) : std::string(url);
}

// Only the load the program asked for consumes its mark: a decision for an
// earlier load still under way must not take it.
Initiator take_initiator(WebKitWebView* view, const std::string& url) {
  const auto* pending = static_cast<const char*>(g_object_get_data(G_OBJECT(view), APP_LOAD_KEY));
  if (!pending || normalised(pending) != url) return Initiator::page;
  g_object_set_data(G_OBJECT(view), APP_LOAD_KEY, nullptr);
  return Initiator::app;
}

NavigationRequest request_of(WebKitWebView* view, WebKitNavigationAction* action,
                             NavigationKind kind) {
  NavigationRequest r;
  r.kind = kind;
  r.url = normalised(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  if (const char* page = webkit_web_view_get_uri(view)) r.page_url = page;
  r.user_gesture = webkit_navigation_action_is_user_gesture(action);
  if (kind == NavigationKind::navigation) r.initiator = take_initiator(view, r.url);
  if (r.initiator == Initiator::page &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD)
    r.initiator = Initiator::history;
  return r;
}

std::string new_window_label() {
  return detail::unnamed_window_label(detail::backend::random_uuid());
}

NavigationVerdict decide(const NavigationRequest& r) {
  return detail::decide_navigation(r, state().context->permissions);
}

void decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                   WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  auto request = request_of(view, action,
                            type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                                ? NavigationKind::new_window
                                : NavigationKind::navigation);
  if (request.kind == NavigationKind::new_window) request.new_window = new_window_label();
  const auto verdict = decide(request);
  // A redirect continues the load it belongs to, whoever started that.
  if (verdict == NavigationVerdict::load && request.kind == NavigationKind::navigation &&
      !webkit_navigation_action_is_redirect(action))
    g_object_set_data(G_OBJECT(view), PAGE_STARTED_KEY,
                      GINT_TO_POINTER(request.initiator != Initiator::app));
  switch (verdict) {
    case NavigationVerdict::load:
    // The engine goes on to "create", where the window is made.
    case NavigationVerdict::open_view_window:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::open_outside:
      // Maybe a sign-in pop-up: told apart once the engine has made its view.
      if (request.kind == NavigationKind::new_window && may_be_popup(view, action, request)) {
        webkit_policy_decision_use(decision);
        break;
      }
      webkit_policy_decision_ignore(decision);
      detail::backend::open_with_default_handler(request.url);
      break;
    case NavigationVerdict::refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) noexcept {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // the engine's MIME handling
  // A decision we could not make is a refusal.
  if (!glib::guarded("navigation decision", [&] { decide_policy(view, decision, type); }))
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open() and new-window links and forms the policy let through.
GtkWidget* create_window_for(WebKitWebView* view, WebKitNavigationAction* action) {
  auto request = request_of(view, action, NavigationKind::new_window);
  request.new_window = new_window_label();
  switch (decide(request)) {
    case NavigationVerdict::open_view_window: {
      auto* created = open_related_window(view, request.new_window);
      // The engine loads it; the policy has already admitted this address.
      expect_app_load(created, request.url);
      return GTK_WIDGET(created);
    }
    case NavigationVerdict::open_outside:
      if (may_be_popup(view, action, request))
        return GTK_WIDGET(open_popup_candidate(view, request.url));
      detail::backend::open_with_default_handler(request.url);
      break;
    case NavigationVerdict::load:
    case NavigationVerdict::refuse:
      break;
  }
  return nullptr;
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) noexcept {
  // No window is the engine's answer to a request refused.
  return glib::guarded("new window", static_cast<GtkWidget*>(nullptr),
                       [&] { return create_window_for(view, action); });
}

}  // namespace

void watch_navigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

bool page_started(WebKitWebView* view) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), PAGE_STARTED_KEY)) != 0;
}

void load_from_app(WebKitWebView* view, const std::string& url, Settled settled) {
  auto& s = state();
  if (!s.cookie_store_ready) {
    s.loads_waiting_for_cookies.push_back(
        {adopt(static_cast<WebKitWebView*>(g_object_ref(view))), url, std::move(settled)});
    return;
  }
  expect_app_load(view, url);
  if (settled) await_settled(view, std::move(settled));
  webkit_web_view_load_uri(view, url.c_str());
}

}  // namespace shell::gtk
