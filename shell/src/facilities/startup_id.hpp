#pragma once

#include <string>

namespace shell::detail {

// This launch's startup identity, read once per process from the environment
// it started with; the first call also removes both variables, so that no
// process this one starts takes this launch's identity for its own. Before
// any thread starts.
const std::string& take_startup_id();

}  // namespace shell::detail
