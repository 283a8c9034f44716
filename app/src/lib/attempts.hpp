#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Per window, the sequence of attempts to show the live page that is current
// and what it tries to load. Starting a sequence (start-up, Reload, a failed
// load) retires the one before, which ends at its next step: so a window has
// one sequence at a time, and only one party ever retries its page. The lock
// is held for one lookup or change, never longer.
struct Attempts {
  struct Sequence {
    unsigned id = 0;  // 0: none has begun
    std::string target;
    std::string last_failed;  // the address of the window's last failed load
  };
  std::mutex lock;
  unsigned last_id = 0;  // ids are never reused, so a retired sequence stays retired
  std::map<std::string, Sequence, std::less<>> windows;
};

// Makes a new sequence current for `window`, trying `target`; its id.
unsigned begin_attempts(Attempts& state, std::string_view window, std::string target);

// Whether sequence `id` is still the current one of `window`.
bool is_current(Attempts& state, std::string_view window, unsigned id);

// What the current sequence of `window` tries, if it has one.
std::optional<std::string> attempt_target(Attempts& state, std::string_view window);

// The window's latest load failed at `url` (after redirects: a sign-in host,
// say); kept for the sequence that waits after it.
void note_failed_load(Attempts& state, std::string_view window, std::string url);
std::optional<std::string> last_failed_load(Attempts& state, std::string_view window);

// Sequence `id` reached the page: forget it, unless a newer one is current.
void end_attempts(Attempts& state, std::string_view window, unsigned id);

// The wait after a failed load that follows `previous`: 3 s at first, then
// twice the one before, never more than 30 s.
inline constexpr std::chrono::milliseconds FIRST_BACKOFF{3000};
inline constexpr std::chrono::milliseconds LONGEST_BACKOFF{30000};
std::chrono::milliseconds next_backoff(std::chrono::milliseconds previous);

}  // namespace qv
