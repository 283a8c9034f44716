/*
 * Compiles capability JSON into a table of grants per operation, then judges calls against that
 * table. A call site's origin is parsed once into a page and a local flag, and both are passed
 * down to the matching of each grant. Remote patterns are normalised while compiling, so matching
 * can compare scheme, host and port as plain text. Whatever cannot be parsed ends in an error
 * while compiling and in a refusal while judging.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>

#include "policy/glob.hpp"
#include "shell/context.hpp"
#include "shell/url.hpp"

namespace shell {
namespace {

// Upper-case letters and "*" fail, so a host pattern is one exact lower-case name. Brackets and
// colons are let through for IPv6 literals.
bool valid_host(std::string_view host) {
  return !host.empty() && std::ranges::all_of(host, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '[' ||
           c == ']' || c == ':';
  });
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  return "";
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::ranges::any_of(patterns,
                             [&](const auto& p) { return detail::glob_matches(p, label); });
}

// The port is compared as text. An empty pattern port stands for the scheme's default, because
// parse_origin_pattern clears a default port that was spelled out.
bool origin_matches(const OriginPattern& pattern, const Url& url) {
  if (url.scheme() != pattern.scheme || url.hostname() != pattern.host) return false;
  return pattern.port == "*" || url.port() == pattern.port;
}

bool grant_matches(const Grant& grant, const std::optional<Url>& page, bool local,
                   const CallSite& site) {
  // The two sides exclude each other: a remote grant cannot admit a local page, nor a local grant
  // a remote one. A page that did not parse is neither, so no grant fits it.
  const bool context_ok =
      grant.remote ? (!local && page && origin_matches(*grant.remote, *page)) : local;
  return context_ok &&
         (any_matches(grant.windows, site.window) || any_matches(grant.webviews, site.webview));
}

bool any_grant_matches(const auto& map, std::string_view operation, const std::optional<Url>& page,
                       bool local, const CallSite& site) {
  // An operation missing from the map gives false, which means "not denied" for the denies and
  // "not granted" for the grants.
  const auto it = map.find(operation);
  return it != map.end() && std::ranges::any_of(it->second, [&](const Grant& g) {
           return grant_matches(g, page, local, site);
         });
}

// A missing key is an empty list, but a value of the wrong type is an error, so a malformed
// capability is reported instead of quietly losing entries.
Result<std::vector<std::string>> string_list(const nlohmann::json& cap, const char* key) {
  std::vector<std::string> out;
  const auto it = cap.find(key);
  if (it == cap.end()) return out;
  if (!it->is_array()) return fail(std::string("capability field \"") + key + "\" is not a list");
  for (const auto& item : *it) {
    if (!item.is_string())
      return fail(std::string("capability field \"") + key + "\" holds a non-string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

Result<OriginPattern> parse_origin_pattern(std::string_view text) {
  const auto bad = [&](std::string_view why) {
    return fail("invalid origin pattern \"" + std::string(text) + "\": " + std::string(why));
  };
  const size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return bad("no scheme");
  OriginPattern pattern{std::string(text.substr(0, sep)), {}, {}};
  std::string_view rest = text.substr(sep + 3);
  const size_t slash = rest.find('/');
  const std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  if (path != "" && path != "/" && path != "/*") return bad("only whole origins are supported");
  rest = rest.substr(0, slash);
  // An IPv6 literal keeps its colons inside the brackets.
  const size_t colon = rest.find(':', rest.starts_with('[') ? rest.find(']') : 0);
  // For "[::1]:8080" the search starts at the bracket in position 4 and finds the colon at 5,
  // giving host "[::1]" and port "8080".
  pattern.host = rest.substr(0, colon);
  if (colon != std::string_view::npos) pattern.port = rest.substr(colon + 1);
  if (!valid_host(pattern.host)) return bad("bad host");
  if (pattern.port != "*" &&
      !std::ranges::all_of(pattern.port, [](char c) { return c >= '0' && c <= '9'; }))
    return bad("bad port");
  if (colon != std::string_view::npos && pattern.port.empty()) return bad("empty port");
  if (pattern.port == default_port(pattern.scheme)) pattern.port.clear();
  return pattern;
}

// The first error abandons the whole table, so a caller gets every capability compiled or none.
Result<PermissionTable> compile_capabilities(const std::vector<nlohmann::json>& capabilities,
                                             const PermissionCatalogue& catalogue) {
  PermissionTable table;
  for (const auto& cap : capabilities) {
    if (!cap.is_object()) return fail("a capability is not an object");
    auto windows = string_list(cap, "windows");
    auto webviews = string_list(cap, "webviews");
    auto remote = string_list(cap, "remote");
    auto permissions = string_list(cap, "permissions");
    for (const auto* list : {&windows, &webviews, &remote, &permissions})
      if (!*list) return std::unexpected(list->error());
    std::vector<OriginPattern> origins;
    for (const auto& text : *remote) {
      auto pattern = parse_origin_pattern(text);
      if (!pattern) return std::unexpected(pattern.error());
      origins.push_back(std::move(*pattern));
    }
    const bool local = cap.value("local", false);
    for (const auto& permission : *permissions) {
      const auto known = catalogue.find(permission);
      if (known == catalogue.end()) return fail("unknown permission \"" + permission + "\"");
      for (const auto& operation : known->second) {
        auto& grants = table.grants[operation];
        // Each operation gets one grant for local pages and one per remote origin: local plus two
        // origins makes three. A capability with neither adds none, and the operation stays
        // refused.
        if (local) grants.push_back({std::nullopt, *windows, *webviews});
        for (const auto& origin : origins) grants.push_back({origin, *windows, *webviews});
      }
    }
    if (const auto scope = cap.find("openerScope"); scope != cap.end()) {
      if (!scope->is_object()) return fail("capability field \"openerScope\" is not an object");
      auto allow = string_list(*scope, "allow");
      auto deny = string_list(*scope, "deny");
      if (!allow) return std::unexpected(allow.error());
      if (!deny) return std::unexpected(deny.error());
      // Scopes of all capabilities run together into one pair of lists, not tied to the windows or
      // origins of the capability that brought them.
      std::ranges::move(*allow, std::back_inserter(table.opener_scope.allow));
      std::ranges::move(*deny, std::back_inserter(table.opener_scope.deny));
    }
  }
  return table;
}

namespace {

struct Caller {
  std::optional<Url> page;
  bool local = false;
};

Caller caller_of(const CallSite& site) {
  Caller c;
  // An origin that does not parse leaves the page empty and local false, which no grant accepts.
  if (auto parsed = parse_url(site.origin)) c.page = std::move(*parsed);
  c.local = c.page && c.page->scheme() == ASSET_SCHEME && c.page->hostname() == ASSET_HOST;
  return c;
}

}  // namespace

bool admits(const PermissionTable& table, std::string_view operation, const CallSite& site) {
  const auto c = caller_of(site);
  // Denies are checked first, so a matching deny wins over any number of matching grants.
  if (any_grant_matches(table.denies, operation, c.page, c.local, site)) return false;
  return any_grant_matches(table.grants, operation, c.page, c.local, site);
}

// Asks whether the caller matches a grant for some operation. Denies are not consulted, so true
// here does not promise that admits() accepts a particular operation.
bool admits_any(const PermissionTable& table, const CallSite& site) {
  const auto c = caller_of(site);
  for (const auto& [operation, grants] : table.grants)
    for (const auto& grant : grants)
      if (grant_matches(grant, c.page, c.local, site)) return true;
  return false;
}

// An origin is listed once however many operations grant it, and whichever windows those grants
// cover. Local grants appear as the asset origin with port "*", so callers that want remote
// origins must filter by scheme.
std::vector<OriginPattern> origins_admitted_anywhere(const PermissionTable& table) {
  std::vector<OriginPattern> out;
  const auto add = [&](OriginPattern pattern) {
    if (std::ranges::none_of(out, [&](const OriginPattern& p) {
          return p.scheme == pattern.scheme && p.host == pattern.host && p.port == pattern.port;
        }))
      out.push_back(std::move(pattern));
  };
  for (const auto& [operation, grants] : table.grants)
    for (const auto& grant : grants)
      add(grant.remote ? *grant.remote
                       : OriginPattern{std::string(ASSET_SCHEME), std::string(ASSET_HOST), "*"});
  return out;
}

}  // namespace shell
