#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/error.hpp"

namespace shell {

// An origin pattern such as "https://host/*" or "http://localhost:*".
// Scheme and host match exactly; no port means the scheme's default port,
// "*" means any port; the path is always "any" (only "", "/" and "/*" are
// accepted), and query and fragment are never constrained.
struct OriginPattern {
  std::string scheme;
  std::string host;
  std::string port;  // "" = default port, "*" = any
};

Result<OriginPattern> parse_origin_pattern(std::string_view pattern);

struct Grant {
  std::optional<OriginPattern> remote;  // nullopt: a local (asset origin) page
  std::vector<std::string> windows;     // label patterns; "*" matches every label
  std::vector<std::string> webviews;
};

// URL patterns that limit what a granted operation may touch (the opener's).
struct Scope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionTable {
  std::map<std::string, std::vector<Grant>, std::less<>> grants;  // operation -> grants
  std::map<std::string, std::vector<Grant>, std::less<>> denies;
  Scope opener_scope;
};

// Every permission name a capability may grant, with the operations it admits
// (none yet for an area whose operations are not built).
using PermissionCatalogue = std::map<std::string, std::vector<std::string>, std::less<>>;

// The shell's permission names and operations, plus the application's own
// commands given as (operation, permission).
PermissionCatalogue permission_catalogue(
    const std::vector<std::pair<std::string, std::string>>& app_commands);

// Compiles capability files (our JSON format, see app/capabilities) into a
// table: per granted operation, one local entry (when local pages are
// admitted) and one per origin pattern, in that order. A permission the
// catalogue does not know is an error.
Result<PermissionTable> compile_capabilities(const std::vector<nlohmann::json>& capabilities,
                                             const PermissionCatalogue& catalogue);

// Who is calling: the frame's own origin or URL, and the labels of its window and web view.
struct CallSite {
  std::string origin;
  std::string window;
  std::string webview;
};

// Is `operation` admitted for `site`? Unknown operations are refused.
bool admits(const PermissionTable& table, std::string_view operation, const CallSite& site);

// Is `site` admitted for at least one operation? Lets the shell tell a caller
// it trusts that a name does not exist, while telling others only "not allowed".
bool admits_any(const PermissionTable& table, const CallSite& site);

// Every origin the table admits for at least one operation in some window,
// as patterns; local pages as the asset origin on any port. Lets a backend
// stop, at their source, the calls of frames that admits_any would refuse.
std::vector<OriginPattern> origins_admitted_anywhere(const PermissionTable& table);

}  // namespace shell
