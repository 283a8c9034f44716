// The basic URL parser (without state override), the URL serialiser and the getters.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "shell/url.hpp"
#include "url_internal.hpp"

namespace shell {
namespace url_detail {

// Returns the index of the first sequence that is malformed or cut off, and excludes that whole
// character: for the bytes 41 E2 82 the result is 1, not 3. An empty view gives 0, which equals
// its size and so counts as well formed.
std::size_t valid_utf8_prefix(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Skip ASCII eight bytes at a time.
    if (i + 8 <= n) {
      std::uint64_t word;
      // The copy lets eight bytes be read from an unaligned position. The mask tests the top bit
      // of each byte, so byte order makes no difference.
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // The second byte carries the extra limits: after E0 it must be at least A0 to rule out
      // overlong forms, and after ED at most 9F to rule out the surrogates U+D800 to U+DFFF.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      // The same idea for four bytes: F0 needs 90 or more to avoid overlong forms, and F4 needs 8F
      // or less to stay within U+10FFFF.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // Reached by a stray continuation byte, by C0 or C1, and by F5 and above, none of which can
      // lead a sequence.
      return i;
    }
    if (i + need >= n) return i;  // truncated sequence
    if (p[i + 1] < lo || p[i + 1] > hi) return i;
    for (std::size_t k = 2; k <= need; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return i;
    }
    i += need + 1;
  }
  return n;
}

// Alternates between copying the well-formed run that valid_utf8_prefix finds and replacing one
// bad piece. At least one byte is consumed per bad piece, so the loop ends. The result can be
// longer than the input, since one bad byte becomes three.
std::string replace_ill_formed_utf8(std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::string out;
  out.reserve(n + 8);
  std::size_t i = 0;
  while (i < n) {
    const std::size_t good = valid_utf8_prefix(s.substr(i));
    out.append(s.data() + i, good);
    i += good;
    if (i >= n) break;
    // One U+FFFD per maximal subpart: the lead byte plus the continuation bytes that
    // could still have led to a well-formed sequence.
    const unsigned char b = p[i];
    // Stays 0 for a byte that can't lead a sequence, which makes the loop below do nothing and
    // replaces that byte alone. The lead byte ranges must match those in valid_utf8_prefix.
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    std::size_t consumed = 1;
    // E2 82 41 consumes two bytes, giving one U+FFFD, and the 41 survives as 'A'. ED A0 80 stops
    // at once because A0 exceeds 9F, so each of its three bytes becomes its own U+FFFD.
    for (std::size_t k = 1; k <= need && i + k < n; ++k) {
      const unsigned char c = p[i + k];
      const unsigned char min = k == 1 ? lo : 0x80;
      const unsigned char max = k == 1 ? hi : 0xBF;
      if (c < min || c > max) break;
      ++consumed;
    }
    out.append(kReplacement);
    i += consumed;
  }
  return out;
}

}  // namespace url_detail

namespace {

using namespace url_detail;

enum class SchemeKind : std::uint8_t { other, http, https, ws, wss, ftp, file };

// Compares exactly, so the scheme must already be lower case; the scheme state of basic_parse sees
// to that. Switching on the length first keeps the number of string comparisons to two at most.
SchemeKind classify_scheme(std::string_view s) {
  switch (s.size()) {
    case 2:
      if (s == "ws") return SchemeKind::ws;
      break;
    case 3:
      if (s == "wss") return SchemeKind::wss;
      if (s == "ftp") return SchemeKind::ftp;
      break;
    case 4:
      if (s == "http") return SchemeKind::http;
      if (s == "file") return SchemeKind::file;
      break;
    case 5:
      if (s == "https") return SchemeKind::https;
      break;
    default:
      break;
  }
  return SchemeKind::other;
}

// The -1 for file and non-special schemes can't equal a parsed port, so an explicit port on such a
// URL is kept.
int default_port(SchemeKind k) {
  switch (k) {
    case SchemeKind::http:
    case SchemeKind::ws:
      return 80;
    case SchemeKind::https:
    case SchemeKind::wss:
      return 443;
    case SchemeKind::ftp:
      return 21;
    default:
      return -1;
  }
}

// A URL record under construction. A non-opaque path is kept serialised: each
// segment preceded by '/', so [] is "", [""] is "/" and ["a", ""] is "/a/".
struct Record {
  std::string scheme;
  // Must be kept in step with scheme: special() and the default port are decided from this field,
  // not from the string.
  SchemeKind kind = SchemeKind::other;
  std::string username;
  std::string password;
  // Kept apart from host because a host can be present but empty. A file URL has this set with
  // host "", and is then written with "//" after the scheme.
  bool has_host = false;
  std::string host;
  // -1 stands both for no port and for the scheme's default port, so neither is written out.
  int port = -1;
  bool opaque_path = false;
  std::string path;
  // Tells an empty query from a missing one: "a?" keeps its question mark when serialised, though
  // query is empty in both cases.
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;

  bool special() const { return kind != SchemeKind::other; }
};

// The parts of a base URL the parser copies from, as views into its href.
struct BaseView {
  // These views are valid only while the base Url lives unchanged. The base's fragment has no
  // field here because the parser does not inherit it.
  std::string_view scheme;
  SchemeKind kind = SchemeKind::other;
  std::string_view username;
  std::string_view password;
  bool has_host = false;
  std::string_view host;
  int port = -1;
  bool opaque_path = false;
  std::string_view path;
  bool has_query = false;
  std::string_view query;
};

// Accepts both "C:" and "C|". The second form is turned into the first when it is stored as the
// first segment of a file path.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

// The letter must be a whole segment: "C|/x" and "C:" match, while "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// First path segment (path[0]) is a normalized Windows drive letter.
bool path_starts_with_drive(std::string_view path) {
  return path.size() >= 3 && is_ascii_alpha(static_cast<unsigned char>(path[1])) &&
         path[2] == ':' && (path.size() == 3 || path[3] == '/');
}

// Also takes "%2e" in either case, so an encoded dot can't slip through as an ordinary segment
// name.
bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// Consumes exactly two dots, each literal or encoded, and then requires the end of the string. So
// "..", ".%2E" and "%2e%2e" match, but "..." does not.
bool is_double_dot(std::string_view s) {
  auto dot_at = [&](std::size_t& i) {
    if (i < s.size() && s[i] == '.') {
      i += 1;
      return true;
    }
    if (i + 3 <= s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] | 0x20) == 'e') {
      i += 3;
      return true;
    }
    return false;
  };
  std::size_t i = 0;
  return dot_at(i) && dot_at(i) && i == s.size();
}

// Drops the last segment with its slash: "/a/b" becomes "/a", then "", and an empty path stays
// empty. For file URLs a path of just "/C:" is left alone, so ".." can't climb above the drive.
void shorten_path(Record& url) {
  std::string& path = url.path;
  if (url.kind == SchemeKind::file && path.size() == 3 && path_starts_with_drive(path)) return;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos) path.resize(slash);
}

void copy_authority(Record& url, const BaseView& base) {
  url.username = base.username;
  url.password = base.password;
  url.has_host = base.has_host;
  url.host = base.host;
  url.port = base.port;
}

enum class State : std::uint8_t {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// Lies outside 0 to 255, so it can't be confused with an input byte, not even FF.
constexpr int kEof = -1;

// The basic URL parser. input is already well-formed UTF-8, trimmed, and free of
// tabs and newlines. Works on bytes: every delimiter is ASCII and every non-ASCII
// byte is simply "some other code point".
bool basic_parse(std::string_view input, const BaseView* base, Record& url) {
  // The record is filled in as the states run, so after a false return it may be half built and
  // must be discarded. buffer is shared by several states, each of which relies on finding it
  // empty, apart from the drive letter handed from file_host to path.
  State state = State::scheme_start;
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  const char* const data = input.data();

  // End of the run of bytes from `from` on that `stops` does not stop; the hot
  // states copy such runs in one go instead of byte by byte.
  const auto run_end = [&](std::ptrdiff_t from, auto stops) {
    while (from < n && !stops(static_cast<unsigned char>(data[from]))) ++from;
    return from;
  };

  // Each pass handles one byte, or end of input when p equals n. A state that does --p hands the
  // same position to the next state, as the increment undoes it. At the end of input this also
  // keeps p below n at the bottom check, so the next state still gets to see kEof.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(data[p]) : kEof;
    // The code point after c, or kEof.
    const auto next = [&] { return p + 1 < n ? static_cast<unsigned char>(data[p + 1]) : kEof; };

    switch (state) {
      case State::scheme_start:
        if (c != kEof && is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (c != kEof && is_scheme_char(c)) {
          const auto end = run_end(p, [](unsigned char b) { return !is_scheme_char(b); });
          for (; p < end; ++p) buffer.push_back(ascii_lower(data[p]));
          --p;
        } else if (c == ':') {
          // A moved-from string has an unspecified value, hence the clear before the buffer is
          // used again.
          url.scheme = std::move(buffer);
          buffer.clear();
          url.kind = classify_scheme(url.scheme);
          if (url.kind == SchemeKind::file) {
            state = State::file;
          } else if (url.special() && base != nullptr && base->scheme == url.scheme) {
            // With an http base, "http:x" is resolved as the relative reference "x". Without a
            // base of the same scheme it goes on to the authority states and x becomes the host.
            state = State::special_relative_or_authority;
          } else if (url.special()) {
            state = State::special_authority_slashes;
          } else if (next() == '/') {
            state = State::path_or_authority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::opaque_path;
          }
        } else {
          buffer.clear();
          state = State::no_scheme;
          p = -1;  // start over from the first code point
        }
        break;

      case State::no_scheme:
        // A relative reference needs a base, and a base with an opaque path has no segments to
        // resolve against, so only a reference starting with '#' works there.
        if (base == nullptr || (base->opaque_path && c != '#')) return false;
        if (base->opaque_path) {
          url.scheme = base->scheme;
          url.kind = base->kind;
          url.opaque_path = true;
          url.path = base->path;
          url.has_query = base->has_query;
          url.query = base->query;
          url.has_fragment = true;
          // p is not stepped back: c is the '#' itself, and the fragment starts after it.
          state = State::fragment;
        } else {
          state = base->kind == SchemeKind::file ? State::file : State::relative;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && next() == '/') {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::relative:
        url.scheme = base->scheme;
        url.kind = base->kind;
        if (c == '/' || (url.special() && c == '\\')) {
          state = State::relative_slash;
        } else {
          copy_authority(url, *base);
          // The path and query are taken over in full first, then trimmed according to c. At end
          // of input both stay, so an empty reference yields the base without its fragment.
          url.path = base->path;
          url.has_query = base->has_query;
          url.query = base->query;
          if (c == '?') {
            url.has_query = true;
            url.query.clear();
            state = State::query;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::fragment;
          } else if (c != kEof) {
            url.has_query = false;
            url.query.clear();
            // Removes the base's last segment before the new one is added: "c" against "/a/b"
            // leaves "/a", and the path state turns that into "/a/c".
            shorten_path(url);
            state = State::path;
            --p;
          }
        }
        break;

      case State::relative_slash:
        if (url.special() && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          // One slash only: the authority is inherited but the path starts from empty, so "/x"
          // replaces the base's whole path.
          copy_authority(url, *base);
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        if (c == '/' && next() == '/') {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::special_authority_ignore_slashes;
          --p;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::authority:
        if (c == '@') {
          // An earlier '@' turned out to be part of the credentials, so it is put back in encoded
          // form. For "a@b@c" the username grows from "a" to "a%40b", and the host is c.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            // Only the first ':' separates the name from the password. Later ones are encoded as
            // %3A, since kUserinfo includes the colon.
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username,
                           static_cast<unsigned char>(ch), kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return false;
          // Rewinds to the start of the buffered text, which was the host after all. The buffer
          // holds raw input bytes here, so its size is the distance; the extra 1 offsets the
          // loop's increment.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          const bool special = url.special();
          const auto end = run_end(p, [special](unsigned char b) {
            return b == '@' || b == '/' || b == '?' || b == '#' || (special && b == '\\');
          });
          buffer.append(data + p, static_cast<std::size_t>(end - p));
          p = end - 1;
        }
        break;

      case State::host:
        // Inside brackets a colon belongs to an IPv6 address and does not start a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return false;
          if (!parse_host(buffer, !url.special(), url.host)) return false;
          url.has_host = true;
          buffer.clear();
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return false;
          if (!parse_host(buffer, !url.special(), url.host)) return false;
          url.has_host = true;
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          const bool special = url.special();
          // The scan starts at p + 1 because c may itself be a stop byte, such as a bracket, which
          // would otherwise give an empty run and no progress.
          const auto end = run_end(p + 1, [special](unsigned char b) {
            return b == ':' || b == '/' || b == '?' || b == '#' || b == '[' || b == ']' ||
                   (special && b == '\\');
          });
          buffer.append(data + p, static_cast<std::size_t>(end - p));
          p = end - 1;
        }
        break;

      case State::port:
        if (c != kEof && is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (!buffer.empty()) {
            long value = 0;
            for (char d : buffer) {
              value = value * 10 + (d - '0');
              // Checked after each digit, so value can't overflow however many digits there are.
              // Leading zeros do no harm: "0080" gives 80.
              if (value > 65535) return false;
            }
            url.port = value == default_port(url.kind) ? -1 : static_cast<int>(value);
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return false;
        }
        break;

      case State::file:
        url.scheme = "file";
        url.kind = SchemeKind::file;
        url.has_host = true;
        url.host.clear();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base != nullptr && base->kind == SchemeKind::file) {
          url.host = base->host;
          url.path = base->path;
          url.has_query = base->has_query;
          url.query = base->query;
          if (c == '?') {
            url.has_query = true;
            url.query.clear();
            state = State::query;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::fragment;
          } else if (c != kEof) {
            url.has_query = false;
            url.query.clear();
            // A reference that names its own drive discards the base path: "D|/x" against "/C:/a"
            // gives "/D:/x". Otherwise only the last segment is dropped.
            if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(p)))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::path;
            --p;
          }
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base != nullptr && base->kind == SchemeKind::file) {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(p))) &&
                path_starts_with_drive(base->path)) {
              // Keeps the base's drive for a rooted path: "/b" against "/C:/a" starts from "/C:"
              // and ends as "/C:/b".
              url.path.append(base->path.substr(0, 3));
            }
          }
          state = State::path;
          --p;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The buffer is kept: it becomes the first path segment.
            state = State::path;
          } else if (buffer.empty()) {
            url.host.clear();
            state = State::path_start;
          } else {
            std::string host;
            if (!parse_host(buffer, false, host)) return false;
            // For file URLs "localhost" means the same as no host, so both forms serialise alike.
            // The test comes after parse_host so that it sees the normalised name.
            if (host == "localhost") host.clear();
            url.host = std::move(host);
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::path_start:
        if (url.special()) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.has_query = true;
          state = State::query;
        } else if (c == '#') {
          url.has_fragment = true;
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;

      case State::path: {
        const bool slash = c == '/' || (url.special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          // The buffer now holds one complete segment, already encoded. kPath leaves '%' and '.'
          // alone, so the dot checks still recognise both spellings.
          if (is_double_dot(buffer)) {
            shorten_path(url);
            // A trailing dot segment names a directory, so the slash stays: "/a/b/.." gives "/a/".
            // When a slash follows, the next segment adds its own, and adding one here would
            // double it.
            if (!slash) url.path.push_back('/');
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.push_back('/');
          } else {
            if (url.kind == SchemeKind::file && url.path.empty() &&
                is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path.push_back('/');
            url.path.append(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.has_query = true;
            state = State::query;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::fragment;
          }
        } else {
          const bool special = url.special();
          const auto end = run_end(p, [special](unsigned char b) {
            return b == '/' || b == '?' || b == '#' || (special && b == '\\');
          });
          append_encoded(
              buffer, input.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)),
              kPath);
          // Leaves p on the last byte copied, so the next pass starts at the delimiter, or at
          // kEof, where the segment is closed.
          p = end - 1;
        }
        break;
      }

      case State::opaque_path:
        if (c == '?') {
          url.has_query = true;
          state = State::query;
        } else if (c == '#') {
          url.has_fragment = true;
          state = State::fragment;
        } else if (c == ' ') {
          // A space right before '?' or '#' is encoded so the path can't end in one.
          const int after = next();
          if (after == '?' || after == '#') {
            url.path.append("%20");
          } else {
            url.path.push_back(' ');
          }
        } else if (c != kEof) {
          const auto end =
              run_end(p, [](unsigned char b) { return b == '?' || b == '#' || b == ' '; });
          append_encoded(
              url.path,
              input.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)),
              kC0Control);
          p = end - 1;
        }
        break;

      case State::query: {
        // Bytes go straight to the query: with UTF-8 there is nothing to buffer.
        const std::string_view rest = input.substr(static_cast<std::size_t>(p));
        const std::size_t hash = rest.find('#');
        // Special schemes also encode the apostrophe. When no '#' was found, hash is npos and
        // substr takes the rest.
        append_encoded(url.query, rest.substr(0, hash), url.special() ? kSpecialQuery : kQuery);
        if (hash == std::string_view::npos) {
          p = n;
        } else {
          p += static_cast<std::ptrdiff_t>(hash);
          url.has_fragment = true;
          state = State::fragment;
        }
        break;
      }

      case State::fragment:
        append_encoded(url.fragment, input.substr(static_cast<std::size_t>(p)), kFragment);
        p = n;
        break;
    }
    // States that have used up the input set p to n and leave here. Those that stepped back at
    // kEof have p at n - 1 and go round once more.
    if (p >= n) break;
  }
  return true;
}

}  // namespace

// Serialises a record and records where each component lies.
class UrlWriter {
 public:
  // Appends the components in their final order and notes each boundary as an offset into href_,
  // which the getters later slice by. The 16 spare bytes cover the separators and a port of up to
  // five digits.
  static std::expected<Url, UrlError> write(const Record& r) {
    const std::size_t size = r.scheme.size() + r.username.size() + r.password.size() +
                             r.host.size() + r.path.size() + r.query.size() + r.fragment.size() +
                             16;
    // Offsets are 32-bit; a href of 4 GiB is no URL anyone means.
    if (size > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(UrlError::invalid);
    Url u;
    std::string& h = u.href_;
    h.reserve(size);
    h.append(r.scheme);
    u.scheme_end_ = pos(h);
    h.push_back(':');
    u.special_ = r.special();
    u.has_host_ = r.has_host;
    u.opaque_path_ = r.opaque_path;
    if (r.has_host) {
      h.append("//");
      if (!r.username.empty() || !r.password.empty()) {
        h.append(r.username);
        u.username_end_ = pos(h);
        if (!r.password.empty()) {
          h.push_back(':');
          h.append(r.password);
        }
        h.push_back('@');
      } else {
        // Without credentials the name ends where the host begins, so username() and password()
        // both come out empty.
        u.username_end_ = pos(h);
      }
      u.host_begin_ = pos(h);
      h.append(r.host);
      u.host_end_ = pos(h);
      if (r.port >= 0) {
        h.push_back(':');
        h.append(std::to_string(r.port));
      }
    } else {
      // All three offsets meet here, so hostname() yields an empty slice when there is no host.
      u.username_end_ = u.host_begin_ = u.host_end_ = pos(h);
      // Without this, a path starting with an empty segment would read as a host.
      if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/')
        h.append("/.");
    }
    // Taken after any "/." has been added, so pathname() does not include that prefix and a base
    // copied through view() doesn't pick it up.
    u.path_begin_ = pos(h);
    h.append(r.path);
    u.query_begin_ = pos(h);
    if (r.has_query) {
      h.push_back('?');
      h.append(r.query);
    }
    u.fragment_begin_ = pos(h);
    if (r.has_fragment) {
      h.push_back('#');
      h.append(r.fragment);
    }
    return u;
  }

  static BaseView view(const Url& u) {
    BaseView b;
    b.scheme = u.scheme();
    b.kind = classify_scheme(b.scheme);
    b.username = u.username();
    b.password = u.password();
    b.has_host = u.has_host_;
    b.host = u.hostname();
    b.port = u.port_number();
    b.opaque_path = u.opaque_path_;
    b.path = u.pathname();
    b.has_query = u.has_query();
    // Starts one past query_begin_ to leave out the '?', which write() adds again.
    if (b.has_query) b.query = u.slice(u.query_begin_ + 1, u.fragment_begin_);
    return b;
  }

 private:
  static std::uint32_t pos(const std::string& h) { return static_cast<std::uint32_t>(h.size()); }
};

std::string_view Url::username() const {
  // The 3 skips "://" after the scheme.
  return has_host_ ? slice(scheme_end_ + 3, username_end_) : std::string_view{};
}

std::string_view Url::password() const {
  // After the username comes ':' if there is a password and '@' if there is none. The range checks
  // come first so that a host or path byte is not mistaken for that separator.
  if (!has_host_ || username_end_ >= host_begin_ || href_[username_end_] != ':') return {};
  return slice(username_end_ + 1, host_begin_ - 1);
}

std::string_view Url::host() const {
  return has_host_ ? slice(host_begin_, path_begin_) : std::string_view{};
}

std::string_view Url::hostname() const { return slice(host_begin_, host_end_); }

std::string_view Url::port() const {
  // The host is followed directly by the path unless a port was written, so a gap between the two
  // offsets means ":port".
  return has_host_ && host_end_ < path_begin_ ? slice(host_end_ + 1, path_begin_)
                                              : std::string_view{};
}

int Url::port_number() const {
  const std::string_view p = port();
  if (p.empty()) return -1;
  int value = 0;
  for (char d : p) value = value * 10 + (d - '0');
  return value;
}

std::string_view Url::search() const {
  // A lone '?' has length 1 and reads as empty, although has_query() is what the parser consults
  // to keep it.
  return fragment_begin_ - query_begin_ > 1 ? slice(query_begin_, fragment_begin_)
                                            : std::string_view{};
}

std::string_view Url::hash() const {
  const auto size = static_cast<std::uint32_t>(href_.size());
  return size - fragment_begin_ > 1 ? slice(fragment_begin_, size) : std::string_view{};
}

std::string Url::origin() const {
  switch (classify_scheme(scheme())) {
    case SchemeKind::http:
    case SchemeKind::https:
    case SchemeKind::ws:
    case SchemeKind::wss:
    case SchemeKind::ftp: {
      std::string out(scheme());
      out.append("://");
      out.append(host());
      return out;
    }
    case SchemeKind::file:
      return "null";  // left to the implementation; opaque is the safe choice
    case SchemeKind::other:
      break;
  }
  if (scheme() == "blob") {
    // A blob: URL's origin is that of the URL in its path, for http(s) only.
    const auto inner = parse_url(pathname());
    if (inner) {
      const auto kind = classify_scheme(inner->scheme());
      if (kind == SchemeKind::http || kind == SchemeKind::https) return inner->origin();
    }
  }
  return "null";
}

std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base) {
  // An ill-formed input reads as if an encoder had replaced bad sequences with U+FFFD.
  std::string cleaned;
  if (valid_utf8_prefix(input) != input.size()) {
    cleaned = replace_ill_formed_utf8(input);
    input = cleaned;
  }
  // Strip leading and trailing C0 controls and spaces.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  // Remove all ASCII tabs and newlines.
  if (input.find('\t') != std::string_view::npos || input.find('\n') != std::string_view::npos ||
      input.find('\r') != std::string_view::npos) {
    // A separate string is needed because input may be a view into cleaned, which can't be
    // overwritten while it is being read.
    std::string stripped;
    stripped.reserve(input.size());
    for (char ch : input) {
      if (ch != '\t' && ch != '\n' && ch != '\r') stripped.push_back(ch);
    }
    cleaned = std::move(stripped);
    input = cleaned;
  }

  BaseView base_view;
  // The views point into *base only during this call; what is needed from them is copied into
  // record, and the result has its own href.
  if (base != nullptr) base_view = UrlWriter::view(*base);
  Record record;
  if (!basic_parse(input, base != nullptr ? &base_view : nullptr, record)) {
    return std::unexpected(UrlError::invalid);
  }
  return UrlWriter::write(record);
}

std::expected<Url, UrlError> parse_url(std::string_view input, std::string_view base) {
  // The base is parsed on its own, so it must be absolute. If it is invalid, its error is returned
  // even when input is absolute and wouldn't need it.
  const auto parsed_base = parse_url(base);
  if (!parsed_base) return std::unexpected(parsed_base.error());
  return parse_url(input, &*parsed_base);
}

}  // namespace shell
