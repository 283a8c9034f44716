#pragma once

// The start-up sequence, the same for every backend: early phases, the
// toolkit, the facilities' init in order, the configured windows (hidden),
// the setup step, the windows shown, the event loop, the stop phases.

#include <memory>
#include <vector>

#include "shell/builder.hpp"

namespace shell::detail {

struct AppCore;

// Runs the application on the calling (main) thread until its loop ends.
// Success also when the launch was handed over. A failing setup step ends the
// process (Ending::setup_failed) once the windows are gone.
Result<void> run_application(const std::shared_ptr<AppCore>& core, std::vector<Facility> facilities,
                             SetupStep setup);

}  // namespace shell::detail
