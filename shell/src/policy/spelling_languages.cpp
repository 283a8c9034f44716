#include "policy/spelling_languages.hpp"

#include <algorithm>

namespace shell::detail {
namespace {

bool tag_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

std::vector<std::string> spelling_candidates(const std::vector<std::string>& locale_names) {
  std::vector<std::string> out;
  for (const auto& name : locale_names) {
    // Encodings (".UTF-8") and modifiers ("@euro") come in their own
    // entries without them; "C" and "POSIX" name no language.
    if (name.empty() || name == "C" || name == "POSIX") continue;
    if (!std::ranges::all_of(name, tag_character)) continue;
    if (std::ranges::find(out, name) == out.end()) out.push_back(name);
  }
  return out;
}

}  // namespace shell::detail
