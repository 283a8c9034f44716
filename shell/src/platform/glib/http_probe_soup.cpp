// The HTTP probe on libsoup 3. Redirects are followed here, one message per
// hop, so that our limit holds rather than the library's own; one timer
// cancels the whole exchange at its deadline.
#include <libsoup/soup.h>

#include <algorithm>
#include <memory>

#include "backend/http.hpp"
#include "platform/glib/glib_ptr.hpp"
#include "platform/glib/gobject_ptr.hpp"
#include "platform/glib/guard.hpp"
#include "policy/http_redirects.hpp"

namespace shell::detail::http {
namespace {

using Reply = backend::HttpReply;
using glib::adopt;
using glib::GObjectPtr;

struct Exchange {
  std::string url;
  shell::http::ProbeOptions options;
  std::optional<ExtraTrust> trust;
  GObjectPtr<GTlsCertificate> extra_certificate;
  GObjectPtr<SoupSession> session;
  GObjectPtr<GCancellable> cancellable;
  GObjectPtr<SoupMessage> message;
  glib::SourcePtr deadline;
  int made = 0;
  Reply reply;
};

// What the web views do with the extra certificate: accept it, whatever the
// verification says, for the listed hosts only.
gboolean on_accept_certificate(SoupMessage* message, GTlsCertificate* peer, GTlsCertificateFlags,
                               gpointer data) {
  return glib::guarded("HTTP probe certificate", FALSE, [&]() -> gboolean {
    const auto& ex = *static_cast<Exchange*>(data);
    if (!ex.extra_certificate || !g_tls_certificate_is_same(peer, ex.extra_certificate.get()))
      return FALSE;
    const char* host = g_uri_get_host(soup_message_get_uri(message));
    return host && std::ranges::find(ex.trust->hosts, host) != ex.trust->hosts.end();
  });
}

void finish(Exchange* raw, std::optional<int> status) {
  std::unique_ptr<Exchange> ex(raw);
  g_source_destroy(ex->deadline.get());
  if (ex->message) g_signal_handlers_disconnect_by_data(ex->message.get(), raw);
  // Closes the connection under any unread body: nothing waits for it.
  soup_session_abort(ex->session.get());
  auto reply = std::move(ex->reply);
  ex.reset();
  glib::guarded("HTTP probe reply", [&] { reply(status); });
}

void send(Exchange* ex);

void on_sent(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  auto* ex = static_cast<Exchange*>(data);
  auto body = adopt(soup_session_send_finish(SOUP_SESSION(source), result, nullptr));
  if (!body) return finish(ex, std::nullopt);
  // Only the head matters; the session is aborted before the stream goes, so
  // dropping it reads nothing.
  SoupMessage* message = ex->message.get();
  const int status = static_cast<int>(soup_message_get_status(message));
  const char* location =
      soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
  auto next = glib::guarded("HTTP probe response", Next{Next::fail, {}}, [&] {
    return after_response(status,
                          location ? std::optional<std::string_view>(location) : std::nullopt,
                          ex->url, ex->made, ex->options.max_requests);
  });
  soup_session_abort(ex->session.get());
  body.reset();
  switch (next.kind) {
    case Next::answer:
      return finish(ex, status);
    case Next::fail:
      return finish(ex, std::nullopt);
    case Next::follow:
      ex->url = std::move(next.url);
      return send(ex);
  }
}

void send(Exchange* ex) {
  if (ex->message) g_signal_handlers_disconnect_by_data(ex->message.get(), ex);
  const glib::UriPtr uri(
      g_uri_parse(ex->url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr));
  if (!uri) return finish(ex, std::nullopt);
  ex->message = adopt(soup_message_new_from_uri("GET", uri.get()));
  if (!ex->message) return finish(ex, std::nullopt);
  ++ex->made;
  auto* message = ex->message.get();
  soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  auto* headers = soup_message_get_request_headers(message);
  for (const auto& [name, value] : ex->options.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  g_signal_connect(message, "accept-certificate", G_CALLBACK(on_accept_certificate), ex);
  soup_session_send_async(ex->session.get(), message, G_PRIORITY_DEFAULT, ex->cancellable.get(),
                          on_sent, ex);
}

gboolean on_deadline(gpointer data) noexcept {
  g_cancellable_cancel(static_cast<GCancellable*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace
}  // namespace shell::detail::http

namespace shell::detail::backend {

using namespace shell::detail::http;

void http_exchange(std::string url, shell::http::ProbeOptions options,
                   std::optional<ExtraTrust> trust, HttpReply reply) {
  auto* ex = new Exchange{};
  ex->url = std::move(url);
  ex->options = std::move(options);
  ex->trust = std::move(trust);
  ex->reply = std::move(reply);
  if (ex->trust)
    ex->extra_certificate =
        adopt(g_tls_certificate_new_from_pem(ex->trust->pem.c_str(), -1, nullptr));
  // A fresh session per probe: the system's certificate store and proxy
  // resolver (the library's defaults, as the web views use them), no cookie
  // jar, no cache. Our deadline is the only time limit.
  ex->session = adopt(soup_session_new_with_options("timeout", 0u, "idle-timeout", 0u, nullptr));
  ex->cancellable = adopt(g_cancellable_new());
  const auto ms = std::max<std::int64_t>(0, ex->options.total_timeout.count());
  ex->deadline.reset(g_timeout_source_new(static_cast<guint>(ms)));
  g_source_set_callback(ex->deadline.get(), on_deadline, g_object_ref(ex->cancellable.get()),
                        g_object_unref);
  g_source_attach(ex->deadline.get(), g_main_context_get_thread_default());
  send(ex);
}

}  // namespace shell::detail::backend
