/*
 * Picks from a launch's arguments the absolute URLs with a configured scheme, keeping order and
 * duplicates, and returns their parsed form.
 */
#include <algorithm>

#include "shell/deep_link.hpp"
#include "shell/url.hpp"

namespace shell {

std::vector<std::string> links_in(const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (const auto& argument : arguments) {
    if (links.size() == MAX_OPENED_LINKS) break;
    if (argument.size() > MAX_LINK_BYTES) continue;
    // No base: a relative reference is not a link.
    const auto url = parse_url(argument);
    // Measured again because parsing can lengthen a link, as when percent-encoding turns one byte
    // into three.
    if (!url || url->href().size() > MAX_LINK_BYTES) continue;
    if (std::ranges::find(schemes, url->scheme()) == schemes.end()) continue;
    links.emplace_back(url->href());
  }
  return links;
}

}  // namespace shell
