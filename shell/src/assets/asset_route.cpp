/*
 * Turns a URL into a reply by parsing it, matching scheme and host, then looking its path up; a
 * failure at any step returns the default 404 reply.
 */
#include "assets/asset_route.hpp"

#include "shell/url.hpp"

namespace shell::detail {
namespace {

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension, mime;
  };
  static constexpr Type types[] = {{".html", "text/html"}, {".js", "text/javascript"},
                                   {".css", "text/css"},   {".svg", "image/svg+xml"},
                                   {".png", "image/png"},  {".json", "application/json"}};
  // The match is case-sensitive and order is free: "/a.json" does not end with ".js", and
  // "/a.HTML" gets the fallback type.
  for (const auto& t : types)
    if (path.ends_with(t.extension)) return t.mime;
  return "application/octet-stream";
}

}  // namespace

AssetReply serve_asset(const AssetTable& assets, std::string_view uri) {
  const auto url = parse_url(uri);
  if (!url || url->scheme() != ASSET_SCHEME || url->hostname() != ASSET_HOST) return {};
  auto body = assets.get(url->pathname());
  if (!body) return {};
  return {200, std::string(content_type_for(url->pathname())), std::move(*body)};
}

}  // namespace shell::detail
