#pragma once

// The single-instance endpoint on POSIX: a Unix-domain stream socket in a
// directory every local user may write to (/tmp). Only this user's copies may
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

namespace shell::detail::posix {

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
class InstanceListener {
 public:
  // Gets the bytes of each connection that was read to its end.
  using OnMessage = std::function<void(std::string bytes)>;

  InstanceListener(Endpoint endpoint, Fd socket, dev_t device, ino_t inode);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  // Accepts connections one at a time on a thread of its own. Does nothing
  // once stopped.
  void start(OnMessage on_message);
  // Ends the thread and removes the endpoint file if it is still this
  // listener's socket. Safe to call more than once.
  void stop();

  const Endpoint& endpoint() const { return endpoint_; }

 private:
  void serve(const OnMessage& on_message);

  Endpoint endpoint_;
  Fd socket_;
  Fd wake_;
  dev_t device_;
  ino_t inode_;
  std::mutex lock_;
  bool stopped_ = false;
  std::thread thread_;
};

enum class ClaimKind {
  handed_over,    // a copy of this user was listening and took the notification
  listening,      // this copy is now the running copy
  not_listening,  // neither: go on without listening
};

struct Claim {
  ClaimKind kind = ClaimKind::not_listening;
  std::string reason;                          // for not_listening
  std::shared_ptr<InstanceListener> listener;  // for listening
};

// Hands `notification` to the copy listening on `endpoint`, or becomes the
// listener when none is.
Claim claim_endpoint(const Endpoint& endpoint, std::string_view notification);

// Reads one connection to its end, within `deadline` and up to `cap` bytes;
// nothing when it is slower, larger, or fails. Also gives up when `wake`
// becomes readable.
std::optional<std::string> read_connection(int fd, int wake, std::size_t cap,
                                           std::chrono::milliseconds deadline);

// This process's command line, program path first (Linux: /proc/self/cmdline).
std::vector<std::string> launch_arguments();
// The current directory, or an empty string when it cannot be read.
std::string working_directory();

}  // namespace shell::detail::posix
