#include "platform/gtk/notifications_gtk.hpp"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/gobject_ptr.hpp"
#include "platform/glib/signal.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/tray/dbus_call.hpp"
#include "policy/page_powers.hpp"

namespace shell::gtk {
namespace {

// The engine could send notifications itself, but under the process's name
// with no icon, and it leaves them on the desktop when their page navigates
// (it keeps no track of the service's ids): the program sends them.
constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr int CALL_TIMEOUT_MS = 5000;

void initialize(WebKitWebContext* context, const PermissionTable& table) {
  GList* allowed = nullptr;
  for (const auto& origin : detail::origins_granted_up_front(table))
    allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
  // Every other origin stays undecided: its requests reach the permission
  // handler, which refuses them.
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

// What is on the desktop, by the service's id. The notifications are held by
// their views' lists (below); each leaves this map when it closes.
struct OnDesktop {
  GObjectPtr<GDBusConnection> bus;  // the one subscribed to
  guint subscription = 0;
  std::map<guint32, WebKitNotification*> by_id;
};

OnDesktop& desktop() {
  static OnDesktop d;
  return d;
}

guint32 id_of(WebKitNotification* n) {
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(n), "qv-desktop-id"));
}

// The service closed it (the user dismissed it, or it expired): the page hears close.
void closed_on_desktop(guint32 id) {
  const auto it = desktop().by_id.find(id);
  if (it == desktop().by_id.end()) return;
  auto* n = it->second;
  desktop().by_id.erase(it);
  g_object_set_data(G_OBJECT(n), "qv-desktop-id", nullptr);
  webkit_notification_close(n);
}

void on_service_signal(GDBusConnection*, const char*, const char*, const char*, const char* name,
                       GVariant* params, gpointer) noexcept {
  glib::guarded("a notification service signal", [&] {
    const std::string_view signal = name;
    if (signal == "ActionInvoked" && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const char* action = nullptr;
      g_variant_get(params, "(u&s)", &id, &action);
      const auto it = desktop().by_id.find(id);
      // Only the default action is offered.
      if (it != desktop().by_id.end() && std::string_view(action) == "default")
        webkit_notification_clicked(it->second);
    } else if (signal == "NotificationClosed" &&
               g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0, reason = 0;
      g_variant_get(params, "(uu)", &id, &reason);
      closed_on_desktop(id);
    }
  });
}

void listen_to(GDBusConnection* bus) {
  auto& d = desktop();
  if (d.bus.get() == bus) return;
  if (d.subscription) g_dbus_connection_signal_unsubscribe(d.bus.get(), d.subscription);
  d.by_id.clear();
  d.bus = adopt(G_DBUS_CONNECTION(g_object_ref(bus)));
  d.subscription = g_dbus_connection_signal_subscribe(bus, SERVICE, SERVICE, nullptr, PATH, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, on_service_signal,
                                                      nullptr, nullptr);
}

// The page closed it, or its page went: off the desktop.
void withdraw(WebKitNotification* n) {
  g_object_set_data(G_OBJECT(n), "qv-withdrawn", GINT_TO_POINTER(1));
  const auto id = id_of(n);
  if (!id) return;  // not shown yet: withdrawn when the service answers
  g_object_set_data(G_OBJECT(n), "qv-desktop-id", nullptr);
  auto& d = desktop();
  d.by_id.erase(id);
  if (d.bus)
    call_async(d.bus.get(), SERVICE, PATH, SERVICE, "CloseNotification", g_variant_new("(u)", id),
               nullptr, G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, [](CallAnswer) {});
}

// The view's notifications still open; the view's reference keeps each alive.
using Shown = std::vector<GObjectPtr<WebKitNotification>>;

Shown& shown_by(WebKitWebView* view) {
  auto* list = static_cast<Shown*>(g_object_get_data(G_OBJECT(view), "qv-notifications"));
  if (!list) {
    list = new Shown;
    g_object_set_data_full(G_OBJECT(view), "qv-notifications", list, [](gpointer p) noexcept {
      // The view is going, and its page with it.
      const std::unique_ptr<Shown> gone(static_cast<Shown*>(p));
      for (auto& n : std::exchange(*gone, {})) webkit_notification_close(n.get());
    });
  }
  return *list;
}

void withdraw_all(WebKitWebView* view) {
  for (auto& n : std::exchange(shown_by(view), {})) webkit_notification_close(n.get());
}

void raise(WebKitWebView* view) {
  if (auto* window = GTK_WINDOW(gtk_widget_get_root(GTK_WIDGET(view)))) {
    gtk_window_unminimize(window);
    gtk_window_present(window);
  }
}

void send(WebKitNotification* notification) {
  auto* bus = desktop().bus.get();
  const auto& identity = state().context->identity;
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(identity.identifier.c_str()));
  const char* actions[] = {"default", "Open", nullptr};
  // The service may read the body as markup: the page's text stays text.
  const char* raw_body = webkit_notification_get_body(notification);
  const auto body = glib::take_string(g_markup_escape_text(raw_body ? raw_body : "", -1));
  const char* title = webkit_notification_get_title(notification);
  auto held = std::make_shared<GObjectPtr<WebKitNotification>>(
      adopt(WEBKIT_NOTIFICATION(g_object_ref(notification))));
  call_async(bus, SERVICE, PATH, SERVICE, "Notify",
             g_variant_new("(susss^as@a{sv}i)", identity.product_name.c_str(), 0u,
                           identity.identifier.c_str(), title ? title : "", body.c_str(), actions,
                           g_variant_builder_end(&hints), -1),
             G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS,
             [held, bus](CallAnswer answer) {
               auto* n = held->get();
               if (!answer) {
                 // No service (or a broken one): the page hears its notification close.
                 g_message("notification not shown: %s", answer.error().c_str());
                 if (!g_object_get_data(G_OBJECT(n), "qv-withdrawn")) webkit_notification_close(n);
                 return;
               }
               guint32 id = 0;
               g_variant_get(answer->get(), "(u)", &id);
               if (g_object_get_data(G_OBJECT(n), "qv-withdrawn") || desktop().bus.get() != bus) {
                 call_async(bus, SERVICE, PATH, SERVICE, "CloseNotification",
                            g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE,
                            CALL_TIMEOUT_MS, [](CallAnswer) {});
                 return;
               }
               g_object_set_data(G_OBJECT(n), "qv-desktop-id", GUINT_TO_POINTER(id));
               desktop().by_id[id] = n;
             });
}

}  // namespace

void grant_notifications_up_front(WebKitWebContext* context, const PermissionTable& table) {
  // Asked again before each new web process starts; the table outlives the context.
  glib::connect<void(WebKitWebContext*)>(context, "initialize-notification-permissions",
                                         [&table](WebKitWebContext* c) { initialize(c, table); });
}

void send_notifications(WebKitWebView* view) {
  glib::connect<gboolean(WebKitWebView*, WebKitNotification*)>(
      view, "show-notification", [](WebKitWebView* v, WebKitNotification* notification) {
        // Closed by the page, its page going, or the service: off the desktop.
        g_signal_connect(notification, "closed",
                         G_CALLBACK(+[](WebKitNotification* n, gpointer) noexcept {
                           glib::guarded("a notification closed", [&] { withdraw(n); });
                         }),
                         nullptr);
        // Tied to the view: a click after the view has gone raises nothing.
        g_signal_connect_object(
            notification, "clicked",
            G_CALLBACK(+[](WebKitNotification*, WebKitWebView* shown) noexcept { raise(shown); }),
            v, G_CONNECT_DEFAULT);
        g_signal_connect_object(
            notification, "closed",
            G_CALLBACK(+[](WebKitNotification* n, WebKitWebView* shown) noexcept {
              std::erase_if(shown_by(shown), [&](const auto& held) { return held.get() == n; });
            }),
            v, G_CONNECT_DEFAULT);
        shown_by(v).push_back(adopt(WEBKIT_NOTIFICATION(g_object_ref(notification))));
        auto* bus = g_application_get_dbus_connection(G_APPLICATION(state().app.get()));
        if (!bus) {
          g_message("notification not shown: no session bus");
          // Not from inside the engine's own call.
          g_idle_add_full(
              G_PRIORITY_DEFAULT,
              +[](gpointer n) noexcept {
                webkit_notification_close(WEBKIT_NOTIFICATION(n));
                return G_SOURCE_REMOVE;
              },
              g_object_ref(notification), g_object_unref);
          return TRUE;
        }
        listen_to(bus);
        send(notification);
        return TRUE;
      });
  glib::connect<void(WebKitWebView*, WebKitLoadEvent)>(view, "load-changed",
                                                       [](WebKitWebView* v, WebKitLoadEvent event) {
                                                         if (event == WEBKIT_LOAD_COMMITTED)
                                                           withdraw_all(v);
                                                       });
}

void forget_notifications() {
  auto& d = desktop();
  if (d.subscription) g_dbus_connection_signal_unsubscribe(d.bus.get(), d.subscription);
  d.subscription = 0;
  d.by_id.clear();
  d.bus.reset();
}

}  // namespace shell::gtk
