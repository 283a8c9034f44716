/*
 * Turns the shell's HTTP probe into a yes or no: 204 gives true, 404 or no status false.
 */
#include "online_probe.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "shell/http.hpp"

namespace qv {

shell::Answer<bool> is_online(std::string_view url) {
  shell::http::ProbeOptions options;
  options.total_timeout = std::chrono::seconds(2);
  options.max_requests = 5;
  // Asks caches on the way to check with the origin first.
  options.headers = {{"cache-control", "no-cache"}};
  return shell::http::probe(std::string(url), std::move(options))
      .then([](std::optional<int> status) { return status && *status >= 200 && *status <= 399; });
}

}  // namespace qv
