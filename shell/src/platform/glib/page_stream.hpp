#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "events/event_bus.hpp"

namespace shell::glib {

// A page stream over a local socket pair: the shell writes lines into one end
// and the engine reads the other as the body of the page's pending request.
// When the document goes, the engine drops its end and this one sees the hang-up.
// Writes never block: what the socket cannot take now waits in memory, up to
// a limit past which the stream gives up on its page. Main thread only.
class SocketPageStream final : public detail::PageStream {
 public:
  static std::shared_ptr<SocketPageStream> open();  // null when no socket pair can be made
  ~SocketPageStream() override;
  SocketPageStream(const SocketPageStream&) = delete;
  SocketPageStream& operator=(const SocketPageStream&) = delete;

  // The end the engine reads; the caller owns it from then on.
  int take_read_end() { return std::exchange(read_fd_, -1); }

  bool write(std::string_view line) override;
  bool alive() const override;

 private:
  SocketPageStream(int write_fd, int read_fd) : fd_(write_fd), read_fd_(read_fd) {}
  static gboolean on_writable(gint fd, GIOCondition condition, gpointer self) noexcept;
  bool send_pending();
  void close_write_end();

  int fd_ = -1;
  int read_fd_ = -1;
  std::string pending_;
  guint watch_ = 0;
};

}  // namespace shell::glib
