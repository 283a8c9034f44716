#pragma once

#include "shell/builder.hpp"
#include "shell/deep_link.hpp"

namespace qv {

// The shell builder with the program's facilities, state, setup step and
// command dispatcher, in start-up order. Tests may pass a deep-link facility
// given its own launch arguments.
shell::Builder assemble(shell::Facility deep_link = shell::deep_link());

// Assembles the shell and runs the application until it ends. Start-up
// failures end the process with status 101 and one line on standard error.
void run();

}  // namespace qv
