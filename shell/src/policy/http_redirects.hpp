#pragma once

// Which URLs the HTTP probe requests and which redirects it follows: pure
// rules, below the seam, that the backend's client applies as it goes.

#include <optional>
#include <string>
#include <string_view>

namespace shell::detail::http {

// The URL to request for `text`: its serialisation when it parses as an
// absolute http or https URL, else nothing (and no traffic).
std::optional<std::string> request_url(std::string_view text);

struct Next {
  enum Kind { answer, follow, fail } kind;
  std::string url;  // for follow: the next request's URL
};

// What to do with the response head for request number `made` (from 1) of a
// chain, whose URL was `current`.
Next after_response(int status, std::optional<std::string_view> location, std::string_view current,
                    int made, int max_requests);

}  // namespace shell::detail::http
