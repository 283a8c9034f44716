#include "standin.hpp"

#include <libsoup/soup.h>

#include <future>
#include <mutex>

namespace {

std::string content_type(const std::string& path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript";
  return "application/octet-stream";
}

}  // namespace

struct StandIn::Impl {
  StandIn* owner = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  SoupServer* server = nullptr;
  std::mutex lock;
  Reply reply;

  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                     gpointer data) {
    auto* self = static_cast<Impl*>(data);
    ++self->owner->requests_;
    Reply reply;
    {
      std::lock_guard guard(self->lock);
      reply = self->reply;
    }
    if (reply.status != 0) {
      soup_server_message_set_status(msg, reply.status, nullptr);
      soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "stand-in", 8);
    } else {
      serve_file(msg, path);
    }
    if (reply.delay_ms > 0) {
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
      g_source_attach(timer, self->context);
      g_source_unref(timer);
    }
  }

  static void serve_file(SoupServerMessage* msg, std::string path) {
    if (path == "/") path = "/index.html";
    if (path.find("..") != std::string::npos) {
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    gchar* contents = nullptr;
    gsize length = 0;
    const std::string file = std::string(QV_TEST_PAGES_DIR) + path;
    if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    soup_server_message_set_status(msg, 200, nullptr);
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
  thread_ = std::thread([this, endpoints, &ready] {
    auto& s = *impl_;
    s.context = g_main_context_new();
    g_main_context_push_thread_default(s.context);
    GError* error = nullptr;
    GTlsCertificate* cert =
        g_tls_certificate_new_from_files(QV_TEST_CERT, QV_TEST_KEY, &error);
    if (!cert) g_error("stand-in certificate: %s", error->message);
    s.server = soup_server_new("tls-certificate", cert, nullptr);
    g_object_unref(cert);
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
      const auto options = endpoint.tls ? SOUP_SERVER_LISTEN_HTTPS
                                        : static_cast<SoupServerListenOptions>(0);
      ok = soup_server_listen(s.server, address, options, nullptr) && ok;
      g_object_unref(address);
      g_object_unref(host);
    }
    listening_ = ok;
    s.loop = g_main_loop_new(s.context, FALSE);
    ready.set_value();
    g_main_loop_run(s.loop);
    soup_server_disconnect(s.server);
    g_object_unref(s.server);
    g_main_loop_unref(s.loop);
    g_main_context_pop_thread_default(s.context);
    g_main_context_unref(s.context);
  });
  started.wait();
}

StandIn::~StandIn() {
  g_main_context_invoke(
      impl_->context, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
      impl_->loop);
  thread_.join();
}

void StandIn::set_reply(Reply reply) {
  std::lock_guard guard(impl_->lock);
  impl_->reply = reply;
}
