#include "platform/linux/instance_endpoint.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <fstream>
#include <iterator>

namespace shell::os_linux {
namespace {

using Clock = std::chrono::steady_clock;

// How long a copy waits for another one to finish claiming the endpoint.
constexpr std::chrono::milliseconds CLAIM_LOCK_WAIT{10000};
// How long a copy quitting waits for it before removing its file anyway.
constexpr std::chrono::milliseconds STOP_LOCK_WAIT{1000};
// A running copy that does not take the notification in this time is treated
// as unreachable.
constexpr int SEND_TIMEOUT_SECONDS = 5;
// How long a sender waits for the running copy to say it took the message.
// The message is delivered by then; no answer in time counts as taken, so that
// a slow copy never gets a launch twice.
constexpr int ANSWER_TIMEOUT_SECONDS = 5;
// What a listener answers when it takes a message.
constexpr char TAKEN = 'y';

std::string os_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Exclusive lock on the endpoint's directory; released when the Fd closes.
Fd lock_directory(int directory, std::chrono::milliseconds wait) {
  Fd lock(fcntl(directory, F_DUPFD_CLOEXEC, 0));
  if (!lock) return lock;
  const auto deadline = Clock::now() + wait;
  while (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || Clock::now() > deadline) return Fd();
    usleep(2000);
  }
  return lock;
}

std::optional<sockaddr_un> address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

std::optional<uid_t> peer_user(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
  return credentials.uid;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Claim not_listening(std::string reason) {
  return {ClaimKind::not_listening, std::move(reason), {}};
}

enum class Reach {
  handed_over,
  refused,           // a listener of this user read it and did not take it
  absent,            // no file at the endpoint
  nobody_listening,  // a socket of this user that nobody listens on
  failed,            // something that is not ours, or an error: reason says
};

// Connects to the endpoint (a socket of this user, just checked) and hands the
// notification over when a listener of this user answers.
Reach hand_over(const sockaddr_un& address, std::string_view notification, std::string& reason,
                Fd& lock) {
  Fd client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!client) {
    reason = os_error("socket");
    return Reach::failed;
  }
  const timeval timeout{SEND_TIMEOUT_SECONDS, 0};  // also bounds connect on a full backlog
  setsockopt(client.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  int connected;
  do {
    connected = connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT) return Reach::nobody_listening;
    reason = os_error("connect");
    return Reach::failed;
  }
  // The decision is made; writing needs no lock.
  lock.reset();
  if (peer_user(client.get()) != geteuid()) {
    reason = "the listener belongs to another user";
    return Reach::failed;
  }
  if (!write_all(client.get(), notification)) {
    reason = os_error("write");
    return Reach::failed;
  }
  // The end of the message, then the listener's answer: an older copy, which
  // never answers, closes once it has read (and skipped) what it cannot read.
  shutdown(client.get(), SHUT_WR);
  const timeval answer_timeout{ANSWER_TIMEOUT_SECONDS, 0};
  setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &answer_timeout, sizeof answer_timeout);
  char answer = 0;
  ssize_t n;
  do {
    n = recv(client.get(), &answer, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return Reach::refused;
  return Reach::handed_over;
}

// Why what is at the endpoint is not to be connected to; null when it is a
// socket of this user.
const char* refusal(const struct stat& found) {
  if (S_ISLNK(found.st_mode)) return "the endpoint is a symbolic link";
  if (!S_ISSOCK(found.st_mode)) return "the endpoint is not a socket";
  if (found.st_uid != geteuid()) return "the endpoint belongs to another user";
  return nullptr;
}

// Looks at the endpoint, never through a symbolic link, and when it is a
// socket of this user hands the notification to a listener of this user.
// `found` is what was there.
Reach reach_listener(int directory, const Endpoint& endpoint, const sockaddr_un& address,
                     std::string_view notification, std::string& reason, Fd& lock,
                     struct stat& found) {
  if (fstatat(directory, endpoint.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Reach::absent;
    reason = os_error("stat " + endpoint.path());
    return Reach::failed;
  }
  if (const char* refused = refusal(found)) {
    reason = refused;
    return Reach::failed;
  }
  return hand_over(address, notification, reason, lock);
}

// Binds and listens at the endpoint: reachable by this user only.
Claim listen_at(const Endpoint& endpoint, int directory, const sockaddr_un& address,
                InstanceLimits limits, bool& in_use) {
  in_use = false;
  Fd server(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!server) return not_listening(os_error("socket"));
  // Linux takes the new file's mode from the socket; chmod below holds either way.
  fchmod(server.get(), S_IRUSR | S_IWUSR);
  if (bind(server.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    in_use = errno == EADDRINUSE;
    return not_listening(os_error("bind"));
  }
  struct stat st {};
  // Nobody can connect before listen(), so the mode is right before anyone can.
  if (fchmodat(directory, endpoint.name.c_str(), S_IRUSR | S_IWUSR, 0) != 0 ||
      fstatat(directory, endpoint.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
    return not_listening("the bound endpoint could not be secured");
  }
  if (listen(server.get(), SOMAXCONN) != 0) {
    const std::string reason = os_error("listen");
    unlinkat(directory, endpoint.name.c_str(), 0);
    return not_listening(reason);
  }
  return {ClaimKind::listening,
          {},
          std::make_shared<InstanceListener>(endpoint, std::move(server), st.st_dev, st.st_ino,
                                             limits)};
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Claim claim_endpoint(const Endpoint& endpoint, std::string_view notification,
                     InstanceLimits limits) {
  const auto address = address_of(endpoint.path());
  if (!address) return not_listening("the endpoint path is too long");
  Fd directory(open(endpoint.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return not_listening(os_error("open " + endpoint.directory));
  Fd lock = lock_directory(directory.get(), CLAIM_LOCK_WAIT);
  if (!lock) return not_listening("the endpoint directory stayed locked");

  // Only something outside the lock (not a copy of ours) can take the name
  // between the check and bind; look again then, a few times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat st {};
    std::string reason;
    switch (reach_listener(directory.get(), endpoint, *address, notification, reason, lock, st)) {
      case Reach::handed_over:
        return {ClaimKind::handed_over, {}, {}};
      case Reach::refused:
        return {ClaimKind::refused, {}, {}};
      case Reach::failed:
        return not_listening(reason);
      case Reach::absent:
        break;
      case Reach::nobody_listening: {
        // Left behind by a copy that ended without removing it: remove it if
        // it is still that same socket.
        struct stat again {};
        if (fstatat(directory.get(), endpoint.name.c_str(), &again, AT_SYMLINK_NOFOLLOW) == 0) {
          if (again.st_dev != st.st_dev || again.st_ino != st.st_ino) continue;
          if (unlinkat(directory.get(), endpoint.name.c_str(), 0) != 0 && errno != ENOENT)
            return not_listening(os_error("remove the stale endpoint"));
        }
        break;
      }
    }
    bool in_use = false;
    auto claim = listen_at(endpoint, directory.get(), *address, limits, in_use);
    if (!in_use) return claim;
  }
  return not_listening("the endpoint kept changing");
}

ClaimKind hand_over_endpoint(const Endpoint& endpoint, std::string_view notification) {
  const auto address = address_of(endpoint.path());
  if (!address) return ClaimKind::not_listening;
  Fd directory(open(endpoint.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return ClaimKind::not_listening;
  // No lock: this side decides nothing. A copy claiming right now either
  // listens already or refuses the connection, and then the full start's own
  // claim waits for it.
  Fd no_lock;
  std::string reason;
  struct stat found {};
  switch (
      reach_listener(directory.get(), endpoint, *address, notification, reason, no_lock, found)) {
    case Reach::handed_over:
      return ClaimKind::handed_over;
    case Reach::refused:
      return ClaimKind::refused;
    default:
      return ClaimKind::not_listening;
  }
}

InstanceListener::InstanceListener(Endpoint endpoint, Fd socket, dev_t device, ino_t inode,
                                   InstanceLimits limits)
    : endpoint_(std::move(endpoint)),
      socket_(std::move(socket)),
      wake_(eventfd(0, EFD_CLOEXEC)),
      device_(device),
      inode_(inode),
      limits_(limits) {}

InstanceListener::~InstanceListener() { stop(); }

void InstanceListener::start(OnMessage on_message) {
  std::lock_guard guard(lock_);
  if (stopped_ || thread_.joinable() || !wake_) return;
  thread_ = std::thread([this, on_message = std::move(on_message)] { serve(on_message); });
}

void InstanceListener::stop() {
  {
    std::lock_guard guard(lock_);
    if (stopped_) return;
    stopped_ = true;
  }
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!write(wake_.get(), &one, sizeof one);
    thread_.join();
  }
  // Under the claim lock, so that a copy starting now either reaches this one
  // before the file goes or finds no file at all.
  Fd directory(open(endpoint_.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Fd lock;
  if (directory) {
    lock = lock_directory(directory.get(), STOP_LOCK_WAIT);
    struct stat st {};
    if (fstatat(directory.get(), endpoint_.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_)
      unlinkat(directory.get(), endpoint_.name.c_str(), 0);
  }
  socket_.reset();
}

void InstanceListener::serve(const OnMessage& on_message) {
  for (;;) {
    pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    Fd connection(accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!connection) {
      // Out of descriptors or similar: let it pass rather than spin.
      if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) usleep(10000);
      continue;
    }
    // Another user's connection is dropped unread.
    if (peer_user(connection.get()) != geteuid()) continue;
    auto bytes =
        read_connection(connection.get(), wake_.get(), limits_.max_bytes, limits_.deadline);
    if (!bytes) continue;
    bool taken = false;
    try {
      taken = on_message(std::move(*bytes));
    } catch (...) {
      // A failing callback must not end listening.
    }
    // One byte into an empty buffer never blocks; a sender that has gone
    // (one that never waits for the answer) makes it fail, which is fine.
    if (taken) (void)!send(connection.get(), &TAKEN, 1, MSG_NOSIGNAL);
  }
}

std::optional<std::string> read_connection(int fd, int wake, std::size_t cap,
                                           std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = poll(fds, wake >= 0 ? 2 : 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (wake >= 0 && fds[1].revents != 0)) return std::nullopt;
    if (ready == 0) continue;
    // not on the loop: the listener's own thread, or a launch handing over before any loop runs.
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return std::nullopt;
    }
    if (bytes.size() + static_cast<std::size_t>(n) > cap) return std::nullopt;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

namespace {

// Why an open folder is not one only this user can reach; null when it is.
const char* private_folder_refusal(int folder) {
  struct stat st {};
  if (fstat(folder, &st) != 0) return "it cannot be read";
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != geteuid()) return "it belongs to another user";
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return "other users can reach it";
  return nullptr;
}

std::expected<std::string, std::string> checked(const std::string& path, bool make) {
  if (make && mkdir(path.c_str(), S_IRWXU) != 0 && errno != EEXIST)
    return std::unexpected(os_error("make " + path));
  // Not through a link: whoever made the link would choose the folder.
  Fd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    const auto failed = os_error("open " + path);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return std::unexpected(path + " is a symbolic link");
    return std::unexpected(failed);
  }
  if (const char* refused = private_folder_refusal(folder.get()))
    return std::unexpected(path + ": " + refused);
  return path;
}

}  // namespace

std::expected<std::string, std::string> user_folder(const UserFolderPlaces& places,
                                                    std::string_view name, bool make) {
  if (places.runtime && places.runtime[0] == '/') {
    // Made by the session for this user alone; checked all the same, and
    // passed over for the shared place when it is not as it should be.
    if (auto runtime = checked(places.runtime, false)) return runtime;
  }
  std::string stem(name.substr(0, name.rfind('.')));
  return checked(places.shared + "/" + stem + "-" + std::to_string(geteuid()), make);
}

}  // namespace shell::os_linux

#ifndef QV_INSTANCE_DIR
#error "QV_INSTANCE_DIR names the folder of the users' endpoint folders, or is empty"
#endif

namespace shell::detail::backend {

namespace {

// A build with QV_INSTANCE_DIR (tests, benchmarks, the demo) keeps every
// user's folder there and never looks at the session's runtime folder, so
// that it never reaches a copy it did not start.
os_linux::UserFolderPlaces places() {
  const std::string shared = QV_INSTANCE_DIR;
  if (!shared.empty()) return {shared, nullptr};
  // not on the loop: read at start-up, from memory.
  return {"/tmp", std::getenv("XDG_RUNTIME_DIR")};
}

// Where every user's copies met before each user had a folder of their own
// (/tmp/<name>): a copy of the older program, still running after an upgrade,
// listens there. Only ever handed over to, with every check; never listened
// at or cleaned up, so that what another user leaves there stops nothing.
ClaimKind hand_over_to_older_copy(std::string_view name, std::string_view notification) {
  const std::string shared = QV_INSTANCE_DIR;
  return os_linux::hand_over_endpoint({shared.empty() ? "/tmp" : shared, std::string(name)},
                                      notification);
}

}  // namespace

InstanceClaim claim_instance(std::string_view name, std::string_view notification,
                             InstanceLimits limits) {
  if (const auto older = hand_over_to_older_copy(name, notification);
      older != ClaimKind::not_listening)
    return {older, {}, {}};
  const auto folder = os_linux::user_folder(places(), name, true);
  if (!folder) return {ClaimKind::not_listening, "in " + folder.error(), {}};
  const os_linux::Endpoint endpoint{*folder, std::string(name)};
  auto claim = os_linux::claim_endpoint(endpoint, notification, limits);
  if (claim.kind == ClaimKind::not_listening)
    claim.reason = "at " + endpoint.path() + ": " + claim.reason;
  return {claim.kind, std::move(claim.reason), std::move(claim.listener)};
}

ClaimKind hand_over_instance(std::string_view name, std::string_view notification) {
  if (const auto older = hand_over_to_older_copy(name, notification);
      older != ClaimKind::not_listening)
    return older;
  // Never makes the folder: without one, nobody is listening.
  const auto folder = os_linux::user_folder(places(), name, false);
  if (!folder) return ClaimKind::not_listening;
  return os_linux::hand_over_endpoint({*folder, std::string(name)}, notification);
}

std::vector<std::string> launch_arguments() {
  // not on the loop: read once at start-up, before the loop, from memory (procfs).
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\0', start);
    out.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

std::string launch_variable(std::string_view name) {
  // not on the loop: read at start-up, from memory (procfs). The block the
  // process started with, which unsetenv() leaves as it was.
  std::ifstream in("/proc/self/environ", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string_view rest(all);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
      return std::string(entry.substr(name.size() + 1));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

std::string working_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) return std::string(buffer.c_str());
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace shell::detail::backend
