/*
 * Runs a peer's whole life on one thread: context, private bus connection, set-up, loop, then
 * teardown in reverse. A promise carries the set-up's result back to the constructor, and the
 * destructor ends the loop and joins.
 */
#include "peer_thread.hpp"

namespace {

GDBusConnection* new_session_connection() {
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return nullptr;
  // A connection of its own, not GLib's shared one, so closing it affects no other user of the
  // bus.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return bus;
}

}  // namespace

PeerThread::PeerThread(SetUp set_up, TearDown tear_down) {
  std::promise<bool> up;
  auto ready = up.get_future();
  thread_ = std::thread([this, set_up = std::move(set_up), tear_down = std::move(tear_down), &up] {
    run(set_up, tear_down, up);
  });
  // Waiting here also makes context_, loop_ and bus_ visible to the constructing thread.
  ok_ = ready.get();
}

PeerThread::~PeerThread() {
  // loop_ is null when set-up failed, and the thread then ends unasked. Otherwise the quit is
  // queued on the context, so it takes effect even if the loop has not begun running yet.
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

void PeerThread::run(const SetUp& set_up, const TearDown& tear_down, std::promise<bool>& up) {
  context_ = g_main_context_new();
  // Pushed before set_up, because GDBus delivers calls to the context that is the thread's default
  // at registration.
  g_main_context_push_thread_default(context_);
  bus_ = new_session_connection();
  const bool ok = bus_ && set_up(bus_);
  if (ok) loop_ = g_main_loop_new(context_, FALSE);
  up.set_value(ok);
  if (ok) g_main_loop_run(loop_);
  if (bus_) {
    // Runs after a failed set_up too, so it must cope with a half-finished one.
    if (tear_down) tear_down(bus_);
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  if (loop_) g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

bool own_name(GDBusConnection* bus, const char* name) {
  GVariant* named = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, static_cast<guint32>(G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE)),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // Stays 0, and so false, if the call fails or takes over 5 seconds. A name held by another
  // connection answers 3, also false.
  guint32 answer = 0;
  if (named) {
    g_variant_get(named, "(u)", &answer);
    g_variant_unref(named);
  }
  return answer == 1;  // the primary owner
}
