#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/builder.hpp"

namespace shell {

// Called in the running copy once per later launch, off the main thread, with
// that launch's arguments (program path first) and working directory.
using SecondLaunch = std::function<void(const AppHandle& app, std::vector<std::string> arguments,
                                        std::string working_directory)>;

// One running copy per application identifier. A copy that starts while
// another of the same user runs hands its launch to it and ends with status 0
// before any display is opened; otherwise it listens for later launches until
// the application ends.
Facility single_instance(SecondLaunch on_second_launch);

}  // namespace shell
