#pragma once

#include <vector>

#include "shell/builder.hpp"

namespace shell::detail {

// Runs the facilities' early phases in order, with this process's command
// line. Stops at the first that hands the launch over or fails.
Result<EarlyOutcome> run_early_phases(const std::vector<Facility>& facilities,
                                      const Context& context);

// Runs the stop phases, last registered first.
void run_stop_phases(const std::vector<Facility>& facilities);

}  // namespace shell::detail
