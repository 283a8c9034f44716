/*
 * Plays the desktop's side of D-Bus for tests: a notification server, when asked to serve, and a
 * listener for launcher badge updates. PeerThread is given set_up and tear_down to run with a bus
 * connection; the handlers they install record what arrives. Tests read those records as copies,
 * and one lock guards the lists between the two sides. In the other direction, click sends the
 * signal a user's click would cause.
 */
#include "desktop_standin.hpp"

#include <sstream>

namespace {

// GDBus checks incoming calls against this description before on_method sees them, so the format
// strings there must agree with the types here.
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

// Strings come out bare, without the quotes g_variant_print would add; other values take its text
// form without type prefixes, so an unsigned 5 is "5" and a boolean is "true".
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
  // The key is borrowed from the dictionary and copied by the map, while each value is a new
  // reference to release. A repeated key keeps its last value.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    out[key] = printed(value);
    g_variant_unref(value);
  }
  return out;
}

}  // namespace

DesktopStandIn::DesktopStandIn(bool serve_notifications) : serve_(serve_notifications) {
  peer_ = std::make_unique<PeerThread>([this](GDBusConnection* bus) { return set_up(bus); },
                                       [this](GDBusConnection* bus) { tear_down(bus); });
}

DesktopStandIn::~DesktopStandIn() {
  // Goes first, because its callbacks use this object and info_.
  peer_.reset();
  if (info_) g_dbus_node_info_unref(info_);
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

// The signal is broadcast, with no single receiver named, and the id is not checked against what
// was shown.
void DesktopStandIn::click(std::uint32_t id, const std::string& action) {
  // Signals may be sent from any thread; GDBus queues them on its own.
  g_dbus_connection_emit_signal(peer_->bus(), nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "ActionInvoked",
                                g_variant_new("(us)", id, action.c_str()), nullptr);
}

std::string DesktopStandIn::describe() {
  // Held for the whole text, so the three lists belong to one moment. The members are read
  // directly because shown() and its like take this same lock.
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

void DesktopStandIn::on_method(GDBusConnection* connection, const char*, const char*, const char*,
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
    // In this format "&s" borrows text from `args`, hence the copies below, while "@as" and
    // "@a{sv}" give new references that are released after use.
    g_variant_get(args, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                  &hints, &timeout);
    s.app_name = app;
    s.app_icon = icon;
    s.summary = summary;
    s.body = body;
    gsize n = 0;
    // Only the array is allocated; its strings belong to `actions`, so they are copied before that
    // is released.
    const gchar** list = g_variant_get_strv(actions, &n);
    for (gsize i = 0; i < n; ++i) s.actions.emplace_back(list[i]);
    g_free(list);
    s.hints = dictionary(hints);
    g_variant_unref(actions);
    g_variant_unref(hints);
    {
      std::lock_guard l(self->lock_);
      // A replacement keeps its id but is still added to the list, so ids can skip: a first call
      // gets 1, one replacing 1 gets 1 again, and the next new one gets 3.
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
    // Sent before the reply and for whatever id was asked, shown or not. The lock is already
    // released here.
    g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "NotificationClosed",
                                  g_variant_new("(uu)", id, 3u), nullptr);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (m == "GetCapabilities") {
    const char* caps[] = {"actions", "body", "icon-static", nullptr};
    // The -1 has GLib count the entries up to the closing null.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@as)", g_variant_new_strv(caps, -1)));
  } else {
    // GetServerInformation is the one declared method left, and GDBus passes on no undeclared
    // ones.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "stand-in", "test", "1", "1.2"));
  }
}

bool DesktopStandIn::set_up(GDBusConnection* bus) {
  info_ = g_dbus_node_info_new_for_xml(SERVER_XML, nullptr);
  // The two null entries are the property handlers; the interface declares no properties.
  static const GDBusInterfaceVTable VTABLE = {on_method, nullptr, nullptr, {}};
  // The dock's side: every launcher-entry update on the bus.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
         gpointer data) {
        auto* self = static_cast<DesktopStandIn*>(data);
        // The subscription matches interface and signal name but not argument types, and unpacking
        // another type with the format below would be an error.
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv})"))) return;
        Badge b;
        const char* uri = nullptr;
        GVariant* props = nullptr;
        g_variant_get(params, "(&s@a{sv})", &uri, &props);
        b.app_uri = uri;
        b.properties = dictionary(props);
        g_variant_unref(props);
        // Taken only once the update is unpacked, so readers wait just for the append.
        std::lock_guard l(self->lock_);
        self->badges_.push_back(std::move(b));
      },
      this, nullptr);
  // Without serving, badges are still recorded, but the notification name is left alone and no
  // notification reaches this object.
  if (!serve_) return true;
  registration_ = g_dbus_connection_register_object(
      bus, "/org/freedesktop/Notifications", info_->interfaces[0], &VTABLE, this, nullptr, nullptr);
  // The object is registered before the name is requested, so a client that sees the name finds
  // the interface already there.
  return registration_ != 0 && own_name(bus, "org.freedesktop.Notifications");
}

void DesktopStandIn::tear_down(GDBusConnection* bus) {
  // Each id is tested because set_up may have stopped before setting it, as it does for
  // registration_ when not serving.
  if (subscription_) g_dbus_connection_signal_unsubscribe(bus, subscription_);
  if (registration_) g_dbus_connection_unregister_object(bus, registration_);
}
