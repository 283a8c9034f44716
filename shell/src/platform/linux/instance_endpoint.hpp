#pragma once

// The single-instance endpoint on Linux: a Unix-domain stream socket in a
// directory every local user may write to (/tmp). It relies on Linux's own
// calls (SO_PEERCRED, eventfd, accept4, /proc/self/cmdline). Only this user's copies may
// meet there: the socket is reachable by its owner only, both sides check the
// peer's user, nothing is followed through a symbolic link, and only a socket
// of this user is ever removed. Claims are serialised with a lock on the
// directory, so two copies starting together never both listen.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "backend/instance_endpoint.hpp"

namespace shell::os_linux {

using detail::backend::ClaimKind;
using detail::backend::InstanceLimits;

// Owns one file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

struct Endpoint {
  std::string directory;
  std::string name;
  std::string path() const { return directory + "/" + name; }
};

// Listens on a claimed endpoint and removes the endpoint file when stopped.
class InstanceListener final : public detail::backend::InstanceListener {
 public:
  InstanceListener(Endpoint endpoint, Fd socket, dev_t device, ino_t inode, InstanceLimits limits);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  // Accepts connections one at a time on a thread of its own. Does nothing
  // once stopped.
  void start(OnMessage on_message) override;
  // Ends the thread and removes the endpoint file if it is still this
  // listener's socket. Safe to call more than once.
  void stop() override;

  const Endpoint& endpoint() const { return endpoint_; }

 private:
  void serve(const OnMessage& on_message);

  Endpoint endpoint_;
  Fd socket_;
  Fd wake_;
  dev_t device_;
  ino_t inode_;
  InstanceLimits limits_;
  std::mutex lock_;
  bool stopped_ = false;
  std::thread thread_;
};

struct Claim {
  ClaimKind kind = ClaimKind::not_listening;
  std::string reason;                          // for not_listening
  std::shared_ptr<InstanceListener> listener;  // for listening
};

// Hands `notification` to the copy listening on `endpoint`, or becomes the
// listener when none is; the listener reads each connection within `limits`.
Claim claim_endpoint(const Endpoint& endpoint, std::string_view notification,
                     InstanceLimits limits);

// Only hands `notification` to a copy of this user listening on `endpoint`:
// it never listens, waits for the claim lock, or removes anything. True when a
// listener took it.
bool hand_over_endpoint(const Endpoint& endpoint, std::string_view notification);

// Reads one connection to its end, within `deadline` and up to `cap` bytes;
// nothing when it is slower, larger, or fails. Also gives up when `wake`
// becomes readable.
std::optional<std::string> read_connection(int fd, int wake, std::size_t cap,
                                           std::chrono::milliseconds deadline);

}  // namespace shell::os_linux
