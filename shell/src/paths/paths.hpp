#pragma once

// Path arithmetic for pages, on POSIX paths ('/' separated), as text only:
// nothing here touches the file system. Every function takes text already
// checked by valid_path.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::detail::paths {

// Well-formed UTF-8 without NUL: anything else is refused, since it could not
// travel back to a page as JSON or be handed to the system intact.
bool valid_path(std::string_view path);

bool is_absolute(std::string_view path);
// Removes "." and empty parts, applies ".." lexically (above the root it stays
// at the root; in a relative path it is kept), keeps one trailing '/'.
// The empty path is ".".
std::string normalize(std::string_view path);
// The non-empty parts joined with '/' and normalized; no parts gives ".".
std::string join(const std::vector<std::string>& parts);
// An absolute path: the parts from right to left until one is absolute, on top
// of `cwd` when none is; normalized, without a trailing '/'.
std::string resolve(std::string_view cwd, const std::vector<std::string>& parts);
// Everything before the last part, without trailing '/'; "." when there is
// nothing before it, "/" for the root.
std::string dirname(std::string_view path);
// The last part (trailing '/' ignored), with `suffix` removed when it ends
// with it and is not all of it.
std::string basename(std::string_view path, std::string_view suffix = {});
// From the last '.' of the last part, leading dots of that part aside; "" when none.
std::string extname(std::string_view path);

// What a page can ask for by name (see docs/page-operations.md).
enum class BaseDirectory {
  home,
  config,
  data,
  local_data,
  cache,
  state,
  runtime,
  temp,
  desktop,
  documents,
  downloads,
  music,
  pictures,
  public_share,
  templates,
  videos,
  fonts,
  app_config,
  app_data,
  app_local_data,
  app_cache,
  app_log,
};
std::optional<BaseDirectory> base_directory_named(std::string_view name);

// What the base directories are computed from. `variable` reads the
// environment; `user_dirs` is the text of $XDG_CONFIG_HOME/user-dirs.dirs, if any.
struct Environment {
  std::map<std::string, std::string, std::less<>> variables;
  std::string home;  // the user's home folder as the system knows it
  std::optional<std::string> user_dirs;
};
// The directory, absolute and normalized; `identifier` names the
// application's own folders. An error says why it is not available.
std::expected<std::string, std::string> base_directory(BaseDirectory which, const Environment& env,
                                                       std::string_view identifier);

// The folders that user-dirs.dirs sets, by key ("DESKTOP", "DOCUMENTS", ...):
// lines KEY="$HOME/sub" or KEY="/absolute". A folder set to the home folder
// itself means "none" there, and is left out.
std::map<std::string, std::string, std::less<>> parse_user_dirs(std::string_view text,
                                                                std::string_view home);

}  // namespace shell::detail::paths
