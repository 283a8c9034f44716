#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace shell::detail {

// The calls each page has waiting for a later answer, by the web view that
// made them, so that one page cannot queue without end. Main thread only.
class PendingCalls {
 public:
  // Counts one more for `page`, unless `limit` already wait.
  bool admit(std::string_view page, std::size_t limit) {
    auto it = waiting_.find(page);
    if (it == waiting_.end()) it = waiting_.emplace(std::string(page), 0).first;
    if (it->second >= limit) return false;
    ++it->second;
    return true;
  }
  // One of `page`'s calls was answered.
  void answered(std::string_view page) {
    const auto it = waiting_.find(page);
    if (it != waiting_.end() && --it->second == 0) waiting_.erase(it);
  }
  std::size_t waiting(std::string_view page) const {
    const auto it = waiting_.find(page);
    return it == waiting_.end() ? 0 : it->second;
  }
  bool none() const { return waiting_.empty(); }

 private:
  std::map<std::string, std::size_t, std::less<>> waiting_;
};

}  // namespace shell::detail
