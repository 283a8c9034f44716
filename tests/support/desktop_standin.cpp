#include "desktop_standin.hpp"

#include <sstream>

#include "session_connection.hpp"

namespace {

constexpr const char* SERVER_XML = R"xml(<node>
 <interface name="org.freedesktop.Notifications">
  <method name="Notify">
   <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
   <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
   <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
   <arg type="s" direction="out"/><arg type="s" direction="out"/>
   <arg type="s" direction="out"/><arg type="s" direction="out"/>
  </method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
 </interface>
</node>)xml";

std::string printed(GVariant* v) {
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return g_variant_get_string(v, nullptr);
  gchar* text = g_variant_print(v, FALSE);
  std::string out = text;
  g_free(text);
  return out;
}

std::map<std::string, std::string> dictionary(GVariant* dict) {
  std::map<std::string, std::string> out;
  GVariantIter iter;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_iter_init(&iter, dict);
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    out[key] = printed(value);
    g_variant_unref(value);
  }
  return out;
}

}  // namespace

DesktopStandIn::DesktopStandIn(bool serve_notifications) : serve_(serve_notifications) {
  std::promise<bool> up;
  auto ready = up.get_future();
  thread_ = std::thread([this, &up] { run(up); });
  ok_ = ready.get();
}

DesktopStandIn::~DesktopStandIn() {
  if (loop_)
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
  thread_.join();
}

std::vector<DesktopStandIn::Shown> DesktopStandIn::shown() {
  std::lock_guard l(lock_);
  return shown_;
}

std::vector<std::uint32_t> DesktopStandIn::withdrawn() {
  std::lock_guard l(lock_);
  return withdrawn_;
}

std::vector<DesktopStandIn::Badge> DesktopStandIn::badges() {
  std::lock_guard l(lock_);
  return badges_;
}

void DesktopStandIn::click(std::uint32_t id, const std::string& action) {
  // Signals may be sent from any thread; GDBus queues them on its own.
  g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "ActionInvoked",
                                g_variant_new("(us)", id, action.c_str()), nullptr);
}

std::string DesktopStandIn::describe() {
  std::lock_guard l(lock_);
  std::ostringstream out;
  out << "notifications shown:";
  for (const auto& s : shown_)
    out << " [" << s.id << " '" << s.summary << "' from " << s.app_name << "]";
  out << "; withdrawn:";
  for (const auto id : withdrawn_) out << " " << id;
  out << "; badge updates:";
  for (const auto& b : badges_) {
    out << " [" << b.app_uri;
    for (const auto& [k, v] : b.properties) out << " " << k << "=" << v;
    out << "]";
  }
  return out.str();
}

void DesktopStandIn::on_method(GDBusConnection*, const char*, const char*, const char*,
                               const char* method, GVariant* args,
                               GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<DesktopStandIn*>(data);
  const std::string_view m = method;
  if (m == "Notify") {
    Shown s;
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariant *actions = nullptr, *hints = nullptr;
    g_variant_get(args, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                  &hints, &timeout);
    s.app_name = app;
    s.app_icon = icon;
    s.summary = summary;
    s.body = body;
    gsize n = 0;
    const gchar** list = g_variant_get_strv(actions, &n);
    for (gsize i = 0; i < n; ++i) s.actions.emplace_back(list[i]);
    g_free(list);
    s.hints = dictionary(hints);
    g_variant_unref(actions);
    g_variant_unref(hints);
    {
      std::lock_guard l(self->lock_);
      s.id = replaces ? replaces : static_cast<std::uint32_t>(self->shown_.size() + 1);
      self->shown_.push_back(s);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", s.id));
  } else if (m == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(args, "(u)", &id);
    {
      std::lock_guard l(self->lock_);
      self->withdrawn_.push_back(id);
    }
    g_dbus_connection_emit_signal(self->bus_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "NotificationClosed",
                                  g_variant_new("(uu)", id, 3u), nullptr);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (m == "GetCapabilities") {
    const char* caps[] = {"actions", "body", "icon-static", nullptr};
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@as)", g_variant_new_strv(caps, -1)));
  } else {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "stand-in", "test", "1", "1.2"));
  }
}

void DesktopStandIn::run(std::promise<bool>& up) {
  context_ = g_main_context_new();
  g_main_context_push_thread_default(context_);
  bus_ = new_session_connection();
  bool ok = bus_ != nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(SERVER_XML, nullptr);
  static const GDBusInterfaceVTable VTABLE = {on_method, nullptr, nullptr, {}};
  guint registration = 0;
  guint subscription = 0;
  if (ok) {
    // The dock's side: every launcher-entry update on the bus.
    subscription = g_dbus_connection_signal_subscribe(
        bus_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
           gpointer data) {
          auto* self = static_cast<DesktopStandIn*>(data);
          if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv})"))) return;
          Badge b;
          const char* uri = nullptr;
          GVariant* props = nullptr;
          g_variant_get(params, "(&s@a{sv})", &uri, &props);
          b.app_uri = uri;
          b.properties = dictionary(props);
          g_variant_unref(props);
          std::lock_guard l(self->lock_);
          self->badges_.push_back(std::move(b));
        },
        this, nullptr);
  }
  if (ok && serve_) {
    registration =
        g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications",
                                          info->interfaces[0], &VTABLE, this, nullptr, nullptr);
    auto* named = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    guint32 answer = 0;
    if (named) {
      g_variant_get(named, "(u)", &answer);
      g_variant_unref(named);
    }
    ok = registration != 0 && answer == 1;
  }
  if (ok) loop_ = g_main_loop_new(context_, FALSE);
  up.set_value(ok);
  if (ok) g_main_loop_run(loop_);
  if (subscription) g_dbus_connection_signal_unsubscribe(bus_, subscription);
  if (registration) g_dbus_connection_unregister_object(bus_, registration);
  if (bus_) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  g_dbus_node_info_unref(info);
  if (loop_) g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}
