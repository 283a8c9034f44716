/*
 * Brings windows back after their page process crashes, hangs or runs out of memory.
 * on_page_process records the address and picks the reaction: a crash reloads by itself until too
 * many reloads are recent, a hang asks the user after a delay, and too much memory offers a reload
 * at once. The Reload buttons lead to user_reload, which resets the window's record. That record
 * lives in PageRecovery, and its lock is released before any wait or window call.
 */
#include "page_recovery.hpp"

#include <utility>

#include "constants.hpp"
#include "navigation.hpp"
#include "shell/runtime.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

const std::string RELOAD = "Reload";

// Call with state.lock held: a label seen for the first time gets an empty entry here.
PageRecovery::Window& of(PageRecovery& state, std::string_view label) {
  auto at = state.windows.find(label);
  if (at == state.windows.end())
    at = state.windows.emplace(std::string(label), PageRecovery::Window{}).first;
  return at->second;
}

// The sequence for the address the window showed when its process last
// changed (a dead view forgets its address), else for the one it shows now.
shell::Task reload_shown(shell::AppHandle app, std::string label, std::chrono::milliseconds wait) {
  if (wait > 0ms) co_await shell::sleep_for(wait);
  // Looked up only after the wait, as the window may have closed meanwhile.
  const auto window = app.window(label);
  if (!window) co_return;
  std::string shown;
  {
    auto& state = app.state<PageRecovery>();
    const std::lock_guard hold(state.lock);
    shown = of(state, label).shown;
  }
  if (shown.empty()) {
    const auto now = co_await window->query();
    if (!now) co_return;
    shown = now->url;
  }
  reload_window(app, label, shown);
}

// The button keeps the label, not the window, so a click after the window has gone does nothing.
void offer_reload(const shell::AppHandle& app, const shell::Window& window, std::string text) {
  shell::show_page_notice(
      window, {std::move(text), {RELOAD}},
      [app, label = window.label()](const std::string&) { user_reload(app, label); });
}

void after_crash(const shell::AppHandle& app, const shell::Window& window) {
  std::optional<std::chrono::milliseconds> wait;
  {
    auto& state = app.state<PageRecovery>();
    const std::lock_guard hold(state.lock);
    auto& w = of(state, window.label());
    // Ends the hang too: a pending ask_when_still_hung sees this and stays quiet.
    w.unresponsive = false;
    const auto now = Clock::now();
    while (!w.reloads.empty() && now - w.reloads.front() >= CRASH_WINDOW) w.reloads.pop_front();
    wait = reload_after_crash(w.reloads);
    // Stored as the time the reload is due, not the time of the crash: with one reload still
    // counted, a crash at 10 s waits 2 s and is stored as 12 s.
    if (wait) w.reloads.push_back(now + *wait);
  }
  if (!wait) {
    offer_reload(app, window, "The page stopped unexpectedly again and was not reloaded.");
    return;
  }
  shell::show_page_notice(window, {"The page stopped unexpectedly and was reloaded.", {"Dismiss"}});
  shell::spawn(reload_shown(app, window.label(), *wait));
}

shell::Task ask_when_still_hung(shell::AppHandle app, std::string label, unsigned hang,
                                std::chrono::milliseconds patience) {
  co_await shell::sleep_for(patience);
  {
    auto& state = app.state<PageRecovery>();
    const std::lock_guard hold(state.lock);
    const auto& w = of(state, label);
    // The number tells hangs apart. If hang 1 ends and hang 2 begins during the wait, the timer of
    // hang 1 stops here and only that of hang 2 asks.
    if (!w.unresponsive || w.hang != hang) co_return;
  }
  const auto window = app.window(label);
  if (!window) co_return;
  shell::show_page_notice(*window, {"The page is not responding.", {"Wait", RELOAD}},
                          [app, label, hang](const std::string& button) {
                            if (button == RELOAD) return user_reload(app, label);
                            // Any other button means waiting: the same hang is checked again after
                            // WAIT_AGAIN.
                            shell::spawn(ask_when_still_hung(app, label, hang, WAIT_AGAIN));
                          });
}

void on_hang(const shell::AppHandle& app, const shell::Window& window, bool hung) {
  unsigned hang = 0;
  {
    auto& state = app.state<PageRecovery>();
    const std::lock_guard hold(state.lock);
    auto& w = of(state, window.label());
    // A repeated report changes nothing, so one hang starts one timer, and a page that was not
    // hung keeps whatever notice it has.
    if (w.unresponsive == hung) return;
    w.unresponsive = hung;
    hang = hung ? ++w.hang : w.hang;
  }
  if (hung)
    shell::spawn(ask_when_still_hung(app, window.label(), hang, UNRESPONSIVE_PATIENCE));
  else
    shell::hide_page_notice(window);
}

}  // namespace

std::optional<std::chrono::milliseconds> reload_after_crash(
    const std::deque<Clock::time_point>& reloads) {
  // The first at once (a one-off crash costs the user nothing), then longer
  // waits, so that a page that dies at every load does not hammer the origin.
  constexpr std::chrono::milliseconds waits[CRASH_RELOADS] = {0ms, 2000ms, 5000ms};
  // Also keeps the index below inside the array: no recent reload gives 0 ms, one gives 2 s, two
  // give 5 s.
  if (reloads.size() >= CRASH_RELOADS) return std::nullopt;
  return waits[reloads.size()];
}

void on_page_process(const shell::AppHandle& app, const shell::PageProcessEvent& event) {
  const auto window = app.window(event.window);
  if (!window) return;
  // An event without an address leaves the last known one in place for reload_shown.
  if (!event.url.empty()) {
    auto& state = app.state<PageRecovery>();
    const std::lock_guard hold(state.lock);
    of(state, event.window).shown = event.url;
  }
  switch (event.change) {
    case shell::PageProcessChange::crashed:
      return after_crash(app, *window);
    case shell::PageProcessChange::exceeded_memory:
      // Ends any hang first, so that its notice is hidden before the new one is shown, not after.
      on_hang(app, *window, false);
      return offer_reload(app, *window, "The page used too much memory and was stopped.");
    case shell::PageProcessChange::unresponsive:
      return on_hang(app, *window, true);
    case shell::PageProcessChange::responsive:
      return on_hang(app, *window, false);
    case shell::PageProcessChange::ended_by_program:
      return;
  }
}

void user_reload(const shell::AppHandle& app, std::string_view label) {
  const auto window = app.window(label);
  if (!window) return;
  bool hung = false;
  {
    auto& state = app.state<PageRecovery>();
    const std::lock_guard hold(state.lock);
    auto& w = of(state, label);
    // A reload the user asks for gives the page its full number of automatic reloads again.
    w.reloads.clear();
    hung = std::exchange(w.unresponsive, false);
  }
  shell::hide_page_notice(*window);
  // Loaded into the same process, the page would never arrive.
  if (hung) shell::end_page_process(*window);
  // The main window returns to the recorded URL, with the live origin as fallback; other windows
  // return to the address they last showed.
  if (label == MAIN_WINDOW_LABEL)
    safe_reload(app, LIVE_ORIGIN);
  else
    shell::spawn(reload_shown(app, std::string(label), 0ms));
}

}  // namespace qv
