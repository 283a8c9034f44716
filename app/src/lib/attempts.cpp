#include "attempts.hpp"

#include <algorithm>

namespace qv {

unsigned begin_attempts(Attempts& state, std::string_view window, std::string target) {
  std::lock_guard guard(state.lock);
  const unsigned id = ++state.last_id;
  state.windows.insert_or_assign(std::string(window), Attempts::Sequence{id, std::move(target)});
  return id;
}

bool is_current(Attempts& state, std::string_view window, unsigned id) {
  std::lock_guard guard(state.lock);
  const auto it = state.windows.find(window);
  return it != state.windows.end() && it->second.id == id;
}

std::optional<std::string> attempt_target(Attempts& state, std::string_view window) {
  std::lock_guard guard(state.lock);
  const auto it = state.windows.find(window);
  if (it == state.windows.end()) return std::nullopt;
  return it->second.target;
}

void end_attempts(Attempts& state, std::string_view window, unsigned id) {
  std::lock_guard guard(state.lock);
  if (const auto it = state.windows.find(window); it != state.windows.end() && it->second.id == id)
    state.windows.erase(it);
}

std::chrono::milliseconds next_backoff(std::chrono::milliseconds previous) {
  return std::min(previous * 2, LONGEST_BACKOFF);
}

}  // namespace qv
