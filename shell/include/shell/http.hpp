// The shell's HTTP seam: what the application may ask of the network itself.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/runtime.hpp"

namespace shell::http {

struct ProbeOptions {
  // For the whole exchange: every hop, up to the final response head.
  std::chrono::milliseconds total_timeout{2000};
  // Requests in one redirect chain, the first included; a redirect response
  // to the last of them ends the probe without an answer.
  int max_requests = 5;
  // Added to the client's own default headers.
  std::vector<std::pair<std::string, std::string>> headers;
};

// co_await probe(url, options): one GET of `url` through a client of its own
// (no connection, cookie or cache shared), following 301, 302, 303, 307 and
// 308 redirects. Yields the status of the final response head, whose body is
// never read, or nothing on any failure: text that is not an absolute http or
// https URL (then without any traffic), name resolution, connection, TLS, the
// time limit, the redirect limit, or a redirect to a location that is not an
// http or https URL. It trusts what the web views trust: the system's
// certificate store and proxy settings, plus the context's extra certificate
// for its hosts in a test build.
Answer<std::optional<int>> probe(std::string url, ProbeOptions options);

}  // namespace shell::http
