#pragma once

// What the navigation tests look at: where "main" is, what is recorded, and
// which of the stand-in's requests were the program's own probes.

#include <string>
#include <vector>

#include "app_driver.hpp"
#include "constants.hpp"
#include "current_url.hpp"
#include "standin.hpp"

inline const std::string BOOTSTRAP = "qv-asset://localhost/bootstrap.html";
inline const std::string LIVE(qv::LIVE_ORIGIN_SLASH);

// The document's own address ("about:blank" for an engine error page), or "".
inline std::string location(Driver& d, const std::string& label = "main") {
  const auto href = d.eval(label, "return location.href", 2s);
  return href && href->is_string() ? href->get<std::string>() : "";
}

inline std::optional<std::string> recorded(Driver& d) {
  return qv::current_url(d.app.state<qv::CurrentUrl>());
}

// The web views send a user agent; the probe's client sends none.
inline std::vector<StandIn::Request> probes(const StandIn& standin) {
  std::vector<StandIn::Request> out;
  for (auto& r : standin.requests())
    if (!r.header("User-Agent")) out.push_back(std::move(r));
  return out;
}
