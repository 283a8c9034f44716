#pragma once

// The web process's first look at a frame's origin: is it admitted for
// anything at all? A frame that is not gets no channel. The UI process still
// judges every call against the whole table; this only keeps the traffic of
// frames it would refuse anyway from leaving the web process.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace shell::web_process {

struct AdmittedOrigin {
  std::string scheme;
  std::string host;
  std::string port;  // "" = the scheme's default (absent from the origin), "*" = any
};

// `origin` as the engine serializes it: "scheme://host[:port]", or "null"
// for an opaque origin, which nothing admits.
inline bool origin_admitted(std::string_view origin, const std::vector<AdmittedOrigin>& admitted) {
  const auto sep = origin.find("://");
  if (sep == std::string_view::npos) return false;
  const auto scheme = origin.substr(0, sep);
  auto rest = origin.substr(sep + 3);
  // An IPv6 literal keeps its colons inside the brackets.
  const auto host_end = rest.starts_with('[') ? rest.find(']') : std::string_view::npos;
  if (rest.starts_with('[') && host_end == std::string_view::npos) return false;
  const auto colon = rest.find(':', host_end == std::string_view::npos ? 0 : host_end);
  const auto host = rest.substr(0, colon);
  const auto port = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  if (host.empty() || host.find('/') != std::string_view::npos) return false;
  return std::ranges::any_of(admitted, [&](const AdmittedOrigin& a) {
    return a.scheme == scheme && a.host == host && (a.port == "*" || a.port == port);
  });
}

}  // namespace shell::web_process
