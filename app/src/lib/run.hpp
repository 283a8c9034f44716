#pragma once

namespace qv {

// Assembles the shell and runs the application until it ends. Start-up
// failures end the process with status 101 and one line on standard error.
void run();

}  // namespace qv
