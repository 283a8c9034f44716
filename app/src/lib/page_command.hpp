#pragma once

#include "shell/command.hpp"

namespace qv {

// The program's page command "set_current_url" with the argument "url", as a
// row of the shell's catalogue; its permission carries the same name.
shell::Command page_command();

}  // namespace qv
