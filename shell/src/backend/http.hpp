#pragma once

// The backend's HTTP client, for the probe (runtime/http_probe.hpp holds its rules).

#include <optional>
#include <string>

#include "shell/context.hpp"
#include "shell/http.hpp"

namespace shell::detail::backend {

using HttpReply = Answer<std::optional<int>>::Reply;

// Carries out one probe of `url` (already checked) with the system's trust
// store extended by `trust`, and replies once, on the runtime thread.
void http_exchange(std::string url, shell::http::ProbeOptions options,
                   std::optional<ExtraTrust> trust, HttpReply reply);

}  // namespace shell::detail::backend
