#pragma once

// A window's permission prompts read back from its widgets, and a way to
// answer them, for tests (no toolkit types). Main thread.

#include <string>
#include <string_view>
#include <vector>

namespace shell::gtk {

// Each prompt's text ("https://host wants to use your camera"), oldest first.
std::vector<std::string> permission_prompts(std::string_view label);
// Presses Allow or Deny on the window's `index`th prompt; false when there is none.
bool answer_permission_prompt(std::string_view label, std::size_t index, bool allow);

}  // namespace shell::gtk
