#include "hung_peer.hpp"

#include <future>
#include <vector>

#include "session_connection.hpp"

namespace {

constexpr GBusNameOwnerFlags NAME_FLAGS = G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE;

}  // namespace

HungPeer::HungPeer(std::string name, std::string path, std::string interface_xml)
    : name_(std::move(name)), path_(std::move(path)), xml_(std::move(interface_xml)) {
  std::promise<bool> up;
  auto ready = up.get_future();
  thread_ = std::thread([this, &up] { run(up); });
  ok_ = ready.get();
}

HungPeer::~HungPeer() {
  {
    std::lock_guard l(lock_);
    released_ = true;
  }
  release_.notify_all();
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

int HungPeer::calls() const {
  std::lock_guard l(lock_);
  return calls_;
}

void HungPeer::hold() {
  std::unique_lock l(lock_);
  ++calls_;
  release_.wait(l, [&] { return released_; });
}

void HungPeer::run(std::promise<bool>& up) {
  context_ = g_main_context_new();
  g_main_context_push_thread_default(context_);
  GDBusConnection* bus = new_session_connection();
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
  std::vector<guint> registrations;
  static const GDBusInterfaceVTable VTABLE = {
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
         GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<HungPeer*>(self)->hold();
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                              "woke up too late");
      },
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GError** error,
         gpointer self) -> GVariant* {
        static_cast<HungPeer*>(self)->hold();
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "woke up too late");
        return nullptr;
      },
      nullptr,
      {}};
  bool ok = bus && info;
  for (int i = 0; ok && info->interfaces[i]; ++i) {
    const guint id = g_dbus_connection_register_object(bus, path_.c_str(), info->interfaces[i],
                                                       &VTABLE, this, nullptr, nullptr);
    ok = id != 0;
    registrations.push_back(id);
  }
  if (ok) {
    GVariant* named = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name_.c_str(), static_cast<guint32>(NAME_FLAGS)),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    guint32 answer = 0;
    if (named) {
      g_variant_get(named, "(u)", &answer);
      g_variant_unref(named);
    }
    ok = answer == 1;  // the primary owner
  }
  if (ok) loop_ = g_main_loop_new(context_, FALSE);
  up.set_value(ok);
  if (ok) g_main_loop_run(loop_);
  for (const auto id : registrations)
    if (id) g_dbus_connection_unregister_object(bus, id);
  if (bus) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  if (info) g_dbus_node_info_unref(info);
  if (loop_) g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}
