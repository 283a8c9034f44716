#pragma once

// Starting the full program from a program's entry.

#include <string>
#include <string_view>

namespace shell::detail::backend {

// Replaces this process with the program at `relative` to this executable's
// own directory, with the arguments `argv` (as main got them) and this
// process's environment. Returns only when it could not, with the reason.
std::string replace_process(std::string_view relative, char** argv);

}  // namespace shell::detail::backend
