/*
 * Keeps the identity in a function-local static, whose initialiser runs once, so later calls still
 * return it after the variables are gone.
 */
#include "facilities/startup_id.hpp"

#include <stdlib.h>

#include "backend/instance_endpoint.hpp"
#include "facilities/launch_notification.hpp"

namespace shell::detail {

const std::string& take_startup_id() {
  static const std::string taken = [] {
    auto id = startup_id_from(backend::launch_variable);
    unsetenv("XDG_ACTIVATION_TOKEN");
    unsetenv("DESKTOP_STARTUP_ID");
    return id;
  }();
  return taken;
}

}  // namespace shell::detail
