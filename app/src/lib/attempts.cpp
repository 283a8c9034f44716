/*
 * Keeps one record per window label, all behind one mutex. A caller takes an id from
 * begin_attempts, asks is_current between its steps and hands the id to end_attempts; a later
 * begin_attempts replaces the id, and the earlier caller's checks turn false.
 */
#include "attempts.hpp"

#include <algorithm>

namespace qv {
namespace {

// The caller must hold the lock, and must keep it while using the reference.
Attempts::Sequence& entry(Attempts& state, std::string_view window) {
  auto it = state.windows.find(window);
  if (it == state.windows.end())
    it = state.windows.emplace(std::string(window), Attempts::Sequence{}).first;
  return it->second;
}

}  // namespace

unsigned begin_attempts(Attempts& state, std::string_view window, std::string target) {
  std::lock_guard guard(state.lock);
  auto& sequence = entry(state, window);
  // last_failed is left alone, so the new sequence can still watch the address that failed before
  // it.
  sequence.id = ++state.last_id;
  sequence.target = std::move(target);
  return sequence.id;
}

bool is_current(Attempts& state, std::string_view window, unsigned id) {
  std::lock_guard guard(state.lock);
  const auto it = state.windows.find(window);
  return it != state.windows.end() && it->second.id == id;
}

std::optional<std::string> attempt_target(Attempts& state, std::string_view window) {
  std::lock_guard guard(state.lock);
  const auto it = state.windows.find(window);
  // A record made by note_failed_load alone has an empty target, which counts as none.
  if (it == state.windows.end() || it->second.target.empty()) return std::nullopt;
  return it->second.target;
}

void note_failed_load(Attempts& state, std::string_view window, std::string url) {
  std::lock_guard guard(state.lock);
  entry(state, window).last_failed = std::move(url);
}

std::optional<std::string> last_failed_load(Attempts& state, std::string_view window) {
  std::lock_guard guard(state.lock);
  const auto it = state.windows.find(window);
  if (it == state.windows.end() || it->second.last_failed.empty()) return std::nullopt;
  return it->second.last_failed;
}

void end_attempts(Attempts& state, std::string_view window, unsigned id) {
  std::lock_guard guard(state.lock);
  // If 5 has replaced 4, ending 4 erases nothing.
  if (const auto it = state.windows.find(window); it != state.windows.end() && it->second.id == id)
    state.windows.erase(it);
}

std::chrono::milliseconds next_backoff(std::chrono::milliseconds previous) {
  // From 3 s: 6, 12, 24, then 30, since 48 is cut.
  return std::min(previous * 2, LONGEST_BACKOFF);
}

}  // namespace qv
