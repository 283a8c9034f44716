/*
 * Works on POSIX paths as text and turns directory names into absolute paths. A requested name
 * becomes a BaseDirectory, which base_directory resolves from an Environment the caller supplies,
 * so the result depends on its arguments alone. XDG variables come first, then defaults under the
 * home folder; the user's own folders come from the parsed user-dirs.dirs text. Results are
 * normalized and problems come back as text in std::expected.
 */
#include "paths/paths.hpp"

#include <array>
#include <utility>

namespace shell::detail::paths {

// Decodes one sequence at a time: the lead byte gives the length and the top bits, each following
// byte adds six more. The bytes C3 A9 give 3, then 3 * 64 + 41 = 233, which is U+00E9. Empty text
// passes.
bool valid_path(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t cp;
    // C0 and C1 are left out because they could only start overlong forms, so two-byte sequences
    // need no check of their value below.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    // Must come before the loop: it refuses a sequence cut off at the end and keeps s[i + k] in
    // range.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

namespace {

// Empty parts are dropped, so "/a//b/" gives "a" and "b". The parts are views into path, which
// must outlive them.
std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Stops at one character, so "/" and "///" both end as "/" and the root is never emptied.
std::string strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

}  // namespace

// Uses kept as a stack that ".." pops. For "a/../../b/", "a" is pushed and popped, the second ".."
// is kept because the path is relative, and the result is "../b/".
std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> kept;
  for (const auto part : split(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A kept ".." is not popped, or "../.." would cancel itself out. In an absolute path with
      // nothing left to pop, the ".." is dropped: "/../a" gives "/a".
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(part);
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  // A relative path can cancel out completely, as "a/.." does, and an empty result would not name
  // a folder.
  if (out.empty()) out = ".";
  if (trailing && out != "/") out += '/';
  return out;
}

// A later absolute part does not restart the path as it does in resolve: "a" and "/b" give "a/b".
std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

// For "a", "/b", "c" the path grows to "c", then "/b/c", and the loop ends without looking at "a".
// The result is absolute only if cwd is, when no part is.
std::string resolve(std::string_view cwd, const std::vector<std::string>& parts) {
  std::string path;
  for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(path); ++it) {
    if (it->empty()) continue;
    path = path.empty() ? *it : *it + "/" + path;
  }
  if (!is_absolute(path)) path = std::string(cwd) + "/" + path;
  return strip_trailing_slashes(normalize(path));
}

// Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b".
std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  const auto trimmed = strip_trailing_slashes(path);
  const auto slash = trimmed.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  // Stripped again because the cut can leave slashes behind: "a//b" is cut to "a/" and must give
  // "a".
  return strip_trailing_slashes(std::string_view(trimmed).substr(0, slash));
}

std::string basename(std::string_view path, std::string_view suffix) {
  auto trimmed = strip_trailing_slashes(path);
  if (trimmed == "/") return "";
  const auto slash = trimmed.rfind('/');
  auto base = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  // The strict size test keeps a name that consists of the suffix alone: ".txt" without ".txt"
  // stays ".txt".
  if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix))
    base.resize(base.size() - suffix.size());
  return base;
}

// "a.tar.gz" gives ".gz" and "a." gives ".". For ".bashrc" the last dot lies before the first
// other character, so there is no extension.
std::string extname(std::string_view path) {
  const auto base = basename(path);
  const auto first = base.find_first_not_of('.');
  if (first == std::string::npos) return "";
  const auto dot = base.rfind('.');
  return dot == std::string::npos || dot < first ? "" : base.substr(dot);
}

namespace {

// The count must match the entries: a spare slot would hold an empty name and the first
// enumerator, so looking up "" would find home.
constexpr std::array<std::pair<std::string_view, BaseDirectory>, 22> NAMES = {{
    {"home", BaseDirectory::home},           {"config", BaseDirectory::config},
    {"data", BaseDirectory::data},           {"local_data", BaseDirectory::local_data},
    {"cache", BaseDirectory::cache},         {"state", BaseDirectory::state},
    {"runtime", BaseDirectory::runtime},     {"temp", BaseDirectory::temp},
    {"desktop", BaseDirectory::desktop},     {"documents", BaseDirectory::documents},
    {"downloads", BaseDirectory::downloads}, {"music", BaseDirectory::music},
    {"pictures", BaseDirectory::pictures},   {"public", BaseDirectory::public_share},
    {"templates", BaseDirectory::templates}, {"videos", BaseDirectory::videos},
    {"fonts", BaseDirectory::fonts},         {"app_config", BaseDirectory::app_config},
    {"app_data", BaseDirectory::app_data},   {"app_local_data", BaseDirectory::app_local_data},
    {"app_cache", BaseDirectory::app_cache}, {"app_log", BaseDirectory::app_log},
}};

using Found = std::expected<std::string, std::string>;

// Hands an error in base straight on, so calls can be nested without checks. An empty sub gives
// base itself.
Found under(Found base, std::string_view sub) {
  if (!base) return base;
  return strip_trailing_slashes(normalize(*base + "/" + std::string(sub)));
}

// An empty home is not absolute, so it is refused here too.
Found home_of(const Environment& env) {
  if (!is_absolute(env.home) || !valid_path(env.home))
    return std::unexpected(std::string("the home folder is unknown or not valid UTF-8"));
  return strip_trailing_slashes(normalize(env.home));
}

// An XDG variable counts only when it is set to an absolute path; otherwise
// the standard's default under the home folder applies.
Found xdg(const Environment& env, std::string_view variable, std::string_view fallback) {
  const auto it = env.variables.find(variable);
  if (it != env.variables.end() && is_absolute(it->second)) {
    // An absolute value with bad UTF-8 is an error and does not fall back to the default, while an
    // empty or relative one does.
    if (!valid_path(it->second))
      return std::unexpected("$" + std::string(variable) + " is not valid UTF-8");
    return strip_trailing_slashes(normalize(it->second));
  }
  return under(home_of(env), fallback);
}

// Home is required even if the entry is absolute, since parsing expands $HOME and compares with
// it. The entry in user-dirs.dirs wins, then the fallback, which only the desktop has; otherwise
// the folder is reported as not set.
Found user_dir(const Environment& env, std::string_view key, std::string_view name,
               std::optional<std::string_view> fallback) {
  auto home = home_of(env);
  if (!home) return home;
  if (env.user_dirs) {
    const auto dirs = parse_user_dirs(*env.user_dirs, *home);
    if (const auto it = dirs.find(key); it != dirs.end()) {
      if (!valid_path(it->second))
        return std::unexpected("the " + std::string(name) + " folder is not valid UTF-8");
      return it->second;
    }
  }
  if (fallback) return *home + "/" + std::string(*fallback);
  return std::unexpected("no " + std::string(name) + " folder is set on this system");
}

}  // namespace

// The match is exact and case-sensitive.
std::optional<BaseDirectory> base_directory_named(std::string_view name) {
  for (const auto& [n, which] : NAMES)
    if (n == name) return which;
  return std::nullopt;
}

// Only the app_ directories use identifier, so callers after another one may pass an empty string,
// as current_environment does.
std::expected<std::string, std::string> base_directory(BaseDirectory which, const Environment& env,
                                                       std::string_view identifier) {
  const std::string id(identifier);
  switch (which) {
    case BaseDirectory::home:
      return home_of(env);
    case BaseDirectory::config:
      return xdg(env, "XDG_CONFIG_HOME", ".config");
    case BaseDirectory::data:
    case BaseDirectory::local_data:
      return xdg(env, "XDG_DATA_HOME", ".local/share");
    case BaseDirectory::cache:
      return xdg(env, "XDG_CACHE_HOME", ".cache");
    case BaseDirectory::state:
      return xdg(env, "XDG_STATE_HOME", ".local/state");
    // There is no default here, so an unset, relative or invalid value is an error.
    case BaseDirectory::runtime: {
      const auto it = env.variables.find("XDG_RUNTIME_DIR");
      if (it == env.variables.end() || !is_absolute(it->second) || !valid_path(it->second))
        return std::unexpected(std::string("no runtime folder is set on this system"));
      return strip_trailing_slashes(normalize(it->second));
    }
    // Unlike in xdg, a value with bad UTF-8 also falls back, so this case cannot fail.
    case BaseDirectory::temp: {
      const auto it = env.variables.find("TMPDIR");
      if (it != env.variables.end() && is_absolute(it->second) && valid_path(it->second))
        return strip_trailing_slashes(normalize(it->second));
      return std::string("/tmp");
    }
    case BaseDirectory::desktop:
      return user_dir(env, "DESKTOP", "desktop", "Desktop");
    case BaseDirectory::documents:
      return user_dir(env, "DOCUMENTS", "documents", {});
    case BaseDirectory::downloads:
      return user_dir(env, "DOWNLOAD", "downloads", {});
    case BaseDirectory::music:
      return user_dir(env, "MUSIC", "music", {});
    case BaseDirectory::pictures:
      return user_dir(env, "PICTURES", "pictures", {});
    case BaseDirectory::public_share:
      return user_dir(env, "PUBLICSHARE", "public", {});
    case BaseDirectory::templates:
      return user_dir(env, "TEMPLATES", "templates", {});
    case BaseDirectory::videos:
      return user_dir(env, "VIDEOS", "videos", {});
    case BaseDirectory::fonts:
      return under(xdg(env, "XDG_DATA_HOME", ".local/share"), "fonts");
    case BaseDirectory::app_config:
      return under(xdg(env, "XDG_CONFIG_HOME", ".config"), id);
    case BaseDirectory::app_data:
    case BaseDirectory::app_local_data:
      return under(xdg(env, "XDG_DATA_HOME", ".local/share"), id);
    case BaseDirectory::app_cache:
      return under(xdg(env, "XDG_CACHE_HOME", ".cache"), id);
    case BaseDirectory::app_log:
      // With identifier "demo" and home "/home/u" the default is "/home/u/.local/state/demo/logs".
      return under(xdg(env, "XDG_STATE_HOME", ".local/state"), id + "/logs");
  }
  return std::unexpected(std::string("unknown directory"));
}

// Lines that do not fit are skipped without an error, and a later line for the same key replaces
// an earlier one. With home "/home/u", XDG_MUSIC_DIR="$HOME/Music/" is stored as MUSIC with
// "/home/u/Music".
std::map<std::string, std::string, std::less<>> parse_user_dirs(std::string_view text,
                                                                std::string_view home) {
  std::map<std::string, std::string, std::less<>> dirs;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = std::min(text.find('\n', start), text.size());
    auto line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with("XDG_")) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The prefix holds no '=', so eq is at least 4 and the subtraction cannot wrap.
    auto key = line.substr(4, eq - 4);
    if (!key.ends_with("_DIR")) continue;
    key.remove_suffix(4);
    auto value = line.substr(eq + 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
      value.remove_suffix(1);
    // The size test comes first because a lone quote would pass as both the opening and the
    // closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string path;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // A backslash is dropped and the next character taken as it is; one at the very end is kept.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      path += value[i];
    }
    // The test of the sixth character keeps "$HOMEwork" from matching; such a value is not
    // absolute either and is skipped.
    if (path.starts_with("$HOME") && (path.size() == 5 || path[5] == '/'))
      path = std::string(home) + path.substr(5);
    else if (!is_absolute(path))
      continue;
    path = strip_trailing_slashes(normalize(path));
    // Both sides are normalized, so "$HOME/" and "$HOME/." also count as the home folder itself.
    if (path == strip_trailing_slashes(normalize(home))) continue;
    dirs[std::string(key)] = std::move(path);
  }
  return dirs;
}

}  // namespace shell::detail::paths
