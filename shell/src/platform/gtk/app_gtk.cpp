// The application and its event loop on GTK, and the one way other threads
// reach the main thread. The order of start-up is the portable code's
// (assembly/start_up.cpp); this file only carries out each step.
#include <glib-unix.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "backend/app.hpp"
#include "platform/glib/guard.hpp"
#include "platform/glib/signal.hpp"
#include "platform/glib/worker.hpp"
#include "platform/gtk/gtk_state.hpp"
#include "platform/gtk/launcher_badge_gtk.hpp"
#include "platform/gtk/notifications_gtk.hpp"
#include "platform/gtk/session_bus.hpp"
#include "platform/gtk/site_permissions_gtk.hpp"
#include "platform/gtk/software_gl.hpp"
#include "platform/gtk/web_process_watch.hpp"

namespace shell::gtk {

GtkState& state() {
  static GtkState s;
  return s;
}

namespace {

// The quit signals' sources, from start_toolkit to tear_down.
struct QuitSignals {
  guint term = 0;
  guint intr = 0;
};
QuitSignals quit_signals;
// Held from start_toolkit to tear_down: the application registers on it.
GObjectPtr<GDBusConnection> session_bus;

gboolean on_quit_signal(gpointer) noexcept {
  detail::backend::quit();
  return G_SOURCE_CONTINUE;
}

void on_activate(GApplication* app, gpointer data) noexcept {
  auto& ready = *static_cast<std::function<void()>*>(data);
  // Keep the application alive through start-up even while no window exists.
  g_application_hold(app);
  glib::guarded("start-up", [&] { ready(); });
  g_application_release(app);
}

}  // namespace
}  // namespace shell::gtk

namespace shell::detail::backend {

using namespace shell::gtk;

Result<void> start_toolkit(const Context& context, std::shared_ptr<Delegate> delegate) {
  // A session ending or Ctrl+C in a terminal is an ordinary quit, also while
  // the toolkit is still starting.
  quit_signals.term = g_unix_signal_add(SIGTERM, on_quit_signal, nullptr);
  quit_signals.intr = g_unix_signal_add(SIGINT, on_quit_signal, nullptr);
  // Before the application registers on it, and before GTK's accessibility starts.
  session_bus = connect_session_bus(SESSION_BUS_PATIENCE);
  choose_rendering();  // before the toolkit reads its renderer from the environment
  if (const ToolkitGlHidden no_gl; !gtk_init_check())
    return fail("failed to initialise GTK: cannot open display");
  // The icon the desktop entry names (Icon=), found in the icon theme.
  gtk_window_set_default_icon_name(context.identity.identifier.c_str());
  // The name the desktop shows for the program, in its notifications too (the
  // engine sends them under it). GLib takes it once per process.
  static const bool named = [&] {
    g_set_application_name(context.identity.product_name.c_str());
    return true;
  }();
  (void)named;
  auto& s = state();
  s.context = std::make_shared<const Context>(context);
  s.delegate = std::move(delegate);
  s.app = adopt(gtk_application_new(context.identity.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
  clear_launcher_count_at_quit(G_APPLICATION(s.app.get()));
  return {};
}

void prepare_web(const WebStorage& storage) { init_web(state(), storage); }

int run_loop(std::function<void()> ready) {
  auto& s = state();
  const gulong activate =
      g_signal_connect(s.app.get(), "activate", G_CALLBACK(on_activate), &ready);
  const int status = g_application_run(G_APPLICATION(s.app.get()), 0, nullptr);
  g_signal_handler_disconnect(s.app.get(), activate);
  return status;
}

void tear_down() {
  forget_notifications();
  close_site_permissions();
  if (quit_signals.term != 0) g_source_remove(std::exchange(quit_signals.term, 0));
  if (quit_signals.intr != 0) g_source_remove(std::exchange(quit_signals.intr, 0));
  auto& s = state();
  // Release the windows and engine objects now, while GTK is still whole,
  // rather than in static destruction after main returns.
  auto views = hold_every_view();  // their processes end with the program
  std::vector<GtkWindow*> windows;
  for (const auto& w : s.windows) windows.push_back(w.window);
  for (auto* window : windows) gtk_window_destroy(window);
  end_web_processes(std::move(views));
  for (auto& load : std::exchange(s.loads_waiting_for_cookies, {}))
    if (load.settled) load.settled(LoadOutcome::window_gone);
  s = GtkState{};
  session_bus.reset();
}

void post(std::function<void()> task) {
  glib::run_once(g_idle_source_new(), nullptr, std::move(task));
}

void run_in_worker(std::function<void()> work, std::function<void()> then) {
  glib::run_in_worker(
      nullptr,
      [work = std::move(work)] {
        work();
        return true;
      },
      [then = std::move(then)](bool) { then(); });
}

void post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  glib::run_once(g_timeout_source_new(static_cast<guint>(delay.count())), nullptr, std::move(task));
}

void quit() {
  if (auto* app = state().app.get()) g_application_quit(G_APPLICATION(app));
}

}  // namespace shell::detail::backend
