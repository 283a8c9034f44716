#include "shell/single_instance.hpp"

#include <cstdio>
#include <memory>

#include "core/app_core.hpp"
#include "facilities/launch_notification.hpp"
#include "platform/posix/instance_endpoint.hpp"

#ifndef QV_INSTANCE_DIR
#error "QV_INSTANCE_DIR names the directory of the instance endpoint"
#endif

namespace shell {

namespace posix = detail::posix;

Facility single_instance(SecondLaunch on_second_launch) {
  struct State {
    std::shared_ptr<posix::InstanceListener> listener;
  };
  auto state = std::make_shared<State>();
  Facility facility;
  facility.name = "single instance";

  facility.early = [state](const Context& context,
                           const std::vector<std::string>& arguments) -> Result<EarlyOutcome> {
    const posix::Endpoint endpoint{QV_INSTANCE_DIR,
                                   detail::endpoint_name(context.identity.identifier)};
    auto claim = posix::claim_endpoint(
        endpoint, detail::encode_launch(posix::working_directory(), arguments));
    switch (claim.kind) {
      case posix::ClaimKind::handed_over:
        return EarlyOutcome::handed_over;
      case posix::ClaimKind::listening:
        state->listener = std::move(claim.listener);
        break;
      case posix::ClaimKind::not_listening:
        std::fprintf(stderr, "single instance: not listening at %s: %s\n",
                     endpoint.path().c_str(), claim.reason.c_str());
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
        if (!launch) return;
        // Facilities that take links from launches (the deep link) come first.
        {
          auto& core = detail::core_of(app);
          std::lock_guard lock(core.launch_lock);
          for (const auto& observe : core.launch_observers) observe(app, launch->arguments);
        }
        on_second_launch(app, std::move(launch->arguments), std::move(launch->working_directory));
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
