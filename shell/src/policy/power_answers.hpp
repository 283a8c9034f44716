#pragma once

// The user's answers to permission prompts, per origin and kind, remembered
// across restarts in a small JSON file in the program's data folder. The
// backend reads and writes the file; the core owns the answers
// (core/remembered_powers.hpp) and the backend reaches them only through
// its delegate. These are the pure rules on that value and its text.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "policy/page_powers.hpp"

namespace shell::detail {

struct PowerAnswers {
  std::map<std::pair<std::string, PagePower>, bool, std::less<>> answers;
};

struct RememberedPower {
  std::string origin;
  PagePower kind;
  bool allowed;
};

// Adds the file's answers to what is remembered; an answer given since the
// file was read stands. A text that does not parse, and entries that are not
// well formed, are left out: the file is the user's machine's, not ours to trust.
void load_power_answers(PowerAnswers& to, std::string_view text);
std::optional<bool> remembered_power(const PowerAnswers& from, std::string_view origin,
                                     PagePower kind);
// Each returns the file's new text.
std::string remember_power(PowerAnswers& to, std::string_view origin, PagePower kind, bool allowed);
std::string forget_power(PowerAnswers& from, std::string_view origin, PagePower kind);
std::string forget_all_powers(PowerAnswers& from);
// Sorted by origin, then kind.
std::vector<RememberedPower> remembered_powers(const PowerAnswers& from);

// The kind's name in the file ("camera", "geolocation", ...); nullopt for one
// that is never remembered.
std::optional<PagePower> power_from_key(std::string_view key);
std::string_view power_key(PagePower kind);

}  // namespace shell::detail
