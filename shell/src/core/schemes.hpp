#pragma once

#include <string>
#include <string_view>

#include "shell/context.hpp"

// The shell's internal URL schemes, in one place.
namespace shell::detail {

// Embedded pages: ASSET_SCHEME://ASSET_HOST/<path> (public, see shell/context.hpp).
using shell::ASSET_HOST;
using shell::ASSET_SCHEME;

// The page-to-native call channel: every call is a POST to IPC_ENDPOINT.
inline constexpr std::string_view IPC_SCHEME = "qv-ipc";
inline constexpr std::string_view IPC_ENDPOINT = "qv-ipc://localhost/call";

}  // namespace shell::detail
