#include "assembly/start_up.hpp"

#include <optional>
#include <string>

#include "assembly/backend_delegate.hpp"
#include "assembly/exit_status.hpp"
#include "backend/app.hpp"
#include "backend/folders.hpp"
#include "backend/window.hpp"
#include "core/app_core.hpp"
#include "facilities/launch_notification.hpp"
#include "facilities/phases.hpp"
#include "facilities/startup_id.hpp"

namespace shell::detail {
namespace {

// The application's own data and cache folders, as the platform names them
// for pages too (path.resolve_directory); they read no file.
backend::WebStorage web_storage(const std::string& identifier) {
  auto data = backend::base_directory(paths::BaseDirectory::app_data, identifier);
  auto cache = backend::base_directory(paths::BaseDirectory::app_cache, identifier);
  if (!data || !cache) return {};
  return {std::move(*data), std::move(*cache)};
}

struct Outcome {
  std::optional<Error> error;        // a failed start
  std::optional<Error> setup_error;  // the setup step's own failure
};

void open_windows(const std::shared_ptr<AppCore>& core, const std::vector<Facility>& facilities,
                  const SetupStep& setup, Outcome& out) {
  const AppHandle handle(core);
  // The web context before the windows, which need it.
  backend::prepare_web(web_storage(core->context().identity.identifier));
  for (const auto& facility : facilities) {
    if (!facility.init) continue;
    if (auto ok = facility.init(handle); !ok) {
      out.error = Error{"failed to initialise " + facility.name + ": " + ok.error().message};
      return;
    }
  }
  // The configured windows are shown only after the setup step: it installs
  // the menu, and a window mapped without it would not grow to fit it.
  std::vector<std::string> to_show;
  for (auto config : core->context().windows) {
    if (!config.create) continue;
    if (config.visible) to_show.push_back(config.label);
    config.visible = false;
    if (auto ok = backend::create_window(core->window_keeper().restore(config)); !ok) {
      out.error = ok.error();
      return;
    }
  }
  if (setup) {
    if (auto ok = setup(handle); !ok) {
      out.setup_error = ok.error();
      return;
    }
  }
  // The launch's startup identity serves once: for the first window it shows.
  std::string_view startup_id = take_startup_id();
  for (const auto& label : to_show) {
    backend::present(label, startup_id);
    startup_id = {};
  }
  core->window_keeper().place_restored();
}

}  // namespace

Result<void> run_application(const std::shared_ptr<AppCore>& core, std::vector<Facility> facilities,
                             SetupStep setup) {
  // Read and removed before anything else can start a process or a thread.
  (void)take_startup_id();
  // Before the toolkit: a launch handed over ends here, without a display.
  const auto early = run_early_phases(facilities, core->context());
  if (!early || *early == EarlyOutcome::handed_over) {
    run_stop_phases(facilities);
    if (!early) return std::unexpected(early.error());
    return {};
  }
  core->window_keeper().start(core->context().identity.identifier);
  core->zoom_keeper().start(core->context().identity.identifier);
  if (auto started = backend::start_toolkit(core->context(), backend_delegate(core)); !started) {
    backend::tear_down();
    run_stop_phases(facilities);
    return started;
  }
  Outcome out;
  const int status = backend::run_loop([&] {
    try {
      open_windows(core, facilities, setup, out);
    } catch (...) {
      // A failed start, reported as such; the text fits without allocating.
      if (!out.error) out.error = Error{"start-up failed"};
    }
    if (out.error || out.setup_error) backend::quit();
  });
  // Facilities stop while the windows still exist: a listener may be
  // delivering a launch to one.
  core->window_keeper().save_at_exit();
  run_stop_phases(facilities);
  backend::tear_down();
  if (out.setup_error) end_process(Ending::setup_failed, out.setup_error->message, true);
  if (out.error) return std::unexpected(*out.error);
  if (status != 0) return fail("the event loop ended with status " + std::to_string(status));
  return {};
}

}  // namespace shell::detail
