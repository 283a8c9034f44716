#pragma once

#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/runtime.hpp"

namespace qv {

// Every way a window gets to the live page runs one sequence of attempts per
// window (a newer one retires the one before): the origin is probed every
// 3 s while it does not answer, and loaded once it does; while its page
// cannot be shown the window shows the bootstrap page's offline card, and
// each failed load doubles the wait before the next attempt, from 3 s up to
// 30 s; the wait ends early when the address that failed (a sign-in host the
// page redirects to, say) answers again.

// Puts the main window on the bootstrap page, then runs the sequence for the
// live origin, recording it in CurrentUrl once it first answers. Started
// once, by the setup step.
shell::Task startup_navigation(shell::Window main, shell::AppHandle app);

// Returns at once; in the background, runs the sequence for the recorded URL
// (else `url`) in the main window, afresh. Never records.
void safe_reload(const shell::AppHandle& app, std::string_view url);

// Returns at once; in the background, runs the sequence in the window labelled
// `label` for the address it showed, `shown` (the main window: the recorded
// URL first), or for the live origin when that is no web address: the live
// page when it answers, the offline card when not.
void reload_window(const shell::AppHandle& app, std::string_view label, std::string shown);

// The first load of `url` in the window labelled `label` failed: the
// sequence for it, starting with the card and a wait.
void retry_window(const shell::AppHandle& app, std::string_view label, std::string url);

// A load failed: its address is kept for the wait that follows. When it was
// the bootstrap page's own move (its check on load, Try now, going online),
// the card goes up and the window's sequence starts again from the shortest
// wait.
void on_failed_load(const shell::AppHandle& app, const shell::FailedLoad& load);

}  // namespace qv
