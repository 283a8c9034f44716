#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

namespace shell {

// Application events: named messages with a JSON payload, heard by native
// listeners (AppHandle::listen) and by pages (window.__QV_SHELL__.listen).
using EventId = std::uint64_t;
using EventHandler = std::function<void(const nlohmann::json& payload)>;  // runs on the main thread

// Event names are non-empty and use only ASCII letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name);

}  // namespace shell
