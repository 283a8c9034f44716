#include "shell/entry.hpp"

#include "assembly/exit_status.hpp"
#include "backend/instance_endpoint.hpp"
#include "backend/program.hpp"
#include "facilities/launch_notification.hpp"

namespace shell {

void run_entry(const Entry& entry, char** argv) {
  namespace backend = detail::backend;
  try {
    // The single-instance facility's message, to its endpoint: the running
    // copy cannot tell this launch from one the full program handed over.
    const auto message =
        detail::encode_launch(backend::working_directory(), backend::launch_arguments());
    if (backend::hand_over_instance(detail::endpoint_name(entry.identifier), message))
      detail::end_process(detail::Ending::ran, {});
  } catch (...) {
    // Whatever failed here, the full start still takes the launch.
  }
  const auto reason = backend::replace_process(entry.program, argv);
  detail::end_process(detail::Ending::start_failed, reason);
}

}  // namespace shell
