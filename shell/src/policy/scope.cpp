/*
 * Judges a URL by its parsed form alone, so a pattern has to be written the way the serialiser
 * spells it. Deny outranks allow, and an empty allow list admits nothing.
 */
#include "policy/scope.hpp"

#include <algorithm>

#include "shell/url.hpp"

namespace shell::detail {
namespace {

bool glob_matches(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Let the latest star swallow one more byte and retry: `*ab` on `aab` fails at the second
      // byte, then matches from there.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool scope_admits(const Scope& scope, std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed) return false;
  const auto href = parsed->href();
  const auto matches = [&](const std::string& pattern) { return glob_matches(pattern, href); };
  if (std::ranges::any_of(scope.deny, matches)) return false;
  return std::ranges::any_of(scope.allow, matches);
}

}  // namespace shell::detail
