#pragma once

#include "shell/context.hpp"

namespace qv {

// Builds the application context from what the build compiled in.
shell::Result<shell::Context> produce_app_context();

}  // namespace qv
