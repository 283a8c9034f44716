#pragma once

#include "shell/builder.hpp"

namespace qv {

// The shell builder with the program's facilities, state, setup step and
// command dispatcher, in start-up order.
shell::Builder assemble();

// Assembles the shell and runs the application until it ends. Start-up
// failures end the process with status 101 and one line on standard error.
void run();

}  // namespace qv
