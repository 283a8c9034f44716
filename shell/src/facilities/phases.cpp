/*
 * Runs the facilities' optional early and stop hooks, passing every early hook the same copy of
 * the command line.
 */
#include "facilities/phases.hpp"

#include <ranges>

#include "backend/instance_endpoint.hpp"

namespace shell::detail {

Result<EarlyOutcome> run_early_phases(const std::vector<Facility>& facilities,
                                      const Context& context) {
  std::vector<std::string> arguments;
  bool read = false;
  for (const auto& facility : facilities) {
    if (!facility.early) continue;
    // Read at most once, and not at all when no facility has an early phase.
    if (!read) {
      arguments = backend::launch_arguments();
      read = true;
    }
    auto outcome = facility.early(context, arguments);
    if (!outcome) return fail("failed to start " + facility.name + ": " + outcome.error().message);
    if (*outcome != EarlyOutcome::proceed) return *outcome;
  }
  return EarlyOutcome::proceed;
}

void run_stop_phases(const std::vector<Facility>& facilities) {
  // Nothing here records which phases ran, so a stop hook must cope with its facility never having
  // started.
  for (const auto& facility : std::views::reverse(facilities))
    if (facility.stop) facility.stop();
}

}  // namespace shell::detail
