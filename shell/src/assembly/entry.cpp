#include "shell/entry.hpp"

#include "assembly/exit_status.hpp"
#include "backend/instance_endpoint.hpp"
#include "backend/program.hpp"
#include "facilities/launch_notification.hpp"

namespace shell {

void run_entry(const Entry& entry, char** argv) {
  namespace backend = detail::backend;
  try {
    // The single-instance facility's messages, to its endpoint: the running
    // copy cannot tell this launch from one the full program handed over.
    // The startup identity stays in the environment: a full start takes it.
    const auto name = detail::endpoint_name(entry.identifier);
    auto handed = backend::ClaimKind::not_listening;
    // An older running copy (after an upgrade) refuses the newer form.
    for (const auto& message :
         detail::launch_messages(backend::working_directory(), backend::launch_arguments(),
                                 detail::startup_id_from(backend::launch_variable))) {
      handed = backend::hand_over_instance(name, message);
      if (handed != backend::ClaimKind::refused) break;
    }
    if (handed != backend::ClaimKind::not_listening) detail::end_process(detail::Ending::ran, {});
  } catch (...) {
    // Whatever failed here, the full start still takes the launch.
  }
  const auto reason = backend::replace_process(entry.program, argv);
  detail::end_process(detail::Ending::start_failed, reason);
}

}  // namespace shell
