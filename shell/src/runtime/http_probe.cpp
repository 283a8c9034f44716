/*
 * Checks a probe's URL, carries the exchange to the runtime thread and hands the backend's reply
 * to the caller's Answer. The stored trust is read only when the posted exchange starts.
 */
#include "runtime/http_probe.hpp"

#include <mutex>

#include "backend/http.hpp"
#include "backend/runtime_loop.hpp"

namespace shell::detail::http {
namespace {

std::mutex trust_lock;
std::optional<ExtraTrust> trust_value;

}  // namespace

void set_web_trust(std::optional<ExtraTrust> trust) {
  std::lock_guard guard(trust_lock);
  trust_value = std::move(trust);
}

std::optional<ExtraTrust> web_trust() {
  std::lock_guard guard(trust_lock);
  // Returns a copy, so the exchange uses its trust without holding the lock.
  return trust_value;
}

}  // namespace shell::detail::http

namespace shell::http {

Answer<std::optional<int>> probe(std::string url, ProbeOptions options) {
  using Reply = Answer<std::optional<int>>::Reply;
  return Answer<std::optional<int>>([url = std::move(url),
                                     options = std::move(options)](Reply reply) {
    auto target = detail::http::request_url(url);
    // A URL that yields no target is answered at once, with nothing posted.
    if (!target) return reply(std::nullopt);
    // The client attaches to the runtime thread's loop, so start it there.
    detail::backend::post_runtime([target = std::move(*target), options, reply = std::move(reply)] {
      detail::backend::http_exchange(target, options, detail::http::web_trust(), reply);
    });
  });
}

}  // namespace shell::http
