/*
 * Lets a copy that is already running take over later launches of the same application. The early
 * phase either claims the endpoint and keeps its listener, or passes this launch on and ends it
 * there. The init phase queues the listener's start on the main loop, and the stop phase closes
 * it. The three lambdas share one State, so the listener claimed early is the one started and
 * stopped later.
 */
#include "shell/single_instance.hpp"

#include <cstdio>
#include <memory>

#include "backend/instance_endpoint.hpp"
#include "core/app_core.hpp"
#include "facilities/launch_notification.hpp"
#include "facilities/startup_id.hpp"

namespace shell {

namespace backend = detail::backend;

Facility single_instance(SecondLaunch on_second_launch) {
  struct State {
    std::shared_ptr<backend::InstanceListener> listener;
  };
  auto state = std::make_shared<State>();
  Facility facility;
  facility.name = "single instance";

  facility.early = [state](const Context& context,
                           const std::vector<std::string>& arguments) -> Result<EarlyOutcome> {
    const auto name = detail::endpoint_name(context.identity.identifier);
    const backend::InstanceLimits limits{detail::NOTIFICATION_CAP, detail::NOTIFICATION_DEADLINE};
    backend::InstanceClaim claim;
    // An older running copy (after an upgrade) refuses the newer form.
    for (const auto& message : detail::launch_messages(backend::working_directory(), arguments,
                                                       detail::take_startup_id())) {
      // The first answer other than refused ends the loop, so refused below means that the last
      // form tried was turned down too.
      claim = backend::claim_instance(name, message, limits);
      if (claim.kind != backend::ClaimKind::refused) break;
    }
    switch (claim.kind) {
      case backend::ClaimKind::refused:
        std::fprintf(stderr, "single instance: the running copy refused this launch\n");
        // A refusal still ends this launch: another copy holds the endpoint, and going on would
        // start a second one.
        return EarlyOutcome::handed_over;
      case backend::ClaimKind::handed_over:
        return EarlyOutcome::handed_over;
      case backend::ClaimKind::listening:
        state->listener = std::move(claim.listener);
        break;
      case backend::ClaimKind::not_listening:
        // The program starts all the same. The listener stays null, which turns the init and stop
        // phases into no-ops.
        std::fprintf(stderr, "single instance: not listening %s\n", claim.reason.c_str());
        break;
    }
    return EarlyOutcome::proceed;
  };

  facility.init = [state, on_second_launch](const AppHandle& app) -> Result<void> {
    if (!state->listener || !on_second_launch) return {};
    // Accept from the first turn of the event loop on, once the configured
    // windows and the setup step exist; launches wait in the backlog until then.
    app.run_on_main([listener = state->listener, app, on_second_launch] {
      listener->start([app, on_second_launch](std::string bytes) {
        auto launch = detail::decode_launch(bytes);
        // False reports bytes that did not decode; neither the observers nor the callback run for
        // them.
        if (!launch) return false;
        // Facilities that take links from launches (the deep link) come first.
        detail::core_of(app).launch_observers().call(app, launch->arguments);
        // Moves the fields out of launch, so this has to stay after the observers, which read its
        // arguments.
        on_second_launch(app, {std::move(launch->arguments), std::move(launch->working_directory),
                               std::move(launch->startup_id)});
        return true;
      });
    });
    return {};
  };

  facility.stop = [state] {
    if (state->listener) state->listener->stop();
  };
  return facility;
}

}  // namespace shell
