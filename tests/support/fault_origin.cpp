/*
 * Listens on one loopback port from an acceptor thread and hands each accepted client to a thread
 * of its own, which relays it to a backend, resets it, or speaks TLS to it. Each connection keeps
 * the mode and generation it was accepted under. A change of mode raises the generation, and the
 * relay and the stall poll for that and end themselves. Connection threads are joined only in the
 * destructor, so their handles pile up until then.
 */
#include "fault_origin.hpp"

#include <gio/gio.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "loopback.hpp"

namespace {

using namespace std::chrono_literals;

// Closes with a TCP reset rather than an orderly end.
void reset(int fd) {
  // Linger switched on with zero seconds makes close() discard unsent data and send a reset.
  const linger now{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  close(fd);
}

}  // namespace

// The thread starts in the body, once every member it reads has been initialised.
FaultOrigin::FaultOrigin(int port, int backend_port, Certificate good, Certificate bad)
    : port_(port), backend_port_(backend_port), good_(std::move(good)), bad_(std::move(bad)) {
  acceptor_ = std::thread([this] { accept_loop(); });
}

FaultOrigin::~FaultOrigin() {
  // Must come before the joins: it ends the accept loop and makes current() false for the
  // connection threads. With the acceptor joined, nothing can add to connections_ during the loop
  // below.
  stop_ = true;
  acceptor_.join();
  std::lock_guard guard(lock_);
  for (auto& t : connections_) t.join();
}

void FaultOrigin::set_mode(Mode mode) {
  // Setting the mode it already has drops nothing. Going from up to reset raises the generation
  // from 0 to 1, so relays started under 0 stop.
  if (mode_.exchange(mode) != mode) ++generation_;
}

void FaultOrigin::accept_loop() {
  int listener = -1;
  while (!stop_) {
    const Mode mode = mode_;
    if (mode == Mode::down) {
      if (listener >= 0) close(listener);
      listener = -1;
      std::this_thread::sleep_for(20ms);  // pacing: looks at the mode again soon
      continue;
    }
    // The listener is kept across changes between the other modes and reopened only after down.
    // bind_failed_ stays set even if a later try succeeds.
    if (listener < 0 && (listener = listen_on_loopback(port_)) < 0) {
      bind_failed_ = true;
      std::this_thread::sleep_for(100ms);  // pacing: tries to bind again
      continue;
    }
    pollfd ready{listener, POLLIN, 0};
    // The 20 ms limit lets the loop notice a stop or a new mode while no client comes.
    if (poll(&ready, 1, 20) <= 0) continue;
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++accepted_;
    std::lock_guard guard(lock_);
    connections_.emplace_back([this, client, mode = mode_.load(), generation = generation_.load()] {
      serve(client, mode, generation);
    });
  }
  if (listener >= 0) close(listener);
}

void FaultOrigin::serve(int client, Mode mode, unsigned generation) {
  // down can arrive here when the mode changes between the loop's check and the accept.
  if (mode == Mode::reset || mode == Mode::down) {
    reset(client);
    return;
  }
  if (mode == Mode::up) {
    const int backend = connect_to_loopback(backend_port_);
    if (backend < 0) {
      reset(client);
      return;
    }
    pollfd ends[2] = {{client, POLLIN, 0}, {backend, POLLIN, 0}};
    char buffer[16384];
    bool open = true;
    while (open && current(generation)) {
      // An idle connection notices a change of generation within about 50 ms.
      if (poll(ends, 2, 50) <= 0) continue;
      for (int i = 0; i < 2 && open; ++i) {
        if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = read(ends[i].fd, buffer, sizeof buffer);
        // 1 - i is the opposite end. End of stream, an error or a short send on either side ends
        // both directions; MSG_NOSIGNAL turns a vanished reader into an error instead of a
        // SIGPIPE.
        open = n > 0 && send(ends[1 - i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
      }
    }
    // Dropped by a change of mode: the connection dies as the server's would.
    if (open) {
      reset(client);
    } else {
      close(client);
    }
    close(backend);
    return;
  }
  // The TLS modes speak for themselves, through GIO's blocking calls.
  const auto& certificate = mode == Mode::bad_certificate ? bad_ : good_;
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_files(certificate.cert_file.c_str(),
                                                           certificate.key_file.c_str(), &error);
  // On success the GSocket owns the descriptor; on failure it is still ours, hence the close()
  // below.
  GSocket* socket = cert ? g_socket_new_from_fd(client, &error) : nullptr;
  if (!socket) {
    g_clear_error(&error);
    if (cert) g_object_unref(cert);
    close(client);
    return;
  }
  // Bounds each blocking read or write to 5 seconds, so a silent client cannot hold up the
  // destructor's join for good.
  g_socket_set_timeout(socket, 5);
  GSocketConnection* connection = g_socket_connection_factory_create_connection(socket);
  GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(connection), cert, &error);
  if (tls && g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, &error) &&
      mode == Mode::stall_after_headers) {
    std::string request;
    char buffer[4096];
    // Reads to the blank line that ends the request's head, or gives up growing past 64 KiB.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const gssize n = g_input_stream_read(g_io_stream_get_input_stream(tls), buffer, sizeof buffer,
                                           nullptr, nullptr);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    static constexpr char head[] =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
        "Content-Length: 100000\r\nCache-Control: no-store\r\n\r\n";
    // The - 1 leaves out the string's terminating NUL.
    if (g_output_stream_write_all(g_io_stream_get_output_stream(tls), head, sizeof head - 1,
                                  nullptr, nullptr, nullptr))
      while (current(generation)) std::this_thread::sleep_for(50ms);  // the stall itself
  }
  g_clear_error(&error);
  if (tls) g_object_unref(tls);
  g_object_unref(connection);
  g_object_unref(socket);  // closes the descriptor
  g_object_unref(cert);
}
