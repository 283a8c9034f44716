#pragma once

// What the program's web context checks spelling with, for tests (no toolkit
// types). Main thread.

#include <string>
#include <vector>

namespace shell::gtk {

struct SpellingFacts {
  bool enabled = false;
  std::vector<std::string> languages;
};

SpellingFacts spelling_facts();

}  // namespace shell::gtk
