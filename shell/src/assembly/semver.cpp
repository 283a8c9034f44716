/*
 * Parses a semantic version by cutting it from the right: first the build part after "+", then the
 * pre-release after "-", and last the three numbers that remain. The first part that breaks the
 * rules fails the whole text.
 */
#include "shell/semver.hpp"

#include <charconv>

namespace shell {
namespace {

bool is_ident_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated identifiers; numeric ones of the pre-release may not have leading zeros.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    // Without another dot the count is huge, and substr cuts it to the rest of the text.
    const std::string_view part = text.substr(start, dot - start);
    if (part.empty()) return false;
    bool numeric = true;
    for (char c : part) {
      if (!is_ident_char(c)) return false;
      numeric = numeric && c >= '0' && c <= '9';
    }
    // In a pre-release "01" is refused, while "0" and "01a" pass.
    if (numeric_rule && numeric && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool parse_number(std::string_view text, std::uint64_t& out) {
  // Refuses "" and "01" but keeps "0".
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Catches both a number too large for 64 bits and trailing characters, as in "3x".
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const auto bad = [&] { return fail("invalid semantic version \"" + std::string(text) + "\""); };
  SemVer v;
  std::string_view core = text;
  // The build part goes first because it may contain hyphens: "1.0.0+a-b" has no pre-release.
  if (const size_t plus = core.find('+'); plus != std::string_view::npos) {
    v.build = core.substr(plus + 1);
    if (!valid_identifiers(v.build, false)) return bad();
    core = core.substr(0, plus);
  }
  if (const size_t dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = core.substr(dash + 1);
    if (!valid_identifiers(v.pre, true)) return bad();
    core = core.substr(0, dash);
  }
  const size_t dot1 = core.find('.');
  const size_t dot2 = dot1 == std::string_view::npos ? dot1 : core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return bad();
  if (!parse_number(core.substr(0, dot1), v.major) ||
      !parse_number(core.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
      !parse_number(core.substr(dot2 + 1), v.patch))
    return bad();
  return v;
}

}  // namespace shell
