#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "peer_thread.hpp"

// A desktop service that owns its bus name but has stopped answering, as a
// crashed panel or a stuck file manager would: the first call it gets holds
// its thread until the peer is destroyed. On a session-bus connection and a
// thread of its own.
class HungPeer {
 public:
  // `interface_xml`: one <node> with the interface(s) served at `path`.
  HungPeer(std::string name, std::string path, std::string interface_xml);
  ~HungPeer();
  HungPeer(const HungPeer&) = delete;
  HungPeer& operator=(const HungPeer&) = delete;

  // Owns its name and serves (or rather, holds) calls.
  bool ok() const { return peer_->ok(); }
  // Calls it has been given so far.
  int calls() const;

 private:
  bool set_up(GDBusConnection* bus);
  void hold();

  std::string name_, path_, xml_;
  GDBusNodeInfo* info_ = nullptr;
  std::vector<guint> registrations_;
  mutable std::mutex lock_;
  std::condition_variable release_;
  bool released_ = false;
  int calls_ = 0;
  // Last: it ends, and stops serving, before the rest goes.
  std::unique_ptr<PeerThread> peer_;
};
