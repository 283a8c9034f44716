#pragma once

// The user's answers to permission prompts, per origin and kind, remembered
// across restarts in a small JSON file in the program's data folder (the
// backend reads and writes the file; this holds the answers and their text).
// Main thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "policy/page_powers.hpp"

namespace shell::detail {

struct RememberedPower {
  std::string origin;
  PagePower kind;
  bool allowed;
};

// Adds the file's answers to what is remembered; an answer given since the
// file was read stands. A text that does not parse, and entries that are not
// well formed, are left out: the file is the user's machine's, not ours to trust.
void load_power_answers(std::string_view text);
std::optional<bool> remembered_power(std::string_view origin, PagePower kind);
// Each returns the file's new text.
std::string remember_power(std::string_view origin, PagePower kind, bool allowed);
std::string forget_power(std::string_view origin, PagePower kind);
std::string forget_all_powers();
// Sorted by origin, then kind.
std::vector<RememberedPower> remembered_powers();

// The kind's name in the file ("camera", "geolocation", ...); nullopt for one
// that is never remembered.
std::optional<PagePower> power_from_key(std::string_view key);
std::string_view power_key(PagePower kind);

}  // namespace shell::detail
