#pragma once

#include <string>
#include <string_view>

#include "shell/context.hpp"

// The shell's internal URL schemes, in one place.
namespace shell::detail {

// Embedded pages: ASSET_SCHEME://ASSET_HOST/<path> (public, see shell/context.hpp).
using shell::ASSET_HOST;
using shell::ASSET_SCHEME;

}  // namespace shell::detail
