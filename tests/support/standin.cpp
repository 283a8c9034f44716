/*
 * Runs a libsoup server on its own thread and answers from tables that the test fills in from
 * outside. start() builds the context, server and loop on that thread and returns once every
 * endpoint has been tried; the destructor stops the loop and joins. Impl::handle runs there for
 * each request: it copies what applies from the tables under the lock, logs the request, then
 * chooses one way to answer. The tables and the log are the state shared between threads, and each
 * access to them takes the lock.
 */
#include "standin.hpp"

#include <libsoup/soup.h>
#include <strings.h>

#include <future>
#include <map>
#include <mutex>

namespace {

std::string content_type(const std::string& path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript";
  return "application/octet-stream";
}

constexpr gsize CHUNK = 64 * 1024;

void append_chunk(SoupServerMessage* msg) {
  // The filler is never changed and outlives the messages, so libsoup can refer to it without
  // copying it for each chunk.
  static const std::string filler(CHUNK, 'x');
  soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_STATIC,
                           filler.data(), filler.size());
}

}  // namespace

std::optional<std::string> StandIn::Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  return std::nullopt;
}

struct StandIn::Impl {
  StandIn* owner = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  SoupServer* server = nullptr;
  // Guards the fields from `reply` to `log`. The pointers above are set before start() returns.
  mutable std::mutex lock;
  Reply reply;
  std::map<std::string, Reply, std::less<>> routes;
  std::map<std::string, Reply, std::less<>> document_routes;
  std::map<std::string, std::string, std::less<>> pages;
  std::multimap<std::string, std::pair<std::string, std::string>, std::less<>> headers;
  std::vector<Request> log;

  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                     gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GUri* uri = soup_server_message_get_uri(msg);
    std::string target = path;
    // The tables are looked up with the query included: a request for "/a?q=1" does not match an
    // entry for "/a".
    if (const char* query = g_uri_get_query(uri)) target += std::string("?") + query;
    Request request{
        std::chrono::steady_clock::now(), soup_server_message_get_method(msg), target, {}};
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(msg),
        [](const char* name, const char* value, gpointer out) {
          static_cast<std::vector<std::pair<std::string, std::string>>*>(out)->emplace_back(name,
                                                                                            value);
        },
        &request.headers);
    Reply reply;
    std::optional<std::string> page;
    {
      // Held only while copying, so building the answer does not block a test that changes the
      // tables. A request already past this block keeps the reply it copied.
      std::lock_guard guard(self->lock);
      const auto [first, last] = self->headers.equal_range(target);
      for (auto it = first; it != last; ++it)
        soup_message_headers_append(soup_server_message_get_response_headers(msg),
                                    it->second.first.c_str(), it->second.second.c_str());
      const auto route = self->routes.find(target);
      // The reply set for the exact target comes before the general one, and a document route
      // replaces both when Accept begins with "text/html". A script request for the same path thus
      // still gets its route() reply.
      reply = route != self->routes.end() ? route->second : self->reply;
      if (request.header("Accept").value_or("").starts_with("text/html"))
        if (const auto document = self->document_routes.find(target);
            document != self->document_routes.end())
          reply = document->second;
      if (const auto served = self->pages.find(target); served != self->pages.end())
        page = served->second;
      // `request` is moved from here, so anything needed from it must be read earlier.
      self->log.push_back(std::move(request));
    }
    // Counted after logging, so a test that sees a count of n finds at least n entries in the log.
    ++self->owner->requests_;
    if (!reply.location.empty())
      soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location",
                                   reply.location.c_str());
    // The first case that applies wins: cut, endless, fixed status, served page, fixture file. A
    // page given to serve() is therefore hidden by a reply with status 404 and shown when the
    // status is 0.
    if (reply.cut_after > 0) {
      serve_cut(msg, reply, self->context);
    } else if (reply.endless) {
      serve_endless(msg, reply.status ? reply.status : 200);
    } else if (reply.status != 0) {
      soup_server_message_set_status(msg, reply.status, nullptr);
      // A 304 answer carries no body.
      if (reply.status != 304)
        soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "stand-in", 8);
    } else if (page) {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "text/html; charset=utf-8", SOUP_MEMORY_COPY,
                                       page->data(), page->size());
    } else {
      serve_file(msg, path);
    }
    if (reply.delay_ms > 0) {
      // The answer is already prepared; pausing holds it back without blocking the thread, so
      // other requests are served meanwhile. The extra reference keeps the message alive until the
      // timer drops it.
      soup_server_message_pause(msg);
      g_object_ref(msg);
      GSource* timer = g_timeout_source_new(reply.delay_ms);
      g_source_set_callback(
          timer,
          [](gpointer m) {
            soup_server_message_unpause(SOUP_SERVER_MESSAGE(m));
            g_object_unref(m);
            return G_SOURCE_REMOVE;
          },
          msg, nullptr);
      // The timer must be on this context: g_timeout_add would use the global default one, which
      // this thread does not run. The context takes its own reference, so ours is released next.
      g_source_attach(timer, self->context);
      g_source_unref(timer);
    }
  }

  // Chunked, one more chunk after each one written, for as long as the
  // client keeps the connection; nothing accumulates.
  static void serve_endless(SoupServerMessage* msg, int status) {
    soup_server_message_set_status(msg, status, nullptr);
    auto* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_message_headers_set_content_type(headers, "text/plain", nullptr);
    // Chunks already written are released instead of kept, so memory does not grow with the length
    // of the response.
    soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
    // The first chunk starts the cycle, as "wrote-chunk" comes only after one has been written.
    // Each handler call then appends the next and unpauses the message so that libsoup sends it.
    append_chunk(msg);
    g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage* m, gpointer) {
                       append_chunk(m);
                       soup_server_message_unpause(m);
                     }),
                     nullptr);
  }

  // Half a body, then the connection taken from the server and closed.
  static void serve_cut(SoupServerMessage* msg, const Reply& reply, GMainContext* context) {
    soup_server_message_set_status(msg, 200, nullptr);
    auto* headers = soup_server_message_get_response_headers(msg);
    // With cut_after 1000 the head promises 2000 bytes and 1000 are queued, so the client can tell
    // that the body is incomplete.
    soup_message_headers_set_content_length(headers, 2 * static_cast<goffset>(reply.cut_after));
    soup_message_headers_set_content_type(headers, "application/octet-stream", nullptr);
    auto* body = soup_server_message_get_response_body(msg);
    soup_message_body_set_accumulate(body, FALSE);
    const std::string half(static_cast<std::size_t>(reply.cut_after), 'h');
    soup_message_body_append(body, SOUP_MEMORY_COPY, half.data(), half.size());
    g_object_ref(msg);
    // hold_ms runs from the handling of the request, not from the moment the half body has been
    // written.
    GSource* timer = g_timeout_source_new(static_cast<guint>(reply.hold_ms));
    g_source_set_callback(
        timer,
        [](gpointer m) {
          // Stealing takes the connection out of the server's hands, so it can be closed with the
          // response unfinished. The stream is then ours to release.
          GIOStream* stream = soup_server_message_steal_connection(SOUP_SERVER_MESSAGE(m));
          if (stream) {
            g_io_stream_close(stream, nullptr, nullptr);
            g_object_unref(stream);
          }
          g_object_unref(m);
          return G_SOURCE_REMOVE;
        },
        msg, nullptr);
    g_source_attach(timer, context);
    g_source_unref(timer);
  }

  static void serve_file(SoupServerMessage* msg, std::string path) {
    if (path == "/") path = "/index.html";
    // The test is for the two dots anywhere, so a name such as "/a..b" gets 404 as well.
    if (path.find("..") != std::string::npos) {
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    gchar* contents = nullptr;
    gsize length = 0;
    // The path comes without its query, so "/app.js?v=2" reads app.js although the tables are
    // searched with the whole target.
    const std::string file = std::string(QV_TEST_PAGES_DIR) + path;
    if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    soup_server_message_set_status(msg, 200, nullptr);
    // SOUP_MEMORY_TAKE hands `contents` to libsoup, which frees it; it must not be freed here.
    soup_server_message_set_response(msg, content_type(path).c_str(), SOUP_MEMORY_TAKE, contents,
                                     length);
  }
};

namespace {

std::vector<StandIn::Endpoint> on_loopback(const std::vector<int>& tls_ports,
                                           const std::vector<int>& plain_ports) {
  std::vector<StandIn::Endpoint> out;
  for (int port : tls_ports) out.push_back({"127.0.0.1", port, true});
  for (int port : plain_ports) out.push_back({"127.0.0.1", port, false});
  return out;
}

}  // namespace

namespace {

// The count and the last few requests, newest last, with how long ago each came.
std::string account(const std::vector<StandIn::Request>& requests) {
  std::string out = std::to_string(requests.size()) + " requests";
  if (requests.empty()) return out;
  out += "; the last:";
  const auto now = std::chrono::steady_clock::now();
  // At most five are shown: with 7 requests, first is 2 and entries 2 to 6 are printed.
  const auto first = requests.size() > 5 ? requests.size() - 5 : 0;
  for (auto k = first; k < requests.size(); ++k) {
    const auto ago =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - requests[k].at).count();
    out += " [" + requests[k].method + " " + requests[k].path + ", " + std::to_string(ago) +
           " ms ago]";
  }
  return out;
}

}  // namespace

StandIn::StandIn(std::vector<int> tls_ports, std::vector<int> plain_ports)
    : impl_(std::make_unique<Impl>()) {
  start(on_loopback(tls_ports, plain_ports));
}

StandIn::StandIn(std::initializer_list<Endpoint> endpoints) : impl_(std::make_unique<Impl>()) {
  start(endpoints);
}

void StandIn::start(std::vector<Endpoint> endpoints) {
  impl_->owner = this;
  std::promise<void> ready;
  auto started = ready.get_future();
  // `ready` is captured by reference and lives on the caller's stack, so start() has to wait for
  // it before returning. The endpoints are copied into the thread.
  thread_ = std::thread([this, endpoints, &ready] {
    auto& s = *impl_;
    s.context = g_main_context_new();
    // Must precede the server's creation and listening, because libsoup attaches its sources to
    // the thread's default context.
    g_main_context_push_thread_default(s.context);
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_files(QV_TEST_CERT, QV_TEST_KEY, &error);
    // g_error aborts the program, so the code below can rely on a certificate.
    if (!cert) g_error("stand-in certificate: %s", error->message);
    s.server = soup_server_new("tls-certificate", cert, nullptr);
    g_object_unref(cert);
    // A null path registers the handler for all paths.
    soup_server_add_handler(s.server, nullptr, Impl::handle, &s, nullptr);
    bool ok = true;
    for (const auto& endpoint : endpoints) {
      GInetAddress* host = g_inet_address_new_from_string(endpoint.address.c_str());
      if (!host) {
        ok = false;
        continue;
      }
      GSocketAddress* address =
          g_inet_socket_address_new(host, static_cast<guint16>(endpoint.port));
      const auto options =
          endpoint.tls ? SOUP_SERVER_LISTEN_HTTPS : static_cast<SoupServerListenOptions>(0);
      // The call stands left of &&, so a failed endpoint does not keep later ones from being
      // tried; one failure still leaves `ok` false.
      ok = soup_server_listen(s.server, address, options, nullptr) && ok;
      g_object_unref(address);
      g_object_unref(host);
    }
    // The result and the loop are stored before the promise is set, since the caller may ask
    // listening() or destroy the object as soon as the constructor returns.
    listening_ = ok;
    s.loop = g_main_loop_new(s.context, FALSE);
    ready.set_value();
    g_main_loop_run(s.loop);
    // Reached once the loop has quit. The server goes before the context it runs on, all on the
    // thread that made them.
    soup_server_disconnect(s.server);
    g_object_unref(s.server);
    g_main_loop_unref(s.loop);
    g_main_context_pop_thread_default(s.context);
    g_main_context_unref(s.context);
  });
  started.wait();
  // Created after start-up. The account is built from a copy of the log taken under the lock, so
  // it can be asked for from another thread.
  observer_ = std::make_unique<Observer>("stand-in", [this] { return account(requests()); });
}

StandIn::~StandIn() {
  // The server thread owns the context from the moment it pushed it, so the quit is queued there
  // and not run here. It is not lost even when the loop has yet to start.
  g_main_context_invoke(
      impl_->context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop);
  // The thread uses impl_, so it must end before the members are destroyed.
  thread_.join();
}

void StandIn::set_reply(Reply reply) {
  std::lock_guard guard(impl_->lock);
  impl_->reply = std::move(reply);
}

void StandIn::route(std::string path, Reply reply) {
  std::lock_guard guard(impl_->lock);
  impl_->routes[std::move(path)] = std::move(reply);
}

void StandIn::route_documents(std::string path, Reply reply) {
  std::lock_guard guard(impl_->lock);
  impl_->document_routes[std::move(path)] = std::move(reply);
}

void StandIn::serve(std::string path, std::string html) {
  std::lock_guard guard(impl_->lock);
  impl_->pages[std::move(path)] = std::move(html);
}

void StandIn::add_header(std::string path, std::string name, std::string value) {
  std::lock_guard guard(impl_->lock);
  // A multimap keeps repeated names, so one path can send the same header twice with different
  // values.
  impl_->headers.emplace(std::move(path), std::pair{std::move(name), std::move(value)});
}

std::vector<StandIn::Request> StandIn::requests() const {
  std::lock_guard guard(impl_->lock);
  return impl_->log;
}
