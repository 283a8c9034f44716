#include "navigation.hpp"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "attempts.hpp"
#include "constants.hpp"
#include "current_url.hpp"
#include "online_probe.hpp"
#include "shell/context.hpp"
#include "shell/http.hpp"
#include "shell/url.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// While the origin does not answer at all. A probe loads no page, so this
// one does not back off: the page comes as soon as the origin is back.
constexpr auto PROBE_INTERVAL = 3s;

std::string bootstrap_address() {
  return std::string(shell::ASSET_ORIGIN) + std::string(BOOTSTRAP_PATH);
}

// Any answer at all, an error status included: the host is there.
shell::Answer<bool> reachable(const std::string& url) {
  return shell::http::probe(url, {}).then(
      [](const std::optional<int>& status) { return status.has_value(); });
}

enum class Shows { bootstrap, other_page, nothing };

// What the window shows; nothing when it is gone.
shell::Answer<Shows> shows(const shell::Window& window) {
  return window.evaluate("return location.href").then([](const shell::Result<nlohmann::json>& at) {
    if (!at) return Shows::nothing;
    return *at == bootstrap_address() ? Shows::bootstrap : Shows::other_page;
  });
}

// Puts up the bootstrap page's offline card; false when the window shows
// another page, or none.
shell::Answer<bool> put_up_card(const shell::Window& window) {
  const auto here = nlohmann::json(bootstrap_address()).dump();
  return window
      .evaluate("if (location.href !== " + here +
                " || typeof showOffline !== 'function') return false;"
                " showOffline(); return true;")
      .then([](const shell::Result<nlohmann::json>& up) { return up && *up == true; });
}

// The live page cannot be shown: the bootstrap page's card instead. On
// another page, the window is put on the bootstrap page, which shows its card
// itself when its own check fails, and has it put up when its own move fails
// (retry_after_page_failure).
shell::Answer<bool> show_offline(const shell::Window& window) {
  return put_up_card(window).then([window](bool up) {
    if (!up) window.navigate(bootstrap_address());
    return up;
  });
}

enum class Start {
  probe,               // the window is on another page
  probe_on_bootstrap,  // the window was just put on the bootstrap page
  after_failed_load,   // show the card, then wait
  card_up,             // wait
};

// The steps of a sequence of attempts.
enum class Step {
  card,   // put up the offline card, then wait
  wait,   // the backoff, cut short when the failed address answers again
  probe,  // every 3 s until the origin answers
  load,   // the target; the card after a network failure
};

// Where one sequence is. Its own: nothing else reads or writes it.
struct Run {
  Step step = Step::probe;
  bool card_shown = false;  // the card is up, or its page puts it up by itself
  bool recorded = false;
  std::chrono::milliseconds backoff = FIRST_BACKOFF;
  std::optional<std::string> watched;  // the address that failed, probed while waiting
  bool watched_failed = false;         // its last probe failed
};

Run first_run(Start start) {
  Run run;
  run.card_shown = start != Start::probe;
  run.step = start == Start::after_failed_load ? Step::card
             : start == Start::card_up         ? Step::wait
                                               : Step::probe;
  return run;
}

// One sequence of attempts to show `target` in `window`: probed every 3 s
// while the origin does not answer; loaded once it does; after each failed
// load the card, and a wait that doubles from 3 s up to 30 s, cut short when
// the address that failed answers again. It ends when the page is shown, when
// the page moved on by itself, or when a newer sequence for the window has
// begun: a retired sequence takes no step but the card, which answers a
// failure already seen. `record`: the start-up's, which records the live
// origin once it first answers.
shell::Task attempts(shell::Window window, shell::AppHandle app, std::string target, unsigned id,
                     Start start, bool record) {
  auto& state = app.state<Attempts>();
  const auto current = [&] { return is_current(state, window.label(), id); };
  const auto record_once = [&](Run& run) {
    if (record && !std::exchange(run.recorded, true))
      set_current_url(app.state<CurrentUrl>(), target);
  };
  auto run = first_run(start);
  while (run.step == Step::card || current()) {
    switch (run.step) {
      case Step::card:
        co_await show_offline(window);
        run.card_shown = true;
        run.step = Step::wait;
        break;
      case Step::wait: {
        // The failed address is watched meanwhile: when it answers again after
        // failing (the sign-in host is back), the wait ends at once.
        if (auto failed = last_failed_load(state, window.label()); failed != run.watched) {
          run.watched = std::move(failed);
          run.watched_failed = false;
        }
        bool back = false;
        for (auto left = run.backoff; left > 0ms && !back && current(); left -= PROBE_INTERVAL) {
          co_await shell::sleep_for(std::min(left, std::chrono::milliseconds(PROBE_INTERVAL)));
          if (!run.watched || !current()) continue;
          const bool answers = co_await reachable(*run.watched);
          // Only a change counts: an address that always answers (a page that
          // stalls after its head, say) keeps the waits long.
          back = answers && run.watched_failed;
          run.watched_failed = !answers;
        }
        run.backoff = back ? FIRST_BACKOFF : next_backoff(run.backoff);
        // Try now, going online or Reload began a newer sequence; or the page
        // got there by itself.
        if (!current() || co_await shows(window) != Shows::bootstrap) co_return;
        run.step = Step::probe;
        break;
      }
      case Step::probe: {
        if (co_await is_online(target)) {
          run.step = Step::load;
          break;
        }
        if (!std::exchange(run.card_shown, true)) co_await show_offline(window);
        co_await shell::sleep_for(PROBE_INTERVAL);
        // A closed window does not stop the start-up from recording.
        const auto now = current() ? co_await shows(window) : Shows::nothing;
        if (now == Shows::other_page) {
          record_once(run);
          end_attempts(state, window.label(), id);
          co_return;
        }
        break;
      }
      case Step::load:
        record_once(run);
        // The probe waits for the head alone, and a page may redirect where the
        // probe does not follow (a sign-in host): its load can still fail.
        if (co_await window.load(target) != shell::LoadOutcome::network_failure) {
          end_attempts(state, window.label(), id);
          co_return;
        }
        run.step = Step::card;
        break;
    }
  }
}

void begin(const shell::Window& window, const shell::AppHandle& app, std::string target,
           Start start, bool record = false) {
  const auto id = begin_attempts(app.state<Attempts>(), window.label(), target);
  shell::spawn(attempts(window, app, std::move(target), id, start, record));
}

// An http or https address as the parser writes it.
std::optional<std::string> web_address(std::string_view text) {
  const auto url = shell::parse_url(text);
  if (!url || (url->scheme() != "https" && url->scheme() != "http")) return std::nullopt;
  return std::string(url->href());
}

// Each task is a coroutine taking its values by copy: it outlives the caller.
shell::Task reload(shell::AppHandle app, std::string url) {
  const auto main = app.window(MAIN_WINDOW_LABEL);
  if (!main) co_return;
  // Bring the window up; no focus.
  if (const auto minimized = co_await main->is_minimized(); minimized && *minimized)
    main->unminimize();
  main->show();
  co_await shell::sleep_for(300ms);
  const std::string target = current_url(app.state<CurrentUrl>()).value_or(std::move(url));
  if (const auto address = web_address(target))
    begin(*main, app, *address, Start::probe);
  else  // nothing to probe: the bootstrap page, which tries the live origin
    begin(*main, app, std::string(LIVE_ORIGIN_SLASH), Start::after_failed_load);
}

shell::Task retry_after_page_failure(shell::AppHandle app, std::string label) {
  const auto window = app.window(label);
  if (!window) co_return;
  // Only the bootstrap page's own move: a failed link on a live page leaves
  // that page where it is.
  if (!co_await put_up_card(*window)) co_return;
  begin(*window, app,
        attempt_target(app.state<Attempts>(), label).value_or(std::string(LIVE_ORIGIN_SLASH)),
        Start::card_up);
}

}  // namespace

shell::Task startup_navigation(shell::Window main, shell::AppHandle app) {
  if (const auto minimized = co_await main.is_minimized(); minimized && *minimized)
    main.unminimize();
  main.show();
  co_await shell::sleep_for(300ms);
  main.navigate(bootstrap_address());
  begin(main, app, std::string(LIVE_ORIGIN_SLASH), Start::probe_on_bootstrap, true);
}

void safe_reload(const shell::AppHandle& app, std::string_view url) {
  shell::spawn(reload(app, std::string(url)));
}

void reload_window(const shell::AppHandle& app, std::string_view label, std::string shown) {
  const auto window = app.window(label);
  if (!window) return;
  // The main window goes back to what the page last reported, as Reload does.
  if (label == MAIN_WINDOW_LABEL)
    shown = current_url(app.state<CurrentUrl>()).value_or(std::move(shown));
  // Off the web (the bootstrap page, nothing): the live origin.
  begin(*window, app, web_address(shown).value_or(std::string(LIVE_ORIGIN_SLASH)), Start::probe);
}

void retry_window(const shell::AppHandle& app, std::string_view label, std::string url) {
  if (const auto window = app.window(label))
    begin(*window, app, std::move(url), Start::after_failed_load);
}

void on_failed_load(const shell::AppHandle& app, const shell::FailedLoad& load) {
  note_failed_load(app.state<Attempts>(), load.window, load.url);
  if (load.by_page) shell::spawn(retry_after_page_failure(app, load.window));
}

}  // namespace qv
