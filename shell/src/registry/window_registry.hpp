#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::detail {

// The labels of the open windows, in creation order, as the backend reports
// them (Delegate::window_opened, window_gone). Read from any thread; the
// native windows are the backend's own.
class WindowRegistry {
 public:
  bool add(std::string label) {
    std::lock_guard guard(lock_);
    for (const auto& e : labels_)
      if (e == label) return false;
    labels_.push_back(std::move(label));
    return true;
  }
  bool remove(std::string_view label) {
    std::lock_guard guard(lock_);
    for (auto it = labels_.begin(); it != labels_.end(); ++it) {
      if (*it != label) continue;
      labels_.erase(it);
      return true;
    }
    return false;
  }
  bool contains(std::string_view label) const {
    std::lock_guard guard(lock_);
    for (const auto& e : labels_)
      if (e == label) return true;
    return false;
  }
  std::vector<std::string> labels() const {
    std::lock_guard guard(lock_);
    return labels_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> labels_;
};

}  // namespace shell::detail
