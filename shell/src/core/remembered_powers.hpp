#pragma once

#include <string_view>
#include <vector>

#include "policy/page_powers.hpp"
#include "policy/power_answers.hpp"

namespace shell::detail {

// The user's answers to permission prompts and the decisions made with
// them: the only owner of the answers. Every change is saved through the
// backend, which keeps the file. Main thread only.
class RememberedPowers {
 public:
  explicit RememberedPowers(const PermissionTable& table) : table_(table) {}

  PowerAnswer decide(std::string_view origin, PagePower kind) const;
  void answered(std::string_view origin, PagePower kind, bool allowed);
  // The file's text, as the backend read it: answers given since stand.
  void take_file(std::string_view text);
  std::vector<RememberedPower> list() const;
  // False when nothing was remembered for them.
  bool forget(std::string_view origin, PagePower kind);
  void forget_all();

 private:
  const PermissionTable& table_;
  PowerAnswers answers_;
};

}  // namespace shell::detail
