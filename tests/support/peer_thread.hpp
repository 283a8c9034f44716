#pragma once

#include <gio/gio.h>

#include <functional>
#include <future>
#include <thread>

// The thread a stand-in peer serves on: a main context of its own, pushed as
// the thread's default, and a connection of its own to the session bus, so
// that the peer's names and objects go with it. `set_up` runs there first
// and says whether the peer is up; the loop then runs until the PeerThread
// is destroyed, and `tear_down` runs after it, on the same thread, before the
// connection closes. The constructor returns once `set_up` has.
class PeerThread {
 public:
  using SetUp = std::function<bool(GDBusConnection* bus)>;
  using TearDown = std::function<void(GDBusConnection* bus)>;
  PeerThread(SetUp set_up, TearDown tear_down);
  ~PeerThread();
  PeerThread(const PeerThread&) = delete;
  PeerThread& operator=(const PeerThread&) = delete;

  // False when there is no session bus or `set_up` failed.
  bool ok() const { return ok_; }
  // The peer's connection, for calls from any thread; null when not ok.
  GDBusConnection* bus() const { return bus_; }

 private:
  void run(const SetUp& set_up, const TearDown& tear_down, std::promise<bool>& up);

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  bool ok_ = false;
};

// Asks the bus for `name`, without queueing: true when this connection is
// its primary owner. Blocks: for a peer's own thread.
bool own_name(GDBusConnection* bus, const char* name);
