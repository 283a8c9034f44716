// Application lifecycle on GTK: start-up order, the event loop, and the one
// way other threads reach the main thread.
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/backend.hpp"
#include "facilities/phases.hpp"
#include "platform/glib/guard.hpp"
#include "platform/glib/signal.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/session_bus.hpp"
#include "platform/gtk/software_gl.hpp"

namespace shell::gtk {

GtkState& state() {
  static GtkState s;
  return s;
}

namespace {

struct Startup {
  std::vector<Facility> facilities;
  SetupStep setup;
  std::optional<Error> error;
  std::optional<Error> setup_error;
};

void start_up(Startup& start) {
  auto& s = state();
  const AppHandle handle(s.core);
  // The web context before the windows, which need it.
  init_web(s);
  for (const auto& facility : start.facilities) {
    if (!facility.init) continue;
    if (auto ok = facility.init(handle); !ok) {
      start.error = Error{"failed to initialise " + facility.name + ": " + ok.error().message};
      break;
    }
  }
  // The configured windows are shown only after the setup step: it installs
  // the menu bar, and a window mapped without it would not grow to fit it.
  std::vector<std::string> to_show;
  if (!start.error) {
    for (auto config : s.core->context.windows) {
      if (!config.create) continue;
      if (config.visible) to_show.push_back(config.label);
      config.visible = false;
      if (auto ok = detail::backend::create_window(s.core, config); !ok) {
        start.error = ok.error();
        break;
      }
    }
  }
  if (!start.error && start.setup) {
    if (auto ok = start.setup(handle); !ok) start.setup_error = ok.error();
  }
  if (!start.error && !start.setup_error) {
    for (const auto& label : to_show) {
      auto* window = static_cast<GtkWindow*>(s.core->windows.find(label));
      if (window && !gtk_widget_get_visible(GTK_WIDGET(window))) gtk_window_present(window);
    }
  }
}

void on_activate(GApplication* app, gpointer data) noexcept {
  auto& start = *static_cast<Startup*>(data);
  // Keep the application alive through start-up even while no window exists.
  g_application_hold(app);
  // An exception is a failed start, reported as such; the text fits without allocating.
  if (!glib::guarded("start-up", [&] { start_up(start); }) && !start.error)
    start.error = Error{"start-up failed"};
  g_application_release(app);
  if (start.error || start.setup_error) g_application_quit(app);
}

gboolean on_quit_signal(gpointer) noexcept {
  detail::backend::quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace
}  // namespace shell::gtk

namespace shell::detail::backend {

using namespace shell::gtk;

Result<void> run(const std::shared_ptr<AppCore>& core, std::vector<Facility> facilities,
                 SetupStep setup) {
  Startup start{std::move(facilities), std::move(setup), {}, {}};
  // Before the toolkit: a launch handed over ends here, without a display.
  const auto early = detail::run_early_phases(start.facilities, core->context);
  if (!early || *early == EarlyOutcome::handed_over) {
    detail::run_stop_phases(start.facilities);
    if (!early) return std::unexpected(early.error());
    return {};
  }
  // A session ending or Ctrl+C in a terminal is an ordinary quit, also while
  // the toolkit is still starting.
  const guint term = g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
  const guint intr = g_unix_signal_add(SIGINT, on_quit_signal, nullptr);
  // Before the application registers on it, and before GTK's accessibility starts.
  const auto session_bus = connect_session_bus();
  choose_rendering();  // before the toolkit reads its renderer from the environment
  if (!gtk_init_check()) {
    g_source_remove(term);
    g_source_remove(intr);
    detail::run_stop_phases(start.facilities);
    return fail("failed to initialise GTK: cannot open display");
  }
  // The icon the desktop entry names (Icon=), found in the icon theme.
  gtk_window_set_default_icon_name(core->context.identity.identifier.c_str());
  auto& s = state();
  s.core = core;
  s.app = adopt(
      gtk_application_new(core->context.identity.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
  g_signal_connect(s.app.get(), "activate", G_CALLBACK(on_activate), &start);
  const int status = g_application_run(G_APPLICATION(s.app.get()), 0, nullptr);
  g_source_remove(term);
  g_source_remove(intr);
  // Facilities stop while the windows still exist: a listener may be
  // delivering a launch to one.
  detail::run_stop_phases(start.facilities);
  // Release the windows and engine objects now, while GTK is still whole,
  // rather than in static destruction after main returns.
  for (void* window : core->windows.natives()) gtk_window_destroy(GTK_WINDOW(window));
  for (auto& load : std::exchange(s.loads_waiting_for_cookies, {}))
    if (load.settled) load.settled(LoadOutcome::window_gone);
  s = GtkState{};
  if (start.setup_error) {
    std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                 start.setup_error->message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  if (start.error) return std::unexpected(*start.error);
  if (status != 0) return fail("the event loop ended with status " + std::to_string(status));
  return {};
}

void post(std::function<void()> task) {
  glib::run_once(g_idle_source_new(), nullptr, std::move(task));
}

void quit() {
  if (auto* app = state().app.get()) g_application_quit(G_APPLICATION(app));
}

}  // namespace shell::detail::backend
