#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace qv {

// The last URL a page reported (or start-up navigation recorded), process-wide
// and in memory only. The lock is held for one copy or assignment, never longer.
struct CurrentUrl {
  std::mutex lock;
  std::optional<std::string> value;
};

// Stores `url` exactly as given; the last writer wins.
void set_current_url(CurrentUrl& state, std::string url);

// A copy of the stored value, taken under the lock.
std::optional<std::string> current_url(CurrentUrl& state);

}  // namespace qv
