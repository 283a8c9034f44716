#include "policy/http_redirects.hpp"

#include "shell/url.hpp"

namespace shell::detail::http {
namespace {

bool is_http(const Url& url) { return url.scheme() == "http" || url.scheme() == "https"; }

// The statuses an HTTP client follows for a GET.
bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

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
  if (made >= max_requests) return {Next::fail, {}};
  const auto next = parse_url(*location, current);
  if (!next || !is_http(*next)) return {Next::fail, {}};
  return {Next::follow, std::string(next->href())};
}

}  // namespace shell::detail::http
