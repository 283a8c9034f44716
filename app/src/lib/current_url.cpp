#include "current_url.hpp"

namespace qv {

void set_current_url(CurrentUrl& state, std::string url) {
  std::string previous;
  {
    std::lock_guard guard(state.lock);
    if (state.value) previous = std::move(*state.value);
    state.value = std::move(url);
  }
  // `previous` is freed here, outside the lock.
}

std::optional<std::string> current_url(CurrentUrl& state) {
  std::lock_guard guard(state.lock);
  return state.value;
}

}  // namespace qv
