#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::detail {

// The one table of open windows: label -> the backend's native window, in
// creation order. Labels may be read from any thread; the native pointers are
// the backend's and only touched by it, on the main thread.
class WindowRegistry {
 public:
  bool add(std::string label, void* native) {
    std::lock_guard guard(lock_);
    for (const auto& e : entries_)
      if (e.first == label) return false;
    entries_.emplace_back(std::move(label), native);
    return true;
  }
  void* find(std::string_view label) const {
    std::lock_guard guard(lock_);
    for (const auto& e : entries_)
      if (e.first == label) return e.second;
    return nullptr;
  }
  // Removes the window whose native object is `native`; returns its label.
  std::optional<std::string> remove(const void* native) {
    std::lock_guard guard(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->second != native) continue;
      auto label = std::move(it->first);
      entries_.erase(it);
      return label;
    }
    return std::nullopt;
  }
  bool contains(std::string_view label) const { return find(label) != nullptr; }
  std::vector<std::string> labels() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
  }
  std::vector<void*> natives() const {
    std::lock_guard guard(lock_);
    std::vector<void*> out;
    for (const auto& e : entries_) out.push_back(e.second);
    return out;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<std::string, void*>> entries_;
};

}  // namespace shell::detail
