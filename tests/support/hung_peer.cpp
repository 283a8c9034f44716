/*
 * Registers every interface of the given XML at one path, then blocks the peer's thread inside the
 * first method call or property read it is handed. Destruction releases that thread, which answers
 * with an error, and then joins it.
 */
#include "hung_peer.hpp"

HungPeer::HungPeer(std::string name, std::string path, std::string interface_xml)
    : name_(std::move(name)), path_(std::move(path)), xml_(std::move(interface_xml)) {
  peer_ = std::make_unique<PeerThread>([this](GDBusConnection* bus) { return set_up(bus); },
                                       [this](GDBusConnection* bus) {
                                         for (const auto id : registrations_)
                                           if (id) g_dbus_connection_unregister_object(bus, id);
                                       });
}

HungPeer::~HungPeer() {
  {
    // The release must precede peer_.reset(): a held handler never returns to the main loop, so
    // the join would wait forever. info_ goes last, after the objects are unregistered.
    std::lock_guard l(lock_);
    released_ = true;
  }
  release_.notify_all();
  peer_.reset();
  if (info_) g_dbus_node_info_unref(info_);
}

int HungPeer::calls() const {
  std::lock_guard l(lock_);
  return calls_;
}

// Counts before blocking, so calls() shows a call while it is held. released_ stays true, so calls
// dispatched later pass straight through.
void HungPeer::hold() {
  std::unique_lock l(lock_);
  ++calls_;
  release_.wait(l, [&] { return released_; });
}

bool HungPeer::set_up(GDBusConnection* bus) {
  info_ = g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr);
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
  bool ok = info_ != nullptr;
  // The interface array ends with a null. A failed registration stores 0, which the teardown
  // skips.
  for (int i = 0; ok && info_->interfaces[i]; ++i) {
    const guint id = g_dbus_connection_register_object(bus, path_.c_str(), info_->interfaces[i],
                                                       &VTABLE, this, nullptr, nullptr);
    ok = id != 0;
    registrations_.push_back(id);
  }
  // The name is requested last, so whoever sees it owned finds the objects already there.
  return ok && own_name(bus, name_.c_str());
}
