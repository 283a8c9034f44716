#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/page_process.hpp"

namespace qv {

// A window never stays dead. A web process that ended by itself is replaced
// by the same sequence as Reload (reload_window), with a notice saying so; a
// page that keeps crashing is reloaded with growing waits, at most
// CRASH_RELOADS times in CRASH_WINDOW, then left with a notice that offers
// Reload. A page stopped above the memory ceiling is not reloaded by itself:
// the notice says why and offers Reload. A process unresponsive for
// UNRESPONSIVE_PATIENCE gets a notice with Wait and Reload; Reload ends it and
// loads the page in a fresh one.

using Clock = std::chrono::steady_clock;

inline constexpr unsigned CRASH_RELOADS = 3;
inline constexpr std::chrono::seconds CRASH_WINDOW{20};
inline constexpr std::chrono::seconds UNRESPONSIVE_PATIENCE{5};
// After Wait, the notice comes back if the page still does not answer.
inline constexpr std::chrono::seconds WAIT_AGAIN{10};

// What to do after a crash at `now`, given the times of the window's earlier
// automatic reloads (oldest first, those older than CRASH_WINDOW dropped by
// the caller): reload after the returned wait, or give up (nothing).
std::optional<std::chrono::milliseconds> reload_after_crash(
    const std::deque<Clock::time_point>& reloads);

struct PageRecovery {
  struct Window {
    std::deque<Clock::time_point> reloads;  // automatic reloads after a crash
    std::string shown;                      // the address at the last report
    bool unresponsive = false;
    unsigned hang =
        0;  // counts each unresponsive spell, so a late check of an old one does nothing
  };
  std::mutex lock;
  std::map<std::string, Window, std::less<>> windows;
};

// Main thread: what the shell reports of a window's web process.
void on_page_process(const shell::AppHandle& app, const shell::PageProcessEvent& event);

// The user's Reload of a window: its crash count starts over and a hung
// process is ended first, so that the page loads in a fresh one.
void user_reload(const shell::AppHandle& app, std::string_view label);

}  // namespace qv
