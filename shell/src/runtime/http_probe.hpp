#pragma once

// The HTTP probe: its rules (policy/http_redirects.hpp) kept apart from the
// client that carries them out (backend/http.hpp).

#include <optional>
#include <string>
#include <string_view>

#include "policy/http_redirects.hpp"
#include "shell/context.hpp"
#include "shell/http.hpp"

namespace shell::detail::http {

// The trust the web views were given; the probe extends the system's store
// with the same. Set by the run call before any window exists.
void set_web_trust(std::optional<ExtraTrust> trust);
std::optional<ExtraTrust> web_trust();

}  // namespace shell::detail::http
