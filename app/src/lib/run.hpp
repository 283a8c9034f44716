#pragma once

#include "shell/builder.hpp"
#include "shell/deep_link.hpp"

namespace qv {

// The shell builder with the program's facilities, state, setup step and
// command dispatcher, in start-up order. Tests may pass a deep-link facility
// given its own launch arguments.
shell::Builder assemble(shell::Facility deep_link = shell::deep_link());

// Assembles the shell, runs the application until it ends and ends the
// process (the shell's run_and_exit has the statuses).
[[noreturn]] void run();

}  // namespace qv
