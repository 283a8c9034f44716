#pragma once

// The single-instance endpoint on Linux: a Unix-domain stream socket in a
// folder of the user's own: the session's runtime folder ($XDG_RUNTIME_DIR),
// or where there is none, one the program makes in a folder every user may
// write to (/tmp/<name>-<uid>), owned by the user, mode 0700, not a link.
// A path shared by all users would let one user's copy stand in the way of
// every other user's, and anyone take the name before the program ever runs.
// It relies on Linux's own calls (SO_PEERCRED, eventfd, accept4,
// /proc/self/cmdline). Only this user's copies may meet there: the socket is
// reachable by its owner only, both sides check the peer's user, nothing is
// followed through a symbolic link, and only a socket of this user is ever
// removed. Claims are serialised with a lock on the folder, so two copies
// starting together never both listen.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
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
// it never listens, waits for the claim lock, or removes anything. handed_over
// or refused when a listener read it, not_listening otherwise.
ClaimKind hand_over_endpoint(const Endpoint& endpoint, std::string_view notification);

// Where a user's endpoint folder may be: the session's runtime folder, when
// set, else a folder of the user's own made in `shared`.
struct UserFolderPlaces {
  std::string shared;
  const char* runtime = nullptr;  // $XDG_RUNTIME_DIR, or null
};

// This user's endpoint folder for the endpoint `name`: `runtime` when it is a
// folder only this user can reach, else "<shared>/<name without its
// extension>-<uid>", made (mode 0700) when `make` and it is not there. The
// reason when neither is a folder of this user's own, mode 0700, not a link.
std::expected<std::string, std::string> user_folder(const UserFolderPlaces& places,
                                                    std::string_view name, bool make);

// Reads one connection to its end, within `deadline` and up to `cap` bytes;
// nothing when it is slower, larger, or fails. Also gives up when `wake`
// becomes readable.
std::optional<std::string> read_connection(int fd, int wake, std::size_t cap,
                                           std::chrono::milliseconds deadline);

}  // namespace shell::os_linux
