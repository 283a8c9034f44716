/*
 * Matches a URL's serialised form against glob lists, deny first: a URL that both lists match is
 * refused, and an empty allow list admits nothing.
 */
#include "policy/scope.hpp"

#include <algorithm>

#include "policy/glob.hpp"
#include "shell/url.hpp"

namespace shell::detail {

bool scope_admits(const Scope& scope, std::string_view url) {
  const auto parsed = parse_url(url);
  if (!parsed) return false;
  const auto href = parsed->href();
  const auto matches = [&](const std::string& pattern) { return glob_matches(pattern, href); };
  if (std::ranges::any_of(scope.deny, matches)) return false;
  return std::ranges::any_of(scope.allow, matches);
}

}  // namespace shell::detail
