#pragma once

#include <optional>

#include "shell/command.hpp"

namespace qv {

// The program's command dispatcher: serves "set_current_url" and declines
// every other name, which the shell answers with "not found".
std::optional<shell::CommandResult> dispatch_command(const shell::AppHandle& app,
                                                     const shell::Invocation& call);

}  // namespace qv
