#pragma once

// The HTTP probe's rules, kept apart from the client that carries them out
// (backend/http.hpp).

#include <optional>
#include <string>
#include <string_view>

#include "shell/context.hpp"
#include "shell/http.hpp"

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

// The trust the web views were given; the probe extends the system's store
// with the same. Set by the run call before any window exists.
void set_web_trust(std::optional<ExtraTrust> trust);
std::optional<ExtraTrust> web_trust();

}  // namespace shell::detail::http
