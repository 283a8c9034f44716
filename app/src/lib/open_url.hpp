#pragma once

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace qv {

// The open-URL handler: a link of our scheme brings the application forward.
// It keeps the first window the shell enumerates, asks every other to close,
// then shows and focuses the one kept. The links themselves are not acted on.
void on_open_url(const shell::AppHandle& app, const nlohmann::json& payload);

// True when `payload` is a JSON array of absolute-URL strings.
bool is_url_list(const nlohmann::json& payload);

}  // namespace qv
