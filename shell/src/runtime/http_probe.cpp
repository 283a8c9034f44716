/*
 * Settles which URLs the HTTP probe may request and what follows each response head, and starts
 * the exchange. A probe checks its URL first, then posts the work to the runtime loop, where the
 * trust setting is read. That setting is shared state behind a lock, because it can be written and
 * read on different threads.
 */
#include "runtime/http_probe.hpp"

#include <mutex>

#include "backend/http.hpp"
#include "backend/runtime_loop.hpp"
#include "shell/url.hpp"

namespace shell::detail::http {
namespace {

bool is_http(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

// The statuses an HTTP client follows for a GET.
bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::mutex trust_lock;
std::optional<ExtraTrust> trust_value;

}  // namespace

std::optional<std::string> request_url(std::string_view text) {
  const auto url = parse_url(text);
  if (!url || !is_http(*url)) return std::nullopt;
  return std::string(url->href());
}

Next after_response(int status, std::optional<std::string_view> location, std::string_view current,
                    int made, int max_requests) {
  // A redirect without a Location is a final answer like any other.
  if (!is_followed_redirect(status) || !location) return {Next::answer, {}};
  // The count includes the request just answered: with a maximum of 5, a redirect from request 4
  // is followed and one from request 5 fails.
  if (made >= max_requests) return {Next::fail, {}};
  // Location may be relative, so it is resolved against the URL that sent it; leaving http and
  // https ends the chain.
  const auto next = parse_url(*location, current);
  if (!next || !is_http(*next)) return {Next::fail, {}};
  return {Next::follow, std::string(next->href())};
}

void set_web_trust(std::optional<ExtraTrust> trust) {
  std::lock_guard guard(trust_lock);
  trust_value = std::move(trust);
}

std::optional<ExtraTrust> web_trust() {
  std::lock_guard guard(trust_lock);
  return trust_value;
}

}  // namespace shell::detail::http

namespace shell::http {

Answer<std::optional<int>> probe(std::string url, ProbeOptions options) {
  using Reply = Answer<std::optional<int>>::Reply;
  return Answer<std::optional<int>>([url = std::move(url),
                                     options = std::move(options)](Reply reply) {
    auto target = detail::http::request_url(url);
    // Answered at once, without touching the runtime loop.
    if (!target) return reply(std::nullopt);
    // The client attaches to the runtime thread's loop, so start it there.
    detail::backend::post_runtime([target = std::move(*target), options, reply = std::move(reply)] {
      detail::backend::http_exchange(target, options, detail::http::web_trust(), reply);
    });
  });
}

}  // namespace shell::http
