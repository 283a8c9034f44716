#pragma once

#include <string>
#include <string_view>

#include "shell/context.hpp"

namespace shell::detail {

struct AssetReply {
  int status = 404;
  std::string content_type;
  std::string body;
};

// Serves a request for `uri` on the asset origin from the embedded table.
// Anything but an entry of the table on the asset host is not found.
AssetReply serve_asset(const AssetTable& assets, std::string_view uri);

}  // namespace shell::detail
