#pragma once

// The languages to check spelling in, from the user's locale: the names the
// system lists for it (most preferred first, e.g. "de_AT.UTF-8", "de_AT",
// "de.UTF-8", "de", "C"), reduced to plain language tags ("de_AT", "de")
// that a spelling library can look up. Which of them it has a dictionary for
// is its own answer.

#include <string>
#include <vector>

namespace shell::detail {

std::vector<std::string> spelling_candidates(const std::vector<std::string>& locale_names);

}  // namespace shell::detail
