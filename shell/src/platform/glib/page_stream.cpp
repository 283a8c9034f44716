#include "platform/glib/page_stream.hpp"

#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace shell::glib {
namespace {

// A page that stops reading (frozen, or far behind) loses its listeners
// rather than the shell's memory.
constexpr std::size_t MAX_PENDING_BYTES = 16 * 1024 * 1024;

}  // namespace

std::shared_ptr<SocketPageStream> SocketPageStream::open() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return nullptr;
  return std::shared_ptr<SocketPageStream>(new SocketPageStream(fds[0], fds[1]));
}

SocketPageStream::~SocketPageStream() {
  close_write_end();
  if (read_fd_ >= 0) ::close(read_fd_);
}

void SocketPageStream::close_write_end() {
  if (watch_ != 0) g_source_remove(std::exchange(watch_, 0));
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  pending_.clear();
}

bool SocketPageStream::alive() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLOUT, 0};
  if (::poll(&p, 1, 0) < 0) return true;  // cannot tell; the next write will
  return (p.revents & (POLLHUP | POLLERR)) == 0;
}

// Sends as much of pending_ as the socket takes; false when the peer is gone.
bool SocketPageStream::send_pending() {
  while (!pending_.empty()) {
    const ssize_t n = ::send(fd_, pending_.data(), pending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      pending_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      return false;
    }
  }
  return true;
}

bool SocketPageStream::write(std::string_view line) {
  if (fd_ < 0) return false;
  if (pending_.size() + line.size() > MAX_PENDING_BYTES) {
    close_write_end();
    return false;
  }
  pending_.append(line);
  if (watch_ != 0) return true;  // already waiting for room; order is kept
  if (!send_pending()) {
    close_write_end();
    return false;
  }
  if (!pending_.empty())
    watch_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR),
                           on_writable, this);
  return true;
}

// Nothing here throws (socket calls and string edits), hence noexcept, not a guard.
gboolean SocketPageStream::on_writable(gint, GIOCondition condition, gpointer data) noexcept {
  auto* self = static_cast<SocketPageStream*>(data);
  if ((condition & (G_IO_HUP | G_IO_ERR)) || !self->send_pending()) {
    self->watch_ = 0;  // this source ends as we return
    self->close_write_end();
    return G_SOURCE_REMOVE;
  }
  if (!self->pending_.empty()) return G_SOURCE_CONTINUE;
  self->watch_ = 0;
  return G_SOURCE_REMOVE;
}

}  // namespace shell::glib
